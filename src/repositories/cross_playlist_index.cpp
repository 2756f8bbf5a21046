/*
 * Finds the same channel in other playlists and searches the catalogs of all of them.
 * channelIndex() keeps one index per playlist, keyed by normalized channel name and valid while
 * the catalog file's stamp is unchanged; alternativesFor() looks names up in it, and
 * prepareChannelIndexes() builds it ahead of need. Search does not use the index but goes through
 * whole catalogs with searchIn(). Since this object can go away while a coroutine is suspended,
 * the index code checks life_ before it touches members again.
 */
#include "repositories/cross_playlist_index.h"

#include "repositories/catalog_cache.h"
#include "repositories/catalog_records.h"
#include "shared/json_utils.h"
#include "shared/text_match.h"

#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>
#include <utility>

namespace orbanix {

namespace {

// Called with one section's categories at a time, so an id that means an adult category among
// movies does not mark a live channel with the same id.
QSet<QString> adultCategoryIds(const QList<ContentCategory>& categories) {
    QSet<QString> ids;
    for (const ContentCategory& c : categories)
        if (c.looksAdult()) ids.insert(c.categoryId);
    return ids;
}

} // namespace

CrossPlaylistIndex::CrossPlaylistIndex(LocalStore& store, CatalogCache& cache)
    : store_(store)
    , cache_(cache) {}

// When several channels normalize to the same name, the first in catalog order is kept. A name
// that normalizes to nothing is left out, since such channels would all match each other.
CrossPlaylistIndex::ChannelIndex CrossPlaylistIndex::ChannelIndex::of(const Catalog& catalog) {
    ChannelIndex index;
    index.adultCategories = adultCategoryIds(catalog.liveCategories);
    index.byMatchKey.reserve(catalog.channels.size());
    for (const Channel& c : catalog.channels) {
        QString key = normalizeChannelName(c.name);
        if (!key.isEmpty() && !index.byMatchKey.contains(key)) index.byMatchKey.insert(std::move(key), c);
    }
    return index;
}

// Returns the index for the file as it is now, or null when there is no file or nothing readable.
// Only one build per playlist runs at a time: later callers wait for it and start the loop again.
// The sources are tried from cheapest to dearest: the catalog in memory, the records form, the
// head of the JSON file, then the whole file.
QCoro::Task<std::shared_ptr<const CrossPlaylistIndex::ChannelIndex>>
CrossPlaylistIndex::channelIndex(QString playlistId) {
    const std::weak_ptr<int> life = life_;
    std::optional<LocalStore::FileStamp> stamp;
    for (;;) {
        // Read again on every pass, because the file may have been replaced or removed while this
        // call waited for another build.
        stamp = store_.catalogStamp(playlistId);
        if (!stamp) {
            channelIndexes_.remove(playlistId);
            co_return std::shared_ptr<const ChannelIndex>();
        }
        if (const auto it = channelIndexes_.constFind(playlistId);
            it != channelIndexes_.cend() && it->stamp == *stamp)
            co_return it->index;
        const auto building = indexBuilds_.constFind(playlistId);
        if (building == indexBuilds_.cend()) break;
        // The copied pointer keeps the future alive, as the builder removes its entry from
        // indexBuilds_ before it finishes the promise.
        const std::shared_ptr<QFuture<void>> other = *building;
        co_await *other;
        if (life.expired()) co_return std::shared_ptr<const ChannelIndex>();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Registered before the first co_await of the build, so a caller that comes in while it is
    // suspended waits instead of building the same index twice.
    indexBuilds_.insert(playlistId, std::make_shared<QFuture<void>>(promise->future()));

    auto made = std::make_shared<std::shared_ptr<const ChannelIndex>>();
    std::exception_ptr failure;
    try {
        const std::shared_ptr<const Catalog> held = cache_.heldCatalog(playlistId, *stamp);
        if (held) {
            // Made from the catalog in memory: nothing is decoded and the index shares its texts.
            auto job = [held] { return std::make_shared<const ChannelIndex>(ChannelIndex::of(*held)); };
            *made = co_await QtConcurrent::run(job);
        } else {
            // From the records form when there is one for the file as it is: its channels come first, so the
            // movies and series are not read at all.
            auto channels = std::make_shared<std::shared_ptr<const Catalog>>();
            LocalStore::RecordsReader readChannels =
                catalog_records::decodeInto(channels, catalog_snapshot::Part::channels);
            const std::optional<LocalStore::FileStamp> fromForm =
                co_await store_.readCatalogRecords(playlistId, std::move(readChannels));
            if (fromForm && *channels) {
                auto job = [held = *channels] {
                    return std::make_shared<const ChannelIndex>(ChannelIndex::of(*held));
                };
                *made = co_await QtConcurrent::run(job);
            }
        }
        if (!held && !*made && !life.expired()) {
            // The channels come before the movies and series in the cache file, so only its head is inflated
            // and read; should that not read as a catalog, the whole file is read the usual way.
            auto readHead = [made](std::string_view head) {
                // The head is the text up to the end of the channels, closed so that it parses by
                // itself: an object with channels c1 and c2 followed by movies is read as one
                // holding only c1 and c2. Returning false sends the build on to the whole file.
                const std::optional<Catalog> c = Catalog::fromJsonText(head);
                if (!c) return false;
                *made = std::make_shared<const ChannelIndex>(ChannelIndex::of(*c));
                return true;
            };
            // The head ends where the channel list's closing bracket starts.
            const bool fromHead = co_await store_.readCatalogHead(
                playlistId, QByteArrayLiteral("],\"movies\":"), QByteArrayLiteral("]}"), std::move(readHead));
            if (!fromHead && !life.expired()) {
                const std::shared_ptr<const Catalog> catalog = co_await cache_.readCatalog(playlistId);
                if (catalog && !life.expired()) {
                    auto job = [catalog] {
                        return std::make_shared<const ChannelIndex>(ChannelIndex::of(*catalog));
                    };
                    *made = co_await QtConcurrent::run(job);
                }
            }
        }
    } catch (...) {
        // Held back instead of leaving at once, so that the build entry is removed and the promise
        // finished first; otherwise waiters would stay suspended on it.
        failure = std::current_exception();
    }
    const bool alive = !life.expired();
    if (alive) {
        // Recorded before the waiters wake, so they find the index (or no build) when they look again.
        indexBuilds_.remove(playlistId);
        if (!failure && *made)
            channelIndexes_.insert(playlistId, IndexEntry{.stamp = *stamp, .index = *made});
    }
    // Finished even when this object is gone or the build failed. Waiters then check life_, and
    // after a failure the first to look again finds no entry and starts its own build.
    promise->finish();
    if (!alive) co_return std::shared_ptr<const ChannelIndex>();
    if (failure) std::rethrow_exception(failure);
    co_return *made;
}

// Never starts a build; an index made from an earlier state of the file counts as absent.
bool CrossPlaylistIndex::_hasChannelIndex(const QString& playlistId) const {
    const std::optional<LocalStore::FileStamp> stamp = store_.catalogStamp(playlistId);
    const auto it = channelIndexes_.constFind(playlistId);
    return stamp && it != channelIndexes_.cend() && it->stamp == *stamp;
}

// Drops the indexes and held catalogs of playlists not in the list, then builds the rest one after
// another, so that only one of them is being read for this call at a time. One playlist's failure
// does not stop the next.
QCoro::Task<void> CrossPlaylistIndex::prepareChannelIndexes(QList<Playlist> playlists) {
    const std::weak_ptr<int> life = life_;
    QSet<QString> ids;
    for (const Playlist& p : std::as_const(playlists))
        ids.insert(p.id);
    for (auto it = channelIndexes_.begin(); it != channelIndexes_.end();)
        it = ids.contains(it.key()) ? std::next(it) : channelIndexes_.erase(it);
    cache_.keepHeldOnly(ids);
    for (const Playlist& p : std::as_const(playlists)) {
        try {
            co_await channelIndex(p.id);
        } catch (...) {
            // A zap will try again and show what it finds.
        }
        if (life.expired()) co_return;
    }
}

// Gives at most one channel per other playlist, in list order. Playlists without a catalog are
// skipped, and a channel counts as adult by its own mark or by its category.
QCoro::Task<QList<AlternativeSource>>
CrossPlaylistIndex::alternativesFor(Channel channel, QString openPlaylistId, QList<Playlist> playlists) {
    QList<AlternativeSource> out;
    const QString matchKey = normalizeChannelName(channel.name);
    if (matchKey.isEmpty()) co_return out;
    for (const Playlist& other : playlists) {
        if (other.id == openPlaylistId) continue;
        const std::shared_ptr<const ChannelIndex> index = co_await channelIndex(other.id);
        if (!index) continue;
        const auto found = index->byMatchKey.constFind(matchKey);
        if (found != index->byMatchKey.cend())
            out.append(AlternativeSource{.playlist = other,
                                         .channel = *found,
                                         .adult = found->isAdult ||
                                                  index->adultCategories.contains(found->categoryId)});
    }
    co_return out;
}

// Hits come in catalog order, live first, then movies, then series, and are not ranked. The limit
// applies to each section separately: with 15, a query matching 40 channels and 3 movies gives 18
// hits. A query that folds to fewer than two characters finds nothing.
QList<SearchHit> CrossPlaylistIndex::searchIn(const Catalog& catalog, const Playlist& playlist,
                                              const QString& query, int limitPerSection) {
    QList<SearchHit> hits;
    const QString needle = foldedNeedle(query.trimmed());
    if (needle.size() < 2) return hits;
    const auto matches = [&](const QString& name) { return containsIgnoringCase(name, needle); };

    const QSet<QString> adultLive = adultCategoryIds(catalog.liveCategories);
    int taken = 0;
    for (const Channel& c : catalog.channels) {
        if (taken >= limitPerSection) break;
        if (!matches(c.name)) continue;
        ++taken;
        hits.append(SearchHit{.playlistId = playlist.id,
                              .playlistName = playlist.name,
                              .section = CatalogSection::live,
                              .title = c.name,
                              .image = c.streamIcon,
                              .channel = c,
                              .movie = {},
                              .series = {},
                              .adult = c.isAdult || adultLive.contains(c.categoryId)});
    }
    const QSet<QString> adultMovies = adultCategoryIds(catalog.movieCategories);
    taken = 0;
    for (const Movie& m : catalog.movies) {
        if (taken >= limitPerSection) break;
        if (!matches(m.name)) continue;
        ++taken;
        hits.append(SearchHit{.playlistId = playlist.id,
                              .playlistName = playlist.name,
                              .section = CatalogSection::movies,
                              .title = m.name,
                              .image = m.streamIcon,
                              .channel = {},
                              .movie = m,
                              .series = {},
                              .adult = m.isAdult || adultMovies.contains(m.categoryId)});
    }
    // Series are marked adult through their category alone, unlike channels and movies, which also
    // carry a mark of their own.
    const QSet<QString> adultSeries = adultCategoryIds(catalog.seriesCategories);
    taken = 0;
    for (const Series& s : catalog.series) {
        if (taken >= limitPerSection) break;
        if (!matches(s.name)) continue;
        ++taken;
        hits.append(SearchHit{.playlistId = playlist.id,
                              .playlistName = playlist.name,
                              .section = CatalogSection::series,
                              .title = s.name,
                              .image = s.cover,
                              .channel = {},
                              .movie = {},
                              .series = s,
                              .adult = adultSeries.contains(s.categoryId)});
    }
    return hits;
}

// The open playlist is searched in the catalog the caller passes, and is skipped if that is null;
// the others are read through the cache. Without an open id, every playlist is read.
QCoro::Task<QList<SearchHit>> CrossPlaylistIndex::searchEverywhere(std::shared_ptr<const Catalog> openCatalog,
                                                                   std::optional<QString> openPlaylistId,
                                                                   QList<Playlist> playlists, QString query) {
    QList<SearchHit> hits;
    // Tested here as well as in searchIn(), so that a query too short to match does not cause any
    // catalog to be read.
    if (query.trimmed().size() < 2) co_return hits;
    for (const Playlist& p : playlists) {
        std::shared_ptr<const Catalog> catalog = openCatalog;
        if (!openPlaylistId || p.id != *openPlaylistId) catalog = co_await cache_.readCatalog(p.id);
        if (!catalog || catalog->isEmpty()) continue;
        hits.append(searchIn(*catalog, p, query, 15));
    }
    co_return hits;
}

} // namespace orbanix
