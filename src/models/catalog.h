#pragma once

// What a playlist offers: live channels, movies and series, their categories, and the details of one
// movie or series fetched on demand. The JSON forms use the Xtream player API's keys, so one `fromJson`
// reads both a provider answer and our own cache files.

#include "shared/json.h"
#include "shared/optional_text.h"
#include "shared/text_pool.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orbanix {

// A provider answer whose nested `info` or `movie_data` is neither an object nor missing. The caller
// reports it like any other failed request.
class RecordTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char16_t kAllCategoryId[] = u"__all__";
inline constexpr char16_t kFavouritesCategoryId[] = u"__fav__";
inline constexpr char16_t kRecentCategoryId[] = u"__recent__";

struct ContentCategory {
    QString categoryId;
    QString categoryName;
    int parentId = 0;
    int count = 0; // items of the section in this category; never stored

    struct Patch {
        std::optional<int> count;
    };
    ContentCategory copyWith(const Patch& p) const;

    // One of the three ids the queries make up (every item, favourites, recently watched).
    bool isSynthetic() const;
    bool looksAdult() const;

    static ContentCategory fromJson(json::Ref obj);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const ContentCategory&) const = default;
};

// One HTTP header a channel's server expects (a User-Agent, a Referer, a cookie).
struct HttpHeader {
    QString name;
    QString value;

    bool operator==(const HttpHeader&) const = default;
};
using HttpHeaders = QList<HttpHeader>;

struct Channel {
    QString streamId;
    QString name;
    int num = 0;
    QString streamIcon;
    QString categoryId;
    OptionalText epgChannelId;
    bool tvArchive = false;
    int tvArchiveDuration = 0; // days
    OptionalText directSource;
    int64_t added = 0; // epoch seconds
    bool isAdult = false;
    QString group; // M3U group title; empty for Xtream
    // Headers the stream's server demands (M3U player options); stored only when there are any.
    HttpHeaders httpHeaders;

    // The same channel in two playlists has the same non-empty key.
    QString matchKey() const;
    // The direct source without a trailing "|Name=value" header part, which is no part of the address.
    std::optional<QString> playbackAddress() const;

    // `texts` shares the texts many records repeat (category ids, extensions); the record is the same.
    static Channel fromJson(json::Ref obj, TextPool* texts = nullptr);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const Channel&) const = default;
};

// A stream's server asks for a few headers (an agent, a referrer, a cookie); a playlist entry that lists
// thousands is hostile, and keeping them all would cost time and memory for every channel it names.
inline constexpr qsizetype kMaxHttpHeaders = 32;
inline constexpr qsizetype kMaxHttpHeaderLength = 8192; // name and value, in UTF-16 code units

// Adds a header or replaces the one of the same name (compared ignoring case). Names must be HTTP tokens
// and values free of control characters, so a playlist cannot smuggle extra header lines; anything else
// is refused (false), as is a header longer than kMaxHttpHeaderLength or a new name once `headers` holds
// kMaxHttpHeaders.
bool setHttpHeader(HttpHeaders& headers, QStringView name, QStringView value);
// The headers of an address's tail after '|': "Name=value&Name=value" (values percent-encoded) or
// 'Name="value"|Name="value"'. Empty when the tail holds no header.
HttpHeaders parsePipeHeaders(QStringView tail);

struct Movie {
    QString streamId;
    QString name;
    QString streamIcon;
    QString categoryId;
    QString containerExtension = QStringLiteral("mp4");
    double rating = 0.0;
    int64_t added = 0;
    bool isAdult = false;
    OptionalText plot;
    OptionalText cast;
    OptionalText director;
    OptionalText genre;
    OptionalText releaseDate;
    OptionalText duration;
    OptionalText youtubeTrailer;
    OptionalText backdrop;

    // This movie completed with a `get_vod_info` answer. Throws RecordTypeError when the answer's `info`
    // or `movie_data` has the wrong shape.
    Movie mergeDetails(json::Ref response) const;

