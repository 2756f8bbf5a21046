#include "models/catalog_query.h"

#include <QSet>

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>
#include <thread>
#include <tuple>

namespace orbanix {

namespace {

// Runs `movies` (the work on a catalog's movies) beside `rest` (the same for its channels and series) on
// a thread of its own when the movies are many, one after the other otherwise. Not a pool's thread: this
// usually runs on one already. A failure of either is thrown once both have ended.
template <typename M, typename R> void besideMovies(qsizetype movieCount, M movies, R rest) {
    constexpr qsizetype kBesideAbove = 20000;
    if (movieCount <= kBesideAbove) {
        rest();
        movies();
        return;
    }
    std::exception_ptr besideFailed;
    {
        const std::jthread beside([&movies, &besideFailed] {
            try {
                movies();
            } catch (...) {
                besideFailed = std::current_exception();
            }
        });
        rest();
    }
    if (besideFailed) std::rethrow_exception(besideFailed);
}

constexpr qsizetype kRecentChannelLimit = 12;
constexpr qsizetype kRecentlyAddedLimit = 20;
constexpr qsizetype kNoLimit = std::numeric_limits<qsizetype>::max();

std::u16string_view u16(QStringView s) {
    return {s.utf16(), size_t(s.size())};
}

double ratingKey(double r) {
    return std::isnan(r) ? -std::numeric_limits<double>::infinity() : r;
}

// Unsigned numbers that order as the signed ones do.
uint64_t orderedBits(int64_t v) {
    return uint64_t(v) ^ (uint64_t(1) << 63);
}
// The same for a rating that is not NaN; zero and minus zero are equal.
uint64_t orderedBits(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v == 0 ? 0.0 : v);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t(1) << 63);
}

const QString& nameOf(const Channel& c) {
    return c.name;
}
const QString& nameOf(const Movie& m) {
    return m.name;
}
const QString& nameOf(const Series& s) {
    return s.name;
}
const QString& idOf(const Channel& c) {
    return c.streamId;
}
const QString& idOf(const Movie& m) {
    return m.streamId;
}
const QString& idOf(const Series& s) {
    return s.seriesId;
}
int64_t dateOf(const Channel& c) {
    return c.added;
}
int64_t dateOf(const Movie& m) {
    return m.added;
}
int64_t dateOf(const Series& s) {
    return s.lastModified;
}

// Most names are plain ASCII: lower those in place instead of through a temporary text each.
void appendLowered(QString& keys, const QString& name) {
    const bool ascii = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        keys.append(name.toLower());
        return;
    }
    const qsizetype from = keys.size();
    keys.append(name);
    char16_t* out = reinterpret_cast<char16_t*>(keys.data()) + from;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (out[i] >= u'A' && out[i] <= u'Z') out[i] = char16_t(out[i] + (u'a' - u'A'));
}

