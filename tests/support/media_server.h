#pragma once

// Real media for the player tests: clips made with ffmpeg on first use (testsrc2 picture, sine tone,
// H.264/AAC) and a local HTTP server that serves them the way providers do, including the ways real
// providers misbehave.
//
//   /vod.mp4    the on-demand clip, with byte ranges
//   /live.ts    the live clip paced at real time after an initial burst. Query options:
//               burst=S        seconds of content sent at once (default 2)
//               freezeAfter=S  stop sending after S seconds of content but keep the connection open
//               endAfter=S     close the connection after S seconds of content
//               referer=R      answer 403 unless the request's Referer is R
//               user=U         the account the request counts for (see refuseSecondConnection)
//   anything else answers 404.
//
// Misbehaviour is scripted per request: `script(path, {...})` queues answers for the next requests of a
// path (the query does not count), each taken once, in order; `setStanding(path, ...)` is what every
// request gets once the queue is empty. Everything a misbehaving answer does is bounded: a stalled
// connection is closed by the server after `Misbehaviour::holdSeconds`, and the server closes every
// connection when it is destroyed.

#include <QElapsedTimer>
#include <QHash>
#include <QHttpServer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace orbanix::test {

struct Clip {
    QString path;
    QByteArray data;
    double seconds = 0;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
};

// Made once per process in a temporary directory; aborts the test run when ffmpeg fails.
const Clip& vodClip();  // MP4, 320x240, 12 s, 44100 Hz stereo, a key frame every second
const Clip& liveClip(); // MPEG-TS, 320x180, 90 s, 48000 Hz stereo
// Matroska as a live encoder writes it: no length and no index, 160x120, 90 s, 22050 Hz stereo.
const Clip& lengthlessMovieClip();

// One scripted answer. The defaults serve the clip as a well-behaved provider does.
struct Misbehaviour {
    // Answer this status with `body` and no media (401, 403, 404, 458, 503, 509...); 0 serves the clip.
    int status = 0;
    QByteArray body;
    // On demand: announce the whole length, send this many bytes of the body, then close.
    qint64 cutAtByte = -1;
    // On demand: the same at a share (0..1) of the clip's bytes.
    double cutAtShare = -1;
    // Live: close after this many seconds of content (the channel restarts, the server kicks us).
    double endAfter = -1;
    // Stop sending after this many seconds of content and keep the connection open (on demand: after
    // this share of the bytes, when `stallAtShare` is set).
    double stallAfter = -1;
    double stallAtShare = -1;
    // Pace at this share of the stream's bitrate (0.5: half of what it needs to play); 0 keeps the pace.
    double trickle = 0;
    // Answer a Range request with 200 and the whole body from byte 0.
    bool ignoreRange = false;
    // Longest time a stalled or trickling connection is held before the server closes it.
    double holdSeconds = 60;

    static Misbehaviour refuse(int status, QByteArray body = {}) {
        return Misbehaviour{.status = status, .body = std::move(body)};
    }
    static Misbehaviour ok() { return {}; }
};

// What the server was asked.
struct MediaRequest {
    QString path;
    QString query;
    QByteArray range; // the Range header, empty when absent
    qint64 atMs = 0;  // since the server started
    int status = 200; // what it answered
    QString user;     // the account (query "user")
};

class LiveStreamer;

class MediaServer : public QObject {
    Q_OBJECT
public:
    explicit MediaServer(QObject* parent = nullptr);
    ~MediaServer() override;

    // http://127.0.0.1:<port> + pathAndQuery
    QString url(const QString& pathAndQuery) const;
    // Headers of every request so far, in arrival order.
    const QList<QList<QPair<QByteArray, QByteArray>>>& requestHeaders() const { return headers_; }
    int liveRequests() const { return liveRequests_; }
    const QList<MediaRequest>& requests() const { return requests_; }
    // Requests of one path so far.
    QList<MediaRequest> requestsOf(const QString& path) const;
    qint64 elapsedMs() const { return clock_.elapsed(); }

    // The next requests of `path` get these answers, in order, one each.
    void script(const QString& path, QList<Misbehaviour> answers);
    // Every request of `path` gets this once its script ran out.
    void setStanding(const QString& path, Misbehaviour answer);
    void clearStanding(const QString& path) { standing_.remove(path); }
    // One connection per account: while one stream of a user is open, another of the same user gets
    // `refusal` (509 "max connections reached" unless told otherwise).
    void refuseSecondConnection(bool on,
                                Misbehaviour refusal = Misbehaviour::refuse(509, "max connections reached"));
    // Streams still sending or held open.
    int openStreams() const;
    // Closes every stream now (the server goes down without going away).
    void dropAll();

signals:
    // A stream of `path` ended or was cut by the server (not by the client), at elapsedMs().
    void streamEndedByServer(const QString& path, qint64 atMs);

private:
    Misbehaviour next(const QString& path);
    bool refusedAsSecond(const QString& user);
    void record(const QHttpServerRequest& request, int status);

    QHttpServer server_;
    quint16 port_ = 0;
    QElapsedTimer clock_;
    QList<QList<QPair<QByteArray, QByteArray>>> headers_;
    QList<MediaRequest> requests_;
    int liveRequests_ = 0;
    QHash<QString, std::deque<Misbehaviour>> scripts_;
    QHash<QString, Misbehaviour> standing_;
    std::optional<Misbehaviour> secondConnectionRefusal_;
    std::vector<std::unique_ptr<LiveStreamer>> streams_;
};

} // namespace orbanix::test
