/*
 * Holds the state of the opened playlist and publishes its changes through emitState. open and
 * refresh load a catalog in steps, index it on a worker thread, and before publishing the result
 * check that the cubit still exists and that `generation_` is unchanged, since a later open or a
 * reset makes the result stale. Changes to favourites, marks and history go one at a time through
 * `lane_`: _mutate publishes first and then writes, while _throughRepository publishes what the
 * repository returns. Detail and guide requests read the state without changing it.
 */
#include "blocs/catalog_cubit.h"

#include "repositories/config_repository.h"
#include "shared/platform/idle_priority.h"
#include "shared/signal_wait.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace orbanix {

namespace {

const QString kExceptionPrefix = QStringLiteral("Exception: ");

MarkMap withoutKind(const MarkMap& marks, WatchMark::Kind kind) {
    MarkMap out;
    for (const WatchMark& m : marks)
        if (m.kind() != kind) out.insert(m);
    return out;
}

OrderedIdSet toggled(const OrderedIdSet& set, const QString& id) {
    OrderedIdSet out = set;
    // remove tells whether the id was in the set, so one lookup decides between taking it out and
    // adding it.
    if (!out.remove(id)) out.insert(id);
    return out;
}

// Leaves the lane however the change ends.
class LaneGuard {
public:
    explicit LaneGuard(detail::ChangeLane& lane)
        : lane_(&lane) {}
    ~LaneGuard() {
        if (lane_) lane_->leave();
    }
    LaneGuard(const LaneGuard&) = delete;
    LaneGuard& operator=(const LaneGuard&) = delete;

private:
    // Turns null when the lane is destroyed while the coroutine holding the guard is suspended, so
    // the destructor then leaves nothing.
    QPointer<detail::ChangeLane> lane_;
};

} // namespace

// A field missing from the patch keeps its present value. Fields that can themselves be empty need
// a patch value that is present but empty to be cleared: a null `sync` pointer in the patch
// removes the control, while no `sync` at all keeps it.
CatalogState CatalogState::copyWith(const Patch& p) const {
    CatalogState s = *this;
    if (p.status) s.status = *p.status;
    if (p.playlist) s.playlist = *p.playlist;
    // Catalog and index are replaced together, so the index always belongs to the catalog beside
    // it.
    if (p.catalog) {
        s.catalog = p.catalog->catalogPtr();
        s.index = p.catalog;
    }
    if (p.userState) s.userState = *p.userState;
    if (p.error) s.error = *p.error;
    // Comes after `error`, so clearing wins when a patch has both.
    if (p.clearError) s.error.reset();
    if (p.syncing) s.syncing = *p.syncing;
    if (p.sync) s.sync = *p.sync;
    if (p.cancelled) s.cancelled = *p.cancelled;
    if (p.stalledIn) s.stalledIn = *p.stalledIn;
    return s;
}

// The index is left out because it is derived from the catalog.
bool CatalogState::operator==(const CatalogState& o) const {
    return status == o.status && catalog == o.catalog && syncing == o.syncing && error == o.error &&
           playlist == o.playlist && userState == o.userState && sync == o.sync && cancelled == o.cancelled &&
           stalledIn == o.stalledIn;
}

namespace detail {

QCoro::Task<void> ChangeLane::enter() {
    const QPointer<ChangeLane> self(this);
    // One `left` can wake several waiters. The first to resume takes the lane, and the others find
    // it busy and wait again.
    while (busy_) {
        co_await nextEmission(this, &ChangeLane::left);
        // The lane went with its state holder (the wait ends then): the caller finds its holder gone.
        if (!self) co_return;
    }
    busy_ = true;
}

void ChangeLane::leave() {
    // Has to be cleared before the signal, or a waiter woken by it would still see the lane as
    // busy.
    busy_ = false;
    emit left();
}

} // namespace detail

CatalogCubit::CatalogCubit(CatalogRepository& repository, ConfigRepository& config, QObject* parent)
    : QObject(parent)
    , repository_(repository)
    , config_(config) {
    // With one thread, name preparations for catalogs opened in quick succession run one after
    // another, not side by side.
    idleWork_.setMaxThreadCount(1);
}

