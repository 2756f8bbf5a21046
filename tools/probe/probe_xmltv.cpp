// orbanix-probe xmltv FILE [CHANNEL_ID] [--now ISO_DATE] [--language CODE] [--export]
//
// Reads a saved XMLTV guide (plain or gzip) the way an M3U playlist's guide is read (with --export, the
// way an Xtream account's export is: a week of past programmes kept for catch-up) and tells what came
// out: the <channel> and <programme> elements, the programmes kept in the window around now (or around
// --now), the time it took, the bytes the kept programmes hold, and the first kept programme ("first",
// with its channel in "first_channel") of CHANNEL_ID (by guide id, exactly then ignoring case), else of
// the first channel that has one. Exits 1 when the file is no complete guide.

#include "probe_command.h"

#include "repositories/sources/xtream_source.h"
#include "repositories/xmltv_guide.h"
#include "shared/iso_date.h"
#include "shared/json.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cstdio>

namespace orbanix::probe {

namespace {

const char* statusName(XmltvStatus s) {
    switch (s) {
    case XmltvStatus::ok:
        return "ok";
    case XmltvStatus::notXmltv:
        return "not_xmltv";
    case XmltvStatus::truncated:
        return "truncated";
    case XmltvStatus::broken:
        return "broken";
    }
    return "";
}

int probeXmltv(const QStringList& args) {
    QString path, channelId;
    QDateTime now = QDateTime::currentDateTime();
    QString language = QStringLiteral("pt");
    bool xtreamExport = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--export") {
            xtreamExport = true;
        } else if (args[i] == u"--now" && i + 1 < args.size()) {
            const std::optional<QDateTime> at = parseIsoDate(args[++i]);
            if (!at) {
                std::fprintf(stderr, "--now: not a date\n");
                return 1;
            }
            now = *at;
        } else if (args[i] == u"--language" && i + 1 < args.size()) {
            language = args[++i];
        } else if (path.isEmpty()) {
            path = args[i];
        } else if (channelId.isEmpty()) {
            channelId = args[i];
        } else {
            std::fprintf(stderr, "usage: orbanix-probe xmltv FILE [CHANNEL_ID] [--now ISO_DATE] [--language "
                                 "CODE] [--export]\n");
            return 1;
        }
    }
    if (path.isEmpty()) {
        std::fprintf(
            stderr,
            "usage: orbanix-probe xmltv FILE [CHANNEL_ID] [--now ISO_DATE] [--language CODE] [--export]\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    XmltvOptions options{.now = now.toSecsSinceEpoch(), .language = language};
    if (xtreamExport) options.keepBefore = XtreamSource::kExportKeepBefore;
    const XmltvResult result = XmltvReader::readFile(path, options);
    const double ms = double(clock.nsecsElapsed()) / 1e6;

    json::Writer w;
    w.beginObject()
        .field("channels", result.stats.channels)
        .field("programmes", result.stats.programmes)
        .field("kept", result.stats.kept)
        .field("ms", ms)
        .field("status", statusName(result.status))
        .field("kept_bytes", result.guide ? int64_t(result.guide->memoryBytes()) : int64_t(0));
    w.key("first");
    const XmltvGuide* guide = result.guide.get();
    qsizetype index = -1;
    if (guide) {
        if (!channelId.isEmpty()) {
            index = guide->indexForId(channelId);
        } else {
            for (size_t i = 0; i < guide->channels().size() && index < 0; ++i)
                if (!guide->channels()[i].programmes.empty()) index = qsizetype(i);
        }
    }
    if (index < 0) {
        w.null();
        w.nullField("first_channel");
    } else {
        const XmltvGuide::GuideChannel& c = guide->channels()[size_t(index)];
        guide->entryAt(c, 0).toJson(w);
        w.field("first_channel", c.id);
    }
    w.endObject();
    std::printf("%s\n", w.str().c_str());
    return result.status == XmltvStatus::ok ? 0 : 1;
}

const Registration xmltv("xmltv", "FILE [CHANNEL_ID] [--now ISO_DATE] [--language CODE] [--export]",
                         probeXmltv);

} // namespace

} // namespace orbanix::probe
