#pragma once

// Everything about a playlist's catalog: whether the cached copy on disk is fresh enough, downloading a
// new one, the cache file (catalogo.json.gz), the viewing state (estado.json), the details of one movie
// or series (cached on disk without expiry), channel guides (cached in memory for ten minutes), the same
// channel in other playlists, and search.
//
// A catalog is held once, behind std::shared_ptr<const Catalog>; nothing here copies one. Building,
// encoding and decoding catalogs run on background workers.

#include "models/app_settings.h"
#include "models/catalog.h"
#include "models/epg.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "repositories/local_store.h"
#include "repositories/sources/catalog_sources.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TestCatalogRepository;
class TestAppRoot;

namespace orbanix {

class CatalogReadAhead;
class M3uParser;
class XtreamClient;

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

class CatalogRepository : private CatalogSink {
public:
    using Clock = std::function<QDateTime()>;

    // `now` is the clock of sync times, refresh ages and the guide cache; the device clock by default.
    CatalogRepository(LocalStore& store, XtreamClient& xtream, M3uParser& m3u, Clock now = {});
    ~CatalogRepository();
    CatalogRepository(const CatalogRepository&) = delete;
    CatalogRepository& operator=(const CatalogRepository&) = delete;

    // Which source serves each kind of playlist.
    CatalogSources& sources() { return sources_; }

    // A catalog read ahead of the repository, for the next `load` to take when it is of the same
    // playlist and its file is still the one read; any `load` drops it either way.
    void useReadAhead(std::shared_ptr<CatalogReadAhead> readAhead) { readAhead_ = std::move(readAhead); }

    // The catalog to show for the playlist: the cache unless `force`, no usable cache, or `policy` says it
    // is too old; a failed refresh falls back to a non-empty cache.
    QCoro::Task<CatalogLoadResult> load(Playlist playlist, bool force, AutoUpdatePolicy policy);
    // Downloads (through the source of the playlist's kind), stores and returns a new catalog. Failures
    // propagate unchanged. While one runs for a
    // playlist, another call for it waits for that one's outcome instead of downloading again.
    QCoro::Task<CatalogLoadResult> sync(Playlist playlist);

    QCoro::Task<PlaylistState> loadState(QString playlistId); // never fails
    QCoro::Task<void> saveState(QString playlistId, PlaylistState state);

    // The movie with details (from the disk cache or the provider), or the movie unchanged; never fails.
    QCoro::Task<Movie> movieDetails(Playlist playlist, Movie movie);
    // Seasons and episodes (from the disk cache or the provider); provider failures propagate.
    QCoro::Task<SeriesDetail> seriesDetails(Playlist playlist, Series series);
    // The channel's guide from the source of the playlist's kind (see XtreamSource and M3uSource for how
    // long each keeps it). Never fails.
    QCoro::Task<ChannelGuide> guide(Playlist playlist, Channel channel, bool force = false);
    // The language ("pt", "en") whose titles and descriptions XMLTV guides prefer.
    void setGuideLanguage(const QString& languageCode);
    // The open playlist's guide, else of the same channel in the cached catalog of another playlist whose
    // source lends its guides.
    QCoro::Task<ChannelGuide> guideAnywhere(QList<Playlist> playlists, Channel channel,
                                            std::optional<Playlist> openPlaylist);
    // At most one channel per other playlist whose name matches, in configuration order.
    QCoro::Task<QList<AlternativeSource>> alternativesFor(Channel channel, QString openPlaylistId,
                                                          QList<Playlist> playlists);

    QCoro::Task<PlaylistState> touchChannel(QString playlistId, PlaylistState current, QString streamId);
    QCoro::Task<PlaylistState> touchMovie(QString playlistId, PlaylistState current, QString streamId);
    QCoro::Task<PlaylistState> touchSeries(QString playlistId, PlaylistState current, QString seriesId);
    // Stores the resume mark, or, from 95 % on, drops it and marks the movie or episode as watched.
    QCoro::Task<PlaylistState> saveMark(QString playlistId, PlaylistState current, WatchMark mark);

