/*
 * Searches one playlist's cached catalog for a name, without building the whole catalog in memory
 * as models. The store hands the document text to a callback, which streams it through a NameScan:
 * matching items become hits, and adult categories are collected on the side. Only after a full
 * read are the two combined and the hits passed back to the coroutine. The stop flag is shared by
 * the caller, the store and the reader, and a stopped or failed read gives an empty list.
 */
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

// The length is passed along because a string view need not end in a null character.
QString text(json::Ref v) {
    const std::string_view s = v.stringView();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Takes the cached document apart list by list as the reader hands its elements over: categories give the
// adult ones, and each section's names are compared until its limit is reached.
class NameScan {
public:
    // Playlist and needle are kept by reference, so both must outlive the scan.
    NameScan(const Playlist& playlist, const QString& needle, int limit)
        : playlist_(playlist)
        , needle_(needle)
        , limit_(limit) {}

    void element(std::string_view key, json::Ref e) {
        if (!e.isObject()) return;
        if (key == "channels") {
            // The limit is tested before the name, and the name before the full parse, so most of
            // the cost falls on items that become hits. A full section skips its further items,
            // while category lists are still read because the hits need them for marking.
            if (live_.size() >= limit_ || !matches(e)) return;
            const Channel c = Channel::fromJson(e);
            live_.append(hit(CatalogSection::live, c.name, c.streamIcon, c.isAdult));
            live_.last().channel = c;
        } else if (key == "movies") {
            if (movies_.size() >= limit_ || !matches(e)) return;
            const Movie m = Movie::fromJson(e);
            movies_.append(hit(CatalogSection::movies, m.name, m.streamIcon, m.isAdult));
            movies_.last().movie = m;
        } else if (key == "series") {
            if (series_.size() >= limit_ || !matches(e)) return;
            const Series s = Series::fromJson(e);
            series_.append(hit(CatalogSection::series, s.name, s.cover, false));
            series_.last().series = s;
        } else if (key == "live_categories") {
            category(e, adultLive_);
        } else if (key == "movie_categories") {
            category(e, adultMovies_);
        } else if (key == "series_categories") {
            category(e, adultSeries_);
        }
    }

    // The hits in section order, each marked adult by its own flag or its category's.
    QList<SearchHit> hits() && {
        // Marking waits until the read is over, since a category list may come after the items
        // that refer to it in the document.
        for (SearchHit& h : live_)
            h.adult = h.adult || adultLive_.contains(h.channel->categoryId);
        for (SearchHit& h : movies_)
            h.adult = h.adult || adultMovies_.contains(h.movie->categoryId);
        // Series hits are created with the flag false, so the category alone decides here.
        for (SearchHit& h : series_)
            h.adult = adultSeries_.contains(h.series->categoryId);
        // The lists are moved out, which is why this can be called only on a scan that is given
        // up.
        QList<SearchHit> all = std::move(live_);
        all.append(std::move(movies_));
        all.append(std::move(series_));
        return all;
    }

private:
    bool matches(json::Ref e) const { return containsIgnoringCase(text(e["name"]), needle_); }

    SearchHit hit(CatalogSection section, const QString& title, const QString& image, bool adult) const {
        return SearchHit{.playlistId = playlist_.id,
                         .playlistName = playlist_.name,
                         .section = section,
                         .title = title,
                         .image = image,
                         .channel = {},
                         .movie = {},
                         .series = {},
                         .adult = adult};
    }

    // Only categories that look adult are remembered, so finding an item's category id in the set
    // is enough to mark it.
    static void category(json::Ref e, QSet<QString>& adult) {
        const ContentCategory c = ContentCategory::fromJson(e);
        if (c.looksAdult()) adult.insert(c.categoryId);
    }

    const Playlist& playlist_;
    const QString& needle_;
    qsizetype limit_;
    QList<SearchHit> live_, movies_, series_;
    QSet<QString> adultLive_, adultMovies_, adultSeries_;
};

// What the reader made of the text; `scan` holds the hits when it was read to its end.
TextRead scanText(std::string_view text, NameScan& scan, const std::atomic<bool>& stop) {
    bool object = true;
    json::StreamReader reader;
    reader.callOffWhen(&stop);
    const json::StreamReader::Result result =
        reader.readObject(text, {.member = [](std::string_view, json::Ref) {},
                                 .arrayStart = [](std::string_view, std::size_t) {},
                                 .element = [&](std::string_view key, json::Ref e) { scan.element(key, e); },
                                 .whole =
                                     [&](json::Ref root) {
                                         // A root handed over in one piece takes the same path
                                         // through element() as streamed lists. A root of another
                                         // kind is noted here, because the reader can still report
                                         // success for it.
                                         object = root.isObject();
                                         if (!object) return;
                                         root.forEachMember([&](std::string_view key, json::Ref list) {
                                             list.forEachElement([&](json::Ref e) { scan.element(key, e); });
                                         });
                                     }});
    switch (result) {
    case json::StreamReader::Result::read:
        return object ? TextRead::read : TextRead::notAnObject;
    case json::StreamReader::Result::stopped:
        return TextRead::stopped;
    case json::StreamReader::Result::notJson:
        break;
    }
    return TextRead::notJson;
}

} // namespace

QCoro::Task<QList<SearchHit>> searchCachedCatalog(const LocalStore& store, Playlist playlist, QString query,
                                                  int limitPerSection, SearchStop stop) {
    const QString needle = foldedNeedle(query.trimmed());
    // The length counts after trimming and folding: " a " leaves one character and finds nothing.
    // The pointer is tested before it is read.
    if (needle.size() < 2 || !stop || *stop) co_return QList<SearchHit>();
    auto hits = std::make_shared<QList<SearchHit>>();
    // The callback holds its own copies and shares the result list, because it is moved into the
    // store call and the hits must still be reachable here afterwards.
    auto read = [hits, playlist, needle, limitPerSection, stop](std::string_view text) {
        NameScan scan(playlist, needle, limitPerSection);
        const TextRead result = scanText(text, scan, *stop);
        // Hits are published only after a complete read, so a broken or stopped document leaves no
        // partial list.
        if (result == TextRead::read) *hits = std::move(scan).hits();
        return result;
    };
    const TextRead result = co_await store.readCatalogText(playlist.id, std::move(read), stop);
    // The flag is read once more, since a stop may arrive after the read has already succeeded.
    if (result != TextRead::read || *stop) co_return QList<SearchHit>();
    co_return std::move(*hits);
}

} // namespace orbanix
