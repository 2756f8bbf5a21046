// Zapping: from the moment a channel is asked for to the first frame of the new stream, through our
// player service against a bare libmpv handle with the same embedding options opening the same local
// live stream. Both run without video or audio devices (vo=null, ao=null).

#include "repositories/player_service.h"
#include "support/media_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <mpv/client.h>

#include <clocale>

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

} // namespace

BENCHMARK(BM_ZapPlayerService)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);
BENCHMARK(BM_ZapBareMpv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
