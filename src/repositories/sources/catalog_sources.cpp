/*
 * Turns a playlist kind into a live source: `of` looks in the map, and on a miss `make` wires the
 * shared clients into a new object.
 */
#include "repositories/sources/catalog_sources.h"

#include "repositories/sources/m3u_source.h"
#include "repositories/sources/xtream_source.h"

#include <utility>

namespace orbanix {

QCoro::Task<std::shared_ptr<const XmltvGuide>> CatalogSource::wholeGuide(Playlist, GuideRequest) {
    co_return std::shared_ptr<const XmltvGuide>();
}

CatalogSources::CatalogSources(Clients clients)
    : clients_(std::move(clients)) {}

CatalogSources::~CatalogSources() = default;

std::unique_ptr<CatalogSource> CatalogSources::make(PlaylistKind kind, const Clients& clients) {
    // No default: the compiler names a kind left without a source.
    switch (kind) {
    case PlaylistKind::xtream:
        return std::make_unique<XtreamSource>(clients.xtream, clients.store, clients.m3u, clients.now);
    case PlaylistKind::m3u:
        return std::make_unique<M3uSource>(clients.store, clients.m3u, clients.now);
    }
    Q_UNREACHABLE();
}

CatalogSource& CatalogSources::of(PlaylistKind kind) {
    // operator[] leaves a null pointer for a kind not met before, which is how the next line knows
    // a first call. `source` is a reference, so assigning to it fills the map itself.
    std::unique_ptr<CatalogSource>& source = sources_[kind];
    if (!source) source = make(kind, clients_);
    return *source;
}

} // namespace orbanix
