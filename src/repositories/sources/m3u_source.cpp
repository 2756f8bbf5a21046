/*
 * Turns one downloaded list into a catalog and serves programmes from the XMLTV addresses found in
 * that list. `sync` downloads, hands the sink a function that builds the catalog, then writes the
 * addresses to a small JSON file. The guide methods go through `_xmltvGuide`, which reads that
 * file again and passes the addresses to the cache.
 */
#include "repositories/sources/m3u_source.h"

#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/sources/category_counts.h"
#include "repositories/xmltv_guide.h"
#include "shared/json_utils.h"

#include <utility>

namespace orbanix {

// `now` is copied into now_ before it is moved into the cache. This rests on now_ being declared
// before xmltv_, since members are initialised in declaration order.
M3uSource::M3uSource(LocalStore& store, M3uParser& m3u, Clock now)
    : store_(store)
    , m3u_(m3u)
    , now_(now)
    , xmltv_(store, m3u, std::move(now)) {}

QCoro::Task<CatalogLoadResult> M3uSource::sync(Playlist playlist, CatalogSink& sink, SyncControl& control) {
    const QString address = playlist.m3uUrl;
    // Kept in the coroutine's own frame, so it can be tested after a wait without touching the
    // source.
    const std::weak_ptr<int> life = life_;
    M3uResult parsed = co_await m3u_.fetch(address, &control);
    if (life.expired()) throw SyncCancelled();
    control.enter(SyncStage::writingCache);
    // Copied out before `parsed` moves into the builder below, where this function can no longer
    // read it.
    const QStringList guideUrls = parsed.guideUrls;
    const QDateTime syncedAt = now_();
    // Good for one call only: it moves the categories out of its capture, so a second call would
    // build a catalog without them.
    std::function<Catalog()> build = [parsed = std::move(parsed), syncedAt]() mutable {
        Catalog c;
        c.liveCategories = sources::withCounts(std::move(parsed.categories), parsed.channels);
        c.channels = parsed.channelsWithHeaders();
        c.syncedAt = syncedAt;
        return c;
    };
    const std::shared_ptr<const Catalog> catalog =
        co_await sink.store(playlist.id, std::move(build), control);
    // The catalog is already stored by now, so a source that went away ends in a normal result,
    // not in SyncCancelled as above.
    if (life.expired()) co_return CatalogLoadResult{.catalog = catalog, .playlist = playlist};
    // The guide addresses live in a file of their own, so the catalog file keeps its shape; written on
    // every sync so a list that drops its guide drops it here too.
    json::Writer sources;
    sources.beginObject().key("urls").beginArray();
    for (const QString& url : guideUrls)
        sources.value(url);
    sources.endArray().endObject();
    co_await store_.writeJson(guideSourcesPath(playlist.id), sources.toByteArray(), false);
    if (life.expired()) co_return CatalogLoadResult{.catalog = catalog, .playlist = playlist};
    // The guide in memory may come from an address the list no longer names: look again on next use.
    xmltv_.forget(playlist.id);
    co_return CatalogLoadResult{.catalog = catalog, .playlist = playlist};
}

QString M3uSource::guideSourcesPath(const QString& playlistId) {
    return u"listas/"_qs + playlistId + u"/guia_fontes.json"_qs;
}

QString M3uSource::guideMetaPath(const QString& playlistId) {
    return XmltvCache::metaPath(playlistId);
}

QCoro::Task<MovieDetailsAnswer> M3uSource::movieDetails(Playlist, Movie movie) {
    co_return MovieDetailsAnswer{.movie = std::move(movie), .hasDetails = false};
}

QCoro::Task<SeriesDetail> M3uSource::seriesDetails(Playlist, Series series) {
    // A list has no series; a detail without episodes is not kept, so nothing is written for it.
    SeriesDetail none;
    none.series = std::move(series);
    co_return none;
}

QCoro::Task<ChannelGuide> M3uSource::guide(Playlist playlist, Channel channel, GuideRequest request) {
    const std::shared_ptr<const XmltvGuide> xmltv = co_await _xmltvGuide(playlist.id, request.language);
    co_return ChannelGuide{.channelId = channel.streamId,
                           .entries = xmltv ? xmltv->entriesFor(channel) : QList<EpgEntry>{}};
}

QCoro::Task<std::shared_ptr<const XmltvGuide>> M3uSource::wholeGuide(Playlist playlist,
                                                                     GuideRequest request) {
    QCoro::Task<std::shared_ptr<const XmltvGuide>> reading = _xmltvGuide(playlist.id, request.language);
    co_return co_await std::move(reading);
}

QCoro::Task<GuideWindow> M3uSource::window(Playlist playlist, QList<Channel> channels,
                                           GuideWindowRequest request) {
    const std::shared_ptr<const XmltvGuide> xmltv = co_await _xmltvGuide(playlist.id, request.language);
    const int64_t from = request.from.toSecsSinceEpoch();
    const int64_t to = request.to.toSecsSinceEpoch();
    GuideWindow out;
    out.guides.reserve(channels.size());
    // One guide per channel in the order asked, with an empty programme list where the playlist
    // has no guide, so the caller can match them by position.
    for (const Channel& c : channels)
        out.guides.append(ChannelGuide{
            .channelId = c.streamId, .entries = xmltv ? xmltv->entriesFor(c, from, to) : QList<EpgEntry>{}});
    co_return out;
}

QCoro::Task<std::shared_ptr<const XmltvGuide>> M3uSource::_xmltvGuide(QString playlistId, QString language) {
    // keepBefore stays at its default of 12 * 3600 = 43200 seconds on every call, so only another
    // language makes the cache's guide in memory unfit for a request from here.
    XmltvCache::Request request{.addresses = {}, .language = language};
    try {
        if (const std::optional<json::Document> doc =
                co_await store_.readJson(guideSourcesPath(playlistId), false))
            doc->root()["urls"].forEachElement([&](json::Ref v) {
                // The address is its own label, so the cache takes its disk copy only while the
                // list still names the address that copy came from.
                if (const QString url = asString(v); !url.isEmpty())
                    request.addresses.append({.url = url, .label = url});
            });
    } catch (...) {
        // An unsafe id or an unreadable file: no guide.
    }
    // Asked even when no address was read: a load under way or a recent entry in memory can still
    // answer, and otherwise the empty list gives null.
    co_return co_await xmltv_.guide(std::move(playlistId), std::move(request));
}

} // namespace orbanix
