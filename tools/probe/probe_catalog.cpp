// orbanix-probe xtream DIR: builds the catalog a sync would build from saved player-API answers, one file
// per action (DIR/get_live_categories.json ... DIR/get_series.json; a missing file is an empty list).
// orbanix-probe cache DIR OUT: the same catalog written to OUT/catalogo.json.gz and read back.

#include "probe_command.h"

#include "repositories/catalog_repository.h"
#include "repositories/local_store.h"
#include "repositories/xtream_client.h"
#include "shared/await_task.h"
#include "shared/json.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <exception>
#include <optional>

namespace orbanix::probe {

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
}

// The message the program would show for a failure.
QString messageOf(const std::exception& e) {
    if (const auto* x = dynamic_cast<const XtreamException*>(&e)) return x->message();
    return QString::fromUtf8(e.what());
}

// One saved answer, converted as the client converts what the provider sends; nothing when absent.
template <typename Convert> auto readAnswer(const QDir& dir, const char* action, Convert convert) {
    using Result = decltype(convert(QByteArray(), QByteArray()));
    QFile file(dir.filePath(QString::fromLatin1(action) + u".json"_qs));
    if (!file.exists()) return Result();
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    return convert(file.readAll(), "application/json");
}

Catalog buildFrom(const QString& path) {
    const QDir dir(path);
    if (!QFileInfo(path).isDir()) throw std::runtime_error(("not a folder: " + path).toStdString());
    XtreamLists lists;
    lists.liveCategories = readAnswer(dir, "get_live_categories", &XtreamClient::categoriesFromBody);
    lists.channels = readAnswer(dir, "get_live_streams", &XtreamClient::channelsFromBody);
    lists.movieCategories = readAnswer(dir, "get_vod_categories", &XtreamClient::categoriesFromBody);
    lists.movies = readAnswer(dir, "get_vod_streams", &XtreamClient::moviesFromBody);
    lists.seriesCategories = readAnswer(dir, "get_series_categories", &XtreamClient::categoriesFromBody);
    lists.series = readAnswer(dir, "get_series", &XtreamClient::seriesFromBody);
    return CatalogRepository::buildXtreamCatalog(std::move(lists), QDateTime::currentDateTime());
}

double msSince(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

int probeXtream(const QStringList& args) {
    if (args.size() != 1) return fail(u"usage: orbanix-probe xtream DIR"_qs);
    try {
        QElapsedTimer clock;
        clock.start();
        const Catalog c = buildFrom(args[0]);
        const double ms = msSince(clock);
        json::Writer w;
        w.beginObject()
            .field("live", int64_t(c.channels.size()))
            .field("movies", int64_t(c.movies.size()))
            .field("series", int64_t(c.series.size()))
            .field("live_categories", int64_t(c.liveCategories.size()))
            .field("movie_categories", int64_t(c.movieCategories.size()))
            .field("series_categories", int64_t(c.seriesCategories.size()))
            .field("ms", ms)
            .endObject();
        std::printf("%s\n", w.str().c_str());
        return 0;
    } catch (const std::exception& e) {
        return fail(messageOf(e));
    }
}

int probeCache(const QStringList& args) {
    if (args.size() != 2) return fail(u"usage: orbanix-probe cache DIR OUT"_qs);
    try {
        const Catalog built = buildFrom(args[0]);
        if (!QDir().mkpath(args[1])) throw std::runtime_error(("cannot create " + args[1]).toStdString());
        const LocalStore store(args[1]);
        const QString name = u"catalogo.json.gz"_qs;

        QElapsedTimer clock;
        clock.start();
        await(store.writeJson(name, CatalogRepository::encodeCatalog(built), true));
        const double writeMs = msSince(clock);

        clock.restart();
        std::optional<json::Document> doc = await(store.readJson(name, true));
        if (!doc) throw std::runtime_error("the cache file did not read back");
        const Catalog read = Catalog::fromJson(doc->root());
        const double readMs = msSince(clock);

        // Category counts are not stored.
        Catalog expected = built;
        for (auto* list : {&expected.liveCategories, &expected.movieCategories, &expected.seriesCategories})
            for (ContentCategory& category : *list)
                category = category.copyWith({.count = 0});

        json::Writer w;
        w.beginObject()
            .field("bytes", int64_t(QFileInfo(QDir(args[1]).filePath(name)).size()))
            .field("write_ms", writeMs)
            .field("read_ms", readMs)
            .field("equal", read == expected)
            .endObject();
        std::printf("%s\n", w.str().c_str());
        return 0;
    } catch (const std::exception& e) {
        return fail(messageOf(e));
    }
}

const Registration xtream("xtream", "DIR", probeXtream);
const Registration cache("cache", "DIR OUT", probeCache);

} // namespace

} // namespace orbanix::probe
