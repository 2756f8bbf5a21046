// Zapping: from the moment a channel is asked for to the first frame of the new stream, through our
// player service against a bare libmpv handle with the same embedding options opening the same local
// live stream. Both run without video or audio devices (vo=null, ao=null).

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
#include "support/media_server.h"
#include "support/test_env.h"
#include "views/player/live_player_controller.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <mpv/client.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace orbanix;

namespace {

test::MediaServer& server() {
    static test::MediaServer* s = new test::MediaServer;
    return *s;
}

QString channelUrl(int n) {
    return server().url(QStringLiteral("/live.ts?burst=2&ch=%1").arg(n));
}

void BM_ZapPlayerService(benchmark::State& state) {
    test::liveClip();
    PlayerService service(PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs});
    int channel = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&service, &PlaybackEngine::firstFrameShown, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        const QString url = channelUrl(++channel);
        QCoro::Task<> opening = service.openLive(url);
        loop.exec();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        QCoro::waitFor(std::move(opening));
    }
}

// The live player screen over the real engine, as a person zaps: from the Arrow Down key to the first frame
// of the next channel (the screen's decisions, the address, the engine's open). Channels of a playlist
// opened from a private data folder, each a local live stream.
void BM_ZapFromKeyPress(benchmark::State& state) {
    test::liveClip();
    test::TempHome home;
    LocalStore store(home.path() + QStringLiteral("/data"));
    SecretBox box({.keyFilePath = home.path() + QStringLiteral("/secret.key"), .useSecretService = false});
    QNetworkAccessManager network;
    XtreamClient xtream(&network);
    M3uParser m3u(&network);
    ConfigRepository config(store, box);
    QCoro::waitFor(config.load());
    CatalogRepository repository(store, xtream, m3u);
    CatalogCubit catalog(repository, config);
    Playlist playlist;
    playlist.kind = PlaylistKind::xtream;
    playlist.host = QStringLiteral("http://127.0.0.1:9"); // no guide: the bench measures the picture
    playlist.username = QStringLiteral("user1");
    playlist.password = QStringLiteral("pass1");
    playlist.name = QStringLiteral("Bench");
    playlist.id = Playlist::deriveId(playlist.kind, {.host = playlist.host, .username = playlist.username});
    Catalog cat;
    for (int i = 0; i < 64; ++i) {
        Channel c;
        c.streamId = QString::number(i);
        c.name = QStringLiteral("Canal %1").arg(i);
        c.num = i + 1;
        c.directSource = channelUrl(1000 + i);
        cat.channels << c;
    }
    QCoro::waitFor(config.addPlaylist(playlist));
    QCoro::waitFor(config.setActivePlaylist(playlist.id));
    QCoro::waitFor(store.writeCatalog(playlist.id, CatalogCache::encodeCatalog(cat)));
    SettingsCubit settings(config);
    QCoro::waitFor(catalog.open(playlist, AutoUpdatePolicy::manual));

    auto service =
        std::make_unique<PlayerService>(PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs});
    PlayerService* engine = service.get();
    LocalizationCubit strings{AppStrings::empty()};
    Navigator navigator;
    ScreenContext context(strings, navigator);
    PlayerScreenEnvironment env;
    env.wakeLock = false;
    LivePlayerController screen(ownedChannelList(cat.channels), 0, std::move(service), catalog, settings,
                                context, env);
    {
        QEventLoop started;
        QObject::connect(engine, &PlaybackEngine::firstFrameShown, &started, &QEventLoop::quit);
        screen.start();
        started.exec();
    }
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(engine, &PlaybackEngine::firstFrameShown, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        screen.handleKey(Qt::Key_Down, 0, false);
        loop.exec();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

void BM_ZapBareMpv(benchmark::State& state) {
    test::liveClip();
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* h = mpv_create();
    const char* const options[][2] = {{"vo", "null"}, {"ao", "null"},  {"config", "no"},
                                      {"ytdl", "no"}, {"idle", "yes"}, {"load-scripts", "no"}};
    for (const auto& o : options)
        mpv_set_option_string(h, o[0], o[1]);
    mpv_initialize(h);
    int channel = 0;
    for (auto _ : state) {
        const QByteArray url = channelUrl(++channel).toUtf8();
        QElapsedTimer clock;
        clock.start();
        const char* cmd[] = {"loadfile", url.constData(), "replace", nullptr};
        mpv_command_async(h, 0, cmd);
        // The media server answers from this thread's event loop.
        bool started = false, shown = false;
        while (!shown && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            for (const mpv_event* ev = mpv_wait_event(h, 0.001); ev->event_id != MPV_EVENT_NONE;
                 ev = mpv_wait_event(h, 0)) {
                if (ev->event_id == MPV_EVENT_START_FILE) started = true;
                if (ev->event_id == MPV_EVENT_PLAYBACK_RESTART && started) shown = true;
            }
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    mpv_terminate_destroy(h);
}

double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Ten channels asked for 100 ms apart, then the last one's first frame. Counters: the time from the last
// hop to that frame, and resident memory after the first round and after the last (growth would show a
// session, a stream or a coroutine left behind by each hop).
void BM_TenFastHops(benchmark::State& state) {
    test::liveClip();
    PlayerService service(PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs});
    int frames = 0;
    QObject::connect(&service, &PlaybackEngine::firstFrameShown, [&] { ++frames; });
    int channel = 0;
    double afterFirstRound = 0;
    double lastHopToFrameMs = 0;
    for (auto _ : state) {
        QElapsedTimer round;
        round.start();
        std::vector<QCoro::Task<>> opens;
        int framesAtLastHop = 0;
        QElapsedTimer sinceLastHop;
        for (int hop = 0; hop < 10; ++hop) {
            framesAtLastHop = frames;
            sinceLastHop.start();
            opens.push_back(service.openLive(channelUrl(++channel)));
            if (hop < 9) {
                QEventLoop pause;
                QTimer::singleShot(100, &pause, &QEventLoop::quit);
                pause.exec();
            }
        }
        while (frames == framesAtLastHop && sinceLastHop.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        lastHopToFrameMs = double(sinceLastHop.nsecsElapsed()) / 1e6;
        for (auto& open : opens)
            QCoro::waitFor(std::move(open));
        state.SetIterationTime(double(round.nsecsElapsed()) / 1e9);
        if (afterFirstRound == 0) afterFirstRound = residentMiB();
    }
    state.counters["last_hop_to_frame_ms"] = lastHopToFrameMs;
    state.counters["rss_first_round_MiB"] = afterFirstRound;
    state.counters["rss_last_round_MiB"] = residentMiB();
}

} // namespace

BENCHMARK(BM_TenFastHops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TenFastHops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_ZapPlayerService)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);
BENCHMARK(BM_ZapFromKeyPress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_ZapBareMpv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
