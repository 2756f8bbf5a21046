#pragma once

// A local Xtream Codes provider for tests and benchmarks: answers `player_api.php` actions from fixtures,
// from generated data or from answers a test chooses (any status, body, content type, speed), serves
// other paths such as M3U files, and records every request so a test can check what the client sent.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <QtHttpServer/QAbstractHttpServer>

#include "support/await_task.h"

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace orbanix::test {

using orbanix::await;

// One answer as the server sends it.
struct ProviderReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json"; // empty: no Content-Type header at all
    int delayMs = 0;                             // wait before sending anything
    int chunkBytes = 0;                          // > 0: send the body in pieces of this size...
    int chunkIntervalMs = 0;                     // ...this far apart
    qint64 stallAfter = -1; // >= 0: announce the whole body, send this many bytes of it and never finish
    bool sendLength = true; // false: no Content-Length; the body ends when the server closes the connection
    QList<QPair<QByteArray, QByteArray>> headers; // further response headers (Retry-After, ...)

    static ProviderReply json(const QByteArray& body, int status = 200) {
        return ProviderReply{.status = status, .body = body};
    }
    static ProviderReply text(const QByteArray& body, const QByteArray& contentType, int status = 200) {
        return ProviderReply{.status = status, .body = body, .contentType = contentType};
    }
    static ProviderReply withStatus(int status, const QByteArray& body = {}) {
        return ProviderReply{.status = status, .body = body, .contentType = "text/plain"};
    }
};

// What the server saw of one request. Query values are decoded as a PHP script would decode them
// ('+' is a blank, then percent-decoding), so a test sees what the provider sees.
struct RecordedRequest {
    QByteArray method;
    QString path;
    QByteArray rawQuery;
    QList<QPair<QString, QString>> query;
    QList<QPair<QByteArray, QByteArray>> headers;

    QString param(const QString& key) const; // empty when absent
    bool hasParam(const QString& key) const;
    QString action() const { return param(QStringLiteral("action")); } // empty for the login
    QByteArray header(const QByteArray& name) const;                   // case-insensitive
    QByteArray userAgent() const { return header("user-agent"); }
};

// Sizes of generated provider data.
struct GeneratedSizes {
    int channels = 0;
    int movies = 0;
    int series = 0;
    int liveCategories = 40;
    int movieCategories = 60;
    int seriesCategories = 30;
};

inline constexpr GeneratedSizes kSizeS{.channels = 2000, .movies = 5000, .series = 1000};
inline constexpr GeneratedSizes kSizeM{.channels = 20000, .movies = 50000, .series = 10000};
inline constexpr GeneratedSizes kSizeL{.channels = 60000, .movies = 150000, .series = 30000};

// The six list answers of a provider, shaped like real ones (strings where providers send strings,
// nulls, escaped slashes, accented names), deterministic for a given seed.
struct XtreamListAnswers {
    QByteArray liveCategories;
    QByteArray liveStreams;
    QByteArray vodCategories;
    QByteArray vodStreams;
    QByteArray seriesCategories;
    QByteArray series;

    qint64 totalBytes() const;
    // The answer of one of the six actions (get_live_categories ... get_series); empty for any other.
    QByteArray forAction(const QString& action) const;
};
XtreamListAnswers generateXtreamLists(const GeneratedSizes& sizes, quint32 seed = 1);
// Detail answers for generated ids: a movie's get_vod_info, a series' get_series_info with `seasons`
// seasons of `episodesPerSeason` episodes, and a guide of `programmes` two-hour programmes around now.
QByteArray generateVodInfo(const QString& vodId);
QByteArray generateSeriesInfo(const QString& seriesId, int seasons = 2, int episodesPerSeason = 6);
QByteArray generateGuide(const QString& streamId, int programmes = 12);
// The XMLTV export of a provider (xmltv.php): a <channel> per guide id and half-hour programmes from a day
// before `now` to `days - 1` days after it, titled "<id> <n>", with descriptions as providers write them.
QByteArray generateXmltvExport(const QStringList& guideIds, qint64 now, int days = 3);

class ProviderServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // The action names of the six list requests, in the order a sync asks for them.
    static const QStringList kListActions;

    explicit ProviderServer(QObject* parent = nullptr);
    ~ProviderServer() override;

    // Listens on 127.0.0.1 at a free port; false when that fails.
    bool start();
    quint16 port() const { return port_; }
    QString host() const; // "http://127.0.0.1:<port>"
    // Address of a path on this server ("/get.php" -> "http://127.0.0.1:<port>/get.php").
    QString url(const QString& path) const;

    // The account: requests with other credentials get the provider's "auth 0" answer.
    void setCredentials(const QString& username, const QString& password);
    // The login answer's user_info.status ("Active", "Banned", "Disabled", "Expired", ...).
    void setAccountStatus(const QString& status);
    // The login answer's server_info.timezone (an IANA name); empty leaves the key out.
    void setTimezone(const QString& zone) { timezone_ = zone; }
    void setAccountExpiry(qint64 epochSeconds);
    // The login answer's user_info.max_connections (2 unless set).
    void setMaxConnections(int connections) { maxConnections_ = connections; }

    // A standing answer for an action (the empty action is the login); replaces the default.
    void setAction(const QString& action, const ProviderReply& reply);
    void setActionJson(const QString& action, const QByteArray& json) {
        setAction(action, ProviderReply::json(json));
    }
    // An answer used once, before the standing one; several queue up in order.
    void enqueue(const QString& action, const ProviderReply& reply);
    // A standing answer for a detail action and one id (vod_id, series_id or stream_id).
    void setDetail(const QString& action, const QString& id, const ProviderReply& reply);
    // Answers from saved files named after their action (get_live_streams.json, ...); auth.json or
    // login.json answer the login. Returns how many files were taken.
    int loadFixtures(const QString& dir);
    // Generated answers for the six lists and for every detail and guide request.
    void useGenerated(const GeneratedSizes& sizes, quint32 seed = 1);
    // Any other path (an M3U file, a redirect target).
    void setPath(const QString& path, const ProviderReply& reply);
    // The account's XMLTV export at /xmltv.php, for the account's credentials only (others get 401).
    // Until one is set it is refused (404), unless generated answers are on: then it lists the generated
    // channels' guide ids around now.
    void setXmltvExport(const ProviderReply& reply) { export_ = reply; }
    // Consulted first for every request; an answer it gives wins over everything else.
    void setHandler(std::function<std::optional<ProviderReply>(const RecordedRequest&)> handler) {
        handler_ = std::move(handler);
    }

    // Forgets every answer, the handler and the recorded requests; the account is left as it is.
    void resetAnswers();

    QList<RecordedRequest> requests() const { return requests_; }
    int countAction(const QString& action) const; // player API requests with this action
    int countPath(const QString& path) const;     // requests of this path
    void clearRequests() { requests_.clear(); }
    // The most requests of one action (or, outside the player API, of one path) the server was working
    // on at the same time, from their arrival to their answer.
    int peakConcurrent(const QString& actionOrPath) const { return peak_.value(actionOrPath); }
    // Requests being answered now (received, answer not yet all sent), and the most there ever were at once.
    int activeRequests() const { return active_; }
    int peakActiveRequests() const { return peakActive_; }
    void resetPeak() { peakActive_ = active_; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    ProviderReply answer(const RecordedRequest& request);
    QByteArray loginAnswer() const;
    void send(QTcpSocket* socket, const ProviderReply& reply, std::function<void()> done);

    quint16 port_ = 0;
    QString username_ = QStringLiteral("user1");
    QString password_ = QStringLiteral("pass1");
    QString status_ = QStringLiteral("Active");
    QString timezone_ = QStringLiteral("America/Sao_Paulo");
    std::optional<ProviderReply> export_;
    QByteArray generatedExport_;
    QHash<QString, int> running_;
    QHash<QString, int> peak_;
    qint64 expiry_ = 0;
    int maxConnections_ = 2;
    QHash<QString, ProviderReply> actions_;
    QHash<QString, QList<ProviderReply>> queued_;
    QHash<QString, ProviderReply> details_; // action + "\n" + id
    QHash<QString, ProviderReply> paths_;
    bool generated_ = false;
    std::function<std::optional<ProviderReply>(const RecordedRequest&)> handler_;
    QList<RecordedRequest> requests_;
    int active_ = 0;
    int peakActive_ = 0;
};

} // namespace orbanix::test
