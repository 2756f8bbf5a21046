#pragma once

// One kind of provider behind one interface. A source downloads a playlist's catalog, a title's details and
// a channel's guide from its provider; what is kept on disk, for how long, and across playlists belongs to
// the catalog repository's parts, which ask the source of a playlist's kind (`CatalogSources`).

#include "models/catalog.h"
#include "models/epg.h"
#include "models/playlist.h"
#include "repositories/sync_control.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace orbanix {

class XmltvGuide;

// The catalog to show and the playlist after the operation: a new record when a sync ran (server
// information, lastSyncAt), the very record passed in when the cache was used.
struct CatalogLoadResult {
    std::shared_ptr<const Catalog> catalog;
    Playlist playlist;
};

struct GuideRequest {
    bool force = false; // past whatever the source keeps in memory
    QString language;   // "pt", "en": the titles and descriptions a guide with several prefers
};

// The programmes of several channels over a span of time.
struct GuideWindowRequest {
    QDateTime from;
    QDateTime to;
    QString language;
    // Told, on this thread, which channels' programmes came in after the answer was given (those it
    // listed as pending). May be empty.
    std::function<void(const QString& playlistId, const QStringList& streamIds)> arrived;
};

// Where a source's sync puts the catalog it downloaded: the playlist's cache file.
class CatalogSink {
public:
    // Makes the catalog with `build` on a worker, writes it as the playlist's cache file and returns it
    // (the stage of `control` is then writingCache). A failed write propagates; once `control` is
    // cancelled nothing is written and SyncCancelled is thrown.
    virtual QCoro::Task<std::shared_ptr<const Catalog>>
    store(QString playlistId, std::function<Catalog()> build, SyncControl& control) = 0;

protected:
    ~CatalogSink() = default;
};

class CatalogSource {
public:
    virtual ~CatalogSource() = default;

    // Downloads the playlist's lists, stores the catalog through `sink` and returns it with the playlist as
    // the provider now describes it (its server information). Provider failures propagate unchanged.
    // `control` is told each stage and its figures; once it is cancelled the sync ends with SyncCancelled
    // and nothing is written.
    virtual QCoro::Task<CatalogLoadResult> sync(Playlist playlist, CatalogSink& sink,
                                                SyncControl& control) = 0;
    // The movie with the provider's details. Failures propagate.
    virtual QCoro::Task<MovieDetailsAnswer> movieDetails(Playlist playlist, Movie movie) = 0;
    // Seasons and episodes. Failures propagate.
    virtual QCoro::Task<SeriesDetail> seriesDetails(Playlist playlist, Series series) = 0;
    // The channel's guide. Never fails: a provider that does not answer gives the last guide the source
    // knows, else no entries.
    virtual QCoro::Task<ChannelGuide> guide(Playlist playlist, Channel channel, GuideRequest request) = 0;
    // The playlist's whole guide when the source keeps one as a file (an XMLTV guide), so that many
    // channels' programmes are read in place; null when it keeps guides one channel at a time or has none.
    // Never fails.
    virtual QCoro::Task<std::shared_ptr<const XmltvGuide>> wholeGuide(Playlist playlist,
                                                                      GuideRequest request);
    // The channels' programmes over the request's span, from what the source holds or can read at once;
    // channels whose programmes must still be asked for are listed as pending and announced through
    // `request.arrived`. Never fails.
    virtual QCoro::Task<GuideWindow> window(Playlist playlist, QList<Channel> channels,
                                            GuideWindowRequest request) = 0;
    // True when a channel's guide here may stand in for the same channel of another playlist: asking costs
    // one short request, not the download of a whole guide.
    virtual bool lendsGuides() const = 0;
};

} // namespace orbanix