// Item positions ordered by key (code unit by code unit, a key before the longer keys it starts), ties in
// catalog order. Comparing whole keys at random places of the key text is most of building an index, so
// keys are ordered by eight code units at a time (a word of two 64-bit halves), and only runs that agree
// on those go on to the next eight.
std::vector<int32_t> orderByKey(const IndexedCatalog::Names& idx) {
    struct Entry {
        uint64_t high, low;
        // How many of the word's units the key has, up to one more than a word: keys that end within the
        // word start the longer ones that share it (the rest of the word is zeros), so they go first.
        uint32_t units;
        int32_t position;
        bool sameWord(const Entry& o) const { return high == o.high && low == o.low && units == o.units; }
        bool operator<(const Entry& o) const {
            return std::tie(high, low, units, position) < std::tie(o.high, o.low, o.units, o.position);
        }
    };
    constexpr uint32_t kUnitsPerWord = 8;
    const size_t n = idx.keyStart.size() - 1;
    std::vector<Entry> entries(n);
    for (size_t i = 0; i < n; ++i)
        entries[i].position = int32_t(i);

    struct Run {
        size_t begin, end;
        uint32_t depth;
    };
    std::vector<Run> pending{{0, n, 0}};
    while (!pending.empty()) {
        const Run run = pending.back();
        pending.pop_back();
        const auto first = entries.begin() + std::ptrdiff_t(run.begin);
        const auto last = entries.begin() + std::ptrdiff_t(run.end);
        for (auto e = first; e != last; ++e) {
            const uint32_t from = idx.keyStart[size_t(e->position)] + run.depth;
            const uint32_t to = idx.keyStart[size_t(e->position) + 1];
            const uint32_t units = from < to ? std::min(to - from, kUnitsPerWord + 1) : 0;
            const char16_t* text = reinterpret_cast<const char16_t*>(idx.keyText.constData()) + from;
            uint64_t halves[2] = {0, 0};
            for (uint32_t j = 0; j < kUnitsPerWord; ++j)
                halves[j / 4] = (halves[j / 4] << 16) | (j < units ? text[j] : 0u);
            e->high = halves[0];
            e->low = halves[1];
            e->units = units;
        }
        std::sort(first, last);
        // Keys that agree on the whole word and go on past it are told apart by the next word.
        for (auto same = first; same != last;) {
            auto next = std::find_if(same + 1, last, [&](const Entry& e) { return !e.sameWord(*same); });
            if (same->units > kUnitsPerWord && next - same > 1)
                pending.push_back({size_t(same - entries.begin()), size_t(next - entries.begin()),
                                   run.depth + kUnitsPerWord});
            same = next;
        }
    }
    std::vector<int32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = entries[i].position;
    return order;
}

template <typename T> void buildNames(IndexedCatalog::Names& out, const QList<T>& items) {
    qsizetype chars = 0;
    for (const T& item : items)
        chars += nameOf(item).size();
    out.keyText.reserve(chars);
    out.keyStart.reserve(size_t(items.size()) + 1);
    for (const T& item : items) {
        out.keyStart.push_back(uint32_t(out.keyText.size()));
        appendLowered(out.keyText, nameOf(item));
    }
    out.keyStart.push_back(uint32_t(out.keyText.size()));
    out.byName = orderByKey(out);
}

template <typename T>
void buildSection(IndexedCatalog::Section& out, const QList<ContentCategory>& categories,
                  const QList<T>& items) {
    const qsizetype n = items.size();

    auto numberOf = [&](const QString& id) {
        auto it = out.categoryNumbers.constFind(id);
        if (it != out.categoryNumbers.constEnd()) return *it;
        const int32_t next = int32_t(out.categoryNumbers.size());
        out.categoryNumbers.insert(id, next);
        out.adultCategory.push_back(0);
        return next;
    };
    for (const ContentCategory& c : categories) {
        const int32_t number = numberOf(c.categoryId);
        if (c.looksAdult()) out.adultCategory[size_t(number)] = 1;
    }

    // One pass over the records gathers what the orders and look-ups need; the sorts then work on small
    // (key, position) pairs instead of reaching into the records.
    struct Keyed {
        uint64_t key;
        int32_t position;
        bool operator<(const Keyed& o) const { return key != o.key ? key < o.key : position < o.position; }
    };
    std::vector<Keyed> byDate(static_cast<size_t>(n)), byNumberOrRating(static_cast<size_t>(n));
    out.category.reserve(size_t(n));
    out.adultItem.reserve(size_t(n));
    out.idHashes.reserve(size_t(n));
    // Records of one category usually follow each other and share its id text: a repeat skips the lookup.
    const QChar* lastCategory = nullptr;
    qsizetype lastCategorySize = -1;
    int32_t lastNumber = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const T& item = items[i];
        const QString& categoryId = item.categoryId;
        if (categoryId.constData() != lastCategory || categoryId.size() != lastCategorySize) {
            lastNumber = numberOf(categoryId);
            lastCategory = categoryId.constData();
            lastCategorySize = categoryId.size();
        }
        out.category.push_back(lastNumber);
        if constexpr (std::is_same_v<T, Series>)
            out.adultItem.push_back(0);
        else
            out.adultItem.push_back(item.isAdult ? 1 : 0);
        out.idHashes.emplace_back(qHash(idOf(item)), int32_t(i));
        // Newest first.
        byDate[size_t(i)] = {~orderedBits(dateOf(item)), int32_t(i)};
        if constexpr (std::is_same_v<T, Channel>)
            byNumberOrRating[size_t(i)] = {orderedBits(int64_t(item.num)), int32_t(i)};
        else // Best first.
            byNumberOrRating[size_t(i)] = {~orderedBits(ratingKey(item.rating)), int32_t(i)};
    }
    std::sort(out.idHashes.begin(), out.idHashes.end());

    // Ties keep catalog order, so every answer is the same for the same input.
    auto positionsOf = [](std::vector<Keyed>& keyed) {
        std::sort(keyed.begin(), keyed.end());
        std::vector<int32_t> positions(keyed.size());
        for (size_t i = 0; i < keyed.size(); ++i)
            positions[i] = keyed[i].position;
        return positions;
    };
    out.byDate = positionsOf(byDate);
    out.byNumberOrRating = positionsOf(byNumberOrRating);
}

