/*
 * Two ffmpeg clips are made on disk once, read whole into memory, and then served as live and
 * on-demand video, while pictures are drawn from catalog entries. prepare() has to succeed before
 * the serve methods are used, because they read only the bytes it loaded and never go back to
 * disk. Pictures take a separate path: image() draws a card on the first request and keeps the
 * PNG, so later requests for that name skip the drawing.
 */
#include "demo_media.h"

#include "demo_catalog.h"

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

namespace orbanix::demo {

namespace {

// The clip is written under a ".part" name and renamed at the end, so an interrupted run cannot
// leave a half-made file that the size test would accept next time. That suffix hides the
// container type from ffmpeg, so callers must pass "-f".
bool runFfmpeg(const QStringList& args, const QString& out) {
    if (QFileInfo(out).size() > 0) return true;
    const QString tmp = out + u".part"_qs;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(u"ffmpeg"_qs, QStringList{u"-hide_banner"_qs, u"-loglevel"_qs, u"error"_qs, u"-y"_qs} + args +
                              QStringList{tmp});
    // Ten minutes at most; a program that could not be started also ends up here.
    if (!p.waitForFinished(600'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    // QFile::rename does not overwrite, so an empty leftover has to go first.
    QFile::remove(out);
    return QFile::rename(tmp, out);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Both the clip's length and the divisor in serveLiveEndingAfter(). After changing it, delete an
// existing live.ts, since runFfmpeg() keeps a non-empty file.
constexpr int kLiveSeconds = 180;

// Steps of 47 degrees keep neighbouring ids apart in colour: seed 10 gives 470 % 360 = 110.
QColor hueColor(int seed, int lightness) {
    return QColor::fromHsl((seed * 47) % 360, 150, lightness);
}

QByteArray png(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

QImage drawCard(QSize size, int seed, const QString& title, const QString& subtitle, bool logo) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, hueColor(seed, 95));
    g.setColorAt(1, hueColor(seed + 3, 25));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28));
    // Both radii come from the width, so this is a circle; on a 300x450 card it has radius 135
    // around (240, 90) and is clipped at the top and right.
    p.drawEllipse(QPointF(size.width() * 0.8, size.height() * 0.2), size.width() * 0.45, size.width() * 0.45);
    p.setPen(Qt::white);
    QFont f = p.font();
    if (logo) {
        QString initials;
        // Up to two initials, passing over words that start with a symbol: "Canal 5" gives "C5".
        for (const QString& w : title.split(u' ', Qt::SkipEmptyParts))
            if (initials.size() < 2 && w[0].isLetterOrNumber()) initials += w[0].toUpper();
        f.setPixelSize(size.height() / 3);
        f.setBold(true);
        p.setFont(f);
        p.drawText(img.rect(), Qt::AlignCenter, initials);
    } else {
        f.setPixelSize(size.width() / 11);
        f.setBold(true);
        p.setFont(f);
        // On a 300x450 card this box is 250x150 at (25, 225). The title sits on its bottom edge,
        // so a short one stays close to the subtitle below.
        const QRect text(size.width() / 12, size.height() / 2, size.width() * 10 / 12, size.height() / 3);
        p.drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, title);
        f.setPixelSize(size.width() / 18);
        f.setBold(false);
        p.setFont(f);
        p.drawText(QRect(text.left(), text.bottom() + 8, text.width(), size.height() / 8),
                   Qt::AlignLeft | Qt::AlignTop, subtitle);
    }
    p.end();
    return img;
}

QHttpServerResponse withLength(QByteArray body, const char* mime, QHttpServerResponse::StatusCode code) {
    QHttpServerResponse r(mime, std::move(body), code);
    r.setHeader("Accept-Ranges", "bytes");
    return r;
}

} // namespace

bool DemoMedia::prepare() {
    QDir().mkpath(dir_);
    const QString live = dir_ + u"/live.ts"_qs;
    const QString vod = dir_ + u"/vod.mp4"_qs;
    // Small, light clips: the point is real streams, not a heavy decoder load.
    const QStringList video = {u"-f"_qs, u"lavfi"_qs, u"-i"_qs, u"testsrc2=size=640x360:rate=25"_qs,
                               u"-f"_qs, u"lavfi"_qs, u"-i"_qs, u"sine=frequency=440:sample_rate=48000"_qs};
    const QStringList codecs = {u"-c:v"_qs,    u"libx264"_qs, u"-preset"_qs, u"ultrafast"_qs, u"-pix_fmt"_qs,
                                u"yuv420p"_qs, u"-crf"_qs,    u"30"_qs,      u"-g"_qs,        u"50"_qs,
                                u"-c:a"_qs,    u"aac"_qs,     u"-b:a"_qs,    u"96k"_qs};
    // The test sources never end by themselves; "-t" is what stops ffmpeg.
    if (!runFfmpeg(video + QStringList{u"-t"_qs, QString::number(kLiveSeconds)} + codecs +
                       QStringList{u"-f"_qs, u"mpegts"_qs},
                   live))
        return false;
    if (!runFfmpeg(video + QStringList{u"-t"_qs, u"300"_qs} + codecs +
                       QStringList{u"-movflags"_qs, u"+faststart"_qs, u"-f"_qs, u"mp4"_qs},
                   vod))
        return false;
    live_ = readAll(live);
    vod_ = readAll(vod);
    return !live_.isEmpty() && !vod_.isEmpty();
}

