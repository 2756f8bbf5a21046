#pragma once

// Owner of config.json: the settings, the configured playlists and the device identity. Loaded once at
// start-up (upgrading older files), kept in memory, and rewritten whole after every change. User names,
// passwords, M3U addresses and device keys are held in clear only in memory; on disk they always go
// through the secret box.

#include "models/app_settings.h"
#include "models/device_identity.h"
#include "models/playlist.h"
#include "models/window_placement.h"
#include "repositories/local_store.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace orbanix {

class SecretBox;

// Runs the writes of one document one after another. A request that arrives while a write runs waits for
// it; the next write then carries every change made in the meantime, so the document never sees two
// overlapping writes and the last write always carries the latest state.
class WriteSequencer : public QObject {
    Q_OBJECT
public:
    using Write = std::function<QCoro::Task<void>()>;

    // Completes once a write that started after this call has succeeded; rethrows the failure of the write
    // this call ran itself.
    QCoro::Task<void> request(Write write);

signals:
    void writeEnded();

private:
    uint64_t requested_ = 0; // changes asked to reach the disk
    uint64_t written_ = 0;   // changes known to be on disk
    bool writing_ = false;
};

// config.json was not written because secrets it holds cannot be read at the moment (see
// ConfigRepository::secretsUnavailable); writing it would replace them with empty ones.
class SecretsUnavailableException : public std::runtime_error {
public:
    SecretsUnavailableException();
};

// Announces what changed once the write that carries the change has completed, so state holders follow
// the file instead of each other.
class ConfigRepository : public QObject {
    Q_OBJECT
public:
    static constexpr int kCurrentVersion = 4;
    // Translation key of the on-screen notice for secretsUnavailable().
    static constexpr const char* kSecretsUnavailableKey = "secrets_unavailable";

    ConfigRepository(LocalStore& store, SecretBox& box, QObject* parent = nullptr);

    // Reads config.json, upgrades it, makes sure a device identity exists; only the first call does work.
    QCoro::Task<void> load();
    bool isLoaded() const { return loaded_; }

    const AppSettings& settings() const { return settings_; }
    const QList<Playlist>& playlists() const { return playlists_; }
    const std::optional<DeviceIdentity>& device() const { return device_; }
    // Where the main window was last (absent in files written before it was remembered).
    const std::optional<WindowPlacement>& window() const { return window_; }

    // Stored secrets (device key, credentials, M3U addresses) that cannot be revealed now but may be later:
    // the keyring that keeps their key did not answer at start-up. The device identity is then kept as
    // stored (its key empty in memory) instead of being replaced, and every write of config.json fails
    // with SecretsUnavailableException until the program starts again with the key in reach.
    bool secretsUnavailable() const { return secretsUnavailable_; }

    std::optional<Playlist> byId(const QString& id) const;
    std::optional<Playlist> activePlaylist() const;

    // Replaces the playlist with the same id in place, or appends it.
    QCoro::Task<void> addPlaylist(Playlist playlist);
    // Replaces every playlist with the same id; nothing when none matches.
    QCoro::Task<void> updatePlaylist(Playlist playlist);
    // Forgets the playlist (and the active choice, if it was active), then deletes its folder.
    QCoro::Task<void> deletePlaylist(QString id);
    // Changes only what `change` changes, on the playlist as it is when the change is made (never on a
    // copy taken earlier); nothing when no playlist has that id.
    QCoro::Task<void> updatePlaylistWith(QString id, std::function<Playlist(const Playlist&)> change);
    QCoro::Task<void> setActivePlaylist(QString id);
    // Replaces the settings, except the active playlist, which only setActivePlaylist and deletePlaylist
    // change.
    QCoro::Task<void> saveSettings(AppSettings settings);
    // Applies `change` to the settings as they are now. When the write fails, the change is taken back
    // (unless a later one came meanwhile) and the failure is rethrown.
    QCoro::Task<void> updateSettings(std::function<AppSettings(const AppSettings&)> change);
    // Remembers the main window's placement; when the write fails it is taken back (unless a later one
    // came meanwhile) and the failure is rethrown.
    QCoro::Task<void> saveWindow(WindowPlacement placement);
    // The portal accepted the new device key: stop sending the previous one.
    QCoro::Task<void> confirmarTrocaDeChave();
    // Deletes the folders of playlists that are no longer configured.
    QCoro::Task<PruneResult> pruneOrphanCaches();

signals:
    void settingsChanged();
    void playlistsChanged();
    // The active id changed, or the active playlist's record did.
    void activePlaylistChanged();

private:
    struct Decoded {
        Playlist playlist;
        bool identityLost = false; // a stored user name or M3U address could not be revealed
    };

    QCoro::Task<void> _flush();
    std::string _encode() const;
    void _encodePlaylist(json::Writer& w, const Playlist& p) const;
    Decoded _decodePlaylist(json::Ref obj);
    QString _reveal(const QString& stored);
    void _encodeDevice(json::Writer& w, const DeviceIdentity& d) const;
    QCoro::Task<bool> _runMigrations(int64_t version, QList<bool> identityLost);
    QCoro::Task<void> _recoverOrphanHistory();
    QCoro::Task<std::optional<QString>> _catalogSignature(QString id) const;
    bool _dropUnusablePlaylists();

    LocalStore& store_;
    SecretBox& box_;
    AppSettings settings_;
    QList<Playlist> playlists_;
    std::optional<DeviceIdentity> device_;
    std::optional<WindowPlacement> window_;
    bool loaded_ = false;
    bool secretsUnavailable_ = false;
    WriteSequencer writes_;
};

} // namespace orbanix
