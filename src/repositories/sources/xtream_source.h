#pragma once

// An Xtream Codes account as a catalog source: the account check and six lists make the catalog, details
// and guides are asked for one title or channel at a time. A channel's guide is kept in memory for ten
// minutes; when the provider does not answer, the last guide however old.

#include "repositories/sources/catalog_source.h"

#include <QDateTime>
#include <QHash>

#include <chrono>
#include <functional>
#include <memory>

namespace orbanix {

class XtreamClient;
struct XtreamLists;

class XtreamSource final : public CatalogSource {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr std::chrono::seconds kGuideMaxAge{600};

    XtreamSource(XtreamClient& xtream, Clock now);

    QCoro::Task<CatalogLoadResult> sync(Playlist playlist, CatalogSink& sink) override;
    QCoro::Task<MovieDetailsAnswer> movieDetails(Playlist playlist, Movie movie) override;
    QCoro::Task<SeriesDetail> seriesDetails(Playlist playlist, Series series) override;
    QCoro::Task<ChannelGuide> guide(Playlist playlist, Channel channel, GuideRequest request) override;
    bool lendsGuides() const override { return true; }

    // Shared with the command-line probe, so a saved set of answers becomes exactly the catalog a sync
    // makes. Counts the categories and sorts them by name.
    static Catalog buildCatalog(XtreamLists lists, const QDateTime& syncedAt);

private:
    struct GuideEntry {
        QDateTime at;
        ChannelGuide guide;
    };

    XtreamClient& xtream_;
    Clock now_;
    QHash<QString, GuideEntry> guides_; // playlist id + ":" + stream id
    // Guide answers that come back after the source is gone (a test's fixture, the program closing) are
    // not kept.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace orbanix
