#include "repositories/sources/xtream_source.h"

#include "repositories/sources/category_counts.h"
#include "repositories/xtream_client.h"

#include <utility>

namespace orbanix {

namespace {

QString guideKey(const QString& playlistId, const QString& streamId) {
    return playlistId + u':' + streamId;
}

} // namespace

XtreamSource::XtreamSource(XtreamClient& xtream, Clock now)
    : xtream_(xtream)
    , now_(std::move(now)) {}

Catalog XtreamSource::buildCatalog(XtreamLists lists, const QDateTime& syncedAt) {
    Catalog c;
    c.liveCategories = sources::withCounts(std::move(lists.liveCategories), lists.channels);
    c.movieCategories = sources::withCounts(std::move(lists.movieCategories), lists.movies);
    c.seriesCategories = sources::withCounts(std::move(lists.seriesCategories), lists.series);
    c.channels = std::move(lists.channels);
    c.movies = std::move(lists.movies);
    c.series = std::move(lists.series);
    c.syncedAt = syncedAt;
    return c;
}

QCoro::Task<CatalogLoadResult> XtreamSource::sync(Playlist playlist, CatalogSink& sink) {
    const XtreamAccountInfo account = co_await xtream_.authenticate(playlist);
    const Playlist updated = playlist.withServerInfo(account.userInfo());
    XtreamLists lists = co_await xtream_.lists(playlist);

    const QDateTime syncedAt = now_();
    std::function<Catalog()> build = [lists = std::move(lists), syncedAt]() mutable {
        return buildCatalog(std::move(lists), syncedAt);
    };
    const std::shared_ptr<const Catalog> catalog = co_await sink.store(updated.id, std::move(build));
    co_return CatalogLoadResult{.catalog = catalog, .playlist = updated};
}

QCoro::Task<MovieDetailsAnswer> XtreamSource::movieDetails(Playlist playlist, Movie movie) {
    co_return co_await xtream_.movieDetailsAnswer(std::move(playlist), std::move(movie));
}

QCoro::Task<SeriesDetail> XtreamSource::seriesDetails(Playlist playlist, Series series) {
    co_return co_await xtream_.seriesDetails(std::move(playlist), std::move(series));
}

QCoro::Task<ChannelGuide> XtreamSource::guide(Playlist playlist, Channel channel, GuideRequest request) {
    const QString key = guideKey(playlist.id, channel.streamId);
    if (!request.force) {
        const auto it = guides_.constFind(key);
        if (it != guides_.constEnd() && it->at.secsTo(now_()) < kGuideMaxAge.count()) co_return it->guide;
    }
    // The answer may come back after the source is gone: then nothing of it is kept.
    const std::weak_ptr<int> life = life_;
    try {
        ChannelGuide fresh = co_await xtream_.guide(playlist, channel);
        if (life.expired()) co_return fresh;
        guides_.insert(key, GuideEntry{.at = now_(), .guide = fresh});
        co_return fresh;
    } catch (...) {
    }
    if (life.expired()) co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
    // An old guide beats none: programmes already listed stay right.
    const auto it = guides_.constFind(key);
    if (it != guides_.constEnd()) co_return it->guide;
    co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
}

} // namespace orbanix
