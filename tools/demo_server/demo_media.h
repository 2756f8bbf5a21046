#pragma once

// Clips and pictures of the demo provider: streams cut from clips ffmpeg makes once, posters drawn on
// request.

#include <QByteArray>
#include <QHash>
#include <QHttpServerResponse>
#include <QString>

class QHttpServerRequest;

namespace orbanix::demo {

class DemoCatalog;

class DemoMedia {
public:
    explicit DemoMedia(QString dir)
        : dir_(std::move(dir)) {}

    // Makes the clips when they are missing; false when ffmpeg failed.
    bool prepare();

    QHttpServerResponse serveLive(const QHttpServerRequest& req) const;
    // A live stream that the provider ends after about `seconds` of content, as a provider that drops a
    // channel does: the connection closes there.
    QHttpServerResponse serveLiveEndingAfter(int seconds) const;
    // Honours byte ranges, so the player can seek.
    QHttpServerResponse serveVod(const QHttpServerRequest& req) const;
    // "logo/<id>.png", "poster/<id>.png" or "backdrop/<id>.png"; empty when unknown.
    QByteArray image(const QString& name, const DemoCatalog& catalog);

private:
    QString dir_;
    QByteArray live_, vod_;
    QHash<QString, QByteArray> images_;
};

} // namespace orbanix::demo