QString CatalogCubit::readableError(std::exception_ptr error) {
    QString text;
    try {
        // An exception_ptr can't be inspected directly; rethrowing it here lets the catch clauses
        // sort it by type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Erro desconhecido.");
    }
    // "Exception: no answer" becomes "no answer"; a text without the prefix stays as it is.
    if (text.startsWith(kExceptionPrefix)) text.remove(0, kExceptionPrefix.size());
    return text;
}

// Sets the error, the cancelled flag and the stalled stage in every case, so nothing from an
// earlier failure remains. The empty inner optional in `stalledIn` means "clear it", whereas an
// absent one would keep the old stage.
CatalogState::Patch CatalogCubit::failurePatch(std::exception_ptr error) {
    CatalogState::Patch p{
        .error = readableError(error), .cancelled = false, .stalledIn = std::optional<SyncStage>()};
    try {
        std::rethrow_exception(error);
    } catch (const SyncCancelled&) {
        p.cancelled = true;
    } catch (const ProviderStalled& e) {
        p.stalledIn = std::optional<SyncStage>(e.stage());
    } catch (...) {
    }
    return p;
}

void CatalogCubit::cancelSync() {
    // Only signals the control; the state changes when the running open or refresh ends and
    // publishes its own outcome.
    if (state_.sync) state_.sync->cancel();
}

QCoro::Task<std::shared_ptr<const IndexedCatalog>>
CatalogCubit::_indexed(std::shared_ptr<const Catalog> catalog) {
    // Lower-casing and ordering a large catalog takes a moment: off the UI thread.
    auto job = [catalog] {
        return std::shared_ptr<const IndexedCatalog>(std::make_shared<IndexedCatalog>(catalog));
    };
    std::shared_ptr<const IndexedCatalog> index = co_await QtConcurrent::run(job);
    // The names (for a typed filter and the name sorts) follow in the background: the catalog shows
    // without waiting for them, and they are ready long before anyone types. They take only what the
    // screen leaves idle, so they never slow down showing the catalog.
    startAtIdlePriority(idleWork_, [index] { index->prepareNames(); });
    co_return index;
}

QCoro::Task<void> CatalogCubit::open(Playlist playlist, AutoUpdatePolicy policy, bool force) {
    // Each open takes a new number, which makes an open or refresh still running drop its result.
    // With two opens in a row, the first holds 1 and finds 2 when it resumes.
    const uint64_t generation = ++generation_;
    // Freshness, credentials and the PIN come from the configuration as it is now, not from the caller's
    // copy, which may predate a sync or a portal change.
    if (std::optional<Playlist> current = config_.byId(playlist.id)) playlist = std::move(*current);
    QPointer<CatalogCubit> self(this);
    const auto control = std::make_shared<SyncControl>();
    // Starts from a blank state, so the previous playlist's catalog and viewing state are gone at
    // once. The control is published here so that cancelSync can reach this load.
    emitState(CatalogState{.status = CatalogStatus::loading, .playlist = playlist, .sync = control});

    try {
        // Changes of the previous playlist's viewing state still being written go first, so reading the
        // state of the same playlist again sees them.
        co_await lane_.enter();
        if (!self) co_return;
        // The lane is entered only to wait for the changes ahead, and is given up at once so that
        // loading does not hold back later ones.
        lane_.leave();

        PlaylistState userState = co_await repository_.viewing().loadState(playlist.id);
        if (!self) co_return;
        CatalogLoadResult result = co_await repository_.cache().load(playlist, force, policy, control);
        if (!self) co_return;
        // A sync ran: keep the provider's account information and the sync time, even when another
        // playlist was opened in the meantime (the new cache is on disk either way).
        if (result.playlist != playlist) {
            co_await _storeSyncInfo(result.playlist);
            if (!self) co_return;
        }
        // Tested only after the sync information is stored, since that is worth keeping even for a
        // load nobody waits for any more.
        if (generation != generation_) co_return;
        auto index = co_await _indexed(std::move(result.catalog));
        if (!self || generation != generation_) co_return;
        // The playlist is read from the configuration again, as it may have changed during the
        // waits. If it has been removed there, the loaded copy is used.
        emitState(CatalogState{.status = CatalogStatus::ready,
                               .playlist = config_.byId(playlist.id).value_or(result.playlist),
                               .catalog = index->catalogPtr(),
                               .index = index,
                               .userState = std::move(userState)});
    } catch (...) {
        // A failure of a replaced open is dropped too, so it can't overwrite the state of the
        // newer one.
        if (!self || generation != generation_) co_return;
        // Keeps the playlist in the failed state, because refresh needs it to try again.
        const CatalogState failed{.status = CatalogStatus::failure, .playlist = playlist};
        emitState(failed.copyWith(failurePatch(std::current_exception())));
    }
}

