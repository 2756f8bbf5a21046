#pragma once

// A playlist's catalog on disk and how fresh it is: whether the cached copy (catalogo.json.gz and its
// records form) is fresh enough to show, downloading a new one through the source of the playlist's kind,
// and the details of one movie or series (cached on disk without expiry).
//
// A catalog is held once, behind std::shared_ptr<const Catalog>; nothing here copies one. Building,
// encoding and decoding catalogs run on background workers.

#include "models/app_settings.h"
#include "models/catalog.h"
#include "models/playlist.h"
#include "repositories/local_store.h"
#include "repositories/sources/catalog_source.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace orbanix {

class CatalogReadAhead;
class CatalogSources;

class CatalogCache : private CatalogSink {
public:
    using Clock = std::function<QDateTime()>;

    // `now` is the clock of sync times and refresh ages.
    CatalogCache(LocalStore& store, CatalogSources& sources, Clock now);
    ~CatalogCache();
    CatalogCache(const CatalogCache&) = delete;
    CatalogCache& operator=(const CatalogCache&) = delete;

    // A catalog read ahead of the cache, for the next `load` to take when it is of the same playlist and
    // its file is still the one read; any `load` drops it either way.
    void useReadAhead(std::shared_ptr<CatalogReadAhead> readAhead) { readAhead_ = std::move(readAhead); }

    // The catalog to show for the playlist: the cache unless `force`, no usable cache, or `policy` says it
    // is too old; a failed refresh falls back to a non-empty cache.
    // `control` follows and may cancel the sync when one runs; a cancelled refresh falls back to the cache
    // like a failed one.
    QCoro::Task<CatalogLoadResult> load(Playlist playlist, bool force, AutoUpdatePolicy policy,
                                        std::shared_ptr<SyncControl> control = {});
    // Downloads (through the source of the playlist's kind), stores and returns a new catalog. Failures
    // propagate unchanged. While one runs for a playlist, another call for it waits for that one's outcome
    // instead of downloading again. `control` (one is made when none is given) is told the stages and
    // figures; cancelling it ends the sync with SyncCancelled and leaves every file as it was.
    QCoro::Task<CatalogLoadResult> sync(Playlist playlist, std::shared_ptr<SyncControl> control = {});

    // The cached catalog of a playlist; null when there is none.
    QCoro::Task<std::shared_ptr<const Catalog>> readCatalog(QString playlistId);

    // The movie with details (from the disk cache or the provider), or the movie unchanged; never fails.
    QCoro::Task<Movie> movieDetails(Playlist playlist, Movie movie);
    // Seasons and episodes (from the disk cache or the provider); provider failures propagate.
    QCoro::Task<SeriesDetail> seriesDetails(Playlist playlist, Series series);

    // The catalog last read from or written to the playlist's cache file while that file had `stamp`, as
    // long as someone still holds it; null otherwise. What an index is made from instead of decoding again.
    std::shared_ptr<const Catalog> heldCatalog(const QString& playlistId,
                                               const LocalStore::FileStamp& stamp) const;
    // Forgets the held catalogs of playlists not in `playlistIds`.
    void keepHeldOnly(const QSet<QString>& playlistIds);

    // The cache file's JSON text of a catalog.
    static QByteArray encodeCatalog(const Catalog& catalog);
    // File name (without ".json.gz") of a provider id's detail cache: the id itself when it is an ordinary
    // name, otherwise a name derived from its digest, so no id can reach outside its folder.
    static QString detailFileKey(const QString& providerId);

private:
    // Where the sources' syncs write what they downloaded.
    QCoro::Task<std::shared_ptr<const Catalog>> store(QString playlistId, std::function<Catalog()> build,
                                                      SyncControl& control) override;
    void _hold(const QString& playlistId, const std::shared_ptr<const Catalog>& catalog,
               std::optional<LocalStore::FileStamp> stamp);
    // Holds a catalog just written to the playlist's cache file and has its records form made.
    void _holdWritten(const QString& playlistId, const std::shared_ptr<const Catalog>& catalog);
    QDateTime now() const { return now_(); }

    LocalStore& store_;
    CatalogSources& sources_;
    Clock now_;
    QHash<QString, QFuture<CatalogLoadResult>> syncs_; // the download running for a playlist id
    struct HeldCatalog {
        LocalStore::FileStamp stamp;
        std::weak_ptr<const Catalog> catalog;
    };
    QHash<QString, HeldCatalog> heldCatalogs_; // playlist id
    std::shared_ptr<CatalogReadAhead> readAhead_;
    // Coroutines that resume on a worker's answer check it, so they end quietly once the cache is gone.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace orbanix
