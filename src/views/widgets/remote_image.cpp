/*
 * Turns an image address from QML into pixels. The address is checked and packed into an image
 * url, which the provider unpacks and hands to a response object, and the response asks the cache
 * for the bytes. The cache looks in its folder on a pool thread and, when nothing is there, posts
 * the request to its own thread, where downloads are queued and shared. A finished download goes
 * back to the pool to be checked, stored and handed to everyone waiting. The queue, the waiting
 * lists and the counters have no lock, so they must be touched on the cache's thread only.
 */
#include "remote_image.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>
#include <vector>

namespace orbanix::ui {

namespace {

// A file that is missing, unreadable or empty gives the same empty result, which `fetch` takes as
// "not stored".
QByteArray readWhole(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Writes through a temporary file, so a half-written image never stands in the folder.
void writeWhole(const QString& path, const QByteArray& bytes) {
    // A failed open or write leaves the image uncached: commit() renames the temporary file into
    // place only when the writes succeeded.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(bytes);
    f.commit();
}

// Recognises the format and asks for the size without decoding the pixels. Bytes that are no
// image, such as an error page sent with status 200, fail here and are not stored.
bool decodes(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead() && reader.size().isValid();
}

} // namespace

// ---- ImageCache ----

ImageCache::ImageCache(QNetworkAccessManager& network, QString dir, qint64 capacity, QObject* parent)
    : QObject(parent)
    , network_(network)
    , dir_(std::move(dir))
    , capacity_(capacity) {
    QDir().mkpath(dir_);
    pool_.setMaxThreadCount(kPoolThreads);
    // Runs on the pool, so a large folder does not delay start-up. It takes copies of the folder
    // and the limit and uses nothing else of the cache.
    auto job = [dir = dir_, capacity = capacity_] {
        struct Entry {
            QString path;
            qint64 size;
            QDateTime at;
        };
        std::vector<Entry> entries;
        qint64 total = 0;
        QDirIterator it(dir, QDir::Files);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            entries.push_back({info.filePath(), info.size(), info.lastModified()});
            total += info.size();
        }
        if (total <= capacity) return;
        // Age is the time of writing, as reading a file does not renew it. With a limit of 250 and
        // files of 100, 100 and 90, oldest first, the total of 290 drops to 190 after one removal
        // and the loop stops.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.at < b.at; });
        for (const Entry& e : entries) {
            if (total <= capacity) break;
            // A file that cannot be removed still counts, so the next oldest goes instead.
            if (QFile::remove(e.path)) total -= e.size;
        }
    };
    pool_.start(job);
}

// Requests still waiting for a download get empty bytes, so their responses finish instead of
// staying pending.
ImageCache::~ImageCache() {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        for (const Waiter& w : it.value())
            w.done({});
}

std::optional<QUrl> ImageCache::remoteUrl(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty() || !trimmed.startsWith(QLatin1String("http"))) return std::nullopt;
    QUrl url(trimmed);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

QString ImageCache::filePath(const QUrl& url) const {
    // The hash gives a name of fixed length with no special characters, whatever the address
    // holds. Addresses that differ only in their query get separate files.
    const QByteArray digest = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex();
    return dir_ + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".img");
}

void ImageCache::fetch(const QUrl& url, CancelFlag cancelled, Done done) {
    const QString path = filePath(url);
    QPointer<ImageCache> self(this);
    auto fromDisk = [self, url, path, cancelled, done = std::move(done)]() mutable {
        // Checked when the job's turn comes, so an image cancelled while queued costs no disk
        // read.
        if (cancelled && *cancelled) return done({});
        QByteArray bytes = readWhole(path);
        if (!bytes.isEmpty()) return done(std::move(bytes));
        // Not stored yet: the network, on the cache's own thread.
        if (!self) return done({});
        QMetaObject::invokeMethod(
            self.data(),
            [self, url, waiter = Waiter{cancelled, std::move(done)}]() mutable {
                if (self) self->enqueue(url, std::move(waiter));
            },
            Qt::QueuedConnection);
    };
    pool_.start(std::move(fromDisk));
}

// Requests for one address share a download. A list that is not empty means the address is already
// queued or loading, so three requests make one queue entry, one download and three answers.
void ImageCache::enqueue(const QUrl& url, Waiter waiter) {
    QList<Waiter>& list = waiting_[url];
    const bool first = list.isEmpty();
    list.append(std::move(waiter));
    if (first) {
        queue_.append(url);
        pump();
    }
}

void ImageCache::pump() {
    while (running_ < kMaxParallel && !queue_.isEmpty()) {
        const QUrl url = queue_.takeFirst();
        QList<Waiter>& list = waiting_[url];
        // Posters scrolled past before their turn came are not downloaded at all.
        const bool wanted = std::any_of(list.cbegin(), list.cend(),
                                        [](const Waiter& w) { return !w.cancelled || !*w.cancelled; });
        if (!wanted) {
            // Taking the whole entry out matters: if it stayed, a later request would not count as
            // the first and would never be queued.
            const QList<Waiter> dropped = waiting_.take(url);
            for (const Waiter& w : dropped)
                w.done({});
            continue;
        }
        QNetworkRequest request(url);
        request.setTransferTimeout(kTimeoutMs);
        // Redirects are followed, but not from https to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = network_.get(request);
        ++running_;
        ++networkRequests_;
        // Counts the bytes that arrive, so the limit also holds when the server announces no
        // length. Aborting leads to `finished` with an error, and the waiters get empty bytes.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > kMaxImageBytes) reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, url, reply] { finished(url, reply); });
    }
}

