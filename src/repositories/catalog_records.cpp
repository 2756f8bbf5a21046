#include "repositories/catalog_records.h"

#include "models/catalog_snapshot.h"
#include "shared/platform/idle_priority.h"

#include <QMutex>
#include <QSet>
#include <QThreadPool>

#include <memory>

namespace orbanix::catalog_records {

namespace {

// One thread that only ever makes forms, so its lowest priority reaches nothing else.
struct RecordsPool : QThreadPool {
    RecordsPool() { setMaxThreadCount(1); }
    // At the program's end a form not yet started is left for the next open to ask for again.
    ~RecordsPool() override {
        clear();
        waitForDone();
    }
};

RecordsPool& pool() {
    static RecordsPool p;
    return p;
}

QMutex& pendingLock() {
    static QMutex m;
    return m;
}

QSet<QString>& pending() {
    static QSet<QString> keys;
    return keys;
}

} // namespace

LocalStore::RecordsReader decodeInto(std::shared_ptr<std::shared_ptr<const Catalog>> into,
                                     catalog_snapshot::Part part) {
    return [into, part](QByteArrayView bytes, QByteArrayView source) {
        std::optional<Catalog> c = catalog_snapshot::decode(bytes, source, part);
        if (!c) return false;
        *into = std::make_shared<const Catalog>(std::move(*c));
        return true;
    };
}

void keep(const QString& root, const QString& playlistId, std::shared_ptr<const Catalog> catalog,
          const QByteArray& source) {
    if (!catalog || source.isEmpty()) return;
    const QString key = root + u'\n' + playlistId + u'\n' + QString::fromLatin1(source.toHex());
    {
        const QMutexLocker lock(&pendingLock());
        if (pending().contains(key)) return;
        pending().insert(key);
    }
    startAtIdlePriority(pool(), [root, playlistId, catalog = std::move(catalog), source, key] {
        // Asked for again once this one ends, however it ends.
        const std::unique_ptr<const QString, void (*)(const QString*)> done(&key, [](const QString* k) {
            const QMutexLocker lock(&pendingLock());
            pending().remove(*k);
        });
        LocalStore::writeCatalogRecordsAt(root, playlistId, source, [&catalog](QByteArrayView key) {
            return catalog_snapshot::encode(*catalog, key);
        });
    });
}

void waitForWrites() {
    pool().waitForDone();
}

} // namespace orbanix::catalog_records
