#include "repositories/local_store.h"

#include "shared/platform/prefault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orbanix {

namespace fs = std::filesystem;

namespace {

constexpr int kGzipLevel = 6;
// Deflate never expands more than about 1032:1, so a size claim beyond that marks a damaged file.
constexpr int64_t kMaxInflateRatio = 1032;
// Long enough for any id we or a provider use, short enough that "<name>.json.gz.tmp" fits every file system.
constexpr qsizetype kMaxSegmentBytes = 200;

const QString kListas = QStringLiteral("listas");
const QString kConfig = QStringLiteral("config.json");
const QString kCatalog = QStringLiteral("catalogo.json.gz");
const QString kRecords = QStringLiteral("catalogo.bin");
const QString kState = QStringLiteral("estado.json");
const QString kMovies = QStringLiteral("filmes");
const QString kSeries = QStringLiteral("series");
const QString kDetailSuffix = QStringLiteral(".json.gz");

LocalStore* g_instance = nullptr;

// Held while a records form is put in a playlist's folder and while folders are deleted, moved or cleared,
// so a form made in the background never lands in a folder as it goes.
QMutex& folderLock() {
    static QMutex lock;
    return lock;
}

fs::path toFsPath(const QString& path) {
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    const QByteArray encoded = QFile::encodeName(path);
    return fs::path(std::string(encoded.constData(), size_t(encoded.size())));
#endif
}

QString unsafeNameMessage() {
    return QStringLiteral("Nome de arquivo ou pasta inválido.");
}

[[noreturn]] void throwStore(const QString& message) {
    throw LocalStoreException(message.toStdString());
}

QString requireSafe(const QString& name) {
    if (!LocalStore::isSafeSegment(name)) throwStore(unsafeNameMessage());
    return name;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The temporary files of the writes under way in this process. A name is claimed before its file is made
// and given up once the file is gone (moved over its document or removed), so a temporary file that exists
// and is not claimed belongs to no running write: the sweep at start removes it. Never destroyed, since a
// write may still run on a worker while the program ends.
struct TemporaryFiles {
    QMutex lock;
    QSet<QString> claimed;
};

TemporaryFiles& temporaryFiles() {
    static auto* files = new TemporaryFiles;
    return *files;
}

// A claim on one temporary file's name, given up when it goes out of scope.
class TemporaryClaim {
public:
    explicit TemporaryClaim(QString path)
        : path_(std::move(path)) {
        const QMutexLocker lock(&temporaryFiles().lock);
        temporaryFiles().claimed.insert(path_);
    }
    ~TemporaryClaim() {
        const QMutexLocker lock(&temporaryFiles().lock);
        temporaryFiles().claimed.remove(path_);
    }
    TemporaryClaim(const TemporaryClaim&) = delete;
    TemporaryClaim& operator=(const TemporaryClaim&) = delete;

private:
    QString path_;
};

// Writes `bytes` to a temporary file of its own beside `path` (`path` + "." + random + ".tmp", made new,
// so no other write can share it), flushes it to disk and moves it over `path`. Empty on success, else the
// reason. The target is never touched before the new content is safely on disk. A copy that checks itself
// when read (`durable` false) skips the flushes: after a crash it is refused, never taken half written.
QString writeFileAtomically(const QString& path, const QByteArray& bytes, bool durable = true) {
    QString tmpPath;
    QFile tmp;
    std::optional<TemporaryClaim> claim;
    for (int attempt = 0; attempt < 8 && !tmp.isOpen(); ++attempt) {
        tmpPath = path + u'.' + QString::number(QRandomGenerator::global()->generate64(), 16) +
                  QStringLiteral(".tmp");
        claim.emplace(tmpPath);
        tmp.setFileName(tmpPath);
        if (tmp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) break;
        claim.reset();
        if (QFileInfo::exists(tmpPath)) continue; // taken: draw another name
        return QStringLiteral("Não foi possível gravar %1: %2").arg(path, tmp.errorString());
    }
    if (!tmp.isOpen()) return QStringLiteral("Não foi possível gravar %1: %2").arg(path, tmp.errorString());
    const auto fail = [&](const QString& why) {
        tmp.close();
        QFile::remove(tmpPath);
        return QStringLiteral("Não foi possível gravar %1: %2").arg(path, why);
    };
    if (tmp.write(bytes) != bytes.size()) return fail(tmp.errorString());
    if (!tmp.flush()) return fail(tmp.errorString());
#ifdef Q_OS_WIN
    if (durable && _commit(tmp.handle()) != 0) return fail(QStringLiteral("falha ao descarregar no disco"));
#else
    if (durable && ::fsync(tmp.handle()) != 0) return fail(QStringLiteral("falha ao descarregar no disco"));
#endif
    tmp.close();

    // rename() replaces the target in one step (MoveFileEx with replace on Windows).
    std::error_code ec;
    fs::rename(toFsPath(tmpPath), toFsPath(path), ec);
    if (ec) {
        QFile::remove(tmpPath);
        return QStringLiteral("Não foi possível gravar %1: %2")
            .arg(path, QString::fromStdString(ec.message()));
    }
#ifndef Q_OS_WIN
    if (!durable) return {};
    // Make the rename itself durable.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
#endif
    return {};
}

void ensureParent(const QString& path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) throwStore(QStringLiteral("Não foi possível criar a pasta %1.").arg(parent));
}

// How a file was opened and read.
enum class FileRead {
    read,
    missing,
    // Not readable now (permissions, a lock, an I/O error) or not a plain file (a FIFO, a device, a
    // folder): nothing in it was found damaged, so it is kept.
    unreadable,
};

// The whole of the regular file at `path`, and its modification time (ns since the epoch) and size as the
// opened file had them. Anything but a regular file is refused without being read: opening a FIFO for
// reading would wait for a writer for ever, so the open never blocks and the kind is checked on what was
// opened. The bytes are copied, never mapped, so a file cut short meanwhile reads short instead of faulting.
// Runs on any thread.
FileRead readRegularFile(const QString& path, QByteArray& out, LocalStore::FileStamp* stamp = nullptr) {
    out.clear();
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists()) return FileRead::missing;
    if (!info.isFile()) return FileRead::unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return FileRead::unreadable;
    if (stamp) *stamp = {info.lastModified().toMSecsSinceEpoch() * 1000000, file.size(), 0};
    out = file.readAll();
    return file.error() == QFileDevice::NoError ? FileRead::read : FileRead::unreadable;
#else
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::missing : FileRead::unreadable;
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::unreadable;
    if (stamp)
        *stamp = {int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, int64_t(st.st_size), 0};
    // Room for the size it had, and more if it grew meanwhile.
    out.resize(qsizetype(st.st_size) + 1);
    qsizetype have = 0;
    for (;;) {
        if (have == out.size()) out.resize(have + std::max<qsizetype>(have, 1 << 16));
        const ssize_t n = ::read(fd, out.data() + have, size_t(out.size() - have));
        if (n < 0) {
            if (errno == EINTR) continue;
            out.clear();
            return FileRead::unreadable;
        }
        if (n == 0) break;
        have += qsizetype(n);
    }
    out.truncate(have);
    return FileRead::read;
#endif
}

