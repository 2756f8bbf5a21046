// The state holders over real files: a configuration in a private data directory, catalogs served by a
// local provider, and the clock of the adult gate moved by hand.

#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/search_cubit.h"
#include "blocs/settings_cubit.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/remote_lists_repository.h"
#include "repositories/secret_box.h"
#include "repositories/xtream_client.h"
#include "shared/platform/idle_priority.h"
#include "support/provider_server.h"
#include "support/records.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <sched.h>

using namespace orbanix;
using orbanix::test::TempHome;

namespace {

// Runs a task to its end in a nested event loop and rethrows its failure (QCoro::waitFor alone would
// wait forever for a task that throws).
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error) {
    // The failure is caught here so that this outer coroutine still ends normally.
    // `QCoro::waitFor` then leaves its event loop, and the exception waits in the caller's pointer
    // instead of vanishing with the task.
    try {
        // `emplace` builds the result in place, so `T` has to be movable but needs no default
        // constructor. On a failure `*out` stays empty.
        out->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
}
// A separate overload because `std::optional<void>` does not exist. A void task reports nothing
// but its failure.
QCoro::Task<void> settle(QCoro::Task<void> task, std::exception_ptr* error) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
}

// Takes an rvalue because a task is awaited once. A test that starts a task and looks at the state
// in between keeps it in a variable and hands it over later with `std::move`. `out` and `error`
// live in this frame, which outlasts the coroutine writing to them because `waitFor` returns after
// `settle` has ended.
template <typename T> T wait(QCoro::Task<T>&& task) {
    std::optional<T> out;
    std::exception_ptr error;
    QCoro::waitFor(settle(std::move(task), &out, &error));
    // The error is looked at before `out` is read. When it is null, the task returned a value and
    // `out` is filled, so the dereference below is defined.
    if (error) std::rethrow_exception(error);
    return std::move(*out);
}
// The same path for tasks without a value. A failed step in a test throws from here, which is what
// lets `QVERIFY_THROWS_EXCEPTION` see the failure of an asynchronous setter.
void wait(QCoro::Task<void>&& task) {
    std::exception_ptr error;
    QCoro::waitFor(settle(std::move(task), &error));
    if (error) std::rethrow_exception(error);
}

// The password is the fixed text "secret". A test that opens such an account against a running
// server sets the expected one first, as `lateOpenResultIsDropped` does with "pass1".
Playlist xtreamAccount(const QString& host, const QString& user, const QString& name) {
    return test::xtreamPlaylist(host, {.name = name, .username = user, .password = QStringLiteral("secret")});
}

// A loaded configuration in a private data directory, and a way to read back what reached the disk.
struct ConfigFixture {
    // Member order matters. `home` is built first because `store` and `box` take their paths from
    // it, and it is destroyed last, after the objects that use those paths.
    TempHome home;
    LocalStore store{home.path() + QStringLiteral("/data")};
    SecretBox box{{.keyFilePath = home.path() + QStringLiteral("/secret.key"), .useSecretService = false}};
    std::unique_ptr<ConfigRepository> config;

    // Loading in the constructor gives the tests a repository that is ready for reads and writes.
    // The one test about the time before `load()` builds its own objects for that reason.
    ConfigFixture() {
        config = std::make_unique<ConfigRepository>(store, box);
        wait(config->load());
    }

    // A fresh repository reading config.json.
    std::unique_ptr<ConfigRepository> reread() {
        // The new repository shares the store and the box, so it works on the same folder with the
        // same key file, but it has none of the values that `config` holds in memory. A value
        // found here has therefore passed through a write and a read.
        auto fresh = std::make_unique<ConfigRepository>(store, box);
        wait(fresh->load());
        return fresh;
    }

    // Makes the next write of config.json fail: its temporary file's name is taken by a folder.
    void breakConfigWrites() {
        // A folder where config.json belongs: no write can replace it, whoever runs the test.
        const QString path = store.rootPath() + QStringLiteral("/config.json");
        // The file has to go first, since `mkpath` cannot make a folder under a name that a file
        // already has. Set-up writes therefore belong before this call: what they stored is
        // deleted here.
        QFile::remove(path);
        // The inner `keep` folder leaves `config.json` non-empty, so it cannot be removed like an
        // empty folder to make room for a file.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/keep")));
    }
};

// The configuration plus a catalog repository talking to local providers.
struct CatalogFixture : ConfigFixture {
    // The base class comes first, so `store` exists when `repository` is built. In the same way
    // `network` precedes the two clients that keep its address, and the clients precede the
    // repository that uses them.
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    CatalogRepository repository{store, xtream, m3u};
    test::ProviderServer server;

    // The sizes are part of what the tests expect: 30 channels is how a test recognises a catalog
    // from this server. `qFatal` ends the run because a `QVERIFY` here would return from the
    // constructor alone and let the test go on without a provider.
    CatalogFixture() {
        server.useGenerated({.channels = 30, .movies = 40, .series = 10});
        if (!server.start()) qFatal("provider server did not start");
    }

    // The account is stored before it is returned. The result is a separate copy, so a sync time
    // recorded later is read from `config->byId()` or from the cubit's state, not from this value.
    Playlist account(const QString& name = QStringLiteral("Casa")) {
        const Playlist p = test::xtreamPlaylist(server.host(), {.name = name});
        wait(config->addPlaylist(p));
        return p;
    }
};

// A playlist's cached catalog written straight to its folder.
void writeCache(LocalStore& store, const QString& playlistId, const Catalog& catalog) {
    // Uses the encoding of `CatalogCache`, so the repository can read the file back as a cache.
    // The playlist's entry in the configuration is left alone, so a playlist that was never synced
    // still counts as such.
    wait(store.writeCatalog(playlistId, CatalogCache::encodeCatalog(catalog)));
}

// Fills all three sections with `each` items, numbered from 0. The word in the middle of the name
// tells the sections apart: with prefix "Alfa", item 4 is "Alfa canal 4", "Alfa filme 4" and "Alfa
// série 4". A search for the prefix thus hits everything, and one for "canal" hits the channels
// alone.
Catalog namedCatalog(const QString& prefix, int each) {
    Catalog c;
    c.liveCategories = {ContentCategory{.categoryId = "1", .categoryName = "Geral"}};
    c.movieCategories = {ContentCategory{.categoryId = "2", .categoryName = "Filmes"}};
    c.seriesCategories = {ContentCategory{.categoryId = "3", .categoryName = "Séries"}};
    for (int i = 0; i < each; ++i) {
        // The same id is used in the three sections, so an id identifies an item together with its
        // section, not by itself.
        const QString id = QString::number(i);
        c.channels.append(
            test::channel(id, {.name = u"%1 canal %2"_qs.arg(prefix).arg(i), .categoryId = "1"}));
        c.movies.append(test::movie(id, {.name = u"%1 filme %2"_qs.arg(prefix).arg(i), .categoryId = "2"}));
        c.series.append(test::series(id, {.name = u"%1 série %2"_qs.arg(prefix).arg(i), .categoryId = "3"}));
    }
    return c;
}

} // namespace