const QList<ContentCategory>& categoriesOf(const Catalog& c, CatalogSection s) {
    switch (s) {
    case CatalogSection::live:
        return c.liveCategories;
    case CatalogSection::movies:
        return c.movieCategories;
    case CatalogSection::series:
        return c.seriesCategories;
    }
    return c.liveCategories;
}

const QStringList& recentOf(const PlaylistState& st, CatalogSection s) {
    switch (s) {
    case CatalogSection::live:
        return st.recentChannels;
    case CatalogSection::movies:
        return st.recentMovies;
    case CatalogSection::series:
        return st.recentSeries;
    }
    return st.recentChannels;
}

const OrderedIdSet& favouritesOf(const PlaylistState& st, CatalogSection s) {
    switch (s) {
    case CatalogSection::live:
        return st.favoriteChannels;
    case CatalogSection::movies:
        return st.favoriteMovies;
    case CatalogSection::series:
        return st.favoriteSeries;
    }
    return st.favoriteChannels;
}

// By category number: the section's hidden categories and, while adult content is locked, its categories
// named with an adult word.
std::vector<uint8_t> blockedCategories(bool adultBlocked, const IndexedCatalog::Section& idx,
                                       CatalogSection section, const PlaylistState& state) {
    std::vector<uint8_t> blocked =
        adultBlocked ? idx.adultCategory : std::vector<uint8_t>(idx.adultCategory.size());
    for (const QString& id : state.hiddenCategories(section)) {
        const int32_t number = idx.categoryNumber(id);
        if (number >= 0) blocked[size_t(number)] = 1;
    }
    return blocked;
}

// The item order of a sort: the precomputed order and whether to walk it backwards.
struct Walk {
    const std::vector<int32_t>* order;
    bool reverse;
};

Walk walkFor(const IndexedCatalog::Section& idx, CatalogSection section, ContentSort sort) {
    switch (sort) {
    case ContentSort::added:
        return {&idx.byDate, false};
    case ContentSort::number:
        return section == CatalogSection::live ? Walk{&idx.byNumberOrRating, false}
                                               : Walk{&idx.byDate, false};
    case ContentSort::nameAsc:
        return {&idx.names().byName, false};
    case ContentSort::nameDesc:
        return {&idx.names().byName, true};
    case ContentSort::rating:
        // Channels have no rating: by number, like `number`.
        return {&idx.byNumberOrRating, false};
    }
    return {&idx.byDate, false};
}

// Marks (or unmarks) every item carrying one of `ids`.
template <typename T, typename Ids>
void markIds(std::vector<uint8_t>& mask, uint8_t value, const IndexedCatalog::Section& idx,
             const QList<T>& items, const Ids& ids) {
    for (const QString& id : ids)
        idx.forEachCandidate(id, [&](int32_t i) {
            if (idOf(items[i]) == id) mask[size_t(i)] = value;
        });
}

