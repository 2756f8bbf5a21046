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
    // Stays 0 for movies; a live row gets 0 or 1.
    int64_t tvArchive;
    double rating;
    QString extension;
};

// Deterministic pseudo-random words and tokens, so the JSON compresses like a real catalog (about 5:1)
// rather than like a repeated template.
struct Lcg {
    // The whole state of the generator: the same seed followed by the same calls gives the same
    // values.
    uint64_t state;
    // Steps a linear congruential generator; the unsigned product and sum wrap modulo 2^64, which
    // the method relies on. The low bits of such a generator repeat after short periods, so only
    // the top 31 bits are returned, giving values from 0 to 2^31 - 1.
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state >> 33);
    }
    QString token(int length) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        // The characters start out indeterminate, which is fine because the loop writes each one
        // before the string is returned.
        QString out(length, Qt::Uninitialized);
        for (QChar& c : out)
            c = QChar(alphabet[next() % 62]);
        return out;
    }
};

// The row count is the target size divided by the average row, rounded down: 10 MB is 10485760 /
// 345 = 30393 rows. The JSON therefore only comes close to the target, and a target under 345
// bytes gives no rows.
std::vector<StreamRow> makeRows(size_t approxJsonBytes) {
    static const char* const words[] = {
        "Canal",    "Esportes", "Notícias",     "Filme",   "Cine",     "Ação",   "Drama",     "Comédia",
        "Infantil", "Música",   "Documentário", "Série",   "Premium",  "Mundo",  "Brasil",    "Portugal",
        "Aventura", "Terror",   "Clássicos",    "Novela",  "Jornal",   "Viagem", "Culinária", "Natureza",
        "Ciência",  "História", "Família",      "Romance", "Suspense", "Arte"};
    static const char* const prefixes[] = {"BR: ", "PT: ", "US: ", "4K: ", "|BR| ", ""};
    // The fixed seed makes each run measure the same data. Adding, removing or reordering draws
    // below changes the rows that follow, and so the sizes and timings.
    Lcg rng{42};
    std::vector<StreamRow> rows;
    // A row writes about 345 bytes of JSON.
    const size_t count = approxJsonBytes / 345;
    rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Rows 0, 3, 6 and so on are live channels and the rest movies, so a third of the catalog
        // is live.
        const bool live = i % 3 == 0;
        QString name = QString::fromUtf8(prefixes[rng.next() % 6]);
        const int nWords = 2 + int(rng.next() % 3);
        // Each word brings its own trailing space, so the suffix can be appended directly, as in
        // "PT: Canal Drama FHD".
        for (int w = 0; w < nWords; ++w)
            name += QString::fromUtf8(words[rng.next() % 30]) + u' ';
        // Movies end in a year from 1960 to 2024.
        name += live ? QStringLiteral("FHD") : QStringLiteral("(%1)").arg(1960 + rng.next() % 65);
        // Each row owns a block of seven stream ids, so the random offset leaves gaps but never a
        // duplicate: row 0 falls in 100000 to 100006, row 1 in 100007 to 100013.
        rows.push_back(StreamRow{
            .num = int64_t(i + 1),
            .name = name,
            .streamType = live ? QStringLiteral("live") : QStringLiteral("movie"),
            .streamId = int64_t(100000 + i * 7 + rng.next() % 7),
            .icon = live ? QStringLiteral("http://logos.provider-cdn.example/%1.png").arg(rng.token(12))
                         : QStringLiteral("https://image.tmdb.org/t/p/w600_and_h900_bestv2/%1.jpg")
                               .arg(rng.token(27)),
            .epgChannelId = live ? QStringLiteral("canal%1.br").arg(rng.next() % 4000) : QString(),
            .added = QString::number(1600000000 + rng.next() % 90000000),
            .categoryId = QString::number(rng.next() % 180 + 1),
            .tvArchive = live ? int64_t(rng.next() % 2) : 0,
            .rating = double(rng.next() % 100) / 10.0,
            .extension = live ? QString() : QStringLiteral("mp4"),
        });
    }
    return rows;
}

QByteArray buildJson(const std::vector<StreamRow>& rows) {
    json::Writer w;
    // Reserves more than the average row needs, so that the buffer seldom has to grow while the
    // build is being timed.
    w.reserve(rows.size() * 420 + 64);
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

// The member order matters: the store is destroyed before the temporary directory it works in,
// which removes its files when it goes.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;
    std::vector<StreamRow> rows;
    QByteArray json;
    // Compressed in memory from the JSON, so that decompression can be timed without reading a
    // file.
    QByteArray gz;
};

// Generating 60 MB of rows takes a while; each size is made once.
Fixture& fixture(int megabytes) {
    static std::map<int, std::unique_ptr<Fixture>> made;
    // A size asked for the first time gets a null entry here, which is what triggers the build.
    // The entries are held by pointer until the process ends, so returned references stay valid.
    auto& slot = made[megabytes];
    if (!slot) {
        slot = std::make_unique<Fixture>();
        slot->store = std::make_unique<LocalStore>(slot->dir.path());
        // Widened before the shift, so the byte count is not computed in int.
        slot->rows = makeRows(size_t(megabytes) << 20);
        slot->json = buildJson(slot->rows);
        slot->gz = LocalStore::gzipCompress(slot->json);
        // Puts the catalog in the store up front, so the read benchmark works even when it is run
        // alone.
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
        // Built afresh in each iteration because the write takes the bytes over; the build is part
        // of the measured time.
        QByteArray json = buildJson(f.rows);
        QCoro::waitFor(f.store->writeCatalog(QStringLiteral("pl_bench"), std::move(json)));
    }
    setCounters(state, f);
}

void BM_CacheRead(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        // The document lives inside the loop body, so freeing it counts towards the iteration too.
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

// The arguments are the megabytes passed to the fixture. Rates are based on wall time, while the
// CPU figure covers the whole process, so work done on other threads is included.
#define CACHE_SIZES ->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
BENCHMARK(BM_CacheWrite) CACHE_SIZES;
BENCHMARK(BM_CacheRead) CACHE_SIZES;
BENCHMARK(BM_BuildJson) CACHE_SIZES;
BENCHMARK(BM_Gzip) CACHE_SIZES;
BENCHMARK(BM_Gunzip) CACHE_SIZES;
BENCHMARK(BM_Parse) CACHE_SIZES;

} // namespace
