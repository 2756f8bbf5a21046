// orbanix-probe play URL [--vod] [--resume S] [--seconds N]
//
// Plays a stream headless (no video or audio output) through the player service for N seconds (10 by
// default) and prints one JSON object per line: the open, the first position, playing/buffering/completed
// changes, stalls and engine errors as they happen, the diagnostics once a second, and a summary with the
// times and the CPU the process used.

#include "probe_command.h"

#include "player/player_service.h"
#include "shared/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <optional>

namespace {

using namespace orbanix;
using std::chrono::milliseconds;

// Counts the CPU time of all the process's threads, so decoding on the engine's own threads is
// included. Only the difference between two readings is used.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Flushes after each line because stdout into a pipe or file is block-buffered; a reader would
// otherwise get the events in bursts instead of as they happen.
void printLine(const json::Writer& w) {
    std::fputs(w.str().c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Expects an object the caller has already begun and will end. The periodic lines and the summary
// share it, so both carry the same keys.
void writeDiagnostics(json::Writer& w, const StreamDiagnostics& d) {
    w.field("resolution", d.resolutionLabel())
        .field("width", d.width)
        .field("height", d.height)
        .field("audio_bitrate_kbps", d.audioBitrateKbps)
        .field("buffered_seconds", d.bufferedSeconds)
        .field("buffering", d.buffering)
        .field("pixel_format", d.pixelFormat)
        .field("hardware_decoder", d.hardwareDecoder)
        .field("hardware_decoded", d.isHardwareDecoded())
        .field("audio_channels", d.audioChannels)
        .field("sample_rate", d.sampleRate);
}

// The url, the resume position and the clock are taken by value because they must live in the
// coroutine's own frame across the co_await. The service and status refer to play()'s locals, so
// they are valid only while play() runs.
QCoro::Task<> openStream(PlayerService& service, QString url, bool vod, std::optional<milliseconds> resume,
                         QElapsedTimer clock, int* status) {
    try {
        if (vod)
            co_await service.openVod(url, resume);
        else
            co_await service.openLive(url);
        json::Writer w;
        w.beginObject().field("event", "open").field("ms", double(clock.nsecsElapsed()) / 1e6).endObject();
        printLine(w);
    } catch (const std::exception& e) {
        json::Writer w;
        w.beginObject().field("event", "open_failed").field("message", e.what()).endObject();
        printLine(w);
        *status = 1;
        // Ends the event loop before the time is up. If the open throws before its first
        // suspension, exec() has not begun and this call does nothing; the loop then runs its full
        // time, and the status set above still makes play() return 1.
        QCoreApplication::exit(1);
    }
}

int play(const QStringList& args) {
    QString url;
    bool vod = false;
    double seconds = 10;
    std::optional<milliseconds> resume;
    // A flag that takes a value matches only when another argument follows it. In "URL --seconds"
    // the flag falls through to the last branch and ends with status 2.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--vod")
            vod = true;
        else if (a == u"--seconds" && i + 1 < args.size())
            seconds = args[++i].toDouble();
        else if (a == u"--resume" && i + 1 < args.size()) {
            // Seconds with a fraction become whole milliseconds: "12.5" gives 12500. A resume
            // position implies VOD because openLive() takes none.
            resume = milliseconds(qint64(args[++i].toDouble() * 1000));
            vod = true;
        } else if (url.isEmpty())
            url = a;
        else {
            std::fprintf(stderr, "unexpected argument: %s\n", qPrintable(a));
            return 2;
        }
    }
    if (url.isEmpty() || seconds <= 0) {
        std::fputs("usage: orbanix-probe play URL [--vod] [--resume S] [--seconds N]\n", stderr);
        return 2;
    }

    PlayerService service(
        PlayerOptions{.videoOutput = QStringLiteral("null"), .audioOutput = QStringLiteral("null")});
    // Started only just before the open. The handlers below read it, but they are connected first
    // so that no early signal is missed.
    QElapsedTimer clock;
    std::optional<double> firstPositionMs, resumedMs;
    int stalls = 0, errors = 0, status = 0;
    // Back in seconds, the unit in which positionChanged reports.
    const double resumeTarget = resume ? double(resume->count()) / 1000.0 : 0.0;

    // Hands back a writer whose object is still open, so each handler can add its own fields and
    // must then call endObject().
    const auto event = [&clock](const char* name) {
        json::Writer w;
        w.beginObject().field("event", name).field("ms", double(clock.nsecsElapsed()) / 1e6);
        return w;
    };
    QObject::connect(&service, &PlayerService::positionChanged, [&](double position) {
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        // Reported once. A position of 0 does not count, since it can be there before anything has
        // played.
        if (!firstPositionMs && position > 0) {
            firstPositionMs = ms;
            json::Writer w = event("first_position");
            printLine(w.field("position", position).endObject());
        }
        // Accepts half a second before the target: with --resume 60, the first position from 59.5
        // on counts, provided the service is playing. Without --resume this never fires.
        if (resume && !resumedMs && service.playing() && position >= resumeTarget - 0.5) {
            resumedMs = ms;
            json::Writer w = event("resumed");
            printLine(w.field("position", position).endObject());
        }
    });
    QObject::connect(&service, &PlayerService::playingChanged, [&](bool playing) {
        json::Writer w = event("playing");
        printLine(w.field("playing", playing).field("position", service.position()).endObject());
    });
    QObject::connect(&service, &PlayerService::bufferingChanged, [&](bool buffering) {
        json::Writer w = event("buffering");
        printLine(w.field("buffering", buffering).endObject());
    });
    QObject::connect(&service, &PlayerService::completedChanged, [&](bool completed) {
        json::Writer w = event("completed");
        printLine(w.field("completed", completed).endObject());
    });
    QObject::connect(&service, &PlayerService::interrupted, [&](Interruption why) {
        // Indexed by the enum's numeric value, so the names must stay in the order of
        // Interruption's members, and a new member needs an entry here.
        static const char* const kinds[] = {"ended", "cut", "failed", "too_many_connections"};
        json::Writer w = event("interrupted");
        printLine(w.field("why", kinds[int(why)]).field("position", service.position()).endObject());
    });
    QObject::connect(&service, &PlayerService::stalled, [&] {
        ++stalls;
        json::Writer w = event("stall");
        printLine(w.field("position", service.position()).endObject());
    });
    QObject::connect(&service, &PlayerService::errorOccurred, [&](const QString& text) {
        ++errors;
        json::Writer w = event("error");
        printLine(w.field("message", text).endObject());
    });

    QTimer diagnostics;
    diagnostics.setInterval(1000);
    QObject::connect(&diagnostics, &QTimer::timeout, [&] {
        json::Writer w = event("diagnostics");
        w.field("position", service.position()).field("duration", service.duration());
        writeDiagnostics(w, service.diagnostics());
        printLine(w.endObject());
    });
    // Ticks are delivered only by the event loop, so the first line comes about a second into
    // exec(), even if the stream is still opening.
    diagnostics.start();

    // Taken after the service is built, so process start and that construction stay out of the CPU
    // figure.
    const double cpuAtStart = cpuSeconds();
    // Must run before openStream(), which copies the clock: the copy keeps this starting point, so
    // its times and those of the handlers compare directly.
    clock.start();
    // The limit includes the opening: with --seconds 10 and an open that takes 3 seconds, about 7
    // are left for playback.
    QTimer::singleShot(milliseconds(qint64(seconds * 1000)), [] { QCoreApplication::exit(0); });
    // Runs up to its first suspension and returns here; the rest continues from the event loop
    // below.
    openStream(service, url, vod, resume, clock, &status);
    const int loop = QCoreApplication::exec();
    const double wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    // Set against the wall time in the summary: 2.5 CPU seconds over 10 give 25 percent. Several
    // busy threads can take it above 100.
    const double cpu = cpuSeconds() - cpuAtStart;

    json::Writer w;
    w.beginObject()
        .field("event", "summary")
        .field("url", url)
        .field("mode", vod ? "vod" : "live")
        .field("wall_seconds", wallSeconds)
        .field("cpu_seconds", cpu)
        .field("cpu_percent", wallSeconds > 0 ? 100.0 * cpu / wallSeconds : 0.0)
        .field("first_position_ms", firstPositionMs)
        .field("resumed_ms", resumedMs)
        .field("position", service.position())
        .field("duration", service.duration())
        .field("stalls", stalls)
        .field("errors", errors);
    // Position, duration and diagnostics are read from the service before dispose() ends it.
    writeDiagnostics(w, service.diagnostics());
    printLine(w.endObject());
    service.dispose();
    return status != 0 ? status : loop;
}

const orbanix::probe::Registration registration("play", "URL [--vod] [--resume S] [--seconds N]", play);

} // namespace
