// Global search over three playlists of the largest generated size (60,000 channels, 150,000 movies and
// 30,000 series each): the open one in memory, the other two as cached catalogs on disk.
//   first_results: from the search starting (the debounce has fired) until the first hits are published;
//                  the "all" counter is the time until the last playlist's hits are in.
//   superseded_quiet/N: a search is cleared N ms after it started (while it inflates or reads another
//                  catalog); the time until the process stops using CPU (less than 1 ms of CPU in a 5 ms
//                  window, so 5 ms is the finest figure).

#include "blocs/search_cubit.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/secret_box.h"
#include "repositories/xtream_client.h"
#include "shared/json.h"
#include "support/await_task.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <ctime>
#include <memory>

using namespace orbanix;

namespace {

const QStringList kWords = {"the",    "matrix",  "noite",  "amor",     "guerra", "ação",  "ÉPICO",   "dragon",
                            "cidade", "perdido", "último", "rei",      "star",   "Paris", "mar",     "Fogo",
                            "HD",     "FHD",     "sport",  "notícias", "kids",   "drama", "comédia", "vida"};

QString name(QRandomGenerator& rng, int words, int serial) {
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts << kWords[rng.bounded(int(kWords.size()))];
    return parts.join(u' ') + u' ' + QString::number(serial);
}

QList<ContentCategory> categories(const QString& prefix, int n) {
    QList<ContentCategory> out;
    for (int i = 0; i < n; ++i)
        out.append(ContentCategory{.categoryId = prefix + QString::number(i),
                                   .categoryName = i % 17 == 0 ? QStringLiteral("Adultos %1").arg(i)
                                                               : QStringLiteral("Categoria %1").arg(i)});
    return out;
}

std::shared_ptr<const Catalog> largeCatalog(quint32 seed) {
    QRandomGenerator rng(seed);
    auto c = std::make_shared<Catalog>();
    c->liveCategories = categories("l", 40);
    c->movieCategories = categories("m", 60);
    c->seriesCategories = categories("s", 30);
    const QString icons = QStringLiteral("http://img.example/p/");
    for (int i = 0; i < 60000; ++i) {
        Channel ch;
        ch.streamId = QString::number(i + 1);
        ch.name = name(rng, 2, i);
        ch.num = int(rng.bounded(100000));
        ch.categoryId = QStringLiteral("l%1").arg(rng.bounded(40));
        ch.streamIcon = icons + ch.streamId + QStringLiteral(".png");
        ch.added = 1600000000 + rng.bounded(100000000);
        c->channels.append(std::move(ch));
    }
    for (int i = 0; i < 150000; ++i) {
        Movie m;
        m.streamId = QString::number(i + 1);
        m.name = name(rng, 3, i);
        m.categoryId = QStringLiteral("m%1").arg(rng.bounded(60));
        m.streamIcon = icons + m.streamId + QStringLiteral(".jpg");
        m.added = 1600000000 + rng.bounded(100000000);
        m.rating = rng.bounded(100) / 10.0;
        c->movies.append(std::move(m));
    }
    for (int i = 0; i < 30000; ++i) {
        Series s;
        s.seriesId = QString::number(i + 1);
        s.name = name(rng, 2, i);
        s.categoryId = QStringLiteral("s%1").arg(rng.bounded(30));
        s.cover = icons + s.seriesId + QStringLiteral(".jpg");
        c->series.append(std::move(s));
    }
    return c;
}

// Three configured playlists, the first open in memory, the other two cached on disk.
struct Ground {
    QTemporaryDir dir;
    LocalStore store{dir.path() + QStringLiteral("/data")};
    SecretBox box{{.keyFilePath = dir.path() + QStringLiteral("/secret.key"), .useSecretService = false}};
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    ConfigRepository config{store, box};
    CatalogRepository repository{store, xtream, m3u};
    std::shared_ptr<const Catalog> open;
    Playlist openPlaylist;