template <typename T>
CatalogItems<T> runQuery(bool adultBlocked, const IndexedCatalog& ic, const QList<T>& items,
                         CatalogSection section, const QString& categoryId, const QString& text,
                         ContentSort sort, const PlaylistState& state, qsizetype limit) {
    const IndexedCatalog::Section& idx = ic.section(section);
    const std::vector<uint8_t> blocked = blockedCategories(adultBlocked, idx, section, state);
    const QString needle = text.trimmed().toLower();
    const std::u16string_view needleView = u16(needle);
    const size_t n = size_t(items.size());

    enum class Pick { all, favourites, recent, category } pick = Pick::category;
    int32_t wanted = -1;
    if (categoryId == kAllCategoryId)
        pick = Pick::all;
    else if (categoryId == kFavouritesCategoryId)
        pick = Pick::favourites;
    else if (categoryId == kRecentCategoryId)
        pick = Pick::recent;
    else {
        wanted = idx.categoryNumber(categoryId);
        if (wanted < 0) return CatalogItems<T>(ic.catalogPtr(), {});
    }

    // Which items may be listed. The id sets are small, so their ids are looked up in the index instead of
    // testing every item's id against them.
    std::vector<uint8_t> keep(n, pick == Pick::all || pick == Pick::category ? 1 : 0);
    std::vector<std::pair<int, int32_t>> recent; // (place in the recent list, item)
    if (pick == Pick::favourites) markIds(keep, 1, idx, items, favouritesOf(state, section));
    if (pick == Pick::recent) {
        const QStringList& ids = recentOf(state, section);
        QSet<QString> seen;
        for (int p = 0; p < int(ids.size()); ++p) {
            if (seen.contains(ids[p])) continue; // an id listed twice keeps its most recent place
            seen.insert(ids[p]);
            idx.forEachCandidate(ids[p], [&](int32_t i) {
                if (idOf(items[i]) != ids[p]) return;
                keep[size_t(i)] = 1;
                recent.emplace_back(p, i);
            });
        }
    }
    if constexpr (std::is_same_v<T, Channel>) {
        if (adultBlocked) markIds(keep, 0, idx, items, state.lockedChannels);
    }

    // The filtering pass, in catalog order and over the index only.
    const IndexedCatalog::Names* names = needleView.empty() ? nullptr : &idx.names();
    for (size_t i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        const int32_t category = idx.category[i];
        if (blocked[size_t(category)] || (pick == Pick::category && category != wanted) ||
            (adultBlocked && idx.adultItem[i]) ||
            (names && u16(names->key(qsizetype(i))).find(needleView) == std::u16string_view::npos))
            keep[i] = 0;
    }

    std::vector<const T*> out;
    if (pick == Pick::recent) {
        // By recency, whatever the sort.
        std::sort(recent.begin(), recent.end());
        for (const auto& [p, i] : recent) {
            if (!keep[size_t(i)]) continue;
            out.push_back(&items[i]);
            if (qsizetype(out.size()) >= limit) break;
        }
        return CatalogItems<T>(ic.catalogPtr(), std::move(out));
    }

    const Walk walk = walkFor(idx, section, sort);
    const std::vector<int32_t>& order = *walk.order;
    auto visit = [&](int32_t i) {
        if (!keep[size_t(i)]) return true;
        out.push_back(&items[i]);
        return qsizetype(out.size()) < limit;
    };
    if (walk.reverse) {
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (!visit(*it)) break;
    } else {
        for (int32_t i : order)
            if (!visit(i)) break;
    }
    return CatalogItems<T>(ic.catalogPtr(), std::move(out));
}

// Channels the home screen's short lists leave out while adult content is locked.
bool lockedOnHome(const IndexedCatalog::Section& idx, const Channel& c, int32_t i,
                  const PlaylistState& state) {
    return idx.adultCategory[size_t(idx.category[size_t(i)])] || idx.adultItem[size_t(i)] ||
           state.lockedChannels.contains(c.streamId);
}

} // namespace

IndexedCatalog::IndexedCatalog(std::shared_ptr<const Catalog> catalog)
    : catalog_(std::move(catalog)) {
    if (!catalog_) catalog_ = Catalog::empty();
    // The index holds the catalog, so its lists are there to read when the names are wanted.
    live_.makeNames_ = [&items = catalog_->channels](Names& out) { buildNames(out, items); };
    movies_.makeNames_ = [&items = catalog_->movies](Names& out) { buildNames(out, items); };
    series_.makeNames_ = [&items = catalog_->series](Names& out) { buildNames(out, items); };
    besideMovies(
        catalog_->movies.size(),
        [this] { buildSection(movies_, catalog_->movieCategories, catalog_->movies); },
        [this] {
            buildSection(live_, catalog_->liveCategories, catalog_->channels);
            buildSection(series_, catalog_->seriesCategories, catalog_->series);
        });
}

