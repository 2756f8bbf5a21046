#include "blocs/playlist_cubit.h"

#include "repositories/config_repository.h"
#include "repositories/secret_box.h"

#include <QPointer>

namespace orbanix {

std::optional<Playlist> PlaylistsState::active() const {
    if (!activeId) return std::nullopt;
    for (const Playlist& p : playlists)
        if (p.id == *activeId) return p;
    return std::nullopt;
}

PlaylistsState PlaylistsState::copyWith(const std::optional<QString>& id, QList<Playlist> list) const {
    return PlaylistsState{.playlists = std::move(list), .activeId = id ? id : activeId, .status = status};
}

PlaylistCubit::PlaylistCubit(ConfigRepository& config, QObject* parent)
    : QObject(parent)
    , config_(config)
    , state_{.playlists = config.playlists(), .activeId = config.settings().activePlaylistId} {}

QCoro::Task<void> PlaylistCubit::selectPlaylist(QString id) {
    QPointer<PlaylistCubit> self(this);
    co_await config_.setActivePlaylist(id);
    if (self) _sync();
}

bool PlaylistCubit::verifyPin(const Playlist& playlist, const QString& pin) const {
    if (!playlist.pinHash || playlist.pinHash->isEmpty()) return true;
    return hashPin(pin) == *playlist.pinHash;
}

QCoro::Task<void> PlaylistCubit::setPin(Playlist playlist, QString pin) {
    const Playlist next =
        pin.isEmpty() ? playlist.copyWith({.clearPin = true}) : playlist.copyWith({.pinHash = hashPin(pin)});
    QPointer<PlaylistCubit> self(this);
    co_await config_.updatePlaylist(next);
    if (self) _sync();
}

void PlaylistCubit::_sync() {
    emitState(state_.copyWith(config_.settings().activePlaylistId, config_.playlists()));
}

void PlaylistCubit::emitState(PlaylistsState next) {
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

} // namespace orbanix
