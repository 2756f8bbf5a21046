#include "repositories/catalog_read_ahead.h"

#include "models/app_settings.h"
#include "repositories/catalog_records.h"
#include "shared/json_utils.h"
#include "shared/platform/idle_priority.h"

#include <QThreadPool>
#include <QtConcurrent>

namespace orbanix {

namespace {

// One thread, made for a read ahead and ended with it, so its lowered priority never reaches other work.
// The program waits for a read still running when it ends.
struct ReadAheadPool : QThreadPool {
    ReadAheadPool() {
        setMaxThreadCount(1);
        setExpiryTimeout(0);
    }
};

QThreadPool& readAheadPool() {
    static ReadAheadPool pool;
    return pool;
}

} // namespace

CatalogReadAhead::CatalogReadAhead(QString playlistId, QFuture<Result> result)
    : playlistId_(std::move(playlistId))
    , result_(std::move(result)) {}

std::shared_ptr<CatalogReadAhead> CatalogReadAhead::start(const QString& root) {
    // A few kilobytes, read on the caller's thread: which file to read must be known at once, so that an
    // open of another playlist never waits for this one.
    const std::optional<json::Document> config = LocalStore::peekConfig(root);
    if (!config) return {};
    const json::Ref settings = config->root()["settings"];
    const std::optional<QString> active =
        AppSettings::fromJson(settings.isObject() ? settings : json::Ref()).activePlaylistId;
    if (!active || !LocalStore::isSafeSegment(*active)) return {};
    bool configured = false;
    for (json::Ref entry : asMapList(config->root()["playlists"]))
        configured = configured || asString(entry["id"]) == *active;
    if (!configured) return {};

    auto job = [root, id = *active] {
        // The window is being made meanwhile, and its first frame matters more than this read.
        lowerThisThreadBelowNormal();
        Result out;
        auto fromRecords = std::make_shared<std::shared_ptr<const Catalog>>();
        if (const std::optional<LocalStore::FileStamp> stamp =
                LocalStore::readCatalogRecordsAt(root, id, catalog_records::decodeInto(fromRecords));
            stamp && *fromRecords) {
            out.catalog = std::move(*fromRecords);
            out.stamp = *stamp;
            out.fromRecords = true;
            return out;
        }
        const auto read = [&out](std::string_view text) {
            std::optional<Catalog> c = Catalog::fromJsonText(text);
            if (c) out.catalog = std::make_shared<const Catalog>(std::move(*c));
            return bool(c);
        };
        const std::optional<LocalStore::FileStamp> stamp =
            LocalStore::readCatalogTextAt(root, id, read, &out.source);
        if (stamp)
            out.stamp = *stamp;
        else
            out.catalog.reset();
        return out;
    };
    return std::shared_ptr<CatalogReadAhead>(
        new CatalogReadAhead(*active, QtConcurrent::run(&readAheadPool(), job)));
}

} // namespace orbanix