const IndexedCatalog::Names& IndexedCatalog::Section::names() const {
    if (const Names* ready = ready_.load(std::memory_order_acquire)) return *ready;
    auto made = std::make_unique<Names>();
    if (makeNames_) makeNames_(*made);
    if (made->keyStart.empty()) made->keyStart.push_back(0);
    const std::lock_guard lock(namesMutex_);
    if (const Names* ready = ready_.load(std::memory_order_acquire)) return *ready;
    names_ = std::move(made);
    ready_.store(names_.get(), std::memory_order_release);
    return *names_;
}

void IndexedCatalog::prepareNames() const {
    besideMovies(
        catalog_->movies.size(), [this] { movies_.names(); },
        [this] {
            live_.names();
            series_.names();
        });
}

std::shared_ptr<const IndexedCatalog> IndexedCatalog::empty() {
    static const std::shared_ptr<const IndexedCatalog> instance =
        std::make_shared<IndexedCatalog>(Catalog::empty());
    return instance;
}

const IndexedCatalog::Section& IndexedCatalog::section(CatalogSection s) const {
    switch (s) {
    case CatalogSection::live:
        return live_;
    case CatalogSection::movies:
        return movies_;
    case CatalogSection::series:
        return series_;
    }
    return live_;
}

QList<ContentCategory> visibleCategories(const QString& allLabel, const Catalog& catalog,
                                         const QString& favoritesLabel, const QString& recentLabel,
                                         CatalogSection section, const PlaylistState& state) {
    const QList<ContentCategory>& categories = categoriesOf(catalog, section);
    const QStringList& recent = recentOf(state, section);
    const OrderedIdSet& hidden = state.hiddenCategories(section);

    QList<ContentCategory> rail;
    rail.reserve(categories.size() + 3);
    rail.append(ContentCategory{.categoryId = QString::fromUtf16(kAllCategoryId), .categoryName = allLabel});
    if (!recent.isEmpty())
        rail.append(ContentCategory{.categoryId = QString::fromUtf16(kRecentCategoryId),
                                    .categoryName = recentLabel,
                                    .count = int(recent.size())});
    rail.append(ContentCategory{.categoryId = QString::fromUtf16(kFavouritesCategoryId),
                                .categoryName = favoritesLabel});
    for (const ContentCategory& c : categories)
        if (!hidden.contains(c.categoryId)) rail.append(c);
    return rail;
}

ChannelList queryChannels(bool adultBlocked, const IndexedCatalog& catalog, const QString& categoryId,
                          const QString& filter, ContentSort sort, const PlaylistState& state) {
    return runQuery(adultBlocked, catalog, catalog.catalog().channels, CatalogSection::live, categoryId,
                    filter, sort, state, kNoLimit);
}

MovieList queryMovies(bool adultBlocked, const IndexedCatalog& catalog, const QString& categoryId,
                      ContentSort sort, const PlaylistState& state, const QString& search) {
    return runQuery(adultBlocked, catalog, catalog.catalog().movies, CatalogSection::movies, categoryId,
                    search, sort, state, kNoLimit);
}

SeriesList querySeries(bool adultBlocked, const IndexedCatalog& catalog, const QString& categoryId,
                       ContentSort sort, const PlaylistState& state, const QString& search) {
    return runQuery(adultBlocked, catalog, catalog.catalog().series, CatalogSection::series, categoryId,
                    search, sort, state, kNoLimit);
}

ChannelList favoriteChannels(bool adultBlocked, const IndexedCatalog& catalog, const PlaylistState& state) {
    const IndexedCatalog::Section& idx = catalog.live();
    const QList<Channel>& channels = catalog.catalog().channels;
    if (state.favoriteChannels.isEmpty()) return ChannelList(catalog.catalogPtr(), {});
    std::vector<uint8_t> keep(size_t(channels.size()), 0);
    markIds(keep, 1, idx, channels, state.favoriteChannels);
    std::vector<const Channel*> out;
    for (int32_t i : idx.byNumberOrRating) {
        if (!keep[size_t(i)]) continue;
        if (adultBlocked && lockedOnHome(idx, channels[i], i, state)) continue;
        out.push_back(&channels[i]);
    }
    return ChannelList(catalog.catalogPtr(), std::move(out));
}

