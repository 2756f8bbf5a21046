#pragma once

// Everything about the playlists' catalogs, by job, each part its own unit:
// - `CatalogSources`: which source (Xtream, M3U) downloads a playlist's catalog, details and guides;
// - `CatalogCache`: the cache file and its freshness, syncing, the details caches;
// - `ViewingStateStore`: the viewing state (estado.json);
// - `CrossPlaylistIndex`: the same channel in other playlists, and search over all of them;
// - `CatalogGuides`: channel guides, from the open playlist or another.
// This object only makes and owns them, in dependency order.

#include "repositories/catalog_cache.h"
#include "repositories/catalog_guides.h"
#include "repositories/cross_playlist_index.h"
#include "repositories/sources/catalog_sources.h"
#include "repositories/viewing_state_store.h"

#include <QDateTime>

#include <functional>

namespace orbanix {

class LocalStore;
class M3uParser;
class XtreamClient;

class CatalogRepository {
public:
    using Clock = std::function<QDateTime()>;

    // `now` is the clock of sync times, refresh ages and the guide caches; the device clock by default.
    CatalogRepository(LocalStore& store, XtreamClient& xtream, M3uParser& m3u, Clock now = {});
    CatalogRepository(const CatalogRepository&) = delete;
    CatalogRepository& operator=(const CatalogRepository&) = delete;

    CatalogSources& sources() { return sources_; }
    CatalogCache& cache() { return cache_; }
    ViewingStateStore& viewing() { return viewing_; }
    CrossPlaylistIndex& index() { return index_; }
    CatalogGuides& guides() { return guides_; }

private:
    Clock now_;
    CatalogSources sources_;
    CatalogCache cache_;
    ViewingStateStore viewing_;
    CrossPlaylistIndex index_;
    CatalogGuides guides_;
};

} // namespace orbanix