// The source key of a catalog file read as `bytes` from a file with `stamp`: its modification time and
// size, then its gzip trailer (the CRC-32 and length of its text), so two contents are told apart even when
// written within one clock tick. Empty when the bytes are not the whole file the stamp describes.
QByteArray sourceKeyOf(const LocalStore::FileStamp& stamp, const QByteArray& bytes) {
    if (bytes.size() < 18 || bytes.size() != stamp[1]) return {};
    QByteArray key(16, Qt::Uninitialized);
    std::memcpy(key.data(), &stamp[0], 8);
    std::memcpy(key.data() + 8, &stamp[1], 8);
    return key + bytes.right(8);
}

// What the background reader hands back: a parsed object document, or nothing.
using SharedDocument = std::shared_ptr<json::Document>;

// Reads and decodes one document and hands its text to `read`; deletes the file when it is damaged. Runs on
// any thread.
enum class InflateEnd { complete, atStop, cancelled, damaged };

// Inflates the gzip text `gz` into `out` a step at a time, up to the end of the stream or the first `stop`
// in the text (an empty `stop` is never found; `out` then ends just before it), and looks at `cancel`
// between steps. Runs on any thread.
InflateEnd inflateSteps(const QByteArray& gz, QByteArray& out, std::string_view stop,
                        const std::atomic<bool>* cancel) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return InflateEnd::damaged;
    const std::unique_ptr<z_stream, int (*)(z_stream*)> cleanup(&z, inflateEnd);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.constData()));
    z.avail_in = uInt(gz.size());
    // A step small enough not to inflate much past the stop (or the call-off), large enough to keep the
    // calls few.
    constexpr qsizetype kStep = 1 << 20;
    out.clear();
    qsizetype have = 0;
    qsizetype searchFrom = 0;
    while (true) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return InflateEnd::cancelled;
        if (out.size() - have < kStep) out.resize(std::max(out.size() * 2, have + kStep));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        z.avail_out = uInt(kStep);
        const int r = inflate(&z, Z_NO_FLUSH);
        have += kStep - qsizetype(z.avail_out);
        if (!stop.empty()) {
            const std::string_view text(out.constData(), size_t(have));
            const size_t at = text.find(stop, size_t(searchFrom));
            if (at != std::string_view::npos) {
                out.truncate(qsizetype(at));
                return InflateEnd::atStop;
            }
            searchFrom = std::max<qsizetype>(0, have - qsizetype(stop.size()) + 1);
        }
        if (r == Z_STREAM_END && z.avail_in == 0) {
            out.truncate(have);
            return InflateEnd::complete;
        }
        // Several members decode to their concatenation, as the whole-buffer path reads them.
        if (r == Z_STREAM_END) {
            if (inflateReset(&z) != Z_OK) return InflateEnd::damaged;
            continue;
        }
        if (r != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) return InflateEnd::damaged;
    }
}