ChannelList recentChannels(bool adultBlocked, const IndexedCatalog& catalog, const PlaylistState& state) {
    const IndexedCatalog::Section& idx = catalog.live();
    const QList<Channel>& channels = catalog.catalog().channels;
    const QStringList& recent = state.recentChannels;
    if (recent.isEmpty()) return ChannelList(catalog.catalogPtr(), {});

    // The last channel carrying each recent id.
    QHash<QString, int32_t> byId;
    byId.reserve(recent.size());
    for (const QString& id : recent) {
        int32_t last = -1;
        idx.forEachCandidate(id, [&](int32_t i) {
            if (channels[i].streamId == id) last = std::max(last, i);
        });
        byId.insert(id, last);
    }

    std::vector<const Channel*> out;
    for (const QString& id : recent) {
        const int32_t i = byId.value(id, -1);
        if (i < 0) continue;
        if (adultBlocked && lockedOnHome(idx, channels[i], i, state)) continue;
        out.push_back(&channels[i]);
        if (qsizetype(out.size()) == kRecentChannelLimit) break;
    }
    return ChannelList(catalog.catalogPtr(), std::move(out));
}

MovieList recentlyAddedMovies(bool adultBlocked, const IndexedCatalog& catalog, const PlaylistState& state) {
    return runQuery(adultBlocked, catalog, catalog.catalog().movies, CatalogSection::movies,
                    QString::fromUtf16(kAllCategoryId), {}, ContentSort::added, state, kRecentlyAddedLimit);
}

SeriesList recentlyAddedSeries(bool adultBlocked, const IndexedCatalog& catalog, const PlaylistState& state) {
    return runQuery(adultBlocked, catalog, catalog.catalog().series, CatalogSection::series,
                    QString::fromUtf16(kAllCategoryId), {}, ContentSort::added, state, kRecentlyAddedLimit);
}

namespace {

bool adultCategoryOf(const IndexedCatalog::Section& idx, const QString& categoryId) {
    const int32_t number = idx.categoryNumber(categoryId);
    return number >= 0 && idx.adultCategory[size_t(number)];
}

// The record of a section with that id, or null.
template <typename T>
const T* findById(const IndexedCatalog::Section& idx, const QList<T>& items, const QString& id) {
    const T* found = nullptr;
    idx.forEachCandidate(id, [&](int32_t i) {
        if (!found && idOf(items[i]) == id) found = &items[i];
    });
    return found;
}

} // namespace

bool adultChannel(const IndexedCatalog& catalog, const Channel& channel, const PlaylistState& state) {
    return channel.isAdult || adultCategoryOf(catalog.live(), channel.categoryId) ||
           state.lockedChannels.contains(channel.streamId);
}

bool adultMovie(const IndexedCatalog& catalog, const Movie& movie) {
    return movie.isAdult || adultCategoryOf(catalog.movies(), movie.categoryId);
}

bool adultSeries(const IndexedCatalog& catalog, const Series& series) {
    return adultCategoryOf(catalog.series(), series.categoryId);
}

bool adultMark(const IndexedCatalog& catalog, const PlaylistState& state, const WatchMark& mark) {
    const Catalog& c = catalog.catalog();
    if (mark.kind() == WatchMark::Kind::movie) {
        const Movie* movie = findById(catalog.movies(), c.movies, mark.subject());
        return movie && adultMovie(catalog, *movie);
    }
    if (mark.kind() == WatchMark::Kind::catchup) {
        const QString rest = mark.subject();
        const Channel* channel = findById(catalog.live(), c.channels, rest.left(rest.lastIndexOf(u':')));
        return channel && adultChannel(catalog, *channel, state);
    }
    if (mark.seriesId) {
        const Series* series = findById(catalog.series(), c.series, *mark.seriesId);
        return series && adultSeries(catalog, *series);
    }
    return false;
}

} // namespace orbanix
