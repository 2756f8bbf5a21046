// The search section and the playlists page over the real composition root: three playlists with cached
// catalogs on disk (one protected by a PIN), the root's keeper, hit opener, navigator and PIN prompt, and
// page routes that record what was pushed.
#include "app/app_root.h"
#include "playlists_controller.h"
#include "playlists_routes.h"
#include "repositories/secret_box.h"
#include "search_controller.h"
#include "support/await_task.h"
#include "support/records.h"
#include "support/root_fixture.h"
#include "support/test_env.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orbanix;
using namespace std::chrono_literals;
using Body = orbanix::ui::SearchController::Body;
using orbanix::ui::PlaylistsController;
using orbanix::ui::SearchController;

namespace {

// Upper bound in milliseconds for the polling waits. They return as soon as their condition holds,
// so a large value only delays a failing run.
constexpr int kWait = 20000;
// Both the hash stored for C and the "right PIN" rows come from this constant, so the two cannot
// drift apart.
const QString kPinC = QStringLiteral("1234");

// Every catalog gets the same four categories, used or not, so a title only has to name category
// id 1, 9, 2 or 3. Category 9 is there for its adult name: a channel placed in it is expected to
// be hidden under lock without being locked itself.
Catalog catalog(QList<Channel> channels, QList<Movie> movies, QList<Series> series = {}) {
    Catalog c;
    c.liveCategories = {
        ContentCategory{.categoryId = QStringLiteral("1"), .categoryName = QStringLiteral("Notícias")},
        ContentCategory{.categoryId = QStringLiteral("9"), .categoryName = QStringLiteral("Adultos XXX")}};
    c.movieCategories = {
        ContentCategory{.categoryId = QStringLiteral("2"), .categoryName = QStringLiteral("Filmes")}};
    c.seriesCategories = {
        ContentCategory{.categoryId = QStringLiteral("3"), .categoryName = QStringLiteral("Séries")}};
    c.channels = std::move(channels);
    c.movies = std::move(movies);
    c.series = std::move(series);
    return c;
}

// A: "Canal Beta" locked by the user, "Canal Noite" in an adult category. B: "Canal Alfa B" locked there.
// C: protected by a PIN.
Catalog catalogA() {
    // The three channels share the word "Canal", so one query separates the cases: under lock only
    // "Canal Alfa" remains, unlocked all three are listed. "Alfa" also occurs in a movie and a
    // series, which gives a single query one hit in each of the three sections.
    return catalog({test::channel(u"a1"_qs, {.name = u"Canal Alfa"_qs, .categoryId = u"1"_qs}),
                    test::channel(u"a2"_qs, {.name = u"Canal Beta"_qs, .categoryId = u"1"_qs}),
                    test::channel(u"a3"_qs, {.name = u"Canal Noite"_qs, .categoryId = u"9"_qs})},
                   {test::movie(u"am1"_qs, {.name = u"Alfa Filme"_qs, .categoryId = u"2"_qs})},
                   {test::series(u"as1"_qs, {.name = u"Saga Alfa"_qs, .categoryId = u"3"_qs})});
}
Catalog catalogB() {
    // "Alfa Dois" and "Canal Alfa B" match the same "alfa" query as A's titles, so a global search
    // has to group hits of both playlists together. There is no series here, so the SERIES count
    // of a global search stays at 1.
    return catalog({test::channel(u"b1"_qs, {.name = u"Canal Alfa B"_qs, .categoryId = u"1"_qs})},
                   {test::movie(u"bm1"_qs, {.name = u"Alfa Dois"_qs, .categoryId = u"2"_qs})});
}
Catalog catalogC() {
    // The title matches "alfa" on purpose. If C were not left out of a global search, "Alfa
    // Secreta" would turn up in the expected rows and the MOVIES count would be 3 instead of 2.
    return catalog({}, {test::movie(u"cm1"_qs, {.name = u"Alfa Secreta"_qs, .categoryId = u"2"_qs})});
}

// A stored user state with a single locked channel. The id must be one of the playlist's own
// catalog, such as a2 in A, or the lock would hide nothing and the tests under lock would lose
// their point.
PlaylistState lockedState(const QString& channelId) {
    PlaylistState s;
    s.lockedChannels = OrderedIdSet{channelId};
    return s;
}

// The results as one line: "LABEL count" for a group header, "title (playlist)" for a hit.
QString listed(SearchController& c) {
    // Header rows and hit rows sit in one flat model and are told apart by the "header" role. For
    // A and the query "canal" under lock, row 0 gives "LIVE_TV 1" and row 1 gives "Canal Alfa",
    // joined as "LIVE_TV 1|Canal Alfa".
    QStringList out;
    ui::ValueRowsModel* rows = c.rows();
    for (int r = 0; r < rows->count(); ++r) {
        if (rows->value(r, "header").toBool()) {
            out << rows->value(r, "label").toString() + u' ' + rows->value(r, "count").toString();
            continue;
        }
        // The playlist name is empty for a search within the open playlist, so no parentheses are
        // added. Local and global results can therefore be told apart in the expected strings.
        const QString playlist = rows->value(r, "playlistName").toString();
        out << rows->value(r, "title").toString() +
                   (playlist.isEmpty() ? QString() : u" ("_qs + playlist + u')');
    }
    return out.join(u'|');
}

// Finds the model row of the first hit with exactly this title, counting header rows in the index
// because that is the index _open takes. Returns -1 when no hit has the title.
int rowOf(SearchController& c, const QString& title) {
    for (int r = 0; r < c.rows()->count(); ++r)
        if (!c.rows()->value(r, "header").toBool() && c.rows()->value(r, "title").toString() == title)
            return r;
    return -1;
}

} // namespace