// Who reads. The store's own reading deletes a damaged file and has a big buffer's pages faulted in by a
// second thread. A reader ahead of the store does neither: the file is the store's to judge, and it reads
// beside the program's start-up, which needs the processors more than it does.
enum class Reader { store, ahead };

// `source`, when given, receives the source key of the bytes read (sourceKeyOf).
TextRead readText(const QString& path, bool compressed,
                  const std::function<TextRead(const QByteArray&)>& read,
                  const std::atomic<bool>* cancel = nullptr, Reader reader = Reader::store,
                  QByteArray* source = nullptr) {
    // Only what was read and found damaged is deleted: a file that cannot be read now is kept.
    const auto dropDamaged = [&]() {
        if (reader == Reader::store) QFile::remove(path);
        return TextRead::notJson;
    };
    QByteArray bytes;
    LocalStore::FileStamp stamp{};
    switch (readRegularFile(path, bytes, &stamp)) {
    case FileRead::read:
        break;
    case FileRead::missing:
        return TextRead::notAnObject;
    case FileRead::unreadable:
        return TextRead::unreadable;
    }
    if (bytes.isEmpty()) return TextRead::notAnObject;
    if (source) *source = sourceKeyOf(stamp, bytes);
    if (compressed && cancel) {
        // Step by step, so that a reader called off stops within milliseconds, not after the whole file.
        QByteArray plain;
        switch (inflateSteps(bytes, plain, {}, cancel)) {
        case InflateEnd::complete:
        case InflateEnd::atStop:
            break;
        case InflateEnd::cancelled:
            return TextRead::stopped;
        case InflateEnd::damaged:
            return dropDamaged();
        }
        bytes = std::move(plain);
    } else if (compressed) {
        std::optional<QByteArray> plain = LocalStore::gzipDecompress(bytes, reader == Reader::store);
        if (!plain) return dropDamaged();
        bytes = std::move(*plain);
    }
    const TextRead result = read(bytes);
    return result == TextRead::notJson ? dropDamaged() : result;
}

// The text of a gzip file before the first `stop`, followed by `ending` (all of the text when there is no
// `stop`), inflating no further than needed. Nothing when the file cannot be read or inflated that far.
// Runs on any thread.
std::optional<QByteArray> inflateHead(const QString& path, const QByteArray& stop, const QByteArray& ending) {
    QByteArray gz;
    if (readRegularFile(path, gz) != FileRead::read) return std::nullopt;
    QByteArray out;
    switch (inflateSteps(gz, out, std::string_view(stop.constData(), size_t(stop.size())), nullptr)) {
    case InflateEnd::atStop:
        out.append(ending);
        return out;
    case InflateEnd::complete:
        return out;
    case InflateEnd::cancelled:
    case InflateEnd::damaged:
        break;
    }
    return std::nullopt;
}

// Reads, decodes and parses one document; deletes it when it is damaged. Runs on any thread.
SharedDocument readDocument(const QString& path, bool compressed) {
    SharedDocument out;
    readText(path, compressed, [&](const QByteArray& text) {
        // simdjson checks the UTF-8 as it parses.
        std::optional<json::Document> doc = json::Document::parse(text);
        if (!doc) return TextRead::notJson;
        if (!doc->root().isObject()) return TextRead::notAnObject;
        out = std::make_shared<json::Document>(std::move(*doc));
        return TextRead::read;
    });
    return out;
}

json::Document emptyObject() {
    return std::move(*json::Document::parse(std::string_view("{}")));
}

// Sum of the regular files below `dir`, links not followed. An unreadable length is skipped; a listing error
// ends the count with what was reached.
int64_t folderSize(const QString& dir) {
    const fs::path root = toFsPath(dir);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root, ec))) return 0;
    int64_t total = 0;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) return 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entryEc;
        const fs::file_status st = it->symlink_status(entryEc);
        if (entryEc || !fs::is_regular_file(st)) continue;
        const auto size = it->file_size(entryEc);
        if (!entryEc) total += int64_t(size);
    }
    return total;
}

