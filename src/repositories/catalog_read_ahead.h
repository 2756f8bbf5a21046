#pragma once

// The active playlist's cached catalog, read on a worker while the window is still being made, so the
// first open of that playlist takes it instead of reading the file again. Only config.json and that one
// catalog (its records form when it was made for the file as it is, else the file) are read; nothing is
// written, created or deleted. The configuration is loaded in its own
// place later, and whoever takes the catalog checks that it is still the playlist asked for and the file
// as it was read.

#include "models/catalog.h"
#include "repositories/local_store.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace orbanix {

class CatalogReadAhead {
public:
    struct Result {
        std::shared_ptr<const Catalog> catalog; // null when the file could not be read as a catalog
        LocalStore::FileStamp stamp{};          // of the file it was read from
        QByteArray source;                      // the source key of the bytes read (from the JSON only)
        bool fromRecords = false;               // taken from the records form, not the JSON
    };

    // Looks in config.json under `root` (a store's root) for the active playlist and starts reading its
    // cached catalog. Null when no configured playlist is active or it has no cached catalog.
    static std::shared_ptr<CatalogReadAhead> start(const QString& root);

    const QString& playlistId() const { return playlistId_; }
    QFuture<Result> result() const { return result_; }

private:
    CatalogReadAhead(QString playlistId, QFuture<Result> result);

    QString playlistId_;
    QFuture<Result> result_;
};

} // namespace orbanix
