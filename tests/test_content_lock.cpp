// The parental lock over every path a title can take, on the real composition root: home rows, continue
// watching, the section lists and the guide grid, the live player's side list and zapping order, detail
// pages, on-demand playback, the next episode, catch-up, other sources, local and global search. Each path
// runs with adult content locked and unlocked; a playlist protected by a PIN shows nothing anywhere until
// its PIN is entered. Also the question for the PIN of a protected active playlist at start, and search
// across a switch of playlist.
#include "app/app_root.h"
#include "models/catalog_query.h"
#include "models/catchup_playback.h"
#include "repositories/secret_box.h"
#include "support/await_task.h"
#include "support/records.h"
#include "support/root_fixture.h"
#include "support/scripted_engine.h"
#include "support/test_env.h"
#include "views/browse/guide_grid_controller.h"
#include "views/player/live_player_controller.h"
#include "views/player/player_routes.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace orbanix;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The tests write three playlists, their catalogs and one viewing state to the store, build the
// application root on top of them, and then ask for titles the way the pages do. Order matters:
// startWith fills the store before the root exists, the active playlist is started next, and
// nothing is read until the catalog is ready. Page routes are replaced by one that records the
// request, so a test can see both whether a page was let through and what it was given. Results
// are lists of title ids, compared after sorting. This constant is the limit, in milliseconds, for
// each wait on work that finishes later.
constexpr int kWait = 20000;

// Titles whose ids say what they are: "ok" ones are for everyone, the others adult in some way (flagged
// by the provider, in an adult-named category, or a channel the user locked).
const QStringList kAdult = {u"ch_flag"_s, u"ch_cat"_s, u"ch_lock"_s, u"mv_flag"_s,
                            u"mv_cat"_s,  u"sr_cat"_s, u"b_flag"_s};

// Every channel keeps a week of archive, so the catch-up paths have programmes to open.
Channel archived(const QString& id, const QString& name, const QString& category, bool adult = false) {
    // The channels made here share the number 1, so a sort by number says nothing about their
    // order; this is one reason the tests sort ids before comparing. The seven days of archive
    // must stay longer than the age of catchupStart_, which is one day, or the catch-up marks
    // would point outside the archive.
    return test::channel(id, {.name = name,
                              .num = 1,
                              .categoryId = category,
                              .tvArchive = true,
                              .tvArchiveDuration = 7,
                              .isAdult = adult});
}

// Each adult title is adult for one reason only, so a rule that stops working shows up as one
// extra id. For example ch_flag sits in the ordinary news category and only its flag marks it,
// while ch_cat has no flag and depends on its category's name.
Catalog catalogA() {
    Catalog c;
    c.liveCategories = {{.categoryId = u"c_ok"_s, .categoryName = u"Notícias"_s},
                        {.categoryId = u"c_adult"_s, .categoryName = u"Canais XXX"_s}};
    // The first channel must stay one that is for everyone: the live player tests open on index 0
    // and expect it to be let through. Its name, "Alfa Um", also differs from the pattern of the
    // others because channels in the other two playlists carry the same name. ch_lock looks
    // ordinary here and becomes adult only through the locked channels in the viewing state.
    c.channels = {archived(u"ch_ok"_s, u"Alfa Um"_s, u"c_ok"_s),
                  archived(u"ch_flag"_s, u"Alfa ch_flag"_s, u"c_ok"_s, true),
                  archived(u"ch_cat"_s, u"Alfa ch_cat"_s, u"c_adult"_s),
                  archived(u"ch_lock"_s, u"Alfa ch_lock"_s, u"c_ok"_s)};
    c.movieCategories = {{.categoryId = u"m_ok"_s, .categoryName = u"Drama"_s},
                         {.categoryId = u"m_adult"_s, .categoryName = u"Adulto"_s}};
    c.movies = {
        test::movie(u"mv_ok"_s, {.name = u"Alfa mv_ok"_s, .categoryId = u"m_ok"_s}),
        test::movie(u"mv_flag"_s, {.name = u"Alfa mv_flag"_s, .categoryId = u"m_ok"_s, .isAdult = true}),
        test::movie(u"mv_cat"_s, {.name = u"Alfa mv_cat"_s, .categoryId = u"m_adult"_s})};
    c.seriesCategories = {{.categoryId = u"s_ok"_s, .categoryName = u"Comédia"_s},
                          {.categoryId = u"s_adult"_s, .categoryName = u"Séries +18"_s}};
    c.series = {test::series(u"sr_ok"_s, {.name = u"Alfa sr_ok"_s, .categoryId = u"s_ok"_s}),
                test::series(u"sr_cat"_s, {.name = u"Alfa sr_cat"_s, .categoryId = u"s_adult"_s})};
    return c;
}

