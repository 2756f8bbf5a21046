#pragma once

// Which source serves each kind of playlist. The one place that maps a kind to its source: a new kind of
// provider is a new `CatalogSource` and its line in `CatalogSources::make`.

#include "models/playlist.h"
#include "repositories/sources/catalog_source.h"

#include <QDateTime>

#include <functional>
#include <map>
#include <memory>

namespace orbanix {

class LocalStore;
class M3uParser;
class XtreamClient;

class CatalogSources {
public:
    using Clock = std::function<QDateTime()>;

    // What the sources reach their providers and the disk through. All outlive the sources.
    struct Clients {
        LocalStore& store;
        XtreamClient& xtream;
        M3uParser& m3u;
        Clock now;
    };

    explicit CatalogSources(Clients clients);
    ~CatalogSources();
    CatalogSources(const CatalogSources&) = delete;
    CatalogSources& operator=(const CatalogSources&) = delete;

    // The source of a kind, made on first use and kept (sources keep what they fetched in memory).
    CatalogSource& of(PlaylistKind kind);
    CatalogSource& of(const Playlist& playlist) { return of(playlist.kind); }

private:
    static std::unique_ptr<CatalogSource> make(PlaylistKind kind, const Clients& clients);

    Clients clients_;
    std::map<PlaylistKind, std::unique_ptr<CatalogSource>> sources_;
};

} // namespace orbanix
