// bench_data DIR [M3U_ENTRIES]: writes the benchmarks' generated inputs as files, so they can be timed as
// whole processes next to other readers of the same bytes:
//   DIR/xtream/<action>.json  the six list answers of the largest catalog (orbanix-probe xtream / cache)
//   DIR/list.m3u              an M3U playlist, 100,000 entries unless told (orbanix-probe m3u)
//   DIR/xmltv.xml             the account's XMLTV export: 2,000 of its channels x 3 days of half-hour
//                             programmes around now (orbanix-probe xmltv DIR/xmltv.xml --export)

#include "generated_m3u.h"
#include "shared/json.h"
#include "shared/json_utils.h"
#include "support/provider_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace orbanix;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fputs("usage: bench_data DIR [M3U_ENTRIES]\n", stderr);
        return 2;
    }
    const QDir dir(args[0]);
    const int entries = args.size() > 1 ? args[1].toInt() : 100'000;
    if (!dir.mkpath(u"xtream"_qs) || entries <= 0) {
        std::fputs("cannot create the folder, or no entries asked for\n", stderr);
        return 1;
    }
    const test::XtreamListAnswers answers = test::generateXtreamLists(test::kSizeL);
    for (const char* action : {"get_live_categories", "get_live_streams", "get_vod_categories",
                               "get_vod_streams", "get_series_categories", "get_series"}) {
        const QString name = QString::fromLatin1(action);
        if (!writeFile(dir.filePath(u"xtream/"_qs + name + u".json"_qs), answers.forAction(name))) return 1;
    }
    if (!writeFile(dir.filePath(u"list.m3u"_qs), bench::generatePlaylist(entries))) return 1;
    QStringList guideIds;
    if (const std::optional<json::Document> streams = json::Document::parse(answers.liveStreams))
        streams->root().forEachElement([&](json::Ref c) {
            if (const QString id = asString(c["epg_channel_id"]); !id.isEmpty() && guideIds.size() < 2000)
                guideIds.append(id);
        });
    if (!writeFile(dir.filePath(u"xmltv.xml"_qs),
                   test::generateXmltvExport(guideIds, QDateTime::currentSecsSinceEpoch(), 3)))
        return 1;
    std::printf("%s\n", qPrintable(dir.absolutePath()));
    return 0;
}
