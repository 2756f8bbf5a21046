#pragma once

// The open playlist as the screens see it: which playlist, its catalog (with the index the queries run
// on), its viewing state, and whether it is loading, syncing or failed. Every change of the viewing state
// is written to the playlist's estado.json.

#include "models/catalog.h"
#include "models/catalog_query.h"
#include "models/epg.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "repositories/catalog_repository.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orbanix {

class ConfigRepository;

enum class CatalogStatus { initial, loading, ready, failure };

struct CatalogState {
    CatalogStatus status = CatalogStatus::initial;
    std::optional<Playlist> playlist{};
    std::shared_ptr<const Catalog> catalog = Catalog::empty();
    // The same catalog with what the queries derive from it.
    std::shared_ptr<const IndexedCatalog> index = IndexedCatalog::empty();
    PlaylistState userState{};
    std::optional<QString> error{};
    bool syncing = false; // a manual refresh is running
    // The sync running for the open or the refresh, to follow and cancel; null when none runs.
    std::shared_ptr<SyncControl> sync{};
    // How the last failed open or refresh ended: cancelled by the user, or the provider stopped sending
    // during this stage (the screens say it in their language).
    bool cancelled = false;
    std::optional<SyncStage> stalledIn{};

    struct Patch {
        std::optional<CatalogStatus> status{};
        std::optional<Playlist> playlist{};
        std::shared_ptr<const IndexedCatalog> catalog{}; // sets `catalog` and `index`
        std::optional<PlaylistState> userState{};
        std::optional<QString> error{};
        bool clearError = false; // wins over `error`
        std::optional<bool> syncing{};
        std::optional<std::shared_ptr<SyncControl>> sync{};
        std::optional<bool> cancelled{};
        std::optional<std::optional<SyncStage>> stalledIn{};
    };
    CatalogState copyWith(const Patch& p) const;

    // The catalog compares by identity: two syncs giving equal records are still two catalogs.
    bool operator==(const CatalogState& o) const;
};

namespace detail {

// Lets one change of the viewing state run at a time, in the order they were asked for, so each starts
// from the state the previous one left and estado.json is never written twice at once.
class ChangeLane : public QObject {
    Q_OBJECT
public:
    QCoro::Task<void> enter();
    void leave();

signals:
    void left();

private:
    bool busy_ = false;
};

} // namespace detail

class CatalogCubit : public QObject {
    Q_OBJECT

public:
    CatalogCubit(CatalogRepository& repository, ConfigRepository& config, QObject* parent = nullptr);

    const CatalogState& state() const { return state_; }

    // Loads the playlist's viewing state and catalog, syncing when the policy says so, there is no cache
    // or `force` is set. Failures end in the `failure` status; nothing escapes.
    QCoro::Task<void> open(Playlist playlist, AutoUpdatePolicy policy, bool force = false);
    // A forced sync of the open playlist; true when it succeeded. False at once without a ready playlist or
    // while another refresh runs. A cancelled refresh leaves the catalog and files as they were, no error.
    QCoro::Task<bool> refresh();
    // Stops the sync running for the open or the refresh (see `CatalogState::sync`); nothing when none.
    void cancelSync();
    // Back to the initial state; results of earlier opens and refreshes still running are dropped.
    void reset();
    // The open playlist's record changed in the configuration (credentials, name, PIN, account
    // information): the open catalog goes on with the new record, so stream addresses use it at once.
    void openedPlaylistChanged(const Playlist& current);

    QCoro::Task<void> toggleFavoriteChannel(QString id);
    QCoro::Task<void> toggleFavoriteMovie(QString id);
    QCoro::Task<void> toggleFavoriteSeries(QString id);
    bool isFavoriteChannel(const QString& id) const { return state_.userState.favoriteChannels.contains(id); }
    bool isFavoriteMovie(const QString& id) const { return state_.userState.favoriteMovies.contains(id); }
    bool isFavoriteSeries(const QString& id) const { return state_.userState.favoriteSeries.contains(id); }

    // Moves the item to the front of its recent list.
    QCoro::Task<void> touchChannel(QString id);
    QCoro::Task<void> touchMovie(QString id);
    QCoro::Task<void> touchSeries(QString id);
    QCoro::Task<void> saveMark(WatchMark mark);
    std::optional<WatchMark> markFor(const QString& key) const;

    struct HistoryChoice {
        bool channels = false;
        bool movies = false;
        bool series = false;
    };
    // Clears the chosen histories (recent channels, channel and catch-up marks; movie marks and finished
    // movies; episode marks and finished episodes). Favourites, recent movies and series, locks and hidden
    // categories stay.
    QCoro::Task<void> clearHistory(HistoryChoice which);
    QCoro::Task<void> setHiddenCategories(CatalogSection section, OrderedIdSet ids);

    // Details, guide and other sources of the open playlist; neutral answers without one.
    QCoro::Task<Movie> movieDetails(Movie movie);
    QCoro::Task<SeriesDetail> seriesDetails(Series series);
    QCoro::Task<ChannelGuide> guide(Channel channel, bool force = false);
    QCoro::Task<ChannelGuide> guideAnywhere(Channel channel);
    // The open playlist's whole guide, read in place by the guide grid; null when its source has none.
    QCoro::Task<std::shared_ptr<const XmltvGuide>> wholeGuide();
    QCoro::Task<QList<AlternativeSource>> alternativesFor(Channel channel);

    // The message shown for a failure: the exception's own text without a leading "Exception: ".
    static QString readableError(std::exception_ptr error);
    // The patch of a failure: its message, and whether it was a cancel or a stall.
    static CatalogState::Patch failurePatch(std::exception_ptr error);

signals:
    void stateChanged();

private:
    using Change = std::function<PlaylistState(const PlaylistState&)>;
    using RepositoryChange =
        std::function<QCoro::Task<PlaylistState>(const QString& playlistId, PlaylistState)>;

    QCoro::Task<void> _storeSyncInfo(Playlist synced);
    QCoro::Task<void> _mutate(Change change);
    QCoro::Task<void> _throughRepository(RepositoryChange change);
    // The viewing state can change only once it was loaded, i.e. while the open playlist is ready.
    bool _canChangeViewingState() const { return state_.status == CatalogStatus::ready && state_.playlist; }
    QCoro::Task<std::shared_ptr<const IndexedCatalog>> _indexed(std::shared_ptr<const Catalog> catalog);
    void emitState(CatalogState next);

    CatalogRepository& repository_;
    ConfigRepository& config_;
    CatalogState state_;
    // Every open and reset starts a new generation; the result of an open or refresh started in an
    // earlier generation is dropped instead of replacing the newer state.
    uint64_t generation_ = 0;
    detail::ChangeLane lane_;
    // Work that waits for idle time (the names of an opened catalog) runs here, never on the shared pool.
    QThreadPool idleWork_;
};

} // namespace orbanix