// Every slot builds its own fixture, so no configuration, cache or server reply passes from one
// test to the next. Slots ending in `_data` supply the rows for the slot of the same name, which
// then runs once per row with a new fixture.
class TestCubits : public QObject {
    Q_OBJECT

private slots:
    // ---- PlaylistCubit ----

    void playlistCubitStartsFromTheConfiguration() {
        ConfigFixture f;
        const Playlist a = xtreamAccount("http://a.example", "u1", "A");
        const Playlist b = xtreamAccount("http://b.example", "u2", "B");
        wait(f.config->addPlaylist(a));
        wait(f.config->addPlaylist(b));
        // The choice is made before the cubit exists, so the checks below cover what its
        // constructor takes over from the configuration, without any signal being involved.
        wait(f.config->setActivePlaylist(b.id));

        PlaylistCubit cubit(*f.config);
        QCOMPARE(cubit.state().playlists, (QList<Playlist>{a, b}));
        QCOMPARE(cubit.state().activeId, std::optional<QString>(b.id));
        QCOMPARE(cubit.state().active()->name, QStringLiteral("B"));
    }

    void selectPlaylistWritesAndPublishesOnce() {
        ConfigFixture f;
        const Playlist a = xtreamAccount("http://a.example", "u1", "A");
        const Playlist b = xtreamAccount("http://b.example", "u2", "B");
        wait(f.config->addPlaylist(a));
        wait(f.config->addPlaylist(b));
        PlaylistCubit cubit(*f.config);
        // Adding playlists does not choose one. Without this starting point the single signal
        // expected below could not be put down to `selectPlaylist`.
        QVERIFY(!cubit.state().active());
        QSignalSpy spy(&cubit, &PlaylistCubit::stateChanged);

        wait(cubit.selectPlaylist(a.id));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(cubit.state().active()->id, a.id);
        QCOMPARE(f.reread()->settings().activePlaylistId, std::optional<QString>(a.id));

        // The same choice again changes nothing on screen.
        wait(cubit.selectPlaylist(a.id));
        // The count stays at 1 because publishing depends on a changed state, not on the call
        // having been made.
        QCOMPARE(spy.count(), 1);
    }

    void selectPlaylistWriteFailureReachesTheCaller() {
        ConfigFixture f;
        const Playlist a = xtreamAccount("http://a.example", "u1", "A");
        wait(f.config->addPlaylist(a));
        PlaylistCubit cubit(*f.config);
        QSignalSpy spy(&cubit, &PlaylistCubit::stateChanged);
        // Broken after the playlist was added, because `addPlaylist` has to write the same file.
        f.breakConfigWrites();
        QVERIFY_THROWS_EXCEPTION(std::exception, wait(cubit.selectPlaylist(a.id)));
        // No signal means the choice was not shown ahead of the write. A listener never sees an
        // active playlist that the disk refused.
        QCOMPARE(spy.count(), 0);
    }

    void verifyPlaylistPin_data() {
        QTest::addColumn<QString>("storedPin"); // empty: no PIN
        QTest::addColumn<bool>("emptyHash");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no PIN, anything") << "" << false << "9999" << true;
        QTest::newRow("no PIN, empty input") << "" << false << "" << true;
        // Here the hash is present but empty, which differs from no hash at all. Both count as "no
        // PIN", so "1" is accepted.
        QTest::newRow("empty stored hash") << "" << true << "1" << true;
        QTest::newRow("right PIN") << "4321" << false << "4321" << true;
        QTest::newRow("wrong PIN") << "4321" << false << "1234" << false;
        QTest::newRow("empty input with PIN") << "4321" << false << "" << false;
    }

    void verifyPlaylistPin() {
        QFETCH(QString, storedPin);
        QFETCH(bool, emptyHash);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        ConfigFixture f;
        PlaylistCubit cubit(*f.config);
        Playlist p = xtreamAccount("http://a.example", "u1", "A");
        // The playlist is never added to the configuration: `verifyPin` judges the object it is
        // handed. The two conditions give three cases, namely no hash, the hash of `storedPin`, or
        // an empty one.
        if (!storedPin.isEmpty()) p = p.copyWith({.pinHash = hashPin(storedPin)});
        if (emptyHash) p = p.copyWith({.pinHash = QString()});
        QCOMPARE(cubit.verifyPin(p, typed), accepted);
    }

    void setPinStoresAndRemovesThePlaylistPin() {
        ConfigFixture f;
        const Playlist a = xtreamAccount("http://a.example", "u1", "A");
        wait(f.config->addPlaylist(a));
        PlaylistCubit cubit(*f.config);
        QSignalSpy spy(&cubit, &PlaylistCubit::stateChanged);

        wait(cubit.setPin(a, "2468"));
        QCOMPARE(spy.count(), 1);
        // Taken by value, because the second `setPin` below changes the list in the cubit's state
        // and this copy must keep the locked version.
        const Playlist locked = cubit.state().playlists.first();
        QCOMPARE(locked.pinHash, std::optional<QString>(hashPin("2468")));
        QVERIFY(cubit.verifyPin(locked, "2468"));
        QCOMPARE(f.reread()->playlists().first().pinHash, std::optional<QString>(hashPin("2468")));

        // An empty PIN removes the lock. The field becomes `nullopt` again, in memory and on disk,
        // rather than holding the hash of an empty text.
        wait(cubit.setPin(locked, ""));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(cubit.state().playlists.first().pinHash, std::nullopt);
        QCOMPARE(f.reread()->playlists().first().pinHash, std::nullopt);
    }

