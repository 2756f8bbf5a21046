#pragma once

// Real media for the player tests: clips made with ffmpeg on first use (testsrc2 picture, sine tone,
// H.264/AAC) and a local HTTP server that serves them the way providers do.
//
//   /vod.mp4    the on-demand clip, with byte ranges
//   /live.ts    the live clip paced at real time after an initial burst. Query options:
//               burst=S        seconds of content sent at once (default 2)
//               freezeAfter=S  stop sending after S seconds of content but keep the connection open
//               endAfter=S     close the connection after S seconds of content
//               referer=R      answer 403 unless the request's Referer is R
//   anything else answers 404.

#include <QHttpServer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>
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

private:
    QHttpServer server_;
    quint16 port_ = 0;
    QList<QList<QPair<QByteArray, QByteArray>>> headers_;
    int liveRequests_ = 0;
    std::vector<std::unique_ptr<LiveStreamer>> streams_;
};

} // namespace orbanix::test
