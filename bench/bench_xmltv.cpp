// XMLTV guides of M3U playlists: a generated guide of N channels x 150 half-hour programmes around now
// (2,000 channels make about 120 MB), read from disk plain and gzip-compressed, every programme inside the
// kept window. Counters: MB/s of the plain file, programmes kept, and the bytes they hold.
//
// The generated files stay in the temporary folder (orbanix-bench-xmltv-<N>.xml and .xml.gz), so the same
// file can be handed to another reader for comparison.

#include "repositories/local_store.h"
#include "repositories/xmltv_guide.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

using namespace orbanix;

namespace {

// Measures how fast a guide is read and how fast one channel's entries are then found in it. Both
// benchmarks get their input from the same generator, which writes a plain and a gzip file once
// and afterwards only returns their paths. The programme times in the files and the reader's idea
// of now both come from this one value, cut down to the full hour, so programmes begin exactly on
// the hour or half hour.
const qint64 kNow = QDateTime::currentSecsSinceEpoch() / 3600 * 3600;

QByteArray stamp(qint64 epoch) {
    // Epoch 0 becomes "19700101000000 +0000"; the fixed offset is right only because the time is
    // formatted in UTC.
    return QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).toString(u"yyyyMMddHHmmss").toLatin1() + " +0000";
}

QString generated(int channels, bool gzip) {
    const QString plain = QDir::temp().filePath(QStringLiteral("orbanix-bench-xmltv-%1.xml").arg(channels));
    const QString packed = plain + QStringLiteral(".gz");
    // One missing file is enough to write both again, so the gzip file is packed from the plain
    // one beside it.
    if (!QFileInfo::exists(plain) || !QFileInfo::exists(packed)) {
        QFile out(plain);
        if (!out.open(QIODevice::WriteOnly)) return {};
        out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bench\">\n");
        for (int c = 0; c < channels; ++c)
            out.write("  <channel id=\"canal" + QByteArray::number(c) + ".br\"><display-name>Canal " +
                      QByteArray::number(c) + " HD</display-name><icon src=\"http://logos.example/" +
                      QByteArray::number(c) + ".png\"/></channel>\n");
        for (int c = 0; c < channels; ++c) {
            // One block per channel keeps the largest guide from being built whole in memory.
            QByteArray block;
            for (int i = 0; i < 150; ++i) {
                // Starts 12 hours back: i = 24 begins at kNow, and the last programme (i = 149)
                // ends 63 hours after it.
                const qint64 start = kNow - 12 * 3600 + qint64(i) * 1800;
                // Some literals are split after a \x escape because the escape would also swallow
                // a following c or e, which are hex digits.
                block += "  <programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start + 1800) +
                         "\" channel=\"canal" + QByteArray::number(c) +
                         ".br\">\n    <title lang=\"pt\">Jornal da Noite " + QByteArray::number(i) +
                         " \xE2\x80\x94 Edi\xC3\xA7\xC3\xA3o</title>\n    <desc lang=\"pt\">As not\xC3\xAD"
                         "cias do dia com an\xC3\xA1lise, entrevistas ao vivo e a previs\xC3\xA3o do tempo "
                         "para todas as regi\xC3\xB5"
                         "es do pa\xC3\xADs &amp; do mundo, programa " +
                         QByteArray::number(i) +
                         ".</desc>\n    <category lang=\"pt\">Not\xC3\xAD"
                         "cias</category>\n    <episode-num system=\"onscreen\">E" +
                         QByteArray::number(i) + "</episode-num>\n  </programme>\n";
            }
            out.write(block);
        }
        out.write("</tv>\n");
        // Closing flushes what QFile still buffers; the packing below reads the file by its path.
        out.close();
        if (!gzipFileTo(plain, packed)) return {};
    }
    return gzip ? packed : plain;
}

void BM_XmltvRead(benchmark::State& state) {
    const int channels = int(state.range(0));
    const bool gzip = state.range(1) != 0;
    const QString path = generated(channels, gzip);
    // Throughput counts plain bytes for the gzip runs too, so both forms can be compared directly.
    const qint64 plainBytes = QFileInfo(generated(channels, false)).size();
    int64_t kept = 0, bytes = 0;
    for (auto _ : state) {
        const XmltvResult r = XmltvReader::readFile(path, XmltvOptions{.now = kNow, .language = u"pt"_qs});
        if (r.status != XmltvStatus::ok) state.SkipWithError("guide not read");
        kept = r.stats.kept;
        bytes = r.guide ? int64_t(r.guide->memoryBytes()) : 0;
        benchmark::DoNotOptimize(r.guide.get());
    }
    state.SetBytesProcessed(state.iterations() * plainBytes);
    state.counters["kept"] = double(kept);
    state.counters["kept_MB"] = double(bytes) / 1e6;
    state.counters["file_MB"] = double(plainBytes) / 1e6;
}
BENCHMARK(BM_XmltvRead)
    ->ArgsProduct({{20, 200, 2000}, {0, 1}})
    ->ArgNames({"channels", "gzip"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the screens ask for: one channel's guide entries, found by tvg-id.
void BM_XmltvEntriesForChannel(benchmark::State& state) {
    // Read once, outside the timed loop, so only the look-up is measured.
    const XmltvResult r =
        XmltvReader::readFile(generated(200, false), XmltvOptions{.now = kNow, .language = u"pt"_qs});
    Channel channel;
    channel.streamId = u"m3u_1"_qs;
    channel.name = u"Canal 150"_qs;
    // The file holds this id as canal150.br, so finding it by id means ignoring case.
    channel.epgChannelId = u"CANAL150.BR"_qs;
    for (auto _ : state) {
        QList<EpgEntry> entries = r.guide->entriesFor(channel);
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_XmltvEntriesForChannel)->Unit(benchmark::kMicrosecond);

} // namespace
