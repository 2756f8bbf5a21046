// M3U ingest: a playlist file read, decoded and parsed into channel records, at three sizes.
// The bare line scan over the same bytes is the floor any parser stands on.

#include "repositories/m3u_parser.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

using namespace orbanix;

namespace {

// Entries shaped like a provider's m3u_plus answer: every attribute, accented group names, a player
// option line now and then, ~270 bytes an entry.
QByteArray generatePlaylist(int entries) {
    QByteArray out = "#EXTM3U x-tvg-url=\"http://epg.example.com/guide.xml.gz\"\n";
    out.reserve(qsizetype(entries) * 280);
    for (int i = 1; i <= entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray group = QByteArray::number(i % 300);
        out += "#EXTINF:-1 tvg-id=\"canal" + n + ".br\" tvg-name=\"Canal " + n +
               " FHD\" tvg-logo=\"http://logos.example.com/img/" + QByteArray::number(i % 5000) +
               "/logo-canal-" + n + ".png\" group-title=\"Grupo " + group +
               " | Not\xC3\xAD"
               "cias e Esportes\",Canal " +
               n + " FHD [Alternativo]\n";
        if (i % 10 == 0) out += "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (Windows NT 10.0; Win64; x64)\n";
        out += "http://provider.example.com:8080/live/usuario_teste/senha_teste/" + n + ".ts\n";
    }
    return out;
}

// One file per size, written once for the whole run.
const QString& playlistFile(int entries) {
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    auto it = files.find(entries);
    if (it != files.end()) return it->second;
    const QString path = dir.filePath(QStringLiteral("list-%1.m3u").arg(entries));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(generatePlaylist(entries)) < 0) std::abort();
    return files.emplace(entries, path).first->second;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    return f.readAll();
}

void BM_M3uReadAndParse(benchmark::State& state) {
    const QString& path = playlistFile(int(state.range(0)));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = readAll(path);
        M3uResult result = M3uParser::parseM3u(data);
        benchmark::DoNotOptimize(result.channels.data());
        bytes = data.size();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_M3uReadAndParse)->Arg(10'000)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond);

void BM_M3uLineScanFloor(benchmark::State& state) {
    const QString& path = playlistFile(int(state.range(0)));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = readAll(path);
        const char* p = data.constData();
        const char* end = p + data.size();
        int lines = 0;
        while (const void* nl = std::memchr(p, '\n', size_t(end - p))) {
            p = static_cast<const char*>(nl) + 1;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
        bytes = data.size();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_M3uLineScanFloor)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

