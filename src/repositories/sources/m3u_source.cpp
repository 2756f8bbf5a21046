#include "repositories/sources/m3u_source.h"

#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/sources/category_counts.h"
#include "repositories/xmltv_guide.h"
#include "shared/iso_date.h"
#include "shared/json_utils.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <utility>

namespace orbanix {

namespace {

// A guide file read on a worker; a complete one from the network also becomes the playlist's disk copy.
struct ReadGuide {
    XmltvResult result;
    bool cached = false;
};

ReadGuide readGuideFile(const QString& path, const XmltvOptions& options, const QString& cacheTo) {
    ReadGuide out{.result = XmltvReader::readFile(path, options), .cached = false};
    if (!cacheTo.isEmpty()) {
        if (out.result.status == XmltvStatus::ok) {
            if (isGzipFile(path)) {
                QFile::remove(cacheTo);
                out.cached = QFile::rename(path, cacheTo);
            } else {
                out.cached = gzipFileTo(path, cacheTo);
            }
        }
        QFile::remove(path);
    }
    return out;
}

} // namespace

M3uSource::M3uSource(LocalStore& store, M3uParser& m3u, Clock now)
    : store_(store)
    , m3u_(m3u)
    , now_(std::move(now)) {}

QCoro::Task<CatalogLoadResult> M3uSource::sync(Playlist playlist, CatalogSink& sink) {
    M3uResult parsed = co_await m3u_.fetch(playlist.m3uUrl);
    const QStringList guideUrls = parsed.guideUrls;
    const QDateTime syncedAt = now_();
    std::function<Catalog()> build = [parsed = std::move(parsed), syncedAt]() mutable {
        Catalog c;
        c.liveCategories = sources::withCounts(std::move(parsed.categories), parsed.channels);
        c.channels = parsed.channelsWithHeaders();
        c.syncedAt = syncedAt;
        return c;
    };
    const std::shared_ptr<const Catalog> catalog = co_await sink.store(playlist.id, std::move(build));
    // The guide addresses live in a file of their own, so the catalog file keeps its shape; written on
    // every sync so a list that drops its guide drops it here too.
    json::Writer sources;
    sources.beginObject().key("urls").beginArray();
    for (const QString& url : guideUrls)
        sources.value(url);
    sources.endArray().endObject();
    co_await store_.writeJson(guideSourcesPath(playlist.id), sources.toByteArray(), false);
    // The guide in memory may come from an address the list no longer names: look again on next use.
    if (const auto it = xmltv_.find(playlist.id); it != xmltv_.end() && !it->loading) xmltv_.erase(it);
    co_return CatalogLoadResult{.catalog = catalog, .playlist = playlist};
}

QString M3uSource::guideSourcesPath(const QString& playlistId) {
    return u"listas/"_qs + playlistId + u"/guia_fontes.json"_qs;
}

QString M3uSource::guideMetaPath(const QString& playlistId) {
    return u"listas/"_qs + playlistId + u"/guia.json"_qs;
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

QCoro::Task<std::shared_ptr<const XmltvGuide>> M3uSource::_xmltvGuide(QString playlistId, QString language) {
    const QDateTime at = now_();
    {
        const XmltvEntry& e = xmltv_[playlistId];
        if (e.loading) {
            // One download per playlist: later callers wait for the first one's answer.
            const std::shared_ptr<QFuture<void>> loading = e.loading;
            co_await *loading;
            co_return xmltv_.value(playlistId).guide;
        }
        const auto within = [&](const QDateTime& t, std::chrono::seconds age) {
            if (!t.isValid()) return false;
            const qint64 elapsed = t.secsTo(at);
            return elapsed >= 0 && elapsed < age.count();
        };
        if (e.language == language && e.guide && within(e.fetchedAt, kXmltvMaxAge)) co_return e.guide;
        if (e.language == language && within(e.attemptedAt, kXmltvRetry)) co_return e.guide;
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    xmltv_[playlistId].loading = std::make_shared<QFuture<void>>(promise->future());
    const std::shared_ptr<const XmltvGuide> previous = xmltv_.value(playlistId).guide;

    std::shared_ptr<const XmltvGuide> found;
    QDateTime fetchedAt;
    try {
        QStringList urls;
        if (const std::optional<json::Document> doc =
                co_await store_.readJson(guideSourcesPath(playlistId), false))
            doc->root()["urls"].forEachElement([&](json::Ref v) {
                if (const QString url = asString(v); !url.isEmpty()) urls.append(url);
            });
        if (!urls.isEmpty()) {
            const XmltvOptions options{.now = at.toSecsSinceEpoch(), .language = language};
            const QString dir = store_.playlistDir(playlistId);
            const QString cachePath = dir + u"/guia.xml.gz"_qs;
            const QString downloadPath = dir + u"/guia.download"_qs;
            QDateTime diskFetchedAt;
            if (const std::optional<json::Document> meta =
                    co_await store_.readJson(guideMetaPath(playlistId), false)) {
                const std::optional<QDateTime> when = parseIsoDate(asString(meta->root()["fetched_at"]));
                if (when && urls.contains(asString(meta->root()["url"])) && QFile::exists(cachePath))
                    diskFetchedAt = *when;
            }
            bool diskRead = false;
            auto readDisk = [cachePath, options]() { return readGuideFile(cachePath, options, QString()); };
            const qint64 diskAge = diskFetchedAt.isValid() ? diskFetchedAt.secsTo(at) : -1;
            if (diskAge >= 0 && diskAge < kXmltvMaxAge.count()) {
                diskRead = true;
                const ReadGuide disk = co_await QtConcurrent::run(readDisk);
                if (disk.result.status == XmltvStatus::ok) {
                    found = disk.result.guide;
                    fetchedAt = diskFetchedAt;
                }
            }
            std::shared_ptr<const XmltvGuide> partial;
            for (qsizetype i = 0; !found && i < urls.size(); ++i) {
                const QString url = urls[i];
                QDir().mkpath(dir);
                try {
                    co_await m3u_.downloadTo(url, downloadPath);
                } catch (...) {
                    QFile::remove(downloadPath);
                    continue;
                }
                auto readDownload = [downloadPath, options, cachePath]() {
                    return readGuideFile(downloadPath, options, cachePath);
                };
                const ReadGuide fresh = co_await QtConcurrent::run(readDownload);
                if (fresh.result.status == XmltvStatus::ok) {
                    found = fresh.result.guide;
                    fetchedAt = at;
                    if (fresh.cached) {
                        json::Writer meta;
                        meta.beginObject().field("fetched_at", toIsoLocal(at)).field("url", url).endObject();
                        co_await store_.writeJson(guideMetaPath(playlistId), meta.toByteArray(), false);
                    }
                } else if (fresh.result.guide && fresh.result.guide->hasProgrammes() && !partial) {
                    partial = fresh.result.guide;
                }
            }
            // Nothing new: the last good guide stays, from disk however old, else from memory; a guide cut
            // short is better than none.
            if (!found && diskFetchedAt.isValid() && !diskRead) {
                const ReadGuide disk = co_await QtConcurrent::run(readDisk);
                if (disk.result.status == XmltvStatus::ok) {
                    found = disk.result.guide;
                    fetchedAt = diskFetchedAt;
                }
            }
            if (!found) found = previous ? previous : partial;
        }
    } catch (...) {
        found = previous;
    }
    XmltvEntry& e = xmltv_[playlistId];
    e.guide = found;
    e.fetchedAt = fetchedAt;
    e.attemptedAt = at;
    e.language = language;
    e.loading.reset();
    promise->finish();
    co_return found;
}

} // namespace orbanix
