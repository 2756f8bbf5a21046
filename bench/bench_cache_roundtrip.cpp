// The catalog cache both ways, at the sizes large providers reach:
//   write = JSON build + gzip (level 6) + atomic write; read = read + gunzip + simdjson parse.
// Bytes per second count the uncompressed JSON.

#include "repositories/local_store.h"
#include "shared/json.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

using namespace orbanix;

namespace {

// One entry of an Xtream get_live_streams / get_vod_streams answer, as a provider sends it.
struct StreamRow {
    int64_t num;
    QString name;
    QString streamType;
    int64_t streamId;
    QString icon;
    QString epgChannelId;
    QString added;
    QString categoryId;
    int64_t tvArchive;
    double rating;
    QString extension;
};

std::vector<StreamRow> makeRows(size_t approxJsonBytes) {
    std::vector<StreamRow> rows;
    // A row writes about 330 bytes of JSON.
    const size_t count = approxJsonBytes / 330;
    rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const bool live = i % 3 == 0;
        rows.push_back(StreamRow{
            .num = int64_t(i + 1),
            .name = live ? QStringLiteral("BR: Canal Esportes %1 FHD ção").arg(i)
                         : QStringLiteral("Filme Número %1 (20%2) [Dublado]")
                               .arg(i)
                               .arg(i % 25, 2, 10, QChar(u'0')),
            .streamType = live ? QStringLiteral("live") : QStringLiteral("movie"),
            .streamId = int64_t(100000 + i * 7),
            .icon =
                QStringLiteral("http://img.provider-cdn.example/images/%1/%2.png").arg(i % 911).arg(i * 31),
            .epgChannelId = live ? QStringLiteral("canal%1.br").arg(i % 4000) : QString(),
            .added = QString::number(1690000000 + int64_t(i) * 97),
            .categoryId = QString::number(i % 180 + 1),
            .tvArchive = live ? int64_t(i % 2) : 0,
            .rating = double(i % 100) / 10.0,
            .extension = live ? QString() : QStringLiteral("mp4"),
        });
    }
    return rows;
}

QByteArray buildJson(const std::vector<StreamRow>& rows) {
    json::Writer w;
    w.reserve(rows.size() * 340 + 64);
    w.beginObject().field("version", 1).key("streams").beginArray();
    for (const StreamRow& r : rows) {
        w.beginObject()
            .field("num", r.num)
            .field("name", r.name)
            .field("stream_type", r.streamType)
            .field("stream_id", r.streamId)
            .field("stream_icon", r.icon)
            .field("epg_channel_id", r.epgChannelId)
            .field("added", r.added)
            .field("category_id", r.categoryId)
            .field("custom_sid", "")
            .field("tv_archive", r.tvArchive)
            .field("direct_source", "")
            .field("rating_5based", r.rating)
            .field("container_extension", r.extension)
            .endObject();
    }
    w.endArray().endObject();
    return w.toByteArray();
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;
    std::vector<StreamRow> rows;
    QByteArray json;
    QByteArray gz;
};

// Generating 60 MB of rows takes a while; each size is made once.
Fixture& fixture(int megabytes) {
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& slot = made[megabytes];
    if (!slot) {
        slot = std::make_unique<Fixture>();
        slot->store = std::make_unique<LocalStore>(slot->dir.path());
        slot->rows = makeRows(size_t(megabytes) << 20);
        slot->json = buildJson(slot->rows);
        slot->gz = LocalStore::gzipCompress(slot->json);
        QCoro::waitFor(slot->store->writeCatalog(QStringLiteral("pl_bench"), slot->json));
    }
    return *slot;
}

void setCounters(benchmark::State& state, const Fixture& f) {
    state.SetBytesProcessed(int64_t(state.iterations()) * f.json.size());
    state.counters["json_MB"] = double(f.json.size()) / (1 << 20);
    state.counters["gzip_MB"] = double(f.gz.size()) / (1 << 20);
}

void BM_CacheWrite(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        QByteArray json = buildJson(f.rows);
        QCoro::waitFor(f.store->writeCatalog(QStringLiteral("pl_bench"), std::move(json)));
    }
    setCounters(state, f);
}

void BM_CacheRead(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        std::optional<json::Document> doc = QCoro::waitFor(f.store->readCatalog(QStringLiteral("pl_bench")));
        if (!doc) state.SkipWithError("cache did not read back");
        benchmark::DoNotOptimize(doc);
    }
    setCounters(state, f);
}

// The stages on their own, to see where the time goes.
void BM_BuildJson(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(buildJson(f.rows));
    setCounters(state, f);
}

void BM_Gzip(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalStore::gzipCompress(f.json));
    setCounters(state, f);
}

void BM_Gunzip(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalStore::gzipDecompress(f.gz));
    setCounters(state, f);
}

void BM_Parse(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(json::Document::parse(f.json));
    setCounters(state, f);
}

#define CACHE_SIZES ->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_CacheWrite) CACHE_SIZES;
BENCHMARK(BM_CacheRead) CACHE_SIZES;
BENCHMARK(BM_BuildJson) CACHE_SIZES;
BENCHMARK(BM_Gzip) CACHE_SIZES;
BENCHMARK(BM_Gunzip) CACHE_SIZES;
BENCHMARK(BM_Parse) CACHE_SIZES;

} // namespace

int main(int argc, char** argv) {
    // The store's coroutines need an event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
