// The composition root's wiring and the state that must never revert a user's choice: settings writes
// that keep the active playlist, sync results laid over the current record, the open catalog following
// portal changes, the adult unlock running out, and the navigator's pages.
#include "app/app_root.h"
#include "models/app_settings.h"
#include "repositories/secret_box.h"
#include "support/await_task.h"
#include "support/records.h"
#include "support/root_fixture.h"
#include "support/test_env.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orbanix;
using namespace std::chrono_literals;

namespace {

// Milliseconds, and only an upper bound: each wait ends as soon as its condition holds.
constexpr int kWait = 20000;

// A page controller that says when it is gone.
class PageProbe : public QObject {
    Q_OBJECT
public:
    explicit PageProbe(QString what)
        : what_(std::move(what)) {}
    QString what() const { return what_; }

private:
    QString what_;
};

// What a fresh start on disk would read: a second repository over the same config.json.
std::unique_ptr<ConfigRepository> reread(LocalStore& store) {
    // The store is shared but the repository's memory is not, so a comparison with this copy
    // proves that a value was written, not just held by config().
    auto fresh = std::make_unique<ConfigRepository>(store, SecretBox::instance());
    await(fresh->load());
    return fresh;
}

} // namespace

// Each test gets its own fixture from init, configures playlists through startWith, which also
// builds the root, and then acts through the root's holders (the user's side) or straight on
// config() (the portal's side). Checks compare the holders, the repository in memory and often a
// second reading from disk.
class TestAppRoot : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;

    // All accounts live on the same test provider, so tests that need several tell them apart by
    // user name.
    Playlist account(const QString& name, const QString& username = QStringLiteral("user1")) const {
        return test::xtreamPlaylist(
            provider().host(),
            {.name = name, .username = username, .createdAt = QDateTime::currentDateTime().addDays(-3)});
    }

    // Usable before the root exists, which startWith depends on; root() may be called only after
    // makeRoot.
    ConfigRepository& config() { return fixture_->config(); }
    AppRoot& root() const { return fixture_->root(); }
    test::ProviderServer& provider() const { return fixture_->provider(); }

    // Configures the playlists (the first active), then builds the root over that configuration.
    void startWith(const QList<Playlist>& playlists) {
        // Each write is awaited before the root is built, so the root finds a finished
        // configuration and spies attached later do not count these changes.
        for (const Playlist& p : playlists)
            await(config().addPlaylist(p));
        // An empty list leaves no playlist active and still gives a working root, enough for the
        // settings and navigator tests.
        if (!playlists.isEmpty()) await(config().setActivePlaylist(playlists.first().id));
        fixture_->makeRoot();
    }

    bool waitReady() {
        // Runs the event loop while it waits, so pending replies and suspended coroutines can go
        // on. Gives false when the time is up, also when the catalog has ended in some other
        // status.
        return QTest::qWaitFor([this] { return root().catalog().state().status == CatalogStatus::ready; },
                               kWait);
    }

