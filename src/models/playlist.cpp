#include "models/playlist.h"

#include "shared/iso_date.h"
#include "shared/json_utils.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace orbanix {

namespace {

void writeDate(json::Writer& w, std::string_view key, const std::optional<QDateTime>& d) {
    w.key(key);
    if (d && d->isValid())
        w.value(toIsoLocal(*d));
    else
        w.null();
}

std::optional<QDateTime> readDate(json::Ref v) {
    return parseIsoDate(QString(asString(v)));
}

// A count that is absent, null, empty or the text null is unknown; anything else reads as an integer.
std::optional<int64_t> readCount(json::Ref v) {
    if (!asStringOrNull(v)) return std::nullopt;
    return asInt(v);
}

QString streamPath(const Playlist& p, QLatin1StringView folder, const QString& id, const QString& ext) {
    return p.host + u'/' + folder + u'/' + p.username + u'/' + p.password + u'/' + id + u'.' +
           (ext.isEmpty() ? QStringLiteral("mp4") : ext);
}

} // namespace

QString enumName(PlaylistKind v) {
    return v == PlaylistKind::m3u ? QStringLiteral("m3u") : QStringLiteral("xtream");
}

PlaylistKind parsePlaylistKind(QStringView text) {
    return text == u"m3u" ? PlaylistKind::m3u : PlaylistKind::xtream;
}

Playlist Playlist::copyWith(const Patch& p) const {
    Playlist r = *this;
    if (p.id) r.id = *p.id;
    if (p.name) r.name = *p.name;
    if (p.host) r.host = *p.host;
    if (p.username) r.username = *p.username;
    if (p.password) r.password = *p.password;
    if (p.m3uUrl) r.m3uUrl = *p.m3uUrl;
    if (p.pinHash) r.pinHash = p.pinHash;
    if (p.clearPin) r.pinHash.reset();
    if (p.expiresAt) r.expiresAt = p.expiresAt;
    if (p.status) r.status = p.status;
    if (p.maxConnections) r.maxConnections = p.maxConnections;
    if (p.activeConnections) r.activeConnections = p.activeConnections;
    if (p.lastSyncAt) r.lastSyncAt = p.lastSyncAt;
    if (p.timezone) r.timezone = p.timezone;
    return r;
}

bool Playlist::isExpired(const QDateTime& now) const {
    return expiresAt && *expiresAt < now;
}

bool Playlist::isProtected() const {
    return pinHash && !pinHash->isEmpty();
}

Playlist Playlist::withServerInfo(json::Ref info) const {
    return copyWith({
        .expiresAt = parseFlexibleDate(info["exp_date"]),
        .status = asStringOrNull(info["status"]),
        .maxConnections = asInt(info["max_connections"], 0),
        .activeConnections = asInt(info["active_cons"], 0),
    });
}

Playlist Playlist::withServerTimezone(json::Ref info) const {
    const QString zone = asString(info["timezone"]).trimmed();
    if (zone.isEmpty()) return *this;
    return copyWith({.timezone = zone});
}

QTimeZone Playlist::providerZone(const QTimeZone& device) const {
    if (timezone && !timezone->isEmpty()) {
        const QTimeZone own(timezone->toUtf8());
        if (own.isValid()) return own;
    }
    return device;
}

QString Playlist::deriveId(PlaylistKind kind, const IdentityTexts& t) {
    const QString identity =
        kind == PlaylistKind::xtream
            ? QStringLiteral("xtream|") + t.host.trimmed().toLower() + u'|' + t.username.trimmed()
            : QStringLiteral("m3u|") + t.m3uUrl.trimmed();
    const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("pl_") + QString::fromLatin1(digest.left(16));
}

QString Playlist::normalizeHost(QStringView raw) {
    QString text = raw.trimmed().toString();
    if (text.isEmpty()) return {};
    if (!text.contains(u"://")) text.prepend(u"http://");
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) return {};
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty()) return {};
    if (host.contains(u':')) host = u'[' + host + u']';
    QString scheme = url.scheme().toLower();
    if (scheme.isEmpty()) scheme = QStringLiteral("http");

    QString result = scheme + QLatin1StringView("://") + host;
    const int port = url.port();
    if (port >= 0 && !((scheme == u"http" && port == 80) || (scheme == u"https" && port == 443)))
        result += u':' + QString::number(port);

    static const QRegularExpression script(
        QStringLiteral("/(player_api|panel_api|portal|get|xmltv)\\.php/*$"),
        QRegularExpression::CaseInsensitiveOption);
    QString path = url.path(QUrl::FullyEncoded);
    const auto m = script.match(path);
    if (m.hasMatch()) path.truncate(m.capturedStart());
    while (path.endsWith(u'/'))
        path.chop(1);
    return result + path;
}