    Ground() {
        await(config.load());
        for (int i = 0; i < 3; ++i) {
            Playlist p;
            p.kind = PlaylistKind::xtream;
            p.host = QStringLiteral("http://provider%1.example").arg(i);
            p.username = QStringLiteral("user");
            p.password = QStringLiteral("pass");
            p.name = QStringLiteral("Lista %1").arg(i + 1);
            p.id = Playlist::deriveId(p.kind, {.host = p.host, .username = p.username});
            await(config.addPlaylist(p));
            auto catalog = largeCatalog(42 + i);
            if (i == 0) {
                open = catalog;
                openPlaylist = p;
            } else {
                await(store.writeCatalog(p.id, CatalogCache::encodeCatalog(*catalog)));
            }
        }
    }
};

Ground& ground() {
    static Ground g;
    return g;
}

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void BM_GlobalSearchFirstResults(benchmark::State& st, QString query) {
    Ground& g = ground();
    SearchCubit cubit(g.repository, g.config, g.store);
    cubit.attachActive(g.open, g.openPlaylist);
    cubit.setQuery(query);
    double allMs = 0;
    qsizetype hits = 0;
    for (auto _ : st) {
        QElapsedTimer clock;
        qint64 firstNs = -1;
        const QMetaObject::Connection c = QObject::connect(&cubit, &SearchCubit::stateChanged, [&] {
            if (firstNs < 0 && !cubit.state().hits.isEmpty()) firstNs = clock.nsecsElapsed();
        });
        clock.start();
        // Changing the scope searches at once: what the debounce timer starts after typing.
        await(cubit.toggleGlobal(true));
        QObject::disconnect(c);
        const qint64 totalNs = clock.nsecsElapsed();
        allMs += double(totalNs) / 1e6;
        hits = cubit.state().hits.size();
        // Without any hit the first answer is the last one.
        st.SetIterationTime(double(firstNs < 0 ? totalNs : firstNs) / 1e9);
    }
    st.counters["all_ms"] = allMs / double(st.iterations());
    st.counters["hits"] = double(hits);
}

// Runs the event loop for `ms` while sleeping in it: a loop that polls would itself keep the process busy.
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_SupersededSearchGoesQuiet(benchmark::State& st) {
    Ground& g = ground();
    SearchCubit cubit(g.repository, g.config, g.store);
    cubit.attachActive(g.open, g.openPlaylist);
    cubit.setQuery(QStringLiteral("dragon"));
    double worst = 0;
    for (auto _ : st) {
        auto running = cubit.toggleGlobal(true);
        // Let it get into inflating or reading another playlist's catalog.
        idle(int(st.range(0)));
        QElapsedTimer clock;
        clock.start();
        cubit.clear();
        cubit.setQuery(QStringLiteral("dragon")); // pending behind the debounce, not running
        // Quiet: under 1 ms of CPU in a 5 ms window.
        double quietAt = -1;
        while (clock.elapsed() < 5000) {
            const double before = cpuMs();
            idle(5);
            if (cpuMs() - before < 1.0) {
                quietAt = double(clock.nsecsElapsed()) / 1e6 - 5.0;
                break;
            }
        }
        await(std::move(running));
        worst = std::max(worst, quietAt);
        st.SetIterationTime(std::max(quietAt, 0.0) / 1e3);
    }
    st.counters["worst_ms"] = worst;
}

// A whole read of another playlist's cached catalog (gunzip and parse in one step), for comparison with
// the search below, which inflates and reads the same file a step at a time.
void BM_ReadCachedCatalog(benchmark::State& st) {
    Ground& g = ground();
    const QString id = g.config.playlists().at(1).id;
    for (auto _ : st) {
        std::optional<json::Document> doc = await(g.store.readCatalog(id));
        benchmark::DoNotOptimize(doc.has_value());
    }
}

// One other playlist's search, reading included.
void BM_SearchOneCachedCatalog(benchmark::State& st) {
    Ground& g = ground();
    const Playlist p = g.config.playlists().at(1);
    qsizetype n = 0;
    for (auto _ : st) {
        const QList<SearchHit> hits = await(searchCachedCatalog(g.store, p, QStringLiteral("dragon"), 15,
                                                                std::make_shared<std::atomic<bool>>(false)));
        n = hits.size();
    }
    st.counters["hits"] = double(n);
}

} // namespace

BENCHMARK(BM_ReadCachedCatalog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchOneCachedCatalog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_GlobalSearchFirstResults, common_word, QStringLiteral("dragon"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_GlobalSearchFirstResults, no_match, QStringLiteral("zzzz"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_SupersededSearchGoesQuiet)
    ->Arg(60)
    ->Arg(180)
    ->Arg(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