private slots:
    // Each test starts from an empty data folder.
    void init() {
        fixture_ = std::make_unique<test::RootFixture>(test::RootOptions{.provider = true});
        QVERIFY(fixture_->start());
        provider().useGenerated({.channels = 30, .movies = 20, .series = 5});
    }

    // Ends the root and the provider with the test instead of leaving them alive until the next
    // init.
    void cleanup() { fixture_.reset(); }

    // ---- Settings writes change settings only ----

    void settingsWritesKeepTheActivePlaylist_data() {
        // The two rows differ in the path of the switch from A to B: false goes through the
        // playlists holder, true goes to the repository directly, so the settings holder has to
        // learn of it from there.
        QTest::addColumn<bool>("byPortal");
        QTest::newRow("chosen by the user") << false;
        QTest::newRow("chosen by the portal") << true;
    }
    void settingsWritesKeepTheActivePlaylist() {
        QFETCH(bool, byPortal);
        const Playlist a = account(QStringLiteral("A"));
        const Playlist b = account(QStringLiteral("B"), QStringLiteral("user2"));
        startWith({a, b});
        if (byPortal)
            await(config().setActivePlaylist(b.id));
        else
            await(root().playlists().selectPlaylist(b.id));

        // A is active when the root is built and B by now. A settings holder that wrote back its
        // whole earlier copy would make A active again, so the writes come after the switch.
        await(root().settings().setVolume(40));
        await(root().settings().setTheme(ThemeChoice::light));

        QCOMPARE(config().settings().activePlaylistId, std::optional(b.id));
        // Both writes are looked for on disk together: the theme must not undo the volume written
        // just before it, nor either of them the active playlist.
        const auto onDisk = reread(fixture_->store());
        QCOMPARE(onDisk->settings().activePlaylistId, std::optional(b.id));
        QCOMPARE(onDisk->settings().volume, 40.0);
        QCOMPARE(onDisk->settings().themeChoice, ThemeChoice::light);
        QCOMPARE(root().settings().state().activePlaylistId, std::optional(b.id));
    }

    void aFailedSettingsWriteChangesNothing() {
        startWith({});
        const double before = root().settings().state().volume;
        QSignalSpy changes(&root().settings(), &SettingsCubit::stateChanged);
        // Nothing can be renamed over a folder, not even by root: the write fails at its last step.
        const QString data = fixture_->store().rootPath();
        // The removal has to succeed for the folder to take the name, which also shows that the
        // file exists although no playlist was added.
        QVERIFY(QFile::remove(data + QStringLiteral("/config.json")));
        QVERIFY(QDir(data).mkpath(QStringLiteral("config.json/x")));
        bool failed = false;
        try {
            // Picks a value that differs from the current one whatever the default is: 50 gives
            // 90, 51 gives 10. With an equal value the checks below would prove nothing.
            await(root().settings().setVolume(before > 50 ? 10 : 90));
        } catch (...) {
            // The awaited failure comes out as an exception; its type does not matter here, only
            // that the caller hears of it.
            failed = true;
        }
        QVERIFY(failed);
        // Zero signals rules out a state that changed first and was rolled back after the failure,
        // which the value comparison alone would let through.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(root().settings().state().volume, before);
        QCOMPARE(config().settings().volume, before);
    }

    // ---- Sync results go onto the current record ----

    void syncKeepsWhatChangedMeanwhile() {
        const Playlist p = account(QStringLiteral("Casa"));
        startWith({p});
        // Thirty days ahead in seconds, so the account still counts as valid and the sync has an
        // expiry date to store.
        provider().setAccountExpiry(QDateTime::currentSecsSinceEpoch() + 86400 * 30);
        // The live list arrives late, so the user and the portal act during the sync.
        provider().enqueue(
            QStringLiteral("get_live_streams"),
            test::ProviderReply{.body = test::generateXtreamLists({.channels = 30}).liveStreams,
                                .delayMs = 1200});
        // Held and not awaited, so the test can go on while the sync is under way. The sync was
        // given p as it was before the PIN and the new name.
        QCoro::Task<void> opening = root().catalog().open(p, AutoUpdatePolicy::everyLaunch, true);
        // The edits must fall inside the sync: once the request has reached the provider, its
        // reply is still held back for 1200 ms.
        QVERIFY(QTest::qWaitFor(
            [this] { return provider().countAction(QStringLiteral("get_live_streams")) > 0; }, kWait));
        await(root().playlists().setPin(p, QStringLiteral("1234")));
        // The rename starts from the record as stored now, not from p, because a copy of p would
        // take away the PIN set one step earlier.
        await(config().updatePlaylist(
            config().byId(p.id)->copyWith({.name = QStringLiteral("Casa renomeada")})));
        QVERIFY(waitReady());

        // Checked in memory and on disk. PIN and name come from the edits made during the sync;
        // sync time, expiry and status come from the sync itself. Writing back either side's whole
        // copy would lose the other's fields.
        for (const Playlist& stored : {*config().byId(p.id), *reread(fixture_->store())->byId(p.id)}) {
            QCOMPARE(stored.pinHash, std::optional(hashPin(QStringLiteral("1234"))));
            QCOMPARE(stored.name, QStringLiteral("Casa renomeada"));
            QVERIFY(stored.lastSyncAt.has_value());
            QVERIFY(stored.expiresAt.has_value());
            QCOMPARE(stored.status, std::optional(QStringLiteral("Active")));
        }
        // The open catalog shows the new name too, although it was opened with the old record.
        QCOMPARE(root().catalog().state().playlist->name, QStringLiteral("Casa renomeada"));
    }

    void pinFromAStaleTileKeepsSyncData() {
        // Stands for the copy a screen still holds: it was made before the sync and is not updated
        // by it.
        const Playlist tile = account(QStringLiteral("Casa"));
        startWith({tile});
        await(root().catalog().open(tile, AutoUpdatePolicy::everyLaunch, true));
        // Makes sure there is sync data to lose before the stale copy is handed to setPin.
        QVERIFY(config().byId(tile.id)->lastSyncAt.has_value());
        await(root().playlists().setPin(tile, QStringLiteral("4321")));
        const Playlist stored = *config().byId(tile.id);
        QVERIFY(stored.lastSyncAt.has_value());
        QCOMPARE(stored.status, std::optional(QStringLiteral("Active")));
        QCOMPARE(stored.pinHash, std::optional(hashPin(QStringLiteral("4321"))));
    }

    void reopeningReadsTheSyncTimeFromTheConfiguration() {
        const Playlist stale = account(QStringLiteral("Casa"));
        startWith({stale});
        await(root().catalog().open(stale, AutoUpdatePolicy::everyLaunch));
        // The first open has to download once, or the equal count at the end would say nothing
        // about the second.
        QCOMPARE(provider().countAction(QStringLiteral("get_live_streams")), 1);
        // Switching back with a copy taken before that sync must not download again.
        root().catalog().reset();
        await(root().catalog().open(stale, AutoUpdatePolicy::everyLaunch));
        // Ready with the count still at 1 means the second open was served from what the first one
        // stored. The stale copy carries no sync time of its own, so the decision has to rest on
        // the stored record.
        QCOMPARE(root().catalog().state().status, CatalogStatus::ready);
        QCOMPARE(provider().countAction(QStringLiteral("get_live_streams")), 1);
    }

    // ---- The active playlist stays open and follows the configuration ----

    void theOpenCatalogFollowsTheActiveRecord() {
        const Playlist p = account(QStringLiteral("Casa"));
        const Playlist other = account(QStringLiteral("Outra"), QStringLiteral("user2"));
        startWith({p, other});
        // From here on the catalog is not opened by hand; it follows whichever record is active.
        root().activePlaylist().start();
        QVERIFY(waitReady());
        // Taken as the baseline, so the check below concerns only downloads caused by the password
        // change.
        const int downloads = provider().countAction(QStringLiteral("get_live_streams"));

        // The portal changes the password: stream addresses use it at once, without a new download.
        await(config().updatePlaylist(config().byId(p.id)->copyWith({.password = QStringLiteral("nova")})));
        // Compared without polling: the open catalog must hold the new record by the time the
        // awaited update returns.
        QCOMPARE(root().catalog().state().playlist->password, QStringLiteral("nova"));
        QCOMPARE(root().catalog().state().status, CatalogStatus::ready);
        QCOMPARE(provider().countAction(QStringLiteral("get_live_streams")), downloads);

        // Another playlist becomes active: it is opened.
        await(config().setActivePlaylist(other.id));
        // Opening another playlist takes its own time, so this one is polled, unlike the removal
        // below, which must show at once.
        QTRY_COMPARE_WITH_TIMEOUT(root().catalog().state().playlist->id, other.id, kWait);

        // The active playlist is removed: nothing stays open.
        await(config().deletePlaylist(other.id));
        QVERIFY(!root().catalog().state().playlist.has_value());
    }

    void thePlaylistListFollowsTheConfiguration() {
        const Playlist p = account(QStringLiteral("Casa"));
        startWith({p});
        // Attached after startWith, so it counts only what the update causes. Exactly one signal
        // is expected; a second would make the list redraw for nothing.
        QSignalSpy changes(&root().playlists(), &PlaylistCubit::stateChanged);
        await(config().updatePlaylist(p.copyWith({.status = QStringLiteral("Expired")})));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(root().playlists().state().playlists.first().status,
                 std::optional(QStringLiteral("Expired")));
        // The only playlist goes, so the active id has to go with it and not point at a record
        // that no longer exists.
        await(config().deletePlaylist(p.id));
        QVERIFY(root().playlists().state().playlists.isEmpty());
        QVERIFY(!root().playlists().state().activeId.has_value());
    }

    // ---- Holder relations made by the root ----

    void searchLooksInTheOpenCatalog() {
        const Playlist p = account(QStringLiteral("Casa"));
        startWith({p});
        // Gives the number of live hits, or -1 when the search does not finish in time. That value
        // fails both checks below, so a timeout cannot pass for "no hits".
        const auto liveHits = [this](const QString& query) {
            root().search().setQuery(query);
            if (!QTest::qWaitFor([this] { return !root().search().state().searching; }, kWait)) return -1;
            return int(root().search().state().ofSection(CatalogSection::live).size());
        };
        // Copied out of the catalog, because the reset below drops the catalog the channel came
        // from.
        const Channel first = [this, &p] {
            await(root().catalog().open(p, AutoUpdatePolicy::everyLaunch, true));
            return root().catalog().state().catalog->channels.first();
        }();
        // At least one and not exactly one, since other generated names may match the same query.
        QVERIFY(liveHits(first.name) >= 1);
        root().catalog().reset();
        QCOMPARE(liveHits(first.name), 0);
    }

    // Opening the active playlist prepares the channel look-ups of the other playlists on a worker: before
    // any zap they are in memory, and the first zap answers from them without reading the files again
    // (overwritten with noise of the same size and time, which a read would not understand).
    void theFirstZapFindsTheOtherPlaylistsIndexed() {
        const Playlist p = account(QStringLiteral("Casa"));
        const Playlist a = account(QStringLiteral("Outra"), QStringLiteral("user2"));
        const Playlist b = account(QStringLiteral("Terceira"), QStringLiteral("user3"));
        // Builds the stored form of a small catalog. Ids are the prefix plus the position from 1,
        // so the second name under "b" becomes b2.
        const auto cache = [](const QStringList& names, const QString& prefix) {
            Catalog c;
            for (const QString& n : names)
                c.channels.append(
                    Channel{.streamId = prefix + QString::number(c.channels.size() + 1), .name = n});
            return CatalogCache::encodeCatalog(c);
        };
        // Written before the root exists, so the other playlists already have their files when the
        // background preparation starts. Neither a nor b is opened or downloaded in this test.
        await(
            fixture_->store().writeCatalog(a.id, cache({QStringLiteral("Canal Alfa")}, QStringLiteral("a"))));
        await(fixture_->store().writeCatalog(
            b.id, cache({QStringLiteral("Beta"), QStringLiteral("CANAL ALFA FHD")}, QStringLiteral("b"))));
        startWith({p, a, b});
        root().activePlaylist().start();
        QVERIFY(waitReady());
        CatalogRepository& repository = root().catalogRepository();
        // The preparation runs on a worker, so readiness of the open catalog does not imply it is
        // finished. The files may be spoiled only after both look-ups exist.
        QTRY_VERIFY_WITH_TIMEOUT(
            repository.index()._hasChannelIndex(a.id) && repository.index()._hasChannelIndex(b.id), kWait);
        QVERIFY(repository.index()._hasChannelIndex(p.id));

        // After this the files hold noise, so a right answer below can come only from memory.
        for (const Playlist& other : {a, b})
            QVERIFY(test::garbleKeepingStamp(fixture_->store().playlistDir(other.id) +
                                             QStringLiteral("/catalogo.json.gz")));
        QStringList found;
        for (const AlternativeSource& s : await(root().catalog().alternativesFor(
                 Channel{.streamId = QStringLiteral("x"), .name = QStringLiteral("Canal Alfa HD")})))
            found << s.channel.streamId;
        // "Canal Alfa HD" finds "Canal Alfa" (a1) and "CANAL ALFA FHD" (b2): letter case and the
        // quality mark do not count. "Beta" (b1) is left out, and the order is that of the
        // playlists.
        QCOMPARE(found, (QStringList{QStringLiteral("a1"), QStringLiteral("b2")}));
    }

    void translationsFollowTheLanguageSetting() {
        startWith({});
        QSignalSpy strings(&root().localization(), &LocalizationCubit::stateChanged);
        await(root().settings().setLanguage(QStringLiteral("en")));
        // The table arrives after the setting is saved, hence the polling. The single signal
        // counted below means no state in between, such as an empty table, was announced.
        QTRY_COMPARE_WITH_TIMEOUT(root().localization().languageCode(), QStringLiteral("en"), kWait);
        QCOMPARE(root().localization().t(QStringLiteral("live_tv")), QStringLiteral("Live TV"));
        QCOMPARE(strings.count(), 1);
    }

    // ---- The adult unlock runs out and says so ----

    void theAdultUnlockAnnouncesItsEnd() {
        QDateTime now = QDateTime::currentDateTime();
        // The gate reads the time through this function, which refers to the local variable, so
        // moving the variable moves its clock without waiting. The timer still runs in real time.
        AdultGateCubit gate([&now] { return now; });
        QSignalSpy changes(&gate, &AdultGateCubit::stateChanged);
        gate.unlock();
        QCOMPARE(changes.count(), 1);
        QVERIFY(gate.expiryTimer().isActive());
        // The unlock lasts 1800 s. The ten seconds of slack below allow for a slow machine between
        // the unlock and this check.
        QVERIFY(gate.expiryTimer().remainingTime() > 1790 * 1000);
        QVERIFY(gate.expiryTimer().remainingTime() <= 1801 * 1000); // a coarse timer may round up a second

        // Early (a timer firing ahead of the clock): still unlocked, waits for the rest.
        now = now.addSecs(1799);
        // Called directly in place of the timer. At 1799 of 1800 s it must neither lock nor
        // signal, and the timer must stay armed or the last second would not end.
        gate.checkExpiry();
        QVERIFY(gate.unlocked());
        QCOMPARE(changes.count(), 1);
        QVERIFY(gate.expiryTimer().isActive());

        // Now exactly 1800 s have passed, and reaching the limit is enough. The second signal is
        // the lock, the first was the unlock.
        now = now.addSecs(1);
        gate.checkExpiry();
        QVERIFY(!gate.unlocked());
        QVERIFY(!gate.state().has_value());
        QCOMPARE(changes.count(), 2);
        QVERIFY(!gate.expiryTimer().isActive());
    }

    // ---- Navigator ----

    void pagesOpenOnlyWithAScreen() {
        startWith({});
        Navigator& nav = root().navigator();
        // A kind of page without a route is refused with 0, which is why the real ids are checked
        // to be above 0, and the stack stays empty.
        QCOMPARE(nav.push(PlaylistsPage{}), 0);
        QCOMPARE(nav.depth(), 0);

        QPointer<PageProbe> made;
        // The factory keeps a guarded pointer to what it made, which turns null when the
        // controller is destroyed. The index 5 is the place of PlaylistsPage among the
        // alternatives of PageRequest, so reordering them changes this number.
        nav.setRoute(PageKind::playlists, {QUrl(QStringLiteral("qrc:/x.qml")), [&made](const PageRequest& r) {
                                               made = new PageProbe(r.index() == 5 ? "playlists" : "?");
                                               return made.data();
                                           }});
        // Attached after the refused push. The count of 2 at the end is one signal for the depth
        // going from 0 to 1 and one for going back.
        QSignalSpy depth(&nav, &Navigator::depthChanged);
        const int id = nav.push(PlaylistsPage{});
        QVERIFY(id > 0);
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(made->what(), QStringLiteral("playlists"));
        QCOMPARE(nav.data(nav.index(0), Navigator::ControllerRole).value<QObject*>(), made.data());
        QCOMPARE(nav.data(nav.index(0), Navigator::SourceRole).toUrl(), QUrl(QStringLiteral("qrc:/x.qml")));

        bool closed = false;
        // The lambda captures nothing and takes references as parameters, because a coroutine's
        // parameters live in its frame while captures live in the lambda object. The navigator and
        // the flag both outlive the wait.
        auto waiter = [](Navigator& n, int page, bool& flag) -> QCoro::Task<void> {
            co_await n.closed(page);
            flag = true;
        };
        // Runs up to the first suspension, so the flag must still be false here; pop is what lets
        // it go on.
        QCoro::Task<void> waiting = waiter(nav, id, closed);
        QVERIFY(!closed);
        nav.pop();
        QTRY_VERIFY(closed);
        QCOMPARE(nav.depth(), 0);
        QCOMPARE(depth.count(), 2);
        // The controller goes once the page that showed it is gone.
        QTRY_VERIFY(made.isNull());
    }

    void pagesCloseFromTheTopAndWithTheirPlaylist() {
        const Playlist p = account(QStringLiteral("Casa"));
        const Playlist other = account(QStringLiteral("Outra"), QStringLiteral("user2"));
        startWith({p, other});
        root().activePlaylist().start();
        QVERIFY(waitReady());
        Navigator& nav = root().navigator();
        // Both kinds need a route first, or the pushes below would be refused and there would be
        // nothing to close.
        nav.setRoute(PageKind::movieDetail, {QUrl(QStringLiteral("qrc:/m.qml")),
                                             [](const PageRequest&) { return new PageProbe("m"); }});
        nav.setRoute(PageKind::vodPlayer, {QUrl(QStringLiteral("qrc:/v.qml")),
                                           [](const PageRequest&) { return new PageProbe("v"); }});
        // A copy, so it stays usable after the refresh below replaces the catalog.
        const Movie movie = root().catalog().state().catalog->movies.first();
        const int detail = nav.push(MovieDetailPage{movie});
        const int player = nav.push(VodPlayerPage{VodPlayback{.title = movie.name}});
        QSignalSpy closed(&nav, &Navigator::pageClosed);
        // The detail page lies below the player, so closing it takes the player along. The signals
        // come from the top down: player first, then detail.
        nav.close(detail);
        QCOMPARE(closed.count(), 2);
        QCOMPARE(closed.at(0).at(0).toInt(), player);
        QCOMPARE(closed.at(1).at(0).toInt(), detail);

        // A reload of the same playlist leaves pages open.
        nav.push(MovieDetailPage{movie});
        // The refresh has to succeed, or an unchanged depth would not show that pages survive a
        // reload.
        QVERIFY(await(root().catalog().refresh()));
        QCOMPARE(nav.depth(), 1);
        // The portal removes the active playlist: its pages close.
        await(config().deletePlaylist(p.id));
        // Checked without polling: the pages must be closed by the time the awaited removal
        // returns, even though another playlist is still configured.
        QCOMPARE(nav.depth(), 0);
    }
};

// Gives the tests an event loop without a window system; the pages here are only addresses and
// controllers, and no QML is loaded.
QTEST_GUILESS_MAIN(TestAppRoot)
#include "test_app_root.moc"