QCoro::Task<bool> CatalogCubit::refresh() {
    // While the open is loading its own sync may be running; two syncs would write the same cache file.
    if (!state_.playlist || state_.syncing || state_.status == CatalogStatus::loading) co_return false;
    // Read but not raised: a refresh replaces no other load, yet an open or reset during it still
    // makes its result stale.
    const uint64_t generation = generation_;
    // A copy, because `state_` may be replaced during any of the waits below.
    const Playlist playlist = *state_.playlist;
    // After a failed open the viewing state was never loaded; a successful refresh loads it.
    const bool needsViewingState = state_.status != CatalogStatus::ready;
    QPointer<CatalogCubit> self(this);
    const auto control = std::make_shared<SyncControl>();
    // Built on the present state, so a catalog already loaded stays on screen while the sync runs.
    emitState(state_.copyWith({.clearError = true,
                               .syncing = true,
                               .sync = control,
                               .cancelled = false,
                               .stalledIn = std::optional<SyncStage>()}));

    try {
        CatalogLoadResult result = co_await repository_.cache().sync(playlist, control);
        if (!self) co_return false;
        if (result.playlist != playlist) {
            co_await _storeSyncInfo(result.playlist);
            if (!self) co_return false;
        }
        if (generation != generation_) co_return false;
        // Stays empty when the viewing state was already loaded. copyWith then keeps the one in
        // `state_`, including favourites or marks changed during the sync.
        std::optional<PlaylistState> userState;
        if (needsViewingState) {
            userState = co_await repository_.viewing().loadState(playlist.id);
            if (!self || generation != generation_) co_return false;
        }
        auto index = co_await _indexed(std::move(result.catalog));
        if (!self || generation != generation_) co_return false;
        emitState(state_.copyWith({.status = CatalogStatus::ready,
                                   .playlist = config_.byId(playlist.id).value_or(result.playlist),
                                   .catalog = index,
                                   .userState = std::move(userState),
                                   .syncing = false,
                                   .sync = std::shared_ptr<SyncControl>()}));
        co_return true;
    } catch (...) {
        if (!self || generation != generation_) co_return false;
        // The patch has no status, so a ready catalog stays ready after a failed refresh, and a
        // failed open stays failed.
        CatalogState::Patch failed = failurePatch(std::current_exception());
        failed.syncing = false;
        failed.sync = std::shared_ptr<SyncControl>();
        // A cancel is the user's own choice: nothing to report.
        if (*failed.cancelled) failed.error.reset();
        emitState(state_.copyWith(failed));
        co_return false;
    }
}

QCoro::Task<void> CatalogCubit::_storeSyncInfo(Playlist synced) {
    // Only what the sync learnt, laid over the record as it is when written: a PIN set or a portal
    // change made during the sync stays.
    auto learnt = [synced](const Playlist& current) {
        return current.copyWith({.expiresAt = synced.expiresAt,
                                 .status = synced.status,
                                 .maxConnections = synced.maxConnections,
                                 .activeConnections = synced.activeConnections,
                                 .lastSyncAt = synced.lastSyncAt,
                                 .timezone = synced.timezone});
    };
    co_await config_.updatePlaylistWith(synced.id, learnt);
}

void CatalogCubit::openedPlaylistChanged(const Playlist& current) {
    // Changes to other playlists and repeats of the same record are ignored. For the opened one
    // only the record is swapped; the catalog is not loaded again here.
    if (!state_.playlist || state_.playlist->id != current.id || *state_.playlist == current) return;
    emitState(state_.copyWith({.playlist = current}));
}