// Removes a file or a folder with its contents; a link is removed, never followed.
bool removeTree(const QString& path, QString* error = nullptr) {
    std::error_code ec;
    fs::remove_all(toFsPath(path), ec);
    if (ec && error) *error = QString::fromStdString(ec.message());
    return !ec;
}

bool existsNoFollow(const QString& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(toFsPath(path), ec));
}

// Real folders directly inside `dir` (links skipped), in listing order.
QStringList subfolders(const QString& dir) {
    QStringList names;
    std::error_code ec;
    for (fs::directory_iterator it(toFsPath(dir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryEc;
        if (!fs::is_directory(it->symlink_status(entryEc)) || entryEc) continue;
#ifdef Q_OS_WIN
        names << QString::fromStdWString(it->path().filename().wstring());
#else
        names << QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
#endif
    }
    return names;
}

} // namespace

LocalStore::LocalStore(QString rootPath)
    : root_(QDir::cleanPath(std::move(rootPath))) {
    if (!QDir().mkpath(root_)) throwStore(QStringLiteral("Não foi possível criar a pasta %1.").arg(root_));
}

LocalStore& LocalStore::init() {
    if (!g_instance) g_instance = new LocalStore(defaultRootPath());
    return *g_instance;
}

LocalStore& LocalStore::instance() {
    if (!g_instance) throw std::logic_error("LocalStore.init() precisa rodar antes do primeiro acesso.");
    return *g_instance;
}

QString LocalStore::defaultRootPath() {
    // The folder QStandardPaths::AppDataLocation names for organisation "Orbanix" and application
    // "Orbanix Player", whatever names the running executable carries.
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return QDir::cleanPath(base + QStringLiteral("/Orbanix/Orbanix Player"));
}

bool LocalStore::isSafeSegment(QStringView name) {
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    if (name.toUtf8().size() > kMaxSegmentBytes) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == u'/' || u == u'\\') return false;
#ifdef Q_OS_WIN
        // Drive letters, alternate data streams and wildcards.
        if (u == u':' || u == u'*' || u == u'?' || u == u'"' || u == u'<' || u == u'>' || u == u'|')
            return false;
#endif
    }
#ifdef Q_OS_WIN
    // Windows drops trailing dots and spaces, so "a." would be "a".
    if (name.back() == u'.' || name.back() == u' ') return false;
#endif
    return true;
}

QString LocalStore::absolutePath(const QString& relativePath) const {
    const QStringList segments = relativePath.split(u'/');
    for (const QString& segment : segments)
        if (!isSafeSegment(segment)) return {};
    return root_ + u'/' + relativePath;
}

QByteArray LocalStore::gzipCompress(const QByteArray& bytes) {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kGzipLevel));
    if (!compressor) throw std::bad_alloc();
    const size_t bound = libdeflate_gzip_compress_bound(compressor.get(), size_t(bytes.size()));
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    const size_t n = libdeflate_gzip_compress(compressor.get(), bytes.constData(), size_t(bytes.size()),
                                              out.data(), bound);
    out.truncate(qsizetype(n));
    return out;
}

std::optional<QByteArray> LocalStore::gzipDecompress(const QByteArray& gz, bool faultInAside) {
    // Smallest gzip member: 10-byte header, empty deflate block, 8-byte trailer.
    if (gz.size() < 18) return std::nullopt;
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) throw std::bad_alloc();

    const auto* in = reinterpret_cast<const unsigned char*>(gz.constData());
    const size_t inSize = size_t(gz.size());
    const int64_t bound = int64_t(inSize) * kMaxInflateRatio;
    // The trailer's ISIZE is the (last member's) length modulo 2^32: exact for every cache we write, and only
    // a first guess for bigger output or several members.
    const uint32_t isize = uint32_t(in[inSize - 4]) | uint32_t(in[inSize - 3]) << 8 |
                           uint32_t(in[inSize - 2]) << 16 | uint32_t(in[inSize - 1]) << 24;
    if (int64_t(isize) > bound) return std::nullopt;

    // Room for the JSON parser to read past the end, so the inflated text is parsed where it stands.
    QByteArray out;
    out.reserve(qsizetype(isize) + json::kParsePadding);
    out.resize(qsizetype(isize));
    // A large catalog inflates to tens of megabytes of fresh memory: its pages are faulted in beside.
    const PrefaultAside prefault(faultInAside ? out.data() : nullptr, size_t(out.size()));
    size_t inPos = 0;
    size_t outPos = 0;
    while (inPos < inSize) {
        size_t inUsed = 0;
        size_t outUsed = 0;
        const libdeflate_result r =
            libdeflate_gzip_decompress_ex(decompressor.get(), in + inPos, inSize - inPos, out.data() + outPos,
                                          size_t(out.size()) - outPos, &inUsed, &outUsed);
        if (r == LIBDEFLATE_SUCCESS) {
            inPos += inUsed;
            outPos += outUsed;
            continue;
        }
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE) return std::nullopt;
        // Output past 4 GiB or several members: grow geometrically, never past what deflate can produce.
        if (int64_t(out.size()) >= bound) return std::nullopt;
        const int64_t next =
            std::min(std::max(int64_t(out.size()) * 2, int64_t(out.size()) + (int64_t(1) << 20)), bound);
        out.resize(qsizetype(next));
    }
    out.truncate(qsizetype(outPos));
    return out;
}

