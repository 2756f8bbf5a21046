#pragma once

// Client of an IPTV provider's Xtream Codes player API: one script, player_api.php, selected by `action`
// and authenticated by `username`/`password` in the query. It checks the account, downloads the category
// and stream lists, and fetches details and guides. It keeps no state besides the shared network manager;
// caching and the choice of what to fetch belong to the catalog repository.
//
// Answers are decoded, parsed and turned into records on a background worker, so a provider's 150,000
// movies never stall the UI thread.

#include "models/catalog.h"
#include "models/epg.h"
#include "models/playlist.h"
#include "repositories/connection_gate.h"
#include "repositories/sync_control.h"
#include "shared/json.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

namespace orbanix {

// A failure of a provider request. what() is the Portuguese message meant for the user.
class XtreamException : public std::runtime_error {
public:
    explicit XtreamException(const QString& message);
    QString message() const;
    QString toString() const; // "XtreamException: " + message
};

// A body whose bytes are not valid in the charset it was sent in. Not an XtreamException: it is shown
// like any unexpected failure, by its text.
class ResponseDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The account check's answer: the `server_info` and `user_info` objects (each `{}` when missing).
struct XtreamAccountInfo {
    std::shared_ptr<const json::Document> serverInfoDoc;
    std::shared_ptr<const json::Document> userInfoDoc;

    json::Ref serverInfo() const { return serverInfoDoc->root(); }
    json::Ref userInfo() const { return userInfoDoc->root(); }
};

// The six list answers of an Xtream account, as records in the provider's order.
struct XtreamLists {
    QList<ContentCategory> liveCategories;
    QList<Channel> channels;
    QList<ContentCategory> movieCategories;
    QList<Movie> movies;
    QList<ContentCategory> seriesCategories;
    QList<Series> series;
};

class XtreamClient {
public:
    static constexpr std::chrono::milliseconds kResponseDeadline{std::chrono::seconds(90)};
    // A 429 or 503 is asked again after the time its Retry-After names, this many times at most, when
    // that time is no longer than kMaxRetryAfter.
    static constexpr int kMaxRetries = 3;
    static constexpr std::chrono::seconds kMaxRetryAfter{60};
    static constexpr const char* kUserAgent = "VLC/3.0.20 LibVLC/3.0.20";

    // `network` is the application-wide manager and must outlive every request. `responseDeadline` bounds
    // the wait for the complete answer (headers and body) of each request but the six lists, which may
    // take minutes on a slow provider and end only when the provider stops sending (the stall limit).
    explicit XtreamClient(QNetworkAccessManager* network,
                          std::chrono::milliseconds responseDeadline = kResponseDeadline);

    // How long a provider may send nothing (no byte) before the request fails with ProviderStalled.
    void setStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
    // The connections of every account, shared by all requests and by playback.
    ConnectionGate& connections() { return gate_; }
    // The key of the playlist's account in the gate, and how many connections it may have at once (its
    // max_connections; one while the provider has not said).
    static QString accountKey(const Playlist& playlist);
    static int connectionLimit(const Playlist& playlist);

    // `control`, when given, is told the bytes as they come and stops the request when cancelled.
    QCoro::Task<XtreamAccountInfo> authenticate(Playlist playlist, SyncControl* control = nullptr);
    QCoro::Task<QList<ContentCategory>> liveCategories(Playlist playlist);
    QCoro::Task<QList<Channel>> liveStreams(Playlist playlist);
    QCoro::Task<QList<ContentCategory>> movieCategories(Playlist playlist);
    QCoro::Task<QList<Movie>> movies(Playlist playlist);
    QCoro::Task<QList<ContentCategory>> seriesCategories(Playlist playlist);
    QCoro::Task<QList<Series>> series(Playlist playlist);
    // The six lists above, asked for one after another in that order; each answer is read on a worker
    // while the next one downloads. The first failure in that order is the one thrown, and no list is
    // asked for once an earlier one is known to have failed. `control` is told each list's stage.
    QCoro::Task<XtreamLists> lists(Playlist playlist, SyncControl* control = nullptr);
    // The movie with the provider's details merged in; unchanged when the answer is not an object.
    QCoro::Task<Movie> movieDetails(Playlist playlist, Movie movie);
    // The same, telling whether the provider had any details at all.
    QCoro::Task<MovieDetailsAnswer> movieDetailsAnswer(Playlist playlist, Movie movie);
    QCoro::Task<SeriesDetail> seriesDetails(Playlist playlist, Series series);
    // The channel's whole programme list as the provider gives it, by start time.
    QCoro::Task<ChannelGuide> guide(Playlist playlist, Channel channel);

    // The conversions behind the operations above, for tools that read saved answers. Each throws what
    // the operation would throw for the same body.
    //
    // A body as received (bytes and Content-Type) → parsed JSON.
    static json::Document decodeBody(const QByteArray& body, const QByteArray& contentType);
    static XtreamAccountInfo accountFrom(json::Ref answer);
    static QList<ContentCategory> categoriesFrom(json::Ref answer);
    static QList<Channel> channelsFrom(json::Ref answer);
    static QList<Movie> moviesFrom(json::Ref answer);
    static QList<Series> seriesFrom(json::Ref answer);
    static Movie movieDetailsFrom(const Movie& movie, json::Ref answer);
    static MovieDetailsAnswer movieDetailsAnswerFrom(const Movie& movie, json::Ref answer);
    static SeriesDetail seriesDetailFrom(const Series& series, json::Ref answer);
    // A list answer as received → records, the same as decodeBody then the conversion above, but read a
    // batch of records at a time: the parsed form of a whole 60 MB list never exists.
    static QList<ContentCategory> categoriesFromBody(const QByteArray& body, const QByteArray& contentType);
    static QList<Channel> channelsFromBody(const QByteArray& body, const QByteArray& contentType);
    static QList<Movie> moviesFromBody(const QByteArray& body, const QByteArray& contentType);
    static QList<Series> seriesFromBody(const QByteArray& body, const QByteArray& contentType);

private:
    using Params = QList<std::pair<QString, QString>>;
    struct RawAnswer {
        QByteArray body;
        QByteArray contentType;
    };

    // Sends the request once the account has a free connection and checks how it ended (stall, deadline,
    // network, status; a 429 or 503 is asked again as its Retry-After says); the body is not looked at.
    // `stage` names what the answer carries, for the stall message; `bounded` applies the deadline.
    QCoro::Task<RawAnswer> _get(Playlist playlist, Params params, SyncControl* control = nullptr,
                                SyncStage stage = SyncStage::idle, bool bounded = true);
    // _get, then `convert` of the answer on a background worker.
    template <typename T, typename Convert>
    QCoro::Task<T> _requestBody(Playlist playlist, Params params, Convert convert);
    // The same with the body decoded and parsed first; `convert` gets the document's root.
    template <typename T, typename Convert>
    QCoro::Task<T> _request(Playlist playlist, Params params, Convert convert);
    QCoro::Task<QList<ContentCategory>> _categories(Playlist playlist, QString action);

    QPointer<QNetworkAccessManager> network_;
    std::chrono::milliseconds deadline_;
    std::chrono::milliseconds stallLimit_ = SyncControl::kStallLimit;
    ConnectionGate gate_;
};

} // namespace orbanix
