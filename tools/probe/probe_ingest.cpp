// orbanix-probe m3u FILE: parses a saved M3U playlist the way a sync does and tells what came out.
// orbanix-probe epg FILE [STREAM_ID]: builds a channel guide from a saved get_simple_data_table answer.

#include "probe_command.h"

#include "models/epg.h"
#include "repositories/m3u_parser.h"
#include "shared/json.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace orbanix::probe {

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
}

void print(const json::Writer& w) {
    std::printf("%s\n", w.str().c_str());
}

int probeM3u(const QStringList& args) {
    // --one-thread reads even a large file in one piece, to compare with the split reading.
    const bool oneThread = args.size() == 2 && args[1] == u"--one-thread";
    if (args.size() != 1 && !oneThread)
        return fail(QStringLiteral("usage: orbanix-probe m3u FILE [--one-thread]"));
    QElapsedTimer clock;
    clock.start();
    QFile file(args[0]);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    // The file's pages are mapped, not copied: a download hands the parser its body the same way, without
    // a second copy of the text.
    const uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    const QByteArray bytes =
        mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size()) : file.readAll();
    const double readMs = double(clock.nsecsElapsed()) / 1e6;
    M3uResult result;
    try {
        result = oneThread ? M3uParser::parseM3u(bytes, bytes.size()) : M3uParser::parseM3u(bytes);
    } catch (const M3uException& e) {
        return fail(e.message());
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;

    json::Writer w;
    w.beginObject();
    w.field("channels", int64_t(result.channels.size()))
        .field("categories", int64_t(result.categories.size()))
        .field("ms", ms)
        .field("read_ms", readMs)
        .field("parse_ms", ms - readMs);
    w.key("first");
    result.channels.front().toJson(w);
    w.key("last");
    result.channels.back().toJson(w);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    w.field("minor_faults", int64_t(usage.ru_minflt)).field("peak_rss_mb", double(usage.ru_maxrss) / 1024.0);
    w.endObject();
    print(w);
    // Ends without tearing the channels down, as a Node process ends without collecting its heap: freeing
    // the result is no part of reading the playlist.
    std::fflush(stdout);
    std::_Exit(0);
}

int probeEpg(const QStringList& args) {
    if (args.isEmpty() || args.size() > 2)
        return fail(QStringLiteral("usage: orbanix-probe epg FILE [STREAM_ID]"));
    QFile file(args[0]);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    const auto doc = json::Document::parse(file.readAll());
    if (!doc) return fail(QStringLiteral("%1: not JSON").arg(args[0]));
    int dropped = 0;
    const ChannelGuide guide = ChannelGuide::fromXtream(args.value(1), doc->root(), &dropped);

    json::Writer w;
    w.beginObject();
    w.field("entries", int64_t(guide.entries.size()));
    w.key("first");
    if (guide.entries.isEmpty())
        w.null();
    else
        guide.entries.front().toJson(w);
    w.field("dropped", dropped);
    w.endObject();
    print(w);
    return 0;
}

const Registration m3u("m3u", "FILE [--one-thread]", probeM3u);
const Registration epg("epg", "FILE [STREAM_ID]", probeEpg);

} // namespace

} // namespace orbanix::probe