QCoro::Task<void> LocalStore::afterWrites(QString path) const {
    if (const auto lane = lanes_.constFind(path); lane != lanes_.constEnd()) {
        const QFuture<QString> pending = lane->last;
        co_await pending;
    }
}

QCoro::Task<std::optional<json::Document>> LocalStore::readJson(QString relativePath, bool compressed) const {
    const QString path = absolutePath(relativePath);
    if (path.isEmpty()) co_return std::nullopt;
    co_await afterWrites(path);
    SharedDocument doc;
    if (compressed) {
        // Reading, inflating and parsing tens of megabytes stays off the UI thread.
        const auto job = [path] { return readDocument(path, true); };
        doc = co_await QtConcurrent::run(job);
    } else {
        doc = readDocument(path, false);
    }
    if (!doc) co_return std::nullopt;
    co_return std::move(*doc);
}

QCoro::Task<void> LocalStore::writeJson(QString relativePath, QByteArray json, bool compressed) const {
    const QString path = absolutePath(relativePath);
    if (path.isEmpty()) throwStore(unsafeNameMessage());
    ensureParent(path);
    // Encoding, writing and flushing to disk run on a worker, so a slow disk never stalls the screens.
    // Writes of one document queue behind each other in the order they were asked for, so the last one
    // asked for is the one left on disk.
    const auto job = [path, json, compressed]() -> QString {
        try {
            return writeFileAtomically(path, compressed ? gzipCompress(json) : json);
        } catch (const std::exception& e) {
            return QStringLiteral("Não foi possível gravar %1: %2")
                .arg(path, QString::fromLocal8Bit(e.what()));
        }
    };
    WriteLane& lane = lanes_[path];
    const bool queued = lane.issued > 0;
    const QFuture<QString> previous = lane.last;
    const uint64_t ticket = ++lane.issued;
    QPromise<QString> done;
    done.start();
    lane.last = done.future();
    // Whatever the write before this one ends in is for its own caller.
    if (queued) co_await previous;
    const QString error = co_await QtConcurrent::run(job);
    done.addResult(error);
    done.finish();
    // The store outlives its writes; forget the lane once no write of this document is queued.
    if (const auto it = lanes_.find(path); it != lanes_.end() && it->issued == ticket) lanes_.erase(it);
    if (!error.isEmpty()) throwStore(error);
}

QCoro::Task<json::Document> LocalStore::readConfig() const {
    std::optional<json::Document> doc = co_await readJson(kConfig, false);
    co_return doc ? std::move(*doc) : emptyObject();
}

QCoro::Task<void> LocalStore::writeConfig(QByteArray json) const {
    co_await writeJson(kConfig, std::move(json), false);
}

QCoro::Task<std::optional<json::Document>> LocalStore::readCatalog(QString playlistId) const {
    if (!isSafeSegment(playlistId)) co_return std::nullopt;
    co_return co_await readJson(kListas + u'/' + playlistId + u'/' + kCatalog, true);
}

QCoro::Task<TextRead> LocalStore::readCatalogText(QString playlistId,
                                                  std::function<TextRead(std::string_view)> read,
                                                  std::shared_ptr<const std::atomic<bool>> stop,
                                                  std::shared_ptr<QByteArray> source) const {
    if (!isSafeSegment(playlistId)) co_return TextRead::notAnObject;
    const QString path = absolutePath(kListas + u'/' + playlistId + u'/' + kCatalog);
    if (path.isEmpty()) co_return TextRead::notAnObject;
    co_await afterWrites(path);
    if (stop && stop->load()) co_return TextRead::stopped;
    const auto job = [path, read = std::move(read), stop, source] {
        return readText(
            path, true,
            [&read](const QByteArray& text) {
                return read(std::string_view(text.constData(), size_t(text.size())));
            },
            stop.get(), Reader::store, source.get());
    };
    co_return co_await QtConcurrent::run(job);
}

