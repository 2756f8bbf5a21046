// Provider ingest at three sizes of generated Xtream answers (S 2k/5k/1k, M 20k/50k/10k, L 60k/150k/30k
// channels/movies/series):
//   - XtreamToCatalog: the six list answers → records → counted catalog, the work of one sync after the
//     downloads (what runs on the background workers);
//   - SimdjsonParseOnly: the bare JSON parse of the same bytes, for comparison;
//   - CacheWrite: catalog → JSON → gzip → catalogo.json.gz (all off the UI thread, awaited);
//   - CacheOpen: catalogo.json.gz → gunzip → JSON → records, the repository's own read;
//   - ResidentCatalog: resident memory taken by one catalog held once (rss_delta_MB).

#include "repositories/catalog_records.h"
#include "repositories/catalog_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/sources/xtream_source.h"
#include "repositories/xtream_client.h"
#include "support/provider_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace orbanix;

namespace {

const test::GeneratedSizes& sizeOf(int64_t index) {
    static const test::GeneratedSizes sizes[] = {test::kSizeS, test::kSizeM, test::kSizeL};
    return sizes[index];
}

const char* labelOf(int64_t index) {
    return index == 0 ? "S" : index == 1 ? "M" : "L";
}

const test::XtreamListAnswers& answers(int64_t index) {
    static std::map<int64_t, test::XtreamListAnswers> cache;
    auto it = cache.find(index);
    if (it == cache.end()) it = cache.emplace(index, test::generateXtreamLists(sizeOf(index))).first;
    return it->second;
}

Catalog buildCatalog(const test::XtreamListAnswers& a) {
    const QByteArray type = "application/json";
    XtreamLists lists;
    lists.liveCategories = XtreamClient::categoriesFromBody(a.liveCategories, type);
    lists.channels = XtreamClient::channelsFromBody(a.liveStreams, type);
    lists.movieCategories = XtreamClient::categoriesFromBody(a.vodCategories, type);
    lists.movies = XtreamClient::moviesFromBody(a.vodStreams, type);
    lists.seriesCategories = XtreamClient::categoriesFromBody(a.seriesCategories, type);
    lists.series = XtreamClient::seriesFromBody(a.series, type);
    return XtreamSource::buildCatalog(std::move(lists), QDateTime::currentDateTime());
}

const std::shared_ptr<const Catalog>& catalogOf(int64_t index) {
    static std::map<int64_t, std::shared_ptr<const Catalog>> cache;
    auto it = cache.find(index);
    if (it == cache.end())
        it = cache.emplace(index, std::make_shared<const Catalog>(buildCatalog(answers(index)))).first;
    return it->second;
}

// The parts a repository needs; the clients are never asked anything here.
struct Repository {
    QTemporaryDir dir;
    LocalStore store{dir.path()};
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    CatalogRepository repo{store, xtream, m3u};
};

void setCounters(benchmark::State& state, int64_t bytes) {
    state.SetLabel(labelOf(state.range(0)));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
}

void XtreamToCatalog(benchmark::State& state) {
    const test::XtreamListAnswers& a = answers(state.range(0));
    for (auto _ : state) {
        Catalog c = buildCatalog(a);
        benchmark::DoNotOptimize(c.movies.size());
    }
    setCounters(state, a.totalBytes());
}

void SimdjsonParseOnly(benchmark::State& state) {
    const test::XtreamListAnswers& a = answers(state.range(0));
    for (auto _ : state) {
        for (const QByteArray* body : {&a.liveCategories, &a.liveStreams, &a.vodCategories, &a.vodStreams,
                                       &a.seriesCategories, &a.series}) {
            auto doc = json::Document::parse(*body);
            benchmark::DoNotOptimize(doc->root().size());
        }
    }
    setCounters(state, a.totalBytes());
}

void CacheWrite(benchmark::State& state) {
    const std::shared_ptr<const Catalog>& catalog = catalogOf(state.range(0));
    Repository r;
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray json = CatalogCache::encodeCatalog(*catalog);
        bytes = json.size();
        test::await(r.store.writeCatalog(u"pl_bench"_qs, json));
    }
    setCounters(state, bytes);
    state.counters["gz_MB"] =
        double(QFileInfo(r.store.playlistDir(u"pl_bench"_qs) + u"/catalogo.json.gz"_qs).size()) / 1e6;
}

// An open from the JSON cache file (the first open after the catalog changed), and from the records form
// made beside it (every open after that).
void CacheOpen(benchmark::State& state, bool records) {
    const std::shared_ptr<const Catalog>& catalog = catalogOf(state.range(0));
    Repository r;
    const QString id = u"pl_bench"_qs;
    const QByteArray json = CatalogCache::encodeCatalog(*catalog);
    test::await(r.store.writeCatalog(id, json));
    const QString form = r.store.playlistDir(id) + u"/catalogo.bin"_qs;
    if (records) {
        catalog_records::keep(r.store.rootPath(), id, catalog, r.store.catalogSourceKey(id));
        catalog_records::waitForWrites();
    }
    for (auto _ : state) {
        if (!records) {
            // The open makes the form in the background: wait for it, then drop it, off the clock.
            state.PauseTiming();
            catalog_records::waitForWrites();
            QFile::remove(form);
            state.ResumeTiming();
        }
        std::shared_ptr<const Catalog> read = test::await(r.repo.cache().readCatalog(id));
        if (!read || read->movies.size() != catalog->movies.size())
            state.SkipWithError("cache did not read back");
    }
    catalog_records::waitForWrites();
    setCounters(state, json.size());
    state.counters["form_MB"] = double(QFileInfo(form).size()) / 1e6;
}

int64_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return int64_t(resident) * 4096;
}

void ResidentCatalog(benchmark::State& state) {
    const test::XtreamListAnswers& a = answers(state.range(0));
    for (auto _ : state) {
        malloc_trim(0);
        const int64_t before = residentBytes();
        auto catalog = std::make_shared<const Catalog>(buildCatalog(a));
        malloc_trim(0); // the parsed answers are gone; what stays is the catalog
        const int64_t after = residentBytes();
        state.counters["rss_delta_MB"] = double(after - before) / 1e6;
        benchmark::DoNotOptimize(catalog->movies.size());
    }
    state.SetLabel(labelOf(state.range(0)));
}

BENCHMARK(XtreamToCatalog)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(SimdjsonParseOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(CacheWrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(CacheOpen, json, false)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(CacheOpen, records, true)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ResidentCatalog)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
