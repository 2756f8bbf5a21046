/*
 * Answers a device's sync POST over a real local socket with whatever reply a test has lined up.
 * handleRequest() records the request, lets answer() choose a reply, emits requestReceived(), then
 * either keeps the socket in held_ or hands it to send() after the reply's delay. Held sockets are
 * watched through QPointer, since a client may close one at any time, and the destructor aborts
 * those that remain.
 */
#include "support/portal_server.h"

#include "shared/json.h"
#include "support/raw_http.h"

#include <QTcpSocket>
#include <QTimer>

#include <QtHttpServer/QHttpServerRequest>

namespace orbanix::test {

namespace {

void writeList(json::Writer& w, const PortalList& l) {
    const std::pair<const char*, const QString*> fields[] = {{"tipo", &l.tipo},       {"nome", &l.nome},
                                                             {"m3u_url", &l.m3uUrl},  {"host", &l.host},
                                                             {"usuario", &l.usuario}, {"senha", &l.senha}};
    w.beginObject();
    // Only a key named in omit is left out; a field that is merely empty is still written, as an
    // empty string.
    for (const auto& [key, value] : fields)
        if (!l.omit.contains(QLatin1String(key))) w.field(key, *value);
    w.endObject();
}

} // namespace

QByteArray PortalList::toJson() const {
    json::Writer w;
    writeList(w, *this);
    return w.toByteArray();
}

PortalReply PortalReply::lists(const QList<PortalList>& listas, const QByteArray& status) {
    json::Writer w;
    w.beginObject().field("status", std::string_view(status.constData(), size_t(status.size())));
    w.key("listas").beginArray();
    for (const PortalList& l : listas)
        writeList(w, l);
    w.endArray().endObject();
    return PortalReply::json(w.toByteArray());
}

QByteArray PortalRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

int PortalRequest::headerCount(const QByteArray& name) const {
    int n = 0;
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) ++n;
    return n;
}

PortalServer::PortalServer(QObject* parent)
    : QAbstractHttpServer(parent) {}

PortalServer::~PortalServer() {
    dropHeld();
}

bool PortalServer::start() {
    port_ = listen(QHostAddress::LocalHost, 0);
    return port_ != 0;
}

QString PortalServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

int PortalServer::heldConnections() const {
    int n = 0;
    for (const QPointer<QTcpSocket>& s : held_)
        if (s && s->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

void PortalServer::dropHeld() {
    // held_ is emptied before the loop because abort() can emit disconnected at once; code run by
    // that signal then finds no held sockets, and the list being walked cannot change.
    const auto held = std::exchange(held_, {});
    for (const QPointer<QTcpSocket>& s : held)
        if (s) s->abort();
}

PortalReply PortalServer::answer(const PortalRequest& request) {
    if (request.path != QLatin1String(kSyncPath)) return PortalReply::withStatus(404, "not found");
    if (request.method != "POST") return PortalReply::withStatus(405, "method not allowed");
    // A handler that returns nullopt falls through, so a queued reply is used up only when the
    // handler passes on the request.
    if (handler_)
        if (std::optional<PortalReply> r = handler_(request)) return *r;
    if (!queued_.isEmpty()) return queued_.takeFirst();
    return standing_;
}

bool PortalServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    PortalRequest r;
    r.method = methodName(request.method());
    r.path = request.url().path();
    r.headers = request.headers();
    r.body = request.body();
    requests_.append(r);

    const PortalReply reply = answer(r);
    emit requestReceived();
    if (reply.hold) {
        held_.append(QPointer<QTcpSocket>(socket));
    } else {
        sendAfter(this, socket, reply.delayMs, [this, reply](QTcpSocket* s) { send(s, reply); });
    }
    return true;
}

void PortalServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    send(socket, PortalReply::withStatus(404, "not found"));
}

void PortalServer::send(QTcpSocket* socket, const PortalReply& reply) {
    const QByteArray head = responseHead(reply.status, reply.contentType, reply.body.size());
    if (reply.cutAfter < 0) {
        socket->write(head + reply.body);
        return;
    }
    // The head has already announced the full size, so a cut at 10 of 50 bytes reaches the client
    // as a broken transfer. disconnectFromHost() still lets the buffered bytes out before it
    // closes.
    socket->write(head + reply.body.left(reply.cutAfter));
    socket->disconnectFromHost();
}

} // namespace orbanix::test
