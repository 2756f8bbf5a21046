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
#include "repositories/xtream_client.h"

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
class XmltvGuide;

// The catalog to show and the playlist after the operation: a new record when a sync ran (server
// information, lastSyncAt), the very record passed in when the cache was used.
struct CatalogLoadResult {
    std::shared_ptr<const Catalog> catalog;
    Playlist playlist;
};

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

class CatalogRepository {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr std::chrono::seconds kGuideMaxAge{600};
    // An M3U playlist's XMLTV guide is downloaded again after this long; a failed attempt waits
    // kGuideRetry before the next.
    static constexpr std::chrono::seconds kXmltvMaxAge{12 * 3600};
    static constexpr std::chrono::seconds kXmltvRetry{600};

    // `now` is the clock of sync times, refresh ages and the guide cache; the device clock by default.
    CatalogRepository(LocalStore& store, XtreamClient& xtream, M3uParser& m3u, Clock now = {});

    // A catalog read ahead of the repository, for the next `load` to take when it is of the same
    // playlist and its file is still the one read; any `load` drops it either way.
    void useReadAhead(std::shared_ptr<CatalogReadAhead> readAhead) { readAhead_ = std::move(readAhead); }

    // The catalog to show for the playlist: the cache unless `force`, no usable cache, or `policy` says it
    // is too old; a failed refresh falls back to a non-empty cache.
    QCoro::Task<CatalogLoadResult> load(Playlist playlist, bool force, AutoUpdatePolicy policy);
    // Downloads, stores and returns a new catalog. Failures propagate unchanged. While one runs for a
    // playlist, another call for it waits for that one's outcome instead of downloading again.
    QCoro::Task<CatalogLoadResult> sync(Playlist playlist);

    QCoro::Task<PlaylistState> loadState(QString playlistId); // never fails
    QCoro::Task<void> saveState(QString playlistId, PlaylistState state);

    // The movie with details (from the disk cache or the provider), or the movie unchanged; never fails.
    QCoro::Task<Movie> movieDetails(Playlist playlist, Movie movie);
    // Seasons and episodes (from the disk cache or the provider); provider failures propagate.
    QCoro::Task<SeriesDetail> seriesDetails(Playlist playlist, Series series);
    // The channel's guide, from memory when fetched less than 600 s ago (unless `force`); on a failed
    // fetch the last guide however old, else no entries. Never fails.
    // For an M3U playlist: the programmes of the channel in the playlist's XMLTV guide (downloaded at most
    // every 12 hours, kept on disk, the last good one kept when a download fails).
    QCoro::Task<ChannelGuide> guide(Playlist playlist, Channel channel, bool force = false);
    // The language ("pt", "en") whose titles and descriptions XMLTV guides prefer.
    void setGuideLanguage(const QString& languageCode);
    // The open playlist's guide, else of the same channel in another Xtream playlist's cached catalog.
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

    // Shared with the command-line probe, so a saved set of answers becomes exactly the catalog a sync
    // makes. Counts the categories and sorts them by name.
    static Catalog buildXtreamCatalog(XtreamLists lists, const QDateTime& syncedAt);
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
    // Files of a playlist's guide, under its folder.
    static QString guideSourcesPath(const QString& playlistId); // "guia_fontes.json": the header's addresses
    static QString guideMetaPath(const QString& playlistId);    // "guia.json": when and from where

private:
    friend class ::TestCatalogRepository;
    friend class ::TestAppRoot;

    // The categories with the number of items naming each, sorted by lower-cased name.
    static QList<ContentCategory> _withCounts(QList<ContentCategory> categories,
                                              const QHash<QString, int>& counts);
    // The XMLTV guide of an M3U playlist: from memory, from its disk copy, or downloaded. Null when the
    // playlist names no guide or none could be read. Never fails.
    QCoro::Task<std::shared_ptr<const XmltvGuide>> _xmltvGuide(QString playlistId);
    QCoro::Task<std::shared_ptr<const ChannelIndex>> _channelIndex(QString playlistId);
    // True when the playlist's channel index for its cache file as it is now is in memory.
    bool _hasChannelIndex(const QString& playlistId) const;

    struct GuideEntry {
        QDateTime at;
        ChannelGuide guide;
    };
    struct XmltvEntry {
        std::shared_ptr<const XmltvGuide> guide;
        QDateTime fetchedAt;   // when the guide in memory was downloaded
        QDateTime attemptedAt; // the last look at disk and network
        QString language;
        std::shared_ptr<QFuture<void>> loading; // set while one call loads it; others wait on it
    };

    QCoro::Task<CatalogLoadResult> _syncXtream(Playlist playlist);
    QCoro::Task<CatalogLoadResult> _syncM3u(Playlist playlist);
    QCoro::Task<PlaylistState> _saveAndReturn(QString playlistId, PlaylistState state);
    QDateTime now() const { return now_(); }

    LocalStore& store_;
    XtreamClient& xtream_;
    M3uParser& m3u_;
    Clock now_;
    QHash<QString, GuideEntry> guides_; // playlist id + ":" + stream id; lives as long as the repository
    QHash<QString, QFuture<CatalogLoadResult>> syncs_; // the download running for a playlist id
    QHash<QString, XmltvEntry> xmltv_;                 // playlist id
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
