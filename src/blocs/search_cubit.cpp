#include "blocs/search_cubit.h"

#include "repositories/config_repository.h"

#include <QPointer>

#include <algorithm>

namespace orbanix {

SearchState SearchState::copyWith(const Patch& p) const {
    return SearchState{.query = p.query.value_or(query),
                       .hits = p.hits.value_or(hits),
                       .searching = p.searching.value_or(searching),
                       .global = p.global.value_or(global)};
}

bool SearchState::hasQuery() const {
    return query.trimmed().size() >= 2;
}

QList<SearchHit> SearchState::ofSection(CatalogSection section) const {
    QList<SearchHit> out;
    for (const SearchHit& h : hits)
        if (h.section == section) out.append(h);
    return out;
}

SearchCubit::SearchCubit(CatalogRepository& repository, ConfigRepository& config, LocalStore& store,
                         QObject* parent)
    : QObject(parent)
    , repository_(repository)
    , config_(config)
    , store_(store) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounce);
    connect(&debounce_, &QTimer::timeout, this, [this] { _run(); });
}

void SearchCubit::attachActive(std::shared_ptr<const Catalog> catalog, std::optional<Playlist> playlist,
                               OrderedIdSet lockedChannels) {
    if (!catalog) catalog = Catalog::empty();
    const bool otherPlaylist =
        (playlist ? playlist->id : QString()) != (playlist_ ? playlist_->id : QString());
    const bool otherCatalog = catalog != catalog_;
    const bool otherLocks = lockedChannels != lockedChannels_;
    catalog_ = std::move(catalog);
    playlist_ = std::move(playlist);
    lockedChannels_ = std::move(lockedChannels);
    if (closed_) return;
    if (!otherPlaylist && !otherCatalog) {
        // A channel locked or unlocked since: the open playlist's hits carry the new lock.
        if (!otherLocks || !playlist_) return;
        QList<SearchHit> hits = state_.hits;
        for (SearchHit& h : hits)
            if (h.playlistId == playlist_->id && h.channel)
                h.locked = lockedChannels_.contains(h.channel->streamId);
        emitState(state_.copyWith({.hits = std::move(hits)}));
        return;
    }
    // Hits of the playlist left behind would open it again, or show what its lock now hides: they go at
    // once, and the text is searched again in what is open now.
    ++runs_;
    stopRunning();
    if (otherPlaylist) emitState(state_.copyWith({.hits = QList<SearchHit>()}));
    if (!state_.hasQuery()) return;
    emitState(state_.copyWith({.searching = true}));
    debounce_.start();
}

void SearchCubit::setQuery(QString query) {
    if (closed_) return;
    // A search still running was for another text: its hits must not show up under this one.
    ++runs_;
    stopRunning();
    // Hits of the previous text go with it: the view lists what it has while a global search goes on.
    emitState(state_.copyWith({.query = std::move(query), .hits = QList<SearchHit>()}));
    debounce_.stop();
    if (state_.hasQuery()) {
        emitState(state_.copyWith({.searching = true}));
        debounce_.start();
    } else {
        emitState(state_.copyWith({.hits = QList<SearchHit>(), .searching = false}));
    }
}

QCoro::Task<void> SearchCubit::toggleGlobal(bool global) {
    if (closed_) co_return;
    emitState(state_.copyWith({.global = global}));
    if (!state_.hasQuery()) co_return;
    // A typed search still waiting is superseded by this one.
    debounce_.stop();
    emitState(state_.copyWith({.hits = QList<SearchHit>(), .searching = true}));
    co_await _run();
}

void SearchCubit::clear() {
    debounce_.stop();
    ++runs_;
    stopRunning();
    if (closed_) return;
    emitState(SearchState{.global = state_.global});
}

void SearchCubit::close() {
    debounce_.stop();
    stopRunning();
    closed_ = true;
}

QCoro::Task<void> SearchCubit::_run() {
    const uint64_t run = ++runs_;
    stopRunning();
    stop_ = std::make_shared<std::atomic<bool>>(false);
    const SearchStop stop = stop_;
    const QString query = state_.query;
    QPointer<SearchCubit> self(this);
    const auto superseded = [&] { return !self || closed_ || run != runs_; };

    if (!state_.global) {
        QList<SearchHit> hits;
        if (playlist_) hits = CrossPlaylistIndex::searchIn(*catalog_, *playlist_, query);
        markLocked(hits, lockedChannels_);
        emitState(state_.copyWith({.hits = std::move(hits), .searching = false}));
        co_return;
    }

    // Every playlist in the configuration's order, but the open one is searched first (it is in memory) and
    // the hits are published as each playlist is done, so the first ones show while other catalogs are
    // still read from disk.
    const std::optional<QString> openId = playlist_ ? std::optional<QString>(playlist_->id) : std::nullopt;
    const QList<Playlist> playlists = globalScope(config_.playlists(), openId);
    QList<QList<SearchHit>> parts(playlists.size());
    const auto publish = [&](bool last) {
        QList<SearchHit> hits;
        for (const QList<SearchHit>& part : parts)
            hits.append(part);
        emitState(state_.copyWith({.hits = std::move(hits), .searching = !last}));
    };
    for (qsizetype i = 0; i < playlists.size(); ++i) {
        if (openId && playlists[i].id == *openId && !catalog_->isEmpty()) {
            parts[i] = CrossPlaylistIndex::searchIn(*catalog_, playlists[i], query, kGlobalLimit);
            markLocked(parts[i], lockedChannels_);
            publish(false);
        }
    }
    for (qsizetype i = 0; i < playlists.size(); ++i) {
        const Playlist& p = playlists[i];
        if (openId && p.id == *openId) continue;
        QList<SearchHit> hits;
        try {
            hits = co_await searchCachedCatalog(store_, p, query, kGlobalLimit, stop);
            if (superseded()) co_return;
            co_await markLockedIn(hits, p.id);
        } catch (...) {
            // A catalog that cannot be read adds nothing; the others still count.
            hits.clear();
        }
        if (superseded()) co_return;
        parts[i] = std::move(hits);
        if (i + 1 < playlists.size()) publish(false);
    }
    publish(true);
}

QList<Playlist> SearchCubit::globalScope(const QList<Playlist>& playlists,
                                         const std::optional<QString>& openId) {
    // Opening a hit of a protected playlist is refused, so its titles and images are not listed either; the
    // open one was unlocked to be opened.
    QList<Playlist> out;
    for (const Playlist& p : playlists)
        if (!p.isProtected() || (openId && p.id == *openId)) out.append(p);
    return out;
}

void SearchCubit::markLocked(QList<SearchHit>& hits, const OrderedIdSet& lockedChannels) {
    // Channels the user locked are hidden with adult content; each hit carries its own playlist's lock.
    for (SearchHit& h : hits)
        if (h.channel && lockedChannels.contains(h.channel->streamId)) h.locked = true;
}

QCoro::Task<void> SearchCubit::markLockedIn(QList<SearchHit>& hits, QString playlistId) {
    // Another playlist's viewing state is not open: it is read for its locked channels.
    const bool anyLive = std::any_of(hits.cbegin(), hits.cend(),
                                     [](const SearchHit& h) { return h.section == CatalogSection::live; });
    if (!anyLive) co_return;
    const PlaylistState state = co_await repository_.viewing().loadState(playlistId);
    markLocked(hits, state.lockedChannels);
}

void SearchCubit::stopRunning() {
    if (stop_) *stop_ = true;
    stop_.reset();
}

void SearchCubit::emitState(SearchState next) {
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

} // namespace orbanix
