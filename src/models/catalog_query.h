#pragma once

// What the browsing screens list: the category rail of a section, the items of a section filtered by
// category, typed text and the parental lock, sorted as chosen, and the short lists of the home screen.
//
// The queries run on every keystroke over a whole section (150,000 movies on large providers), so they
// work on an `IndexedCatalog`: the catalog plus what can be derived from it once per sync and never
// changes afterwards (lower-cased names, the category of every item as a small number, the providers'
// adult flags, a lookup of items by id, and the item order of every sort). A query then is one filtering
// pass over the index and one walk of a ready-made order, and its answer points into the shared catalog
// instead of copying records.

#include "models/catalog.h"
#include "models/playlist_state.h"

#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace orbanix {

enum class ContentSort { added, number, nameAsc, nameDesc, rating };

// Items of one shared catalog, in list order. Keeps the catalog alive, so the references stay valid as
// long as the list exists.
template <typename T> class CatalogItems {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(const T* const* p)
            : p_(p) {}
        const T& operator*() const { return **p_; }
        const T* operator->() const { return *p_; }
        const T& operator[](difference_type n) const { return *p_[n]; }
        const_iterator& operator++() { return ++p_, *this; }
        const_iterator operator++(int) { return const_iterator(p_++); }
        const_iterator& operator--() { return --p_, *this; }
        const_iterator operator--(int) { return const_iterator(p_--); }
        const_iterator& operator+=(difference_type n) { return p_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return p_ -= n, *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const_iterator a, const_iterator b) { return a.p_ - b.p_; }
        auto operator<=>(const const_iterator&) const = default;

    private:
        const T* const* p_ = nullptr;
    };

    CatalogItems() = default;
    CatalogItems(std::shared_ptr<const Catalog> owner, std::vector<const T*> items)
        : owner_(std::move(owner))
        , items_(std::move(items)) {}

    qsizetype size() const { return qsizetype(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    const T& operator[](qsizetype i) const { return *items_[size_t(i)]; }
    const T& at(qsizetype i) const { return *items_.at(size_t(i)); }
    const T& first() const { return *items_.front(); }
    const_iterator begin() const { return const_iterator(items_.data()); }
    const_iterator end() const { return const_iterator(items_.data() + items_.size()); }

    // The addresses of the records inside the shared catalog.
    const std::vector<const T*>& pointers() const { return items_; }
    const std::shared_ptr<const Catalog>& owner() const { return owner_; }

    // Copies of the records; for short lists only.
    QList<T> toList() const {
        QList<T> out;
        out.reserve(size());
        for (const T* item : items_)
            out.append(*item);
        return out;
    }

    // The same items (by identity) in the same order.
    bool operator==(const CatalogItems& o) const { return items_ == o.items_; }

private:
    std::shared_ptr<const Catalog> owner_;
    std::vector<const T*> items_;
};

using ChannelList = CatalogItems<Channel>;
using MovieList = CatalogItems<Movie>;
using SeriesList = CatalogItems<Series>;

// A catalog with everything the queries derive from it. Building one costs a few hundred milliseconds on
// the largest catalogs (run it on a background worker); it never changes afterwards and is shared between
// threads (the names, built on first use, are built once and then only read).
class IndexedCatalog {
public:
    // The lower-cased names and the name order: only a typed filter and the name sorts need them, so they
    // are built on first use (or ahead of it by `prepareNames`), not before the catalog can be shown.
    struct Names {
        QString keyText;                // every item's lower-cased name, one after the other
        std::vector<uint32_t> keyStart; // item i's name is keyText[keyStart[i], keyStart[i + 1])
        std::vector<int32_t> byName;    // item positions by lower-cased name, ascending

        QStringView key(qsizetype i) const {
            return QStringView(keyText).sliced(keyStart[size_t(i)],
                                               keyStart[size_t(i) + 1] - keyStart[size_t(i)]);
        }
    };

    struct Section {
        std::vector<int32_t> category;           // item i's category id as a number (see categoryNumbers)
        QHash<QString, int32_t> categoryNumbers; // every category id of the section's list and its items
        std::vector<uint8_t> adultCategory;      // by category number: the list names it with an adult word
        std::vector<int32_t> byDate;             // by `added` (series: `lastModified`), newest first
        // Channels: `num` ascending; movies, series: `rating` descending.
        std::vector<int32_t> byNumberOrRating;
        std::vector<uint8_t> adultItem; // item i is flagged adult by its provider (series never are)
        std::vector<std::pair<size_t, int32_t>> idHashes; // (hash of item id, item position), by hash

        // Calls `f(position)` for every item whose id hashes like `id` (the caller compares the ids).
        template <typename F> void forEachCandidate(const QString& id, F f) const {
            const size_t h = qHash(id);
            auto it =
                std::lower_bound(idHashes.begin(), idHashes.end(), std::pair<size_t, int32_t>(h, INT32_MIN));
            for (; it != idHashes.end() && it->first == h; ++it)
                f(it->second);
        }

        // -1 for an id that no category and no item of the section carries.
        int32_t categoryNumber(const QString& id) const { return categoryNumbers.value(id, -1); }

        // Built by the first caller. A caller that finds them still being built elsewhere builds its own
        // instead of waiting: the other build may be background work at the lowest priority. The first
        // build to finish is kept, and the names never change after that.
        const Names& names() const;

    private:
        friend class IndexedCatalog;
        std::function<void(Names&)> makeNames_;
        mutable std::mutex namesMutex_;
        mutable std::unique_ptr<const Names> names_;
        mutable std::atomic<const Names*> ready_{nullptr};
    };

    explicit IndexedCatalog(std::shared_ptr<const Catalog> catalog);
    IndexedCatalog(const IndexedCatalog&) = delete;
    IndexedCatalog& operator=(const IndexedCatalog&) = delete;

    // The index of the empty catalog; one shared instance.
    static std::shared_ptr<const IndexedCatalog> empty();

    const Catalog& catalog() const { return *catalog_; }
    const std::shared_ptr<const Catalog>& catalogPtr() const { return catalog_; }

    const Section& live() const { return live_; }
    const Section& movies() const { return movies_; }
    const Section& series() const { return series_; }
    const Section& section(CatalogSection s) const;

    // Builds every section's names now, so that no later query waits for them.
    void prepareNames() const;

private:
    std::shared_ptr<const Catalog> catalog_;
    Section live_;
    Section movies_;
    Section series_;
};

// The category rail of a section: "every item", "recently watched" (only when the section's recent list
// is not empty; its count is that list's length), "favourites", then the section's categories in catalog
// order without the hidden ones. Adult-named categories stay in the rail (they list nothing while locked).
QList<ContentCategory> visibleCategories(const QString& allLabel, const Catalog& catalog,
                                         const QString& favoritesLabel, const QString& recentLabel,
                                         CatalogSection section, const PlaylistState& state);

// The channels of a category ("__all__", "__fav__", "__recent__" or a category id) whose name contains the
// filter text (trimmed, case-insensitive), without hidden categories and, while `adultBlocked`, without
// adult categories, adult channels and locked channels. "__recent__" lists by recency and ignores `sort`.
ChannelList queryChannels(bool adultBlocked, const IndexedCatalog& catalog, const QString& categoryId,
                          const QString& filter, ContentSort sort, const PlaylistState& state);
// The same for movies (adult-flagged movies are left out while `adultBlocked`) and series.
MovieList queryMovies(bool adultBlocked, const IndexedCatalog& catalog, const QString& categoryId,
                      ContentSort sort, const PlaylistState& state, const QString& search = {});
SeriesList querySeries(bool adultBlocked, const IndexedCatalog& catalog, const QString& categoryId,
                       ContentSort sort, const PlaylistState& state, const QString& search = {});

// The favourite channels by number. Hidden categories do not filter it; the parental lock does.
ChannelList favoriteChannels(bool adultBlocked, const IndexedCatalog& catalog, const PlaylistState& state);
// Up to 12 recently watched channels, most recent first, filtered like `favoriteChannels`.
ChannelList recentChannels(bool adultBlocked, const IndexedCatalog& catalog, const PlaylistState& state);
// The 20 newest movies and series of the whole section, filtered like `queryMovies` / `querySeries`.
MovieList recentlyAddedMovies(bool adultBlocked, const IndexedCatalog& catalog, const PlaylistState& state);
SeriesList recentlyAddedSeries(bool adultBlocked, const IndexedCatalog& catalog, const PlaylistState& state);

// The parental rule for single titles, the one every path that lists or plays a title asks while adult
// content is locked: a channel in a category named with an adult word, flagged adult by its provider or
// locked by the user; a movie likewise (without the user's lock); a series in an adult-named category.
bool adultChannel(const IndexedCatalog& catalog, const Channel& channel, const PlaylistState& state);
bool adultMovie(const IndexedCatalog& catalog, const Movie& movie);
bool adultSeries(const IndexedCatalog& catalog, const Series& series);
// A resume mark by the title it names ("movie:", an episode's series, a "catchup:" channel). A mark whose
// title is no longer in the catalog cannot be opened and counts as not adult.
bool adultMark(const IndexedCatalog& catalog, const PlaylistState& state, const WatchMark& mark);

} // namespace orbanix
