/*
 * Sends the device's identity to the portal and makes the configured playlists match the lists it
 * answers with. sync() posts the request under one time limit, sorts failures into offline or
 * erro, turns the entries into playlists and hands them to _reconcile, which adds, updates and
 * deletes through the configuration. Failures of the exchange return before the configuration is
 * changed, so the stored playlists survive them. Playlists are matched by an id derived from their
 * connection data, and the configuration must be loaded before sync() runs.
 */
#include "repositories/remote_lists_repository.h"

#include "repositories/config_repository.h"
#include "shared/json_utils.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>
#include <stdexcept>

namespace orbanix {

namespace {

const QString kNoAnswer = QStringLiteral("O site não respondeu.");
const QString kNoConnection = QStringLiteral("Sem conexão com o site.");
const QString kInvalidAnswer = QStringLiteral("Resposta inválida do site.");
const QString kKeyRefused = QStringLiteral("Este aparelho já está registrado com outra chave.");
const QString kSecretsUnavailable = QStringLiteral(
    "Os dados protegidos deste aparelho não puderam ser lidos; a sincronização fica para depois.");

struct ReplyDeleter {
    // Deferred, because the coroutine may be continuing from inside one of the reply's own
    // signals, where a direct delete would destroy the sender.
    void operator()(QNetworkReply* r) const { r->deleteLater(); }
};

// A query value as the server's scripts read it ('+' is a blank, then percent-decoding); the last
// occurrence of a repeated key wins. Empty when absent.
QString formValue(const QByteArray& encodedQuery, QByteArrayView key) {
    QString value;
    for (QByteArray part : encodedQuery.split('&')) {
        const qsizetype eq = part.indexOf('=');
        // A part without '=' is all name and has an empty value.
        QByteArray name = eq < 0 ? part : part.left(eq);
        name.replace('+', ' ');
        if (QByteArray::fromPercentEncoding(name) != key) continue;
        QByteArray raw = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // Blanks are restored before percent-decoding, so an encoded plus survives: a+b%2Bc
        // becomes "a b+c".
        raw.replace('+', ' ');
        value = QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
    }
    return value;
}

Playlist xtreamPlaylist(const QString& host, const QString& username, const QString& password,
                        const QString& name) {
    Playlist p;
    // The password is left out of the id, so a new password updates the stored playlist instead of
    // replacing it with another one.
    p.id = Playlist::deriveId(PlaylistKind::xtream, {host, username, QString()});
    p.name = name.isEmpty() ? host : name;
    p.kind = PlaylistKind::xtream;
    p.host = host;
    p.username = username;
    p.password = password;
    p.createdAt = QDateTime::currentDateTime();
    return p;
}

// The reply failed below HTTP (no connection, reset, TLS, cancelled) rather than with a status of its own.
bool failedInTransport(const QNetworkReply& reply) {
    // A 404 has a status and error 203, so it is not a transport failure; a 200 whose body was cut
    // off by a closed connection has error 2 and is one.
    const QNetworkReply::NetworkError e = reply.error();
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return true;
    // Errors 1-199 are connection, socket and proxy failures, also reported for a body cut short.
    return e != QNetworkReply::NoError && int(e) < 200;
}

} // namespace

QString enumName(RemoteStatus v) {
    switch (v) {
    case RemoteStatus::offline:
        return QStringLiteral("offline");
    case RemoteStatus::erro:
        return QStringLiteral("erro");
    case RemoteStatus::semListas:
        return QStringLiteral("semListas");
    case RemoteStatus::ativa:
        return QStringLiteral("ativa");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

RemoteListsRepository::RemoteListsRepository(ConfigRepository& config, QNetworkAccessManager& http,
                                             QString portalUrl, std::chrono::milliseconds timeout)
    : config_(config)
    , http_(http)
    , portalUrl_(std::move(portalUrl))
    , timeout_(timeout) {
    // Removes every trailing slash, so syncUrl() can append its path to a base of one known form.
    while (portalUrl_.endsWith(u'/'))
        portalUrl_.chop(1);
}

QString RemoteListsRepository::syncUrl() const {
    return portalUrl_ + QLatin1StringView(kSyncPath);
}

// Fixed at build time; any build that is not for Windows reports linux.
QString RemoteListsRepository::plataforma() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

QByteArray RemoteListsRepository::requestBody(const DeviceIdentity& device, const QString& modelo) {
    json::Writer w;
    w.beginObject()
        .field("mac", device.mac)
        .field("device_key", device.deviceKey)
        .field("plataforma", plataforma())
        .field("modelo", modelo)
        .field("app_versao", build::appVersion);
    // Sent only while an earlier key is still held, so the field is absent rather than empty
    // otherwise.
    if (device.deviceKeyAnterior) w.field("device_key_anterior", *device.deviceKeyAnterior);
    w.endObject();
    return w.toByteArray();
}

QCoro::Task<RemoteSyncResult> RemoteListsRepository::sync(QString modelo) {
    // Thrown inside a coroutine, so the caller meets it when awaiting the task.
    if (!config_.device()) throw std::logic_error("ConfigRepository.load() precisa rodar antes.");
    // Without its device key the portal would not know this device, and what it answered could not be
    // written anyway.
    if (config_.secretsUnavailable())
        co_return RemoteSyncResult{RemoteStatus::erro, kSecretsUnavailable, false};
    const DeviceIdentity device = *config_.device();

    QNetworkRequest request{QUrl(syncUrl())};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("User-Agent", QByteArray("Orbanix/") + build::appVersion);
    // A redirect is an answer other than 200, as the portal sent it; the device key is never re-sent
    // elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // Owned here so that each early return below also releases the reply.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(http_.post(request, requestBody(device, modelo)));
    // One limit for the whole exchange: connecting, sending and receiving the complete answer.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    // The reply is the context object, so the connection ends with it. Aborting finishes the
    // reply, which wakes the await below.
    QObject::connect(&limit, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    limit.start(timeout_);
    co_await reply.get();
    limit.stop();

    // Tested first, because an aborted reply also looks like a transport failure and would be
    // reported as a missing connection.
    if (timedOut) co_return RemoteSyncResult{RemoteStatus::offline, kNoAnswer, false};
    if (failedInTransport(*reply)) co_return RemoteSyncResult{RemoteStatus::offline, kNoConnection, false};
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Redirects end here too: a 302 gives "Site respondeu 302."
    if (status != 200)
        co_return RemoteSyncResult{RemoteStatus::erro, QStringLiteral("Site respondeu %1.").arg(status),
                                   false};

    const QByteArray body = reply->readAll();
    reply.reset();
    const std::optional<json::Document> doc = json::Document::parse(body);
    if (!doc || !doc->root().isObject())
        co_return RemoteSyncResult{RemoteStatus::erro, kInvalidAnswer, false};
    const json::Ref root = doc->root();
    // The refusal comes with status 200, so it has to be caught in the body. Going on would treat
    // an answer without lists as an empty set and delete the stored playlists.
    if (asString(root["status"]) == u"chave_invalida")
        co_return RemoteSyncResult{RemoteStatus::erro, kKeyRefused, false};

    const std::vector<json::Ref> entries = asMapList(root["listas"]);
    QList<Playlist> remote;
    // Entries that cannot be used are dropped here, and _reconcile then treats them as not listed.
    for (const json::Ref& entry : entries)
        if (std::optional<Playlist> p = _toPlaylist(entry)) remote.append(std::move(*p));

    // Reached only with a readable answer that did not refuse the key, so a failed sync leaves the
    // key change unconfirmed.
    co_await config_.confirmarTrocaDeChave();
    const bool changed = co_await _reconcile(std::move(remote));
    // Judged by the entries received, not by the usable ones: a single entry without a password
    // still gives ativa.
    co_return RemoteSyncResult{entries.empty() ? RemoteStatus::semListas : RemoteStatus::ativa, std::nullopt,
                               changed};
}

// Only the type m3u is treated specially; any other value, or none, is read as host, user and
// password, all three of which are required.
std::optional<Playlist> RemoteListsRepository::_toPlaylist(json::Ref entry) {
    const QString nome = asString(entry["nome"]);
    if (asString(entry["tipo"]) == u"m3u") {
        const QString url = asString(entry["m3u_url"]);
        if (url.isEmpty()) return std::nullopt;
        // An M3U address that carries a login becomes an Xtream playlist, with the same id as a
        // direct entry for that host and user.
        if (std::optional<Playlist> xtream = _xtreamFromM3uUrl(url, nome)) return xtream;
        Playlist p;
        // The id covers the whole address, so a changed address counts as a new playlist and the
        // old one is deleted.
        p.id = Playlist::deriveId(PlaylistKind::m3u, {QString(), QString(), url});
        p.name = nome.isEmpty() ? url : nome;
        p.kind = PlaylistKind::m3u;
        p.m3uUrl = url;
        p.createdAt = QDateTime::currentDateTime();
        return p;
    }
    const QString host = Playlist::normalizeHost(asString(entry["host"]));
    const QString username = asString(entry["usuario"]);
    const QString password = asString(entry["senha"]);
    if (host.isEmpty() || username.isEmpty() || password.isEmpty()) return std::nullopt;
    return xtreamPlaylist(host, username, password, nome);
}

std::optional<Playlist> RemoteListsRepository::_xtreamFromM3uUrl(const QString& url, const QString& name) {
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return std::nullopt;
    QString server = parsed.host(QUrl::FullyEncoded);
    if (server.isEmpty()) return std::nullopt;

    // Kept encoded until formValue has split the pairs, so an encoded '&' inside a password is not
    // taken for a separator.
    const QByteArray query = parsed.query(QUrl::FullyEncoded).toUtf8();
    const QString username = formValue(query, "username");
    const QString password = formValue(query, "password");
    if (username.isEmpty() || password.isEmpty()) return std::nullopt;

    // Only an IPv6 host contains a colon, and QUrl returns it without brackets; they are put back
    // so a port can follow unambiguously.
    if (server.contains(u':')) server = u'[' + server + u']';
    QString base = parsed.scheme() + QLatin1StringView("://") + server;
    // port() is -1 when the address names none, and then none is added.
    if (parsed.port() >= 0) base += u':' + QString::number(parsed.port());
    const QString host = Playlist::normalizeHost(base);
    if (host.isEmpty()) return std::nullopt;
    return xtreamPlaylist(host, username, password, name);
}

// Makes the configuration match remote and tells whether anything was written. An empty remote
// deletes every configured playlist. Of two entries with the same id, the later one's data wins.
QCoro::Task<bool> RemoteListsRepository::_reconcile(QList<Playlist> remote) {
    bool changed = false;
    QSet<QString> remoteIds;
    for (const Playlist& p : remote)
        remoteIds.insert(p.id);

    for (const Playlist& incoming : remote) {
        const std::optional<Playlist> current = config_.byId(incoming.id);
        if (!current) {
            co_await config_.addPlaylist(incoming);
            changed = true;
            continue;
        }
        // Only the fields the portal supplies are compared. createdAt is stamped anew on each
        // incoming playlist, so including it would cause a write on every sync.
        if (current->name == incoming.name && current->host == incoming.host &&
            current->username == incoming.username && current->password == incoming.password &&
            current->m3uUrl == incoming.m3uUrl)
            continue;
        // The portal owns the connection data; everything the device learnt or set (PIN, account
        // information, sync time, creation) stays. Built before the co_await: g++ 12 destroys temporaries of
        // a co_await expression twice.
        Playlist updated = current->copyWith({
            .name = incoming.name,
            .host = incoming.host,
            .username = incoming.username,
            .password = incoming.password,
            .m3uUrl = incoming.m3uUrl,
        });
        co_await config_.updatePlaylist(std::move(updated));
        changed = true;
    }

    // Iterates over a copy, since the deletions change the configured list while the loop is
    // suspended.
    const QList<Playlist> configured = config_.playlists();
    QSet<QString> deleted;
    for (const Playlist& p : configured) {
        // The second test keeps an id that is stored twice from being deleted twice.
        if (remoteIds.contains(p.id) || deleted.contains(p.id)) continue;
        deleted.insert(p.id);
        co_await config_.deletePlaylist(p.id);
        changed = true;
    }

    // Done last, so the choice is made from what remains after the additions and deletions.
    if (!config_.activePlaylist() && !remote.isEmpty()) {
        // A playlist the user locked with a PIN is not made active behind their back while another one is
        // free to open; when every one is locked, the first asks for its PIN before it shows anything.
        QString chosen = remote.first().id;
        for (const Playlist& p : remote) {
            // The lock is known only to the stored copy, not to the portal's entry. With the first
            // locked and the second free, the second is chosen.
            const std::optional<Playlist> stored = config_.byId(p.id);
            if (stored && !stored->isProtected()) {
                chosen = p.id;
                break;
            }
        }
        co_await config_.setActivePlaylist(chosen);
        changed = true;
    }
    co_return changed;
}

} // namespace orbanix
