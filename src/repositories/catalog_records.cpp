#include "repositories/catalog_records.h"

#include "models/catalog_snapshot.h"
#include "shared/platform/idle_priority.h"

#include <QMutex>
#include <QSet>
#include <QThreadPool>

#include <memory>

namespace orbanix::catalog_records {

namespace {

// One thread that only ever makes forms, so its lowest priority reaches nothing else. It is never
// destroyed: the program's end does not wait for a form, which at the lowest priority may not run at all
// while the processors are busy. A form cut off half written is refused by its checksum, and one not yet
// started is asked for again by the next open. What the thread uses lives as long, for the same reason.
QThreadPool& pool() {
    static QThreadPool* p = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *p;
}

QMutex& pendingLock() {
    static auto* m = new QMutex;
    return *m;
}

QSet<QString>& pending() {
    static auto* keys = new QSet<QString>;
    return *keys;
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
