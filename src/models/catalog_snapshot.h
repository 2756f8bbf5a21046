#pragma once

// A catalog's records in a compact binary form of this program's own, kept beside the cached catalog so a
// start can take the records without inflating and parsing the JSON. It holds what reading the JSON gives:
// every stored field, null and empty texts kept apart, category counts left at zero as the JSON leaves
// them. `source` names the state of the file the records stand for (the caller's business); a form is
// taken only for the same `source`, and only when it reads back whole and its checksum holds.

#include "models/catalog.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace orbanix::catalog_snapshot {

QByteArray encode(const Catalog& catalog, QByteArrayView source);

// What to read of a form: all of it, or only the categories and channels (which come first).
enum class Part { all, channels };

// Nothing when `bytes` is not a whole form of this version, was made for another `source`, or is damaged.
std::optional<Catalog> decode(QByteArrayView bytes, QByteArrayView source, Part part = Part::all);

} // namespace orbanix::catalog_snapshot