QCoro::Task<bool> LocalStore::readCatalogHead(QString playlistId, QByteArray stop, QByteArray ending,
                                              std::function<bool(std::string_view)> read) const {
    if (!isSafeSegment(playlistId)) co_return false;
    const QString path = absolutePath(kListas + u'/' + playlistId + u'/' + kCatalog);
    if (path.isEmpty()) co_return false;
    co_await afterWrites(path);
    const auto job = [path, stop, ending, read = std::move(read)] {
        const std::optional<QByteArray> head = inflateHead(path, stop, ending);
        return head && read(std::string_view(head->constData(), size_t(head->size())));
    };
    co_return co_await QtConcurrent::run(job);
}

namespace {

// A file's modification time (ns) and size; nothing when it cannot be looked at.
std::optional<LocalStore::FileStamp> stampOf(const QString& path) {
    std::error_code error;
    const std::filesystem::path file(path.toStdU16String());
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    return LocalStore::FileStamp{int64_t(modified.time_since_epoch().count()), int64_t(size), 0};
}

// The source key (sourceKeyOf) of the catalog file as it is now, from its trailer alone. Empty when it is no
// regular file or cannot be read.
QByteArray catalogSource(const QString& path) {
#ifdef Q_OS_WIN
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return {};
    const QFileInfo info(path);
    const qint64 size = file.size();
    if (size < 18 || !file.seek(size - 8)) return {};
    const QByteArray trailer = file.read(8);
    if (trailer.size() != 8) return {};
    const int64_t modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
    const int64_t length = size;
#else
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    QByteArray trailer(8, Qt::Uninitialized);
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 18 &&
                    ::pread(fd, trailer.data(), 8, st.st_size - 8) == 8;
    ::close(fd);
    if (!ok) return {};
    const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const int64_t length = st.st_size;
#endif
    QByteArray key(16, Qt::Uninitialized);
    std::memcpy(key.data(), &modified, 8);
    std::memcpy(key.data() + 8, &length, 8);
    return key + trailer;
}

// The records file read and handed to `read` with the catalog file's source key.
bool readRecordsIn(const QString& dir, const LocalStore::RecordsReader& read) {
    const QByteArray source = catalogSource(dir + kCatalog);
    if (source.isEmpty()) return false;
    QByteArray bytes;
    if (readRegularFile(dir + kRecords, bytes) != FileRead::read || bytes.isEmpty()) return false;
    return read(QByteArrayView(bytes), source);
}

} // namespace

std::optional<LocalStore::FileStamp>
LocalStore::readCatalogRecordsAt(const QString& root, const QString& playlistId, const RecordsReader& read) {
    if (!isSafeSegment(playlistId)) return std::nullopt;
    const QString dir = QDir::cleanPath(root) + u'/' + kListas + u'/' + playlistId + u'/';
    const std::optional<FileStamp> before = stampOf(dir + kCatalog);
    if (!before || !readRecordsIn(dir, read) || stampOf(dir + kCatalog) != before) return std::nullopt;
    return before;
}

QCoro::Task<std::optional<LocalStore::FileStamp>> LocalStore::readCatalogRecords(QString playlistId,
                                                                                 RecordsReader read) const {
    if (!isSafeSegment(playlistId)) co_return std::nullopt;
    const QString path = absolutePath(kListas + u'/' + playlistId + u'/' + kCatalog);
    if (path.isEmpty()) co_return std::nullopt;
    co_await afterWrites(path);
    const auto job = [root = root_, playlistId, read = std::move(read)] {
        return readCatalogRecordsAt(root, playlistId, read);
    };
    co_return co_await QtConcurrent::run(job);
}

bool LocalStore::writeCatalogRecordsAt(const QString& root, const QString& playlistId,
                                       const QByteArray& madeFrom,
                                       const std::function<QByteArray(QByteArrayView source)>& encode) {
    if (!isSafeSegment(playlistId) || madeFrom.isEmpty()) return false;
    const QString dir = QDir::cleanPath(root) + u'/' + kListas + u'/' + playlistId + u'/';
    // The form is stamped with the key of the very bytes its records were read from (or written as), taken
    // when they were read; a file replaced since then, even by one of the same size and time, has another
    // key and gets no form.
    const QByteArray source = catalogSource(dir + kCatalog);
    if (source != madeFrom) return false;
    QByteArray bytes;
    try {
        bytes = encode(source);
    } catch (const std::exception&) {
        return false;
    }
    const QMutexLocker lock(&folderLock());
    // The catalog deleted or replaced while the form was made: it would only take room.
    if (catalogSource(dir + kCatalog) != source) return false;
    return writeFileAtomically(dir + kRecords, bytes, false).isEmpty();
}

QByteArray LocalStore::catalogSourceKey(const QString& playlistId) const {
    if (!isSafeSegment(playlistId)) return {};
    return catalogSource(absolutePath(kListas + u'/' + playlistId + u'/' + kCatalog));
}

