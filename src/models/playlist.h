#pragma once

// One IPTV source known to the device: an Xtream Codes account or the address of an M3U file, with what
// the provider last reported about the account, and the rules that turn an account into request and
// stream addresses.

#include "models/app_settings.h"
#include "shared/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace orbanix {

enum class PlaylistKind { xtream, m3u };

QString enumName(PlaylistKind v);
// Exact, case-sensitive; `xtream` for anything else.
PlaylistKind parsePlaylistKind(QStringView text);

struct Playlist {
    QString id; // "pl_" + 16 hex digits; names the playlist's folder
    QString name;
    PlaylistKind kind = PlaylistKind::xtream;
    QString host; // normalised server address; empty for M3U
    QString username;
    QString password;
    QString m3uUrl;
    std::optional<QString> pinHash;
    QDateTime createdAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> status;
    std::optional<int64_t> maxConnections;
    std::optional<int64_t> activeConnections;
    std::optional<QDateTime> lastSyncAt;
    // The provider's time zone (an IANA name such as "Europe/Berlin") as its account check reports it;
    // nothing while unknown. Written to the file only when known, so files without it read as before.
    std::optional<QString> timezone;

    struct Patch {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<QString> host{};
        std::optional<QString> username{};
        std::optional<QString> password{};
        std::optional<QString> m3uUrl{};
        std::optional<QString> pinHash{};
        bool clearPin = false; // wins over `pinHash`
        std::optional<QDateTime> expiresAt{};
        std::optional<QString> status{};
        std::optional<int64_t> maxConnections{};
        std::optional<int64_t> activeConnections{};
        std::optional<QDateTime> lastSyncAt{};
        std::optional<QString> timezone{};
    };
    Playlist copyWith(const Patch& p) const;

    bool isExpired(const QDateTime& now = QDateTime::currentDateTime()) const;
    bool isProtected() const;

    // The account information of an Xtream `user_info` object.
    Playlist withServerInfo(json::Ref userInfo) const;
    // The provider's time zone from an Xtream `server_info` object; the one known before when it names none.
    Playlist withServerTimezone(json::Ref serverInfo) const;
    // The zone the provider reads times of its addresses in: its own when known and valid, else `device`.
    QTimeZone providerZone(const QTimeZone& device = QTimeZone::systemTimeZone()) const;

    struct IdentityTexts {
        QString host;
        QString username;
        QString m3uUrl;
    };
    // Stable id of an account: the same account on the same server always gets the same id; the password
    // plays no part.
    static QString deriveId(PlaylistKind kind, const IdentityTexts& texts);
    // Canonical server address ("http://host[:port][/sub/path]") of whatever was typed or pasted; empty when
    // there is no host.
    static QString normalizeHost(QStringView raw);

    // <host>/player_api.php?username=..&password=..&<extra...>, every parameter percent-encoded.
    QUrl apiUri(const QList<std::pair<QString, QString>>& extra = {}) const;
    // <host>/xmltv.php?username=..&password=..: the account's whole guide as XMLTV, both percent-encoded.
    QUrl xmltvUri() const;
    QString liveStreamUrl(const QString& streamId, StreamFormat format) const;
    QString movieStreamUrl(const QString& streamId, const QString& containerExtension) const;
    QString episodeStreamUrl(const QString& episodeId, const QString& containerExtension) const;
    // The programme archive from `start` for `durationMinutes`. Providers read the start as a wall time
    // of their own zone, so it is written in `providerZone(device)`; `device` is the device's zone.
    QString catchUpUrl(int durationMinutes, const QDateTime& start, const QString& streamId,
                       const QTimeZone& device = QTimeZone::systemTimeZone()) const;
    // The start as a timeshift address writes it ("2025-03-01:09-05"), in the wall time of `zone`.
    static QString timeshiftStart(const QDateTime& start, const QTimeZone& zone);

    static Playlist fromJson(json::Ref obj);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    // Field by field; "the same playlist" is a matter of `id`.
    bool operator==(const Playlist&) const = default;
};

} // namespace orbanix
