#pragma once

// A local device portal for tests and the demo: answers POST /api/app/sync with the lists a test registers
// for the device, with the portal's refusals ("chave_invalida"), with any HTTP status or body, or not at all
// (the connection is held open without a byte of answer). Every request is recorded, headers and body
// bytes as they arrived, so a test can check exactly what the player sent.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <QtHttpServer/QAbstractHttpServer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace orbanix::test {

// One list as the portal describes it. Every field is written as a JSON string; `omit` leaves keys out
// entirely (by name: "tipo", "nome", "m3u_url", "host", "usuario", "senha").
struct PortalList {
    QString tipo; // "m3u", or anything else for an Xtream account
    QString nome;
    QString m3uUrl;
    QString host;
    QString usuario;
    QString senha;
    QList<QString> omit;

    static PortalList xtream(const QString& nome, const QString& host, const QString& usuario,
                             const QString& senha) {
        return PortalList{
            .tipo = QStringLiteral("xtream"), .nome = nome, .host = host, .usuario = usuario, .senha = senha};
    }
    static PortalList m3u(const QString& nome, const QString& url) {
        return PortalList{.tipo = QStringLiteral("m3u"), .nome = nome, .m3uUrl = url};
    }
    QByteArray toJson() const;
};

// One answer as the server sends it.
struct PortalReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json"; // empty: no Content-Type header
    int delayMs = 0;                             // wait this long before answering
    bool hold = false;                           // never answer; keep the connection open
    qint64 cutAfter = -1; // >= 0: announce the whole body, send this many bytes of it, then hang up

    // {"status":"ok","listas":[...]}
    static PortalReply lists(const QList<PortalList>& listas, const QByteArray& status = "ok");
    // {"status":"ok","listas":[]}
    static PortalReply noLists() { return lists({}); }
    // {"status":"chave_invalida","listas":[...]}: the portal knows this identifier under another key.
    static PortalReply invalidKey(const QList<PortalList>& listas = {}) {
        return lists(listas, "chave_invalida");
    }
    // A JSON text of the test's own making ("listas" missing or of another type, extra fields...).
    static PortalReply json(const QByteArray& body, int status = 200) {
        return PortalReply{.status = status, .body = body};
    }
    static PortalReply text(const QByteArray& body, const QByteArray& contentType = "text/html",
                            int status = 200) {
        return PortalReply{.status = status, .body = body, .contentType = contentType};
    }
    static PortalReply withStatus(int status, const QByteArray& body = {}) {
        return PortalReply{.status = status, .body = body, .contentType = "text/plain"};
    }
    static PortalReply silent() { return PortalReply{.hold = true}; }
    static PortalReply cut(const QByteArray& body, qint64 after) {
        return PortalReply{.body = body, .cutAfter = after};
    }
};

// What the server saw of one request.
struct PortalRequest {
    QByteArray method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent, in arrival order
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    int headerCount(const QByteArray& name) const;   // case-insensitive
};

class PortalServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr const char* kSyncPath = "/api/app/sync";

    explicit PortalServer(QObject* parent = nullptr);
    ~PortalServer() override;

    // Listens on 127.0.0.1 at a free port; false when that fails.
    bool start();
    quint16 port() const { return port_; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // The standing answer of the sync path (initially `noLists()`).
    void setReply(const PortalReply& reply) { standing_ = reply; }
    // An answer used once, before the standing one; several queue up in order.
    void enqueue(const PortalReply& reply) { queued_.append(reply); }
    // Consulted first for every sync request; an answer it gives wins over the queued and standing ones.
    void setHandler(std::function<std::optional<PortalReply>(const PortalRequest&)> handler) {
        handler_ = std::move(handler);
    }

    QList<PortalRequest> requests() const { return requests_; }
    int requestCount() const { return int(requests_.size()); }
    void clearRequests() { requests_.clear(); }

    // Connections currently held open by silent answers, and a way to drop them.
    int heldConnections() const;
    void dropHeld();

signals:
    void requestReceived();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    PortalReply answer(const PortalRequest& request);
    void send(QTcpSocket* socket, const PortalReply& reply);

    quint16 port_ = 0;
    PortalReply standing_ = PortalReply::noLists();
    QList<PortalReply> queued_;
    std::function<std::optional<PortalReply>(const PortalRequest&)> handler_;
    QList<PortalRequest> requests_;
    QList<QPointer<QTcpSocket>> held_;
};

} // namespace orbanix::test
