// The state holders over real files: a configuration in a private data directory, catalogs served by a
// local provider, and the clock of the adult gate moved by hand.

#include "blocs/adult_gate_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/settings_cubit.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/secret_box.h"
#include "support/test_env.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace orbanix;
using orbanix::test::TempHome;

namespace {

template <typename T> T wait(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
void wait(QCoro::Task<void>&& task) {
    QCoro::waitFor(std::move(task));
}

Playlist xtreamPlaylist(const QString& host, const QString& user, const QString& name) {
    Playlist p;
    p.kind = PlaylistKind::xtream;
    p.host = host;
    p.username = user;
    p.password = QStringLiteral("secret");
    p.name = name;
    p.createdAt = QDateTime(QDate(2025, 3, 1), QTime(20, 0));
    p.id = Playlist::deriveId(p.kind, {.host = host, .username = user});
    return p;
}

// A loaded configuration in a private data directory, and a way to read back what reached the disk.
struct ConfigFixture {
    TempHome home;
    LocalStore store{home.path() + QStringLiteral("/data")};
    SecretBox box{{.keyFilePath = home.path() + QStringLiteral("/secret.key"), .useSecretService = false}};
    std::unique_ptr<ConfigRepository> config;

    ConfigFixture() {
        config = std::make_unique<ConfigRepository>(store, box);
        wait(config->load());
    }

    // A fresh repository reading config.json.
    std::unique_ptr<ConfigRepository> reread() {
        auto fresh = std::make_unique<ConfigRepository>(store, box);
        wait(fresh->load());
        return fresh;
    }

    // Makes the next write of config.json fail: its temporary file's name is taken by a folder.
    void breakConfigWrites() {
        QVERIFY(QDir().mkpath(store.rootPath() + QStringLiteral("/config.json.tmp")));
    }
};

} // namespace

class TestCubits : public QObject {
    Q_OBJECT

private slots:
    // ---- PlaylistCubit ----

    void playlistCubitStartsFromTheConfiguration() {
        ConfigFixture f;
        const Playlist a = xtreamPlaylist("http://a.example", "u1", "A");
        const Playlist b = xtreamPlaylist("http://b.example", "u2", "B");
        wait(f.config->addPlaylist(a));
        wait(f.config->addPlaylist(b));
        wait(f.config->setActivePlaylist(b.id));

        PlaylistCubit cubit(*f.config);
        QCOMPARE(cubit.state().playlists, (QList<Playlist>{a, b}));
        QCOMPARE(cubit.state().activeId, std::optional<QString>(b.id));
        QCOMPARE(cubit.state().active()->name, QStringLiteral("B"));
    }

    void selectPlaylistWritesAndPublishesOnce() {
        ConfigFixture f;
        const Playlist a = xtreamPlaylist("http://a.example", "u1", "A");
        const Playlist b = xtreamPlaylist("http://b.example", "u2", "B");
        wait(f.config->addPlaylist(a));
        wait(f.config->addPlaylist(b));
        PlaylistCubit cubit(*f.config);
        QVERIFY(!cubit.state().active());
        QSignalSpy spy(&cubit, &PlaylistCubit::stateChanged);

        wait(cubit.selectPlaylist(a.id));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(cubit.state().active()->id, a.id);
        QCOMPARE(f.reread()->settings().activePlaylistId, std::optional<QString>(a.id));

        // The same choice again changes nothing on screen.
        wait(cubit.selectPlaylist(a.id));
        QCOMPARE(spy.count(), 1);
    }

    void selectPlaylistWriteFailureReachesTheCaller() {
        ConfigFixture f;
        const Playlist a = xtreamPlaylist("http://a.example", "u1", "A");
        wait(f.config->addPlaylist(a));
        PlaylistCubit cubit(*f.config);
        QSignalSpy spy(&cubit, &PlaylistCubit::stateChanged);
        f.breakConfigWrites();
        QVERIFY_THROWS_EXCEPTION(std::exception, wait(cubit.selectPlaylist(a.id)));
        QCOMPARE(spy.count(), 0);
    }

    void verifyPlaylistPin_data() {
        QTest::addColumn<QString>("storedPin"); // empty: no PIN
        QTest::addColumn<bool>("emptyHash");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no PIN, anything") << "" << false << "9999" << true;
        QTest::newRow("no PIN, empty input") << "" << false << "" << true;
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
        Playlist p = xtreamPlaylist("http://a.example", "u1", "A");
        if (!storedPin.isEmpty()) p = p.copyWith({.pinHash = hashPin(storedPin)});
        if (emptyHash) p = p.copyWith({.pinHash = QString()});
        QCOMPARE(cubit.verifyPin(p, typed), accepted);
    }

    void setPinStoresAndRemovesThePlaylistPin() {
        ConfigFixture f;
        const Playlist a = xtreamPlaylist("http://a.example", "u1", "A");
        wait(f.config->addPlaylist(a));
        PlaylistCubit cubit(*f.config);
        QSignalSpy spy(&cubit, &PlaylistCubit::stateChanged);

        wait(cubit.setPin(a, "2468"));
        QCOMPARE(spy.count(), 1);
        const Playlist locked = cubit.state().playlists.first();
        QCOMPARE(locked.pinHash, std::optional<QString>(hashPin("2468")));
        QVERIFY(cubit.verifyPin(locked, "2468"));
        QCOMPARE(f.reread()->playlists().first().pinHash, std::optional<QString>(hashPin("2468")));

        wait(cubit.setPin(locked, ""));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(cubit.state().playlists.first().pinHash, std::nullopt);
        QCOMPARE(f.reread()->playlists().first().pinHash, std::nullopt);
    }