// Frees the download slot and takes the waiters on the cache's thread, then leaves checking,
// writing and answering to a worker. The file is written before the waiters are called, so a view
// that asks again after its answer can find it on disk.
void ImageCache::finished(const QUrl& url, QNetworkReply* reply) {
    reply->deleteLater();
    --running_;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray bytes;
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) bytes = reply->readAll();
    const QList<Waiter> waiters = waiting_.take(url);
    auto store = [bytes, waiters, path = filePath(url)] {
        const bool ok = !bytes.isEmpty() && decodes(bytes);
        if (ok) writeWhole(path, bytes);
        for (const Waiter& w : waiters)
            w.done(ok ? bytes : QByteArray());
    };
    pool_.start(store);
    pump();
}

QImage ImageCache::decode(const QByteArray& bytes, const QSize& requested) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && requested.width() > 0 && requested.height() > 0 &&
        full.width() > requested.width() && full.height() > requested.height()) {
        // The box is covered, not fitted: 1000x1500 asked for at 200x200 is read as 200x300. An
        // image that is not larger in both directions keeps its size.
        reader.setScaledSize(full.scaled(requested, Qt::KeepAspectRatioByExpanding));
    } else if (full.isValid() && requested.width() > 0 && requested.height() <= 0 &&
               full.width() > requested.width()) {
        // Only a width was asked for, so the height follows: 1000x1500 at width 200 becomes
        // 200x300.
        reader.setScaledSize(full.scaled(requested.width(), full.height(), Qt::KeepAspectRatio));
    }
    return reader.read();
}

// ---- RemoteImageProvider ----

namespace {

class RemoteImageResponse : public QQuickImageResponse {
public:
    RemoteImageResponse() = default;

    void start(ImageCache& cache, const QUrl& url, const QSize& requested) {
        // The cache calls back from a worker; the response object stays alive until `finished` was seen.
        cache.fetch(url, cancelled_, [this, requested](QByteArray bytes) {
            // A cancelled request skips the decoding but still emits `finished` below, which Qt
            // Quick waits for before it lets the response go.
            if (!bytes.isEmpty() && !*cancelled_) image_ = ImageCache::decode(bytes, requested);
            if (image_.isNull()) error_ = QStringLiteral("image not available");
            emit finished();
        });
    }
    void fail() {
        error_ = QStringLiteral("not a network image");
        emit finished();
    }

    QQuickTextureFactory* textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(image_);
    }
    QString errorString() const override { return error_; }
    // Only raises the flag shared with the cache. A download already running goes on, since others
    // may be waiting for it.
    void cancel() override { *cancelled_ = true; }

private:
    ImageCache::CancelFlag cancelled_ = std::make_shared<std::atomic<bool>>(false);
    QImage image_;
    QString error_;
};

} // namespace

RemoteImageProvider::RemoteImageProvider(std::shared_ptr<ImageCache> cache)
    : cache_(std::move(cache)) {}

QQuickImageResponse* RemoteImageProvider::requestImageResponse(const QString& id,
                                                               const QSize& requestedSize) {
    auto* response = new RemoteImageResponse();
    const std::optional<QUrl> url = ImageCache::remoteUrl(urlFor(id).toString());
    if (!url || !cache_) {
        // Queued, because Qt Quick can connect to `finished` only after this method has returned
        // the response.
        QMetaObject::invokeMethod(
            response, [response] { response->fail(); }, Qt::QueuedConnection);
        return response;
    }
    response->start(*cache_, *url, requestedSize);
    return response;
}

QString RemoteImageProvider::idFor(const QUrl& url) {
    return QString::fromLatin1(
        url.toEncoded().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl RemoteImageProvider::urlFor(const QString& id) {
    return QUrl::fromEncoded(QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding |
                                                                       QByteArray::OmitTrailingEquals));
}

// ---- RemoteImages ----

void installRemoteImages(QQmlEngine& engine, QNetworkAccessManager& network, const QString& dir) {
    const QString name = QString::fromUtf16(RemoteImageProvider::kName);
    if (engine.imageProvider(name)) return;
    // The engine takes ownership of the provider, which holds the cache. The cache belongs to the
    // calling thread and starts its downloads there, so call this on the thread of `network`.
    engine.addImageProvider(name, new RemoteImageProvider(std::make_shared<ImageCache>(network, dir)));
}

RemoteImages::RemoteImages(QObject* parent)
    : QObject(parent) {}

QUrl RemoteImages::source(const QString& address) const {
    const std::optional<QUrl> url = ImageCache::remoteUrl(address);
    if (!url) return {};
    // "remote" here must match RemoteImageProvider::kName, or the engine finds no provider for the
    // url.
    return QUrl(QStringLiteral("image://remote/") + RemoteImageProvider::idFor(*url));
}

} // namespace orbanix::ui
