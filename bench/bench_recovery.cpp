// Recovery from a provider that misbehaves: the time from the end of a live stream the server dropped, or
// of an on-demand transfer it cut, to the next moving picture (the server answering again); and from a
// stall's start (the picture stops) to the reconnect request. The player screens' controllers over the real
// engine, without video or audio devices, against the local media server scripted per request. The screens
// run on a moved clock, so the 8-s spacing between reconnects never holds a round back; the engine's own
// watchdog runs on real time with its real periods.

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
#include "support/test_env.h"
#include "views/player/live_player_controller.h"
#include "views/player/vod_player_controller.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace orbanix;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` or `timeoutMs`; false on time-out.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

// The state holders over a private data folder with one open playlist.
struct Home {
    test::TempHome home;
    LocalStore store{home.path() + QStringLiteral("/data")};
    SecretBox box{{.keyFilePath = home.path() + QStringLiteral("/secret.key"), .useSecretService = false}};
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    std::unique_ptr<ConfigRepository> config;
    std::unique_ptr<CatalogRepository> repository;
    std::unique_ptr<CatalogCubit> catalog;
    std::unique_ptr<SettingsCubit> settings;
    test::ManualScreenClock clock;
    LocalizationCubit strings{AppStrings::empty()};
    Navigator navigator;
    ScreenContext screen{strings, navigator, [this] { return clock.now(); }};

    Home() {
        config = std::make_unique<ConfigRepository>(store, box);
        QCoro::waitFor(config->load());
        repository = std::make_unique<CatalogRepository>(store, xtream, m3u);
        catalog = std::make_unique<CatalogCubit>(*repository, *config);
        Playlist playlist;
        playlist.kind = PlaylistKind::xtream;
        playlist.host = QStringLiteral("http://127.0.0.1:9"); // no guide: the bench measures the picture
        playlist.username = QStringLiteral("user1");
        playlist.password = QStringLiteral("pass1");
        playlist.name = QStringLiteral("Bench");
        playlist.id =
            Playlist::deriveId(playlist.kind, {.host = playlist.host, .username = playlist.username});
        QCoro::waitFor(config->addPlaylist(playlist));
        QCoro::waitFor(config->setActivePlaylist(playlist.id));
        QCoro::waitFor(store.writeCatalog(playlist.id, CatalogCache::encodeCatalog(Catalog{})));
        settings = std::make_unique<SettingsCubit>(*config);
        QCoro::waitFor(catalog->open(playlist, AutoUpdatePolicy::manual));
    }

    PlayerScreenEnvironment environment() {
        PlayerScreenEnvironment env;
        env.clock = &clock;
        env.wakeLock = false;
        return env;
    }
};

std::unique_ptr<PlayerService> engine() {
    return std::make_unique<PlayerService>(
        PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs});
}

// The picture moves: the position went on by a tenth of a second past the first one reported after `since`.
struct MotionWatch {
    PlaybackEngine* engine;
    std::optional<double> first;
    bool moved = false;
    QMetaObject::Connection connection;
    MotionWatch(PlaybackEngine* e)
        : engine(e) {
        connection = QObject::connect(e, &PlaybackEngine::positionChanged, [this](double p) {
            if (p <= 0 || !engine->playing()) return;
            if (!first)
                first = p;
            else if (p > *first + 0.1)
                moved = true;
        });
    }
    ~MotionWatch() { QObject::disconnect(connection); }
};

