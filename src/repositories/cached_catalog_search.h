#pragma once

// Name search in a playlist's cached catalog where it lies on disk, for the global search: the document is
// inflated and read list by list, only the names are compared, and records are made only for the hits. The
// same hits, in the same order and with the same limits, as CrossPlaylistIndex::searchIn over the decoded
// catalog, without decoding hundreds of thousands of records per run; and a search that is no longer
// wanted stops within a megabyte of inflating or a thousand items of reading, not after a whole catalog.

#include "models/playlist.h"
#include "repositories/catalog_repository.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

namespace orbanix {

class LocalStore;

// Set by the caller when the search is superseded; the scan then ends early with no hits.
using SearchStop = std::shared_ptr<std::atomic<bool>>;

// No hits without a cached catalog, for fewer than two characters, or once `stop` is set.
QCoro::Task<QList<SearchHit>> searchCachedCatalog(const LocalStore& store, Playlist playlist, QString query,
                                                  int limitPerSection, SearchStop stop);

} // namespace orbanix
