// The first sync of a playlist as a person sees it: the largest generated catalog (60k channels, 150k
// movies, 30k series) from the local provider sending at about 50 MB/s, opened through the catalog state
// holder with the progress the screens show followed as they follow it.
//   - gap_ms: from the provider's last byte to the state holder's ready catalog (what the home rows show);
//   - sync_s: the whole first sync, from the open to the ready catalog;
//   - progress_update_max_ms: the longest the UI thread spent on one progress update (the screens' texts);
//   - progress_updates_per_s: how often the screens were told;
//   - ui_stall_max_ms: the longest the UI thread did not turn (a 1 ms timer's lateness) during the sync.
// One iteration is one cold sync into an empty data folder; run the program several times for the cold
// figure (the first sync in a fresh process): --benchmark_filter=FirstSync/cold.

#include "blocs/catalog_cubit.h"
#include "repositories/catalog_records.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/secret_box.h"
#include "repositories/xtream_client.h"
#include "support/await_task.h"
#include "support/provider_server.h"
#include "sync_status.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace orbanix;

namespace {

// 512 KB every 10 ms.
constexpr int kChunk = 512 * 1024;
constexpr int kChunkMs = 10;

test::ProviderServer& provider() {
    static test::ProviderServer* server = [] {
        auto* s = new test::ProviderServer(QCoreApplication::instance());
        const test::XtreamListAnswers lists = test::generateXtreamLists(test::kSizeL);
        for (const QString& action : test::ProviderServer::kListActions)
            s->setAction(action, test::ProviderReply{.body = lists.forAction(action),
                                                     .chunkBytes = kChunk,
                                                     .chunkIntervalMs = kChunkMs});
        s->setMaxConnections(1);
        if (!s->start()) qFatal("provider did not start");
        return s;
    }();
    return *server;
}

struct Measured {
    double gapMs = 0;
    double syncS = 0;
    double updateMaxMs = 0;
    double updatesPerS = 0;
    double stallMaxMs = 0;
};

Measured firstSync() {
    test::ProviderServer& server = provider();
    server.clearRequests();
    QTemporaryDir dir;
    LocalStore store(dir.path() + QStringLiteral("/data"));
    SecretBox box({.keyFilePath = dir.path() + QStringLiteral("/secret.key"), .useSecretService = false});
    ConfigRepository config(store, box);
    await(config.load());
    QNetworkAccessManager network;
    XtreamClient xtream(&network);
    M3uParser m3u(&network);
    CatalogRepository repo(store, xtream, m3u);
    CatalogCubit cubit(repo, config);
    Playlist p;
    p.kind = PlaylistKind::xtream;
    p.host = server.host();
    p.username = QStringLiteral("user1");
    p.password = QStringLiteral("pass1");
    p.name = QStringLiteral("Grande");
    p.id = Playlist::deriveId(p.kind, {.host = p.host, .username = p.username});
    await(config.addPlaylist(p));

    QElapsedTimer clock;
    clock.start();
    qint64 lastByteNs = -1;
    qint64 readyNs = -1;
    qint64 updateMaxNs = 0;
    int updates = 0;
    qint64 stallMaxNs = 0;
    qint64 tickNs = clock.nsecsElapsed();

    // The provider's last byte: its last answer (the series) all sent.
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        stallMaxNs = std::max(stallMaxNs, now - tickNs);
        tickNs = now;
        if (lastByteNs < 0 && server.countAction(QStringLiteral("get_series")) > 0 &&
            server.activeRequests() == 0)
            lastByteNs = now;
    });
    watch.start();

    // What the screens do with every update, timed on the UI thread.
    ui::SyncStatus status([](const QString& key) { return key; });
    std::shared_ptr<SyncControl> followed;
    qint64 updateStartNs = 0;
    QObject::connect(&cubit, &CatalogCubit::stateChanged, [&] {
        const CatalogState& s = cubit.state();
        if (s.status == CatalogStatus::ready && readyNs < 0) readyNs = clock.nsecsElapsed();
        if (s.sync && s.sync != followed) {
            followed = s.sync;
            QObject::connect(followed.get(), &SyncControl::progressChanged,
                             [&] { updateStartNs = clock.nsecsElapsed(); });
            status.follow(followed);
            QObject::connect(followed.get(), &SyncControl::progressChanged, [&] {
                updateMaxNs = std::max(updateMaxNs, clock.nsecsElapsed() - updateStartNs);
                ++updates;
            });
        }
    });
    const qint64 startNs = clock.nsecsElapsed();
    tickNs = startNs;
    await(cubit.open(p, AutoUpdatePolicy::daily));
    watch.stop();
    if (cubit.state().status != CatalogStatus::ready) qFatal("the sync failed");
    catalog_records::waitForWrites();
    const double syncS = double(readyNs - startNs) / 1e9;
    return Measured{.gapMs = double(readyNs - lastByteNs) / 1e6,
                    .syncS = syncS,
                    .updateMaxMs = double(updateMaxNs) / 1e6,
                    .updatesPerS = syncS > 0 ? updates / syncS : 0,
                    .stallMaxMs = double(stallMaxNs) / 1e6};
}

void report(benchmark::State& state, const Measured& m) {
    state.counters["gap_ms"] = m.gapMs;
    state.counters["sync_s"] = m.syncS;
    state.counters["progress_update_max_ms"] = m.updateMaxMs;
    state.counters["progress_updates_per_s"] = m.updatesPerS;
    state.counters["ui_stall_max_ms"] = m.stallMaxMs;
}

void BM_FirstSyncCold(benchmark::State& state) {
    provider();
    for (auto _ : state)
        report(state, firstSync());
}
BENCHMARK(BM_FirstSyncCold)->Name("FirstSync/cold")->Iterations(1)->Unit(benchmark::kSecond);

void BM_FirstSyncWarm(benchmark::State& state) {
    provider();
    firstSync();
    for (auto _ : state)
        report(state, firstSync());
}
BENCHMARK(BM_FirstSyncWarm)->Name("FirstSync/warm")->Iterations(3)->Unit(benchmark::kSecond);

} // namespace
