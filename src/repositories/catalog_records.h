#pragma once

// The records form of a cached catalog (catalogo.bin beside catalogo.json.gz): an open takes it when it was
// made for the catalog file as it is, skipping the inflating and parsing; otherwise the open reads the JSON
// and the form is made again in the background from what it read.

#include "models/catalog.h"
#include "models/catalog_snapshot.h"
#include "repositories/local_store.h"

#include <QString>

#include <memory>

namespace orbanix::catalog_records {

// A reader for LocalStore that decodes the form (or only its categories and channels) into `*into`.
LocalStore::RecordsReader decodeInto(std::shared_ptr<std::shared_ptr<const Catalog>> into,
                                     catalog_snapshot::Part part = catalog_snapshot::Part::all);

// Starts writing the form of `catalog`, which was read from or written as the playlist's catalog file with
// the source key `source` (taken from the bytes as they were read or written), on a thread of its own at the
// lowest priority, and returns at once. A form asked for again while the same one is still being made is
// not made twice. The program's end does not wait for it.
void keep(const QString& root, const QString& playlistId, std::shared_ptr<const Catalog> catalog,
          const QByteArray& source);

// Waits until the forms asked for are written (for tools and tests that must see them).
void waitForWrites();

} // namespace orbanix::catalog_records
