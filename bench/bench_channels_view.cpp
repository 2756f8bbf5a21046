// The channels section per keystroke over 60,000 generated channels: the catalog query and the row model
// update it feeds (what the list view redraws from), plus the selection lookup. A frame lasts 16 ms.

#include "browse_models.h"
#include "models/catalog_query.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QStringList>

#include <memory>

using namespace orbanix;
using orbanix::ui::ChannelListModel;

namespace {

const QStringList kWords = {"globo", "sport",  "notícias", "kids", "HD", "FHD",  "cinema", "música",
                            "news",  "record", "band",     "rede", "tv", "mais", "brasil", "filmes"};

const IndexedCatalog& index60k() {
    static const auto index = [] {
        QRandomGenerator rng(7);
        auto c = std::make_shared<Catalog>();
        for (int i = 0; i < 40; ++i)
            c->liveCategories.append(ContentCategory{.categoryId = QStringLiteral("l%1").arg(i),
                                                     .categoryName = QStringLiteral("Categoria %1").arg(i)});
        for (int i = 0; i < 60000; ++i) {
            Channel ch;
            ch.streamId = QString::number(i + 1);
            ch.name = kWords[rng.bounded(int(kWords.size()))] + u' ' +
                      kWords[rng.bounded(int(kWords.size()))] + u' ' + QString::number(i);
            ch.num = int(rng.bounded(100000));
            ch.categoryId = QStringLiteral("l%1").arg(rng.bounded(40));
            ch.added = 1600000000 + rng.bounded(100000000);
            ch.tvArchive = rng.bounded(10) == 0;
            ch.tvArchiveDuration = ch.tvArchive ? 7 : 0;
            c->channels.append(std::move(ch));
        }
        return std::make_shared<IndexedCatalog>(c);
    }();
    return *index;
}

PlaylistState viewingState() {
    OrderedIdSet favourites;
    for (int i = 1; i <= 200; ++i)
        favourites.insert(QString::number(i * 271));
    return PlaylistState().copyWith(
        {.favoriteChannels = favourites, .lockedChannels = OrderedIdSet{"5", "50"}});
}

// One redraw of the list: the query, the model update, the selected row.
int redraw(ChannelListModel& rows, const QString& filter, ContentSort sort, const PlaylistState& state) {
    rows.setChannels(queryChannels(true, index60k(), QStringLiteral("__all__"), filter, sort, state), state);
    return rows.rowOf(QStringLiteral("30000"));
}

// Typing "sport" and erasing it again, one keystroke per iteration.
void BM_ChannelsKeystroke(benchmark::State& st) {
    const PlaylistState state = viewingState();
    const QStringList typed = {"", "s", "sp", "spo", "spor", "sport", "spor", "spo", "sp", "s"};
    ChannelListModel rows;
    redraw(rows, QString(), ContentSort::number, state);
    int i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(redraw(rows, typed[i++ % typed.size()], ContentSort::number, state));
    }
    st.counters["rows"] = double(rows.count());
}

// Choosing the next sort of the filter bar over every channel, one choice per iteration.
void BM_ChannelsResort(benchmark::State& st) {
    const PlaylistState state = viewingState();
    const ContentSort sorts[] = {ContentSort::number, ContentSort::nameAsc, ContentSort::nameDesc,
                                 ContentSort::added};
    ChannelListModel rows;
    redraw(rows, QString(), ContentSort::number, state);
    int i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(redraw(rows, QString(), sorts[++i % 4], state));
    }
    st.counters["rows"] = double(rows.count());
}

// A favourite toggled while every channel is listed: one row repainted.
void BM_ChannelsFavoriteToggle(benchmark::State& st) {
    const PlaylistState plain = viewingState();
    OrderedIdSet more = plain.favoriteChannels;
    more.insert(QStringLiteral("12345"));
    const PlaylistState toggled = plain.copyWith({.favoriteChannels = more});
    ChannelListModel rows;
    redraw(rows, QString(), ContentSort::number, plain);
    int i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(redraw(rows, QString(), ContentSort::number, ++i % 2 ? toggled : plain));
    }
}

} // namespace

BENCHMARK(BM_ChannelsKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelsResort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelsFavoriteToggle)->Unit(benchmark::kMillisecond);
