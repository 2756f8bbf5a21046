/*
 * Reads provider answers and cached JSON into categories, channels, films, series and episodes,
 * and writes them back. The record readers walk an object's members once and pick them by key;
 * quick readers at the top take the common value shapes and hand the rest to the shared tolerant
 * ones. mergeDetails lays a details answer over a copy of a listed record, while SeriesDetail
 * groups episodes by season and finds the next one. A whole catalog goes through CatalogReader,
 * either from a parsed object or element by element from text, with a separate text pool for the
 * list read on a second thread.
 */
#include "models/catalog.h"

#include "shared/iso_date.h"
#include "shared/json_utils.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <climits>
#include <map>
#include <string_view>
#include <type_traits>

namespace orbanix {

namespace {

// Catalogs hold up to hundreds of thousands of records, so the common shapes of provider values (a plain
// string, a number, digits in a string) are read here directly from the parsed document. Every other
// shape goes through the shared tolerant readers, so the results are always theirs.

QString utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool isAsciiBlank(char c) {
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A JSON string is taken as it stands: blanks are kept and an empty text stays empty. The fallback
// matters only for the other shapes.
QString readString(json::Ref v, const QString& fallback = {}) {
    if (v.isString()) return utf8(v.stringView());
    return asString(v, fallback);
}

// A string through the pool when there is one.
QString readPooled(json::Ref v, TextPool* texts) {
    // Callers pass the pool for values that many records can share, such as category ids, groups
    // and genres; names and stream ids go without it.
    if (texts && v.isString()) return texts->text(v.stringView());
    return readString(v);
}

// Blank text and the word "null" in any letter case count as no value, and other text comes back
// trimmed: " Drama " gives "Drama", while " NULL " gives nothing.
std::optional<QString> readStringOrNull(json::Ref v, TextPool* texts = nullptr) {
    if (v.isString()) {
        std::string_view s = v.stringView();
        // Non-ASCII bytes at either end may be Unicode blanks: the shared reader decides those.
        if (!s.empty() &&
            (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80))
            return asStringOrNull(v);
        while (!s.empty() && isAsciiBlank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && isAsciiBlank(s.back()))
            s.remove_suffix(1);
        // Tested again because trimming can bring a non-ASCII byte to the edge: in a space
        // followed by U+00A0, the first test saw only the space at the front. The untrimmed value
        // is handed over, so the shared reader decides on the whole text.
        if (!s.empty() &&
            (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80))
            return asStringOrNull(v);
        if (s.empty()) return std::nullopt;
        // Setting bit 0x20 turns an ASCII capital into its small letter, 'N' (0x4E) into 'n'
        // (0x6E), so no lowered copy is needed.
        if (s.size() == 4 && (s[0] | 0x20) == 'n' && (s[1] | 0x20) == 'u' && (s[2] | 0x20) == 'l' &&
            (s[3] | 0x20) == 'l')
            return std::nullopt;
        return texts ? texts->text(s) : utf8(s);
    }
    if (v.isNull()) return std::nullopt;
    return asStringOrNull(v);
}

// Plain decimal digits with an optional sign: exactly what the shared reader accepts without trimming.
std::optional<int64_t> plainInt(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const char* begin = s.data();
    const char* end = begin + s.size();
    // std::from_chars accepts a leading minus but no plus, so the plus is skipped by hand.
    if (*begin == '+') ++begin;
    // Turns away a lone "+" and a double sign such as "+-5": a minus may stand only at the very
    // start of the text.
    if (begin == end || (*begin < '0' && *begin != '-') || (*begin == '-' && begin != s.data()))
        return std::nullopt;
    int64_t out = 0;
    auto res = std::from_chars(begin, end, out);
    // The whole text must be used up. "12abc" stops after 12 and a number beyond 64 bits reports
    // an error; both give nothing here, and readInt then asks the shared reader.
    if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return out;
}

int64_t readInt(json::Ref v, int64_t fallback = 0) {
    const auto& e = v.raw();
    // The raw element is inspected only once the value is known to be present.
    if (!v.isMissing()) {
        // The type was tested just before, so fetching the value without an error check is valid.
        if (e.is_int64()) return e.get_int64().value_unsafe();
        if (e.is_string()) {
            if (auto n = plainInt(v.stringView())) return *n;
        }
    }
    return asInt(v, fallback);
}

// Saturates instead of wrapping round: 3000000000 becomes 2147483647.
int clampInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

double readDouble(json::Ref v, double fallback = 0.0) {
    const auto& e = v.raw();
    if (!v.isMissing()) {
        // A JSON number written without a fraction, such as 7, is not a double to the parser and
        // continues to the shared reader.
        if (e.is_double()) return e.get_double().value_unsafe();
        if (e.is_string()) {
            const std::string_view s = v.stringView();
            // Digits and at most one full stop, starting with a digit: from_chars reads them like the shared
            // reader; everything else (commas, blanks, signs, the empty text) is left to it.
            if (!s.empty() && s.front() >= '0' && s.front() <= '9' &&
                std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
                double out = 0;
                auto res = std::from_chars(s.data(), s.data() + s.size(), out);
                // "7.5" is accepted here. "1.2.3" passes the character test too, but from_chars
                // stops at the second full stop, so the end check sends it on to the shared
                // reader.
                if (res.ec == std::errc() && res.ptr == s.data() + s.size()) return out;
            }
        }
    }
    return asDouble(v, fallback);
}

bool readBool(json::Ref v, bool fallback = false) {
    const auto& e = v.raw();
    if (!v.isMissing()) {
        if (e.is_bool()) return e.get_bool().value_unsafe();
        // Only the number 1 means true; 2 or -1 reads as false.
        if (e.is_int64()) return e.get_int64().value_unsafe() == 1;
        if (e.is_string()) {
            const std::string_view s = v.stringView();
            if (s == "0") return false;
            if (s == "1") return true;
            if (s.empty()) return fallback;
        }
    }
    return asBool(v, fallback);
}

// `info` and `movie_data` of a details answer: an object, or missing. PHP panels encode an empty map as
// an empty list, which counts as an empty object too; any other shape is an error of the answer.
json::Ref nestedObject(json::Ref parent, std::string_view key) {
    const json::Ref v = parent[key];
    if (v.isNull() || v.isObject()) return v;
    if (v.isArray() && v.size() == 0) return {};
    // The exception passes through mergeDetails to its caller; for episodes,
    // SeriesDetail::fromJson catches it.
    throw RecordTypeError("Resposta inesperada do servidor: \"" + std::string(key) + "\" não é um objeto.");
}

// Only the first element counts, even when it is empty: ["", "b.jpg"] gives no backdrop.
std::optional<QString> firstBackdrop(json::Ref info) {
    const json::Ref paths = info["backdrop_path"];
    if (!paths.isArray() || paths.size() == 0) return std::nullopt;
    std::optional<QString> out;
    bool first = true;
    paths.forEachElement([&](json::Ref e) {
        // The callback cannot end the walk, so the flag makes it ignore the remaining elements.
        if (!first) return;
        first = false;
        QString s = readString(e);
        if (!s.isEmpty()) out = std::move(s);
    });
    return out;
}

// Prefers the first value. Both arguments are already evaluated by the caller, so neither read is
// skipped.
template <typename T> std::optional<T> orElse(std::optional<T> a, std::optional<T> b) {
    return a ? a : b;
}

template <typename Record> std::string toJsonText(const Record& r) {
    json::Writer w;
    r.toJson(w);
    return w.str();
}

} // namespace

// ---------------------------------------------------------------------------------------------------

ContentCategory ContentCategory::copyWith(const Patch& p) const {
    ContentCategory c = *this;
    if (p.count) c.count = *p.count;
    return c;
}

bool ContentCategory::isSynthetic() const {
    return categoryId == kAllCategoryId || categoryId == kFavouritesCategoryId ||
           categoryId == kRecentCategoryId;
}

// A match anywhere in the lowered name is enough: "Filmes XXX HD" contains "xxx".
bool ContentCategory::looksAdult() const {
    static const char16_t* const words[] = {u"adult", u"adulto", u"xxx", u"+18", u"18+", u"porn"};
    const QString lower = categoryName.toLower();
    return std::any_of(std::begin(words), std::end(words),
                       [&](const char16_t* w) { return lower.contains(w); });
}

ContentCategory ContentCategory::fromJson(json::Ref obj) {
    ContentCategory c;
    // Held back until the walk ends, so an object with no such member still goes through
    // readString with its placeholder name.
    json::Ref name;
    obj.forEachMember([&](std::string_view key, json::Ref v) {
        if (key == "category_id")
            c.categoryId = readString(v);
        else if (key == "category_name")
            name = v;
        else if (key == "parent_id")
            c.parentId = clampInt(readInt(v));
    });
    c.categoryName = readString(name, QStringLiteral("Sem nome"));
    return c;
}

// The count is neither written nor read by fromJson, so it does not survive a trip through stored
// JSON.
void ContentCategory::toJson(json::Writer& w) const {
    w.beginObject();
    w.field("category_id", categoryId).field("category_name", categoryName).field("parent_id", parentId);
    w.endObject();
}

std::string ContentCategory::toJson() const {
    return toJsonText(*this);
}

// ---------------------------------------------------------------------------------------------------

QString Channel::matchKey() const {
    return normalizeChannelName(name);
}

// Adds a header or replaces the value of one already there. When it returns false the list is
// unchanged.
bool setHttpHeader(HttpHeaders& headers, QStringView name, QStringView value) {
    // The punctuation that HTTP allows in a header name besides letters and digits.
    static constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
    // The lengths are taken before the value is trimmed, so surrounding blanks count towards the
    // limit.
    if (name.isEmpty() || name.size() + value.size() > kMaxHttpHeaderLength) return false;
    for (QChar ch : name) {
        const char16_t c = ch.unicode();
        const bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        // The range test must come before the cast: char(c) keeps only the low byte, so U+0121
        // would pass as '!' (0x21).
        if (!alnum && (c > 0x7f || kTokenMarks.find(char(c)) == std::string_view::npos)) return false;
    }
    // A carriage return or line feed inside a value would end the header line and start another
    // one. Tabs are refused too, and because this runs before trimming, a control character at
    // either end also counts.
    for (QChar ch : value)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f) return false;
    const QString v = value.trimmed().toString();
    // Header names ignore letter case: setting "user-agent" after "User-Agent" changes the value
    // and keeps the first spelling. As this comes before the limit below, a full list still
    // accepts new values for the names it has.
    for (HttpHeader& h : headers)
        if (QStringView(h.name).compare(name, Qt::CaseInsensitive) == 0) {
            h.value = v;
            return true;
        }
    if (headers.size() >= kMaxHttpHeaders) return false;
    headers.append(HttpHeader{.name = name.toString(), .value = v});
    return true;
}

// Splits at '|' first, then at '&' unless the part is quoted.
// User-Agent=My%20Player&X-A=1|Cookie="a=1&b=2" gives three headers: "My Player", "1" and
// "a=1&b=2". Pairs that setHttpHeader refuses are left out and the others stay.
HttpHeaders parsePipeHeaders(QStringView tail) {
    HttpHeaders out;
    for (QStringView part : tail.split(u'|')) {
        // Quoted values may hold '&'; unquoted ones follow the "a=1&b=2" form with percent-encoding.
        const qsizetype eq = part.indexOf(u'=');
        // The quote must directly follow the first '='. The part is then one single header, and
        // its value is not percent-decoded.
        if (eq > 0 && part.size() > eq + 1 && part[eq + 1] == u'"') {
            const QStringView rest = part.mid(eq + 2);
            // The last quote closes the value, so quotes inside it are kept; what follows that
            // last quote is dropped. Without a closing quote the value runs to the end of the
            // part.
            const qsizetype close = rest.lastIndexOf(u'"');
            setHttpHeader(out, part.left(eq).trimmed(), close < 0 ? rest : rest.left(close));
            continue;
        }
        for (QStringView pair : part.split(u'&')) {
            const qsizetype at = pair.indexOf(u'=');
            if (at <= 0) continue;
            // Decoded after the split, so an encoded '&' (%26) stays inside its value, and before
            // setHttpHeader, so an encoded line break (%0D%0A) is refused like a plain one.
            const QString value = QUrl::fromPercentEncoding(pair.mid(at + 1).toUtf8());
            setHttpHeader(out, pair.left(at).trimmed(), value);
        }
    }
    return out;
}

std::optional<QString> Channel::playbackAddress() const {
    if (!directSource) return directSource;
    const qsizetype bar = directSource->indexOf(u'|');
    // The tail is cut off only when at least one header can be read from it. "addr|User-Agent=X"
    // gives "addr", while "addr|x" has no pair after the bar and is returned whole.
    if (bar < 0 || parsePipeHeaders(QStringView(*directSource).mid(bar + 1)).isEmpty()) return directSource;
    return directSource->left(bar).trimmed();
}

Channel Channel::fromJson(json::Ref obj, TextPool* texts) {
    Channel c;
    obj.forEachMember([&](std::string_view key, json::Ref v) {
        // Sorting by key length first leaves at most two text comparisons for a member. A new key
        // must go under the case of its exact length, as "stream_id" is under 9; under another
        // case it would never match. When a key occurs twice, the later member overwrites the
        // earlier.
        switch (key.size()) {
        case 3:
            if (key == "num") c.num = clampInt(readInt(v));
            break;
        case 4:
            if (key == "name") c.name = readString(v);
            break;
        case 5:
            if (key == "added")
                c.added = readInt(v);
            else if (key == "group")
                c.group = readPooled(v, texts);
            break;
        case 8:
            if (key == "is_adult") c.isAdult = readBool(v);
            break;
        case 9:
            if (key == "stream_id") c.streamId = readString(v);
            break;
        case 10:
            if (key == "tv_archive") c.tvArchive = readBool(v);
            break;
        case 11:
            if (key == "stream_icon")
                c.streamIcon = readString(v);
            else if (key == "category_id")
                c.categoryId = readPooled(v, texts);
            break;
        case 12:
            // Values that are not strings are skipped, and pairs beyond the header limit are
            // dropped.
            if (key == "http_headers" && v.isObject())
                v.forEachMember([&](std::string_view name, json::Ref value) {
                    if (value.isString() && c.httpHeaders.size() < kMaxHttpHeaders)
                        c.httpHeaders.append(
                            HttpHeader{.name = QString::fromUtf8(name.data(), qsizetype(name.size())),
                                       .value = readString(value)});
                });
            break;
        case 13:
            if (key == "direct_source") c.directSource = readStringOrNull(v);
            break;
        case 14:
            if (key == "epg_channel_id") c.epgChannelId = readStringOrNull(v);
            break;
        case 19:
            if (key == "tv_archive_duration") c.tvArchiveDuration = clampInt(readInt(v));
            break;
        default:
            break;
        }
    });
    return c;
}

void Channel::toJson(json::Writer& w) const {
    w.beginObject();
    w.field("stream_id", streamId)
        .field("name", name)
        .field("num", num)
        .field("stream_icon", streamIcon)
        .field("category_id", categoryId)
        .field("epg_channel_id", epgChannelId)
        .field("tv_archive", tvArchive)
        .field("tv_archive_duration", tvArchiveDuration)
        .field("direct_source", directSource)
        .field("added", added)
        .field("is_adult", isAdult)
        .field("group", group);
    // Written only when present, so a cache without player options stays byte for byte as it was.
    if (!httpHeaders.isEmpty()) {
        w.key("http_headers").beginObject();
        for (const HttpHeader& h : httpHeaders)
            w.field(h.name.toStdString(), h.value);
        w.endObject();
    }
    w.endObject();
}

std::string Channel::toJson() const {
    return toJsonText(*this);
}

// ---------------------------------------------------------------------------------------------------

Movie Movie::fromJson(json::Ref obj, TextPool* texts) {
    Movie m;
    // Kept aside so that the record's own default extension is replaced only by a value that is
    // present and not null.
    json::Ref extension;
    obj.forEachMember([&](std::string_view key, json::Ref v) {
        switch (key.size()) {
        case 4:
            if (key == "name")
                m.name = collapseRepeatedYear(readString(v));
            else if (key == "plot")
                m.plot = readStringOrNull(v);
            else if (key == "cast")
                m.cast = readStringOrNull(v);
            break;
        case 5:
            if (key == "added")
                m.added = readInt(v);
            else if (key == "genre")
                m.genre = readStringOrNull(v, texts);
            break;
        case 6:
            if (key == "rating") m.rating = readDouble(v);
            break;
        case 8:
            if (key == "is_adult")
                m.isAdult = readBool(v);
            else if (key == "director")
                m.director = readStringOrNull(v);
            else if (key == "duration")
                m.duration = readStringOrNull(v);
            else if (key == "backdrop")
                m.backdrop = readStringOrNull(v);
            break;
        case 9:
            if (key == "stream_id") m.streamId = readString(v);
            break;
        case 11:
            if (key == "stream_icon")
                m.streamIcon = readString(v);
            else if (key == "category_id")
                m.categoryId = readPooled(v, texts);
            break;
        case 12:
            if (key == "release_date") m.releaseDate = readStringOrNull(v);
            break;
        case 15:
            if (key == "youtube_trailer") m.youtubeTrailer = readStringOrNull(v);
            break;
        case 19:
            if (key == "container_extension") extension = v;
            break;
        default:
            break;
        }
    });
    if (!extension.isNull()) m.containerExtension = readPooled(extension, texts);
    return m;
}

// Name, image, extension and rating keep the listed value when the answer has none. The
// descriptive fields, from plot to backdrop, are taken from the answer alone, so a missing one
// empties the field. What is not assigned here, such as the stream id and the category, comes from
// the copy.
Movie Movie::mergeDetails(json::Ref response) const {
    // Both parts are checked before the copy is made; a wrong shape throws and leaves this record
    // as it was.
    const json::Ref info = nestedObject(response, "info");
    const json::Ref data = nestedObject(response, "movie_data");
    Movie m = *this;
    m.name = collapseRepeatedYear(readStringOrNull(data["name"]).value_or(name));
    m.streamIcon = readStringOrNull(info["movie_image"]).value_or(streamIcon);
    m.containerExtension = readStringOrNull(data["container_extension"]).value_or(containerExtension);
    const json::Ref r = info["rating"];
    // The listed rating serves twice: for an absent or null value, and as the fallback handed to
    // the reader.
    m.rating = r.isNull() ? rating : readDouble(r, rating);
    // The first key wins when both carry text; the second is an alternative name for the same
    // field.
    m.plot = orElse(readStringOrNull(info["plot"]), readStringOrNull(info["description"]));
    m.cast = orElse(readStringOrNull(info["cast"]), readStringOrNull(info["actors"]));
    m.director = readStringOrNull(info["director"]);
    m.genre = readStringOrNull(info["genre"]);
    m.releaseDate = orElse(readStringOrNull(info["releasedate"]), readStringOrNull(info["release_date"]));
    m.duration = readStringOrNull(info["duration"]);
    m.youtubeTrailer = readStringOrNull(info["youtube_trailer"]);
    m.backdrop = firstBackdrop(info);
    return m;
}

void Movie::toJson(json::Writer& w) const {
    w.beginObject();
    w.field("stream_id", streamId)
        .field("name", name)
        .field("stream_icon", streamIcon)
        .field("category_id", categoryId)
        .field("container_extension", containerExtension)
        .field("rating", rating)
        .field("added", added)
        .field("is_adult", isAdult)
        .field("plot", plot)
        .field("cast", cast)
        .field("director", director)
        .field("genre", genre)
        .field("release_date", releaseDate)
        .field("duration", duration)
        .field("youtube_trailer", youtubeTrailer)
        .field("backdrop", backdrop);
    w.endObject();
}

std::string Movie::toJson() const {
    return toJsonText(*this);
}

// ---------------------------------------------------------------------------------------------------

Series Series::fromJson(json::Ref obj, TextPool* texts) {
    Series s;
    // The two spellings are kept apart until the walk ends, so the result does not depend on which
    // comes first in the object: release_date wins when it has a value.
    std::optional<QString> releaseDateSnake, releaseDateCamel;
    obj.forEachMember([&](std::string_view key, json::Ref v) {
        switch (key.size()) {
        case 4:
            if (key == "name")
                s.name = collapseRepeatedYear(readString(v));
            else if (key == "plot")
                s.plot = readStringOrNull(v);
            else if (key == "cast")
                s.cast = readStringOrNull(v);
            break;
        case 5:
            if (key == "cover")
                s.cover = readString(v);
            else if (key == "genre")
                s.genre = readStringOrNull(v, texts);
            break;
        case 6:
            if (key == "rating") s.rating = readDouble(v);
            break;
        case 8:
            if (key == "director")
                s.director = readStringOrNull(v);
            else if (key == "backdrop")
                s.backdrop = readStringOrNull(v);
            break;
        case 9:
            if (key == "series_id") s.seriesId = readString(v);
            break;
        case 11:
            if (key == "category_id")
                s.categoryId = readPooled(v, texts);
            else if (key == "releaseDate")
                releaseDateCamel = readStringOrNull(v);
            break;
        case 12:
            if (key == "release_date") releaseDateSnake = readStringOrNull(v);
            break;
        case 13:
            if (key == "last_modified") s.lastModified = readInt(v);
            break;
        case 15:
            if (key == "youtube_trailer") s.youtubeTrailer = readStringOrNull(v);
            break;
        case 16:
            if (key == "episode_run_time") s.episodeRunTime = readStringOrNull(v, texts);
            break;
        default:
            break;
        }
    });
    s.releaseDate = orElse(std::move(releaseDateSnake), std::move(releaseDateCamel));
    return s;
}

// Works like Movie::mergeDetails, but reads `info` alone: name, cover and rating survive a missing
// value, while the descriptive fields do not.
Series Series::mergeDetails(json::Ref response) const {
    const json::Ref info = nestedObject(response, "info");
    Series s = *this;
    s.name = collapseRepeatedYear(readStringOrNull(info["name"]).value_or(name));
    s.cover = readStringOrNull(info["cover"]).value_or(cover);
    const json::Ref r = info["rating"];
    s.rating = r.isNull() ? rating : readDouble(r, rating);
    s.plot = readStringOrNull(info["plot"]);
    s.cast = readStringOrNull(info["cast"]);
    s.director = readStringOrNull(info["director"]);
    s.genre = readStringOrNull(info["genre"]);
    // The camel-case key comes first here, the reverse of fromJson.
    s.releaseDate = orElse(readStringOrNull(info["releaseDate"]), readStringOrNull(info["release_date"]));
    s.episodeRunTime = readStringOrNull(info["episode_run_time"]);
    s.youtubeTrailer = readStringOrNull(info["youtube_trailer"]);
    s.backdrop = firstBackdrop(info);
    return s;
}

void Series::toJson(json::Writer& w) const {
    w.beginObject();
    w.field("series_id", seriesId)
        .field("name", name)
        .field("cover", cover)
        .field("category_id", categoryId)
        .field("rating", rating)
        .field("last_modified", lastModified)
        .field("plot", plot)
        .field("cast", cast)
        .field("director", director)
        .field("genre", genre)
        .field("release_date", releaseDate)
        .field("episode_run_time", episodeRunTime)
        .field("youtube_trailer", youtubeTrailer)
        .field("backdrop", backdrop);
    w.endObject();
}

std::string Series::toJson() const {
    return toJsonText(*this);
}

// ---------------------------------------------------------------------------------------------------

QString Episode::label() const {
    // Season 2, episode 5 gives "T2 E5".
    return u"T%1 E%2"_qs.arg(season).arg(episodeNum);
}

bool Episode::hasRealTitle() const {
    // Matches titles that are nothing but an episode code: "S01E02", "1x05" or "E7". "Episode 3"
    // does not match, since after the leading "e" only blanks and digits may follow.
    static const QRegularExpression code(QStringLiteral(R"(^(s?\s*\d{1,3}\s*)?[ex]\s*\d{1,4}$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString t = title.trimmed();
    return !t.isEmpty() && !code.match(t).hasMatch();
}

Episode Episode::fromJson(json::Ref obj) {
    // Read first because it can throw: an `info` of the wrong shape rejects the episode before
    // anything is filled in.
    const json::Ref info = nestedObject(obj, "info");
    Episode e;
    // Held until the walk ends because each has a second source, either a default of the record or
    // a member of `info`. The episode's own member comes first.
    json::Ref title, extension, plot, image, duration, rating;
    obj.forEachMember([&](std::string_view key, json::Ref v) {
        if (key == "id")
            e.id = readString(v);
        else if (key == "title")
            title = v;
        else if (key == "season")
            e.season = clampInt(readInt(v));
        else if (key == "episode_num")
            e.episodeNum = clampInt(readInt(v));
        else if (key == "container_extension")
            extension = v;
        else if (key == "plot")
            plot = v;
        else if (key == "image")
            image = v;
        else if (key == "duration_secs")
            duration = v;
        else if (key == "rating")
            rating = v;
    });
    e.title = readString(title, e.title);
    e.containerExtension = readString(extension, e.containerExtension);
    e.plot = orElse(readStringOrNull(plot), readStringOrNull(info["plot"]));
    e.image = orElse(readStringOrNull(image), readStringOrNull(info["movie_image"]));
    // The inner read supplies the fallback of the outer one: with no duration on the episode
    // itself and 2700 in `info`, the result is 2700.
    e.durationSecs = clampInt(readInt(duration, readInt(info["duration_secs"])));
    e.rating = readDouble(rating, readDouble(info["rating"]));
    return e;
}

void Episode::toJson(json::Writer& w) const {
    w.beginObject();
    w.field("id", id)
        .field("title", title)
        .field("season", season)
        .field("episode_num", episodeNum)
        .field("container_extension", containerExtension)
        .field("plot", plot)
        .field("image", image)
        .field("duration_secs", durationSecs)
        .field("rating", rating);
    w.endObject();
}

std::string Episode::toJson() const {
    return toJsonText(*this);
}

// ---------------------------------------------------------------------------------------------------

QList<int> SeriesDetail::seasons() const {
    // The groups stand in the order they were read, so the numbers are sorted here; nextAfter
    // relies on that. As they are numbers and not text, 2 comes before 10.
    QList<int> out;
    out.reserve(episodes.size());
    for (const SeasonEpisodes& s : episodes)
        out.append(s.season);
    std::sort(out.begin(), out.end());
    return out;
}

// An unknown season gives an empty list, the same result as a season without episodes.
QList<Episode> SeriesDetail::episodesOf(int season) const {
    for (const SeasonEpisodes& s : episodes)
        if (s.season == season) return s.episodes;
    return {};
}

std::optional<Episode> SeriesDetail::episodeById(const QString& id) const {
    for (const SeasonEpisodes& s : episodes)
        for (const Episode& e : s.episodes)
            if (e.id == id) return e;
    return std::nullopt;
}

int SeriesDetail::totalEpisodes() const {
    int total = 0;
    for (const SeasonEpisodes& s : episodes)
        total += int(s.episodes.size());
    return total;
}

// Gives the following episode of the same season, or else the first one of the next season
// present. With seasons 1 and 3, the last episode of season 1 leads to season 3.
std::optional<Episode> SeriesDetail::nextAfter(const Episode& episode) const {
    const QList<Episode> own = episodesOf(episode.season);
    for (qsizetype i = 0; i < own.size(); ++i) {
        if (own[i].id != episode.id) continue;
        if (i + 1 < own.size()) return own[i + 1];
        break;
    }
    // Reached after the last episode of a season, and also when the id is not found in the season
    // the episode names.
    const QList<int> numbers = seasons();
    const auto at = std::find(numbers.begin(), numbers.end(), episode.season);
    if (at == numbers.end() || at + 1 == numbers.end()) return std::nullopt;
    const QList<Episode> following = episodesOf(*(at + 1));
    if (following.isEmpty()) return std::nullopt;
    return following.front();
}

// Gives nothing when the series is not an object or the episodes have another shape. Absent or
// null episodes are accepted and leave a series without seasons.
std::optional<SeriesDetail> SeriesDetail::fromJson(json::Ref obj) {
    const json::Ref seriesJson = obj["series"];
    const json::Ref episodesJson = obj["episodes"];
    if (!seriesJson.isObject()) return std::nullopt;
    if (!episodesJson.isNull() && !episodesJson.isObject()) return std::nullopt;
    try {
        SeriesDetail d;
        d.series = Series::fromJson(seriesJson);
        episodesJson.forEachMember([&](std::string_view key, json::Ref list) {
            // A key that is not a number becomes season 0.
            const int number = clampInt(parseIntText(utf8(key)).value_or(0));
            QList<Episode> season;
            // The group's key is the season, also for details kept before episodes took it from there.
            for (json::Ref e : asMapList(list)) {
                Episode episode = Episode::fromJson(e);
                episode.season = number;
                season.append(std::move(episode));
            }
            // Different keys can give the same number, as two unreadable ones both give 0. The
            // later group then replaces the earlier, so each season number occurs once in the
            // list, which the lookups by season count on.
            auto same = std::find_if(d.episodes.begin(), d.episodes.end(),
                                     [&](const SeasonEpisodes& s) { return s.season == number; });
            if (same != d.episodes.end())
                same->episodes = std::move(season);
            else
                d.episodes.append({number, std::move(season)});
        });
        return d;
    } catch (const RecordTypeError&) {
        // One malformed episode rejects the whole detail instead of returning it with some
        // episodes lost.
        return std::nullopt;
    }
}

void SeriesDetail::toJson(json::Writer& w) const {
    w.beginObject();
    w.key("series");
    series.toJson(w);
    w.key("episodes").beginObject();
    for (const SeasonEpisodes& s : episodes) {
        // JSON keys must be text; fromJson turns this one back into the season number.
        w.key(std::to_string(s.season)).beginArray();
        for (const Episode& e : s.episodes)
            e.toJson(w);
        w.endArray();
    }
    w.endObject();
    w.endObject();
}

std::string SeriesDetail::toJson() const {
    return toJsonText(*this);
}

// ---------------------------------------------------------------------------------------------------

QDateTime catalogEpoch() {
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

// Categories do not count: a catalog that holds nothing else is still empty.
bool Catalog::isEmpty() const {
    return channels.isEmpty() && movies.isEmpty() && series.isEmpty();
}

// Callers share one unchangeable instance, built on the first call.
std::shared_ptr<const Catalog> Catalog::empty() {
    static const std::shared_ptr<const Catalog> none = std::make_shared<const Catalog>();
    return none;
}

namespace {

template <typename Record> Record readRecord(json::Ref e, TextPool& texts) {
    // Categories take no pool. The choice has to be made at compile time, because the branch not
    // taken would not compile for the other record types.
    if constexpr (std::is_same_v<Record, ContentCategory>)
        return Record::fromJson(e);
    else
        return Record::fromJson(e, &texts);
}

// A value that is not a list gives an empty one, and elements that are not objects are skipped.
// The reserved size is therefore an upper limit, not the final count.
template <typename Record> QList<Record> readList(json::Ref list, TextPool& texts) {
    QList<Record> out;
    if (!list.isArray()) return out;
    out.reserve(qsizetype(list.size()));
    list.forEachElement([&](json::Ref e) {
        if (e.isObject()) out.append(readRecord<Record>(e, texts));
    });
    return out;
}

template <typename Record> void writeList(json::Writer& w, std::string_view key, const QList<Record>& list) {
    w.key(key).beginArray();
    for (const Record& r : list)
        r.toJson(w);
    w.endArray();
}

} // namespace

namespace {

// Where the members of a catalog's JSON go, shared by the whole and the list-by-list reading.
struct CatalogReader {
    // The reader fills the caller's catalog in place, so that catalog must outlive it.
    Catalog& c;
    TextPool texts;
    // For the list read on a thread of its own: a pool only that thread uses.
    TextPool besideTexts;

    void member(std::string_view key, json::Ref v) {
        // Without a readable date the catalog keeps its initial sync time.
        if (key == "synced_at") {
            if (v.isString())
                if (auto at = parseIsoDate(utf8(v.stringView()))) c.syncedAt = *at;
        } else if (key == "live_categories")
            c.liveCategories = readList<ContentCategory>(v, texts);
        else if (key == "movie_categories")
            c.movieCategories = readList<ContentCategory>(v, texts);
        else if (key == "series_categories")
            c.seriesCategories = readList<ContentCategory>(v, texts);
        else if (key == "channels")
            c.channels = readList<Channel>(v, texts);
        else if (key == "movies")
            c.movies = readList<Movie>(v, texts);
        else if (key == "series")
            c.series = readList<Series>(v, texts);
    }

    // An array member read element by element: a later member of the same name replaces the list, as above.
    template <typename F> void withList(std::string_view key, F&& f) {
        // The lists hold different record types, so the work comes in as a generic callable that
        // is instantiated for each. For an unknown key it is not called, and the element is
        // ignored.
        if (key == "live_categories")
            f(c.liveCategories);
        else if (key == "movie_categories")
            f(c.movieCategories);
        else if (key == "series_categories")
            f(c.seriesCategories);
        else if (key == "channels")
            f(c.channels);
        else if (key == "movies")
            f(c.movies);
        else if (key == "series")
            f(c.series);
    }
    void arrayStart(std::string_view key, std::size_t count) {
        withList(key, [&](auto& list) {
            // Elements are only appended afterwards, so what an earlier array of the same name
            // left must go first.
            list.clear();
            list.reserve(qsizetype(count));
        });
    }
    void element(std::string_view key, json::Ref e) { append(key, e, texts); }
    // Differs from element() only in the pool. The two may run at the same time as long as they
    // get different keys, since they then share neither a list nor a pool.
    void elementBeside(std::string_view key, json::Ref e) { append(key, e, besideTexts); }
    void append(std::string_view key, json::Ref e, TextPool& pool) {
        if (!e.isObject()) return;
        withList(key, [&](auto& list) {
            using Record = typename std::decay_t<decltype(list)>::value_type;
            // The record type is recovered from the list that the key selected, so one body serves
            // every list.
            list.append(readRecord<Record>(e, pool));
        });
    }
};

} // namespace

Catalog Catalog::fromJson(json::Ref obj) {
    Catalog c;
    CatalogReader reader{c, {}, {}};
    obj.forEachMember([&](std::string_view key, json::Ref v) { reader.member(key, v); });
    return c;
}

// Fills the catalog while the text is being parsed. Nothing is returned both for text that cannot
// be read and for JSON whose root is not an object; `isJson` tells the two apart.
std::optional<Catalog> Catalog::fromJsonText(std::string_view text, bool* isJson) {
    Catalog c;
    CatalogReader reader{c, {}, {}};
    // Stays true unless the callback for a whole document finds another kind of root.
    bool object = true;
    json::StreamReader stream;
    // The movies, the longest list of a large catalog, are read beside the others.
    const json::StreamReader::Result result = stream.readObject(
        text, {.member = [&](std::string_view key, json::Ref v) { reader.member(key, v); },
               .arrayStart = [&](std::string_view key, std::size_t n) { reader.arrayStart(key, n); },
               .element = [&](std::string_view key, json::Ref e) { reader.element(key, e); },
               .whole =
                   [&](json::Ref root) {
                       // When the document arrives in one piece, the finished catalog replaces
                       // whatever is in `c`; the reader's reference stays valid, since the object
                       // itself remains.
                       object = root.isObject();
                       if (object) c = fromJson(root);
                   },
               .besideKey = "movies",
               .elementBeside = [&](std::string_view key, json::Ref e) { reader.elementBeside(key, e); }});
    if (isJson) *isJson = result == json::StreamReader::Result::read;
    // After a failed read the catalog may be partly filled, so it is discarded and not returned.
    if (result != json::StreamReader::Result::read || !object) return std::nullopt;
    return c;
}

// A new list needs its key here and in both member() and withList(); left out of one of those, it
// would be dropped without an error by that way of reading.
void Catalog::toJson(json::Writer& w) const {
    w.beginObject();
    w.field("synced_at", toIsoLocal(syncedAt));
    writeList(w, "live_categories", liveCategories);
    writeList(w, "movie_categories", movieCategories);
    writeList(w, "series_categories", seriesCategories);
    writeList(w, "channels", channels);
    writeList(w, "movies", movies);
    writeList(w, "series", series);
    w.endObject();
}

std::string Catalog::toJson() const {
    return toJsonText(*this);
}

} // namespace orbanix