// The position is two minutes into one hour, so the title is begun but far from finished and
// belongs among the resumable ones. A series id is needed for episode marks, because titleOf has
// no other way to name their series.
WatchMark mark(const QString& key, std::optional<QString> seriesId = std::nullopt) {
    return test::watchMark(key, {.label = key,
                                 .positionMs = 120000,
                                 .durationMs = 3600000,
                                 .updatedAt = QDateTime::currentDateTime(),
                                 .seriesId = std::move(seriesId)});
}

// The title a mark names.
QString titleOf(const WatchMark& m) {
    // The prefix "movie:" has six characters, so "movie:mv_ok" gives "mv_ok". A catch-up key also
    // carries the start time after the channel, so only the second field between colons is taken.
    // Anything else is treated as an episode, and without a series id it gives an empty string,
    // which matches no expected title.
    if (m.key.startsWith(u"movie:")) return m.key.mid(6);
    if (m.key.startsWith(u"catchup:")) return m.key.section(u':', 1, 1);
    return m.seriesId.value_or(QString());
}

// Takes the list by value, so the caller's own list keeps its order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

// Holds the fixture and what the replaced page routes and engine factory report back. The fixture
// is rebuilt for each test function and each data row, while the other members live as long as the
// test object, so helpers that depend on them clear them first.
class TestContentLock : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;
    // Set again in setUp for each run: a_ has the viewing state and most of the titles, b_ is a
    // second source, and p_ carries a PIN hash.
    Playlist a_, b_, p_;
    // What the last page of each kind was opened with.
    std::optional<PageRequest> opened_;
    // These pointers do not own the engines, which are handed over to the player. A QPointer turns
    // null when its object is destroyed, so a test can still ask about an engine after its page
    // has closed.
    QList<QPointer<test::ScriptedEngine>> engines_;
    // One fixed moment, used for the four catch-up marks. A day back puts it in the past and well
    // inside the seven days of archive.
    QDateTime catchupStart_ = QDateTime::currentDateTime().addDays(-1);

    ConfigRepository& config() { return fixture_->config(); }
    AppRoot& root() const { return fixture_->root(); }

    Playlist account(const QString& name, const QString& user) const {
        return test::xtreamPlaylist(u"http://127.0.0.1:9"_s,
                                    {.name = name,
                                     .username = user,
                                     .password = u"pass"_s,
                                     .createdAt = QDateTime::currentDateTime().addDays(-3)});
    }

    // Stores the catalog in the cache's own encoding and waits for the write, so that a root made
    // afterwards finds it complete.
    void writeCache(const Playlist& p, const Catalog& c) {
        await(fixture_->store().writeCatalog(p.id, CatalogCache::encodeCatalog(c)));
    }

    // Three playlists with cached catalogs: A (active, open), B, and P protected by the PIN "1234".
    void startWith(const Playlist& active) {
        // The three catalogs are written before makeRoot below, since they are what the root is
        // meant to load; the fixture runs without a portal that could supply them later.
        writeCache(a_, catalogA());
        Catalog b;
        b.liveCategories = {{.categoryId = u"c_ok"_s, .categoryName = u"Geral"_s}};
        // b_flag shares the name "Alfa Um" with ch_ok in the first playlist, so it is found as
        // another source of that channel, and it is flagged adult, so the lock has something to
        // hide there. b_ok has a name of its own and turns up in search only.
        b.channels = {archived(u"b_flag"_s, u"Alfa Um"_s, u"c_ok"_s, true),
                      archived(u"b_ok"_s, u"Alfa b_ok"_s, u"c_ok"_s)};
        writeCache(b_, b);
        Catalog p;
        p.liveCategories = {{.categoryId = u"c_ok"_s, .categoryName = u"Geral"_s}};
        // This one is also called "Alfa Um", so it would appear as another source of ch_ok if the
        // PIN did not keep it out. Its movie contains the searched word for the same reason.
        p.channels = {archived(u"p_ok"_s, u"Alfa Um"_s, u"c_ok"_s)};
        p.movies = {test::movie(u"p_mv"_s, {.name = u"Alfa p_mv"_s, .categoryId = u"x"_s})};
        writeCache(p_, p);

        PlaylistState state;
        const QStringList channels = {u"ch_ok"_s, u"ch_flag"_s, u"ch_cat"_s, u"ch_lock"_s};
        const QStringList movies = {u"mv_ok"_s, u"mv_flag"_s, u"mv_cat"_s};
        state.favoriteChannels = OrderedIdSet(channels);
        state.recentChannels = channels;
        state.favoriteMovies = OrderedIdSet(movies);
        state.recentMovies = movies;
        state.favoriteSeries = OrderedIdSet(QStringList{u"sr_ok"_s, u"sr_cat"_s});
        // ch_lock has neither a flag nor an adult category, so this entry is the one thing that
        // makes it adult. Without it the locked runs would still show that channel.
        state.lockedChannels = OrderedIdSet{u"ch_lock"_s};
        for (const QString& m : movies)
            state.marks.insert(mark(WatchMark::movieKey(m)));
        // The keys name episodes, and the lock has to reach the title through the series id: the
        // mark for e_cat is hidden because sr_cat is in an adult category.
        state.marks.insert(mark(WatchMark::episodeKey(u"e_ok"_s), u"sr_ok"_s));
        state.marks.insert(mark(WatchMark::episodeKey(u"e_cat"_s), u"sr_cat"_s));
        for (const QString& c : channels)
            state.marks.insert(mark(WatchMark::catchupKey(c, catchupStart_)));
        const std::string json = state.toJson();
        // The state belongs to the first playlist alone, and is stored under its id. The length is
        // passed along with the data, so the bytes are copied by size and not up to a terminator.
        await(fixture_->store().writeState(a_.id, QByteArray(json.data(), qsizetype(json.size()))));

        // Updates are left to the user, so that the cached catalogs written above remain what the
        // tests compare with.
        await(config().updateSettings(
            [](const AppSettings& s) { return s.copyWith({.autoUpdate = AutoUpdatePolicy::manual}); }));
        // The playlists are added before one of them is made active, and each write is awaited
        // before makeRoot, so the root starts from a finished configuration.
        for (const Playlist& pl : {a_, b_, p_})
            await(config().addPlaylist(pl));
        await(config().setActivePlaylist(active.id));
        fixture_->makeRoot();
        for (int k = 0; k < kPageKindCount; ++k)
            root().navigator().setRoute(PageKind(k),
                                        PageRoute{QUrl(u"qrc:/page.qml"_s), [this](const PageRequest& r) {
                                                      opened_ = r;
                                                      return new QObject;
                                                  }});
    }

    // Runs the event loop until the catalog is ready, and returns false when the time is up. It
    // looks at the status alone, so after a switch of playlist a test must compare the playlist id
    // as well.
    bool waitReady() {
        return QTest::qWaitFor([this] { return root().catalog().state().status == CatalogStatus::ready; },
                               kWait);
    }

    // The comparison makes sure the change has reached the content lock by the time this returns,
    // as callers read lists straight afterwards. A failed QCOMPARE leaves only this helper, not
    // the test function that called it.
    void setBlocked(bool blocked) {
        if (blocked)
            root().adultGate().lock();
        else
            root().adultGate().unlock();
        QCOMPARE(root().contentLock().adultBlocked(), blocked);
    }

    // The real player pages, on engines the test scripts, each kept in `engines_`.
    void usePlayerPages() {
        // Call this after startWith: it puts real routes in the place of the recording ones for
        // the player pages. From then on opened_ no longer tells what a player page was given, and
        // tests ask its controller instead.
        PlayerRouteOptions options;
        options.lock = &root().contentLock();
        options.makeEngine = [this]() -> std::unique_ptr<PlaybackEngine> {
            auto engine = std::make_unique<test::ScriptedEngine>();
            engines_ << engine.get();
            return engine;
        };
        registerPlayerRoutes(root().screen(), root().catalog(), root().settings(), std::move(options));
    }

    // Waits for the viewing-state writes the players asked for (a channel played is a recent one): one
    // more change runs after every earlier one, and this one changes nothing.
    void settleWrites() {
        // The set of hidden categories is copied before the call and handed back as it was. The
        // await is what matters: without it a write started by one pass could still be under way
        // when the next one begins.
        CatalogCubit& catalog = root().catalog();
        const OrderedIdSet hidden = catalog.state().userState.hiddenCategories(CatalogSection::live);
        await(catalog.setHiddenCategories(CatalogSection::live, hidden));
    }

    // Pushes the page and says whether it opened, leaving nothing open.
    bool opens(PageRequest request) {
        // The old request is cleared first, so opened_ is filled only if this push reaches a
        // recording route. It is a copy and outlives closeAll, which lets callers look at the
        // page's contents afterwards. An id of 0 from push means the page was refused.
        opened_.reset();
        const int id = root().navigator().push(std::move(request));
        root().navigator().closeAll();
        return id != 0;
    }

    // Returns a reference to the present state, so each call sees the latest one; the conditions
    // that wait for a change rely on calling it again.
    const CatalogState& open() { return root().catalog().state(); }

    // The list is made of pointers into the catalog, so the loop must go by reference: a copy
    // would leave pointers to a channel that no longer exists. Nothing is filtered, which is the
    // point, since the lock itself has to remove what may not be shown.
    ChannelList allChannels() {
        const auto& c = open().catalog;
        std::vector<const Channel*> all;
        for (const Channel& ch : c->channels)
            all.push_back(&ch);
        return ChannelList(c, std::move(all));
    }

    QStringList searchIds(bool global) {
        SearchCubit& search = root().search();
        // Switched only when the scope differs, and awaited so that the query below runs in the
        // right one. Titles that the tests expect to find have "Alfa" in their name, so the query
        // "alfa" leaves the lock as the only reason for a missing id.
        if (search.state().global != global) await(search.toggleGlobal(global));
        search.setQuery(u"alfa"_s);
        // A search that never ends gives the word "timeout" as its only id, so the comparison in
        // the test fails with the cause in its message.
        if (!QTest::qWaitFor([&] { return !search.state().searching; }, kWait)) return {u"timeout"_s};
        QStringList ids;
        for (const SearchHit& h : search.state().hits) {
            if (root().contentLock().hidesHit(h)) continue;
            // A hit carries a channel, a movie or a series, and the id is taken from the first one
            // that is set. The last case is not checked, so a hit with none of them would be a
            // null access.
            ids << (h.channel ? h.channel->streamId : h.movie ? h.movie->streamId : h.series->seriesId);
        }
        return ids;
    }

    // A separate function because QVERIFY returns from the function it is in: if the fixture does
    // not start, the playlists are not made.
    void setUp() {
        // No portal is asked anything here.
        fixture_ =
            std::make_unique<test::RootFixture>(test::RootOptions{.portal = false, .portalTimeout = 500ms});
        QVERIFY(fixture_->start());
        a_ = account(u"A"_s, u"ua"_s);
        b_ = account(u"B"_s, u"ub"_s);
        // Only the hash of the PIN is kept in the playlist; the tests type "1234" or pass a wrong
        // one.
        p_ = account(u"P"_s, u"up"_s).copyWith({.pinHash = hashPin(u"1234"_s)});
    }

