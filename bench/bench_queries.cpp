// The catalog queries the browsing screens run on every keystroke, and the name search, over a generated
// large catalog (60,000 channels, 150,000 movies, 30,000 series). A frame lasts 16 ms.

#include "models/catalog_query.h"
#include "repositories/catalog_repository.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QStringList>

#include <memory>

using namespace orbanix;

namespace {

// The searches registered at the end draw on these words: "drag" is only the start of "dragon",
// and "épico" is stored here in capitals. Changing a word changes what they can match.
const QStringList kWords = {"the",    "matrix",  "noite",  "amor",     "guerra", "ação",  "ÉPICO",   "dragon",
                            "cidade", "perdido", "último", "rei",      "star",   "Paris", "mar",     "Fogo",
                            "HD",     "FHD",     "sport",  "notícias", "kids",   "drama", "comédia", "vida"};

// Words are drawn with repetition, and each draw moves the caller's generator on. The serial at
// the end keeps names distinct: two words and serial 7 can give "star mar 7".
QString name(QRandomGenerator& rng, int words, int serial) {
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts << kWords[rng.bounded(int(kWords.size()))];
    return parts.join(u' ') + u' ' + QString::number(serial);
}

// Ids run from the prefix with 0 to the prefix with n - 1. Every 17th name, starting with the
// first, is an "Adultos" one: for n = 40 those are 0, 17 and 34.
QList<ContentCategory> categories(const QString& prefix, int n) {
    QList<ContentCategory> out;
    for (int i = 0; i < n; ++i)
        out.append(ContentCategory{.categoryId = prefix + QString::number(i),
                                   .categoryName = i % 17 == 0 ? QStringLiteral("Adultos %1").arg(i)
                                                               : QStringLiteral("Categoria %1").arg(i)});
    return out;
}

// The fixed seed gives the same catalog on each run, so timings can be compared. One generator
// serves all three loops: adding, dropping or moving a draw changes the values after it. The
// bounds used for category ids (40, 60, 30) must not exceed the counts created here, or items
// would point at categories that don't exist.
std::shared_ptr<const Catalog> largeCatalog() {
    QRandomGenerator rng(42);
    auto c = std::make_shared<Catalog>();
    c->liveCategories = categories("l", 40);
    c->movieCategories = categories("m", 60);
    c->seriesCategories = categories("s", 30);
    for (int i = 0; i < 60000; ++i) {
        Channel ch;
        // Ids start at 1 and are counted separately for each kind, so "5" is a channel, a movie
        // and a series at once. viewingState() picks its ids from these ranges.
        ch.streamId = QString::number(i + 1);
        ch.name = name(rng, 2, i);
        // Numbers can repeat, being independent draws from 0 to 99,999, so an order by number has
        // to cope with ties.
        ch.num = int(rng.bounded(100000));
        ch.categoryId = QStringLiteral("l%1").arg(rng.bounded(40));
        ch.added = 1600000000 + rng.bounded(100000000);
        ch.isAdult = rng.bounded(100) == 0;
        c->channels.append(std::move(ch));
    }
    for (int i = 0; i < 150000; ++i) {
        Movie m;
        m.streamId = QString::number(i + 1);
        m.name = name(rng, 3, i);
        m.categoryId = QStringLiteral("m%1").arg(rng.bounded(60));
        m.added = 1600000000 + rng.bounded(100000000);
        // One of 100 values from 0.0 to 9.9, so about 1,500 movies share each rating and the order
        // by rating is full of ties.
        m.rating = rng.bounded(100) / 10.0;
        m.isAdult = rng.bounded(200) == 0;
        c->movies.append(std::move(m));
    }
    for (int i = 0; i < 30000; ++i) {
        Series s;
        s.seriesId = QString::number(i + 1);
        s.name = name(rng, 2, i);
        s.categoryId = QStringLiteral("s%1").arg(rng.bounded(30));
        s.lastModified = 1600000000 + rng.bounded(100000000);
        s.rating = rng.bounded(100) / 10.0;
        c->series.append(std::move(s));
    }
    return c;
}

// Built on the first call and then shared. The benchmarks fetch it before their loops, so
// generating the catalog isn't part of their time.
const IndexedCatalog& indexL() {
    static const auto index = std::make_shared<IndexedCatalog>(largeCatalog());
    return *index;
}

// The same ids serve as channels and movies. The recent ones end at 40 * 997 = 39,880 and exist in
// both. The favourites end at 200 * 331 = 66,200: all are movies, but the last 19, from 60,242 on,
// match no channel.
PlaylistState viewingState() {
    QStringList recent;
    for (int i = 1; i <= 40; ++i)
        recent << QString::number(i * 997);
    OrderedIdSet favourites;
    for (int i = 1; i <= 200; ++i)
        favourites.insert(QString::number(i * 331));
    // The hidden categories differ from "m7" and "l5", which the single-category queries below ask
    // for.
    return PlaylistState()
        .copyWith({.favoriteChannels = favourites,
                   .favoriteMovies = favourites,
                   .recentChannels = recent,
                   .recentMovies = recent,
                   .lockedChannels = OrderedIdSet{"5", "50", "500"}})
        .withHiddenCategories(CatalogSection::movies, OrderedIdSet{"m3", "m9"})
        .withHiddenCategories(CatalogSection::live, OrderedIdSet{"l2"});
}

// Each pass indexes the same catalog afresh. Preparing the names and destroying the index both
// fall inside the loop, so they count towards the time.
void BM_IndexBuild(benchmark::State& st) {
    const auto catalog = indexL().catalogPtr();
    for (auto _ : st) {
        IndexedCatalog index(catalog);
        index.prepareNames();
        benchmark::DoNotOptimize(index.movies().names().byName.data());
    }
}

void BM_QueryMovies(benchmark::State& st, QString category, QString search, ContentSort sort) {
    const IndexedCatalog& index = indexL();
    const PlaylistState state = viewingState();
    qsizetype n = 0;
    for (auto _ : st) {
        MovieList list = queryMovies(true, index, category, sort, state, search);
        // The inputs stay the same between passes, so the last pass's count, reported after the
        // loop, holds for the whole run.
        n = list.size();
        benchmark::DoNotOptimize(list.pointers().data());
    }
    st.counters["items"] = double(n);
}

void BM_QueryChannels(benchmark::State& st, QString category, QString filter, ContentSort sort) {
    const IndexedCatalog& index = indexL();
    const PlaylistState state = viewingState();
    qsizetype n = 0;
    for (auto _ : st) {
        ChannelList list = queryChannels(true, index, category, filter, sort, state);
        n = list.size();
        benchmark::DoNotOptimize(list.pointers().data());
    }
    st.counters["items"] = double(n);
}

void BM_QuerySeries(benchmark::State& st, QString search, ContentSort sort) {
    const IndexedCatalog& index = indexL();
    const PlaylistState state = viewingState();
    for (auto _ : st) {
        SeriesList list = querySeries(true, index, QStringLiteral("__all__"), sort, state, search);
        benchmark::DoNotOptimize(list.pointers().data());
    }
}

// The four lists are built in one pass and reported as a single time, so a slowdown here doesn't
// tell which of them caused it.
void BM_HomeLists(benchmark::State& st) {
    const IndexedCatalog& index = indexL();
    const PlaylistState state = viewingState();
    for (auto _ : st) {
        benchmark::DoNotOptimize(favoriteChannels(true, index, state).size());
        benchmark::DoNotOptimize(recentChannels(true, index, state).size());
        benchmark::DoNotOptimize(recentlyAddedMovies(true, index, state).size());
        benchmark::DoNotOptimize(recentlyAddedSeries(true, index, state).size());
    }
}

// Takes the plain catalog, not the index the queries above work on. The playlist is a local one
// with just an id and a name, made before the loop.
void BM_SearchIn(benchmark::State& st, QString query) {
    const Catalog& catalog = indexL().catalog();
    Playlist playlist;
    playlist.id = QStringLiteral("pl_0123456789abcdef");
    playlist.name = QStringLiteral("Grande");
    qsizetype n = 0;
    for (auto _ : st) {
        const QList<SearchHit> hits = CrossPlaylistIndex::searchIn(catalog, playlist, query);
        n = hits.size();
        benchmark::DoNotOptimize(hits.constData());
    }
    st.counters["hits"] = double(n);
}

} // namespace