std::optional<LocalStore::FileStamp> LocalStore::catalogStamp(const QString& playlistId) const {
    if (!isSafeSegment(playlistId)) return std::nullopt;
    const QString path = absolutePath(kListas + u'/' + playlistId + u'/' + kCatalog);
    if (path.isEmpty()) return std::nullopt;
    std::optional<FileStamp> stamp = stampOf(path);
    if (!stamp) return std::nullopt;
    if (const auto lane = lanes_.constFind(path); lane != lanes_.cend()) (*stamp)[2] = int64_t(lane->issued);
    return stamp;
}

std::optional<json::Document> LocalStore::peekConfig(const QString& root) {
    std::optional<json::Document> out;
    readText(
        QDir::cleanPath(root) + u'/' + kConfig, false,
        [&](const QByteArray& text) {
            out = json::Document::parse(text);
            return out && out->root().isObject() ? TextRead::read : TextRead::notAnObject;
        },
        nullptr, Reader::ahead);
    if (out && !out->root().isObject()) out.reset();
    return out;
}

std::optional<LocalStore::FileStamp>
LocalStore::readCatalogTextAt(const QString& root, const QString& playlistId,
                              const std::function<bool(std::string_view)>& read, QByteArray* source) {
    if (!isSafeSegment(playlistId)) return std::nullopt;
    const QString path = QDir::cleanPath(root) + u'/' + kListas + u'/' + playlistId + u'/' + kCatalog;
    const std::optional<FileStamp> before = stampOf(path);
    if (!before) return std::nullopt;
    const TextRead result = readText(
        path, true,
        [&read](const QByteArray& text) {
            return read(std::string_view(text.constData(), size_t(text.size()))) ? TextRead::read
                                                                                 : TextRead::notAnObject;
        },
        nullptr, Reader::ahead, source);
    // A file replaced while it was read may have been read half old, half new.
    if (result != TextRead::read || stampOf(path) != before) return std::nullopt;
    return before;
}

QCoro::Task<void> LocalStore::writeCatalog(QString playlistId, QByteArray json) const {
    requireSafe(playlistId);
    co_await writeJson(kListas + u'/' + playlistId + u'/' + kCatalog, std::move(json), true);
}

QCoro::Task<json::Document> LocalStore::readState(QString playlistId) const {
    std::optional<json::Document> doc;
    if (isSafeSegment(playlistId))
        doc = co_await readJson(kListas + u'/' + playlistId + u'/' + kState, false);
    co_return doc ? std::move(*doc) : emptyObject();
}

QCoro::Task<void> LocalStore::writeState(QString playlistId, QByteArray json) const {
    requireSafe(playlistId);
    co_await writeJson(kListas + u'/' + playlistId + u'/' + kState, std::move(json), false);
}

QCoro::Task<std::optional<json::Document>> LocalStore::readMovieDetail(QString playlistId,
                                                                       QString movieKey) const {
    if (!isSafeSegment(playlistId) || !isSafeSegment(movieKey)) co_return std::nullopt;
    co_return co_await readJson(
        kListas + u'/' + playlistId + u'/' + kMovies + u'/' + movieKey + kDetailSuffix, true);
}

QCoro::Task<void> LocalStore::writeMovieDetail(QString playlistId, QString movieKey, QByteArray json) const {
    requireSafe(playlistId);
    requireSafe(movieKey);
    co_await writeJson(kListas + u'/' + playlistId + u'/' + kMovies + u'/' + movieKey + kDetailSuffix,
                       std::move(json), true);
}

QCoro::Task<std::optional<json::Document>> LocalStore::readSeriesDetail(QString playlistId,
                                                                        QString seriesId) const {
    if (!isSafeSegment(playlistId) || !isSafeSegment(seriesId)) co_return std::nullopt;
    co_return co_await readJson(
        kListas + u'/' + playlistId + u'/' + kSeries + u'/' + seriesId + kDetailSuffix, true);
}

QCoro::Task<void> LocalStore::writeSeriesDetail(QString playlistId, QString seriesId, QByteArray json) const {
    requireSafe(playlistId);
    requireSafe(seriesId);
    co_await writeJson(kListas + u'/' + playlistId + u'/' + kSeries + u'/' + seriesId + kDetailSuffix,
                       std::move(json), true);
}

QString LocalStore::playlistDir(const QString& playlistId) const {
    return root_ + u'/' + kListas + u'/' + requireSafe(playlistId);
}

QCoro::Task<int64_t> LocalStore::playlistSize(QString playlistId) const {
    if (!isSafeSegment(playlistId)) co_return 0;
    const QString dir = playlistDir(playlistId);
    const auto job = [dir] { return folderSize(dir); };
    co_return co_await QtConcurrent::run(job);
}