    void theListFollowsTheConfiguration() {
        ConfigFixture f;
        const Playlist a = xtreamAccount("http://a.example", "u1", "A");
        wait(f.config->addPlaylist(a));
        wait(f.config->setActivePlaylist(a.id));
        // From here on the test calls nothing on the cubit that changes it. Every change is made
        // through the repository, so a signal shows that the cubit listens to the configuration.
        PlaylistCubit cubit(*f.config);
        QSignalSpy spy(&cubit, &PlaylistCubit::stateChanged);

        // A write that leaves the list and the active choice as they were publishes nothing.
        wait(f.config->setActivePlaylist(a.id));
        QCOMPARE(spy.count(), 0);

        // The portal removed the only list: the holder follows the configuration at once, with no list
        // and no active id left.
        wait(f.config->deletePlaylist(a.id));
        // Deleting the active playlist changes both the list and the active id, yet one signal is
        // expected. Listeners do not get an intermediate state whose active id points to a
        // playlist that is gone.
        QCOMPARE(spy.count(), 1);
        QVERIFY(cubit.state().playlists.isEmpty());
        QVERIFY(!cubit.state().activeId.has_value());
        QVERIFY(!cubit.state().active());
    }

    // ---- SettingsCubit ----

    void settingsSetters_data() {
        // `which` picks the setter: 0 is the subtitle size, 1 the background opacity, 2 the
        // volume. `stored` is the value after limiting to 16 to 72, 0 to 1 and 0 to 100. A size of
        // 100 becomes 72, while 40.5 is inside the range and keeps its fraction.
        QTest::addColumn<int>("which");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        QTest::newRow("subtitle size above range") << 0 << 100.0 << 72.0;
        QTest::newRow("subtitle size below range") << 0 << 3.0 << 16.0;
        QTest::newRow("subtitle size inside") << 0 << 40.5 << 40.5;
        QTest::newRow("opacity above range") << 1 << 1.5 << 1.0;
        QTest::newRow("opacity below range") << 1 << -0.2 << 0.0;
        QTest::newRow("volume below range") << 2 << -3.0 << 0.0;
        QTest::newRow("volume above range") << 2 << 180.0 << 100.0;
        QTest::newRow("volume inside") << 2 << 35.0 << 35.0;
    }

    void settingsSetters() {
        QFETCH(int, which);
        QFETCH(double, value);
        QFETCH(double, stored);
        ConfigFixture f;
        SettingsCubit cubit(*f.config);
        // Muting first gives the volume setter something to undo. It also guarantees a changed
        // state, and so a signal, even where the limited volume equals the one already set. It
        // runs before the spy is made and is not counted.
        if (which == 2) wait(cubit.setMuted(true));
        QSignalSpy spy(&cubit, &SettingsCubit::stateChanged);

        // One reader serves both the cubit's state and the settings read back from disk, so the
        // two checks look at the same field.
        auto read = [&](const AppSettings& s) {
            return which == 0 ? s.subtitleSize : which == 1 ? s.subtitleBackgroundOpacity : s.volume;
        };
        if (which == 0)
            wait(cubit.setSubtitleSize(value));
        else if (which == 1)
            wait(cubit.setSubtitleBackgroundOpacity(value));
        else
            wait(cubit.setVolume(value));

        // An out-of-range value is limited, not refused, and is published once with the limited
        // value. The raw number never appears in a state of its own.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(read(cubit.state()), stored);
        const AppSettings onDisk = f.reread()->settings();
        QCOMPARE(read(onDisk), stored);
        // This holds for the row with volume -3 too: the stored volume is 0, but the muted flag is
        // still cleared.
        if (which == 2) {
            QVERIFY(!cubit.state().muted); // setting the volume unmutes
            QVERIFY(!onDisk.muted);
        }
    }

    void settingsEverySetterReachesTheFile() {
        ConfigFixture f;
        SettingsCubit cubit(*f.config);
        QSignalSpy spy(&cubit, &SettingsCubit::stateChanged);
        // Each of the 14 calls must pick a value that differs from the default, because equal
        // settings are not published. A default changed to one of these values would make the
        // count below fall short.
        wait(cubit.setTheme(ThemeChoice::light));
        wait(cubit.setSeedColor(0xFF112233));
        wait(cubit.setLanguage("en"));
        wait(cubit.setClockFormat(ClockFormat::h12));
        wait(cubit.setStreamFormat(StreamFormat::hls));
        wait(cubit.setVideoFit(VideoFitMode::cover));
        wait(cubit.setSubtitlesEnabled(false));
        wait(cubit.setSubtitleColor(0xFFFFFF00));
        wait(cubit.setShowDiagnostics(true));
        wait(cubit.setAutoUpdate(AutoUpdatePolicy::manual));
        wait(cubit.setParentalEnabled(false));
        wait(cubit.setPin("8642"));
        wait(cubit.setExternalPlayerPath("/opt/vlc/vlc"));
        wait(cubit.setMuted(true));
        QCOMPARE(spy.count(), 14);

        // Built from default settings plus the changed fields, so the comparison also fails when a
        // setter touches a field that is not its own. The PIN appears as its hash, since the plain
        // digits are not kept in the settings.
        const AppSettings expected = AppSettings().copyWith({
            .languageCode = "en",
            .themeChoice = ThemeChoice::light,
            .seedColor = 0xFF112233,
            .clockFormat = ClockFormat::h12,
            .streamFormat = StreamFormat::hls,
            .autoUpdate = AutoUpdatePolicy::manual,
            .videoFit = VideoFitMode::cover,
            .subtitlesEnabled = false,
            .subtitleColor = 0xFFFFFF00,
            .parentalPinHash = hashPin("8642"),
            .parentalEnabled = false,
            .externalPlayerPath = "/opt/vlc/vlc",
            .showDiagnostics = true,
            .muted = true,
        });
        QCOMPARE(cubit.state(), expected);
        QCOMPARE(f.reread()->settings(), expected);
        QVERIFY(cubit.verifyPin("8642"));
        QVERIFY(!cubit.verifyPin("0000"));

        // Equal settings are not published again.
        wait(cubit.setTheme(ThemeChoice::light));
        QCOMPARE(spy.count(), 14);
    }

    void settingsWriteFailureChangesNothing() {
        ConfigFixture f;
        SettingsCubit cubit(*f.config);
        // A copy from before the attempt, compared at the end with both the cubit and the
        // repository.
        const ThemeChoice before = cubit.state().themeChoice;
        QSignalSpy spy(&cubit, &SettingsCubit::stateChanged);
        f.breakConfigWrites();
        QVERIFY_THROWS_EXCEPTION(std::exception, wait(cubit.setTheme(ThemeChoice::light)));
        // Nothing reached the disk, so nothing is shown as chosen.
        QCOMPARE(spy.count(), 0);
        QCOMPARE(cubit.state().themeChoice, before);
        // The repository's own memory is checked as well. If it had taken the new theme before the
        // failed write, a later successful write of another setting would carry the refused value
        // along.
        QCOMPARE(f.config->settings().themeChoice, before);
    }

