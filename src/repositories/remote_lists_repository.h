#pragma once

// The device's playlists come only from the maker's portal: one POST to "/api/app/sync" with the device
// identity, answered with the lists registered for this device, which are then reconciled into the
// configured playlists (added, updated, deleted, one made active when none is). Network and portal problems
// are outcomes, never exceptions; only a failed write of config.json during the reconcile throws.

#include "build_config.h"
#include "models/device_identity.h"
#include "models/playlist.h"
#include "shared/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace orbanix {

class ConfigRepository;

enum class RemoteStatus {
    offline,   // the portal could not be reached or did not answer in time
    erro,      // the portal answered with an error, an unreadable body, or refused the device key
    semListas, // the portal holds no list for this device
    ativa,     // the portal holds at least one list for this device
};

QString enumName(RemoteStatus v);

struct RemoteSyncResult {
    RemoteStatus status = RemoteStatus::offline;
    std::optional<QString> mensagem; // for the user, when the sync failed
    bool listasAlteradas = false;    // the configured playlists or the active one changed

    bool operator==(const RemoteSyncResult&) const = default;
};

class RemoteListsRepository {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{20'000};
    static constexpr const char* kSyncPath = "/api/app/sync";

    // `http` is the application-wide network manager and must outlive every sync. `portalUrl` is the portal's
    // base address (the build setting unless a test points elsewhere); `timeout` bounds the whole exchange.
    RemoteListsRepository(ConfigRepository& config, QNetworkAccessManager& http,
                          QString portalUrl = QString::fromUtf8(build::portalUrl),
                          std::chrono::milliseconds timeout = kDefaultTimeout);

    // One exchange with the portal and, when it accepts the device, the reconcile. `modelo` is the operating
    // system's version text. Throws std::logic_error before the configuration is loaded, and whatever a
    // failed write of config.json throws.
    QCoro::Task<RemoteSyncResult> sync(QString modelo);

    QString syncUrl() const;

    // The request body: "mac", "device_key", "plataforma", "modelo", "app_versao" and, while a rotated key
    // awaits confirmation, "device_key_anterior", in this order.
    static QByteArray requestBody(const DeviceIdentity& device, const QString& modelo);
    // "windows" or "linux".
    static QString plataforma();

    // One entry of "listas" as a playlist; none when it lacks what its kind needs.
    static std::optional<Playlist> _toPlaylist(json::Ref entry);
    // An M3U address that carries Xtream credentials ("username" and "password" in its query) as an Xtream
    // account named `name` (or its server when `name` is empty); none for any other address.
    static std::optional<Playlist> _xtreamFromM3uUrl(const QString& url, const QString& name);

private:
    // Brings the configured playlists in line with `remote` (the usable lists, in the portal's order);
    // true when anything changed.
    QCoro::Task<bool> _reconcile(QList<Playlist> remote);

    ConfigRepository& config_;
    QNetworkAccessManager& http_;
    QString portalUrl_;
    std::chrono::milliseconds timeout_;
};

} // namespace orbanix
