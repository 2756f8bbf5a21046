/*
 * Makes test clips with ffmpeg and serves them over local HTTP, with faults chosen per request. A
 * route handler logs the headers, takes the next scripted answer and either refuses with a short
 * text or turns the answer into a LiveStreamer::Plan, where seconds and shares of the clip have
 * become byte offsets. LiveStreamer then writes head and body to the socket itself, paced by
 * timers that need a running event loop. Streamers stay in streams_ after they close, so the
 * checks for open connections ask each one whether it is still open.
 */
#include "support/media_server.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include "support/raw_http.h"

#include <algorithm>
#include <cmath>

namespace orbanix::test {

namespace {

// The directory is removed when this static is destroyed at exit, so clip paths stay valid while
// tests run.
QTemporaryDir& clipDir() {
    static QTemporaryDir dir;
    return dir;
}

// Blocks until ffmpeg is done, for at most five minutes, and ends the process on failure. The
// `format` arguments must come after the inputs and before the output path, because ffmpeg applies
// options to the file that follows them. At 25 frames a second, "-g 25" puts a key frame at least
// every second.
Clip makeClip(const QString& name, const QStringList& format, double seconds, int width, int height,
              int sampleRate) {
    Clip clip{clipDir().filePath(name), {}, seconds, width, height, sampleRate};
    const QString duration = QString::number(seconds);
    QStringList args{
        "-v",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        QStringLiteral("testsrc2=size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(duration),
        "-f",
        "lavfi",
        "-i",
        QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(duration),
        "-c:v",
        "libx264",
        "-preset",
        "ultrafast",
        "-tune",
        "zerolatency",
        "-g",
        "25",
        "-pix_fmt",
        "yuv420p",
        "-c:a",
        "aac",
        "-b:a",
        "64k",
        "-ac",
        "2"};
    args += format;
    args << clip.path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg could not make %s: %s", qPrintable(name), ffmpeg.readAllStandardError().constData());
    QFile f(clip.path);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(clip.path));
    clip.data = f.readAll();
    return clip;
}

// A missing or unreadable number gives the fallback: "burst=abc" counts as no burst option.
double queryNumber(const QUrlQuery& q, const char* key, double fallback) {
    bool ok = false;
    const double v = q.queryItemValue(QString::fromLatin1(key)).toDouble(&ok);
    return ok ? v : fallback;
}

} // namespace

// The first call waits for ffmpeg; later ones return the same object. The clip functions below
// work the same way.
const Clip& vodClip() {
    static const Clip clip =
        makeClip(QStringLiteral("vod.mp4"), {"-movflags", "+faststart", "-f", "mp4"}, 12, 320, 240, 44100);
    return clip;
}

const Clip& lengthlessMovieClip() {
    static const Clip clip =
        makeClip(QStringLiteral("lengthless.mkv"), {"-f", "matroska", "-live", "1"}, 90, 160, 120, 22050);
    return clip;
}

const Clip& liveClip() {
    static const Clip clip = makeClip(QStringLiteral("live.ts"), {"-f", "mpegts"}, 90, 320, 180, 48000);
    return clip;
}

// Sends one answer on the socket by itself: the head, then the body from `from` to `to` at a pace (all
// at once when `bytesPerSecond` is 0), stopping where the plan says: a stall keeps the connection open
// without sending (closed after `holdMs`), a cut or an end closes it.
class LiveStreamer {
public:
    // Offsets are positions in `data`, not counts from `from`, and `to` is exclusive. With from
    // 500 and closeAt 800 the client gets 300 bytes. An offset of -1 switches that stop off.
    struct Plan {
        QByteArray head;
        QByteArray data;
        qint64 from = 0;
        qint64 to = 0;
        double bytesPerSecond = 0;
        qint64 burstBytes = 0;
        qint64 stallAt = -1; // offset where sending stops, connection open
        qint64 closeAt = -1; // offset where the server closes
        int holdMs = 60000;
        QString path;
        QString user;
    };