    void settingsDeviceNeedsALoadedConfiguration() {
        TempHome home;
        LocalStore store(home.path() + "/data");
        SecretBox box({.keyFilePath = home.path() + "/secret.key", .useSecretService = false});
        ConfigRepository config(store, box);
        // Building the cubit before `load()` is allowed; it is asking for the device that fails.
        // The same cubit is used again after loading, so it must not have kept the unloaded state.
        SettingsCubit early(config);
        try {
            // Expected to throw, so the `QFAIL` below is reached only when it does not. Other
            // exception types are not caught here and would fail the test.
            early.device();
            QFAIL("device() before load must fail");
        } catch (const std::logic_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("ConfigRepository.load() precisa rodar antes."));
        }
        wait(config.load());
        QCOMPARE(early.device(), *config.device());
        QCOMPARE(early.device().deviceKey.size(), 6);
    }

    // ---- CatalogCubit ----

    void openPublishesLoadingThenReady() {
        CatalogFixture f;
        const Playlist p = f.account();
        const PlaylistState stored = PlaylistState().copyWith(
            {.favoriteChannels = OrderedIdSet{"7"}, .recentMovies = QStringList{"3"}});
        // Written before the cubit opens the playlist, so the state published with `ready` can
        // hold these favourites only by having loaded them.
        wait(f.repository.viewing().saveState(p.id, stored));

        CatalogCubit cubit(f.repository, *f.config);
        QSignalSpy spy(&cubit, &CatalogCubit::stateChanged);
        // The task is kept instead of waited for. A QCoro task runs at once up to its first
        // suspension, so the loading state is already published when `open` returns and can be
        // checked before any answer arrives.
        auto task = cubit.open(p, AutoUpdatePolicy::daily);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(cubit.state().status, CatalogStatus::loading);
        QCOMPARE(cubit.state().playlist->id, p.id);
        QVERIFY(cubit.state().catalog->isEmpty());
        wait(std::move(task));

        QCOMPARE(spy.count(), 2);
        const CatalogState& st = cubit.state();
        QCOMPARE(st.status, CatalogStatus::ready);
        QCOMPARE(st.catalog->channels.size(), 30);
        // Compares pointers, not contents: the index must refer to the very catalog that is shown,
        // not to an equal copy.
        QCOMPARE(st.index->catalogPtr(), st.catalog);
        QCOMPARE(st.userState, stored);
        QVERIFY(!st.error);
        // The sync's account information and time reached the configuration.
        QVERIFY(st.playlist->lastSyncAt);
        QCOMPARE(f.config->byId(p.id)->lastSyncAt, st.playlist->lastSyncAt);
        QCOMPARE(f.reread()->byId(p.id)->lastSyncAt, st.playlist->lastSyncAt);

        // Opened again from the fresh cache: no provider request, a new catalog.
        f.server.clearRequests();
        // The playlist comes from the state because that copy carries `lastSyncAt`. With it the
        // daily policy finds the cache fresh, which the empty request list confirms. Loading and
        // ready are still published, so the count goes from 2 to 4.
        wait(cubit.open(*st.playlist, AutoUpdatePolicy::daily));
        QCOMPARE(f.server.requests().size(), 0);
        QCOMPARE(spy.count(), 4);
        QCOMPARE(cubit.state().status, CatalogStatus::ready);
    }

    // Work started at idle priority runs at the system's lowest policy on its own pool, goes on after a
    // job that throws, and leaves the shared pool's threads as they were.
    void idlePriorityWorkKeepsToItsOwnPool() {
#if defined(Q_OS_LINUX)
        QThreadPool idle;
        // With a single thread the second job runs after the first. If the exception of the first
        // escaped into the pool, the program would end before the second one ran.
        idle.setMaxThreadCount(1);
        // -1 is no scheduling policy, so the comparison below also fails when the second job never
        // ran.
        std::atomic<int> inside{-1};
        startAtIdlePriority(idle, [] { throw std::runtime_error("cut short"); });
        startAtIdlePriority(idle, [&] { inside = sched_getscheduler(0); });
        // Waiting comes before the read, and it also keeps `inside` alive for as long as a job may
        // still write to it.
        QVERIFY(idle.waitForDone(10000));
        QCOMPARE(inside.load(), SCHED_IDLE);

        // An opened catalog's names are made that way; the shared pool keeps its usual priority.
        CatalogFixture f;
        CatalogCubit cubit(f.repository, *f.config);
        wait(cubit.open(f.account(), AutoUpdatePolicy::daily));
        QCOMPARE(cubit.state().status, CatalogStatus::ready);
        QVERIFY(!cubit.state().index->live().names().byName.empty());
        QThreadPool& shared = *QThreadPool::globalInstance();
        const int threads = shared.maxThreadCount();
        // Counts the jobs that have begun and acts as the gate they all wait at. With 4 threads,
        // three jobs spin until the fourth raises the count to 4.
        std::atomic<int> arrived{0};
        // Each job writes to its own slot, so the vector needs no lock. It is read after all jobs
        // have finished.
        std::vector<int> policies(size_t(threads), -1);
        std::vector<QFuture<void>> jobs;
        // As many jobs as the pool has threads, held until all run at once.
        for (int i = 0; i < threads; ++i) {
            auto job = [&, i] {
                ++arrived;
                // Without this wait one quick thread could serve several jobs and another would go
                // unchecked. Since a waiting job occupies its thread, having all of them wait
                // together places exactly one on each thread of the pool.
                while (arrived.load() < threads)
                    QThread::yieldCurrentThread();
                policies[size_t(i)] = sched_getscheduler(0);
            };
            jobs.push_back(QtConcurrent::run(&shared, job));
        }
        for (QFuture<void>& job : jobs)
            job.waitForFinished();
        QCOMPARE(policies, std::vector<int>(size_t(threads), SCHED_OTHER));
#else
        QSKIP("scheduling policies are read on Linux");
#endif
    }

    void openFailureCarriesTheMessageAndEmptyState() {
        CatalogFixture f;
        Playlist p = f.account();
        // This favourite is the trace to watch. It is on disk but must not show up after the
        // failed open, and it must still be on disk after the toggle at the end.
        wait(f.repository.viewing().saveState(
            p.id, PlaylistState().copyWith({.favoriteMovies = OrderedIdSet{"1"}})));
        p.password = QStringLiteral("wrong");
        // The configuration is what an open trusts: the portal gave a password the provider refuses.
        wait(f.config->addPlaylist(p));
        CatalogCubit cubit(f.repository, *f.config);
        QSignalSpy spy(&cubit, &CatalogCubit::stateChanged);
        wait(cubit.open(p, AutoUpdatePolicy::daily));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(cubit.state().status, CatalogStatus::failure);
        QCOMPARE(cubit.state().error, std::optional<QString>(QStringLiteral("Usuário ou senha recusados.")));
        QVERIFY(cubit.state().catalog->isEmpty());
        // The stored favourite is absent here on purpose: the viewing state is not loaded for a
        // failed open. Saving a change made to this empty state would wipe what is on disk.
        QCOMPARE(cubit.state().userState, PlaylistState());

        // Nothing is saved over the stored viewing state while it is not loaded.
        wait(cubit.toggleFavoriteChannel("9"));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(wait(f.repository.viewing().loadState(p.id)).favoriteMovies, OrderedIdSet{"1"});
    }

    // Whichever source serves the playlist's kind, its failure reaches the holder as the provider's words.
    void sourceFailureReachesTheHolder_data() {
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<QString>("message");
        QTest::newRow("xtream account refused") << false << QStringLiteral("Usuário ou senha recusados.");
        QTest::newRow("m3u address missing") << true << QStringLiteral("Servidor do M3U respondeu 404.");
    }
    void sourceFailureReachesTheHolder() {
        QFETCH(bool, m3u);
        QFETCH(QString, message);
        CatalogFixture f;
        Playlist p = f.account();
        if (m3u) {
            // The M3U source is a plain address on the same local server, so its failure is an
            // HTTP status, while the Xtream account fails by the refused login.
            f.server.setPath(QStringLiteral("/lista.m3u"), test::ProviderReply::withStatus(404));
            p = Playlist{.id = QStringLiteral("pl_00000000000000bb"),
                         .name = QStringLiteral("Lista"),
                         .kind = PlaylistKind::m3u,
                         .m3uUrl = f.server.url(QStringLiteral("/lista.m3u"))};
        } else {
            p.password = QStringLiteral("wrong");
        }
        // Applies to both branches: the changed account or the new M3U playlist has to be in the
        // configuration before it is opened.
        wait(f.config->addPlaylist(p));
        CatalogCubit cubit(f.repository, *f.config);
        wait(cubit.open(p, AutoUpdatePolicy::daily));
        QCOMPARE(cubit.state().status, CatalogStatus::failure);
        QCOMPARE(cubit.state().error, std::optional<QString>(message));
    }

    void openWithUsableCacheSurvivesAFailedSync() {
        CatalogFixture f;
        Playlist p = f.account();
        writeCache(f.store, p.id, namedCatalog("Cache", 3));
        // The empty action stands for the login request. `setAction` sets a lasting reply, so
        // every login in this test gets the 500, unlike `enqueue`, which serves one reply.
        f.server.setAction("", test::ProviderReply::withStatus(500));
        CatalogCubit cubit(f.repository, *f.config);
        // Never synced: every policy but manual tries to sync, fails, and falls back to the cache.
        wait(cubit.open(p, AutoUpdatePolicy::everyLaunch));
        QCOMPARE(cubit.state().status, CatalogStatus::ready);
        QVERIFY(!cubit.state().error);
        QCOMPARE(cubit.state().catalog->channels.first().name, QStringLiteral("Cache canal 0"));
        // The playlist is still equal to `p`, so the failed attempt recorded no sync time and the
        // next open will try again.
        QCOMPARE(cubit.state().playlist, std::optional<Playlist>(p));
    }

    void lateOpenResultIsDropped() {
        CatalogFixture f;
        // A second server, so that the delay holds up playlist `a` alone. Its 5 channels against
        // the 30 of the fixture's server also show whose catalog ended up in the state.
        test::ProviderServer slow;
        slow.useGenerated({.channels = 5, .movies = 5, .series = 5});
        // The first list answer comes late.
        slow.setAction(
            "get_live_categories",
            test::ProviderReply{
                .body = test::generateXtreamLists({.channels = 5, .movies = 5, .series = 5}).liveCategories,
                .delayMs = 1500});
        QVERIFY(slow.start());
        Playlist a = xtreamAccount(slow.host(), "user1", "Lenta");
        a.password = "pass1";
        wait(f.config->addPlaylist(a));
        const Playlist b = f.account("Rápida");

        CatalogCubit cubit(f.repository, *f.config);
        QSignalSpy spy(&cubit, &CatalogCubit::stateChanged);
        // Left running while `b` is opened. It has published its loading state already, and its
        // result arrives about 1.5 seconds later, when the cubit has moved on.
        auto first = cubit.open(a, AutoUpdatePolicy::daily);
        wait(cubit.open(b, AutoUpdatePolicy::daily));
        QCOMPARE(cubit.state().playlist->id, b.id);
        // The late task has to finish before the checks. Otherwise they could pass simply because
        // the result to be dropped had not come yet.
        wait(std::move(first));
        QCOMPARE(spy.count(), 3); // loading a, loading b, ready b
        QCOMPARE(cubit.state().status, CatalogStatus::ready);
        QCOMPARE(cubit.state().playlist->id, b.id);
        QCOMPARE(cubit.state().catalog->channels.size(), 30);
        // The late sync still recorded its time for its own playlist.
        QVERIFY(f.config->byId(a.id)->lastSyncAt);

        // reset also drops what was running before it.
        auto third = cubit.open(a, AutoUpdatePolicy::daily, true);
        cubit.reset();
        // Waited for again for the same reason: the empty state must hold after the dropped open
        // has run to its end, not merely right after `reset`.
        wait(std::move(third));
        QCOMPARE(cubit.state(), CatalogState());
    }

    void refresh() {
        CatalogFixture f;
        const Playlist p = f.account();
        CatalogCubit cubit(f.repository, *f.config);
        QSignalSpy spy(&cubit, &CatalogCubit::stateChanged);
        // Without an open playlist there is nothing to refresh. The call returns false and
        // publishes nothing, instead of failing.
        QCOMPARE(wait(cubit.refresh()), false);
        QCOMPARE(spy.count(), 0);

        wait(cubit.open(p, AutoUpdatePolicy::manual));
        // Keeps the old catalog alive. If it were freed, the new one could be placed at the same
        // address and the comparison below would see no difference.
        const auto before = cubit.state().catalog;
        // The favourite is there to show that a refresh replaces the catalog and leaves the
        // viewing state in place.
        wait(cubit.toggleFavoriteChannel("1"));
        spy.clear();

        auto running = cubit.refresh();
        QVERIFY(cubit.state().syncing);
        // The second call is turned away at once, not queued, and it publishes nothing. That is
        // why the count below is 2: `syncing` switched on, then the result.
        QCOMPARE(wait(cubit.refresh()), false); // a second one while the first runs
        QCOMPARE(wait(std::move(running)), true);
        QCOMPARE(spy.count(), 2);
        QVERIFY(!cubit.state().syncing);
        QVERIFY(cubit.state().catalog != before);
        QVERIFY(cubit.isFavoriteChannel("1"));

        // A failed refresh keeps status and catalog and shows the message.
        f.server.setAction("", test::ProviderReply::json(R"({"user_info":{"auth":0}})"));
        const auto kept = cubit.state().catalog;
        spy.clear();
        QCOMPARE(wait(cubit.refresh()), false);
        // A failure takes two signals as well, so the syncing mark shown during the attempt is
        // cleared on this path too.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(cubit.state().status, CatalogStatus::ready);
        QCOMPARE(cubit.state().catalog, kept);
        QCOMPARE(cubit.state().error, std::optional<QString>(QStringLiteral("Usuário ou senha recusados.")));
    }

    void refreshAfterAFailedOpenLoadsTheViewingState() {
        CatalogFixture f;
        const Playlist p = f.account();
        wait(f.repository.viewing().saveState(
            p.id, PlaylistState().copyWith({.favoriteChannels = OrderedIdSet{"4"}})));
        f.server.enqueue("", test::ProviderReply::withStatus(500)); // only the first login fails
        CatalogCubit cubit(f.repository, *f.config);
        wait(cubit.open(p, AutoUpdatePolicy::daily));
        QCOMPARE(cubit.state().status, CatalogStatus::failure);

        // The failed open left its playlist in the cubit, which is what allows a refresh from
        // there. As the viewing state was never loaded, the refresh has to read it too, or the
        // stored favourite would be missing and the next save would overwrite it.
        QVERIFY(wait(cubit.refresh()));
        QCOMPARE(cubit.state().status, CatalogStatus::ready);
        QVERIFY(!cubit.state().error);
        QVERIFY(cubit.isFavoriteChannel("4"));
    }

    void viewingStateChanges() {
        CatalogFixture f;
        const Playlist p = f.account();
        writeCache(f.store, p.id, namedCatalog("A", 2));
        // The marks have the same position, length and time, 2 minutes into 16 minutes 40 seconds.
        // They differ by key, so what `clearHistory` removes is decided by the kind of key alone.
        const WatchMark episode{.key = WatchMark::episodeKey("e1"),
                                .playlistId = p.id,
                                .positionMs = 120000,
                                .durationMs = 1000000,
                                .updatedAt = QDateTime(QDate(2025, 3, 1), QTime(20, 0))};
        const WatchMark movie{.key = WatchMark::movieKey("m1"),
                              .playlistId = p.id,
                              .positionMs = 120000,
                              .durationMs = 1000000,
                              .updatedAt = QDateTime(QDate(2025, 3, 1), QTime(20, 0))};
        CatalogCubit cubit(f.repository, *f.config);

        // Nothing happens without an open playlist.
        QSignalSpy spy(&cubit, &CatalogCubit::stateChanged);
        wait(cubit.toggleFavoriteMovie("1"));
        wait(cubit.touchChannel("1"));
        QCOMPARE(spy.count(), 0);

        // The manual policy serves the cache written above, so the rest of the test is about the
        // viewing state and does not depend on a sync.
        wait(cubit.open(p, AutoUpdatePolicy::manual));
        spy.clear();
        wait(cubit.toggleFavoriteMovie("5"));
        QVERIFY(cubit.isFavoriteMovie("5"));
        // Toggling twice returns to an empty set, but both steps changed the state, so both are
        // published.
        wait(cubit.toggleFavoriteMovie("5"));
        QVERIFY(!cubit.isFavoriteMovie("5"));
        QCOMPARE(cubit.state().userState.favoriteMovies, OrderedIdSet());
        QCOMPARE(spy.count(), 2);

        // Touches fired back to back each start from the state the previous one left.
        auto t1 = cubit.touchChannel("1");
        auto t2 = cubit.touchChannel("2");
        auto fav = cubit.toggleFavoriteSeries("9");
        auto t3 = cubit.touchMovie("m1");
        wait(std::move(t1));
        wait(std::move(t2));
        wait(std::move(fav));
        wait(std::move(t3));
        QCOMPARE(cubit.state().userState.recentChannels, (QStringList{"2", "1"}));
        QVERIFY(cubit.isFavoriteSeries("9"));
        QCOMPARE(cubit.state().userState.recentMovies, QStringList{"m1"});

        wait(cubit.saveMark(episode));
        wait(cubit.saveMark(movie));
        WatchMark replay = movie;
        // The third kind of key, made from a channel and the start of a programme. It belongs to
        // the channel history, as the two clearing steps below show.
        replay.key = WatchMark::catchupKey("7", QDateTime(QDate(2025, 3, 1), QTime(20, 0)));
        wait(cubit.saveMark(replay));
        QCOMPARE(cubit.markFor(movie.key), std::optional<WatchMark>(movie));
        // After all writes have been awaited, the stored state must equal the one in memory. This
        // also shows that overlapping saves did not leave an older version on disk.
        QCOMPARE(wait(f.repository.viewing().loadState(p.id)), cubit.state().userState);

        // Clearing movies keeps recent movies and the episode marks.
        wait(cubit.clearHistory({.movies = true}));
        QCOMPARE(cubit.markFor(movie.key), std::nullopt);
        QCOMPARE(cubit.markFor(episode.key), std::optional<WatchMark>(episode));
        QCOMPARE(cubit.state().userState.recentMovies, QStringList{"m1"});
        QCOMPARE(cubit.state().userState.recentChannels, (QStringList{"2", "1"}));
        QCOMPARE(cubit.markFor(replay.key), std::optional<WatchMark>(replay));
        // Clearing channels takes the replayed programmes' marks with it.
        wait(cubit.clearHistory({.channels = true, .series = true}));
        QCOMPARE(cubit.markFor(episode.key), std::nullopt);
        QCOMPARE(cubit.markFor(replay.key), std::nullopt);
        QVERIFY(cubit.state().userState.recentChannels.isEmpty());
        // Series history was cleared, but a favourite is not history and stays.
        QVERIFY(cubit.isFavoriteSeries("9"));

        // Equal states are not published again.
        wait(cubit.setHiddenCategories(CatalogSection::live, OrderedIdSet{"1"}));
        spy.clear();
        wait(cubit.setHiddenCategories(CatalogSection::live, OrderedIdSet{"1"}));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(wait(f.repository.viewing().loadState(p.id)), cubit.state().userState);
    }

    void passThroughsWithoutAPlaylist() {
        CatalogFixture f;
        CatalogCubit cubit(f.repository, *f.config);
        const Movie m = test::movie("1", {.name = "Filme"});
        // With no playlist open there is no source to ask, so each call answers with what it can
        // make from its argument: the movie itself, a detail holding just the series, a guide with
        // just the channel's id.
        QCOMPARE(wait(cubit.movieDetails(m)), m);
        const Series s = test::series("2");
        QCOMPARE(wait(cubit.seriesDetails(s)), SeriesDetail{.series = s});
        const Channel c = test::channel("3");
        QCOMPARE(wait(cubit.guide(c)), ChannelGuide{.channelId = "3"});
        QCOMPARE(wait(cubit.guideAnywhere(c)), ChannelGuide{.channelId = "3"});
        QVERIFY(wait(cubit.alternativesFor(c)).isEmpty());
        // The answers above would look the same if a provider had been asked and had failed, so
        // the requests are counted too.
        QCOMPARE(f.server.requests().size(), 0);
    }

    void readableMessage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("prefixed") << "Exception: Lista M3U vazia."
                                  << "Lista M3U vazia.";
        QTest::newRow("plain") << "Falha de rede."
                               << "Falha de rede.";
        // The prefix is cut at the very beginning and nowhere else. Text that merely contains it
        // passes unchanged.
        QTest::newRow("prefix only at the start") << "Erro: Exception: x"
                                                  << "Erro: Exception: x";
    }

    void readableMessage() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(CatalogCubit::readableError(std::make_exception_ptr(std::runtime_error(text.toStdString()))),
                 shown);
    }

    // ---- SearchCubit ----

    void searchDebouncesTyping() {
        CatalogFixture f;
        const Playlist p = f.account();
        SearchCubit cubit(f.repository, *f.config, f.store);
        // The catalog is handed over in memory, so the search needs neither a provider nor a cache
        // file for this playlist.
        cubit.attachActive(std::make_shared<const Catalog>(namedCatalog("Alfa", 50)), p);
        QSignalSpy spy(&cubit, &SearchCubit::stateChanged);

        QElapsedTimer sinceLast;
        cubit.setQuery("a");
        QCOMPARE(spy.count(), 1);
        QVERIFY(!cubit.state().searching);
        cubit.setQuery("al");
        cubit.setQuery("alf");
        // Started after the last key, so the time measured below runs from there and not from the
        // first one.
        sinceLast.start();
        // "a" gave one signal because a single character starts no search. "al" gives two, the
        // text and then the searching mark. "alf" gives one, as the mark is already on: 1 + 2 + 1
        // = 4.
        QCOMPARE(spy.count(), 4); // "al", searching, "alf"
        QVERIFY(cubit.state().searching);
        QVERIFY(cubit.state().hits.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!cubit.state().searching, 10000);
        // The pause must be counted from the last key. A timer left running since "al" could end
        // earlier.
        QVERIFY(sinceLast.elapsed() >= 340);
        QCOMPARE(spy.count(), 5); // one search only
        // All 50 names in each section contain "alf", yet 40 are shown: hits are limited per
        // section, not over the whole result.
        QCOMPARE(cubit.state().ofSection(CatalogSection::live).size(), 40);
        QCOMPARE(cubit.state().ofSection(CatalogSection::movies).size(), 40);
        QCOMPARE(cubit.state().ofSection(CatalogSection::series).size(), 40);

        // One character: no hits at once, and the pending search is cancelled.
        cubit.setQuery("canal 4");
        cubit.setQuery("c");
        QVERIFY(!cubit.state().searching);
        QVERIFY(cubit.state().hits.isEmpty());
        // Gives a search that was not really cancelled the time to run and show its hits.
        QTest::qWait(600);
        QVERIFY(cubit.state().hits.isEmpty());

        cubit.clear();
        QCOMPARE(cubit.state(), SearchState());
    }

    void searchWithoutAttachedPlaylistFindsNothing() {
        CatalogFixture f;
        SearchCubit cubit(f.repository, *f.config, f.store);
        cubit.setQuery("canal");
        // The search must still come to an end. If the missing playlist made it stop early without
        // clearing the mark, the holder would stay in the searching state.
        QTRY_VERIFY_WITH_TIMEOUT(!cubit.state().searching, 10000);
        QVERIFY(cubit.state().hits.isEmpty());
    }

    void searchGlobalRunsAtOnce() {
        CatalogFixture f;
        const Playlist a = f.account("A");
        Playlist b = xtreamAccount("http://b.example", "u2", "B");
        wait(f.config->addPlaylist(b));
        // Nothing answers for "B", so its hits can come from this cache file alone, while those of
        // "A" come from the attached catalog.
        writeCache(f.store, b.id, namedCatalog("Beta", 30));
        SearchCubit cubit(f.repository, *f.config, f.store);
        cubit.attachActive(std::make_shared<const Catalog>(namedCatalog("Alfa", 30)), a);
        QSignalSpy spy(&cubit, &SearchCubit::stateChanged);

        // One character: only the flag changes.
        cubit.setQuery("a");
        spy.clear();
        // The text has one character, too short for a search. One signal is expected, for the
        // changed scope, and no searching mark.
        wait(cubit.toggleGlobal(true));
        QCOMPARE(spy.count(), 1);
        QVERIFY(cubit.state().global);
        QVERIFY(cubit.state().hits.isEmpty());

        cubit.setQuery("ca");
        spy.clear();
        wait(cubit.toggleGlobal(true)); // same scope, searched again at once
        QVERIFY(!cubit.state().searching);
        // "ca" occurs in "canal" but not in "filme" or "série", so channels alone can match. Each
        // playlist has 30 of them and 15 are shown, which is a lower limit than in a search of one
        // playlist.
        QCOMPARE(cubit.state().hits.size(), 2 * 15); // the channels ("canal") of both, 15 each
        // The attached playlist comes first and the others follow it.
        QCOMPARE(cubit.state().hits.first().playlistId, a.id);
        QCOMPARE(cubit.state().hits.last().playlistId, b.id);

        // The scope survives clear.
        cubit.clear();
        QVERIFY(cubit.state().global);
        QVERIFY(cubit.state().query.isEmpty());
    }

    void searchDropsSupersededRuns() {
        CatalogFixture f;
        const Playlist a = f.account("A");
        for (int i = 0; i < 4; ++i) {
            Playlist other = xtreamAccount(QStringLiteral("http://o%1.example").arg(i), "u", "O");
            wait(f.config->addPlaylist(other));
            // Four catalogs of 2000 items per section, 24000 in all, keep the global run busy long
            // enough for a new text to be typed while it is under way.
            writeCache(f.store, other.id, namedCatalog("Outro", 2000));
        }
        SearchCubit cubit(f.repository, *f.config, f.store);
        cubit.attachActive(std::make_shared<const Catalog>(namedCatalog("Alfa", 10)), a);
        cubit.setQuery("outro");
        // Kept, not awaited, because the next text has to arrive while this run is still reading.
        auto global = cubit.toggleGlobal(true); // reads the other catalogs from disk
        QVERIFY(cubit.state().searching);
        cubit.setQuery("alfa");
        wait(std::move(global));
        // The global run for "outro" ended after "alfa" was typed: its hits were dropped.
        QVERIFY(cubit.state().hits.isEmpty());
        QVERIFY(cubit.state().searching);
        QTRY_VERIFY_WITH_TIMEOUT(!cubit.state().searching, 20000);
        QVERIFY(!cubit.state().hits.isEmpty());
        // The scope is still global, so the other four catalogs are searched too, but no name in
        // them contains "alfa". An "Outro" title here would have come from the dropped run.
        for (const SearchHit& h : cubit.state().hits)
            QVERIFY(h.title.startsWith("Alfa"));

        // A closed holder publishes nothing more.
        cubit.setQuery("canal");
        cubit.close();
        // Made after `close()`, so the signals of the last `setQuery` are not counted. The search
        // it had scheduled is what must not appear.
        QSignalSpy spy(&cubit, &SearchCubit::stateChanged);
        QTest::qWait(600);
        QCOMPARE(spy.count(), 0);
        QVERIFY(cubit.isClosed());
    }

    // ---- AdultGateCubit and adultBlocked ----

    // The half hour ends by itself: the gate's own timer locks it and says so once, with no one reading
    // `unlocked` in between. The clock runs in real time from a moved start, so the end is near.
    void adultGateLocksItselfWhenTheHalfHourEnds() {
        const QDateTime start(QDate(2025, 3, 1), QTime(20, 0));
        qint64 offsetMs = 0;
        QElapsedTimer running;
        running.start();
        // The lambda captures by reference, so a later change of `offsetMs` moves the gate's clock
        // at once. Adding `running.elapsed()` keeps it advancing in step with the real timer.
        AdultGateCubit gate([&] { return start.addMSecs(offsetMs + running.elapsed()); });
        QSignalSpy spy(&gate, &AdultGateCubit::stateChanged);
        QVERIFY(!gate.unlocked());
        QCOMPARE(gate.state(), std::nullopt);

        gate.unlock();
        QCOMPARE(spy.count(), 1);
        QVERIFY(gate.unlocked());
        QVERIFY(gate.expiryTimer().isActive());

        // 300 ms before the end; the timer set for the whole half hour is shortened to what is left.
        offsetMs = 1800 * 1000 - 300 - running.elapsed();
        // The jump changes the clock but not the running timer, which still counts the full half
        // hour of real time. This call compares the two and sets the timer again; it must not lock
        // or publish yet.
        gate.checkExpiry();
        QVERIFY(gate.unlocked());
        QCOMPARE(spy.count(), 1);
        QVERIFY(gate.expiryTimer().remainingTime() <= 1000);
        // Runs the event loop, without which the timer could not fire. The gate's properties are
        // not read during the wait, so the signal comes from the timer itself.
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1 + 1);
        QCOMPARE(gate.state(), std::nullopt);
        QVERIFY(!gate.unlocked());
        QVERIFY(!gate.expiryTimer().isActive());

        // Unlocking again starts a new half hour; locking twice says so once.
        gate.unlock();
        QCOMPARE(spy.count(), 3);
        QVERIFY(gate.unlocked());
        gate.lock();
        QCOMPARE(spy.count(), 4);
        QVERIFY(!gate.unlocked());
        gate.lock();
        QCOMPARE(spy.count(), 4);
    }

    void adultBlocked_data() {
        QTest::addColumn<bool>("parental");
        QTest::addColumn<bool>("unlock");
        QTest::addColumn<int>("laterSecs");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("parental on, locked") << true << false << 0 << true;
        QTest::newRow("parental on, unlocked") << true << true << 60 << false;
        // Exactly 1800 seconds after unlocking already counts as expired, so the half hour does
        // not include its last instant.
        QTest::newRow("parental on, unlock expired") << true << true << 1800 << true;
        QTest::newRow("parental off, locked") << false << false << 0 << false;
        QTest::newRow("parental off, expired") << false << true << 4000 << false;
    }

    void adultBlocked() {
        QFETCH(bool, parental);
        QFETCH(bool, unlock);
        QFETCH(int, laterSecs);
        QFETCH(bool, blocked);
        ConfigFixture f;
        SettingsCubit settings(*f.config);
        wait(settings.setParentalEnabled(parental));
        QDateTime now(QDate(2025, 3, 1), QTime(20, 0));
        // `now` is captured by reference and stands still until the test moves it.
        AdultGateCubit gate([&] { return now; });
        if (unlock) gate.unlock();
        // Moved after unlocking, so the unlock keeps the earlier time. No event loop runs in
        // between and the timer cannot fire, so the expiry has to be noticed when the gate is
        // asked.
        now = now.addSecs(laterSecs);
        // The namespace is needed because this slot has the same name and would hide the free
        // function inside the class.
        QCOMPARE(orbanix::adultBlocked(settings, gate), blocked);
    }
};

// Provides an application with an event loop, which the network, the timers and the coroutines
// need, but no display. The `.moc` include follows because the class with `Q_OBJECT` is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestCubits)
#include "test_cubits.moc"