// Lets the data tables carry the outcome as a column for addColumn and QFETCH. The macro has to
// stand at global scope, outside the anonymous namespace, with the qualified name.
Q_DECLARE_METATYPE(orbanix::HitOpenOutcome)

class TestSearchPlaylists : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;
    // The playlists as they were handed to the config in init. They are copies: a PIN set or an
    // expiry learned later shows up only in what the config returns, so tests read that back by
    // id.
    Playlist a_, b_, c_;
    // Requests of the player and detail pages, in push order.
    QList<PageRequest> pushed_;

    // The three accounts share the provider's host and differ in name and username. A last sync
    // one minute ago makes them look recently loaded.
    Playlist account(const QString& name, const QString& username) const {
        return test::xtreamPlaylist(provider().host(),
                                    {.name = name,
                                     .username = username,
                                     .createdAt = QDateTime::currentDateTime().addDays(-3),
                                     .lastSyncAt = QDateTime::currentDateTime().addSecs(-60)});
    }

    // Any name other than A and B gives C, without an error for a mistyped one. Data rows must
    // therefore use exactly these three letters.
    const Playlist& byName(const QString& name) const { return name == u"A" ? a_ : name == u"B" ? b_ : c_; }
    AppRoot& root() const { return fixture_->root(); }
    test::ProviderServer& provider() const { return fixture_->provider(); }
    // Reads the saved setting, while openIs looks at the catalog that is loaded. Tests check both,
    // since a switch has to change the setting as well as the loaded content.
    std::optional<QString> activeId() { return fixture_->config().settings().activePlaylistId; }
    // Both conditions are needed: during a switch the state may already name a playlist whose
    // catalog is not ready. With no playlist in the state the answer is false, and the pointer is
    // not followed.
    bool openIs(const Playlist& p) {
        const CatalogState& s = root().catalog().state();
        return s.status == CatalogStatus::ready && s.playlist && s.playlist->id == p.id;
    }

    // Makes a view over the root's own search, catalog and gate. The query results live in the
    // root's search object, so a test may wait on root().search() and then read the view. The
    // opener belongs to the root too, which lets an open outlive the view that started it.
    std::unique_ptr<SearchController> searchView() {
        return std::make_unique<SearchController>(
            SearchController::Dependencies{.search = root().search(),
                                           .catalog = root().catalog(),
                                           .settings = root().settings(),
                                           .adultGate = root().adultGate(),
                                           .screen = root().screen(),
                                           .opener = &root().hitOpener()});
    }

    // Opens the playlists page as the rail's button does; its controller.
    PlaylistsController* playlistsPage(int* pageId = nullptr) {
        // Relies on registerPlaylistsRoutes having run in init, since the route is what makes the
        // controller. The cast gives null if the page has a controller of another type or none,
        // which callers check with QVERIFY where it matters.
        const int id = root().navigator().push(PlaylistsPage{});
        if (pageId) *pageId = id;
        return qobject_cast<PlaylistsController*>(root().navigator().controllerOf(id));
    }

    // Looks the tile up by playlist id rather than by position, so tests do not depend on the tile
    // order. Gives -1 when the playlist has no tile.
    int tileOf(PlaylistsController& page, const Playlist& p) {
        for (int r = 0; r < page.tiles()->count(); ++r)
            if (page.tiles()->value(r, "playlistId").toString() == p.id) return r;
        return -1;
    }

