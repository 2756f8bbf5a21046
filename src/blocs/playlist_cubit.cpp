/*
 * Mirrors the playlists and the active id held by the configuration into one comparable state.
 * Changes are written to the repository first; _sync() then reads both values back, called by a
 * repository signal or directly after the write. emitState() drops a snapshot equal to the current
 * one, so the two routes cause no second stateChanged for the same data.
 */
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
    // A null `id` means keep, so this call can replace the selection but not clear it.
    return PlaylistsState{.playlists = std::move(list), .activeId = id ? id : activeId, .status = status};
}

PlaylistCubit::PlaylistCubit(ConfigRepository& config, QObject* parent)
    : QObject(parent)
    , config_(config)
    , state_{.playlists = config.playlists(), .activeId = config.settings().activePlaylistId} {
    // The list follows the file: portal changes, sync results and selections all arrive this way.
    connect(&config_, &ConfigRepository::playlistsChanged, this, &PlaylistCubit::_sync);
    // The active id is part of the settings, so it needs this second signal.
    connect(&config_, &ConfigRepository::settingsChanged, this, &PlaylistCubit::_sync);
}

QCoro::Task<void> PlaylistCubit::selectPlaylist(QString id) {
    QPointer<PlaylistCubit> self(this);
    co_await config_.setActivePlaylist(id);
    if (self) _sync();
}

bool PlaylistCubit::verifyPin(const Playlist& playlist, const QString& pin) const {
    return pinMatches(playlist, pin);
}

bool PlaylistCubit::pinMatches(const Playlist& playlist, const QString& pin) {
    // An empty hash counts as no PIN, just like a missing one.
    if (!playlist.pinHash || playlist.pinHash->isEmpty()) return true;
    return hashPin(pin) == *playlist.pinHash;
}

QCoro::Task<void> PlaylistCubit::setPin(Playlist playlist, QString pin) {
    // Only the PIN changes, on the record as it is now: a tile's copy may predate a sync.
    const std::optional<QString> hash = pin.isEmpty() ? std::nullopt : std::optional(hashPin(pin));
    // An empty PIN is never hashed: it arrives here as no hash and takes the clearPin branch.
    auto withPin = [hash](const Playlist& current) {
        return hash ? current.copyWith({.pinHash = *hash}) : current.copyWith({.clearPin = true});
    };
    QPointer<PlaylistCubit> self(this);
    co_await config_.updatePlaylistWith(playlist.id, withPin);
    if (self) _sync();
}

void PlaylistCubit::_sync() {
    emitState(PlaylistsState{.playlists = config_.playlists(),
                             .activeId = config_.settings().activePlaylistId,
                             .status = state_.status});
}

void PlaylistCubit::emitState(PlaylistsState next) {
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

} // namespace orbanix
