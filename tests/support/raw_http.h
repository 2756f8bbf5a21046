#pragma once

// What the local test servers share when they write answers by hand on the socket: the status line and
// headers, method names for their request records, and answering after a delay.

#include <QByteArray>
#include <QtHttpServer/QHttpServerRequest>

#include <functional>

class QObject;
class QTcpSocket;

namespace orbanix::test {

QByteArray reasonPhrase(int status);
QByteArray methodName(QHttpServerRequest::Method method);

// "HTTP/1.1 <status> <reason>", the Content-Type when not empty, the Content-Length and the blank line.
QByteArray responseHead(int status, const QByteArray& contentType, qint64 contentLength);

// Calls `send` with `socket` after `delayMs` (at once when not positive), unless the socket is gone by
// then or `context` was destroyed.
void sendAfter(QObject* context, QTcpSocket* socket, int delayMs, std::function<void(QTcpSocket*)> send);

} // namespace orbanix::test