void CatalogCubit::reset() {
    // Makes any open or refresh still running drop its result, which would otherwise bring the
    // closed playlist back.
    ++generation_;
    emitState(CatalogState{});
}

QCoro::Task<void> CatalogCubit::_mutate(Change change) {
    if (!_canChangeViewingState()) co_return;
    const uint64_t generation = generation_;
    QPointer<CatalogCubit> self(this);
    co_await lane_.enter();
    if (!self) co_return;
    // Created only after the check above, since `lane_` is a member and may have gone with the
    // cubit. It holds the lane until the write has ended, which keeps writes in the order of the
    // changes.
    LaneGuard guard(lane_);
    // Both conditions are tested again because another playlist may have been opened while this
    // change waited; applying it now would alter the wrong one.
    if (generation != generation_ || !_canChangeViewingState()) co_return;

    // Copied before the write, during which `state_` may move on to another playlist.
    const QString playlistId = state_.playlist->id;
    // Works on the state as it is once the lane is held, so quick changes build on each other:
    // toggling an absent id twice adds it, then removes it.
    PlaylistState next = change(state_.userState);
    emitState(state_.copyWith({.userState = next}));
    // A failed write reaches the caller; the state on screen stays as published.
    co_await repository_.viewing().saveState(playlistId, std::move(next));
}

QCoro::Task<void> CatalogCubit::_throughRepository(RepositoryChange change) {
    if (!_canChangeViewingState()) co_return;
    const uint64_t generation = generation_;
    QPointer<CatalogCubit> self(this);
    co_await lane_.enter();
    if (!self) co_return;
    LaneGuard guard(lane_);
    if (generation != generation_ || !_canChangeViewingState()) co_return;

    // Unlike in _mutate, nothing is published until the repository answers, so a failure here
    // leaves the state untouched.
    PlaylistState next = co_await change(state_.playlist->id, state_.userState);
    // If another playlist was opened meanwhile, the returned state belongs to the earlier one and
    // must not be shown.
    if (!self || generation != generation_) co_return;
    emitState(state_.copyWith({.userState = std::move(next)}));
}

QCoro::Task<void> CatalogCubit::toggleFavoriteChannel(QString id) {
    // The id is captured by value because the change may run long after this method has returned,
    // once the lane is free.
    return _mutate([id](const PlaylistState& s) {
        return s.copyWith({.favoriteChannels = toggled(s.favoriteChannels, id)});
    });
}

QCoro::Task<void> CatalogCubit::toggleFavoriteMovie(QString id) {
    return _mutate([id](const PlaylistState& s) {
        return s.copyWith({.favoriteMovies = toggled(s.favoriteMovies, id)});
    });
}

QCoro::Task<void> CatalogCubit::toggleFavoriteSeries(QString id) {
    return _mutate([id](const PlaylistState& s) {
        return s.copyWith({.favoriteSeries = toggled(s.favoriteSeries, id)});
    });
}

QCoro::Task<void> CatalogCubit::touchChannel(QString id) {
    // `this` can be captured because _throughRepository calls the function only after checking
    // that the cubit still exists.
    return _throughRepository([this, id](const QString& playlistId, PlaylistState current) {
        return repository_.viewing().touchChannel(playlistId, std::move(current), id);
    });
}

QCoro::Task<void> CatalogCubit::touchMovie(QString id) {
    return _throughRepository([this, id](const QString& playlistId, PlaylistState current) {
        return repository_.viewing().touchMovie(playlistId, std::move(current), id);
    });
}

QCoro::Task<void> CatalogCubit::touchSeries(QString id) {
    return _throughRepository([this, id](const QString& playlistId, PlaylistState current) {
        return repository_.viewing().touchSeries(playlistId, std::move(current), id);
    });
}

QCoro::Task<void> CatalogCubit::saveMark(WatchMark mark) {
    return _throughRepository([this, mark](const QString& playlistId, PlaylistState current) {
        return repository_.viewing().saveMark(playlistId, std::move(current), mark);
    });
}

std::optional<WatchMark> CatalogCubit::markFor(const QString& key) const {
    const WatchMark* mark = state_.userState.marks.find(key);
    if (!mark) return std::nullopt;
    // Returns a copy, since a pointer into the marks would dangle once the next state replaces
    // them.
    return *mark;
}

