#pragma once

// The configured playlists and which one is active, as the screens see them; selection and the PINs
// that lock single playlists.

#include "models/playlist.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace orbanix {

class ConfigRepository;

enum class PlaylistsStatus { ready };

struct PlaylistsState {
    QList<Playlist> playlists; // configuration order
    std::optional<QString> activeId;
    PlaylistsStatus status = PlaylistsStatus::ready;

    // The first playlist whose id is `activeId`; none when there is no such playlist.
    std::optional<Playlist> active() const;

    // A new list; the active id is replaced only when one is given.
    PlaylistsState copyWith(const std::optional<QString>& activeId, QList<Playlist> playlists) const;

    bool operator==(const PlaylistsState&) const = default;
};

class PlaylistCubit : public QObject {
    Q_OBJECT

public:
    explicit PlaylistCubit(ConfigRepository& config, QObject* parent = nullptr);

    const PlaylistsState& state() const { return state_; }

    // Records the choice in config.json; opening the playlist is the caller's business.
    QCoro::Task<void> selectPlaylist(QString id);
    // True when the playlist has no PIN, else whether `pin` is its PIN.
    bool verifyPin(const Playlist& playlist, const QString& pin) const;
    static bool pinMatches(const Playlist& playlist, const QString& pin);
    // An empty `pin` removes the playlist's PIN.
    QCoro::Task<void> setPin(Playlist playlist, QString pin);

signals:
    void stateChanged();

private:
    void _sync();
    void emitState(PlaylistsState next);

    ConfigRepository& config_;
    PlaylistsState state_;
};

} // namespace orbanix