    // Case-insensitive name search of one catalog: channels, then movies, then series, each section
    // limited to `limitPerSection`. Fewer than two characters find nothing.
    static QList<SearchHit> searchIn(const Catalog& catalog, const Playlist& playlist, const QString& query,
                                     int limitPerSection = 40);
    // searchIn over every playlist (15 per section each): the open catalog for the open playlist, the
    // cached catalog for the others; playlists without one are skipped and none is synced.
    QCoro::Task<QList<SearchHit>> searchEverywhere(std::shared_ptr<const Catalog> openCatalog,
                                                   std::optional<QString> openPlaylistId,
                                                   QList<Playlist> playlists, QString query);

    // The cache file's JSON text of a catalog.
    static QByteArray encodeCatalog(const Catalog& catalog);
    // File name (without ".json.gz") of a provider id's detail cache: the id itself when it is an ordinary
    // name, otherwise a name derived from its digest, so no id can reach outside its folder.
    static QString detailFileKey(const QString& providerId);

    // The cached catalog of a playlist; null when there is none.
    QCoro::Task<std::shared_ptr<const Catalog>> readCatalog(QString playlistId);
    // The channels of a playlist's cached catalog by match key (the first channel of each name), kept in
    // memory while the file stays as it was; null when there is no cache. What a zap looks up in the other
    // playlists, so it never decodes their whole catalogs.
    struct ChannelIndex {
        QHash<QString, Channel> byMatchKey;
        // The live categories whose name marks them adult: a channel in one is adult there.
        QSet<QString> adultCategories;
        static ChannelIndex of(const Catalog& catalog);
    };
    // Makes the channel index of every playlist with a cached catalog that has none for its current file,
    // one after another on a worker, so the first zap after start or after a sync finds them made. Indexes
    // of playlists not in the list are dropped. Never fails.
    QCoro::Task<void> prepareChannelIndexes(QList<Playlist> playlists);

private:
    friend class ::TestCatalogRepository;
    friend class ::TestAppRoot;

    QCoro::Task<std::shared_ptr<const ChannelIndex>> _channelIndex(QString playlistId);
    // True when the playlist's channel index for its cache file as it is now is in memory.
    bool _hasChannelIndex(const QString& playlistId) const;

    // Where the sources' syncs write what they downloaded.
    QCoro::Task<std::shared_ptr<const Catalog>> store(QString playlistId,
                                                      std::function<Catalog()> build) override;
    QCoro::Task<PlaylistState> _saveAndReturn(QString playlistId, PlaylistState state);
    QDateTime now() const { return now_(); }

    LocalStore& store_;
    Clock now_;
    CatalogSources sources_;
    QHash<QString, QFuture<CatalogLoadResult>> syncs_; // the download running for a playlist id
    struct IndexEntry {
        LocalStore::FileStamp stamp; // of the catalog file it was made from
        std::shared_ptr<const ChannelIndex> index;
    };
    QHash<QString, IndexEntry> channelIndexes_; // playlist id
    // An index being made for a playlist id; other callers wait for it instead of decoding again.
    QHash<QString, std::shared_ptr<QFuture<void>>> indexBuilds_;
    // The catalog last read from or written to a playlist's cache file, while someone holds it: its index
    // is made from it (sharing its texts) instead of decoding the file again.
    struct HeldCatalog {
        LocalStore::FileStamp stamp;
        std::weak_ptr<const Catalog> catalog;
    };
    QHash<QString, HeldCatalog> heldCatalogs_; // playlist id
    void _hold(const QString& playlistId, const std::shared_ptr<const Catalog>& catalog,
               std::optional<LocalStore::FileStamp> stamp);
    // Holds a catalog just written to the playlist's cache file and has its records form made.
    void _holdWritten(const QString& playlistId, const std::shared_ptr<const Catalog>& catalog);
    std::shared_ptr<CatalogReadAhead> readAhead_;
    // Coroutines that resume on a worker's answer check it, so they end quietly once the repository is gone.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    QString guideLanguage_ = QStringLiteral("pt");
};

} // namespace orbanix
