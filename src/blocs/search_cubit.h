#pragma once

// The search view's state: the typed text, the scope (the open playlist or every playlist) and the hits
// of the last search. Typing is debounced; only the latest search's hits are shown.

#include "models/catalog.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "repositories/cached_catalog_search.h"
#include "repositories/catalog_repository.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace orbanix {

class ConfigRepository;
class LocalStore;

struct SearchState {
    QString query{};         // as typed
    QList<SearchHit> hits{}; // of the current text; a global search adds each playlist's as it is done
    bool searching = false;  // a search is scheduled or running
    bool global = false;     // every playlist instead of the open one

    struct Patch {
        std::optional<QString> query{};
        std::optional<QList<SearchHit>> hits{};
        std::optional<bool> searching{};
        std::optional<bool> global{};
    };
    SearchState copyWith(const Patch& p) const;

    // At least two characters once trimmed.
    bool hasQuery() const;
    QList<SearchHit> ofSection(CatalogSection section) const;

    bool operator==(const SearchState&) const = default;
};

class SearchCubit : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDebounce{350};
    // Hits per section and playlist in a global search.
    static constexpr int kGlobalLimit = 15;

    // The playlists a global search looks in: every one but those protected by a PIN, except the open one.
    static QList<Playlist> globalScope(const QList<Playlist>& playlists,
                                       const std::optional<QString>& openId);

    // Other playlists' catalogs are searched where they lie in `store`.
    SearchCubit(CatalogRepository& repository, ConfigRepository& config, LocalStore& store,
                QObject* parent = nullptr);

    const SearchState& state() const { return state_; }
    bool isClosed() const { return closed_; }

    // The open catalog and playlist that a local search looks in, with the channels the user locked in it.
    // When another playlist (or catalog) is attached, the hits go and the text is searched again.
    void attachActive(std::shared_ptr<const Catalog> catalog, std::optional<Playlist> playlist,
                      OrderedIdSet lockedChannels = {});

    // Publishes the text (without the hits of the previous one) and searches 350 ms after the last change (at
    // least two characters), or clears the hits at once.
    void setQuery(QString query);
    // Changes the scope and searches again at once when there is a query.
    QCoro::Task<void> toggleGlobal(bool global);
    // Empty text, no hits; the scope stays.
    void clear();
    // Stops the pending search; results still arriving are dropped.
    void close();

signals:
    void stateChanged();

private:
    QCoro::Task<void> _run();
    static void markLocked(QList<SearchHit>& hits, const OrderedIdSet& lockedChannels);
    QCoro::Task<void> markLockedIn(QList<SearchHit>& hits, QString playlistId);
    void emitState(SearchState next);
    // Tells the running search, if any, that nobody waits for it any more.
    void stopRunning();

    CatalogRepository& repository_;
    ConfigRepository& config_;
    LocalStore& store_;
    SearchStop stop_{};
    std::shared_ptr<const Catalog> catalog_ = Catalog::empty();
    std::optional<Playlist> playlist_{};
    OrderedIdSet lockedChannels_{};
    QTimer debounce_;
    uint64_t runs_ = 0; // a run publishes only while it is still the latest
    bool closed_ = false;
    SearchState state_;
};

} // namespace orbanix
