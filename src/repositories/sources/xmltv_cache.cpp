/*
 * Finds a playlist's XMLTV guide in memory, in the gzip copy on disk or on the network, in that
 * order of preference. `guide` first answers from the entry or waits on a load under way; failing
 * that it marks the entry as loading, searches, stores the outcome and wakes the waiters. Files
 * are parsed and compressed on a worker through `readGuideFile`, which sees only paths and
 * options. entries_ has no lock, so calls must come from one thread.
 */
#include "repositories/sources/xmltv_cache.h"

#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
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
    // `guide` rewrites "guia.json" only when this is set, so the record does not name a download
    // that never became the disk copy.
    bool cached = false;
};

// An empty `cacheTo` means a plain read that leaves the file alone, as for the disk copy itself.
// Otherwise `path` is a download and is removed at the end whatever its status.
ReadGuide readGuideFile(const QString& path, const XmltvOptions& options, const QString& cacheTo) {
    ReadGuide out{.result = XmltvReader::readFile(path, options), .cached = false};
    if (!cacheTo.isEmpty()) {
        if (out.result.status == XmltvStatus::ok) {
            if (isGzipFile(path)) {
                // QFile::rename does not overwrite an existing file, so the old copy has to go
                // first.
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

XmltvCache::XmltvCache(LocalStore& store, M3uParser& downloader, Clock now)
    : store_(store)
    , downloader_(downloader)
    , now_(std::move(now)) {}

QString XmltvCache::metaPath(const QString& playlistId) {
    return u"listas/"_qs + playlistId + u"/guia.json"_qs;
}

std::shared_ptr<const XmltvGuide> XmltvCache::inMemory(const QString& playlistId) const {
    const auto it = entries_.constFind(playlistId);
    return it == entries_.cend() ? nullptr : it->guide;
}

void XmltvCache::forget(const QString& playlistId) {
    // Erasing an entry during its load would drop the future that later callers wait on, and a
    // second download could then write to the same file as the first.
    if (const auto it = entries_.find(playlistId); it != entries_.end() && !it->loading) entries_.erase(it);
}

QCoro::Task<std::shared_ptr<const XmltvGuide>> XmltvCache::guide(QString playlistId, Request request) {
    // Read once, so both stored times count from the start of the call and not from the end of a
    // slow download.
    const QDateTime at = now_();
    {
        const Entry& e = entries_[playlistId];
        if (e.loading) {
            // Copied because the wait lets other calls change the hash; `e` is not used after it,
            // and the entry is looked up again.
            const std::shared_ptr<QFuture<void>> loading = e.loading;
            co_await *loading;
            co_return entries_.value(playlistId).guide;
        }
        // A time in the future, as after the clock was set back, gives a negative age and does not
        // count. With kMaxAge, 43199 seconds pass and 43200 do not.
        const auto within = [&](const QDateTime& t, std::chrono::seconds age) {
            if (!t.isValid()) return false;
            const qint64 elapsed = t.secsTo(at);
            return elapsed >= 0 && elapsed < age.count();
        };
        // Both values shape the parsed guide, so a change in either skips memory. The disk copy is
        // the raw file and can be parsed again with the new options.
        const bool same = e.language == request.language && e.keepBefore == request.keepBefore;
        if (same && e.guide && within(e.fetchedAt, kMaxAge)) co_return e.guide;
        // Returns whatever the last try left, even null. A guide from 13 hours ago, last tried 5
        // minutes ago, comes back as it is.
        if (same && within(e.attemptedAt, kRetry)) co_return e.guide;
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Set before the first wait of the search, so no other call can slip in and start a second
    // load.
    entries_[playlistId].loading = std::make_shared<QFuture<void>>(promise->future());
    const std::shared_ptr<const XmltvGuide> previous = entries_.value(playlistId).guide;

    std::shared_ptr<const XmltvGuide> found;
    QDateTime fetchedAt;
    try {
        if (!request.addresses.isEmpty()) {
            QStringList labels;
            for (const Address& a : request.addresses)
                labels.append(a.label);
            const XmltvOptions options{
                .now = at.toSecsSinceEpoch(), .language = request.language, .keepBefore = request.keepBefore};
            const QString dir = store_.playlistDir(playlistId);
            const QString cachePath = dir + u"/guia.xml.gz"_qs;
            const QString downloadPath = dir + u"/guia.download"_qs;
            QDateTime diskFetchedAt;
            const QString metaFile = metaPath(playlistId);
            if (const std::optional<json::Document> meta = co_await store_.readJson(metaFile, false)) {
                const std::optional<QDateTime> when = parseIsoDate(asString(meta->root()["fetched_at"]));
                // A record naming an address no longer asked for, or one whose guide file is
                // missing, leaves diskFetchedAt invalid and the copy unused.
                if (when && labels.contains(asString(meta->root()["url"])) && QFile::exists(cachePath))
                    diskFetchedAt = *when;
            }
            bool diskRead = false;
            auto readDisk = [cachePath, options]() { return readGuideFile(cachePath, options, QString()); };
            // A copy 5 hours old (18000 seconds) is read now; one 20 hours old (72000) waits until
            // every address has failed. -1 stands for no usable copy.
            const qint64 diskAge = diskFetchedAt.isValid() ? diskFetchedAt.secsTo(at) : -1;
            if (diskAge >= 0 && diskAge < kMaxAge.count()) {
                diskRead = true;
                const ReadGuide disk = co_await QtConcurrent::run(readDisk);
                if (disk.result.status == XmltvStatus::ok) {
                    found = disk.result.guide;
                    fetchedAt = diskFetchedAt;
                }
            }
            std::shared_ptr<const XmltvGuide> partial;
            for (qsizetype i = 0; !found && i < request.addresses.size(); ++i) {
                const Address address = request.addresses[i];
                QDir().mkpath(dir);
                try {
                    co_await downloader_.downloadTo(address.url, downloadPath);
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
                        meta.beginObject()
                            .field("fetched_at", toIsoLocal(at))
                            .field("url", address.label)
                            .endObject();
                        const QByteArray metaText = meta.toByteArray();
                        co_await store_.writeJson(metaFile, metaText, false);
                    }
                } else if (fresh.result.guide && fresh.result.guide->hasProgrammes() && !partial) {
                    // Only the first incomplete guide is remembered, and it stays in memory:
                    // `readGuideFile` caches complete ones alone.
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
            // fetchedAt stays invalid for either of these, so the next search is held back by
            // kRetry and not by kMaxAge.
            if (!found) found = previous ? previous : partial;
        }
    } catch (...) {
        found = previous;
    }
    // Looked up afresh, since the hash may have grown during the waits and moved its entries.
    Entry& e = entries_[playlistId];
    e.guide = found;
    e.fetchedAt = fetchedAt;
    e.attemptedAt = at;
    e.language = request.language;
    e.keepBefore = request.keepBefore;
    e.loading.reset();
    // Comes after the entry is filled, because the callers it wakes read their answer from there.
    promise->finish();
    co_return found;
}

} // namespace orbanix
