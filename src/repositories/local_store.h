#pragma once

// The program's files under the per-user application data directory:
//
//   <root>/config.json
//   <root>/listas/<playlist id>/catalogo.json.gz
//   <root>/listas/<playlist id>/catalogo.bin        (the same records in the program's own binary form)
//   <root>/listas/<playlist id>/estado.json
//   <root>/listas/<playlist id>/filmes/<movie key>.json.gz
//   <root>/listas/<playlist id>/series/<series id>.json.gz
//
// Every document but catalogo.bin is a compact UTF-8 JSON object; the big ones are gzip-compressed
// (level 6). catalogo.bin is a copy kept for speed, taken only while it matches its catalog. Writes run on
// a background worker, those of one document one after another in the order they were asked for, each
// through a temporary file of its own that then replaces the document, so a document is either the old
// one or the new one. Reading never throws: a missing, empty or non-object document gives
// nothing, and a damaged one is deleted so its owner rebuilds it on the next write. A file that cannot be
// read now (permissions, a lock, an I/O error) or is no regular file (a FIFO, a device, a folder) also
// gives nothing but is kept: nothing in it was found damaged. Only regular files are ever opened, and
// without blocking.
//
// Playlist ids, movie keys and series ids come from config.json and from providers, so they are accepted
// only as plain single folder or file names; anything that could reach outside its folder is refused
// (writes, deletes and renames throw `LocalStoreException`, reads give nothing).

#include "shared/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace orbanix {

// A write, delete or rename that did not happen, or a name that is not a safe file name.
class LocalStoreException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PruneResult {
    int64_t bytesFreed = 0;
    int removed = 0;
    bool operator==(const PruneResult&) const = default;
};

// What a reader made of a document's text; `stopped`: it was called off before the end; `unreadable`: the
// file could not be read at all (and was kept).
enum class TextRead { read, notAnObject, notJson, stopped, unreadable };

class LocalStore {
public:
    // A store rooted at `rootPath` (created when missing). The program uses `init()`; tests make their own.
    explicit LocalStore(QString rootPath);

    // Resolves the per-user root, creates it and keeps the process-wide instance (later calls return it).
    static LocalStore& init();
    // The instance made by `init()`; throws std::logic_error before that.
    static LocalStore& instance();
    // <per-user application data>/Orbanix/Orbanix Player
    static QString defaultRootPath();

    QString rootPath() const { return root_; }

    // `relativePath` is relative to the root, '/'-separated, every segment a safe name.
    // The document when the file holds a JSON object; nothing when missing, empty, damaged or not an object.
    QCoro::Task<std::optional<json::Document>> readJson(QString relativePath, bool compressed = true) const;
    // `json` is the compact text of one JSON object (as json::Writer makes it).
    QCoro::Task<void> writeJson(QString relativePath, QByteArray json, bool compressed = true) const;

    // config.json, plain. An empty object when there is none.
    QCoro::Task<json::Document> readConfig() const;
    QCoro::Task<void> writeConfig(QByteArray json) const;

    // listas/<id>/catalogo.json.gz
    QCoro::Task<std::optional<json::Document>> readCatalog(QString playlistId) const;
    QCoro::Task<void> writeCatalog(QString playlistId, QByteArray json) const;

    // The same file's inflated text handed to `read` on a worker, for a reader that takes a big document
    // apart without parsing it whole first; what `read` made of it. A missing or empty file gives
    // notAnObject, and a damaged one (gzip, or no JSON to `read`) is deleted. Once `stop` is set the read
    // ends within a step of inflating (about a megabyte) with `stopped`, and the file is kept; `read`
    // itself looks at `stop` as it goes. `source`, when given, receives the source key (see
    // readCatalogRecords) of the very bytes that were read, empty when none were.
    QCoro::Task<TextRead> readCatalogText(QString playlistId, std::function<TextRead(std::string_view)> read,
                                          std::shared_ptr<const std::atomic<bool>> stop = {},
                                          std::shared_ptr<QByteArray> source = {}) const;

    // The same file inflated only up to where `stop` first occurs in its text, `ending` put in its place
    // (all of the text when `stop` never occurs), handed to `read` on a worker: a reader of the first lists
    // skips inflating the rest. True when `read` returns true. Nothing is deleted here, since the rest of
    // the file is never looked at.
    QCoro::Task<bool> readCatalogHead(QString playlistId, QByteArray stop, QByteArray ending,
                                      std::function<bool(std::string_view)> read) const;
    // Tells one state of the catalog file from another: its modification time (ns), its size and the
    // writes this store was asked for. Nothing when there is no file.
    using FileStamp = std::array<int64_t, 3>;
    std::optional<FileStamp> catalogStamp(const QString& playlistId) const;

    // For a reader ahead of the store, on any thread, with `root` the store's root (which need not exist
    // yet). Nothing is created or deleted: a damaged file is left to the store's own reading.
    // config.json as it stands, when it holds a JSON object.
    static std::optional<json::Document> peekConfig(const QString& root);
    // The cached catalog's text handed to `read`. When `read` returns true and the file stayed as it was
    // while it was read, the file's stamp (with no writes asked for); nothing otherwise. `source` as for
    // readCatalogText.
    static std::optional<FileStamp> readCatalogTextAt(const QString& root, const QString& playlistId,
                                                      const std::function<bool(std::string_view)>& read,
                                                      QByteArray* source = nullptr);

