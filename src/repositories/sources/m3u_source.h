#pragma once

// An M3U playlist as a catalog source: one download makes the catalog (channels only), and the XMLTV
// guide its header names gives the channels' programmes. The guide is downloaded at most every 12 hours,
// kept on disk beside the catalog, and the last good one stays when a download fails. A list has no
// movie or series details.

#include "repositories/sources/catalog_source.h"
#include "repositories/sources/xmltv_cache.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace orbanix {

class LocalStore;
class M3uParser;
class XmltvGuide;

class M3uSource final : public CatalogSource {
public:
    using Clock = std::function<QDateTime()>;
    // A playlist's XMLTV guide is downloaded again after this long; a failed attempt waits kXmltvRetry
    // before the next.
    static constexpr std::chrono::seconds kXmltvMaxAge = XmltvCache::kMaxAge;
    static constexpr std::chrono::seconds kXmltvRetry = XmltvCache::kRetry;

    M3uSource(LocalStore& store, M3uParser& m3u, Clock now);

    QCoro::Task<CatalogLoadResult> sync(Playlist playlist, CatalogSink& sink, SyncControl& control) override;
    QCoro::Task<MovieDetailsAnswer> movieDetails(Playlist playlist, Movie movie) override;
    QCoro::Task<SeriesDetail> seriesDetails(Playlist playlist, Series series) override;
    // No catch-up here: an M3U channel has no timeshift address, so its programmes carry no archive.
    QCoro::Task<ChannelGuide> guide(Playlist playlist, Channel channel, GuideRequest request) override;
    // The XMLTV guide the playlist's header names, as `guide` reads it.
    QCoro::Task<std::shared_ptr<const XmltvGuide>> wholeGuide(Playlist playlist,
                                                              GuideRequest request) override;
    // From the XMLTV guide alone: nothing is ever pending.
    QCoro::Task<GuideWindow> window(Playlist playlist, QList<Channel> channels,
                                    GuideWindowRequest request) override;
    // Another playlist's channel would need its whole guide downloaded.
    bool lendsGuides() const override { return false; }

    // Files of a playlist's guide, under its folder.
    static QString guideSourcesPath(const QString& playlistId); // "guia_fontes.json": the header's addresses
    static QString guideMetaPath(const QString& playlistId);    // "guia.json": when and from where

private:
    // The playlist's XMLTV guide: from memory, from its disk copy, or downloaded. Null when the playlist
    // names no guide or none could be read. Never fails.
    QCoro::Task<std::shared_ptr<const XmltvGuide>> _xmltvGuide(QString playlistId, QString language);

    LocalStore& store_;
    M3uParser& m3u_;
    Clock now_;
    XmltvCache xmltv_;
    // Syncs that resume after the source is gone (the program closing) touch nothing of it.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace orbanix