private slots:
    void init() { setUp(); }
    void cleanup() { fixture_.reset(); }

    // Every path × locked and unlocked: while locked, no adult title shows or plays; unlocked, all do;
    // the protected playlist's titles never show.
    void everyPathKeepsTheLock_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("unlocked");
        const QStringList channels = {u"ch_ok"_s, u"ch_flag"_s, u"ch_cat"_s, u"ch_lock"_s};
        const QStringList movies = {u"mv_ok"_s, u"mv_flag"_s, u"mv_cat"_s};
        const QStringList series = {u"sr_ok"_s, u"sr_cat"_s};
        const QStringList searchable = channels + movies + series;
        // Each row gives the path and the ids it must yield while unlocked. The locked result is
        // not listed, as the test works it out by removing the ids in kAdult: the four channels
        // here come down to ch_ok.
        for (const QString& path :
             {u"home recent channels"_s, u"home favourite channels"_s, u"channels all"_s,
              u"channels favourites"_s, u"channels recents"_s, u"live side list"_s, u"live opening"_s,
              u"live side list when the lock returns"_s, u"live channel playing when the lock returns"_s,
              u"catch-up resume"_s, u"catch-up page"_s, u"guide grid"_s})
            QTest::newRow(qPrintable(path)) << path << channels;
        for (const QString& path : {u"home latest movies"_s, u"movies all"_s, u"movies favourites"_s,
                                    u"movies recents"_s, u"movie detail"_s, u"movie playback"_s})
            QTest::newRow(qPrintable(path)) << path << movies;
        for (const QString& path : {u"home latest series"_s, u"series all"_s, u"series favourites"_s,
                                    u"series detail"_s, u"series next episode"_s})
            QTest::newRow(qPrintable(path)) << path << series;
        QTest::newRow("continue watching") << u"continue watching"_s << movies + series;
        // Only b_flag is expected, and it is adult, so the locked run must find nothing. p_ok has
        // the same name and is missing here on purpose, because its playlist stays protected in
        // both runs.
        QTest::newRow("other sources") << u"other sources"_s << QStringList{u"b_flag"_s};
        QTest::newRow("local search") << u"local search"_s << searchable;
        QTest::newRow("global search")
            << u"global search"_s << searchable + QStringList{u"b_flag"_s, u"b_ok"_s};
    }
    void everyPathKeepsTheLock() {
        QFETCH(QString, path);
        QFETCH(QStringList, unlocked);
        startWith(a_);
        root().activePlaylist().start();
        QVERIFY(waitReady());

        // Sets the lock, walks the path under test and returns the ids that got through. When a
        // step goes wrong it returns a word such as "refused" in place of ids, which can match no
        // expected list and names the cause in the failure. Both runs share one root, so a path
        // that opens pages or plays channels has to close them and let its writes finish.
        const auto run = [&](bool blocked) -> QStringList {
            setBlocked(blocked);
            const CatalogState& s = open();
            const IndexedCatalog& index = *s.index;
            const PlaylistState& st = s.userState;
            const auto channelIds = [](const ChannelList& l) {
                QStringList out;
                for (const Channel& c : l)
                    out << c.streamId;
                return out;
            };
            const auto movieIds = [](const MovieList& l) {
                QStringList out;
                for (const Movie& m : l)
                    out << m.streamId;
                return out;
            };
            const auto seriesIds = [](const SeriesList& l) {
                QStringList out;
                for (const Series& x : l)
                    out << x.seriesId;
                return out;
            };
            const QString all = QString::fromUtf16(kAllCategoryId);
            const QString fav = QString::fromUtf16(kFavouritesCategoryId);
            const QString recent = QString::fromUtf16(kRecentCategoryId);
            // The query functions take the state of the lock as an argument, so it is read after
            // setBlocked and passed on to each of them.
            const bool b = root().contentLock().adultBlocked();
            QStringList out;
            if (path == u"home recent channels") return channelIds(recentChannels(b, index, st));
            if (path == u"home favourite channels") return channelIds(favoriteChannels(b, index, st));
            if (path == u"home latest movies") return movieIds(recentlyAddedMovies(b, index, st));
            if (path == u"home latest series") return seriesIds(recentlyAddedSeries(b, index, st));
            if (path == u"channels all")
                return channelIds(queryChannels(b, index, all, {}, ContentSort::number, st));
            if (path == u"channels favourites")
                return channelIds(queryChannels(b, index, fav, {}, ContentSort::number, st));
            if (path == u"channels recents")
                return channelIds(queryChannels(b, index, recent, {}, ContentSort::number, st));
            if (path == u"guide grid") {
                // Built anew in each run, after the lock is set, so it shows what a grid opened
                // under that lock lists.
                const ui::GuideGridController grid({.catalog = root().catalog(),
                                                    .settings = root().settings(),
                                                    .adultGate = root().adultGate(),
                                                    .screen = root().screen()});
                return channelIds(grid.listed());
            }
            if (path == u"movies all") return movieIds(queryMovies(b, index, all, ContentSort::added, st));
            if (path == u"movies favourites")
                return movieIds(queryMovies(b, index, fav, ContentSort::added, st));
            if (path == u"movies recents")
                return movieIds(queryMovies(b, index, recent, ContentSort::added, st));
            if (path == u"series all") return seriesIds(querySeries(b, index, all, ContentSort::added, st));
            if (path == u"series favourites")
                return seriesIds(querySeries(b, index, fav, ContentSort::added, st));
            if (path == u"continue watching") {
                // The marks hold three movies, two episodes and four catch-up programmes; the last
                // four are left out here and have their own path below. An episode counts as its
                // series, so e_ok gives sr_ok.
                for (const WatchMark& m : st.resumable())
                    if (!m.key.startsWith(u"catchup:") && !root().contentLock().hidesMark(index, st, m))
                        out << titleOf(m);
                return out;
            }
            if (path == u"catch-up resume") {
                // Two things must agree for a channel to count: the lock does not hide the mark,
                // and catchupResume can make something to play from it.
                for (const WatchMark& m : st.resumable())
                    if (m.key.startsWith(u"catchup:") && !root().contentLock().hidesMark(index, st, m) &&
                        catchupResume(*s.playlist, index, st, b, m, QDateTime::currentDateTime()))
                        out << titleOf(m);
                return out;
            }
            if (path == u"live side list") {
                // The whole catalog handed to the player, opened on the first channel for everyone: the
                // side list and zapping order are what the page got.
                if (!opens(LivePlayerPage{.channels = allChannels(), .index = 0})) return {u"refused"_s};
                return channelIds(std::get<LivePlayerPage>(*opened_).channels);
            }
            if (path == u"live side list when the lock returns") {
                // Opened while unlocked with every channel; the lock comes back while it plays: the side
                // list and the zapping order are what the open page offers then.
                usePlayerPages();
                // Unlocked even for the locked run, so that the page opens with the full list and
                // the lock has to act on a page already in use.
                setBlocked(false);
                const int page =
                    root().navigator().push(LivePlayerPage{.channels = allChannels(), .index = 0});
                auto* live = qobject_cast<LivePlayerController*>(root().navigator().controllerOf(page));
                if (!live) return {u"refused"_s};
                // Attached before the lock changes, so the model is checked while its rows are
                // being taken away. In this mode an inconsistency counts as a failure of the test.
                QAbstractItemModelTester tester(live->channelModel(),
                                                QAbstractItemModelTester::FailureReportingMode::QtTest);
                setBlocked(blocked);
                if (!root().navigator().isOpen(page)) return {u"closed"_s};
                QStringList side;
                for (int row = 0; row < live->channelModel()->rowCount(); ++row)
                    side << live->channelModel()->index(row).data(ui::ChannelListModel::NameRole).toString();
                // The channel is noted before each hop, so as many hops as there are channels
                // visit each one once and end where they began. With four channels the notes are
                // taken at the start and after hops one to three; with one channel left, only
                // ch_ok is noted.
                for (int i = 0; i < live->channelCount(); ++i) {
                    out << live->channel().streamId;
                    // The side list shows the zapping order, the playing row marked.
                    if (side.value(live->index()) != live->channel().name ||
                        !live->channelModel()
                             ->index(live->index())
                             .data(ui::ChannelListModel::SelectedRole)
                             .toBool())
                        return {u"side list differs from zapping"_s};
                    await(live->hop(+1));
                }
                if (side.size() != out.size()) return {u"side list differs from zapping"_s};
                root().navigator().closeAll();
                settleWrites();
                return out;
            }
            if (path == u"live channel playing when the lock returns") {
                // Each channel plays while unlocked, then the lock comes back: what still plays.
                usePlayerPages();
                const ChannelList list = allChannels();
                // Each channel gets a page of its own, because the question is what happens to the
                // one playing and not to the list around it.
                for (int i = 0; i < list.size(); ++i) {
                    setBlocked(false);
                    // Cleared so that the count below covers this page alone: exactly one engine
                    // must have been made for it.
                    engines_.clear();
                    const int page = root().navigator().push(LivePlayerPage{.channels = list, .index = i});
                    if (page == 0 || engines_.size() != 1) return {u"refused"_s};
                    const QPointer<test::ScriptedEngine> engine = engines_.first();
                    setBlocked(blocked);
                    // An open page must have a live engine and a closed one must not, so equal
                    // values mean a mismatch. If the page is closed and the engine still runs,
                    // both sides are false and the run ends with an error; the same happens if the
                    // page is open but its engine is gone.
                    const bool open = root().navigator().isOpen(page);
                    // A page that goes stops its stream at once.
                    if (open == (!engine || engine->disposed)) return {u"closed but playing"_s};
                    if (open) out << list[i].streamId;
                    root().navigator().closeAll();
                    settleWrites();
                }
                return out;
            }
            if (path == u"live opening") {
                const ChannelList list = allChannels();
                // The same full list is offered each time and only the starting channel changes.
                // While locked, starting on an adult channel must be refused outright, not moved
                // to another channel.
                for (int i = 0; i < list.size(); ++i)
                    if (opens(LivePlayerPage{.channels = list, .index = i})) out << list[i].streamId;
                return out;
            }
            if (path == u"catch-up page") {
                for (const Channel& c : s.catalog->channels)
                    if (opens(CatchupPage{c})) out << c.streamId;
                return out;
            }
            if (path == u"movie detail") {
                for (const Movie& m : s.catalog->movies)
                    if (opens(MovieDetailPage{m})) out << m.streamId;
                return out;
            }
            if (path == u"movie playback") {
                // The address is empty and no movie record is passed, so the lock has to find the
                // movie from the key, as it would when playback is resumed from a mark.
                for (const Movie& m : s.catalog->movies)
                    if (opens(VodPlayerPage{.playback = {.title = m.name,
                                                         .url = {},
                                                         .key = WatchMark::movieKey(m.streamId)}}))
                        out << m.streamId;
                return out;
            }
            if (path == u"series detail") {
                for (const Series& x : s.catalog->series)
                    if (opens(SeriesDetailPage{x})) out << x.seriesId;
                return out;
            }
            if (path == u"series next episode") {
                // The first episode starts while adult content is unlocked; the lock comes back before it
                // ends, and the next one must not follow.
                for (const Series& x : s.catalog->series) {
                    setBlocked(false);
                    const VodPlayback first{.title = u"1"_s,
                                            .url = {},
                                            .key = WatchMark::episodeKey(x.seriesId + u"1"_s),
                                            .seriesId = x.seriesId};
                    // Gives a following episode without end and keeps the series id through the
                    // copy. For sr_cat the first key is built from "sr_cat1" and the next one has
                    // "-next" added, so a missing result can only come from the lock.
                    const NextPlayback next = [](const VodPlayback& current) -> std::optional<VodPlayback> {
                        VodPlayback following = current;
                        following.key = current.key + u"-next"_s;
                        return following;
                    };
                    if (!opens(VodPlayerPage{.playback = first, .nextPlayback = next})) return {u"refused"_s};
                    // This is the function the page received, not the one passed in. It is called
                    // after the lock has changed, so it must look at the lock when asked and not
                    // rely on what held when the page opened.
                    const NextPlayback admitted = std::get<VodPlayerPage>(*opened_).nextPlayback;
                    setBlocked(blocked);
                    if (admitted && admitted(first)) out << x.seriesId;
                }
                return out;
            }
            if (path == u"other sources") {
                // The first channel is ch_ok, named "Alfa Um", and the other playlists are
                // searched for the same channel. The lock is applied to what comes back, as in the
                // search.
                const QList<AlternativeSource> found =
                    await(root().catalog().alternativesFor(s.catalog->channels.first()));
                for (const AlternativeSource& a : found)
                    if (!root().contentLock().hidesAlternative(a)) out << a.channel.streamId;
                return out;
            }
            if (path == u"local search") return searchIds(false);
            if (path == u"global search") return searchIds(true);
            // A row whose path has no branch above ends here and fails, so a misspelt name cannot
            // pass for an empty result.
            return {u"unknown path"_s};
        };

        // The unlocked run comes first and proves that each title can be reached by this path.
        // Without it, a path that shows nothing at all would pass the locked check.
        QCOMPARE(sorted(run(false)), sorted(unlocked));
        QStringList allowed = unlocked;
        // For the global search this takes eleven ids down to four: ch_ok, mv_ok, sr_ok and b_ok.
        // For the other sources it leaves an empty list.
        allowed.removeIf([](const QString& id) { return kAdult.contains(id); });
        QCOMPARE(sorted(run(true)), sorted(allowed));
    }

    // A protected active playlist shows nothing before its PIN: it is asked for at start, a wrong one asks
    // again, cancelling leads to the playlists page, and the right one opens it.
    void aProtectedActivePlaylistAsksItsPinFirst() {
        startWith(p_);
        // The spy is connected before the start, so the count further down covers messages from
        // the whole opening and not only those after the wrong PIN.
        QSignalSpy messages(&root().screen(), &ScreenContext::message);
        PinPrompt& prompt = root().pinPrompt();
        root().activePlaylist().start();
        QTRY_VERIFY_WITH_TIMEOUT(prompt.active(), kWait);
        QCOMPARE(prompt.title(), u"playlist_protected"_s);
        QVERIFY(!open().playlist);
        QCOMPARE(open().status, CatalogStatus::initial);

        // A true result means the prompt took the entry, not that the PIN was right: it is true
        // here for a wrong one. The outcome shows in the message and in the prompt coming back.
        QVERIFY(prompt.submit(u"9999"_s));
        QTRY_VERIFY_WITH_TIMEOUT(prompt.active(), kWait);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), u"pin_incorrect"_s);
        QVERIFY(!open().playlist);

        prompt.cancel();
        // Cancelling is handled after the call returns, so the test waits for the page to appear
        // before it looks at the recorded request.
        QTRY_COMPARE_WITH_TIMEOUT(root().navigator().depth(), 1, kWait);
        QVERIFY(opened_ && std::holds_alternative<PlaylistsPage>(*opened_));
        QVERIFY(!prompt.active());
        QVERIFY(!open().playlist);
        // Nothing of it reaches the search either.
        QCOMPARE(sorted(searchIds(true)), sorted({u"ch_ok"_s, u"mv_ok"_s, u"sr_ok"_s, u"b_ok"_s}));

        // Chosen again on the playlists page, with its PIN: it opens.
        root().contentLock().unlockPlaylist(p_.id);
        QTRY_VERIFY_WITH_TIMEOUT(
            open().status == CatalogStatus::ready && open().playlist && open().playlist->id == p_.id, kWait);
        QVERIFY(!root().contentLock().playlistLocked(p_.id));

        // Leaving it locks it again.
        await(root().playlists().selectPlaylist(a_.id));
        // Checked right after the switch has been awaited, with no further waiting: the PIN is
        // needed again as soon as another playlist is selected.
        QVERIFY(root().contentLock().playlistLocked(p_.id));
    }

    void theRightPinAtStartOpensIt() {
        startWith(p_);
        PinPrompt& prompt = root().pinPrompt();
        root().activePlaylist().start();
        QTRY_VERIFY_WITH_TIMEOUT(prompt.active(), kWait);
        QVERIFY(prompt.submit(u"1234"_s));
        QVERIFY(waitReady());
        QCOMPARE(open().playlist->id, p_.id);
        // An empty stack shows that the right PIN leads straight to the content, without the
        // playlists page that cancelling brings up.
        QCOMPARE(root().navigator().depth(), 0);
    }

    // A switch of the open playlist drops the hits of the one left behind at once and searches again in
    // the new one; each hit names its own playlist.
    void searchFollowsASwitchOfPlaylist() {
        startWith(a_);
        root().activePlaylist().start();
        QVERIFY(waitReady());
        // Unlocked so that b_flag is among the hits expected after the switch.
        setBlocked(false);
        QVERIFY(searchIds(false).contains(u"ch_ok"_s));

        SearchCubit& search = root().search();
        await(root().playlists().selectPlaylist(b_.id));
        // Looked at before the new playlist has to be ready. An empty list passes, and any hit
        // that is there must already belong to the new playlist; the later wait makes sure hits do
        // arrive.
        for (const SearchHit& h : search.state().hits)
            QCOMPARE(h.playlistId, b_.id);
        QTRY_VERIFY_WITH_TIMEOUT(open().status == CatalogStatus::ready && open().playlist->id == b_.id,
                                 kWait);
        // The query typed earlier is not set again, so these hits can only come from the search
        // repeating itself in the new playlist.
        QTRY_VERIFY_WITH_TIMEOUT(!search.state().searching && !search.state().hits.isEmpty(), kWait);
        QStringList ids;
        for (const SearchHit& h : search.state().hits) {
            QCOMPARE(h.playlistName, u"B"_s);
            // The channel is used without a check because the second playlist holds no movies or
            // series.
            ids << h.channel->streamId;
        }
        QCOMPARE(sorted(ids), (QStringList{u"b_flag"_s, u"b_ok"_s}));
    }
};

// Runs on a core application without a display, which is enough since the tests drive controllers
// and models and draw nothing. The include below it brings in the generated meta-object code that
// a Q_OBJECT class defined in a source file needs.
QTEST_GUILESS_MAIN(TestContentLock)
#include "test_content_lock.moc"