    // listas/<id>/catalogo.bin: the cached catalog's records in the program's own binary form, made for one
    // content of catalogo.json.gz. That content is named by a source key: the file's size, modification time
    // and gzip trailer (the CRC-32 and length of its text). `read` gets the form's bytes and the key of the
    // catalog file as it is now, on a worker, and takes the form only when it was made for that key. When
    // it does and the catalog file stayed as it was meanwhile, the file's stamp; nothing otherwise. Nothing
    // is deleted: a form made for another content is passed over and replaced by the next one written.
    using RecordsReader = std::function<bool(QByteArrayView bytes, QByteArrayView source)>;
    QCoro::Task<std::optional<FileStamp>> readCatalogRecords(QString playlistId, RecordsReader read) const;
    static std::optional<FileStamp> readCatalogRecordsAt(const QString& root, const QString& playlistId,
                                                         const RecordsReader& read);
    // Writes the form `encode` makes from the catalog file's source key, on any thread, when the catalog
    // file still has the key `madeFrom`: the key of the bytes the records were read from, taken as they
    // were read; true when written. The form is a copy for speed only, so a failure leaves the catalog as
    // it was and is not an error of the caller. Writes of one playlist's form must not overlap.
    static bool writeCatalogRecordsAt(const QString& root, const QString& playlistId,
                                      const QByteArray& madeFrom,
                                      const std::function<QByteArray(QByteArrayView source)>& encode);
    // The source key of the catalog file as it is now; empty when there is none.
    QByteArray catalogSourceKey(const QString& playlistId) const;

    // listas/<id>/estado.json, plain. An empty object when there is none.
    QCoro::Task<json::Document> readState(QString playlistId) const;
    QCoro::Task<void> writeState(QString playlistId, QByteArray json) const;

    // listas/<id>/filmes/<movie key>.json.gz and listas/<id>/series/<series id>.json.gz
    QCoro::Task<std::optional<json::Document>> readMovieDetail(QString playlistId, QString movieKey) const;
    QCoro::Task<void> writeMovieDetail(QString playlistId, QString movieKey, QByteArray json) const;
    QCoro::Task<std::optional<json::Document>> readSeriesDetail(QString playlistId, QString seriesId) const;
    QCoro::Task<void> writeSeriesDetail(QString playlistId, QString seriesId, QByteArray json) const;

    // listas/<id> under the root (not created). Throws LocalStoreException for an unsafe id.
    QString playlistDir(const QString& playlistId) const;

    // Bytes in regular files below the folder, not following links; 0 when absent or the id is unsafe.
    QCoro::Task<int64_t> playlistSize(QString playlistId) const;
    QCoro::Task<int64_t> totalSize() const;

    QCoro::Task<void> deletePlaylistData(QString playlistId) const;
    // Moves listas/<old> to listas/<new>, replacing an existing listas/<new>.
    QCoro::Task<void> renamePlaylistDir(QString oldId, QString newId) const;
    // Drops the catalog and the detail caches of each playlist, keeping its viewing state.
    QCoro::Task<void> clearCatalogCache(QStringList playlistIds) const;
    // Folders in listas that no known playlist owns but that hold an estado.json, in listing order.
    QCoro::Task<QStringList> orphanDirsWithState(QSet<QString> knownIds) const;
    // Deletes every folder in listas that no known playlist owns.
    QCoro::Task<PruneResult> pruneOrphans(QSet<QString> knownIds) const;
    // Deletes, anywhere in the store, every temporary file (".tmp") that no write of this process is
    // making: those of writes that never finished (the program ended between writing one and moving it
    // over its document). One program runs per data folder, so at start no other process writes here.
    // Returns how many went.
    QCoro::Task<int> sweepInterruptedWrites() const;

    // True for a name that stays inside its folder: not empty, not "." or "..", no separators, no NUL or
    // control characters, not overly long.
    static bool isSafeSegment(QStringView name);

    // gzip (RFC 1952) at level 6, whole buffer; runs on the caller's thread.
    static QByteArray gzipCompress(const QByteArray& bytes);
    // Nothing when the bytes are not one valid gzip member. With `faultInAside`, a second thread faults in
    // the pages of a large output while it is inflated.
    static std::optional<QByteArray> gzipDecompress(const QByteArray& gz, bool faultInAside = true);

private:
    // The writes of one document still queued or running: the newest, and how many were asked for.
    struct WriteLane {
        QFuture<QString> last; // the error text of the newest write, empty on success
        uint64_t issued = 0;
    };

    QString absolutePath(const QString& relativePath) const; // empty when not safe
    // Once the writes of `path` asked for so far are done: a write still under way is what a reader expects
    // to read back.
    QCoro::Task<void> afterWrites(QString path) const;

    QString root_;
    // Keyed by absolute path; touched on the caller's thread only.
    mutable QHash<QString, WriteLane> lanes_;
};

// "512 B", "1.5 MB", "123 KB", "12.0 GB".
QString formatBytes(int64_t bytes);

} // namespace orbanix