    LiveStreamer(QHttpServerResponder&& responder, Plan plan,
                 std::function<void(const QString&)> endedByServer)
        : responder_(std::move(responder))
        , socket_(responder_.socket())
        , plan_(std::move(plan))
        , endedByServer_(std::move(endedByServer))
        , offset_(plan_.from) {
        if (!socket_) return;
        socket_->write(plan_.head);
        // Without a pace everything goes out in this one call. If the plan has a closeAt,
        // endedByServer_ then runs inside the constructor, before the caller has stored the
        // object.
        if (plan_.bytesPerSecond <= 0) {
            send(plan_.to - plan_.from);
            return;
        }
        send(plan_.burstBytes);
        timer_.setInterval(100);
        // Ten ticks a second, each with a tenth of the rate: 50000 bytes per second sends 5000 per
        // tick.
        QObject::connect(&timer_, &QTimer::timeout, [this] { send(qint64(plan_.bytesPerSecond / 10)); });
        timer_.start();
    }

    // A closing stream counts as closed at once, even while the socket still has bytes to write,
    // so its user can connect again straight away.
    bool open() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState && !closing_; }
    const QString& user() const { return plan_.user; }

    // disconnectFromHost() writes out what is buffered before it ends the connection, so a cut
    // still delivers the bytes sent before it. This does not call endedByServer_; callers that
    // want the report do so themselves.
    void close() {
        timer_.stop();
        hold_.stop();
        closing_ = true;
        if (socket_) socket_->disconnectFromHost();
    }

private:
    void send(qint64 bytes) {
        if (!open()) {
            timer_.stop();
            return;
        }
        // The nearest stop wins. With to 1000, stallAt 400 and offset_ 350, a request for 100
        // bytes sends 50.
        qint64 limit = plan_.to;
        if (plan_.stallAt >= 0) limit = std::min(limit, plan_.stallAt);
        if (plan_.closeAt >= 0) limit = std::min(limit, plan_.closeAt);
        const qint64 n = std::min(bytes, limit - offset_);
        if (n > 0) {
            socket_->write(plan_.data.constData() + offset_, n);
            offset_ += n;
        }
        // The end is tested before the stall, so equal closeAt and stallAt close the connection
        // instead of holding it.
        if (offset_ >= plan_.to || (plan_.closeAt >= 0 && offset_ >= plan_.closeAt)) {
            // A plan with a closeAt is reported even if that offset is at or past the end of the
            // data; a body sent in full without one is not.
            const bool early = offset_ < plan_.to || plan_.closeAt >= 0;
            close();
            if (early && endedByServer_) endedByServer_(plan_.path);
        } else if (plan_.stallAt >= 0 && offset_ >= plan_.stallAt && !hold_.isActive()) {
            // No more ticks are needed once stalled; hold_ alone now decides when the connection
            // closes.
            timer_.stop();
            hold_.setSingleShot(true);
            QObject::connect(&hold_, &QTimer::timeout, [this] {
                close();
                if (endedByServer_) endedByServer_(plan_.path);
            });
            hold_.start(plan_.holdMs);
        }
    }

    // The order of these members matters: the constructor initialises socket_ from responder_ and
    // offset_ from plan_, so each source must be declared first.
    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    Plan plan_;
    std::function<void(const QString&)> endedByServer_;
    QTimer timer_;
    QTimer hold_;
    qint64 offset_ = 0;
    bool closing_ = false;
};

namespace {

// Without a length the header is left out, and the client can tell the end of the body only by the
// connection closing.
QByteArray head(int status, const QByteArray& contentType, std::optional<qint64> length,
                const QList<QPair<QByteArray, QByteArray>>& extra = {}) {
    QByteArray h = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty()) h += "Content-Type: " + contentType + "\r\n";
    if (length) h += "Content-Length: " + QByteArray::number(*length) + "\r\n";
    for (const auto& [k, v] : extra)
        h += k + ": " + v + "\r\n";
    h += "Connection: close\r\n\r\n";
    return h;
}

} // namespace

