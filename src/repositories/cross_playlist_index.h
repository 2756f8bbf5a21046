#pragma once

// What is looked up across the configured playlists: the same channel in other playlists (alternatives
// and a guide from elsewhere) and search over every playlist's catalog. Other playlists are read from
// their cache files, never synced; their channels are kept by name in memory while each file stays as it
// was, so a zap never decodes whole catalogs.

#include "models/catalog.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "repositories/local_store.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class TestCatalogRepository;
class TestAppRoot;

namespace orbanix {

class CatalogCache;

// The same channel in another configured playlist.
struct AlternativeSource {
    Playlist playlist;
    Channel channel;
    bool adult = false; // the provider flags the channel adult there, or its category's name is adult
};

struct SearchHit {
    QString playlistId;
    QString playlistName;
    CatalogSection section = CatalogSection::live;
    QString title;
    QString image; // a channel's or movie's streamIcon, a series' cover
    std::optional<Channel> channel;
    std::optional<Movie> movie;
    std::optional<Series> series;
    bool adult = false;  // its category has an adult name, or the provider flags it adult
    bool locked = false; // a channel the user locked in its playlist (hidden with adult content)

    bool operator==(const SearchHit&) const = default;
};

class CrossPlaylistIndex {
public:
    CrossPlaylistIndex(LocalStore& store, CatalogCache& cache);
    CrossPlaylistIndex(const CrossPlaylistIndex&) = delete;
    CrossPlaylistIndex& operator=(const CrossPlaylistIndex&) = delete;

    // The channels of a playlist's cached catalog by match key (the first channel of each name).
    struct ChannelIndex {
        QHash<QString, Channel> byMatchKey;
        // The live categories whose name marks them adult: a channel in one is adult there.
        QSet<QString> adultCategories;
        static ChannelIndex of(const Catalog& catalog);
    };
    // The playlist's channel index, kept in memory while its cache file stays as it was; null when there
    // is no cache.
    QCoro::Task<std::shared_ptr<const ChannelIndex>> channelIndex(QString playlistId);
    // Makes the channel index of every playlist with a cached catalog that has none for its current file,
    // one after another on a worker, so the first zap after start or after a sync finds them made. Indexes
    // of playlists not in the list are dropped. Never fails.
    QCoro::Task<void> prepareChannelIndexes(QList<Playlist> playlists);

    // At most one channel per other playlist whose name matches, in configuration order.
    QCoro::Task<QList<AlternativeSource>> alternativesFor(Channel channel, QString openPlaylistId,
                                                          QList<Playlist> playlists);

    // Case-insensitive name search of one catalog: channels, then movies, then series, each section
    // limited to `limitPerSection`. Fewer than two characters find nothing.
    static QList<SearchHit> searchIn(const Catalog& catalog, const Playlist& playlist, const QString& query,
                                     int limitPerSection = 40);
    // searchIn over every playlist (15 per section each): the open catalog for the open playlist, the
    // cached catalog for the others; playlists without one are skipped and none is synced.
    QCoro::Task<QList<SearchHit>> searchEverywhere(std::shared_ptr<const Catalog> openCatalog,
                                                   std::optional<QString> openPlaylistId,
                                                   QList<Playlist> playlists, QString query);

private:
    friend class ::TestCatalogRepository;
    friend class ::TestAppRoot;

    // True when the playlist's channel index for its cache file as it is now is in memory.
    bool _hasChannelIndex(const QString& playlistId) const;

    LocalStore& store_;
    CatalogCache& cache_;
    struct IndexEntry {
        LocalStore::FileStamp stamp; // of the catalog file it was made from
        std::shared_ptr<const ChannelIndex> index;
    };
    QHash<QString, IndexEntry> channelIndexes_; // playlist id
    // An index being made for a playlist id; other callers wait for it instead of decoding again.
    QHash<QString, std::shared_ptr<QFuture<void>>> indexBuilds_;
    // Coroutines that resume on a worker's answer check it, so they end quietly once the index is gone.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace orbanix
