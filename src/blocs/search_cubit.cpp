#include "blocs/search_cubit.h"

#include "repositories/config_repository.h"

#include <QPointer>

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

SearchCubit::SearchCubit(CatalogRepository& repository, ConfigRepository& config, QObject* parent)
    : QObject(parent)
    , repository_(repository)
    , config_(config) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounce);
    connect(&debounce_, &QTimer::timeout, this, [this] { _run(); });
}

void SearchCubit::attachActive(std::shared_ptr<const Catalog> catalog, std::optional<Playlist> playlist) {
    catalog_ = catalog ? std::move(catalog) : Catalog::empty();
    playlist_ = std::move(playlist);
}

void SearchCubit::setQuery(QString query) {
    if (closed_) return;
    // A search still running was for another text: its hits must not show up under this one.
    ++runs_;
    emitState(state_.copyWith({.query = std::move(query)}));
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
    emitState(state_.copyWith({.searching = true}));
    co_await _run();
}

void SearchCubit::clear() {
    debounce_.stop();
    ++runs_;
    if (closed_) return;
    emitState(SearchState{.global = state_.global});
}

void SearchCubit::close() {
    debounce_.stop();
    closed_ = true;
}

QCoro::Task<void> SearchCubit::_run() {
    const uint64_t run = ++runs_;
    const QString query = state_.query;
    QPointer<SearchCubit> self(this);
    QList<SearchHit> hits;
    try {
        if (!state_.global) {
            if (playlist_) hits = CatalogRepository::searchIn(*catalog_, *playlist_, query);
        } else {
            const std::optional<QString> openId =
                playlist_ ? std::optional<QString>(playlist_->id) : std::nullopt;
            hits = co_await repository_.searchEverywhere(catalog_, openId, config_.playlists(), query);
        }
    } catch (...) {
        // A search that cannot finish shows nothing rather than leaving the view searching forever.
        hits.clear();
    }
    if (!self || closed_ || run != runs_) co_return;
    emitState(state_.copyWith({.hits = std::move(hits), .searching = false}));
}

void SearchCubit::emitState(SearchState next) {
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

} // namespace orbanix