QUrl Playlist::apiUri(const QList<std::pair<QString, QString>>& extra) const {
    QByteArray query =
        "username=" + QUrl::toPercentEncoding(username) + "&password=" + QUrl::toPercentEncoding(password);
    for (const auto& [key, value] : extra)
        query += '&' + QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    return QUrl::fromEncoded(host.toUtf8() + "/player_api.php?" + query);
}

QUrl Playlist::xmltvUri() const {
    const QByteArray query =
        "username=" + QUrl::toPercentEncoding(username) + "&password=" + QUrl::toPercentEncoding(password);
    return QUrl::fromEncoded(host.toUtf8() + "/xmltv.php?" + query);
}

QString Playlist::liveStreamUrl(const QString& streamId, StreamFormat format) const {
    return streamPath(*this, QLatin1StringView("live"), streamId, streamFormatExtension(format));
}

QString Playlist::movieStreamUrl(const QString& streamId, const QString& ext) const {
    return streamPath(*this, QLatin1StringView("movie"), streamId, ext);
}

QString Playlist::episodeStreamUrl(const QString& episodeId, const QString& ext) const {
    return streamPath(*this, QLatin1StringView("series"), episodeId, ext);
}

QString Playlist::timeshiftStart(const QDateTime& start, const QTimeZone& zone) {
    const QDateTime there = start.toTimeZone(zone);
    const QDate d = there.date();
    const QTime t = there.time();
    return QStringLiteral("%1-%2-%3:%4-%5")
        .arg(d.year(), 4, 10, QChar(u'0'))
        .arg(d.month(), 2, 10, QChar(u'0'))
        .arg(d.day(), 2, 10, QChar(u'0'))
        .arg(t.hour(), 2, 10, QChar(u'0'))
        .arg(t.minute(), 2, 10, QChar(u'0'));
}

QString Playlist::catchUpUrl(int durationMinutes, const QDateTime& start, const QString& streamId,
                             const QTimeZone& device) const {
    const QString startText = timeshiftStart(start, providerZone(device));
    return host + QLatin1StringView("/streaming/timeshift.php?username=") + username +
           QLatin1StringView("&password=") + password + QLatin1StringView("&stream=") + streamId +
           QLatin1StringView("&start=") + startText + QLatin1StringView("&duration=") +
           QString::number(durationMinutes);
}

Playlist Playlist::fromJson(json::Ref o) {
    Playlist p;
    p.id = asString(o["id"]);
    p.name = asString(o["name"]);
    p.kind = parsePlaylistKind(asString(o["kind"]));
    p.host = asString(o["host"]);
    p.username = asString(o["username"]);
    p.password = asString(o["password"]);
    p.m3uUrl = asString(o["m3u_url"]);
    p.pinHash = asStringOrNull(o["pin_hash"]);
    p.createdAt = readDate(o["created_at"]).value_or(QDateTime::currentDateTime());
    p.expiresAt = readDate(o["expires_at"]);
    p.status = asStringOrNull(o["status"]);
    p.maxConnections = readCount(o["max_connections"]);
    p.activeConnections = readCount(o["active_connections"]);
    p.lastSyncAt = readDate(o["last_sync_at"]);
    if (const QString zone = asString(o["timezone"]).trimmed(); !zone.isEmpty()) p.timezone = zone;
    return p;
}

void Playlist::toJson(json::Writer& w) const {
    w.beginObject()
        .field("id", id)
        .field("name", name)
        .field("kind", enumName(kind))
        .field("host", host)
        .field("username", username)
        .field("password", password)
        .field("m3u_url", m3uUrl)
        .field("pin_hash", pinHash);
    writeDate(w, "created_at", createdAt);
    writeDate(w, "expires_at", expiresAt);
    w.field("status", status)
        .field("max_connections", maxConnections)
        .field("active_connections", activeConnections);
    writeDate(w, "last_sync_at", lastSyncAt);
    if (timezone) w.field("timezone", *timezone);
    w.endObject();
}

std::string Playlist::toJson() const {
    json::Writer w;
    toJson(w);
    return w.str();
}

} // namespace orbanix
