#pragma once

// An Xtream Codes account as a catalog source: the account check and six lists make the catalog, details
// and guides are asked for one title or channel at a time. A channel's guide is kept in memory for ten
// minutes; when the provider does not answer, the last guide however old.
//
// For many channels at once (a guide grid) the account's whole guide comes in one download, the XMLTV
// export of the player API, kept like an M3U list's guide. When the provider refuses it or it holds no
// programme, the channels asked for are asked one by one instead, never more than four requests at a
// time, each answer kept ten minutes, and channels no longer asked for by the time their turn comes are
// not asked at all: providers ban accounts that send many guide requests in a row.

#include "repositories/sources/catalog_source.h"
#include "repositories/sources/xmltv_cache.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace orbanix {

class LocalStore;
class XmltvGuide;
class M3uParser;
class XtreamClient;
struct XtreamLists;

class XtreamSource final : public CatalogSource {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr std::chrono::seconds kGuideMaxAge{600};
    // Channel guide requests in flight at once, whoever asks.
    static constexpr int kGuideRequests = 4;
    // Past programmes kept of the export: catch-up archives reach a week back.
    static constexpr int64_t kExportKeepBefore = 7 * 24 * 3600;

    // `downloader` fetches the export (a file of any size, streamed to disk).
    XtreamSource(XtreamClient& xtream, LocalStore& store, M3uParser& downloader, Clock now);

    QCoro::Task<CatalogLoadResult> sync(Playlist playlist, CatalogSink& sink, SyncControl& control) override;
    QCoro::Task<MovieDetailsAnswer> movieDetails(Playlist playlist, Movie movie) override;
    QCoro::Task<SeriesDetail> seriesDetails(Playlist playlist, Series series) override;
    QCoro::Task<ChannelGuide> guide(Playlist playlist, Channel channel, GuideRequest request) override;
    // The channels asked for by the latest call are the ones whose missing guides are fetched: ask for all
    // the rows on screen in one call.
    QCoro::Task<GuideWindow> window(Playlist playlist, QList<Channel> channels,
                                    GuideWindowRequest request) override;
    // The account's export while it holds programmes; null when the provider refuses it or it is empty,
    // and then channels are asked one by one (through `guide`, which keeps to the same four places).
    QCoro::Task<std::shared_ptr<const XmltvGuide>> wholeGuide(Playlist playlist,
                                                              GuideRequest request) override;
    bool lendsGuides() const override { return true; }

    // Shared with the command-line probe, so a saved set of answers becomes exactly the catalog a sync
    // makes. Counts the categories and sorts them by name.
    static Catalog buildCatalog(XtreamLists lists, const QDateTime& syncedAt);

private:
    struct GuideEntry {
        QDateTime at;
        ChannelGuide guide;
    };
    using Arrived = std::function<void(const QString&, const QStringList&)>;

    // Waits for one of the kGuideRequests places; `first` goes ahead of the queue (a person waiting on
    // one channel's guide). Every place taken is given back with _release.
    QCoro::Task<void> _acquire(bool first);
    void _release();
    // One channel's guide for a window: fetched in its turn, unless no longer wanted by then.
    QCoro::Task<void> _fetchForWindow(Playlist playlist, Channel channel, Arrived arrived);
    bool _fresh(const QString& key) const;
    // The account's export when it holds programmes; null when refused or empty. Never fails.
    QCoro::Task<std::shared_ptr<const XmltvGuide>> _export(Playlist playlist, QString language);

    XtreamClient& xtream_;
    Clock now_;
    XmltvCache export_;
    QHash<QString, GuideEntry> guides_; // playlist id + ":" + stream id
    QHash<QString, QDateTime>
        failedAt_;           // the same keys: a window's request that failed, not asked again soon
    QSet<QString> inFlight_; // the same keys: asked for a window and not answered yet
    QHash<QString, QSet<QString>> wanted_; // playlist id → stream ids of its latest window
    int busy_ = 0;
    std::deque<std::shared_ptr<QPromise<void>>> waiting_;
    // Guide answers that come back after the source is gone (a test's fixture, the program closing) are
    // not kept.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace orbanix
