#include "repositories/cached_catalog_search.h"

#include "repositories/local_store.h"
#include "shared/json.h"
#include "shared/text_match.h"

#include <QCoro/QCoroFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace orbanix {

namespace {

// Items compared between two looks at the stop flag.
constexpr int kStopCheckEvery = 1024;

QString text(json::Ref v) {
    const std::string_view s = v.stringView();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QSet<QString> adultCategories(json::Ref list) {
    QSet<QString> ids;
    list.forEachElement([&](json::Ref e) {
        const ContentCategory c = ContentCategory::fromJson(e);
        if (c.looksAdult()) ids.insert(c.categoryId);
    });
    return ids;
}

struct Scan {
    const Playlist& playlist;
    const QString& needle;
    int limit;
    const std::atomic<bool>& stop;
    QList<SearchHit> hits;
    bool stopped = false;

    // Appends the hits of one section's list; `make` turns a matching element into a hit.
    template <typename Make> void section(json::Ref list, Make make) {
        int taken = 0;
        int seen = 0;
        list.forEachElement([&](json::Ref e) {
            if (stopped || taken >= limit) return;
            if (++seen % kStopCheckEvery == 0 && stop.load(std::memory_order_relaxed)) {
                stopped = true;
                return;
            }
            if (!containsIgnoringCase(text(e["name"]), needle)) return;
            ++taken;
            hits.append(make(e));
        });
    }
};

QList<SearchHit> scanDocument(const json::Document& doc, const Playlist& playlist, const QString& needle,
                              int limit, const std::atomic<bool>& stop) {
    const json::Ref root = doc.root();
    Scan scan{.playlist = playlist, .needle = needle, .limit = limit, .stop = stop, .hits = {}};
    const QSet<QString> adultLive = adultCategories(root["live_categories"]);
    scan.section(root["channels"], [&](json::Ref e) {
        const Channel c = Channel::fromJson(e);
        return SearchHit{.playlistId = playlist.id,
                         .playlistName = playlist.name,
                         .section = CatalogSection::live,
                         .title = c.name,
                         .image = c.streamIcon,
                         .channel = c,
                         .movie = {},
                         .series = {},
                         .adult = c.isAdult || adultLive.contains(c.categoryId)};
    });
    const QSet<QString> adultMovies = adultCategories(root["movie_categories"]);
    scan.section(root["movies"], [&](json::Ref e) {
        const Movie m = Movie::fromJson(e);
        return SearchHit{.playlistId = playlist.id,
                         .playlistName = playlist.name,
                         .section = CatalogSection::movies,
                         .title = m.name,
                         .image = m.streamIcon,
                         .channel = {},
                         .movie = m,
                         .series = {},
                         .adult = m.isAdult || adultMovies.contains(m.categoryId)};
    });
    const QSet<QString> adultSeries = adultCategories(root["series_categories"]);
    scan.section(root["series"], [&](json::Ref e) {
        const Series s = Series::fromJson(e);
        return SearchHit{.playlistId = playlist.id,
                         .playlistName = playlist.name,
                         .section = CatalogSection::series,
                         .title = s.name,
                         .image = s.cover,
                         .channel = {},
                         .movie = {},
                         .series = s,
                         .adult = adultSeries.contains(s.categoryId)};
    });
    if (scan.stopped || stop.load()) return {};
    return scan.hits;
}

} // namespace

QCoro::Task<QList<SearchHit>> searchCachedCatalog(const LocalStore& store, Playlist playlist, QString query,
                                                  int limitPerSection, SearchStop stop) {
    const QString needle = foldedNeedle(query.trimmed());
    if (needle.size() < 2 || !stop || *stop) co_return QList<SearchHit>();
    std::optional<json::Document> doc = co_await store.readCatalog(playlist.id);
    if (!doc || *stop) co_return QList<SearchHit>();
    auto shared = std::make_shared<const json::Document>(std::move(*doc));
    auto job = [shared, playlist, needle, limitPerSection, stop] {
        return scanDocument(*shared, playlist, needle, limitPerSection, *stop);
    };
    co_return co_await QtConcurrent::run(job);
}

} // namespace orbanix
