// The movies section per keystroke over 150,000 generated movies: the catalog query and the poster model
// update it feeds (what the grid redraws from), and a favourite toggled on the shown grid (the model
// repaints in place), and the order changed over every movie. A frame lasts 16 ms.

#include "browse_models.h"
#include "models/catalog_query.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace orbanix;
using orbanix::ui::PosterModel;

namespace {

const QStringList kWords = {"amor",  "guerra", "noite",  "cidade", "perdido", "último", "sombra", "vida",
                            "homem", "mulher", "missão", "casa",   "dark",    "star",   "king",   "love"};

const IndexedCatalog& index150k() {
    static const auto index = [] {
        QRandomGenerator rng(11);
        auto c = std::make_shared<Catalog>();
        for (int i = 0; i < 60; ++i)
            c->movieCategories.append(ContentCategory{.categoryId = QStringLiteral("v%1").arg(i),
                                                      .categoryName = QStringLiteral("Filmes %1").arg(i)});
        for (int i = 0; i < 150000; ++i) {
            Movie m;
            m.streamId = QString::number(i + 1);
            m.name = kWords[rng.bounded(int(kWords.size()))] + u' ' +
                     kWords[rng.bounded(int(kWords.size()))] + u' ' + QString::number(i);
            m.categoryId = QStringLiteral("v%1").arg(rng.bounded(60));
            m.rating = rng.bounded(100) / 10.0;
            m.added = 1600000000 + rng.bounded(100000000);
            m.streamIcon = QStringLiteral("http://img.example/p/") + m.streamId + QStringLiteral(".jpg");
            c->movies.append(std::move(m));
        }
        return std::make_shared<IndexedCatalog>(c);
    }();
    return *index;
}

PlaylistState viewingState() {
    OrderedIdSet favourites;
    for (int i = 1; i <= 300; ++i)
        favourites.insert(QString::number(i * 491));
    MarkMap marks;
    for (int i = 1; i <= 200; ++i) {
        WatchMark m;
        m.key = WatchMark::movieKey(QString::number(i * 733));
        m.positionMs = 20 * 60000;
        m.durationMs = 100 * 60000;
        marks.insert(m);
    }
    return PlaylistState().copyWith({.favoriteMovies = favourites, .marks = marks});
}

void redraw(PosterModel& posters, const QString& filter, ContentSort sort, const PlaylistState& state) {
    posters.setMovies(queryMovies(true, index150k(), QStringLiteral("__all__"), sort, state, filter), state,
                      true);
}

// Typing "missão" and erasing it again, one keystroke per iteration (the section's default order).
void BM_MoviesKeystroke(benchmark::State& st) {
    const PlaylistState state = viewingState();
    const QStringList typed = {"",       "m",     "mi",   "mis", "miss", "missã",
                               "missão", "missã", "miss", "mis", "mi",   "m"};
    PosterModel posters;
    redraw(posters, QString(), ContentSort::added, state);
    int i = 0;
    // Every keystroke must fit a frame, not only their mean: the slowest one is reported too.
    double slowestMs = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        redraw(posters, typed[i++ % typed.size()], ContentSort::added, state);
        benchmark::DoNotOptimize(posters.count());
        slowestMs = std::max(
            slowestMs,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    st.counters["rows"] = double(posters.count());
    st.counters["slowest_ms"] = slowestMs;
}

// A favourite toggled while every movie is shown: the same list again with another viewing state.
void BM_MoviesFavoriteToggle(benchmark::State& st) {
    PlaylistState state = viewingState();
    PosterModel posters;
    redraw(posters, QString(), ContentSort::added, state);
    for (auto _ : st) {
        OrderedIdSet favourites = state.favoriteMovies;
        if (!favourites.remove(QStringLiteral("75000"))) favourites.insert(QStringLiteral("75000"));
        state = state.copyWith({.favoriteMovies = favourites});
        redraw(posters, QString(), ContentSort::added, state);
        benchmark::DoNotOptimize(posters.count());
    }
    st.counters["rows"] = double(posters.count());
}

// Another order chosen while every movie is shown: the same rows, moved.
void BM_MoviesSortChange(benchmark::State& st) {
    const PlaylistState state = viewingState();
    PosterModel posters;
    redraw(posters, QString(), ContentSort::nameAsc, state);
    bool ascending = true;
    for (auto _ : st) {
        ascending = !ascending;
        redraw(posters, QString(), ascending ? ContentSort::nameAsc : ContentSort::nameDesc, state);
        benchmark::DoNotOptimize(posters.count());
    }
    st.counters["rows"] = double(posters.count());
}

} // namespace

BENCHMARK(BM_MoviesKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoviesFavoriteToggle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoviesSortChange)->Unit(benchmark::kMillisecond);
