// The player screens' decisions, headless: the real state holders over a private data directory, a
// scripted engine (what the screen asked for, what the engine reports) and a clock the tests move; then
// the same controllers over the real engine and local media.

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/settings_cubit.h"
#include "player/player_service.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/secret_box.h"
#include "repositories/xtream_client.h"
#include "support/manual_clock.h"
#include "support/media_server.h"
#include "support/provider_server.h"
#include "support/records.h"
#include "support/scripted_engine.h"
#include "support/test_env.h"
#include "views/player/live_player_controller.h"
#include "views/player/player_routes.h"
#include "views/player/vod_player_controller.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace orbanix;
using namespace orbanix::test;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

const QDateTime kNow(QDate(2026, 3, 10), QTime(20, 30, 0));

// A channel of category "1" named "Canal <id>" unless named otherwise.
Channel channel(const QString& id, int num, const QString& name = {}) {
    return test::channel(
        id, {.name = name.isEmpty() ? u"Canal "_qs + id : name, .num = num, .categoryId = u"1"_qs});
}

// What the external player and the window were asked to do.
struct Platform {
    std::optional<QString> installed;
    bool launchWorks = true;
    QList<QPair<QString, QString>> launches;
    QList<QStringList> launchOptions;
    QList<bool> fullscreenCalls;
};

// The state holders of one loaded configuration with an open playlist, and a clock the test moves.
struct Fixture {
    TempHome home;
    LocalStore store{home.path() + u"/data"_qs};
    SecretBox box{{.keyFilePath = home.path() + u"/secret.key"_qs, .useSecretService = false}};
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    ProviderServer provider;
    std::unique_ptr<ConfigRepository> config;
    std::unique_ptr<CatalogRepository> repository;
    std::unique_ptr<CatalogCubit> catalog;
    std::unique_ptr<SettingsCubit> settings;
    ManualScreenClock clock{kNow};
    // Messages come as their keys (a table without texts), on the clock the test moves.
    LocalizationCubit strings{AppStrings::empty()};
    Navigator navigator;
    ScreenContext screen{strings, navigator, [this] { return clock.now(); }};
    Platform platform;
    Playlist playlist;
    Catalog cat;

    // Guide requests of the screen may still be on their way; they finish before the repository goes.
    ~Fixture() { QTest::qWait(100); }

    Fixture() {
        provider.start();
        config = std::make_unique<ConfigRepository>(store, box);
        await(config->load());
        repository = std::make_unique<CatalogRepository>(store, xtream, m3u, [this] { return clock.now(); });
        catalog = std::make_unique<CatalogCubit>(*repository, *config);
        playlist =
            test::xtreamPlaylist(provider.host(), {.name = u"Casa"_qs, .createdAt = kNow.addDays(-30)});
        cat.channels = {channel(u"c1"_qs, 1), channel(u"c2"_qs, 2), channel(u"c3"_qs, 0, u"Sem Número"_qs)};
        cat.syncedAt = kNow.addSecs(-60);
        addPlaylist(playlist, cat);
        await(config->setActivePlaylist(playlist.id));
        settings = std::make_unique<SettingsCubit>(*config);
        await(catalog->open(playlist, AutoUpdatePolicy::manual));
    }

    void addPlaylist(const Playlist& p, const Catalog& c) {
        await(config->addPlaylist(p));
        await(store.writeCatalog(p.id, CatalogCache::encodeCatalog(c)));
    }

    PlayerScreenEnvironment environment() {
        PlayerScreenEnvironment env;
        env.clock = &clock;
        env.findExternalPlayer = [this] { return platform.installed; };
        env.launchExternalPlayer = [this](const QString& path, const QString& url,
                                          const QStringList& options) {
            platform.launches.append({path, url});
            platform.launchOptions.append(options);
            return platform.launchWorks;
        };
        env.setFullscreen = [this](bool on) { platform.fullscreenCalls << on; };
        env.wakeLock = false;
        return env;
    }

    struct Live {
        ScriptedEngine* engine;
        std::unique_ptr<LivePlayerController> screen;
    };
    Live live(QList<Channel> channels, int index, bool start = true) {
        auto engine = std::make_unique<ScriptedEngine>();
        ScriptedEngine* e = engine.get();
        auto screen = std::make_unique<LivePlayerController>(ownedChannelList(std::move(channels)), index,
                                                             std::move(engine), *catalog, *settings,
                                                             this->screen, environment());
        if (start) screen->start();
        QCoreApplication::processEvents();
        return {e, std::move(screen)};
    }
    Live live(int index = 0) { return live(cat.channels, index); }

    struct Vod {
        ScriptedEngine* engine;
        std::unique_ptr<VodPlayerController> screen;
    };
    Vod vod(VodPlayback playback, NextPlayback next = {}) {
        auto engine = std::make_unique<ScriptedEngine>();
        ScriptedEngine* e = engine.get();
        auto screen =
            std::make_unique<VodPlayerController>(std::move(playback), std::move(next), std::move(engine),
                                                  *catalog, *settings, this->screen, environment());
        screen->start();
        QCoreApplication::processEvents();
        return {e, std::move(screen)};
    }

    QString liveUrl(const QString& id) const { return playlist.liveStreamUrl(id, StreamFormat::mpegts); }
};

VodPlayback episode(int n, std::optional<milliseconds> resumeAt = std::nullopt) {
    return VodPlayback{.title = u"Série"_qs,
                       .url = u"http://h/series/u/p/%1.mp4"_qs.arg(n),
                       .key = WatchMark::episodeKey(QString::number(n)),
                       .subtitle = u"T1 E%1"_qs.arg(n),
                       .poster = u"http://img/p.jpg"_qs,
                       .seriesId = u"77"_qs,
                       .resumeAt = resumeAt};
}

// Episodes 1..3 of one season; episode 2 has a mark of its own at 2 minutes.
NextPlayback threeEpisodes() {
    return [](const VodPlayback& current) -> std::optional<VodPlayback> {
        const int n = current.key.mid(8).toInt();
        if (n >= 3) return std::nullopt;
        return episode(n + 1, n + 1 == 2 ? std::optional(milliseconds(120000)) : std::nullopt);
    };
}

// A guide answer with the programme on air now and the next one.
QByteArray guideAnswer(const QDateTime& now, const char* onAir = "Jornal") {
    const qint64 start = now.addSecs(-30 * 60).toSecsSinceEpoch();
    const auto entry = [](const char* title, qint64 from, qint64 to) {
        return QByteArray(R"({"title":")") + QByteArray(title).toBase64() + R"(","start_timestamp":")" +
               QByteArray::number(from) + R"(","stop_timestamp":")" + QByteArray::number(to) + R"("})";
    };
    return "{\"epg_listings\":[" + entry(onAir, start, start + 3600) + "," +
           entry("Filme da Noite", start + 3600, start + 7200) + "]}";
}

// A real engine without devices, its watchdog shortened so that a stall shows within seconds.
std::unique_ptr<PlayerService> realEngine() {
    PlayerTiming quick;
    quick.watchdogTick = 200ms;
    quick.watchdogGrace = 2000ms;
    quick.stallAfter = 1500ms;
    return std::make_unique<PlayerService>(
        PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs, .timing = quick});
}

QString describe(const QList<MediaRequest>& requests, qint64 since = 0) {
    QStringList out;
    for (const MediaRequest& r : requests)
        out << u"%1%2 at %3 s"_qs.arg(r.status)
                   .arg(r.range.isEmpty() ? QString() : u" ("_qs + QString::fromLatin1(r.range) + u")"_qs)
                   .arg(double(r.atMs - since) / 1000.0, 0, 'f', 1);
    return out.join(u", "_qs);
}

// Writes of the open playlist's state run in order: once a later write is in, every earlier one is too.
void settleMarks(Fixture& f) {
    WatchMark sentinel;
    sentinel.key = u"movie:sentinel"_qs;
    sentinel.playlistId = f.playlist.id;
    sentinel.label = u"x"_qs;
    sentinel.positionMs = 61000;
    sentinel.durationMs = 120000;
    sentinel.updatedAt = kNow;
    QCoreApplication::processEvents();
    await(f.catalog->saveMark(sentinel));
    QVERIFY(f.catalog->markFor(sentinel.key));
}

} // namespace

class TestPlayerScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qRegisterMetaType<StreamDiagnostics>();
        qRegisterMetaType<Interruption>();
    }

    // ---------------------------------------------------------------------------------------------------
    // Live

    void liveStartsAtTheClampedIndex_data() {
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("expected");
        QTest::newRow("negative") << -3 << 0;
        QTest::newRow("beyond the end") << 99 << 2;
        QTest::newRow("inside") << 1 << 1;
    }
    void liveStartsAtTheClampedIndex() {
        QFETCH(int, initial);
        QFETCH(int, expected);
        Fixture f;
        auto [engine, screen] = f.live(initial);
        QCOMPARE(screen->index(), expected);
        QCOMPARE(engine->opens.size(), 1);
        QVERIFY(engine->opens[0].live);
        QCOMPARE(engine->opens[0].url, f.liveUrl(f.cat.channels[expected].streamId));
        // Recent channels of the open playlist.
        QTRY_COMPARE(f.catalog->state().userState.recentChannels.value(0), f.cat.channels[expected].streamId);
        // The user's volume reaches the engine at start; the picture follows the settings.
        QCOMPARE(engine->volume, 100.0);
        QCOMPARE(engine->fit, std::optional(VideoFitMode::contain));
    }

    void liveZapping_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("down on the last wraps to the first") << 2 << int(Qt::Key_Down) << 0;
        QTest::newRow("up on the first wraps to the last") << 0 << int(Qt::Key_Up) << 2;
        QTest::newRow("page down") << 0 << int(Qt::Key_PageDown) << 1;
        QTest::newRow("page up") << 1 << int(Qt::Key_PageUp) << 0;
    }
    void liveZapping() {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, expected);
        Fixture f;
        auto [engine, screen] = f.live(start);
        QVERIFY(screen->handleKey(key, 0, false));
        QCOMPARE(screen->index(), expected);
        QCOMPARE(engine->opens.size(), 2);
        QCOMPARE(engine->opens.last().url, f.liveUrl(f.cat.channels[expected].streamId));
        // Key repeats are passed on and change nothing.
        QVERIFY(!screen->handleKey(key, 0, true));
        QCOMPARE(engine->opens.size(), 2);
    }

    void oneChannelIgnoresZappingButShowsControls() {
        Fixture f;
        auto [engine, screen] = f.live({f.cat.channels[0]}, 0);
        screen->tap();
        QVERIFY(!screen->controlsVisible());
        QVERIFY(screen->handleKey(Qt::Key_Down, 0, false));
        QVERIFY(screen->controlsVisible());
        QCOMPARE(engine->opens.size(), 1);
        // Digits are not channel numbers.
        QVERIFY(!screen->handleKey(Qt::Key_5, 0, false));
    }

    void escapeClosesTheSideListThenFullScreenThenTheScreen() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        QSignalSpy closing(screen.get(), &PlayerScreenController::closeRequested);
        QVERIFY(screen->handleKey(Qt::Key_F, 0, false));
        QVERIFY(screen->handleKey(Qt::Key_L, 0, false));
        QVERIFY(screen->fullscreen() && screen->sideListOpen());
        QVERIFY(screen->handleKey(Qt::Key_Escape, 0, false));
        QVERIFY(!screen->sideListOpen());
        QVERIFY(screen->fullscreen());
        QVERIFY(screen->handleKey(Qt::Key_Escape, 0, false));
        QVERIFY(!screen->fullscreen());
        QCOMPARE(closing.count(), 0);
        QVERIFY(screen->handleKey(Qt::Key_Escape, 0, false));
        QCOMPARE(closing.count(), 1);
        QCOMPARE(f.platform.fullscreenCalls, (QList<bool>{true, false}));
    }

    void volumeKeys_data() {
        QTest::addColumn<double>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("expectedVolume");
        QTest::addColumn<bool>("expectedMuted");
        QTest::newRow("unmute at 0 gives 30") << 0.0 << true << int(Qt::Key_M) << 30.0 << false;
        QTest::newRow("mute keeps the level") << 55.0 << false << int(Qt::Key_M) << 55.0 << true;
        QTest::newRow("+ while muted unmutes and raises")
            << 40.0 << true << int(Qt::Key_Plus) << 45.0 << false;
        QTest::newRow("= raises") << 40.0 << false << int(Qt::Key_Equal) << 45.0 << false;
        QTest::newRow("+ at 100 stays") << 100.0 << false << int(Qt::Key_Plus) << 100.0 << false;
        QTest::newRow("- at 0 stays") << 0.0 << false << int(Qt::Key_Minus) << 0.0 << false;
    }
    void volumeKeys() {
        QFETCH(double, volume);
        QFETCH(bool, muted);
        QFETCH(int, key);
        QFETCH(double, expectedVolume);
        QFETCH(bool, expectedMuted);
        Fixture f;
        await(f.settings->setVolume(volume));
        if (muted) await(f.settings->setMuted(true));
        auto [engine, screen] = f.live(0);
        QVERIFY(screen->handleKey(key, 0, false));
        // The settings publish once config.json holds them, which is written off the UI thread.
        QTRY_COMPARE(f.settings->state().volume, expectedVolume);
        QTRY_COMPARE(f.settings->state().muted, expectedMuted);
        QCOMPARE(engine->volume, expectedVolume);
        QCOMPARE(engine->muted, expectedMuted);
        // The toast shows, also when nothing changed, and goes after 1400 ms.
        QVERIFY(screen->volumeToastVisible());
        f.clock.advance(1399ms);
        QVERIFY(screen->volumeToastVisible());
        f.clock.advance(1ms);
        QVERIFY(!screen->volumeToastVisible());
        // The slider sets the level without a toast; the wheel steps it with one.
        screen->setVolumeFromSlider(70);
        QTRY_COMPARE(f.settings->state().volume, 70.0);
        QVERIFY(!screen->volumeToastVisible());
        screen->wheel(120);
        QTRY_COMPARE(f.settings->state().volume, 75.0);
        QVERIFY(screen->volumeToastVisible());
    }

    void controlsHideAfterFiveSecondsButNotWithTheSideList() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        QVERIFY(screen->controlsVisible());
        f.clock.advance(4999ms);
        QVERIFY(screen->controlsVisible());
        f.clock.advance(1ms);
        QVERIFY(!screen->controlsVisible());
        screen->pointerMoved();
        QVERIFY(screen->controlsVisible());
        screen->toggleSideList();
        f.clock.advance(30s);
        QVERIFY(screen->controlsVisible());
        screen->closeSideList();
        f.clock.advance(5s);
        QVERIFY(!screen->controlsVisible());
        // A tap shows them; a tap while visible hides them at once.
        screen->tap();
        QVERIFY(screen->controlsVisible());
        screen->tap();
        QVERIFY(!screen->controlsVisible());
    }

    void sideListSelection() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        QAbstractItemModelTester tester(screen->channelModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy rowChanges(screen->channelModel(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(screen->channelModel(), &QAbstractItemModel::modelReset);
        screen->toggleSideList();
        // The current channel: nothing happens, the list stays open.
        await(screen->jumpTo(0));
        QVERIFY(screen->sideListOpen());
        QCOMPARE(engine->opens.size(), 1);
        await(screen->jumpTo(2));
        QVERIFY(!screen->sideListOpen());
        QCOMPARE(screen->index(), 2);
        QCOMPARE(engine->opens.last().url, f.liveUrl(u"c3"_qs));
        const QModelIndex row2 = screen->channelModel()->index(2);
        QCOMPARE(row2.data(ui::ChannelListModel::SelectedRole).toBool(), true);
        QCOMPARE(screen->channelModel()->index(0).data(ui::ChannelListModel::SelectedRole).toBool(), false);
        QCOMPARE(rowChanges.count(), 2);
        QCOMPARE(resets.count(), 0);
        // Without a number the badge is the name alone.
        QCOMPARE(screen->channelBadge(), u"Sem Número"_qs);
        QCOMPARE(row2.data(ui::ChannelListModel::NumberRole).toInt(), 0);
        await(screen->hop(-1));
        QCOMPARE(screen->channelBadge(), u"2. Canal c2"_qs);
    }

    // The lock changes while the page is open: channels leave and come back in place (rows removed and
    // inserted by runs, never a reset), the playing row stays current and zapping follows what is shown.
    void sideListFollowsTheLockInPlace_data() {
        QTest::addColumn<QStringList>("hiddenSteps");
        QTest::addColumn<QStringList>("shownSteps");
        // Opened on c over a b c d e f; each step hides the ids given (space-separated).
        QTest::newRow("middle runs, then all back")
            << QStringList{u"b d e"_qs, u""_qs} << QStringList{u"a c f"_qs, u"a b c d e f"_qs};
        QTest::newRow("both ends") << QStringList{u"a f"_qs, u"a b f"_qs, u""_qs}
                                   << QStringList{u"b c d e"_qs, u"c d e"_qs, u"a b c d e f"_qs};
        QTest::newRow("only the playing one, then one hidden")
            << QStringList{u"a b d e f"_qs, u"b"_qs} << QStringList{u"c"_qs, u"a c d e f"_qs};
    }
    void sideListFollowsTheLockInPlace() {
        QFETCH(QStringList, hiddenSteps);
        QFETCH(QStringList, shownSteps);
        Fixture f;
        QList<Channel> channels;
        for (const QString& id : {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs, u"f"_qs})
            channels << channel(id, int(channels.size()) + 1);
        auto [engine, screen] = f.live(channels, 2);
        QSet<QString> hidden;
        screen->setChannelFilter([&hidden](const Channel& c) { return hidden.contains(c.streamId); });
        ui::ChannelListModel* model = screen->channelModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        const QPersistentModelIndex playingRow = model->index(2);
        const auto shown = [&] {
            QStringList names;
            for (int row = 0; row < model->rowCount(); ++row)
                names << model->index(row).data(ui::ChannelListModel::NameRole).toString().mid(6);
            return names.join(u' ');
        };
        for (qsizetype step = 0; step < hiddenSteps.size(); ++step) {
            const QStringList ids = hiddenSteps[step].split(u' ', Qt::SkipEmptyParts);
            hidden = QSet<QString>(ids.begin(), ids.end());
            screen->applyChannelFilter();
            QCOMPARE(shown(), shownSteps[step]);
            QCOMPARE(screen->channelCount(), model->rowCount());
            QCOMPARE(screen->channel().streamId, u"c"_qs);
            QCOMPARE(playingRow.row(), screen->index());
            QVERIFY(playingRow.data(ui::ChannelListModel::SelectedRole).toBool());
        }
        QCOMPARE(resets.count(), 0);
        QCOMPARE(engine->opens.size(), 1);
        // Zapping walks what is shown now, and comes back round to the playing channel.
        const QStringList order = shownSteps.last().split(u' ');
        const qsizetype at = order.indexOf(u"c"_qs);
        for (qsizetype i = 1; i <= order.size(); ++i) {
            await(screen->hop(+1));
            QCOMPARE(screen->channel().streamId, order[(at + i) % order.size()]);
        }
        QVERIFY(!engine->disposed);
    }

    // The channel playing is hidden by the lock: it stops at once, the page asks to close and the window
    // says why.
    void hiddenPlayingChannelStopsAndCloses() {
        Fixture f;
        auto [engine, screen] = f.live(1);
        QSignalSpy closing(screen.get(), &PlayerScreenController::closeRequested);
        QSignalSpy changed(screen.get(), &LivePlayerController::channelChanged);
        QSignalSpy messages(&f.screen, &ScreenContext::message);
        screen->setChannelFilter([](const Channel& c) { return c.streamId == u"c1"_qs; });
        screen->applyChannelFilter();
        QCOMPARE(closing.count(), 0);
        QVERIFY(!engine->disposed);
        QCOMPARE(messages.count(), 0);
        screen->setChannelFilter([](const Channel& c) { return c.streamId == u"c2"_qs; });
        screen->applyChannelFilter();
        QCOMPARE(closing.count(), 1);
        QVERIFY(engine->disposed);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages[0][0].toString(), u"adult_locked"_qs);
        // Nothing more is played or zapped to once it stopped.
        const qsizetype opens = engine->opens.size();
        await(screen->hop(+1));
        QCOMPARE(engine->opens.size(), opens);
    }

    // Stalls and ends of a playing stream: a reconnect at once, at most one per 8 s, the chip while it
    // runs and no message when it mends.
    void stopsReconnectAtMostOncePerEightSeconds_data() {
        QTest::addColumn<QString>("stop");
        QTest::newRow("stall") << u"stall"_qs;
        QTest::newRow("live stream ended by the server") << u"ended"_qs;
    }
    void stopsReconnectAtMostOncePerEightSeconds() {
        QFETCH(QString, stop);
        Fixture f;
        auto [engine, screen] = f.live(0);
        const auto stopNow = [&] {
            if (stop == u"stall")
                engine->stall();
            else
                engine->interrupt(Interruption::ended);
        };
        engine->setPosition(300);
        QSignalSpy chip(screen.get(), &PlayerScreenController::reconnectingChanged);
        QSignalSpy errors(screen.get(), &PlayerScreenController::errorChanged);
        stopNow();
        QCOMPARE(engine->opens.size(), 2);
        QCOMPARE(engine->opens[1].url, f.liveUrl(u"c1"_qs));
        QVERIFY(screen->reconnecting());
        engine->setPosition(0.2);
        engine->setPosition(1.4); // the picture moves again
        QVERIFY(!screen->reconnecting());
        QCOMPARE(chip.count(), 2);
        QCOMPARE(errors.count(), 0);
        // Ends again 5 s after that reconnect: the next waits for the spacing, then goes by itself.
        f.clock.advance(5s);
        stopNow();
        QCOMPARE(engine->opens.size(), 2);
        QCOMPARE(screen->nextReconnectAt(), std::optional(f.clock.elapsed() + 3s));
        stopNow(); // a second stop meanwhile changes nothing
        f.clock.advance(2999ms);
        QCOMPARE(engine->opens.size(), 2);
        f.clock.advance(1ms);
        QCOMPARE(engine->opens.size(), 3);
        QCOMPARE(errors.count(), 0);
    }

    // A provider that keeps refusing: reconnects back off (8, 16, 32, then every 60 s), the message
    // shows once the first reconnect failed and stays, unchanged, until the picture moves again.
    void failedReconnectsBackOffAndTheMessageHolds() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        engine->setPosition(50);
        QSignalSpy errors(screen.get(), &PlayerScreenController::errorChanged);
        const auto seconds = [&f] { return f.clock.elapsed().count() / 1000; };
        const qint64 t0 = seconds();
        engine->fail(u"tcp: Connection refused"_qs);
        engine->interrupt(Interruption::failed);
        QCOMPARE(engine->opens.size(), 2);
        QVERIFY(!screen->hasError()); // the first reconnect may mend it
        QList<qint64> attemptsAt{t0};
        // Each reconnect fails at once, as against a dead address.
        engine->interrupt(Interruption::failed);
        qsizetype seen = engine->opens.size();
        for (int i = 0; i < 400 && attemptsAt.size() < 7; ++i) {
            f.clock.advance(1s);
            if (engine->opens.size() > seen) {
                seen = engine->opens.size();
                attemptsAt << seconds();
                engine->interrupt(Interruption::failed);
            }
        }
        QList<qint64> gaps;
        for (int i = 1; i < attemptsAt.size(); ++i)
            gaps << attemptsAt[i] - attemptsAt[i - 1];
        QCOMPARE(gaps, (QList<qint64>{8, 16, 32, 60, 60, 60}));
        QCOMPARE(attemptsAt.first(), t0);
        QVERIFY(screen->hasError());
        QCOMPARE(screen->errorText(), u"tcp: Connection refused"_qs);
        QCOMPARE(errors.count(), 1); // shown once, never taken down in between
        QVERIFY(screen->reconnecting());
        QCOMPARE(screen->failedReconnects(), 7);
    }

    // Retry by pointer or by Enter: now, whatever the back-off, and the back-off starts again.
    void retryReconnectsNowAndRestartsTheBackOff_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("pointer") << false;
        QTest::newRow("Enter") << true;
    }
    void retryReconnectsNowAndRestartsTheBackOff() {
        QFETCH(bool, byKey);
        Fixture f;
        auto [engine, screen] = f.live(0);
        engine->setPosition(50);
        engine->interrupt(Interruption::failed); // reconnect 1
        engine->interrupt(Interruption::failed); // it failed: next in 8 s
        f.clock.advance(8s);                     // reconnect 2
        engine->interrupt(Interruption::failed); // failed: next in 16 s
        QCOMPARE(engine->opens.size(), 3);
        QVERIFY(screen->hasError());
        QCOMPARE(screen->nextReconnectAt(), std::optional(f.clock.elapsed() + 16s));
        if (byKey)
            QVERIFY(screen->handleKey(Qt::Key_Return, 0, false));
        else
            screen->retry();
        QCOMPARE(engine->opens.size(), 4);
        QVERIFY(screen->hasError()); // until the picture moves
        engine->interrupt(Interruption::failed);
        QCOMPARE(screen->nextReconnectAt(), std::optional(f.clock.elapsed() + 8s));
        f.clock.advance(8s);
        QCOMPARE(engine->opens.size(), 5);
        engine->setPosition(0.5);
        engine->setPosition(1.6);
        QVERIFY(!screen->hasError());
        QVERIFY(!screen->reconnecting());
        // Without an error, Enter is not the screen's.
        QVERIFY(!screen->handleKey(Qt::Key_Return, 0, false));
    }

    // The account's connection limit is said in plain words, and retried on the back-off.
    void tooManyConnectionsIsSaidPlainly() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        engine->interrupt(Interruption::tooManyConnections);
        QCOMPARE(engine->opens.size(), 2);
        engine->interrupt(Interruption::tooManyConnections);
        QVERIFY(screen->hasError());
        QCOMPARE(screen->errorText(), u"too_many_connections"_qs);
        f.clock.advance(8s);
        QCOMPARE(engine->opens.size(), 3);
    }

    // A channel whose playlist entry asks for headers keeps them on every reconnect.
    void reconnectKeepsTheChannelsHeaders() {
        Fixture f;
        Channel c = channel(u"h1"_qs, 1);
        c.httpHeaders = {{u"Referer"_qs, u"https://site.example/"_qs}, {u"User-Agent"_qs, u"Box/1"_qs}};
        auto [engine, screen] = f.live({c}, 0);
        const StreamHeaders expected = streamHeaders(c.httpHeaders);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(engine->opens[0].headers, expected);
        engine->stall();
        QCOMPARE(engine->opens.size(), 2);
        QCOMPARE(engine->opens[1].headers, expected);
        // The external player gets them as VLC's options.
        f.platform.installed = u"/usr/bin/vlc"_qs;
        screen->openExternal();
        QTRY_COMPARE(f.platform.launchOptions.size(), 1);
        QCOMPARE(f.platform.launchOptions[0],
                 (QStringList{u"--http-referrer=https://site.example/"_qs, u"--http-user-agent=Box/1"_qs}));
    }

    // A refused open with no engine text of its own still says something.
    void failedOpenShowsTheErrorOverlay_data() {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("with a message") << u"loading failed"_qs;
        QTest::newRow("without one") << QString();
    }
    void failedOpenShowsTheErrorOverlay() {
        QFETCH(QString, refusal);
        Fixture f;
        auto engine = std::make_unique<ScriptedEngine>();
        ScriptedEngine* e = engine.get();
        e->refuseNextOpen = refusal;
        LivePlayerController screen(ownedChannelList(f.cat.channels), 0, std::move(engine), *f.catalog,
                                    *f.settings, f.screen, f.environment());
        screen.start();
        QTRY_VERIFY(screen.hasError());
        QCOMPARE(screen.errorText(), refusal);
        // Retry opens again; the message goes once the picture moves.
        screen.retry();
        QCOMPARE(e->opens.size(), 2);
        QVERIFY(screen.hasError());
        e->setPosition(0.3);
        e->setPosition(1.5);
        QVERIFY(!screen.hasError());
    }

    void errorOverlayLeavesOnceTheStreamRecovers() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        engine->setPosition(10);
        engine->fail(u"tcp: connection reset"_qs);
        // An engine text that no stop follows is shown as it is, after a moment.
        QVERIFY(!screen->hasError());
        f.clock.advance(PlayerScreenController::kErrorHold);
        QVERIFY(screen->hasError());
        engine->setPosition(10.5); // a frame still on its way
        QVERIFY(screen->hasError());
        engine->setPosition(11.5);
        QVERIFY(!screen->hasError());
        // A text the stream plays on past (no sound device): nothing shows.
        QSignalSpy shown(screen.get(), &PlayerScreenController::errorChanged);
        engine->fail(u"Could not open/initialize audio device -> no sound."_qs);
        engine->setPosition(12.0);
        engine->setPosition(13.2);
        f.clock.advance(PlayerScreenController::kErrorHold);
        QCOMPARE(shown.count(), 0);
        // A text that a stop follows, mended by the reconnect: nothing shows.
        QSignalSpy errors(screen.get(), &PlayerScreenController::errorChanged);
        engine->fail(u"tcp: connection reset"_qs);
        engine->interrupt(Interruption::ended);
        f.clock.advance(5s);
        engine->setPosition(0.4);
        engine->setPosition(1.5);
        QCOMPARE(errors.count(), 0);
    }

    void noAlternativesOnlySaysSo() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        QSignalSpy messages(&f.screen, &ScreenContext::message);
        QSignalSpy offered(screen.get(), &LivePlayerController::alternativesOffered);
        await(screen->openAlternatives());
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages[0][0].toString(), u"no_alternative_sources"_qs);
        QCOMPARE(offered.count(), 0);
    }

    // After a switch the source in use is the alternative: a stall reconnects it and the external player
    // gets it, until the next channel is tuned.
    void alternativeSourceStaysInUseUntilTheNextTune() {
        Fixture f;
        const Playlist other =
            test::xtreamPlaylist(u"http://other.example"_qs, {.name = u"Outra"_qs, .username = u"u2"_qs});
        Catalog otherCatalog;
        otherCatalog.channels = {channel(u"x9"_qs, 9, u"Canal c1"_qs)};
        f.addPlaylist(other, otherCatalog);
        f.platform.installed = u"/usr/bin/vlc"_qs;
        auto [engine, screen] = f.live(0);
        QSignalSpy messages(&f.screen, &ScreenContext::message);
        await(screen->openAlternatives());
        QCOMPARE(screen->alternativeList().size(), 1);
        QCOMPARE(screen->alternativeList()[0].toMap()[u"playlistName"_qs].toString(), u"Outra"_qs);
        screen->chooseAlternative(0);
        const QString alternative = other.liveStreamUrl(u"x9"_qs, StreamFormat::mpegts);
        QTRY_COMPARE(engine->opens.last().url, alternative);
        QTRY_COMPARE(messages.count(), 1);
        QCOMPARE(messages[0][0].toString(), u"switch_source: Outra"_qs);
        QCOMPARE(screen->index(), 0);

        engine->stall();
        QTRY_COMPARE(engine->opens.size(), 3);
        QCOMPARE(engine->opens.last().url, alternative);
        screen->openExternal();
        QTRY_COMPARE(f.platform.launches.size(), 1);
        QCOMPARE(f.platform.launches[0].second, alternative);

        await(screen->hop(+1));
        await(screen->hop(-1));
        QCOMPARE(engine->opens.last().url, f.liveUrl(u"c1"_qs));
    }

    void externalPlayer_data() {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("works");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("launched");
        QTest::newRow("nothing installed")
            << QString() << QString() << true << u"install_external_player"_qs << QString();
        QTest::newRow("installed VLC")
            << QString() << u"/usr/bin/vlc"_qs << true << QString() << u"/usr/bin/vlc"_qs;
        QTest::newRow("configured path wins")
            << u"/opt/vlc"_qs << u"/usr/bin/vlc"_qs << true << QString() << u"/opt/vlc"_qs;
        QTest::newRow("configured path fails")
            << u"/gone/vlc"_qs << u"/usr/bin/vlc"_qs << false << u"update_failed"_qs << u"/gone/vlc"_qs;
    }
    void externalPlayer() {
        QFETCH(QString, configured);
        QFETCH(QString, installed);
        QFETCH(bool, works);
        QFETCH(QString, message);
        QFETCH(QString, launched);
        Fixture f;
        if (!configured.isEmpty()) await(f.settings->setExternalPlayerPath(configured));
        if (!installed.isEmpty()) f.platform.installed = installed;
        f.platform.launchWorks = works;
        // An address that carries headers: the external player gets the plain address.
        Channel direct = channel(u"d1"_qs, 1);
        direct.directSource = u"http://cdn.example/a.m3u8|User-Agent=Foo&Referer=http://r/"_qs;
        auto [engine, screen] = f.live({direct}, 0);
        QCOMPARE(engine->opens[0].url, *direct.directSource);
        QSignalSpy messages(&f.screen, &ScreenContext::message);
        screen->openExternal();
        QTRY_COMPARE(messages.count() + f.platform.launches.size() - (works ? 0 : 1), qsizetype(1));
        if (!launched.isEmpty()) {
            QCOMPARE(f.platform.launches.size(), 1);
            QCOMPARE(f.platform.launches[0].first, launched);
            QCOMPARE(f.platform.launches[0].second, u"http://cdn.example/a.m3u8"_qs);
        }
        QCOMPARE(messages.isEmpty() ? QString() : messages[0][0].toString(), message);
        // The internal playback goes on.
        QCOMPARE(engine->opens.size(), 1);
        QCOMPARE(engine->pauseToggles, 0);
    }

    void guideShowsCurrentAndNextAndMovesWithTheClock() {
        Fixture f;
        f.provider.setAction(u"get_simple_data_table"_qs, ProviderReply::json(guideAnswer(kNow)));
        auto [engine, screen] = f.live(0);
        QTRY_VERIFY(screen->hasProgram());
        QCOMPARE(screen->programTitle(), u"Jornal"_qs);
        QCOMPARE(screen->nextProgramTitle(), u"Filme da Noite"_qs);
        QCOMPARE(screen->programTimes(), u"20:00 – 21:00"_qs);
        QVERIFY(qAbs(screen->programProgress() - 0.5) < 0.01);
        QSignalSpy refresh(screen.get(), &LivePlayerController::guideChanged);
        f.clock.advance(20s);
        QCOMPARE(refresh.count(), 1);
        f.clock.advance(15min);
        QVERIFY(qAbs(screen->programProgress() - 0.75) < 0.01);
        await(f.settings->setClockFormat(ClockFormat::h12));
        QCOMPARE(screen->programTimes(), u"8:00 PM – 9:00 PM"_qs);
        // Reloaded every 300 s through the repository, whose cache answers for 600 s after an answer
        // arrived: the next reload is answered from it, and the provider is asked again by the third.
        QTest::qWait(500); // requests already on their way arrive first
        const int asked = f.provider.countAction(u"get_simple_data_table"_qs);
        f.clock.advance(300s);
        QTest::qWait(500);
        QCOMPARE(f.provider.countAction(u"get_simple_data_table"_qs), asked);
        f.clock.advance(300s);
        f.clock.advance(300s);
        QTRY_VERIFY(f.provider.countAction(u"get_simple_data_table"_qs) > asked);
        f.clock.advance(25min);
        QCOMPARE(screen->programTitle(), u"Filme da Noite"_qs);
    }

    // A guide that arrives after the user zapped away belongs to a channel no longer on screen.
    void aLateGuideOfTheChannelLeftIsDropped() {
        Fixture f;
        f.provider.enqueue(u"get_simple_data_table"_qs,
                           ProviderReply{.body = guideAnswer(kNow, "Atrasado"), .delayMs = 800});
        f.provider.setAction(u"get_simple_data_table"_qs, ProviderReply::json(guideAnswer(kNow)));
        auto [engine, screen] = f.live(0);
        QTRY_COMPARE(f.provider.countAction(u"get_simple_data_table"_qs), 1);
        QVERIFY(screen->handleKey(Qt::Key_Down, 0, false));
        QTRY_COMPARE(screen->programTitle(), u"Jornal"_qs);
        QCOMPARE(screen->channel().streamId, u"c2"_qs);
        QTest::qWait(1200); // the first channel's answer arrives meanwhile
        QCOMPARE(screen->programTitle(), u"Jornal"_qs);
    }

    void favoriteToggle() {
        Fixture f;
        auto [engine, screen] = f.live(1);
        QVERIFY(!screen->favorite());
        screen->toggleFavorite();
        QTRY_VERIFY(f.catalog->isFavoriteChannel(u"c2"_qs));
        QVERIFY(screen->favorite());
        screen->toggleFavorite();
        QTRY_VERIFY(!f.catalog->isFavoriteChannel(u"c2"_qs));
    }

    // Another playlist opened under the screen: the page closes and nothing is written to the new one.
    void playlistChangedUnderTheScreen() {
        Fixture f;
        const Playlist other =
            test::xtreamPlaylist(u"http://other.example"_qs, {.name = u"Outra"_qs, .username = u"u2"_qs});
        f.addPlaylist(other, f.cat);
        auto [engine, screen] = f.live(0);
        QSignalSpy closing(screen.get(), &PlayerScreenController::closeRequested);
        await(f.catalog->open(other, AutoUpdatePolicy::manual));
        QCOMPARE(closing.count(), 1);
        await(screen->hop(+1));
        QCOMPARE(engine->opens.last().url, f.liveUrl(u"c2"_qs)); // still this screen's playlist
        screen->toggleFavorite();
        QCoreApplication::processEvents();
        QVERIFY(f.catalog->state().userState.recentChannels.isEmpty());
        QVERIFY(f.catalog->state().userState.favoriteChannels.isEmpty());
    }

    // The engine is disposed of with the screen; nothing the engine or the clock does afterwards reaches
    // it (the engine is kept here past the screen to see that).
    void teardownStopsEverything() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        std::unique_ptr<ScriptedEngine> kept(engine);
        engine->setParent(nullptr);
        screen->toggleFullscreen();
        engine->interrupt(Interruption::failed);
        engine->interrupt(Interruption::failed); // a reconnect is waiting for its turn
        const qsizetype opens = engine->opens.size();
        screen.reset();
        QVERIFY(engine->disposed);
        QCOMPARE(f.platform.fullscreenCalls, (QList<bool>{true, false}));
        f.clock.advance(10min);
        engine->stall();
        engine->interrupt(Interruption::ended);
        QCoreApplication::processEvents();
        QCOMPARE(engine->opens.size(), opens);
    }

    void windowLeavingFullScreenIsFollowed() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        screen->doubleTap();
        QVERIFY(screen->fullscreen());
        screen->windowFullscreenChanged(false);
        QVERIFY(!screen->fullscreen());
        QCOMPARE(f.platform.fullscreenCalls, QList<bool>{true});
    }

    void diagnosticsRows() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        const auto values = [&] {
            QStringList out;
            for (const QVariant& r : screen->diagnosticsRows())
                out << r.toMap()[u"label"_qs].toString() + u'=' + r.toMap()[u"value"_qs].toString();
            return out;
        };
        QCOMPARE(values(), (QStringList{u"resolution=—"_qs, u"buffer=0.0 s"_qs, u"bitrate=—"_qs,
                                        u"codec=—"_qs, u"Hardware=software"_qs}));
        StreamDiagnostics d;
        d.width = 1280;
        d.height = 720;
        d.bufferedSeconds = 12.44;
        d.audioBitrateKbps = 127.6;
        d.pixelFormat = u"yuv420p"_qs;
        d.codec = u"h264"_qs;
        d.hardwareDecoder = u"vaapi"_qs;
        d.audioChannels = u"stereo"_qs;
        d.sampleRate = 48000;
        QSignalSpy changed(screen.get(), &PlayerScreenController::diagnosticsChanged);
        engine->setDiagnostics(d);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(values(),
                 (QStringList{u"resolution=1280 × 720"_qs, u"buffer=12.4 s"_qs, u"bitrate=128 kbps"_qs,
                              u"codec=h264"_qs, u"Hardware=vaapi"_qs, u"Áudio=stereo · 48000 Hz"_qs}));
    }

    // ---------------------------------------------------------------------------------------------------
    // On demand

    void marksFromTheFirstMinuteOn_data() {
        QTest::addColumn<double>("closedAt");
        QTest::addColumn<bool>("marked");
        QTest::newRow("59 s") << 59.0 << false;
        QTest::newRow("65 s") << 65.0 << true;
    }
    void marksFromTheFirstMinuteOn() {
        QFETCH(double, closedAt);
        QFETCH(bool, marked);
        Fixture f;
        const VodPlayback movie{
            .title = u"Filme"_qs, .url = u"http://h/movie/u/p/5.mp4"_qs, .key = WatchMark::movieKey(u"5"_qs)};
        auto [engine, screen] = f.vod(movie);
        engine->setDuration(5400);
        engine->setPosition(closedAt);
        screen.reset();
        // Writes of one playlist's state go in order: once a later one is in, the close's is too.
        settleMarks(f);
        QCOMPARE(f.catalog->markFor(movie.key).has_value(), marked);
        if (marked) {
            QCOMPARE(f.catalog->markFor(movie.key)->positionMs, qint64(65000));
            QCOMPARE(f.catalog->markFor(movie.key)->durationMs, qint64(5400000));
            QCOMPARE(f.catalog->markFor(movie.key)->playlistId, f.playlist.id);
            QCOMPARE(f.catalog->markFor(movie.key)->label, u"Filme"_qs);
        }
    }

    // What length a mark keeps: the one the engine told, even while the open was on its way; none when the
    // engine knows none or its length grew with what it read (a stream that does not tell its length), so
    // such a mark is resumable and never taken for finished, unless playback reached the end.
    void markKeepsOnlyALengthThatHoldsStill_data() {
        QTest::addColumn<QList<double>>("lengths");
        QTest::addColumn<bool>("duringOpen");
        QTest::addColumn<double>("position");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<qint64>("keptMs"); // -1: no mark
        QTest::addColumn<bool>("watched");
        QTest::newRow("told while opening")
            << QList<double>{5400} << true << 65.0 << false << qint64(5400000) << false;
        QTest::newRow("no length") << QList<double>{} << false << 65.0 << false << qint64(0) << false;
        QTest::newRow("grows with the data read")
            << QList<double>{20, 40, 61.8} << false << 61.0 << false << qint64(0) << false;
        // As the engine tells it: half a second more each time, as the data comes in.
        QList<double> steps;
        for (double length = 58.5; length <= 61.8; length += 0.5)
            steps << length;
        QTest::newRow("grows in small steps") << steps << false << 61.0 << false << qint64(0) << false;
        QTest::newRow("steady") << QList<double>{90} << false << 80.0 << false << qint64(90000) << false;
        QTest::newRow("refined, near the end")
            << QList<double>{90, 90.046} << false << 88.0 << false << qint64(-1) << true;
        QTest::newRow("grown, played to its end")
            << QList<double>{30, 60, 90} << false << 90.0 << true << qint64(-1) << true;
    }
    void markKeepsOnlyALengthThatHoldsStill() {
        QFETCH(QList<double>, lengths);
        QFETCH(bool, duringOpen);
        QFETCH(double, position);
        QFETCH(bool, ended);
        QFETCH(qint64, keptMs);
        QFETCH(bool, watched);
        Fixture f;
        const VodPlayback movie{
            .title = u"Filme"_qs, .url = u"http://h/movie/u/p/5.mkv"_qs, .key = WatchMark::movieKey(u"5"_qs)};
        auto engine = std::make_unique<ScriptedEngine>();
        ScriptedEngine* e = engine.get();
        if (duringOpen) e->lengthDuringOpen = lengths.first();
        auto screen = std::make_unique<VodPlayerController>(
            movie, NextPlayback{}, std::move(engine), *f.catalog, *f.settings, f.screen, f.environment());
        screen->start();
        QCoreApplication::processEvents();
        if (!duringOpen)
            for (double length : lengths)
                e->setDuration(length);
        e->setPosition(position);
        if (ended) e->setCompleted(true);
        // The periodic save and the one on leaving agree.
        f.clock.advance(VodPlayerController::kProgressPeriod);
        settleMarks(f);
        const std::optional<WatchMark> periodic = f.catalog->markFor(movie.key);
        screen.reset();
        settleMarks(f);
        const std::optional<WatchMark> mark = f.catalog->markFor(movie.key);
        QCOMPARE(periodic.has_value(), mark.has_value());
        QCOMPARE(mark.has_value(), keptMs >= 0);
        if (mark) {
            QCOMPARE(mark->positionMs, qint64(position * 1000));
            QCOMPARE(mark->durationMs, keptMs);
            QVERIFY(mark->isResumable());
        }
        QCOMPARE(f.catalog->state().userState.watchedMovies.contains(u"5"_qs), watched);
    }

    void progressIsSavedEveryFiveSeconds() {
        Fixture f;
        auto [engine, screen] = f.vod(episode(1));
        engine->setDuration(2400);
        engine->setPosition(300);
        f.clock.advance(4999ms);
        QVERIFY(!f.catalog->markFor(episode(1).key));
        f.clock.advance(1ms);
        QTRY_VERIFY(f.catalog->markFor(episode(1).key));
        const WatchMark m = *f.catalog->markFor(episode(1).key);
        QCOMPARE(m.positionMs, qint64(300000));
        QCOMPARE(m.subtitle, std::optional<QString>(u"T1 E1"_qs));
        QCOMPARE(m.seriesId, std::optional<QString>(u"77"_qs));
        QCOMPARE(m.updatedAt, kNow.addSecs(5));
    }

    void countdownToTheNextEpisode() {
        Fixture f;
        auto [engine, screen] = f.vod(episode(1), threeEpisodes());
        QVERIFY(screen->hasNext());
        QCOMPARE(screen->nextLabel(), u"T1 E2"_qs);
        QSignalSpy counts(screen.get(), &VodPlayerController::countdownChanged);
        engine->setDuration(2400);
        engine->setPosition(2400);
        engine->setCompleted(true);
        QList<int> shown{screen->countdown()};
        for (int i = 0; i < 4; ++i) {
            f.clock.advance(1s);
            shown << screen->countdown();
        }
        QCOMPARE(shown, (QList<int>{5, 4, 3, 2, 1}));
        QCOMPARE(engine->opens.size(), 1);
        f.clock.advance(1s);
        QTRY_COMPARE(engine->opens.size(), 2);
        QCOMPARE(screen->countdown(), 0);
        // The next episode opens at its own mark; the finished one was saved as watched.
        QCOMPARE(engine->opens[1].url, episode(2).url);
        QCOMPARE(engine->opens[1].resume, std::optional(milliseconds(120000)));
        QTRY_VERIFY(f.catalog->state().userState.watchedEpisodes.contains(u"1"_qs));
        QCOMPARE(screen->subtitle(), u"T1 E2"_qs);
    }

    void countdownEndsWhenPlaybackLeavesTheEnd_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << u"cancel"_qs;
        QTest::newRow("sought back") << u"seek"_qs;
        QTest::newRow("the engine leaves the end") << u"engine"_qs;
        QTest::newRow("paused") << u"pause"_qs;
    }
    void countdownEndsWhenPlaybackLeavesTheEnd() {
        QFETCH(QString, how);
        Fixture f;
        auto [engine, screen] = f.vod(episode(1), threeEpisodes());
        engine->setDuration(2400);
        engine->setPosition(2400);
        engine->setCompleted(true);
        f.clock.advance(2s);
        QCOMPARE(screen->countdown(), 3);
        if (how == u"cancel")
            screen->cancelCountdown();
        else if (how == u"seek")
            QVERIFY(screen->handleKey(Qt::Key_Left, 0, false));
        else if (how == u"engine")
            engine->setCompleted(false);
        else
            QVERIFY(screen->handleKey(Qt::Key_Space, 0, false));
        QCOMPARE(screen->countdown(), 0);
        f.clock.advance(10s);
        QCOMPARE(engine->opens.size(), 1);
    }

    void watchNowStartsTheNextAtOnce() {
        Fixture f;
        auto [engine, screen] = f.vod(episode(1), threeEpisodes());
        engine->setCompleted(true);
        screen->watchNow();
        QTRY_COMPARE(engine->opens.size(), 2);
        QCOMPARE(screen->countdown(), 0);
    }

    void lastEpisodeAndCatchupEndWithoutACard() {
        Fixture f;
        auto [engine, screen] = f.vod(episode(3), threeEpisodes());
        QVERIFY(!screen->hasNext());
        engine->setCompleted(true);
        QCOMPARE(screen->countdown(), 0);
        const VodPlayback catchup{.title = u"Jornal"_qs,
                                  .url = u"http://h/streaming/timeshift.php?x"_qs,
                                  .key = u"catchup:c1:1700000000000"_qs};
        auto [e2, s2] = f.vod(catchup);
        QVERIFY(!s2->hasNext());
        e2->setDuration(3600);
        e2->setPosition(600);
        f.clock.advance(5s);
        QTRY_VERIFY(f.catalog->markFor(catchup.key));
    }

    void stallReopens_data() {
        QTest::addColumn<double>("position");
        QTest::addColumn<qint64>("expectedResumeMs"); // -1: from the start
        QTest::newRow("at 2 s: the item's own mark") << 2.0 << qint64(90000);
        QTest::newRow("at 10 minutes: there") << 600.0 << qint64(600000);
    }
    void stallReopens() {
        QFETCH(double, position);
        QFETCH(qint64, expectedResumeMs);
        Fixture f;
        auto [engine, screen] = f.vod(episode(1, milliseconds(90000)));
        engine->setPosition(0);
        engine->setPosition(position);
        engine->stall();
        QTRY_COMPARE(engine->opens.size(), 2);
        QCOMPARE(engine->opens[1].resume, std::optional(milliseconds(expectedResumeMs)));
    }

    // An error late in a film: retry opens where it stopped, and the saves that follow keep that mark.
    void retryReopensAtTheLastKnownPosition() {
        Fixture f;
        auto [engine, screen] = f.vod(episode(1, milliseconds(65000)));
        engine->setDuration(7200);
        engine->setPosition(4200); // 1:10:00
        engine->fail(u"stream: read error"_qs);
        engine->setPosition(0); // the engine drops the file
        engine->setPlaying(false);
        f.clock.advance(PlayerScreenController::kErrorHold);
        QVERIFY(screen->hasError());
        screen->retry();
        QTRY_COMPARE(engine->opens.size(), 2);
        QCOMPARE(engine->opens[1].resume, std::optional(milliseconds(4200000)));
        engine->setPosition(4200.5);
        engine->setPosition(4201.5);
        QVERIFY(!screen->hasError());
        f.clock.advance(5s);
        QTRY_VERIFY(f.catalog->markFor(episode(1).key));
        QCOMPARE(f.catalog->markFor(episode(1).key)->positionMs, qint64(4201500));
    }

    void controlsStayWhilePaused() {
        Fixture f;
        auto [engine, screen] = f.vod(episode(1));
        QVERIFY(screen->handleKey(Qt::Key_Space, 0, false));
        QVERIFY(!engine->playing());
        f.clock.advance(30s);
        QVERIFY(screen->controlsVisible());
        QVERIFY(screen->handleKey(Qt::Key_Space, 0, false));
        f.clock.advance(3999ms);
        QVERIFY(screen->controlsVisible());
        f.clock.advance(1ms);
        QVERIFY(!screen->controlsVisible());
    }

    void vodKeys() {
        Fixture f;
        auto [engine, screen] = f.vod(episode(1));
        engine->setDuration(100);
        engine->setPosition(95);
        QVERIFY(screen->handleKey(Qt::Key_Right, 0, false));
        QCOMPARE(engine->seeks.last(), 100.0);
        engine->setPosition(4);
        QVERIFY(screen->handleKey(Qt::Key_Left, 0, false));
        QCOMPARE(engine->seeks.last(), 0.0);
        QVERIFY(screen->handleKey(Qt::Key_Down, 0, false));
        QTRY_COMPARE(f.settings->state().volume, 95.0);
        QVERIFY(!screen->handleKey(Qt::Key_L, 0, false));
        QSignalSpy closing(screen.get(), &PlayerScreenController::closeRequested);
        QVERIFY(screen->handleKey(Qt::Key_F, 0, false));
        QVERIFY(screen->handleKey(Qt::Key_Escape, 0, false));
        QCOMPARE(closing.count(), 0);
        QVERIFY(screen->handleKey(Qt::Key_Escape, 0, false));
        QCOMPARE(closing.count(), 1);
    }

    void noMarkOnceThePlaylistChanged() {
        Fixture f;
        const Playlist other =
            test::xtreamPlaylist(u"http://other.example"_qs, {.name = u"Outra"_qs, .username = u"u2"_qs});
        f.addPlaylist(other, f.cat);
        auto [engine, screen] = f.vod(episode(1));
        engine->setDuration(2400);
        engine->setPosition(600);
        await(f.catalog->open(other, AutoUpdatePolicy::manual));
        f.clock.advance(5s);
        screen.reset();
        settleMarks(f);
        QVERIFY(!f.catalog->markFor(episode(1).key));
        // Nor in the first playlist's file, where the screen's marks belonged.
        await(f.catalog->open(f.playlist, AutoUpdatePolicy::manual));
        QVERIFY(!f.catalog->markFor(episode(1).key));
    }

    // An episode whose transfer stops at 40 %: reopened there at once, no countdown, not watched, and no
    // save below where it stopped.
    void cutEpisodeReopensWhereItStopped() {
        Fixture f;
        auto [engine, screen] = f.vod(episode(1), threeEpisodes());
        engine->setDuration(2400);
        engine->setPosition(960);
        f.clock.advance(5s); // saved at 16:00
        engine->interrupt(Interruption::cut);
        QCOMPARE(engine->opens.size(), 2);
        QCOMPARE(engine->opens[1].url, episode(1).url);
        QCOMPARE(engine->opens[1].resume, std::optional(milliseconds(960000)));
        QCOMPARE(screen->countdown(), 0);
        engine->setPosition(960.2);
        engine->setPosition(961.5);
        QVERIFY(!screen->reconnecting());
        f.clock.advance(5s);
        screen.reset();
        settleMarks(f);
        QVERIFY(f.catalog->markFor(episode(1).key)->positionMs >= 960000);
        QVERIFY(!f.catalog->state().userState.watchedEpisodes.contains(u"1"_qs));
    }

    // A provider that ignores Range plays a resumed title from its start: the mark stays where it was
    // until the user seeks or playback reaches it.
    void markSurvivesAProviderThatIgnoresRange_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("the user leaves it there") << u"nothing"_qs;
        QTest::newRow("the user seeks") << u"seek"_qs;
        QTest::newRow("playback reaches the mark") << u"reach"_qs;
    }
    void markSurvivesAProviderThatIgnoresRange() {
        QFETCH(QString, then);
        Fixture f;
        const VodPlayback movie{.title = u"Filme"_qs,
                                .url = u"http://h/movie/u/p/5.mp4"_qs,
                                .key = WatchMark::movieKey(u"5"_qs),
                                .resumeAt = milliseconds(2700000)}; // 45:00 of 90:00
        WatchMark mark;
        mark.key = movie.key;
        mark.playlistId = f.playlist.id;
        mark.label = movie.title;
        mark.positionMs = 2700000;
        mark.durationMs = 5400000;
        mark.updatedAt = kNow.addDays(-1);
        await(f.catalog->saveMark(mark));
        auto engine = std::make_unique<ScriptedEngine>();
        engine->ignoreResume = true;
        ScriptedEngine* e = engine.get();
        auto screen = std::make_unique<VodPlayerController>(
            movie, NextPlayback{}, std::move(engine), *f.catalog, *f.settings, f.screen, f.environment());
        screen->start();
        QCOMPARE(e->opens[0].resume, std::optional(milliseconds(2700000)));
        e->setDuration(5400);
        e->setPosition(90); // from the start
        f.clock.advance(5s);
        qint64 expected = 2700000;
        if (then == u"seek") {
            screen->seekTo(600);
            e->setPosition(605);
            expected = 605000;
        } else if (then == u"reach") {
            e->setPosition(2680); // within the resume floor of the mark
            expected = 2680000;
        }
        f.clock.advance(5s);
        screen.reset();
        settleMarks(f);
        QCOMPARE(f.catalog->markFor(movie.key)->positionMs, expected);
    }

    // Switching to the next episode while the engine still reports the last one's position never files it
    // under the new episode's key.
    void nextEpisodeNeverTakesThePreviousPosition() {
        Fixture f;
        auto [engine, screen] = f.vod(episode(1), threeEpisodes());
        engine->keepPositionOnOpen = true;
        engine->setDuration(2400);
        engine->setPosition(2390);
        engine->setCompleted(true);
        screen->watchNow();
        QCOMPARE(screen->current().key, episode(2).key);
        f.clock.advance(5s);
        f.clock.advance(5s);
        screen.reset();
        settleMarks(f);
        // Episode 2 keeps the mark it had (none here), not 39:50 of episode 1, which was watched.
        QVERIFY(!f.catalog->markFor(episode(2).key));
        QVERIFY(f.catalog->state().userState.watchedEpisodes.contains(u"1"_qs));
    }

    // ---------------------------------------------------------------------------------------------------
    // Real media

    // A held Escape (key repeat) does what one press does and never goes on to close the page.
    void heldEscapeIsOnePress() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        QSignalSpy closing(screen.get(), &PlayerScreenController::closeRequested);
        QVERIFY(screen->handleKey(Qt::Key_F, 0, false));
        QVERIFY(screen->handleKey(Qt::Key_Escape, 0, false));
        QVERIFY(!screen->fullscreen());
        for (int i = 0; i < 5; ++i)
            QVERIFY(screen->handleKey(Qt::Key_Escape, 0, true)); // taken, so the page stack never sees it
        QCOMPARE(closing.count(), 0);
        // Other repeats are still passed on.
        QVERIFY(!screen->handleKey(Qt::Key_Down, 0, true));
    }

    // Two volume steps before the first is saved both count; a touchpad's small wheel deltas add up to
    // notches; the slider moves in steps of 5.
    void volumeStepsCountEachTime() {
        Fixture f;
        await(f.settings->setVolume(40));
        auto [engine, screen] = f.live(0);
        QVERIFY(screen->handleKey(Qt::Key_Plus, 0, false));
        QVERIFY(screen->handleKey(Qt::Key_Plus, 0, false));
        QCOMPARE(screen->volume(), 50.0);
        QCOMPARE(engine->volume, 50.0);
        QTRY_COMPARE(f.settings->state().volume, 50.0);
        QCOMPARE(screen->volume(), 50.0);
        QVERIFY(screen->handleKey(Qt::Key_M, 0, false));
        QVERIFY(screen->handleKey(Qt::Key_M, 0, false));
        QVERIFY(!screen->muted());
        QTRY_VERIFY(!f.settings->state().muted);
        QTest::qWait(100);
        QVERIFY(!f.settings->state().muted);
        for (int i = 0; i < 7; ++i)
            screen->wheel(20); // 140: one notch, 20 left over
        QTRY_COMPARE(f.settings->state().volume, 55.0);
        for (int i = 0; i < 5; ++i)
            screen->wheel(20); // 120 with what was left: a second notch
        QTRY_COMPARE(f.settings->state().volume, 60.0);
        screen->wheel(-30);
        QCOMPARE(screen->volume(), 60.0);
        screen->setVolumeFromSlider(43.2);
        QTRY_COMPARE(f.settings->state().volume, 45.0);
    }

    // Answers that arrive for a channel no longer on screen are dropped: its other sources, its guide.
    void staleAnswersOfAChannelLeftAreDropped() {
        Fixture f;
        const Playlist other =
            test::xtreamPlaylist(u"http://other.example"_qs, {.name = u"Outra"_qs, .username = u"u2"_qs});
        Catalog otherCatalog;
        otherCatalog.channels = {channel(u"x9"_qs, 9, u"Canal c1"_qs)};
        f.addPlaylist(other, otherCatalog);
        auto [engine, screen] = f.live(0);
        QSignalSpy offered(screen.get(), &LivePlayerController::alternativesOffered);
        QSignalSpy messages(&f.screen, &ScreenContext::message);
        // The other playlist's file written anew, so its channels are read again on a worker: the answer
        // cannot be there before the zap (the guide look-up of the first tune may have read them already).
        await(f.store.writeCatalog(other.id, CatalogCache::encodeCatalog(otherCatalog)));
        auto asking = screen->openAlternatives(); // for Canal c1
        QVERIFY(screen->handleKey(Qt::Key_Down, 0, false));
        await(std::move(asking));
        QCOMPARE(offered.count(), 0);
        QCOMPARE(messages.count(), 0);
        QVERIFY(screen->alternativeList().isEmpty());
        QCOMPARE(engine->opens.size(), 2);
        QCOMPARE(engine->opens.last().url, f.liveUrl(u"c2"_qs));
    }

    // The portal sent the open playlist again with a new password: the screen's next addresses use it.
    void newPasswordOfTheOpenPlaylistIsFollowed() {
        Fixture f;
        auto [engine, screen] = f.live(0);
        QSignalSpy closing(screen.get(), &PlayerScreenController::closeRequested);
        Playlist renewed = f.playlist;
        renewed.password = u"newpass"_qs;
        QCOMPARE(renewed.id, f.playlist.id);
        f.catalog->openedPlaylistChanged(renewed);
        QCOMPARE(closing.count(), 0);
        engine->stall();
        QCOMPARE(engine->opens.last().url, renewed.liveStreamUrl(u"c1"_qs, StreamFormat::mpegts));
        QVERIFY(engine->opens.last().url.contains(u"newpass"));
        await(screen->hop(+1));
        QCOMPARE(engine->opens.last().url, renewed.liveStreamUrl(u"c2"_qs, StreamFormat::mpegts));
    }

    // Ten hops in a second leave the last channel playing, and the engine still tells when a stream
    // shows its first frame and when it ends: no file start of the replaced streams is left counted.
    void fastZappingOnRealStreams() {
        Fixture f;
        MediaServer media;
        QList<Channel> channels;
        for (int i = 0; i < 4; ++i) {
            Channel c = channel(u"r%1"_qs.arg(i), i + 1);
            c.directSource = media.url(u"/live.ts?burst=2&ch=%1"_qs.arg(i));
            channels << c;
        }
        channels[1].directSource = media.url(u"/live.ts?burst=3&endAfter=3&ch=1"_qs);
        auto service = std::make_unique<PlayerService>(
            PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs});
        PlayerService* engine = service.get();
        LivePlayerController screen(ownedChannelList(channels), 0, std::move(service), *f.catalog,
                                    *f.settings, f.screen, f.environment());
        screen.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 0.5, 30000);
        // Up ten times, 100 ms apart: 3, 2, 1, 0, 3, 2, 1, 0, 3, 2.
        for (int i = 0; i < 10; ++i) {
            QVERIFY(screen.handleKey(Qt::Key_Up, 0, false));
            QTest::qWait(100);
        }
        QCOMPARE(screen.index(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(engine->playing() && engine->position() > 1.0, 30000);
        QVERIFY(!engine->completed());
        // One more hop, onto the stream that ends: one first frame, then its end, which is an interruption
        // (a live stream has no end of its own), not a completion.
        QSignalSpy frames(engine, &PlaybackEngine::firstFrameShown);
        QSignalSpy ends(engine, &PlaybackEngine::completedChanged);
        QSignalSpy interruptions(engine, &PlaybackEngine::interrupted);
        QVERIFY(screen.handleKey(Qt::Key_Up, 0, false));
        QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!interruptions.isEmpty(), 30000);
        QCOMPARE(interruptions.first().first().value<Interruption>(), Interruption::ended);
        QCOMPARE(frames.count(), 1);
        QCOMPARE(ends.count(), 0);
        QVERIFY(media.liveRequests() >= 2);
    }

    void stallOnARealStreamReconnects() {
        Fixture f;
        MediaServer media;
        Channel c = channel(u"s1"_qs, 1);
        c.directSource = media.url(u"/live.ts?burst=1&freezeAfter=3"_qs);
        PlayerTiming quick;
        quick.watchdogTick = 200ms;
        quick.watchdogGrace = 2000ms;
        quick.stallAfter = 1500ms;
        auto service = std::make_unique<PlayerService>(
            PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs, .timing = quick});
        PlayerService* engine = service.get();
        LivePlayerController screen(ownedChannelList({c}), 0, std::move(service), *f.catalog, *f.settings,
                                    f.screen, f.environment());
        QSignalSpy stalls(engine, &PlaybackEngine::stalled);
        screen.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 0.5, 30000);
        const int before = media.liveRequests();
        QTRY_VERIFY_WITH_TIMEOUT(stalls.count() >= 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(media.liveRequests() > before, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.reconnecting(), 20000);
    }

    // The clip ends; the card counts down on the moved clock, and the next episode plays from its mark.
    void realEpisodeEndsIntoTheNext() {
        Fixture f;
        MediaServer media;
        const QString url = media.url(u"/vod.mp4"_qs);
        NextPlayback next = [url](const VodPlayback& current) -> std::optional<VodPlayback> {
            if (current.key != WatchMark::episodeKey(u"1"_qs)) return std::nullopt;
            return VodPlayback{.title = u"S"_qs,
                               .url = url + u"?e=2"_qs,
                               .key = WatchMark::episodeKey(u"2"_qs),
                               .resumeAt = milliseconds(4000)};
        };
        auto service = std::make_unique<PlayerService>(
            PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs});
        PlayerService* engine = service.get();
        VodPlayerController screen(VodPlayback{.title = u"S"_qs,
                                               .url = url,
                                               .key = WatchMark::episodeKey(u"1"_qs),
                                               .resumeAt = milliseconds(9000)},
                                   next, std::move(service), *f.catalog, *f.settings, f.screen,
                                   f.environment());
        screen.start();
        QTRY_VERIFY_WITH_TIMEOUT(screen.countdown() == 5, 40000);
        f.clock.advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(screen.current().key, WatchMark::episodeKey(u"2"_qs), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(engine->playing() && engine->position() > 4.2, 40000);
    }

    // The seek bar and the track menus ask the screen, which hands them to the engine it owns.
    void seekAndTrackChoicesGoThroughTheScreen() {
        Fixture f;
        auto [engine, screen] = f.vod(episode(1));
        engine->setDuration(1200);
        screen->seekTo(300.5);
        screen->selectAudioTrack(u"2"_qs);
        screen->selectSubtitleTrack(u"no"_qs);
        QCOMPARE(engine->seeks, QList<double>{300.5});
        QCOMPARE(engine->trackChoices, (QStringList{u"audio 2"_qs, u"subtitle no"_qs}));
    }

    // The same requests on the real engine and a real title: the choice and the position are the engine's.
    void realSeekAndTrackChoice() {
        Fixture f;
        MediaServer media;
        auto service = std::make_unique<PlayerService>(
            PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs});
        PlayerService* engine = service.get();
        VodPlayerController screen(
            VodPlayback{
                .title = u"F"_qs, .url = media.url(u"/vod.mp4"_qs), .key = WatchMark::movieKey(u"9"_qs)},
            {}, std::move(service), *f.catalog, *f.settings, f.screen, f.environment());
        screen.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine->playing() && engine->position() > 0.3, 40000);
        QTRY_COMPARE_WITH_TIMEOUT(engine->audioTracks().size(), 3, 10000); // "auto", "no" and the clip's
        screen.selectAudioTrack(u"no"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(engine->audioTrack(), u"no"_qs, 10000);
        QVERIFY(engine->position() < 6.0);
        screen.seekTo(8.0);
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() >= 7.9, 20000);
    }

    // ---------------------------------------------------------------------------------------------------
    // Recovery against a provider that misbehaves on purpose: real HTTP, real engine, the real state
    // holders. Each row prints what the screen showed, what the provider was asked and the mark.

    void recoveryLive_data() {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("live ended") << u"ended"_qs;
        QTest::newRow("live stalled") << u"stalled"_qs;
        QTest::newRow("live refused then accepted") << u"refused"_qs;
    }
    void recoveryLive() {
        QFETCH(QString, scenario);
        Fixture f;
        MediaServer media;
        if (scenario == u"ended")
            media.script(u"/live.ts"_qs, {Misbehaviour{.endAfter = 4}});
        else if (scenario == u"stalled")
            media.script(u"/live.ts"_qs, {Misbehaviour{.stallAfter = 4}});
        else
            media.script(u"/live.ts"_qs, {Misbehaviour::refuse(509, "max connections reached")});
        qint64 stoppedAt = -1;
        connect(&media, &MediaServer::streamEndedByServer, this, [&](const QString&, qint64 at) {
            if (stoppedAt < 0) stoppedAt = at;
        });
        Channel c = channel(u"r1"_qs, 1);
        c.directSource = media.url(u"/live.ts?burst=2"_qs);
        auto service = realEngine();
        PlayerService* engine = service.get();
        LivePlayerController screen(ownedChannelList({c}), 0, std::move(service), *f.catalog, *f.settings,
                                    f.screen, f.environment());
        QSignalSpy completed(engine, &PlaybackEngine::completedChanged);
        QSignalSpy errors(&screen, &PlayerScreenController::errorChanged);
        bool chipShown = false;
        connect(&screen, &PlayerScreenController::reconnectingChanged, this,
                [&] { chipShown = chipShown || screen.reconnecting(); });
        screen.start();
        if (scenario == u"refused") {
            stoppedAt = media.elapsedMs();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 1.0, 30000);
            // The stall: the server stops sending at 4 s of content (2 s burst, then real time).
            if (scenario == u"stalled") stoppedAt = media.elapsedMs() + 2500;
        }
        // Plays again by itself: a second request, and the picture moves on it.
        QTRY_VERIFY_WITH_TIMEOUT(media.requestsOf(u"/live.ts"_qs).size() >= 2, 40000);
        const qint64 reconnectAt = media.requestsOf(u"/live.ts"_qs)[1].atMs;
        double from = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (engine->position() > 0 && from < 0) from = engine->position();
                return from >= 0 && engine->position() > from + 0.5;
            }(),
            40000);
        const qint64 movingAt = media.elapsedMs();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.reconnecting(), 10000);
        QVERIFY(chipShown || scenario == u"refused");
        QVERIFY(!screen.hasError());
        QCOMPARE(errors.count(), 0); // mended without a message, and nothing flickered
        QCOMPARE(completed.count(), 0);
        QCOMPARE(media.requestsOf(u"/live.ts"_qs).size(), 2);
        qInfo().noquote() << u"ROW %1 | screen: picture again, chip %2, no message | asked: %3 | "
                             "stop->reconnect %4 ms, stop->moving picture %5 ms"_qs.arg(scenario)
                                 .arg(chipShown ? u"shown" : u"not shown")
                                 .arg(describe(media.requestsOf(u"/live.ts"_qs)))
                                 .arg(reconnectAt - stoppedAt)
                                 .arg(movingAt - stoppedAt);
    }

    // An address that always refuses: reconnects 8 and 16 s apart on the screen's clock, the message
    // shows once the first reconnect failed and stays.
    void recoveryDeadAddressBacksOff() {
        Fixture f;
        MediaServer media;
        media.setStanding(u"/live.ts"_qs, Misbehaviour::refuse(404));
        Channel c = channel(u"r1"_qs, 1);
        c.directSource = media.url(u"/live.ts"_qs);
        auto service = realEngine();
        LivePlayerController screen(ownedChannelList({c}), 0, std::move(service), *f.catalog, *f.settings,
                                    f.screen, f.environment());
        QSignalSpy errors(&screen, &PlayerScreenController::errorChanged);
        screen.start();
        // The tune and the reconnect at once; the refusal's answer is read once each (the probe).
        QTRY_COMPARE_WITH_TIMEOUT(screen.failedReconnects(), 1, 20000);
        QVERIFY(screen.hasError());
        // The engine's own words; nothing said a connection limit.
        QVERIFY(!screen.errorText().isEmpty());
        QVERIFY(screen.errorText() != u"too_many_connections"_qs);
        const qsizetype afterFirst = media.requestsOf(u"/live.ts"_qs).size();
        f.clock.advance(7900ms);
        QTest::qWait(500);
        QCOMPARE(media.requestsOf(u"/live.ts"_qs).size(), afterFirst);
        f.clock.advance(100ms);
        QTRY_COMPARE_WITH_TIMEOUT(screen.failedReconnects(), 2, 20000);
        const qsizetype afterSecond = media.requestsOf(u"/live.ts"_qs).size();
        QVERIFY(afterSecond > afterFirst);
        f.clock.advance(15900ms);
        QTest::qWait(500);
        QCOMPARE(media.requestsOf(u"/live.ts"_qs).size(), afterSecond);
        f.clock.advance(100ms);
        QTRY_COMPARE_WITH_TIMEOUT(screen.failedReconnects(), 3, 20000);
        QCOMPARE(screen.nextReconnectAt(), std::optional(f.clock.elapsed() + 32s));
        QCOMPARE(errors.count(), 1);
        qInfo().noquote()
            << u"ROW dead address | screen: the engine's message from the first failed reconnect, "
               "chip on | asked: %1 | reconnects 0, 8, 24 s, next at 56 s"_qs.arg(
                   describe(media.requestsOf(u"/live.ts"_qs)));
    }

    // On demand: an episode cut at 40 % is reopened where it stopped and plays on to its end; a provider
    // that ignores Range resumes as well as the engine can without touching the mark.
    void recoveryOnDemand_data() {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("on demand cut at 40 %") << u"cut"_qs;
        QTest::newRow("on demand without Range resumed at 50 %") << u"norange"_qs;
    }
    void recoveryOnDemand() {
        QFETCH(QString, scenario);
        Fixture f;
        MediaServer media;
        const bool cut = scenario == u"cut";
        // Cut, then refused while the engine's own retries last (it mends a short break by itself); the
        // server answers again once the screen is told.
        if (cut) {
            media.script(u"/vod.mp4"_qs, {Misbehaviour{.cutAtShare = 0.4}});
            media.setStanding(u"/vod.mp4"_qs, Misbehaviour::refuse(503));
        } else
            media.setStanding(u"/vod.mp4"_qs, Misbehaviour{.ignoreRange = true});
        qint64 stoppedAt = -1;
        connect(&media, &MediaServer::streamEndedByServer, this, [&](const QString&, qint64 at) {
            if (stoppedAt < 0) stoppedAt = at;
        });
        // An episode with a following one: a cut must not start the countdown.
        const QString url = media.url(u"/vod.mp4"_qs);
        NextPlayback next = [url](const VodPlayback& current) -> std::optional<VodPlayback> {
            if (current.key != WatchMark::episodeKey(u"1"_qs)) return std::nullopt;
            return VodPlayback{
                .title = u"S"_qs, .url = url + u"?e=2"_qs, .key = WatchMark::episodeKey(u"2"_qs)};
        };
        const double half = vodClip().seconds / 2;
        const std::optional<milliseconds> resume =
            cut ? std::nullopt : std::optional(milliseconds(qint64(half * 1000)));
        // The watchdog's own periods: the engine's retries after the cut end before it would call a stall.
        auto service = std::make_unique<PlayerService>(
            PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs});
        PlayerService* engine = service.get();
        qint64 interruptedAt = -1;
        double interruptedPosition = 0;
        connect(engine, &PlaybackEngine::interrupted, this, [&] {
            if (interruptedAt >= 0) return;
            interruptedAt = media.elapsedMs();
            interruptedPosition = engine->position();
            media.clearStanding(u"/vod.mp4"_qs);
        });
        VodPlayerController screen(
            VodPlayback{
                .title = u"S"_qs, .url = url, .key = WatchMark::episodeKey(u"1"_qs), .resumeAt = resume},
            next, std::move(service), *f.catalog, *f.settings, f.screen, f.environment());
        QSignalSpy errors(&screen, &PlayerScreenController::errorChanged);
        QSignalSpy countdown(&screen, &VodPlayerController::countdownChanged);
        screen.start();
        double stoppedPosition = 0;
        qint64 movingAt = -1;
        if (cut) {
            QTRY_VERIFY_WITH_TIMEOUT(stoppedAt >= 0, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(interruptedAt >= 0, 40000);
            stoppedPosition = interruptedPosition;
            QVERIFY(stoppedPosition > 2.0 && stoppedPosition < vodClip().seconds * 0.6);
            QVERIFY(screen.reconnecting());
            QTRY_VERIFY_WITH_TIMEOUT(engine->playing() && engine->position() > stoppedPosition + 0.5, 30000);
            movingAt = media.elapsedMs();
            QTRY_VERIFY_WITH_TIMEOUT(!screen.reconnecting(), 10000);
            // Plays on to the real end, and only then the countdown.
            QTRY_VERIFY_WITH_TIMEOUT(screen.countdown() == 5, 30000);
            QVERIFY(engine->position() > vodClip().seconds - 1);
            QCOMPARE(countdown.count(), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(engine->playing() && engine->position() > 0.5, 30000);
            QTest::qWait(1500);
            stoppedPosition = engine->position();
            QCOMPARE(countdown.count(), 0);
        }
        QCOMPARE(errors.count(), 0);
        screen.cancelCountdown();
        const QList<MediaRequest> asked = media.requestsOf(u"/vod.mp4"_qs);
        qInfo().noquote()
            << u"ROW %1 | screen: %2 | asked: %3 | mark: %4%5"_qs.arg(scenario)
                   .arg(cut ? u"reopened at %1 s without a countdown, no message"_qs.arg(stoppedPosition, 0,
                                                                                         'f', 1)
                            : u"playing at %1 s after resuming at %2 s"_qs.arg(stoppedPosition, 0, 'f', 1)
                                  .arg(half))
                   .arg(describe(asked))
                   .arg(f.catalog->markFor(WatchMark::episodeKey(u"1"_qs))
                            ? QString::number(f.catalog->markFor(WatchMark::episodeKey(u"1"_qs))->positionMs)
                            : u"none (under a minute)"_qs)
                   .arg(cut ? u" | cut->engine gave up %1 ms, gave up->moving picture %2 ms"_qs
                                  .arg(interruptedAt - stoppedAt)
                                  .arg(movingAt - interruptedAt)
                            : QString());
        if (!cut) {
            // The provider was asked for a range and answered from byte 0.
            QVERIFY(std::any_of(asked.begin(), asked.end(),
                                [](const MediaRequest& r) {
                                    return !r.range.isEmpty() && r.range != "bytes=0-" && r.status == 200;
                                }) ||
                    asked.size() == 1);
        }
    }

    // The media engine cannot be made: the page does not open, the window says why, the program goes on.
    void engineThatCannotBeCreated() {
        Fixture f;
        QSignalSpy told(&f.screen, &ScreenContext::message);
        PlayerRouteOptions options;
        options.makeEngine = []() -> std::unique_ptr<PlaybackEngine> {
            throw PlayerException("the media engine could not be created");
        };
        registerPlayerRoutes(f.screen, *f.catalog, *f.settings, options);
        Navigator& navigator = f.navigator;
        QCOMPARE(navigator.push(LivePlayerPage{ownedChannelList(f.cat.channels), 0}), 0);
        QCOMPARE(navigator.push(VodPlayerPage{episode(1), {}}), 0);
        QCOMPARE(navigator.depth(), 0);
        QCOMPARE(told.count(), 2);
        QCOMPARE(told[0][0].toString(), u"player_unavailable"_qs);
        QCOMPARE(told[1][0].toString(), u"player_unavailable"_qs);
        qInfo().noquote() << u"ROW engine that cannot be created | screen: the page stays closed, message "
                             "\"player_unavailable\", program running | asked: nothing | mark: unchanged"_qs;
    }
};

QTEST_GUILESS_MAIN(TestPlayerScreens)
#include "test_player_controllers.moc"