QCoro::Task<void> CatalogCubit::clearHistory(HistoryChoice which) {
    // All chosen kinds are cleared within one change, so there is one publication and one write.
    // Kinds not chosen keep their marks and lists, and favourites are not touched.
    return _mutate([which](const PlaylistState& s) {
        MarkMap marks = s.marks;
        PlaylistState::Patch patch;
        if (which.movies) {
            marks = withoutKind(marks, WatchMark::Kind::movie);
            patch.watchedMovies = OrderedIdSet();
        }
        if (which.series) {
            marks = withoutKind(marks, WatchMark::Kind::episode);
            patch.watchedEpisodes = OrderedIdSet();
        }
        if (which.channels) {
            marks = withoutKind(marks, WatchMark::Kind::channel);
            // Replayed programmes are channel history too.
            marks = withoutKind(marks, WatchMark::Kind::catchup);
            patch.recentChannels = QStringList();
        }
        patch.marks = std::move(marks);
        return s.copyWith(patch);
    });
}

QCoro::Task<void> CatalogCubit::setHiddenCategories(CatalogSection section, OrderedIdSet ids) {
    return _mutate([section, ids](const PlaylistState& s) { return s.withHiddenCategories(section, ids); });
}

QCoro::Task<Movie> CatalogCubit::movieDetails(Movie movie) {
    // Without an opened playlist there is nothing to ask, so the movie comes back as it was given.
    if (!state_.playlist) co_return movie;
    const Playlist playlist = *state_.playlist;
    co_return co_await repository_.cache().movieDetails(playlist, std::move(movie));
}

QCoro::Task<SeriesDetail> CatalogCubit::seriesDetails(Series series) {
    // The caller still gets the series it passed in, with the other details left at their
    // defaults.
    if (!state_.playlist) {
        SeriesDetail none;
        none.series = std::move(series);
        co_return none;
    }
    const Playlist playlist = *state_.playlist;
    co_return co_await repository_.cache().seriesDetails(playlist, std::move(series));
}

QCoro::Task<ChannelGuide> CatalogCubit::guide(Channel channel, bool force) {
    if (!state_.playlist) co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
    const Playlist playlist = *state_.playlist;
    // Set before each guide request, so a language changed in the settings applies from the next
    // request on.
    repository_.guides().setGuideLanguage(config_.settings().languageCode);
    co_return co_await repository_.guides().guide(playlist, std::move(channel), force);
}

QCoro::Task<ChannelGuide> CatalogCubit::guideAnywhere(Channel channel) {
    if (!state_.playlist) co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
    const Playlist playlist = *state_.playlist;
    // A copy of the configured playlists as they are now; the configuration may change while it runs.
    const QList<Playlist> playlists = config_.playlists();
    repository_.guides().setGuideLanguage(config_.settings().languageCode);
    co_return co_await repository_.guides().guideAnywhere(playlists, std::move(channel), playlist);
}

QCoro::Task<std::shared_ptr<const XmltvGuide>> CatalogCubit::wholeGuide() {
    if (!state_.playlist) co_return std::shared_ptr<const XmltvGuide>();
    const Playlist playlist = *state_.playlist;
    repository_.guides().setGuideLanguage(config_.settings().languageCode);
    QCoro::Task<std::shared_ptr<const XmltvGuide>> reading = repository_.guides().wholeGuide(playlist);
    co_return co_await std::move(reading);
}

QCoro::Task<QList<AlternativeSource>> CatalogCubit::alternativesFor(Channel channel) {
    if (!state_.playlist) co_return QList<AlternativeSource>{};
    // The id and the playlists are copied before the wait, so the search works on one consistent
    // set even if another playlist is opened meanwhile.
    const QString openId = state_.playlist->id;
    const QList<Playlist> playlists = config_.playlists();
    co_return co_await repository_.index().alternativesFor(std::move(channel), openId, playlists);
}

void CatalogCubit::emitState(CatalogState next) {
    // An equal state is dropped without a signal, so repeated resets cause no redraw. Otherwise
    // the state is replaced before the signal, and receivers that read it see the new one.
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

} // namespace orbanix