// The count is fixed at three passes, so the library doesn't choose one itself.
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_QueryMovies, all_search_name, QStringLiteral("__all__"), QStringLiteral("drag"),
                  ContentSort::nameAsc)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryMovies, all_search_rating, QStringLiteral("__all__"), QStringLiteral("noite amor"),
                  ContentSort::rating)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryMovies, all_nosearch_name_desc, QStringLiteral("__all__"), QString(),
                  ContentSort::nameDesc)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryMovies, all_nosearch_added, QStringLiteral("__all__"), QString(),
                  ContentSort::added)
    ->Unit(benchmark::kMillisecond);
// One category holds about 150,000 / 60 = 2,500 movies, against the whole catalog in the cases
// above.
BENCHMARK_CAPTURE(BM_QueryMovies, category_search, QStringLiteral("m7"), QStringLiteral("a"),
                  ContentSort::nameAsc)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryMovies, favourites, QStringLiteral("__fav__"), QString(), ContentSort::rating)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryMovies, recent, QStringLiteral("__recent__"), QString(), ContentSort::nameAsc)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryChannels, all_number, QStringLiteral("__all__"), QString(), ContentSort::number)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryChannels, all_filter_name, QStringLiteral("__all__"), QStringLiteral("sport"),
                  ContentSort::nameAsc)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryChannels, category_added, QStringLiteral("l5"), QString(), ContentSort::added)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuerySeries, search_rating, QStringLiteral("rei"), ContentSort::rating)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeLists)->Unit(benchmark::kMillisecond);
// Two letters found in several list words, such as "matrix", "mar" and "drama".
BENCHMARK_CAPTURE(BM_SearchIn, two_letters, QStringLiteral("ma"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchIn, rare_word, QStringLiteral("épico dragon"))->Unit(benchmark::kMillisecond);
// No list word contains this and serials are digits, so no generated name does either: the case
// times a search that finds no name.
BENCHMARK_CAPTURE(BM_SearchIn, no_match, QStringLiteral("zzzz"))->Unit(benchmark::kMillisecond);