    void reloadPicksUpChangesMadeBehindItsBack() {
        ConfigFixture f;
        const Playlist a = xtreamPlaylist("http://a.example", "u1", "A");
        wait(f.config->addPlaylist(a));
        wait(f.config->setActivePlaylist(a.id));
        PlaylistCubit cubit(*f.config);
        QSignalSpy spy(&cubit, &PlaylistCubit::stateChanged);

        // Nothing changed: nothing published.
        cubit.reload();
        QCOMPARE(spy.count(), 0);

        // The portal removed the only list: the configuration has no active id any more, the holder keeps
        // the one it had, and with no list there is no active playlist.
        wait(f.config->deletePlaylist(a.id));
        QCOMPARE(cubit.state().playlists.size(), 1); // not watching the configuration
        cubit.reload();
        QCOMPARE(spy.count(), 1);
        QVERIFY(cubit.state().playlists.isEmpty());
        QCOMPARE(cubit.state().activeId, std::optional<QString>(a.id));
        QVERIFY(!cubit.state().active());
    }

    // ---- SettingsCubit ----

    void settingsSetters_data() {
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
        if (which == 2) wait(cubit.setMuted(true));
        QSignalSpy spy(&cubit, &SettingsCubit::stateChanged);

        auto read = [&](const AppSettings& s) {
            return which == 0 ? s.subtitleSize : which == 1 ? s.subtitleBackgroundOpacity : s.volume;
        };
        if (which == 0)
            wait(cubit.setSubtitleSize(value));
        else if (which == 1)
            wait(cubit.setSubtitleBackgroundOpacity(value));
        else
            wait(cubit.setVolume(value));

        QCOMPARE(spy.count(), 1);
        QCOMPARE(read(cubit.state()), stored);
        const AppSettings onDisk = f.reread()->settings();
        QCOMPARE(read(onDisk), stored);
        if (which == 2) {
            QVERIFY(!cubit.state().muted); // setting the volume unmutes
            QVERIFY(!onDisk.muted);
        }
    }

    void settingsEverySetterReachesTheFile() {
        ConfigFixture f;
        SettingsCubit cubit(*f.config);
        QSignalSpy spy(&cubit, &SettingsCubit::stateChanged);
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

    void settingsWriteFailureKeepsTheShownChange() {
        ConfigFixture f;
        SettingsCubit cubit(*f.config);
        QSignalSpy spy(&cubit, &SettingsCubit::stateChanged);
        f.breakConfigWrites();
        QVERIFY_THROWS_EXCEPTION(std::exception, wait(cubit.setTheme(ThemeChoice::light)));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(cubit.state().themeChoice, ThemeChoice::light);
    }

    void settingsDeviceNeedsALoadedConfiguration() {
        TempHome home;
        LocalStore store(home.path() + "/data");
        SecretBox box({.keyFilePath = home.path() + "/secret.key", .useSecretService = false});
        ConfigRepository config(store, box);
        SettingsCubit early(config);
        try {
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

    // ---- AdultGateCubit and adultBlocked ----

    void adultGateExpiresWithoutPublishing() {
        QDateTime now(QDate(2025, 3, 1), QTime(20, 0));
        AdultGateCubit gate([&] { return now; });
        QSignalSpy spy(&gate, &AdultGateCubit::stateChanged);
        QVERIFY(!gate.unlocked());
        QCOMPARE(gate.state(), std::nullopt);

        gate.unlock();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(gate.state(), std::optional<QDateTime>(now.addSecs(1800)));
        QVERIFY(gate.unlocked());

        now = now.addSecs(1799);
        QVERIFY(gate.unlocked());
        now = now.addSecs(1);
        QVERIFY(!gate.unlocked());
        QCOMPARE(spy.count(), 1);

        // Unlocking again starts a new half hour.
        gate.unlock();
        QCOMPARE(spy.count(), 2);
        QVERIFY(gate.unlocked());
        gate.lock();
        QCOMPARE(spy.count(), 3);
        QVERIFY(!gate.unlocked());
        gate.lock();
        QCOMPARE(spy.count(), 3);
    }

    void adultBlocked_data() {
        QTest::addColumn<bool>("parental");
        QTest::addColumn<bool>("unlock");
        QTest::addColumn<int>("laterSecs");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("parental on, locked") << true << false << 0 << true;
        QTest::newRow("parental on, unlocked") << true << true << 60 << false;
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
        AdultGateCubit gate([&] { return now; });
        if (unlock) gate.unlock();
        now = now.addSecs(laterSecs);
        QCOMPARE(orbanix::adultBlocked(settings, gate), blocked);
    }
};

QTEST_GUILESS_MAIN(TestCubits)
#include "test_cubits.moc"