MediaServer::MediaServer(QObject* parent)
    : QObject(parent) {
    clock_.start();
    // Each streamer holds a copy of this callback with a bare `this`, which works because the
    // server owns the streamers.
    const auto ended = [this](const QString& path) { emit streamEndedByServer(path, clock_.elapsed()); };

    server_.route(QStringLiteral("/vod.mp4"), [this, ended](const QHttpServerRequest& request,
                                                            QHttpServerResponder&& responder) {
        headers_.append(request.headers());
        const QUrlQuery q(request.url());
        const QString user = q.queryItemValue(QStringLiteral("user"));
        // The scripted answer is taken first, so a request then refused as a second connection has
        // still used it up. A scripted status wins over that refusal.
        Misbehaviour m = next(u"/vod.mp4"_qs);
        if (m.status == 0 && refusedAsSecond(user)) m = *secondConnectionRefusal_;
        if (m.status != 0) {
            record(request, m.status);
            responder.write(m.body, "text/plain", QHttpServerResponder::StatusCode(m.status));
            return;
        }
        const QByteArray& data = vodClip().data;
        const qint64 size = data.size();
        // Only a single range with a start matches. "bytes=-500" or a list of ranges gets the
        // whole clip with status 200.
        static const QRegularExpression range(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
        const auto match = range.match(QString::fromLatin1(request.value("Range")));
        LiveStreamer::Plan plan{.data = data, .from = 0, .to = size, .path = u"/vod.mp4"_qs, .user = user};
        int status = 200;
        if (match.hasMatch() && !m.ignoreRange) {
            const qint64 first = match.captured(1).toLongLong();
            // An end past the clip is pulled back: for size 1000, "bytes=900-5000" becomes 900 to
            // 999, so plan.to is 1000 and the length 100.
            const qint64 last = match.captured(2).isEmpty()
                                    ? size - 1
                                    : std::min<qint64>(match.captured(2).toLongLong(), size - 1);
            if (first >= size || last < first) {
                record(request, 416);
                responder.write(QHttpServerResponder::StatusCode::RequestRangeNotSatisfiable);
                return;
            }
            status = 206;
            plan.from = first;
            plan.to = last + 1;
            plan.head = head(206, "video/mp4", plan.to - plan.from,
                             {{"Accept-Ranges", "bytes"},
                              {"Content-Range",
                               QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(size).toLatin1()}});
        } else {
            plan.head =
                head(200, "video/mp4", size,
                     m.ignoreRange ? QList<QPair<QByteArray, QByteArray>>{}
                                   : QList<QPair<QByteArray, QByteArray>>{{"Accept-Ranges", "bytes"}});
        }
        // A share replaces cutAtByte when both are set. The cut is a position in the clip:
        // cutAtByte 300 on a range from 500 becomes closeAt 500, which sends the head and no body.
        // The head still announces the full length, so the client can see that the body is short.
        if (m.cutAtShare >= 0) m.cutAtByte = qint64(double(size) * m.cutAtShare);
        if (m.cutAtByte >= 0) plan.closeAt = std::max(plan.from, m.cutAtByte);
        if (m.stallAtShare >= 0) plan.stallAt = std::max(plan.from, qint64(double(size) * m.stallAtShare));
        if (m.trickle > 0) {
            // A clip of 1200000 bytes and 12 s averages 100000 bytes per second; trickle 0.5 sends
            // 50000 at once and then 50000 a second. Without trickle the rate stays 0 and the body
            // is not paced.
            plan.bytesPerSecond = double(size) / vodClip().seconds * m.trickle;
            plan.burstBytes = qint64(plan.bytesPerSecond);
        }
        plan.holdMs = int(m.holdSeconds * 1000);
        // Logged before the streamer exists, because its constructor may already emit
        // streamEndedByServer.
        record(request, status);
        streams_.push_back(std::make_unique<LiveStreamer>(std::move(responder), std::move(plan), ended));
    });
    server_.route(QStringLiteral("/live.ts"), [this, ended](const QHttpServerRequest& request,
                                                            QHttpServerResponder&& responder) {
        headers_.append(request.headers());
        ++liveRequests_;
        const QUrlQuery q(request.url());
        const QString user = q.queryItemValue(QStringLiteral("user"));
        // Like servers that only answer their own site's player.
        if (q.hasQueryItem(QStringLiteral("referer")) &&
            request.value("Referer") !=
                q.queryItemValue(QStringLiteral("referer"), QUrl::FullyDecoded).toUtf8()) {
            // Returning before next() leaves the script queue untouched, though the request
            // already counts in liveRequests_.
            record(request, 403);
            responder.write(QHttpServerResponder::StatusCode::Forbidden);
            return;
        }
        Misbehaviour m = next(u"/live.ts"_qs);
        if (m.status == 0 && refusedAsSecond(user)) m = *secondConnectionRefusal_;
        if (m.status != 0) {
            record(request, m.status);
            responder.write(m.body, "text/plain", QHttpServerResponder::StatusCode(m.status));
            return;
        }
        const Clip& clip = liveClip();
        const double bytesPerSecond = double(clip.data.size()) / clip.seconds;
        // A scripted value wins over the query option. At 100000 bytes per second, freezeAfter=5
        // gives stallAt 500000; the default burst covers the first 200000, so the stall comes
        // about 3 s after the start.
        const double freezeAfter = m.stallAfter >= 0 ? m.stallAfter : queryNumber(q, "freezeAfter", -1);
        const double endAfter = m.endAfter >= 0 ? m.endAfter : queryNumber(q, "endAfter", -1);
        // The burst uses the rate before trickle: at 0.5 the client still gets two seconds of
        // content at once and only then falls behind.
        LiveStreamer::Plan plan{.head = head(200, "video/mp2t", std::nullopt),
                                .data = clip.data,
                                .from = 0,
                                .to = clip.data.size(),
                                .bytesPerSecond = bytesPerSecond * (m.trickle > 0 ? m.trickle : 1.0),
                                .burstBytes = qint64(queryNumber(q, "burst", 2) * bytesPerSecond),
                                .stallAt = freezeAfter >= 0 ? qint64(freezeAfter * bytesPerSecond) : -1,
                                .closeAt = endAfter >= 0 ? qint64(endAfter * bytesPerSecond) : -1,
                                .holdMs = int(m.holdSeconds * 1000),
                                .path = u"/live.ts"_qs,
                                .user = user};
        record(request, 200);
        streams_.push_back(std::make_unique<LiveStreamer>(std::move(responder), std::move(plan), ended));
    });
    // Port 0 lets the system choose a free port, so several servers can run side by side.
    port_ = server_.listen(QHostAddress::LocalHost, 0);
    if (port_ == 0) qFatal("media server could not listen");
}

// The status is the one in the head; a stream that is cut or stalls later keeps its 200 or 206.
void MediaServer::record(const QHttpServerRequest& request, int status) {
    const QUrlQuery q(request.url());
    requests_.append(MediaRequest{.path = request.url().path(),
                                  .query = request.url().query(),
                                  .range = request.value("Range"),
                                  .atMs = clock_.elapsed(),
                                  .status = status,
                                  .user = q.queryItemValue(QStringLiteral("user"))});
}

QList<MediaRequest> MediaServer::requestsOf(const QString& path) const {
    QList<MediaRequest> out;
    for (const MediaRequest& r : requests_)
        if (r.path == path) out << r;
    return out;
}

// New answers go behind those still waiting for the path; nothing is replaced.
void MediaServer::script(const QString& path, QList<Misbehaviour> answers) {
    auto& queue = scripts_[path];
    for (Misbehaviour& m : answers)
        queue.push_back(std::move(m));
}

void MediaServer::setStanding(const QString& path, Misbehaviour answer) {
    standing_[path] = std::move(answer);
}

// Falls back from the queue to the standing answer, then to a default that serves the clip. With
// 503 queued and 404 standing, three requests get 503, 404, 404.
Misbehaviour MediaServer::next(const QString& path) {
    auto it = scripts_.find(path);
    if (it != scripts_.end() && !it->empty()) {
        Misbehaviour m = std::move(it->front());
        it->pop_front();
        return m;
    }
    return standing_.value(path, Misbehaviour{});
}

// The refusal needs a status other than 0, since the routes serve the clip for 0. Streams already
// open are left alone.
void MediaServer::refuseSecondConnection(bool on, Misbehaviour refusal) {
    if (on)
        secondConnectionRefusal_ = std::move(refusal);
    else
        secondConnectionRefusal_.reset();
}

// Streams of both paths count together, and requests without a user share the empty name, so they
// count as one account. The callers read secondConnectionRefusal_ only after this returns true.
bool MediaServer::refusedAsSecond(const QString& user) {
    if (!secondConnectionRefusal_) return false;
    return std::any_of(streams_.begin(), streams_.end(),
                       [&](const auto& s) { return s->open() && s->user() == user; });
}

int MediaServer::openStreams() const {
    return int(std::count_if(streams_.begin(), streams_.end(), [](const auto& s) { return s->open(); }));
}

// Closes without emitting streamEndedByServer. The port keeps listening, so new requests are still
// answered.
void MediaServer::dropAll() {
    for (auto& s : streams_)
        if (s->open()) s->close();
}

// Defined here because destroying streams_ needs the full LiveStreamer type, which the header only
// declares. As the last member, streams_ goes first, while server_ and clock_ still exist.
MediaServer::~MediaServer() = default;

QString MediaServer::url(const QString& pathAndQuery) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
}

} // namespace orbanix::test