    // `texts` shares the texts many records repeat (category ids, extensions); the record is the same.
    static Movie fromJson(json::Ref obj, TextPool* texts = nullptr);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const Movie&) const = default;
};

// A provider's answer for a movie's details: the movie with whatever the provider sent merged in, and
// whether that included details. Providers answer "info": [] (or nothing) for a title they have not looked
// up yet; such an answer is worth showing but not worth keeping.
struct MovieDetailsAnswer {
    Movie movie;
    bool hasDetails = false;
};

struct Series {
    QString seriesId;
    QString name;
    QString cover;
    QString categoryId;
    double rating = 0.0;
    int64_t lastModified = 0;
    OptionalText plot;
    OptionalText cast;
    OptionalText director;
    OptionalText genre;
    OptionalText releaseDate;
    OptionalText episodeRunTime;
    OptionalText youtubeTrailer;
    OptionalText backdrop;

    // This series completed with a `get_series_info` answer. Throws RecordTypeError when the answer's
    // `info` has the wrong shape.
    Series mergeDetails(json::Ref response) const;

    // `texts` shares the texts many records repeat (category ids, extensions); the record is the same.
    static Series fromJson(json::Ref obj, TextPool* texts = nullptr);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const Series&) const = default;
};

struct Episode {
    QString id;
    QString title = QStringLiteral("Episódio");
    int season = 0;
    int episodeNum = 0;
    QString containerExtension = QStringLiteral("mp4");
    OptionalText plot;
    OptionalText image;
    int durationSecs = 0;
    double rating = 0.0;

    // "T2 E5".
    QString label() const;
    // False for bare codes such as "S01E05", "1x05" or "E05", which screens replace by the numbers.
    bool hasRealTitle() const;

    // Reads both the provider's form (details under `info`) and the cached one. Throws RecordTypeError
    // when `info` has the wrong shape.
    static Episode fromJson(json::Ref obj);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const Episode&) const = default;
};

struct SeasonEpisodes {
    int season = 0;
    QList<Episode> episodes;

    bool operator==(const SeasonEpisodes&) const = default;
};

struct SeriesDetail {
    Series series;
    QList<SeasonEpisodes> episodes; // seasons in the order they were first given

    // Season numbers ascending.
    QList<int> seasons() const;
    // The episodes of one season; empty when there is no such season.
    QList<Episode> episodesOf(int season) const;
    std::optional<Episode> episodeById(const QString& id) const;
    int totalEpisodes() const;
    // The episode after this one: the next of its season, else the first of the following season.
    std::optional<Episode> nextAfter(const Episode& episode) const;

    // Nothing when `series` is not an object (the caller then fetches anew).
    static std::optional<SeriesDetail> fromJson(json::Ref obj);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const SeriesDetail&) const = default;
};

QDateTime catalogEpoch(); // 1970-01-01T00:00:00Z, the sync time of a catalog never synced

struct Catalog {
    QList<ContentCategory> liveCategories;
    QList<ContentCategory> movieCategories;
    QList<ContentCategory> seriesCategories;
    QList<Channel> channels;
    QList<Movie> movies;
    QList<Series> series;
    QDateTime syncedAt = catalogEpoch();

    // No channels, movies or series; categories do not count.
    bool isEmpty() const;

    // The catalog held before a playlist is open; one shared instance.
    static std::shared_ptr<const Catalog> empty();

    static Catalog fromJson(json::Ref obj);
    // The catalog fromJson makes of the parsed text, read list by list without parsing the whole text at
    // once. Nothing when the text is not JSON (`*isJson` false) or its top level is not an object.
    static std::optional<Catalog> fromJsonText(std::string_view text, bool* isJson = nullptr);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const Catalog&) const = default;
};

} // namespace orbanix

// Records hold only implicitly shared Qt values (and optionals of them), so the big lists of a catalog
// grow by moving bytes instead of constructing each record anew.
Q_DECLARE_TYPEINFO(orbanix::HttpHeader, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(orbanix::ContentCategory, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(orbanix::Channel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(orbanix::Movie, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(orbanix::Series, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(orbanix::Episode, Q_RELOCATABLE_TYPE);
