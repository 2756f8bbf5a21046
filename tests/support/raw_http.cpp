/*
 * Builds the heads of HTTP/1.1 responses as plain bytes and puts off socket writes with a one-shot
 * timer. responseHead takes its reason text from reasonPhrase, while sendAfter leaves the writing
 * itself to the callback it is given.
 */
#include "support/raw_http.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace orbanix::test {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // A status without a case still gets a reason text, so 418 gives the status line "HTTP/1.1 418
    // Status".
    default:
        return "Status";
    }
}

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    default:
        return "OTHER";
    }
}

QByteArray responseHead(int status, const QByteArray& contentType, qint64 contentLength) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty()) head += "Content-Type: " + contentType + "\r\n";
    // The second CRLF is the blank line that ends the head, so any further header has to be added
    // before this line.
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n\r\n";
    return head;
}

void sendAfter(QObject* context, QTcpSocket* socket, int delayMs, std::function<void(QTcpSocket*)> send) {
    // Without a delay the callback runs before sendAfter returns, so the caller's state must be
    // ready by then.
    if (delayMs <= 0) {
        send(socket);
        return;
    }
    // The QPointer turns null if the socket is destroyed during the wait, where a raw pointer
    // would dangle.
    QTimer::singleShot(delayMs, context, [s = QPointer<QTcpSocket>(socket), send = std::move(send)] {
        if (s) send(s);
    });
}

} // namespace orbanix::test
