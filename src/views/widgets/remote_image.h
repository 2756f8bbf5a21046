#pragma once
// Network images for the browsing screens (posters, covers, channel logos), kept on disk so a poster seen
// once shows at once the next time. QML asks `RemoteImages.source(address)` for the image source of an
// address; the answer is empty for an address the screens must not fetch, and the view then shows its
// fallback without any network access. The engine that shows them gets its cache at start-up
// (installRemoteImages).
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QQmlEngine;

namespace orbanix::ui {

// Downloads images through the application's network manager and keeps their bytes in a folder, one
// file per address. Lives on the UI thread; `fetch` may be called from any thread.
class ImageCache : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxParallel = 6;
    static constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;
    static constexpr qint64 kDefaultCapacity = 256 * 1024 * 1024;
    static constexpr int kTimeoutMs = 20000;
    static constexpr int kPoolThreads = 2; // disk and decoding work of images

    using Done = std::function<void(QByteArray bytes)>; // empty bytes: the image is not available
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    // `dir` is created when missing; beyond `capacity` bytes the oldest files are removed at start.
    ImageCache(QNetworkAccessManager& network, QString dir, qint64 capacity = kDefaultCapacity,
               QObject* parent = nullptr);
    ~ImageCache() override;

    // The address to fetch: trimmed, and only when it starts with "http" (plain or secure); none otherwise.
    static std::optional<QUrl> remoteUrl(const QString& address);
    // The file that holds the bytes of `url`.
    QString filePath(const QUrl& url) const;
    const QString& dir() const { return dir_; }

    // Calls `done` (on a worker or the UI thread) with the image bytes: from the folder when they are
    // there, else from the network, in which case they are stored once they decode as an image. A fetch
    // whose every caller cancelled before it started is skipped.
    void fetch(const QUrl& url, CancelFlag cancelled, Done done);

    // Decodes `bytes`, scaled down (keeping the aspect ratio) to the smallest size that still covers
    // `requested` when that is valid and smaller than the image.
    static QImage decode(const QByteArray& bytes, const QSize& requested);

    int networkRequests() const { return networkRequests_; }

private:
    struct Waiter {
        CancelFlag cancelled;
        Done done;
    };
    void enqueue(const QUrl& url, Waiter waiter);
    void pump();
    void finished(const QUrl& url, QNetworkReply* reply);
    void prune();

    QNetworkAccessManager& network_;
    QString dir_;
    qint64 capacity_;
    QHash<QUrl, QList<Waiter>> waiting_;
    QList<QUrl> queue_;
    int running_ = 0;
    int networkRequests_ = 0;
    // Disk reads, writes and decoding of images run here, never on the workers that build catalogs: posters
    // scrolled during a sync stay smooth, and the sync is not held up by posters. Last member, so it waits
    // for its jobs before anything they use goes.
    QThreadPool pool_;
};

// "image://remote/<address>" for Qt Quick's Image, answered from the cache.
class RemoteImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr char16_t kName[] = u"remote";

    explicit RemoteImageProvider(std::shared_ptr<ImageCache> cache);
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The image id of a network address and back (base64url, so no address can change the URL's shape).
    static QString idFor(const QUrl& url);
    static QUrl urlFor(const QString& id);

private:
    std::shared_ptr<ImageCache> cache_;
};

// Gives `engine` the "remote" image provider over a cache of its own in `dir`, fetching through
// `network` (which outlives the engine's images). Once per engine; later calls leave the first cache.
void installRemoteImages(QQmlEngine& engine, QNetworkAccessManager& network, const QString& dir);

// QML's door to remote images: the addresses of the "remote" image provider.
class RemoteImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit RemoteImages(QObject* parent = nullptr);

    // The image source for an address, or an empty url when it must not be fetched.
    Q_INVOKABLE QUrl source(const QString& address) const;
};

} // namespace orbanix::ui
