/*
 * Wires the catalog units in member order; now_ comes first because `now` is moved into it, and
 * sources_ and cache_ are then given it.
 */
#include "repositories/catalog_repository.h"

#include <utility>

namespace orbanix {

CatalogRepository::CatalogRepository(LocalStore& store, XtreamClient& xtream, M3uParser& m3u, Clock now)
    : now_(now ? std::move(now) : Clock([] { return QDateTime::currentDateTime(); }))
    , sources_({.store = store, .xtream = xtream, .m3u = m3u, .now = now_})
    , cache_(store, sources_, now_)
    , viewing_(store)
    , index_(store, cache_)
    , guides_(sources_, index_) {}

} // namespace orbanix
