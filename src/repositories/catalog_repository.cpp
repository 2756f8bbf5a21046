#include "repositories/catalog_repository.h"

#include "repositories/catalog_read_ahead.h"
#include "repositories/catalog_records.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/xmltv_guide.h"
#include "repositories/xtream_client.h"
#include "shared/iso_date.h"
#include "shared/json_utils.h"
#include "shared/text_match.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <exception>
#include <utility>

namespace orbanix {

namespace {

// A catalog made on a worker together with the text of its cache file.
struct BuiltCatalog {
    std::shared_ptr<const Catalog> catalog;
    QByteArray json;
};

QSet<QString> adultCategoryIds(const QList<ContentCategory>& categories) {
    QSet<QString> ids;
    for (const ContentCategory& c : categories)
        if (c.looksAdult()) ids.insert(c.categoryId);
    return ids;
}

} // namespace

CatalogRepository::CatalogRepository(LocalStore& store, XtreamClient& xtream, M3uParser& m3u, Clock now)
    : store_(store)
    , now_(now ? std::move(now) : Clock([] { return QDateTime::currentDateTime(); }))
    , sources_({.store = store, .xtream = xtream, .m3u = m3u, .now = now_}) {}

CatalogRepository::~CatalogRepository() = default;

QCoro::Task<std::shared_ptr<const Catalog>> CatalogRepository::store(QString playlistId,
                                                                     std::function<Catalog()> build) {
    auto job = [build = std::move(build)]() {
        auto catalog = std::make_shared<const Catalog>(build());
        return BuiltCatalog{.catalog = catalog, .json = encodeCatalog(*catalog)};
    };
    const BuiltCatalog built = co_await QtConcurrent::run(job);
    co_await store_.writeCatalog(playlistId, built.json);
    _holdWritten(playlistId, built.catalog);
    co_return built.catalog;
}

QByteArray CatalogRepository::encodeCatalog(const Catalog& catalog) {
    json::Writer w;
    w.reserve(size_t(catalog.channels.size()) * 300 + size_t(catalog.movies.size()) * 400 +
              size_t(catalog.series.size()) * 900 + 4096);
    catalog.toJson(w);
    return w.toByteArray();
}

QString CatalogRepository::detailFileKey(const QString& providerId) {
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

QCoro::Task<std::shared_ptr<const Catalog>> CatalogRepository::readCatalog(QString playlistId) {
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
    co_await store_.readCatalogText(playlistId, std::move(read), {}, source);
    // The next open takes the records form, made from what was read while the file is still the one read.
    if (*catalog && !life.expired() && before && (*before)[2] == 0 &&
        store_.catalogStamp(playlistId) == before)
        catalog_records::keep(store_.rootPath(), playlistId, *catalog, *source);
    co_return *catalog;
}

void CatalogRepository::_holdWritten(const QString& playlistId,
                                     const std::shared_ptr<const Catalog>& catalog) {
    const std::optional<LocalStore::FileStamp> stamp = store_.catalogStamp(playlistId);
    _hold(playlistId, catalog, stamp);
    // Just written, and no later write asked for: the file is the one these records were written as.
    if (stamp && (*stamp)[2] == 0)
        catalog_records::keep(store_.rootPath(), playlistId, catalog, store_.catalogSourceKey(playlistId));
}

CatalogRepository::ChannelIndex CatalogRepository::ChannelIndex::of(const Catalog& catalog) {
    ChannelIndex index;
    index.adultCategories = adultCategoryIds(catalog.liveCategories);
    index.byMatchKey.reserve(catalog.channels.size());
    for (const Channel& c : catalog.channels) {
        QString key = normalizeChannelName(c.name);
        if (!key.isEmpty() && !index.byMatchKey.contains(key)) index.byMatchKey.insert(std::move(key), c);
    }
    return index;
}

void CatalogRepository::_hold(const QString& playlistId, const std::shared_ptr<const Catalog>& catalog,
                              std::optional<LocalStore::FileStamp> stamp) {
    if (catalog && stamp)
        heldCatalogs_.insert(playlistId, HeldCatalog{.stamp = *stamp, .catalog = catalog});
    else
        heldCatalogs_.remove(playlistId);
}

QCoro::Task<std::shared_ptr<const CatalogRepository::ChannelIndex>>
CatalogRepository::_channelIndex(QString playlistId) {
    const std::weak_ptr<int> life = life_;
    std::optional<LocalStore::FileStamp> stamp;
    for (;;) {
        stamp = store_.catalogStamp(playlistId);
        if (!stamp) {
            channelIndexes_.remove(playlistId);
            co_return std::shared_ptr<const ChannelIndex>();
        }
        if (const auto it = channelIndexes_.constFind(playlistId);
            it != channelIndexes_.cend() && it->stamp == *stamp)
            co_return it->index;
        const auto building = indexBuilds_.constFind(playlistId);
        if (building == indexBuilds_.cend()) break;
        const std::shared_ptr<QFuture<void>> other = *building;
        co_await *other;
        if (life.expired()) co_return std::shared_ptr<const ChannelIndex>();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    indexBuilds_.insert(playlistId, std::make_shared<QFuture<void>>(promise->future()));

    auto made = std::make_shared<std::shared_ptr<const ChannelIndex>>();
    std::exception_ptr failure;
    try {
        std::shared_ptr<const Catalog> held;
        if (const auto h = heldCatalogs_.constFind(playlistId);
            h != heldCatalogs_.cend() && h->stamp == *stamp)
            held = h->catalog.lock();
        if (held) {
            // Made from the catalog in memory: nothing is decoded and the index shares its texts.
            auto job = [held] { return std::make_shared<const ChannelIndex>(ChannelIndex::of(*held)); };
            *made = co_await QtConcurrent::run(job);
        } else {
            // From the records form when there is one for the file as it is: its channels come first, so the
            // movies and series are not read at all.
            auto channels = std::make_shared<std::shared_ptr<const Catalog>>();
            LocalStore::RecordsReader readChannels =
                catalog_records::decodeInto(channels, catalog_snapshot::Part::channels);
            const std::optional<LocalStore::FileStamp> fromForm =
                co_await store_.readCatalogRecords(playlistId, std::move(readChannels));
            if (fromForm && *channels) {
                auto job = [held = *channels] {
                    return std::make_shared<const ChannelIndex>(ChannelIndex::of(*held));
                };
                *made = co_await QtConcurrent::run(job);
            }
        }
        if (!held && !*made && !life.expired()) {
            // The channels come before the movies and series in the cache file, so only its head is inflated
            // and read; should that not read as a catalog, the whole file is read the usual way.
            auto readHead = [made](std::string_view head) {
                const std::optional<Catalog> c = Catalog::fromJsonText(head);
                if (!c) return false;
                *made = std::make_shared<const ChannelIndex>(ChannelIndex::of(*c));
                return true;
            };
            // The head ends where the channel list's closing bracket starts.
            const bool fromHead = co_await store_.readCatalogHead(
                playlistId, QByteArrayLiteral("],\"movies\":"), QByteArrayLiteral("]}"), std::move(readHead));
            if (!fromHead && !life.expired()) {
                const std::shared_ptr<const Catalog> catalog = co_await readCatalog(playlistId);
                if (catalog && !life.expired()) {
                    auto job = [catalog] {
                        return std::make_shared<const ChannelIndex>(ChannelIndex::of(*catalog));
                    };
                    *made = co_await QtConcurrent::run(job);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const bool alive = !life.expired();
    if (alive) {
        // Recorded before the waiters wake, so they find the index (or no build) when they look again.
        indexBuilds_.remove(playlistId);
        if (!failure && *made)
            channelIndexes_.insert(playlistId, IndexEntry{.stamp = *stamp, .index = *made});
    }
    promise->finish();
    if (!alive) co_return std::shared_ptr<const ChannelIndex>();
    if (failure) std::rethrow_exception(failure);
    co_return *made;
}

bool CatalogRepository::_hasChannelIndex(const QString& playlistId) const {
    const std::optional<LocalStore::FileStamp> stamp = store_.catalogStamp(playlistId);
    const auto it = channelIndexes_.constFind(playlistId);
    return stamp && it != channelIndexes_.cend() && it->stamp == *stamp;
}

QCoro::Task<void> CatalogRepository::prepareChannelIndexes(QList<Playlist> playlists) {
    const std::weak_ptr<int> life = life_;
    QSet<QString> ids;
    for (const Playlist& p : std::as_const(playlists))
        ids.insert(p.id);
    for (auto it = channelIndexes_.begin(); it != channelIndexes_.end();)
        it = ids.contains(it.key()) ? std::next(it) : channelIndexes_.erase(it);
    for (auto it = heldCatalogs_.begin(); it != heldCatalogs_.end();)
        it = ids.contains(it.key()) ? std::next(it) : heldCatalogs_.erase(it);
    for (const Playlist& p : std::as_const(playlists)) {
        try {
            co_await _channelIndex(p.id);
        } catch (...) {
            // A zap will try again and show what it finds.
        }
        if (life.expired()) co_return;
    }
}

QCoro::Task<CatalogLoadResult> CatalogRepository::load(Playlist playlist, bool force,
                                                       AutoUpdatePolicy policy) {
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
        co_return co_await sync(playlist);
    } catch (...) {
        failure = std::current_exception();
    }
    // The cache stays in use and lastSyncAt unchanged, so the next load tries again.
    if (usable) co_return CatalogLoadResult{.catalog = cached, .playlist = playlist};
    std::rethrow_exception(failure);
}

QCoro::Task<CatalogLoadResult> CatalogRepository::sync(Playlist playlist) {
    // A playlist opened again while its catalog downloads shares that download: two would fetch the
    // same lists twice and race to write the same cache file.
    const QString id = playlist.id;
    if (const auto running = syncs_.constFind(id); running != syncs_.constEnd()) {
        const QFuture<CatalogLoadResult> shared = *running;
        co_return co_await shared;
    }
    QPromise<CatalogLoadResult> promise;
    promise.start();
    syncs_.insert(id, promise.future());

    CatalogLoadResult result;
    std::exception_ptr failure;
    try {
        CatalogSource& source = sources_.of(playlist);
        result = co_await source.sync(std::move(playlist), *this);
        result.playlist = result.playlist.copyWith({.lastSyncAt = now()});
    } catch (...) {
        failure = std::current_exception();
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

void CatalogRepository::setGuideLanguage(const QString& languageCode) {
    guideLanguage_ = languageCode;
}

QCoro::Task<PlaylistState> CatalogRepository::loadState(QString playlistId) {
    try {
        const json::Document doc = co_await store_.readState(playlistId);
        if (doc.root().size() == 0) co_return PlaylistState{};
        co_return PlaylistState::fromJson(doc.root());
    } catch (...) {
    }
    co_return PlaylistState{};
}

QCoro::Task<void> CatalogRepository::saveState(QString playlistId, PlaylistState state) {
    const std::string text = state.toJson();
    co_await store_.writeState(playlistId, QByteArray(text.data(), qsizetype(text.size())));
}

QCoro::Task<Movie> CatalogRepository::movieDetails(Playlist playlist, Movie movie) {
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

QCoro::Task<SeriesDetail> CatalogRepository::seriesDetails(Playlist playlist, Series series) {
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

QCoro::Task<ChannelGuide> CatalogRepository::guide(Playlist playlist, Channel channel, bool force) {
    CatalogSource& source = sources_.of(playlist);
    co_return co_await source.guide(std::move(playlist), std::move(channel),
                                    GuideRequest{.force = force, .language = guideLanguage_});
}

QCoro::Task<ChannelGuide> CatalogRepository::guideAnywhere(QList<Playlist> playlists, Channel channel,
                                                           std::optional<Playlist> openPlaylist) {
    if (openPlaylist) {
        ChannelGuide own = co_await guide(*openPlaylist, channel, false);
        if (!own.entries.isEmpty()) co_return own;
    }
    const QString matchKey = channel.matchKey();
    if (matchKey.isEmpty()) co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
    for (const Playlist& other : playlists) {
        if ((openPlaylist && other.id == openPlaylist->id) || !sources_.of(other).lendsGuides()) continue;
        const std::shared_ptr<const ChannelIndex> index = co_await _channelIndex(other.id);
        if (!index) continue;
        const auto found = index->byMatchKey.constFind(matchKey);
        if (found == index->byMatchKey.cend()) continue;
        const Channel theirChannel = *found;
        const ChannelGuide theirs = co_await guide(other, theirChannel, false);
        if (!theirs.entries.isEmpty())
            co_return ChannelGuide{.channelId = channel.streamId, .entries = theirs.entries};
    }
    co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
}

QCoro::Task<QList<AlternativeSource>>
CatalogRepository::alternativesFor(Channel channel, QString openPlaylistId, QList<Playlist> playlists) {
    QList<AlternativeSource> out;
    const QString matchKey = normalizeChannelName(channel.name);
    if (matchKey.isEmpty()) co_return out;
    for (const Playlist& other : playlists) {
        if (other.id == openPlaylistId) continue;
        const std::shared_ptr<const ChannelIndex> index = co_await _channelIndex(other.id);
        if (!index) continue;
        const auto found = index->byMatchKey.constFind(matchKey);
        if (found != index->byMatchKey.cend())
            out.append(AlternativeSource{.playlist = other,
                                         .channel = *found,
                                         .adult = found->isAdult ||
                                                  index->adultCategories.contains(found->categoryId)});
    }
    co_return out;
}

QCoro::Task<PlaylistState> CatalogRepository::_saveAndReturn(QString playlistId, PlaylistState state) {
    co_await saveState(playlistId, state);
    co_return state;
}

QCoro::Task<PlaylistState> CatalogRepository::touchChannel(QString playlistId, PlaylistState current,
                                                           QString streamId) {
    PlaylistState next =
        current.copyWith({.recentChannels = PlaylistState::bumpRecent(current.recentChannels, streamId)});
    co_return co_await _saveAndReturn(std::move(playlistId), std::move(next));
}

QCoro::Task<PlaylistState> CatalogRepository::touchMovie(QString playlistId, PlaylistState current,
                                                         QString streamId) {
    PlaylistState next =
        current.copyWith({.recentMovies = PlaylistState::bumpRecent(current.recentMovies, streamId)});
    co_return co_await _saveAndReturn(std::move(playlistId), std::move(next));
}

QCoro::Task<PlaylistState> CatalogRepository::touchSeries(QString playlistId, PlaylistState current,
                                                          QString seriesId) {
    PlaylistState next =
        current.copyWith({.recentSeries = PlaylistState::bumpRecent(current.recentSeries, seriesId)});
    co_return co_await _saveAndReturn(std::move(playlistId), std::move(next));
}

QCoro::Task<PlaylistState> CatalogRepository::saveMark(QString playlistId, PlaylistState current,
                                                       WatchMark mark) {
    MarkMap marks = current.marks;
    PlaylistState::Patch patch{};
    if (mark.progress() >= 0.95) {
        marks.remove(mark.key);
        static const QString kMovie = QStringLiteral("movie:");
        static const QString kEpisode = QStringLiteral("episode:");
        if (mark.key.startsWith(kMovie)) {
            OrderedIdSet watched = current.watchedMovies;
            watched.insert(mark.key.mid(kMovie.size()));
            patch.watchedMovies = std::move(watched);
        } else if (mark.key.startsWith(kEpisode)) {
            OrderedIdSet watched = current.watchedEpisodes;
            watched.insert(mark.key.mid(kEpisode.size()));
            patch.watchedEpisodes = std::move(watched);
        }
    } else {
        marks.insert(mark);
    }
    patch.marks = std::move(marks);
    co_return co_await _saveAndReturn(std::move(playlistId), current.copyWith(patch));
}

QList<SearchHit> CatalogRepository::searchIn(const Catalog& catalog, const Playlist& playlist,
                                             const QString& query, int limitPerSection) {
    QList<SearchHit> hits;
    const QString needle = foldedNeedle(query.trimmed());
    if (needle.size() < 2) return hits;
    const auto matches = [&](const QString& name) { return containsIgnoringCase(name, needle); };

    const QSet<QString> adultLive = adultCategoryIds(catalog.liveCategories);
    int taken = 0;
    for (const Channel& c : catalog.channels) {
        if (taken >= limitPerSection) break;
        if (!matches(c.name)) continue;
        ++taken;
        hits.append(SearchHit{.playlistId = playlist.id,
                              .playlistName = playlist.name,
                              .section = CatalogSection::live,
                              .title = c.name,
                              .image = c.streamIcon,
                              .channel = c,
                              .movie = {},
                              .series = {},
                              .adult = c.isAdult || adultLive.contains(c.categoryId)});
    }
    const QSet<QString> adultMovies = adultCategoryIds(catalog.movieCategories);
    taken = 0;
    for (const Movie& m : catalog.movies) {
        if (taken >= limitPerSection) break;
        if (!matches(m.name)) continue;
        ++taken;
        hits.append(SearchHit{.playlistId = playlist.id,
                              .playlistName = playlist.name,
                              .section = CatalogSection::movies,
                              .title = m.name,
                              .image = m.streamIcon,
                              .channel = {},
                              .movie = m,
                              .series = {},
                              .adult = m.isAdult || adultMovies.contains(m.categoryId)});
    }
    const QSet<QString> adultSeries = adultCategoryIds(catalog.seriesCategories);
    taken = 0;
    for (const Series& s : catalog.series) {
        if (taken >= limitPerSection) break;
        if (!matches(s.name)) continue;
        ++taken;
        hits.append(SearchHit{.playlistId = playlist.id,
                              .playlistName = playlist.name,
                              .section = CatalogSection::series,
                              .title = s.name,
                              .image = s.cover,
                              .channel = {},
                              .movie = {},
                              .series = s,
                              .adult = adultSeries.contains(s.categoryId)});
    }
    return hits;
}

QCoro::Task<QList<SearchHit>> CatalogRepository::searchEverywhere(std::shared_ptr<const Catalog> openCatalog,
                                                                  std::optional<QString> openPlaylistId,
                                                                  QList<Playlist> playlists, QString query) {
    QList<SearchHit> hits;
    if (query.trimmed().size() < 2) co_return hits;
    for (const Playlist& p : playlists) {
        std::shared_ptr<const Catalog> catalog = openCatalog;
        if (!openPlaylistId || p.id != *openPlaylistId) catalog = co_await readCatalog(p.id);
        if (!catalog || catalog->isEmpty()) continue;
        hits.append(searchIn(*catalog, p, query, 15));
    }
    co_return hits;
}

} // namespace orbanix
