// M3U ingest: a playlist file read, decoded and parsed into channel records, at three sizes.
// The bare line scan over the same bytes is the floor any parser stands on.

#include "generated_m3u.h"
#include "repositories/m3u_parser.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

using namespace orbanix;

namespace {

// One file per size, written once for the whole run.
const QString& playlistFile(int entries) {
    // Both statics last until the program exits, when the temporary directory removes its files. A
    // map keeps its nodes in place, so a returned reference stays valid as further sizes are
    // added.
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    auto it = files.find(entries);
    if (it != files.end()) return it->second;
    const QString path = dir.filePath(QStringLiteral("list-%1.m3u").arg(entries));
    QFile f(path);
    // A failed open or write aborts the run, as there would be no list to time. Buffered bytes
    // reach the file when f closes on return, before the caller opens the path.
    if (!f.open(QIODevice::WriteOnly) || f.write(bench::generatePlaylist(entries)) < 0) std::abort();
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
        // The read is inside the timed loop here and in the floor below, so the difference between
        // the two is decoding and parsing.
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
        // Each search starts just past the last newline. At the end of the data the length is 0,
        // memchr returns null and the loop stops. An unterminated last line isn't counted: "a",
        // newline, "b" gives 1.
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