// A live channel plays; the server drops it (a channel restart). Timed: from the moment the picture stops
// (the engine played out what it held and tells the stream ended) to the moving picture of the reconnected
// stream. Counter: from the server's drop to that moment (what the engine still held).
void BM_LiveEndToMovingPicture(benchmark::State& state) {
    test::liveClip();
    Home h;
    test::MediaServer server;
    Channel c;
    c.streamId = QStringLiteral("1");
    c.name = QStringLiteral("Canal 1");
    c.directSource = server.url(QStringLiteral("/live.ts?burst=2"));
    auto service = engine();
    PlayerService* e = service.get();
    LivePlayerController screen(ownedChannelList({c}), 0, std::move(service), *h.catalog, *h.settings,
                                h.screen, h.environment());
    QElapsedTimer stopped;
    QObject::connect(e, &PlaybackEngine::interrupted, [&] { stopped.start(); });
    screen.start();
    double heldMs = 0;
    for (auto _ : state) {
        {
            MotionWatch playing(e);
            if (!waitUntil([&] { return playing.moved && !screen.reconnecting(); }))
                state.SkipWithError("never played");
        }
        h.clock.advance(10s); // past the spacing of the last round's reconnect
        stopped.invalidate();
        QElapsedTimer sinceDrop;
        sinceDrop.start();
        server.dropAll();
        if (!waitUntil([&] { return stopped.isValid(); })) state.SkipWithError("never stopped");
        heldMs = double(sinceDrop.elapsed() - stopped.elapsed());
        MotionWatch again(e);
        if (!waitUntil([&] { return again.moved && !screen.reconnecting(); }))
            state.SkipWithError("no picture");
        state.SetIterationTime(double(stopped.nsecsElapsed()) / 1e9);
    }
    state.counters["drop_to_stop_ms"] = heldMs;
}

// An on-demand title whose transfer the server cuts at 40 %, refusing the engine's own attempts to go on
// (it mends a short break by itself). Timed: from the moment the screen is told (the engine gave up) to
// the moving picture of the title reopened where it stopped.
void BM_VodCutToMovingPicture(benchmark::State& state) {
    test::vodClip();
    Home h;
    test::MediaServer server;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Cut, then refused while the engine's own retries last; answering again once the screen is told.
        server.script(QStringLiteral("/vod.mp4"), {test::Misbehaviour{.cutAtShare = 0.4}});
        server.setStanding(QStringLiteral("/vod.mp4"), test::Misbehaviour::refuse(503));
        auto service = engine();
        PlayerService* e = service.get();
        QElapsedTimer stopped;
        QObject::connect(e, &PlaybackEngine::interrupted, [&] {
            stopped.start();
            server.clearStanding(QStringLiteral("/vod.mp4"));
        });
        const QString url = server.url(QStringLiteral("/vod.mp4?r=%1").arg(++round));
        VodPlayerController screen(VodPlayback{.title = QStringLiteral("Filme"),
                                               .url = url,
                                               .key = WatchMark::movieKey(QString::number(round))},
                                   {}, std::move(service), *h.catalog, *h.settings, h.screen,
                                   h.environment());
        screen.start();
        if (!waitUntil([&] { return stopped.isValid(); })) state.SkipWithError("never cut");
        MotionWatch again(e);
        if (!waitUntil([&] { return again.moved && !screen.reconnecting(); }))
            state.SkipWithError("no picture");
        state.SetIterationTime(double(stopped.nsecsElapsed()) / 1e9);
        screen.close();
        state.ResumeTiming();
    }
}

// A live channel whose server stops sending but keeps the connection (a frozen stream), after the
// watchdog's grace. Timed: from the last moving picture to the reconnect request; the watchdog asks after
// 12 s without progress, checked every 2 s.
void BM_StallToReconnect(benchmark::State& state) {
    test::liveClip();
    Home h;
    test::MediaServer server;
    Channel c;
    c.streamId = QStringLiteral("1");
    c.name = QStringLiteral("Canal 1");
    c.directSource = server.url(QStringLiteral("/live.ts?burst=1"));
    for (auto _ : state) {
        state.PauseTiming();
        // 25 s of content: the stall comes after the 20-s grace of the open.
        server.script(QStringLiteral("/live.ts"), {test::Misbehaviour{.stallAfter = 25}});
        const qsizetype before = server.requestsOf(QStringLiteral("/live.ts")).size();
        auto service = engine();
        PlayerService* e = service.get();
        LivePlayerController screen(ownedChannelList({c}), 0, std::move(service), *h.catalog, *h.settings,
                                    h.screen, h.environment());
        QElapsedTimer sinceMotion;
        double last = 0;
        QObject::connect(e, &PlaybackEngine::positionChanged, [&](double p) {
            if (p > last) {
                last = p;
                sinceMotion.start();
            }
        });
        screen.start();
        if (!waitUntil([&] { return server.requestsOf(QStringLiteral("/live.ts")).size() > before + 1; },
                       90000))
            state.SkipWithError("never reconnected");
        state.ResumeTiming();
        state.SetIterationTime(double(sinceMotion.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        screen.close();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_LiveEndToMovingPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VodCutToMovingPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StallToReconnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
