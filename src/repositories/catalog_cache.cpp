#include "repositories/catalog_cache.h"

#include "repositories/catalog_read_ahead.h"
#include "repositories/catalog_records.h"
#include "repositories/sources/catalog_sources.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>
#include <utility>

namespace orbanix {

namespace {

// A catalog made on a worker together with the text of its cache file.
struct BuiltCatalog {
    std::shared_ptr<const Catalog> catalog;
    QByteArray json;
};

} // namespace

CatalogCache::CatalogCache(LocalStore& store, CatalogSources& sources, Clock now)
    : store_(store)
    , sources_(sources)
    , now_(std::move(now)) {}

CatalogCache::~CatalogCache() = default;

QCoro::Task<std::shared_ptr<const Catalog>>
CatalogCache::store(QString playlistId, std::function<Catalog()> build, SyncControl& control) {
    const QPointer<SyncControl> watched(&control);
    const std::weak_ptr<int> life = life_;
    auto job = [build = std::move(build)]() {
        auto catalog = std::make_shared<const Catalog>(build());
        return BuiltCatalog{.catalog = catalog, .json = encodeCatalog(*catalog)};
    };
    const BuiltCatalog built = co_await QtConcurrent::run(job);
    // The last moment a cancel is heard: once the write is asked for, the new cache replaces the old.
    if (!watched || watched->cancelled() || life.expired()) throw SyncCancelled();
    co_await store_.writeCatalog(playlistId, built.json);
    if (life.expired()) co_return built.catalog;
    _holdWritten(playlistId, built.catalog);
    co_return built.catalog;
}

QByteArray CatalogCache::encodeCatalog(const Catalog& catalog) {
    json::Writer w;
    w.reserve(size_t(catalog.channels.size()) * 300 + size_t(catalog.movies.size()) * 400 +
              size_t(catalog.series.size()) * 900 + 4096);
    catalog.toJson(w);
    return w.toByteArray();
}

QString CatalogCache::detailFileKey(const QString& providerId) {
    // Ordinary ids (provider ids are nearly always digits) keep their own name. Anything else (separators,
    // dots, upper case that a case-insensitive disk would fold, other characters, very long ids) becomes
    // "x." + 40 hex digits of its SHA-256: the dot never occurs in an ordinary name, so the two kinds
    // cannot collide.
    constexpr qsizetype kMaxPlain = 100;
    bool plain = !providerId.isEmpty() && providerId.size() <= kMaxPlain;
    for (QChar ch : providerId) {
        if (!plain) break;
        const char16_t c = ch.unicode();
        plain = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
    }
    if (plain) return providerId;
    const QByteArray digest =
        QCryptographicHash::hash(providerId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return u"x."_qs + QString::fromLatin1(digest.left(40));
}

QCoro::Task<std::shared_ptr<const Catalog>> CatalogCache::readCatalog(QString playlistId) {
    const std::weak_ptr<int> life = life_;
    // From the records form when it was made for the file as it is.
    auto catalog = std::make_shared<std::shared_ptr<const Catalog>>();
    LocalStore::RecordsReader readForm = catalog_records::decodeInto(catalog);
    const std::optional<LocalStore::FileStamp> fromForm =
        co_await store_.readCatalogRecords(playlistId, std::move(readForm));
    if (fromForm && *catalog) co_return *catalog;
    // A form read while the file changed is not the file's.
    catalog->reset();
    if (life.expired()) co_return *catalog;
    // Else list by list straight from the inflated text: the parsed form of the whole file never exists.
    const std::optional<LocalStore::FileStamp> before = store_.catalogStamp(playlistId);
    auto read = [catalog](std::string_view text) {
        bool isJson = false;
        std::optional<Catalog> c = Catalog::fromJsonText(text, &isJson);
        if (!isJson) return TextRead::notJson;
        if (!c) return TextRead::notAnObject;
        *catalog = std::make_shared<const Catalog>(std::move(*c));
        return TextRead::read;
    };
    // The key of the very bytes read: a file replaced meanwhile by one of the same size and time has
    // another, so the form made from these records is never taken for it.
    auto source = std::make_shared<QByteArray>();
    const std::shared_ptr<const std::atomic<bool>> neverStopped;
    co_await store_.readCatalogText(playlistId, std::move(read), neverStopped, source);
    // The next open takes the records form, made from what was read while the file is still the one read.
    if (*catalog && !life.expired() && before && (*before)[2] == 0 &&
        store_.catalogStamp(playlistId) == before)
        catalog_records::keep(store_.rootPath(), playlistId, *catalog, *source);
    co_return *catalog;
}

void CatalogCache::_holdWritten(const QString& playlistId, const std::shared_ptr<const Catalog>& catalog) {
    const std::optional<LocalStore::FileStamp> stamp = store_.catalogStamp(playlistId);
    _hold(playlistId, catalog, stamp);
    // Just written, and no later write asked for: the file is the one these records were written as.
    if (stamp && (*stamp)[2] == 0)
        catalog_records::keep(store_.rootPath(), playlistId, catalog, store_.catalogSourceKey(playlistId));
}

std::shared_ptr<const Catalog> CatalogCache::heldCatalog(const QString& playlistId,
                                                         const LocalStore::FileStamp& stamp) const {
    const auto h = heldCatalogs_.constFind(playlistId);
    if (h == heldCatalogs_.cend() || h->stamp != stamp) return {};
    return h->catalog.lock();
}

void CatalogCache::keepHeldOnly(const QSet<QString>& playlistIds) {
    for (auto it = heldCatalogs_.begin(); it != heldCatalogs_.end();)
        it = playlistIds.contains(it.key()) ? std::next(it) : heldCatalogs_.erase(it);
}

void CatalogCache::_hold(const QString& playlistId, const std::shared_ptr<const Catalog>& catalog,
                         std::optional<LocalStore::FileStamp> stamp) {
    if (catalog && stamp)
        heldCatalogs_.insert(playlistId, HeldCatalog{.stamp = *stamp, .catalog = catalog});
    else
        heldCatalogs_.remove(playlistId);
}

QCoro::Task<CatalogLoadResult> CatalogCache::load(Playlist playlist, bool force, AutoUpdatePolicy policy,
                                                  std::shared_ptr<SyncControl> control) {
    // How old a cache may get is autoUpdateMaxAge of the policy. For `everyLaunch` that is 10 minutes:
    // every launch of the program syncs, while reopening the playlist (or restarting right after a crash)
    // within minutes does not download the whole catalog again.
    std::optional<LocalStore::FileStamp> before;
    std::shared_ptr<const Catalog> cached;
    if (const std::shared_ptr<CatalogReadAhead> ahead = std::exchange(readAhead_, {});
        ahead && ahead->playlistId() == playlist.id) {
        const QFuture<CatalogReadAhead::Result> reading = ahead->result();
        const CatalogReadAhead::Result read = co_await reading;
        // Taken only while the file is the one read and no write of it has been asked for since.
        before = store_.catalogStamp(playlist.id);
        if (read.catalog && before == read.stamp) {
            cached = read.catalog;
            if (!read.fromRecords) catalog_records::keep(store_.rootPath(), playlist.id, cached, read.source);
        }
    }
    if (!cached) {
        before = store_.catalogStamp(playlist.id);
        cached = co_await readCatalog(playlist.id);
    }
    // Held only when no write slipped in while it was read, so the index made from it is the file's.
    if (before && store_.catalogStamp(playlist.id) == before) _hold(playlist.id, cached, before);
    const bool usable = cached && !cached->isEmpty();
    if (!force && usable && !shouldRefresh(policy, playlist.lastSyncAt, now()))
        co_return CatalogLoadResult{.catalog = cached, .playlist = playlist};
    std::exception_ptr failure;
    try {
        co_return co_await sync(playlist, std::move(control));
    } catch (...) {
        failure = std::current_exception();
    }
    // The cache stays in use and lastSyncAt unchanged, so the next load tries again.
    if (usable) co_return CatalogLoadResult{.catalog = cached, .playlist = playlist};
    std::rethrow_exception(failure);
}

QCoro::Task<CatalogLoadResult> CatalogCache::sync(Playlist playlist, std::shared_ptr<SyncControl> control) {
    // A playlist opened again while its catalog downloads shares that download: two would fetch the
    // same lists twice and race to write the same cache file.
    const QString id = playlist.id;
    if (const auto running = syncs_.constFind(id); running != syncs_.constEnd()) {
        const QFuture<CatalogLoadResult> shared = *running;
        co_return co_await shared;
    }
    const std::weak_ptr<int> life = life_;
    QPromise<CatalogLoadResult> promise;
    promise.start();
    syncs_.insert(id, promise.future());

    CatalogLoadResult result;
    std::exception_ptr failure;
    try {
        if (!control) control = std::make_shared<SyncControl>();
        CatalogSource& source = sources_.of(playlist);
        result = co_await source.sync(std::move(playlist), *this, *control);
        if (!life.expired()) result.playlist = result.playlist.copyWith({.lastSyncAt = now()});
    } catch (...) {
        failure = std::current_exception();
    }
    // Gone meanwhile (the program closing): nobody waits on this cache any more.
    if (life.expired()) {
        if (failure) std::rethrow_exception(failure);
        co_return result;
    }
    syncs_.remove(id);
    if (failure)
        promise.setException(failure);
    else
        promise.addResult(result);
    promise.finish();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<Movie> CatalogCache::movieDetails(Playlist playlist, Movie movie) {
    const QString key = detailFileKey(movie.streamId);
    if (std::optional<json::Document> cached = co_await store_.readMovieDetail(playlist.id, key))
        co_return Movie::fromJson(cached->root());
    try {
        CatalogSource& source = sources_.of(playlist);
        const MovieDetailsAnswer answer = co_await source.movieDetails(playlist, movie);
        // Kept for good only when the provider had details; an empty answer is asked again next time.
        if (!answer.hasDetails) co_return answer.movie;
        const std::string text = answer.movie.toJson();
        co_await store_.writeMovieDetail(playlist.id, key, QByteArray(text.data(), qsizetype(text.size())));
        co_return answer.movie;
    } catch (...) {
    }
    // Nothing was cached, so the next visit asks again.
    co_return movie;
}

QCoro::Task<SeriesDetail> CatalogCache::seriesDetails(Playlist playlist, Series series) {
    const QString key = detailFileKey(series.seriesId);
    if (std::optional<json::Document> cached = co_await store_.readSeriesDetail(playlist.id, key))
        if (std::optional<SeriesDetail> detail = SeriesDetail::fromJson(cached->root()))
            co_return std::move(*detail);
    CatalogSource& source = sources_.of(playlist);
    SeriesDetail fetched = co_await source.seriesDetails(playlist, series);
    // A series without episodes is asked for again on the next visit.
    if (!fetched.episodes.isEmpty()) {
        const std::string text = fetched.toJson();
        co_await store_.writeSeriesDetail(playlist.id, key, QByteArray(text.data(), qsizetype(text.size())));
    }
    co_return fetched;
}

} // namespace orbanix