private slots:

    // Runs before every test function and every data row, so each one gets its own root, config
    // and store. The order matters: playlists, caches and locks are written first, the root is
    // built over them, the routes are set, and only then is the active playlist started.
    void init() {
        fixture_ = std::make_unique<test::RootFixture>(test::RootOptions{.provider = true});
        QVERIFY(fixture_->start());
        provider().setCredentials(QStringLiteral("user1"), QStringLiteral("pass1"));
        provider().useGenerated({.channels = 12, .movies = 8, .series = 3});
        LocalStore& store = fixture_->store();

        // The provider's credentials are those of user1, so A is the account a test can refresh. B
        // and C are only opened from their cached catalogs.
        a_ = account(QStringLiteral("A"), QStringLiteral("user1"));
        b_ = account(QStringLiteral("B"), QStringLiteral("user2"));
        c_ = account(QStringLiteral("C"), QStringLiteral("user3"));
        // The hash is set before the playlists are added, so C is already protected when the root
        // first reads the config.
        c_.pinHash = hashPin(kPinC);
        for (const Playlist& p : {a_, b_, c_})
            await(fixture_->config().addPlaylist(p));
        await(fixture_->config().setActivePlaylist(a_.id));
        // The pointers refer to the members, whose ids name the store folders. Each catalog is
        // written in the encoding the app itself reads, so opening a playlist goes through the
        // normal cache path.
        const std::pair<const Playlist*, Catalog> caches[] = {
            {&a_, catalogA()}, {&b_, catalogB()}, {&c_, catalogC()}};
        for (const auto& [p, c] : caches)
            await(store.writeCatalog(p->id, CatalogCache::encodeCatalog(c)));
        // Each playlist keeps its own locked channels: a2 in A and b1 in B. The lock in B matters
        // while A is open, because a global search must respect it without B being the open
        // playlist.
        await(store.writeState(a_.id, QByteArray::fromStdString(lockedState(QStringLiteral("a2")).toJson())));
        await(store.writeState(b_.id, QByteArray::fromStdString(lockedState(QStringLiteral("b1")).toJson())));

        // The root is made only now, after all data is stored, so it starts from the same
        // situation as an app that was used before.
        fixture_->makeRoot();
        // Catalogs come from the cache: nothing is synced unless a test asks.
        await(root().settings().setAutoUpdate(AutoUpdatePolicy::manual));
        // The test object lives through the whole run, so requests recorded by an earlier row
        // would otherwise be counted again.
        pushed_.clear();
        // Players and detail pages are replaced by a route that records the request and returns a
        // bare QObject as controller. Tests can then check what would be opened and with which
        // data, without any of those pages being built.
        for (PageKind kind : {PageKind::livePlayer, PageKind::movieDetail, PageKind::seriesDetail})
            root().navigator().setRoute(kind, PageRoute{QUrl(QStringLiteral("qrc:/probe.qml")),
                                                        [this](const PageRequest& r) -> QObject* {
                                                            pushed_.append(r);
                                                            return new QObject;
                                                        }});
        ui::registerPlaylistsRoutes(root());
        root().activePlaylist().start();
        // Tests take for granted that A is loaded when they begin, for example when they compare
        // the catalog before and after an open.
        QVERIFY(QTest::qWaitFor([this] { return openIs(a_); }, kWait));
    }

    // Ends the root and its provider after each row, so the next init does not build a second
    // fixture while the first is still alive.
    void cleanup() { fixture_.reset(); }

    // ---- Search section ----

    void searchViewRules_data() {
        // The rows string is compared with the output of listed, so it fixes grouping, counts and
        // order all at once. "settle" false means the body is read right after the query is set,
        // before any result can arrive.
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("global");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<bool>("settle");
        QTest::addColumn<Body>("body");
        QTest::addColumn<QString>("rows");
        QTest::newRow("one character: the prompt") << "a" << false << false << true << Body::Prompt << "";
        QTest::newRow("two characters: searching")
            << " al " << false << false << false << Body::Searching << "";
        QTest::newRow("nothing found") << "zzz" << false << false << true << Body::NoResults << "";
        QTest::newRow("locked channel and adult hit left out under lock")
            << "canal" << false << false << true << Body::Results << "LIVE_TV 1|Canal Alfa";
        QTest::newRow("all listed once unlocked") << "canal" << false << true << true << Body::Results
                                                  << "LIVE_TV 3|Canal Alfa|Canal Beta|Canal Noite";
        // "Canal Noite" is the only title with this word. Once it is filtered out, no header with
        // a count of 0 may remain: the body has to change to NoResults.
        QTest::newRow("only adult hits: no results")
            << "noite" << false << false << true << Body::NoResults << "";
        QTest::newRow("only movies: one group")
            << "filme" << false << false << true << Body::Results << "MOVIES 1|Alfa Filme";
        // Within each group the hits of A come before those of B, and the count covers both. The
        // last literal is split in the source, but the two parts join to "SERIES 1|Saga Alfa (A)".
        QTest::newRow("global names each playlist, the protected one left out")
            << "alfa" << true << true << true << Body::Results
            << "LIVE_TV 2|Canal Alfa (A)|Canal Alfa B (B)|MOVIES 2|Alfa Filme (A)|Alfa Dois (B)|SERIES "
               "1|Saga Alfa (A)";
        // Differs from the row above only in the lock. "Canal Alfa B" is locked in B's own stored
        // state, so the LIVE_TV count falls from 2 to 1 although A is the open playlist.
        QTest::newRow("global under lock: the other playlist's locked channel left out too")
            << "alfa" << true << false << true << Body::Results
            << "LIVE_TV 1|Canal Alfa (A)|MOVIES 2|Alfa Filme (A)|Alfa Dois (B)|SERIES 1|Saga Alfa (A)";
    }
    void searchViewRules() {
        QFETCH(QString, query);
        QFETCH(bool, global);
        QFETCH(bool, unlocked);
        QFETCH(bool, settle);
        QFETCH(Body, body);
        QFETCH(QString, rows);
        if (unlocked) root().adultGate().unlock();
        auto view = searchView();
        // The scope is switched and awaited before the query is set, so the query runs over all
        // playlists from the start.
        if (global) await(root().search().toggleGlobal(true));
        view->setQuery(query);
        // Without settling, no event loop may run between setQuery and the checks below. Otherwise
        // the search could finish and the Searching body would be missed.
        if (settle) QTRY_VERIFY_WITH_TIMEOUT(!root().search().state().searching, kWait);
        QCOMPARE(view->body(), body);
        QCOMPARE(listed(*view), rows);
    }

    void lockAndUnlockApplyWithoutSearchingAgain() {
        auto view = searchView();
        view->setQuery(QStringLiteral("canal"));
        QTRY_VERIFY_WITH_TIMEOUT(!root().search().state().searching, kWait);
        QCOMPARE(listed(*view), u"LIVE_TV 1|Canal Alfa"_qs);
        // The spy is attached after the search has settled, so a count of 0 at the end means that
        // locking and unlocking only filter the hits already found. The lists are compared without
        // waiting, so the view must follow the gate at once.
        QSignalSpy searches(&root().search(), &SearchCubit::stateChanged);
        root().adultGate().unlock();
        QCOMPARE(listed(*view), u"LIVE_TV 3|Canal Alfa|Canal Beta|Canal Noite"_qs);
        root().adultGate().lock();
        QCOMPARE(listed(*view), u"LIVE_TV 1|Canal Alfa"_qs);
        QCOMPARE(searches.count(), 0);
    }

    void keyboardMovesThroughHits() {
        root().adultGate().unlock();
        auto view = searchView();
        // The hits of A for "alfa" fill six rows: headers at 0, 2 and 4, then "Canal Alfa" at 1,
        // "Alfa Filme" at 3 and "Saga Alfa" at 5. One step from row 1 therefore lands on 3.
        view->setQuery(QStringLiteral("alfa"));
        QTRY_VERIFY_WITH_TIMEOUT(!root().search().state().searching, kWait);
        // Row 0 is the channels' header: the first hit is marked, and moving passes over the headers.
        QCOMPARE(view->currentRow(), 1);
        view->moveCurrent(1);
        QCOMPARE(view->currentRow(), 3);
        // A step past either end stops at the last or first hit. It neither wraps around nor ends
        // on a header, so +10 gives row 5 and -10 gives row 1.
        view->moveCurrent(10);
        QCOMPARE(view->currentRow(), 5);
        view->moveCurrent(-10);
        QCOMPARE(view->currentRow(), 1);
        // Enter opens the marked hit.
        view->moveCurrent(1);
        QCOMPARE(await(view->_open(view->currentRow())), HitOpenOutcome::opened);
        QCOMPARE(pushed_.size(), 1);
        QVERIFY(std::holds_alternative<MovieDetailPage>(pushed_.first()));
        QCOMPARE(std::get<MovieDetailPage>(pushed_.first()).movie.name, u"Alfa Filme"_qs);
    }

    void openHit_data() {
        // activeAfter names the playlist that must be active at the end. The first three rows stay
        // in A, while the last one needs a global search and a switch to B, which takes the other
        // branch of the test.
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("global");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("activeAfter");
        QTest::addColumn<int>("page");
        QTest::newRow("movie of the open playlist") << "alfa filme" << false << "Alfa Filme"
                                                    << "A" << int(PageKind::movieDetail);
        QTest::newRow("series of the open playlist") << "saga" << false << "Saga Alfa"
                                                     << "A" << int(PageKind::seriesDetail);
        QTest::newRow("channel plays alone") << "canal alfa" << false << "Canal Alfa"
                                             << "A" << int(PageKind::livePlayer);
        QTest::newRow("movie of another playlist") << "alfa dois" << true << "Alfa Dois"
                                                   << "B" << int(PageKind::movieDetail);
    }
    void openHit() {
        QFETCH(QString, query);
        QFETCH(bool, global);
        QFETCH(QString, title);
        QFETCH(QString, activeAfter);
        QFETCH(int, page);
        auto view = searchView();
        if (global) await(root().search().toggleGlobal(true));
        view->setQuery(query);
        QTRY_VERIFY_WITH_TIMEOUT(!root().search().state().searching, kWait);
        const int row = rowOf(*view, title);
        QVERIFY(row >= 0);
        const Playlist& target = byName(activeAfter);
        const bool switching = target.id != a_.id;
        // Taken before the open so that the branch without a switch can show that the loaded
        // catalog was left in place.
        const auto openCatalog = root().catalog().state().catalog;

        // The call runs until it first has to wait and then returns its task. What is checked
        // before the await below is the state at that moment, not the final result.
        auto opening = view->_open(row);
        if (switching) {
            // The home screen drops its sections while the other catalog loads: the view goes, the open
            // stays with the root.
            QCOMPARE(root().navigator().depth(), 0);
            // Destroys the view while its open is still waiting. The task must still finish with
            // "opened", so nothing after the wait may depend on the view.
            view.reset();
        } else {
            // At once, without loading anything again.
            QCOMPARE(root().navigator().depth(), 1);
            QCOMPARE(root().catalog().state().catalog, openCatalog);
        }
        QCOMPARE(await(std::move(opening)), HitOpenOutcome::opened);
        QCOMPARE(activeId(), target.id);
        QVERIFY(openIs(target));
        QCOMPARE(root().navigator().depth(), 1);
        QCOMPARE(pushed_.size(), 1);
        QCOMPARE(int(kindOf(pushed_.first())), page);
        // A channel hit is played as a list of one: the page gets only that channel, at index 0,
        // and not the other channels of its category.
        if (page == int(PageKind::livePlayer)) {
            const LivePlayerPage& live = std::get<LivePlayerPage>(pushed_.first());
            QCOMPARE(live.channels.size(), 1);
            QCOMPARE(live.index, 0);
            QCOMPARE(live.channels.first().name, title);
        }
        if (page == int(PageKind::movieDetail))
            QCOMPARE(std::get<MovieDetailPage>(pushed_.first()).movie.name, title);
    }

    void openHitRefusedOrDropped_data() {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<HitOpenOutcome>("outcome");
        QTest::newRow("protected playlist") << "C" << HitOpenOutcome::protectedPlaylist;
        QTest::newRow("playlist no longer configured") << "gone" << HitOpenOutcome::missingPlaylist;
    }
    void openHitRefusedOrDropped() {
        QFETCH(QString, playlist);
        QFETCH(HitOpenOutcome, outcome);
        // A hit found before the playlist was protected or removed.
        SearchHit hit{.playlistId = playlist == u"C" ? c_.id : u"pl_0000000000000000"_qs,
                      .playlistName = playlist,
                      .section = CatalogSection::movies,
                      .title = u"Alfa Secreta"_qs,
                      .image = {},
                      .channel = {},
                      .movie = test::movie(u"cm1"_qs, {.name = u"Alfa Secreta"_qs, .categoryId = u"2"_qs}),
                      .series = {},
                      .adult = false};
        QCOMPARE(await(root().hitOpener().open(hit)), outcome);
        // A refused open must leave everything as it was: A stays active and loaded, and no page
        // is pushed.
        QCOMPARE(activeId(), a_.id);
        QVERIFY(openIs(a_));
        QCOMPARE(root().navigator().depth(), 0);
    }

    void aLaterOpenSupersedesAWaitingOne() {
        auto view = searchView();
        await(root().search().toggleGlobal(true));
        view->setQuery(u"alfa"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!root().search().state().searching, kWait);
        // The first open has to switch to B and waits for its catalog. Neither task is awaited
        // before both are started, which is what makes them overlap.
        auto first = view->_open(rowOf(*view, u"Alfa Dois"_qs));
        // Before B's catalog is ready the user opens a hit of A: that one wins, nothing of B opens over it.
        auto second = view->_open(rowOf(*view, u"Alfa Filme"_qs));
        QCOMPARE(await(std::move(first)), HitOpenOutcome::superseded);
        QCOMPARE(await(std::move(second)), HitOpenOutcome::opened);
        QCOMPARE(activeId(), a_.id);
        QVERIFY(openIs(a_));
        // Leaves time for a late push by the superseded open. Checked straight away, the depth of
        // 1 could not rule out a second page arriving a moment later.
        QTest::qWait(100);
        QCOMPARE(root().navigator().depth(), 1);
        QCOMPARE(pushed_.size(), 1);
        QCOMPARE(std::get<MovieDetailPage>(pushed_.first()).movie.name, u"Alfa Filme"_qs);
    }

    // ---- Playlists page ----

    void tileTexts_data() {
        QTest::addColumn<bool>("xtream");
        QTest::addColumn<int>("expiresInDays"); // 0: no expiry known
        QTest::addColumn<int>("connections");
        QTest::addColumn<qint64>("size"); // -1: not measured yet
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("tagError");
        QTest::addColumn<QString>("subtitle");
        // Two days before the fixed 10/03/2026 gives 08/03/2026. The playlist is active as well,
        // but the tag has room for one state and the expiry takes precedence.
        QTest::newRow("expired and active: only account_expired")
            << true << -2 << 0 << qint64(-1) << true << "account_expired" << true
            << "xtream_codes  ·  expire_date: 08/03/2026";
        QTest::newRow("unmeasured, no expiry, no connections: only the kind")
            << false << 0 << 0 << qint64(-1) << false << "" << false << "m3u_playlist";
        // Thirty days after 10/03/2026 is 09/04/2026, as March has 31 days. The size is 1572864 =
        // 1.5 x 1024 x 1024 bytes, shown as 1.5 MB.
        QTest::newRow("active with everything")
            << true << 30 << 3 << qint64(1572864) << true << "active" << false
            << "xtream_codes  ·  expire_date: 09/04/2026  ·  max_connections: 3  ·  1.5 MB";
        QTest::newRow("nothing measured on disk is left out")
            << false << 0 << 0 << qint64(0) << false << "" << false << "m3u_playlist";
    }
    void tileTexts() {
        QFETCH(bool, xtream);
        QFETCH(int, expiresInDays);
        QFETCH(int, connections);
        QFETCH(qint64, size);
        QFETCH(bool, active);
        QFETCH(QString, tag);
        QFETCH(bool, tagError);
        QFETCH(QString, subtitle);
        // A fixed time passed in as "now" keeps the expected dates valid whenever the test runs.
        const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
        Playlist p;
        p.kind = xtream ? PlaylistKind::xtream : PlaylistKind::m3u;
        if (expiresInDays != 0) p.expiresAt = now.addDays(expiresInDays);
        p.maxConnections = connections;
        // The translator returns each key unchanged, so the expected texts contain keys and no
        // language file is needed. A size of -1 becomes an empty optional, while 0 is passed on as
        // a measured value.
        const auto text =
            PlaylistsController::tileText(p, active, size < 0 ? std::nullopt : std::optional(size), now,
                                          [](const QString& key) { return key; });
        QCOMPARE(text.tag, tag);
        QCOMPARE(text.tagError, tagError);
        QCOMPARE(text.subtitle, subtitle);
        QVERIFY(text.lastSync.isEmpty());
        // Without a sync time the text had to be empty. Now the day, month and hour need their
        // leading zeros, and 21:05 shows the 24-hour form.
        p.lastSyncAt = QDateTime(QDate(2026, 3, 9), QTime(21, 5));
        QCOMPARE(
            PlaylistsController::tileText(p, active, std::nullopt, now, [](const QString& k) { return k; })
                .lastSync,
            u"last_sync: 09/03/2026 21:05"_qs);
    }

    void tilesInOrderWithMeasuredSizes() {
        PlaylistsController* page = playlistsPage();
        QVERIFY(page);
        // All three tiles must be there as soon as the page is pushed. Sizes are measured
        // afterwards, which is why only the subtitle at the end is polled.
        QCOMPARE(page->tiles()->count(), 3);
        QCOMPARE(page->tiles()->value(0, "title").toString(), u"A"_qs);
        QCOMPARE(page->tiles()->value(1, "title").toString(), u"B"_qs);
        QCOMPARE(page->tiles()->value(2, "title").toString(), u"C"_qs);
        QVERIFY(page->tiles()->value(0, "active").toBool());
        QCOMPARE(page->tiles()->value(0, "tag").toString(), u"active"_qs);
        QVERIFY(page->tiles()->value(2, "isProtected").toBool());
        // The menu text names what the action would do next: a protected playlist offers to turn
        // the protection off, an open one to set a PIN.
        QCOMPARE(page->tiles()->value(2, "menuText").toString(), u"parent_control_off"_qs);
        QCOMPARE(page->tiles()->value(1, "menuText").toString(), u"protect_with_pin"_qs);
        // The folders hold a cached catalog: once measured, the size ends the subtitle.
        QTRY_VERIFY_WITH_TIMEOUT(page->tiles()->value(1, "subtitle").toString().endsWith(u" B"_qs) ||
                                     page->tiles()->value(1, "subtitle").toString().endsWith(u"KB"_qs),
                                 kWait);
    }

    void selectPlaylist_data() {
        // "closes" is also the result _select must return. In the rows where it is false the page
        // stays open and A remains active.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("pin"); // empty: no dialog; "cancel": the dialog is cancelled
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("activeAfter");
        QTest::addColumn<QString>("snack");
        QTest::newRow("unprotected: switches and closes") << "B"
                                                          << "" << true << "B"
                                                          << "";
        QTest::newRow("already active: loads again and closes") << "A"
                                                                << "" << true << "A"
                                                                << "";
        QTest::newRow("protected, right PIN") << "C" << kPinC << true << "C"
                                              << "";
        QTest::newRow("protected, wrong PIN") << "C"
                                              << "9999" << false << "A"
                                              << "pin_incorrect";
        QTest::newRow("protected, dialog cancelled") << "C"
                                                     << "cancel" << false << "A"
                                                     << "";
    }
    void selectPlaylist() {
        QFETCH(QString, target);
        QFETCH(QString, pin);
        QFETCH(bool, closes);
        QFETCH(QString, activeAfter);
        QFETCH(QString, snack);
        int pageId = 0;
        // A successful selection closes the page, which may destroy its controller. The QPointer
        // then becomes null, so the last check can skip it instead of following a dead pointer.
        QPointer<PlaylistsController> page = playlistsPage(&pageId);
        QVERIFY(page);
        QSignalSpy snacks(&root().screen(), &ScreenContext::message);
        const auto before = root().catalog().state().catalog;
        const Playlist& chosen = byName(target);

        // Started but not awaited, so that the dialog or the busy tile can be looked at while the
        // selection is still going on.
        auto selecting = page->_select(chosen.id);
        PinPrompt& prompt = root().pinPrompt();
        if (pin.isEmpty()) {
            QVERIFY(!prompt.active());
            // The chosen tile shows the load; no second selection meanwhile.
            QCOMPARE(page->busyId(), chosen.id);
            QVERIFY(page->tiles()->value(tileOf(*page, chosen), "busy").toBool());
            // Asks for a different playlist than the one being loaded: A while B loads, otherwise
            // B. It must return false at once and leave the running selection alone.
            QCOMPARE(await(page->_select(b_.id == chosen.id ? a_.id : b_.id)), false);
        } else {
            QVERIFY(prompt.active());
            QCOMPARE(prompt.title(), u"playlist_protected"_qs);
            QCOMPARE(prompt.description(), u"put_pin_code"_qs);
            QCOMPARE(await(page->_select(b_.id)), false); // the dialog is up: ignored
            if (pin == u"cancel")
                prompt.cancel();
            else
                QVERIFY(prompt.submit(pin));
        }
        QCOMPARE(await(std::move(selecting)), closes);
        QCOMPARE(root().navigator().isOpen(pageId), !closes);
        QCOMPARE(activeId(), byName(activeAfter).id);
        QVERIFY(openIs(byName(activeAfter)));
        // Selecting A again leaves the active id as it was, so only a changed catalog object shows
        // that a load really took place.
        if (target == u"A" && closes) QVERIFY(root().catalog().state().catalog != before);
        QCOMPARE(snacks.count(), snack.isEmpty() ? 0 : 1);
        if (!snack.isEmpty()) QCOMPARE(snacks.first().first().toString(), snack);
        if (page) QVERIFY(page->busyId().isEmpty());
    }

    void protectAndUnprotect_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("pin"); // "cancel": the dialog is cancelled
        QTest::addColumn<bool>("protectedAfter");
        QTest::addColumn<QString>("snack");
        QTest::newRow("protect: the PIN typed twice") << "B"
                                                      << "4321" << true << "pin_saved";
        QTest::newRow("protect: cancelled") << "B"
                                            << "cancel" << false << "";
        QTest::newRow("unprotect: wrong PIN") << "C"
                                              << "9999" << true << "pin_incorrect";
        QTest::newRow("unprotect: right PIN") << "C" << kPinC << false << "parent_control_off";
    }
    void protectAndUnprotect() {
        QFETCH(QString, target);
        QFETCH(QString, pin);
        QFETCH(bool, protectedAfter);
        QFETCH(QString, snack);
        PlaylistsController* page = playlistsPage();
        QSignalSpy snacks(&root().screen(), &ScreenContext::message);
        const Playlist& chosen = byName(target);
        // Read before anything is toggled. It decides which dialog is expected: setting a PIN asks
        // for it twice, removing one asks for it once.
        const bool wasProtected = chosen.isProtected();

        auto toggling = page->_togglePin(chosen.id);
        PinPrompt& prompt = root().pinPrompt();
        QVERIFY(prompt.active());
        QCOMPARE(prompt.title(), wasProtected ? u"put_pin_code"_qs : u"protect_with_pin"_qs);
        QCOMPARE(prompt.confirmTwice(), !wasProtected);
        if (pin == u"cancel") {
            prompt.cancel();
        } else {
            // The differing confirmation must be rejected and leave the prompt open, since the
            // next line submits to the same prompt again.
            if (!wasProtected) QVERIFY(!prompt.submit(pin, u"1111"_qs)); // the confirmation differs
            QVERIFY(prompt.submit(pin, pin));
        }
        await(std::move(toggling));

        // Read back from the config, because the test's own copy does not follow the change.
        const std::optional<Playlist> stored = fixture_->config().byId(chosen.id);
        QVERIFY(stored);
        QCOMPARE(stored->isProtected(), protectedAfter);
        // Compares with a fresh hash of the typed PIN, so that what was saved is known to unlock
        // with it later.
        if (protectedAfter && !wasProtected) QCOMPARE(*stored->pinHash, hashPin(pin));
        QCOMPARE(page->tiles()->value(tileOf(*page, chosen), "isProtected").toBool(), protectedAfter);
        // Cancelling is silent. Every other outcome gives exactly one message, including the
        // successful ones.
        QCOMPARE(snacks.count(), snack.isEmpty() ? 0 : 1);
        if (!snack.isEmpty()) QCOMPARE(snacks.first().first().toString(), snack);
    }

    void refreshAfterProtectingKeepsThePinAndTilesFollow() {
        PlaylistsController* page = playlistsPage();
        // Sets the PIN after the catalog was opened, so the playlist held by the catalog side may
        // predate it. Saving that one after the refresh would lose the PIN.
        auto toggling = page->_togglePin(a_.id);
        QVERIFY(root().pinPrompt().submit(u"4321"_qs, u"4321"_qs));
        await(std::move(toggling));
        // The provider now reports another expiry; a manual refresh learns it.
        const QDateTime expiry(QDate(2027, 1, 15), QTime(12, 0));
        provider().setAccountExpiry(expiry.toSecsSinceEpoch());
        QVERIFY(await(root().catalog().refresh()));
        // The refresh writes the new account data to the same stored playlist. Its PIN hash has to
        // survive that write.
        const std::optional<Playlist> stored = fixture_->config().byId(a_.id);
        QVERIFY(stored && stored->isProtected());
        QCOMPARE(*stored->pinHash, hashPin(u"4321"_qs));
        // The page has been open since before both changes, so its tile must have followed the
        // config without being opened again.
        const int row = tileOf(*page, a_);
        QVERIFY(page->tiles()->value(row, "isProtected").toBool());
        QVERIFY2(page->tiles()->value(row, "subtitle").toString().contains(u"expire_date: 15/01/2027"_qs),
                 qPrintable(page->tiles()->value(row, "subtitle").toString()));
        QVERIFY(page->tiles()->value(row, "subtitle").toString().contains(u"max_connections: 2"_qs));
    }

    void noPlaylistsShowsTheEmptyPage() {
        // Deletes the active playlist as well, so the page is opened with nothing configured and
        // nothing selected.
        for (const Playlist& p : {a_, b_, c_})
            await(fixture_->config().deletePlaylist(p.id));
        PlaylistsController* page = playlistsPage();
        QVERIFY(page->empty());
        QCOMPARE(page->tiles()->count(), 0);
    }
};

// No window or QML page is created here, so an application object without GUI is enough. The moc
// include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSearchPlaylists)
#include "test_search_playlists.moc"
