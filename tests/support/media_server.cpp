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

#include <algorithm>
#include <cmath>

namespace orbanix::test {

namespace {

QTemporaryDir& clipDir() {
    static QTemporaryDir dir;
    return dir;
}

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

double queryNumber(const QUrlQuery& q, const char* key, double fallback) {
    bool ok = false;
    const double v = q.queryItemValue(QString::fromLatin1(key)).toDouble(&ok);
    return ok ? v : fallback;
}

} // namespace

const Clip& vodClip() {
    static const Clip clip =
        makeClip(QStringLiteral("vod.mp4"), {"-movflags", "+faststart", "-f", "mp4"}, 12, 320, 240, 44100);
    return clip;
}

const Clip& liveClip() {
    static const Clip clip = makeClip(QStringLiteral("live.ts"), {"-f", "mpegts"}, 90, 320, 180, 48000);
    return clip;
}

// Sends the live clip at the pace it plays: `burst` seconds at once, then a tenth of a second of content
// every 100 ms, until it freezes, ends or the client goes away.
class LiveStreamer {
public:
    LiveStreamer(QHttpServerResponder&& responder, const QByteArray& data, double seconds, double burst,
                 double freezeAfter, double endAfter)
        : responder_(std::move(responder))
        , socket_(responder_.socket())
        , data_(data) {
        bytesPerSecond_ = double(data.size()) / seconds;
        freezeAt_ = freezeAfter >= 0 ? qint64(freezeAfter * bytesPerSecond_) : data.size();
        endAt_ = endAfter >= 0 ? qint64(endAfter * bytesPerSecond_) : data.size();
        responder_.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder_.writeHeaders({{"Content-Type", "video/mp2t"}, {"Connection", "close"}});
        send(qint64(burst * bytesPerSecond_));
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] { send(qint64(bytesPerSecond_ / 10)); });
        timer_.start();
    }

private:
    void send(qint64 bytes) {
        if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
            timer_.stop();
            return;
        }
        const qint64 limit = std::min({freezeAt_, endAt_, qint64(data_.size())});
        const qint64 n = std::min(bytes, limit - offset_);
        if (n > 0) {
            socket_->write(data_.constData() + offset_, n);
            offset_ += n;
        }
        if (offset_ >= endAt_ || offset_ >= data_.size()) {
            timer_.stop();
            socket_->disconnectFromHost();
        }
    }

    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    QByteArray data_;
    QTimer timer_;
    double bytesPerSecond_ = 0;
    qint64 offset_ = 0;
    qint64 freezeAt_ = 0;
    qint64 endAt_ = 0;
};

MediaServer::MediaServer(QObject* parent)
    : QObject(parent) {
    server_.route(QStringLiteral("/vod.mp4"), [this](const QHttpServerRequest& request) {
        headers_.append(request.headers());
        const QByteArray& data = vodClip().data;
        static const QRegularExpression range(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
        const auto m = range.match(QString::fromLatin1(request.value("Range")));
        if (!m.hasMatch()) {
            QHttpServerResponse response("video/mp4", data);
            response.addHeader("Accept-Ranges", "bytes");
            return response;
        }
        const qint64 first = m.captured(1).toLongLong();
        const qint64 last = m.captured(2).isEmpty()
                                ? data.size() - 1
                                : std::min<qint64>(m.captured(2).toLongLong(), data.size() - 1);
        if (first >= data.size() || last < first)
            return QHttpServerResponse(QHttpServerResponse::StatusCode::RequestRangeNotSatisfiable);
        QHttpServerResponse response("video/mp4", data.mid(first, last - first + 1),
                                     QHttpServerResponse::StatusCode::PartialContent);
        response.addHeader("Accept-Ranges", "bytes");
        response.addHeader("Content-Range",
                           QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(data.size()).toLatin1());
        return response;
    });
    server_.route(QStringLiteral("/live.ts"),
                  [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                      headers_.append(request.headers());
                      ++liveRequests_;
                      const QUrlQuery q(request.url());
                      // Like servers that only answer their own site's player.
                      if (q.hasQueryItem(QStringLiteral("referer")) &&
                          request.value("Referer") !=
                              q.queryItemValue(QStringLiteral("referer"), QUrl::FullyDecoded).toUtf8()) {
                          responder.write(QHttpServerResponder::StatusCode::Forbidden);
                          return;
                      }
                      const Clip& clip = liveClip();
                      streams_.push_back(std::make_unique<LiveStreamer>(
                          std::move(responder), clip.data, clip.seconds, queryNumber(q, "burst", 2),
                          queryNumber(q, "freezeAfter", -1), queryNumber(q, "endAfter", -1)));
                  });
    port_ = server_.listen(QHostAddress::LocalHost, 0);
    if (port_ == 0) qFatal("media server could not listen");
}

MediaServer::~MediaServer() = default;

QString MediaServer::url(const QString& pathAndQuery) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
}

} // namespace orbanix::test