QHttpServerResponse DemoMedia::serveLive(const QHttpServerRequest&) const {
    return QHttpServerResponse("video/mp2t", live_);
}

QHttpServerResponse DemoMedia::serveLiveEndingAfter(int seconds) const {
    // The clip's bitrate is nearly even: its share of the bytes is that share of its time, cut on a whole
    // transport stream packet.
    constexpr qint64 kPacket = 188;
    // Multiplying first keeps the integer division exact enough: 5 of 180 seconds of 3,600,000
    // bytes is 100,000, cut to 99,828, which is 531 packets.
    const qint64 share = live_.size() * std::clamp(seconds, 1, kLiveSeconds) / kLiveSeconds;
    return QHttpServerResponse("video/mp2t", live_.left(share - share % kPacket));
}

QHttpServerResponse DemoMedia::serveVod(const QHttpServerRequest& req) const {
    const QByteArray range = req.value("Range");
    static const QRegularExpression pattern(u"^bytes=(\\d*)-(\\d*)$"_qs);
    const auto m = pattern.match(QString::fromLatin1(range).trimmed());
    const qint64 size = vod_.size();
    // A header in another form, such as a list of several ranges, gets the whole clip with status
    // 200.
    if (range.isEmpty() || !m.hasMatch())
        return withLength(vod_, "video/mp4", QHttpServerResponse::StatusCode::Ok);
    // -1 marks a missing start. With 1000 bytes, "500-" becomes 500 to 999 and "-200" becomes 800
    // to 999.
    qint64 first = m.captured(1).isEmpty() ? -1 : m.captured(1).toLongLong();
    qint64 last = m.captured(2).isEmpty() ? size - 1 : std::min(m.captured(2).toLongLong(), size - 1);
    if (first < 0) { // a suffix range: the last N bytes
        first = std::max<qint64>(0, size - m.captured(2).toLongLong());
        last = size - 1;
    }
    if (first >= size || first > last) {
        QHttpServerResponse r(QHttpServerResponse::StatusCode::RequestRangeNotSatisfiable);
        r.setHeader("Content-Range", QByteArray("bytes */") + QByteArray::number(size));
        return r;
    }
    // Both ends are inclusive, hence the + 1.
    auto r = withLength(vod_.mid(first, last - first + 1), "video/mp4",
                        QHttpServerResponse::StatusCode::PartialContent);
    r.setHeader("Content-Range", QByteArray("bytes ") + QByteArray::number(first) + '-' +
                                     QByteArray::number(last) + '/' + QByteArray::number(size));
    return r;
}

QByteArray DemoMedia::image(const QString& name, const DemoCatalog& catalog) {
    if (auto it = images_.constFind(name); it != images_.constEnd()) return *it;
    const QStringList parts = name.split(u'/');
    if (parts.size() != 2 || !parts[1].endsWith(u".png")) return {};
    const int id = parts[1].chopped(4).toInt();
    QByteArray out;
    if (parts[0] == u"logo") {
        if (const DemoChannel* c = catalog.channel(id))
            out = png(drawCard({256, 256}, id, c->name, {}, true));
    } else if (parts[0] == u"poster") {
        // Movies and series share this route and movies are tried first, so their ids must not
        // overlap.
        if (const DemoMovie* m = catalog.movie(id))
            out = png(drawCard({300, 450}, id, m->name.section(QStringLiteral(" ("), 0, 0),
                               QString::number(m->year), false));
        else if (const DemoSeries* s = catalog.findSeries(id))
            out = png(drawCard({300, 450}, id, s->name, s->genre, false));
    } else if (parts[0] == u"backdrop" && id > 0) {
        // The id is not looked up, because episode pictures use this route with episode ids.
        out = png(drawCard({960, 540}, id, {}, {}, false));
    }
    // Unknown names are not stored, so they cannot fill the cache.
    if (!out.isEmpty()) images_.insert(name, out);
    return out;
}

} // namespace orbanix::demo