QCoro::Task<int64_t> LocalStore::totalSize() const {
    const QString dir = root_;
    const auto job = [dir] { return folderSize(dir); };
    co_return co_await QtConcurrent::run(job);
}

QCoro::Task<void> LocalStore::deletePlaylistData(QString playlistId) const {
    const QString dir = playlistDir(playlistId);
    const QMutexLocker lock(&folderLock());
    QString error;
    if (existsNoFollow(dir) && !removeTree(dir, &error))
        throwStore(QStringLiteral("Não foi possível apagar %1: %2").arg(dir, error));
    co_return;
}

QCoro::Task<void> LocalStore::renamePlaylistDir(QString oldId, QString newId) const {
    const QString from = playlistDir(oldId);
    const QString to = playlistDir(newId);
    const QMutexLocker lock(&folderLock());
    if (oldId == newId || !existsNoFollow(from)) co_return;
    QString error;
    if (existsNoFollow(to) && !removeTree(to, &error))
        throwStore(QStringLiteral("Não foi possível apagar %1: %2").arg(to, error));
    ensureParent(to);
    std::error_code ec;
    fs::rename(toFsPath(from), toFsPath(to), ec);
    if (ec)
        throwStore(QStringLiteral("Não foi possível renomear %1: %2")
                       .arg(from, QString::fromStdString(ec.message())));
}

QCoro::Task<void> LocalStore::clearCatalogCache(QStringList playlistIds) const {
    // Refuse the whole request before touching anything.
    for (const QString& id : playlistIds)
        requireSafe(id);
    const QMutexLocker lock(&folderLock());
    for (const QString& id : playlistIds) {
        const QString dir = playlistDir(id);
        // The downloaded programme guide and its addresses are cache too: the next sync and the next
        // look at the guide bring them back.
        for (const QString& name : {kCatalog, kRecords, kSeries, kMovies, QStringLiteral("guia.xml.gz"),
                                    QStringLiteral("guia.json"), QStringLiteral("guia.download"),
                                    QStringLiteral("guia_fontes.json")}) {
            const QString path = dir + u'/' + name;
            QString error;
            if (existsNoFollow(path) && !removeTree(path, &error))
                throwStore(QStringLiteral("Não foi possível apagar %1: %2").arg(path, error));
        }
    }
    co_return;
}

QCoro::Task<QStringList> LocalStore::orphanDirsWithState(QSet<QString> knownIds) const {
    QStringList result;
    const QString listas = root_ + u'/' + kListas;
    for (const QString& name : subfolders(listas)) {
        if (knownIds.contains(name)) continue;
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(toFsPath(listas + u'/' + name + u'/' + kState), ec)))
            result << name;
    }
    co_return result;
}

QCoro::Task<PruneResult> LocalStore::pruneOrphans(QSet<QString> knownIds) const {
    const QString listas = root_ + u'/' + kListas;
    // Measuring and deleting whole catalogs is file-system work; keep it off the UI thread.
    const auto job = [listas, knownIds] {
        const QMutexLocker lock(&folderLock());
        PruneResult result;
        for (const QString& name : subfolders(listas)) {
            if (knownIds.contains(name)) continue;
            const QString dir = listas + u'/' + name;
            const int64_t size = folderSize(dir);
            if (removeTree(dir)) {
                result.removed += 1;
                result.bytesFreed += size;
            }
        }
        return result;
    };
    co_return co_await QtConcurrent::run(job);
}

QCoro::Task<int> LocalStore::sweepInterruptedWrites() const {
    const QString root = root_;
    const auto job = [root] {
        int removed = 0;
        std::error_code ec;
        fs::recursive_directory_iterator it(toFsPath(root), fs::directory_options::none, ec);
        for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code entryEc;
            if (!fs::is_regular_file(it->symlink_status(entryEc)) || entryEc) continue;
            if (it->path().extension() != ".tmp") continue;
#ifdef Q_OS_WIN
            const QString path = QDir::cleanPath(QString::fromStdWString(it->path().wstring()));
#else
            const QString path =
                QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(it->path().string())));
#endif
            // Held while the file is removed, so a write cannot claim the name in between.
            const QMutexLocker lock(&temporaryFiles().lock);
            if (temporaryFiles().claimed.contains(path)) continue;
            if (fs::remove(it->path(), entryEc) && !entryEc) ++removed;
        }
        return removed;
    };
    co_return co_await QtConcurrent::run(job);
}

QString formatBytes(int64_t bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    static const char* const units[] = {"KB", "MB", "GB"};
    double v = double(bytes) / 1024.0;
    int u = 0;
    while (v >= 1024.0 && u < 2) {
        v /= 1024.0;
        ++u;
    }
    return QString::number(v, 'f', v < 100.0 ? 1 : 0) + u' ' + QLatin1String(units[u]);
}

} // namespace orbanix
