/*
 * Plays an Xtream provider over a local socket, with answers set by a test, read from fixture
 * files or generated from a seed. handleRequest() parses and records a request, answer() picks the
 * reply, and send() writes it whole, in pieces or only up to a stall. The generators build JSON
 * and XMLTV by joining strings, so ids taken from a request are escaped before they go into JSON.
 * The generated export depends on the live stream list, whose channel ids it reads back. Counters
 * of running requests let a test see how many overlapped.
 */
#include "support/provider_server.h"

#include "support/raw_http.h"

#include "shared/json.h"
#include "shared/json_utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <QtHttpServer/QHttpServerRequest>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>

namespace orbanix::test {

namespace {

// The plus signs must become spaces before percent decoding, or an encoded plus would be lost too:
// "a+b%2Bc" gives "a b+c".
QString formDecode(QByteArray part) {
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// A small deterministic generator of provider-like text.
class Gen {
public:
    // Each draw advances this one engine, so adding, removing or moving a draw can change all the
    // text generated after it for the same seed.
    explicit Gen(quint32 seed)
        : rng_(seed) {}
    // Both ends are included, and lo must not be greater than hi.
    int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // The draw runs from 1 to 100, so 0 never succeeds and 100 always does.
    bool chance(int percent) { return range(1, 100) <= percent; }
    // Needs at least one word. Repeating a word raises its odds: "live" listed three times among
    // five entries comes up three times in five.
    const char* pick(std::initializer_list<const char*> words) {
        return *(words.begin() + range(0, int(words.size()) - 1));
    }
    std::string title(int words) {
        // None of these words holds a quote or a backslash, which is why titles can go into the
        // JSON text without escaping. Keep that true when adding one.
        static const char* const kWords[] = {
            "Ação",    "Coração", "Família", "Noite",  "Estrela", "Mar",    "Cidade", "Guerra",
            "Amor",    "Última",  "Missão",  "Sombra", "Caminho", "Dragão", "Jogo",   "Tempo",
            "Segredo", "Fogo",    "Lua",     "Reino",  "Perdido", "Céu",    "Velho",  "Ilha",
            "Pássaro", "Norte",   "Inverno", "Sol",    "Rio",     "Herói",  "Lenda",  "Sonho",
            "Grito",   "Escuro",  "Mundo",   "Vida",   "Anjo",    "Tigre",  "Verão",  "Fronteira"};
        std::string out;
        for (int i = 0; i < words; ++i) {
            if (i) out += ' ';
            out += kWords[range(0, int(std::size(kWords)) - 1)];
        }
        return out;
    }
    std::string hex(int n) {
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < n; ++i)
            out += kHex[range(0, 15)];
        return out;
    }

private:
    std::mt19937 rng_;
};

// Appends a whole JSON array to out without clearing it, and writes "[]" for a count of 0. Ids run
// on from firstId. The prefix goes in unescaped, so it must be valid inside a JSON string.
void appendCategories(std::string& out, const char* prefix, int count, int firstId) {
    static const char* const kNames[] = {"Notícias", "Esportes", "Filmes",      "Infantil",  "Documentários",
                                         "Música",   "Novelas",  "Adultos +18", "Séries",    "Religiosos",
                                         "Abertos",  "Premium",  "4K",          "Ação",      "Comédia",
                                         "Terror",   "Drama",    "Animação",    "Clássicos", "Lançamentos"};
    out += '[';
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        out += R"({"category_id":")" + std::to_string(firstId + i) + R"(","category_name":")" + prefix +
               kNames[i % std::size(kNames)];
        // The twenty names repeat, and a number tells the rounds apart: entry 0 is "Notícias",
        // entry 20 is "Notícias 2", entry 40 is "Notícias 3".
        if (i >= int(std::size(kNames))) out += ' ' + std::to_string(i / int(std::size(kNames)) + 1);
        out += R"(","parent_id":0})";
    }
    out += ']';
}

QByteArray toBytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The text of a JSON string without its quotes.
QByteArray jsonEscaped(const QString& text) {
    QByteArray out;
    // Works on UTF-8 bytes, not characters. Bytes of accented letters are 0x80 or above and pass
    // through unchanged, provided the test below sees them as unsigned; as signed chars they would
    // be negative and be taken for control characters.
    for (char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00" + QByteArray::number(u, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

// A provider id as the provider sends it: a number when it is one, else a string.
QByteArray jsonId(const QString& id) {
    // At most 17 digits count as a number, which keeps the value well inside a signed 64-bit
    // integer. So "12345" is sent bare, while "ep-7", an empty id or a longer run of digits is
    // sent in quotes.
    bool digits = !id.isEmpty() && id.size() < 18;
    for (QChar c : id)
        digits = digits && c.unicode() >= u'0' && c.unicode() <= u'9';
    return digits ? id.toUtf8() : '"' + jsonEscaped(id) + '"';
}

} // namespace

// The first match wins when a key is repeated. An absent key and a key without a value both give
// an empty string; hasParam() tells them apart.
QString RecordedRequest::param(const QString& key) const {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return {};
}

bool RecordedRequest::hasParam(const QString& key) const {
    for (const auto& item : query)
        if (item.first == key) return true;
    return false;
}

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

qint64 XtreamListAnswers::totalBytes() const {
    return liveCategories.size() + liveStreams.size() + vodCategories.size() + vodStreams.size() +
           seriesCategories.size() + series.size();
}

QByteArray XtreamListAnswers::forAction(const QString& action) const {
    if (action == u"get_live_categories") return liveCategories;
    if (action == u"get_live_streams") return liveStreams;
    if (action == u"get_vod_categories") return vodCategories;
    if (action == u"get_vod_streams") return vodStreams;
    if (action == u"get_series_categories") return seriesCategories;
    if (action == u"get_series") return series;
    return {};
}

// One generator feeds channels, then movies, then series, so changing the number of channels also
// changes the movies and series made from the same seed. The id ranges start apart: categories at
// 1, 1001 and 2001, items at 10000, 100000 and 500000.
XtreamListAnswers generateXtreamLists(const GeneratedSizes& sizes, quint32 seed) {
    Gen g(seed);
    XtreamListAnswers a;
    std::string out;

    appendCategories(out, "", sizes.liveCategories, 1);
    a.liveCategories = toBytes(out);
    // appendCategories() only appends, so the shared buffer has to be emptied before each list.
    out.clear();
    appendCategories(out, "VOD | ", sizes.movieCategories, 1001);
    a.vodCategories = toBytes(out);
    out.clear();
    appendCategories(out, "Séries | ", sizes.seriesCategories, 2001);
    a.seriesCategories = toBytes(out);

    // These are divisors for the modulo below, so they cannot be 0. When no categories are asked
    // for, the items still carry the first id of their range, although the category list is empty.
    const int liveCats = std::max(1, sizes.liveCategories);
    const int movieCats = std::max(1, sizes.movieCategories);
    const int seriesCats = std::max(1, sizes.seriesCategories);

    out.clear();
    // A size estimate per item that only spares the string from growing again and again; the
    // output does not depend on it.
    out.reserve(size_t(sizes.channels) * 330);
    out += '[';
    for (int i = 0; i < sizes.channels; ++i) {
        if (i) out += ',';
        const int id = 10000 + i;
        // Drawn once because two fields must agree: with an archive, tv_archive is 1 and the
        // duration is a quoted number of days from 1 to 7; without one, both are a bare 0.
        const bool archive = g.chance(15);
        // Value types are mixed on purpose: category_id is a string while category_ids holds the
        // same id as a number, and some fields are either null or text. Channels go round the
        // categories, so with 3 of them channel 4 lands in category 2. A channel that has a guide
        // id gets one built from its stream id, such as "ch10004.pt", and the generated export
        // later uses these ids.
        out += R"({"num":)" + std::to_string(i + 1) + R"(,"name":")" +
               g.pick({"PT: ", "BR: ", "VIP ", "", "ES: "}) + g.title(g.range(1, 3)) + ' ' +
               std::to_string(i % 97) + g.pick({" HD", " FHD", " 4K", "", " ᴴᴰ"}) + R"(","stream_type":")" +
               g.pick({"live", "live", "live", "created_live", "radio_streams"}) + R"(","stream_id":)" +
               std::to_string(id) + R"(,"stream_icon":")" +
               (g.chance(30) ? std::string() : "http:\\/\\/logos.provider.invalid\\/" + g.hex(12) + ".png") +
               R"(","epg_channel_id":)" +
               (g.chance(60) ? std::string("null") : "\"ch" + std::to_string(id) + ".pt\"") +
               R"(,"added":")" + std::to_string(1500000000 + g.range(0, 90000000)) + R"(","category_id":")" +
               std::to_string(1 + i % liveCats) + R"(","custom_sid":)" +
               (g.chance(50) ? std::string("null") : "\"\"") + R"(,"tv_archive":)" + (archive ? "1" : "0") +
               R"(,"direct_source":"","tv_archive_duration":)" +
               (archive ? "\"" + std::to_string(g.range(1, 7)) + "\"" : std::string("0")) +
               R"(,"thumbnail":"","category_ids":[)" + std::to_string(1 + i % liveCats) + "]}";
    }
    out += ']';
    a.liveStreams = toBytes(out);

    out.clear();
    out.reserve(size_t(sizes.movies) * 440);
    out += '[';
    for (int i = 0; i < sizes.movies; ++i) {
        if (i) out += ',';
        const int id = 100000 + i;
        // Kept in a variable because about one title in twenty repeats the year, as in "Lua (1999)
        // (1999)", and both must match.
        const int year = g.range(1960, 2025);
        // The rating in tenths. 73 is written as "7.3", and in the five-based field as 73 / 20 = 3
        // followed by the same last digit, 3.3. The values therefore stay within 0.0 to 9.9 and
        // 0.0 to 4.9.
        const int rating10 = g.range(0, 99);
        // Id 1008 is the eighth movie category, "Adultos +18" in the name table, and is_adult
        // below tests for exactly that id. Reordering the names or changing the first id would
        // break the link; with fewer than eight categories no movie is flagged.
        const int cat = 1001 + i % movieCats;
        out += R"({"num":)" + std::to_string(i + 1) + R"(,"name":")" + g.title(g.range(1, 4)) + " (" +
               std::to_string(year) + ")" +
               (g.chance(5) ? " (" + std::to_string(year) + ")" : std::string()) +
               R"(","stream_type":"movie","stream_id":)" + std::to_string(id) +
               R"(,"stream_icon":"https:\/\/image.tmdb.invalid\/t\/p\/w600_and_h900_bestv2\/)" + g.hex(27) +
               R"(.jpg","rating":)" +
               (g.chance(20)
                    ? std::string("\"\"")
                    : "\"" + std::to_string(rating10 / 10) + "." + std::to_string(rating10 % 10) + "\"") +
               R"(,"rating_5based":)" + std::to_string(rating10 / 20) + "." + std::to_string(rating10 % 10) +
               R"(,"added":")" + std::to_string(1500000000 + g.range(0, 90000000)) + R"(","is_adult":)" +
               (cat == 1008 ? "1" : "0") + R"(,"category_id":")" + std::to_string(cat) +
               R"(","category_ids":[)" + std::to_string(cat) + R"(],"container_extension":")" +
               g.pick({"mp4", "mkv", "MKV", "avi", "mp4"}) + R"(","custom_sid":)" +
               (g.chance(40) ? std::string("null") : "\"\"") + R"(,"direct_source":"","tmdb":")" +
               std::to_string(g.range(1000, 999999)) + R"(","trailer":")" + g.hex(11) + "\"}";
    }
    out += ']';
    a.vodStreams = toBytes(out);

    out.clear();
    out.reserve(size_t(sizes.series) * 1100);
    out += '[';
    for (int i = 0; i < sizes.series; ++i) {
        if (i) out += ',';
        const int id = 500000 + i;
        const int rating10 = g.range(0, 99);
        // The release date is put together from pieces that always give a real date: a month from
        // 01 to 09 and a day from 10 to 19, as in "2004-05-17". About three in ten are left empty,
        // and half of the series have null instead of a backdrop array.
        out +=
            R"({"num":)" + std::to_string(i + 1) + R"(,"name":")" + g.title(g.range(1, 3)) +
            R"(","series_id":)" + std::to_string(id) +
            R"(,"cover":"https:\/\/image.tmdb.invalid\/t\/p\/w600_and_h900_bestv2\/)" + g.hex(27) +
            R"(.jpg","plot":")" + g.title(28) + R"(.","cast":")" + g.title(2) + ", " + g.title(2) + ", " +
            g.title(2) + R"(","director":")" + g.title(2) + R"(","genre":")" +
            g.pick({"Drama", "Ação \\/ Aventura", "Comédia", "Crime", "Animação"}) + R"(","releaseDate":")" +
            (g.chance(30) ? std::string()
                          : std::to_string(g.range(1990, 2025)) + "-0" + std::to_string(g.range(1, 9)) +
                                "-1" + std::to_string(g.range(0, 9))) +
            R"(","last_modified":")" + std::to_string(1500000000 + g.range(0, 90000000)) + R"(","rating":")" +
            std::to_string(rating10 / 10) + R"(","rating_5based":)" + std::to_string(rating10 / 20) + "." +
            std::to_string(rating10 % 10) + R"(,"backdrop_path":)" +
            (g.chance(50) ? std::string("null")
                          : "[\"https:\\/\\/image.tmdb.invalid\\/t\\/p\\/w1280\\/" + g.hex(27) + ".jpg\"]") +
            R"(,"youtube_trailer":")" + (g.chance(50) ? std::string() : g.hex(11)) +
            R"(","episode_run_time":")" + std::to_string(g.range(20, 60)) + R"(","category_id":")" +
            std::to_string(2001 + i % seriesCats) + R"(","category_ids":[)" +
            std::to_string(2001 + i % seriesCats) + "]}";
    }
    out += ']';
    a.series = toBytes(out);
    return a;
}

// Nothing here is random: the id is worked into the names, pictures and texts, so a test can tell
// which film an answer belongs to.
QByteArray generateVodInfo(const QString& vodId) {
    const QByteArray id = jsonEscaped(vodId);
    // The three running times describe the same length and must change together: 155 minutes, 9300
    // seconds and 02:35:00. One piece uses the R"x( delimiter because its text contains a closing
    // parenthesis followed by a quote, which would end a plain raw string early.
    return R"({"info":{"kinopoisk_url":"","tmdb_id":12345,"name":"Filme )" + id + R"(","o_name":"Movie )" +
           id + R"(","cover_big":"https:\/\/image.tmdb.invalid\/big)" + id +
           R"(.jpg","movie_image":"https:\/\/image.tmdb.invalid\/poster)" + id +
           R"(.jpg","releasedate":"2021-09-15","episode_run_time":155,"youtube_trailer":"trailer)" + id +
           R"(","director":"Diretora )" + id +
           R"(","actors":"Ator Um, Atriz Dois","cast":"Ator Um, Atriz Dois",)" +
           R"("description":"Sinopse do filme )" + id + R"(.","plot":"Sinopse do filme )" + id +
           R"(.","age":"","country":"BR","genre":"Ação","backdrop_path":["https:\/\/image.tmdb.invalid\/back)" +
           id +
           R"(.jpg"],"duration_secs":9300,"duration":"02:35:00","rating":"6.115"},"movie_data":{"stream_id":)" +
           jsonId(vodId) + R"(,"name":"Filme )" + id +
           R"x( (2021)","added":"1630000000","category_id":"1001",)x" +
           R"("container_extension":"mkv","custom_sid":"","direct_source":""}})";
}

// The answer has a seasons array and an episodes object keyed by season number as text. With 0
// seasons both come out empty but the JSON is still complete.
QByteArray generateSeriesInfo(const QString& seriesId, int seasons, int episodesPerSeason) {
    const QByteArray id = jsonEscaped(seriesId);
    QByteArray out = R"({"seasons":[)";
    for (int s = 1; s <= seasons; ++s) {
        if (s > 1) out += ',';
        out += R"({"air_date":"2020-01-01","episode_count":)" + QByteArray::number(episodesPerSeason) +
               R"(,"id":")" + QByteArray::number(s) + R"(","name":"Temporada )" + QByteArray::number(s) +
               R"(","season_number":)" + QByteArray::number(s) + R"(,"cover":""})";
    }
    out += R"(],"info":{"name":"Série )" + id + R"(","cover":"https:\/\/image.tmdb.invalid\/serie)" + id +
           R"(.jpg","plot":"Enredo da série )" + id +
           R"(.","cast":"Elenco","director":"Direção","genre":"Drama","releaseDate":"2020-01-01",)" +
           R"("last_modified":"1630000000","rating":"7","rating_5based":3.5,"backdrop_path":[)" +
           R"("https:\/\/image.tmdb.invalid\/fundo)" + id +
           R"(.jpg"],"youtube_trailer":"","episode_run_time":"45","category_id":"2001"},"episodes":{)";
    for (int s = 1; s <= seasons; ++s) {
        if (s > 1) out += ',';
        out += '"' + QByteArray::number(s) + "\":[";
        // Providers do not always list episodes in order; the client sorts them.
        for (int k = 0; k < episodesPerSeason; ++k) {
            // Takes numbers in turn from the top and the bottom, each exactly once. Five episodes
            // come out as 5, 1, 4, 2, 3.
            const int e = (k % 2 == 0) ? episodesPerSeason - k / 2 : k / 2 + 1;
            if (k) out += ',';
            // Season and episode are joined as season * 1000 + episode, then put after the series
            // id: series 500000, season 2, episode 3 gives "5000002003". Ids stay distinct within
            // a series as long as a season has fewer than 1000 episodes.
            const QByteArray eid = id + QByteArray::number(s * 1000 + e);
            out += R"({"id":")" + eid + R"(","episode_num":)" + QByteArray::number(e) +
                   R"(,"title":"Episódio )" + QByteArray::number(e) + R"( da temporada )" +
                   QByteArray::number(s) +
                   R"(","container_extension":"mkv","info":{"duration_secs":2580,"duration":"00:43:00",)" +
                   R"("plot":"Enredo )" + eid + R"(","movie_image":"https:\/\/image.tmdb.invalid\/ep)" + eid +
                   R"(.jpg","rating":7},"custom_sid":"","added":"1630000000","season":)" +
                   QByteArray::number(s) + R"(,"direct_source":""})";
        }
        out += ']';
    }
    out += "}}";
    return out;
}

QByteArray generateGuide(const QString& streamId, int programmes) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Rounds down to a two-hour boundary, then goes back half the programmes, so the one on air
    // has index programmes / 2. With 4 programmes the guide starts four hours before the current
    // slot, and entry 2 is playing.
    const qint64 first = now - now % 7200 - 7200 * (programmes / 2);
    QByteArray out = R"({"epg_listings":[)";
    for (int i = 0; i < programmes; ++i) {
        if (i) out += ',';
        const qint64 start = first + 7200 * i;
        // Guide titles and descriptions travel as base64, which also means they need no JSON
        // escaping.
        const QByteArray title = ("Programa " + QByteArray::number(i + 1)).toBase64();
        const QByteArray description = ("Descrição do programa " + QByteArray::number(i + 1)).toBase64();
        // The start and end texts are in the machine's local time, while the two timestamps are
        // epoch seconds. A programme includes its start but not its end, so at an exact boundary
        // only the later one counts as playing and the earlier one already has an archive.
        out += R"({"id":)" + QByteArray::number(341731 + i) + R"(,"epg_id":"1","title":")" + title +
               R"(","lang":null,"start":")" +
               QDateTime::fromSecsSinceEpoch(start).toString(u"yyyy-MM-dd HH:mm:ss").toUtf8() +
               R"(","end":")" +
               QDateTime::fromSecsSinceEpoch(start + 7200).toString(u"yyyy-MM-dd HH:mm:ss").toUtf8() +
               R"(","description":")" + description + R"(","channel_id":"ch)" + jsonEscaped(streamId) +
               R"(","start_timestamp":)" + QByteArray::number(start) + R"(,"stop_timestamp":)" +
               QByteArray::number(start + 7200) + R"(,"now_playing":)" +
               (start <= now && now < start + 7200 ? "1" : "0") + R"(,"has_archive":)" +
               (start + 7200 <= now ? "1" : "0") + "}";
    }
    out += "]}";
    return out;
}

QByteArray generateXmltvExport(const QStringList& guideIds, qint64 now, int days) {
    const auto stamp = [](qint64 epoch) {
        // The time is converted to UTC explicitly, because the offset written after it is fixed at
        // +0000.
        return QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).toString(u"yyyyMMddHHmmss").toLatin1() +
               " +0000";
    };
    // The export begins a full day before the current half hour and holds 48 half-hour programmes
    // a day for each channel. With days = 2 it runs to a day ahead; with days = 1 it ends just
    // where the current half hour starts.
    const qint64 first = now - now % 1800 - 24 * 3600;
    const int perChannel = days * 48;
    QByteArray out;
    out.reserve(qsizetype(guideIds.size()) * perChannel * 330);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
           "<tv generator-info-name=\"Xtream Codes\" generator-info-url=\"http://provider.invalid/\">\n";
    // Ids are written as they are, so they must not contain characters that XML reserves.
    // Generated ones such as "ch10004.pt" fit.
    for (const QString& id : guideIds)
        out += "<channel id=\"" + id.toUtf8() + "\"><display-name>" + id.toUtf8() +
               "</display-name><icon src=\"http://logos.provider.invalid/" + id.toUtf8() +
               ".png\" /></channel>\n";
    for (const QString& id : guideIds) {
        const QByteArray channel = id.toUtf8();
        for (int i = 0; i < perChannel; ++i) {
            const qint64 start = first + qint64(i) * 1800;
            // The description literal is split after \xAD because a hex escape takes in every hex
            // digit that follows, and the "c" of "cias" would be read as part of it.
            out += "<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start + 1800) +
                   "\" channel=\"" + channel + "\" >\n<title>" + channel + ' ' + QByteArray::number(i) +
                   "</title>\n<desc>Not\xC3\xAD"
                   "cias, entrevistas e a previs\xC3\xA3o do tempo &amp; mais, edi\xC3\xA7\xC3\xA3o " +
                   QByteArray::number(i) + ".</desc>\n</programme>\n";
        }
    }
    out += "</tv>\n";
    return out;
}

// useGenerated() asks forAction() for each of these names, so a name added here needs a branch
// there; without one, an empty body is set for it.
const QStringList ProviderServer::kListActions = {
    QStringLiteral("get_live_categories"),   QStringLiteral("get_live_streams"),
    QStringLiteral("get_vod_categories"),    QStringLiteral("get_vod_streams"),
    QStringLiteral("get_series_categories"), QStringLiteral("get_series")};

ProviderServer::ProviderServer(QObject* parent)
    : QAbstractHttpServer(parent) {}

ProviderServer::~ProviderServer() = default;

bool ProviderServer::start() {
    port_ = listen(QHostAddress::LocalHost, 0);
    return port_ != 0;
}

QString ProviderServer::host() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QString ProviderServer::url(const QString& path) const {
    return host() + path;
}

void ProviderServer::setCredentials(const QString& username, const QString& password) {
    username_ = username;
    password_ = password;
}

void ProviderServer::setAccountStatus(const QString& status) {
    status_ = status;
}

// A value of 0 does not mean expired: loginAnswer() then reports 30 days from the moment of the
// request.
void ProviderServer::setAccountExpiry(qint64 epochSeconds) {
    expiry_ = epochSeconds;
}

void ProviderServer::setAction(const QString& action, const ProviderReply& reply) {
    actions_[action] = reply;
}

// Each action has its own queue, and each reply in it is used once. A queued reply comes before
// the details and standing answers for that action.
void ProviderServer::enqueue(const QString& action, const ProviderReply& reply) {
    queued_[action].append(reply);
}

void ProviderServer::setDetail(const QString& action, const QString& id, const ProviderReply& reply) {
    // The newline keeps action and id apart, so different pairs cannot run together into one key.
    // answer() builds its lookup key the same way.
    details_[action + u'\n' + id] = reply;
}

int ProviderServer::loadFixtures(const QString& dir) {
    int taken = 0;
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString& name : files) {
        QFile f(QDir(dir).filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        // Drops the five characters of ".json", leaving the action name. A login request has no
        // action, so auth.json and login.json both go under the empty name, and the later one read
        // wins. A file that cannot be opened is skipped and not counted.
        QString action = name.chopped(5);
        if (action == u"auth" || action == u"login") action.clear();
        setActionJson(action, f.readAll());
        ++taken;
    }
    return taken;
}

void ProviderServer::useGenerated(const GeneratedSizes& sizes, quint32 seed) {
    const XtreamListAnswers lists = generateXtreamLists(sizes, seed);
    for (const QString& action : kListActions)
        setActionJson(action, lists.forAction(action));
    generated_ = true;
    // The cached export was built from the channel ids of the earlier list, so it has to be made
    // again on the next request.
    generatedExport_.clear();
}

// Clears the answers and the recorded requests, but leaves the port, credentials, account settings
// and running counts alone. A delayed reply already under way holds its own copy and is still
// sent.
void ProviderServer::resetAnswers() {
    actions_.clear();
    queued_.clear();
    details_.clear();
    paths_.clear();
    generated_ = false;
    export_.reset();
    generatedExport_.clear();
    handler_ = nullptr;
    requests_.clear();
}

void ProviderServer::setPath(const QString& path, const ProviderReply& reply) {
    paths_[path] = reply;
}

int ProviderServer::countPath(const QString& path) const {
    int n = 0;
    for (const RecordedRequest& r : requests_)
        if (r.path == path) ++n;
    return n;
}

int ProviderServer::countAction(const QString& action) const {
    int n = 0;
    // The path is checked as well as the action, so that requests to other paths, which have no
    // action, are not counted as logins when the empty action is asked for.
    for (const RecordedRequest& r : requests_)
        if (r.path.endsWith(u"/player_api.php") && r.action() == action) ++n;
    return n;
}

QByteArray ProviderServer::loginAnswer() const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Without a set expiry the account ends 30 * 86400 = 2592000 seconds from now, worked out
    // afresh for each login.
    const qint64 expiry = expiry_ ? expiry_ : now + 30 * 86400;
    return R"({"user_info":{"username":")" + username_.toUtf8() + R"(","password":")" + password_.toUtf8() +
           R"(","message":"","auth":1,"status":")" + status_.toUtf8() + R"(","exp_date":")" +
           QByteArray::number(expiry) +
           R"(","is_trial":"0","active_cons":"1","created_at":"1500000000","max_connections":")" +
           QByteArray::number(maxConnections_) + R"(",)" +
           R"("allowed_output_formats":["m3u8","ts","rtmp"]},"server_info":{"url":"127.0.0.1","port":")" +
           QByteArray::number(port_) +
           R"(","https_port":"443","server_protocol":"http","rtmp_port":"8880",)" +
           (timezone_.isEmpty() ? QByteArray()
                                : R"("timezone":")" + timezone_.toUtf8().replace("/", "\\/") + "\",") +
           R"("timestamp_now":)" + QByteArray::number(now) + R"(,"time_now":")" +
           QDateTime::fromSecsSinceEpoch(now).toString(u"yyyy-MM-dd HH:mm:ss").toUtf8() +
           R"(","process":true}})";
}

// Goes from the most specific source to the most general. The handler sees everything first, even
// requests with wrong credentials. For the player API the order is then queued reply, detail by
// id, standing answer, login answer, generated detail and at last an empty array.
ProviderReply ProviderServer::answer(const RecordedRequest& request) {
    if (handler_)
        if (std::optional<ProviderReply> r = handler_(request)) return *r;
    if (request.path.endsWith(u"/xmltv.php")) {
        // Wrong credentials are refused here with status 401, whereas the player API below answers
        // 200 with auth set to 0, so a client has to handle both forms.
        if (request.param(QStringLiteral("username")) != username_ ||
            request.param(QStringLiteral("password")) != password_)
            return ProviderReply::withStatus(401, "unauthorized");
        if (export_) return *export_;
        if (!generated_) return ProviderReply::withStatus(404, "not found");
        // Built on the first request and then reused, so later downloads get the same bytes. If
        // the stream list cannot be parsed, the export is still made, with no channels.
        if (generatedExport_.isEmpty()) {
            QStringList ids;
            const std::optional<json::Document> streams =
                json::Document::parse(actions_.value(u"get_live_streams"_qs).body);
            if (streams)
                streams->root().forEachElement([&](json::Ref c) {
                    if (const QString id = asString(c["epg_channel_id"]); !id.isEmpty()) ids.append(id);
                });
            generatedExport_ = generateXmltvExport(ids, QDateTime::currentSecsSinceEpoch());
        }
        return ProviderReply::text(generatedExport_, "application/xml");
    }
    if (!request.path.endsWith(u"/player_api.php")) {
        // Paths set by a test must match exactly, and no credentials are checked for them.
        if (auto it = paths_.constFind(request.path); it != paths_.constEnd()) return *it;
        return ProviderReply::withStatus(404, "not found");
    }
    if (request.param(QStringLiteral("username")) != username_ ||
        request.param(QStringLiteral("password")) != password_)
        return ProviderReply::json(R"({"user_info":{"auth":0}})");

    const QString action = request.action();
    // Taking the last reply leaves an empty list behind in the map, so finding the action is not
    // enough; the list must also hold something.
    if (auto it = queued_.find(action); it != queued_.end() && !it->isEmpty()) return it->takeFirst();

    static const QStringList kIdKeys = {QStringLiteral("vod_id"), QStringLiteral("series_id"),
                                        QStringLiteral("stream_id")};
    for (const QString& key : kIdKeys)
        if (request.hasParam(key))
            if (auto it = details_.constFind(action + u'\n' + request.param(key)); it != details_.constEnd())
                return *it;
    // Looked up before the login answer, so a reply set for the empty action replaces the built-in
    // one.
    if (auto it = actions_.constFind(action); it != actions_.constEnd()) return *it;

    if (action.isEmpty()) return ProviderReply::json(loginAnswer());
    if (generated_) {
        if (action == u"get_vod_info")
            return ProviderReply::json(generateVodInfo(request.param(u"vod_id"_qs)));
        if (action == u"get_series_info")
            return ProviderReply::json(generateSeriesInfo(request.param(u"series_id"_qs)));
        if (action == u"get_simple_data_table")
            return ProviderReply::json(generateGuide(request.param(u"stream_id"_qs)));
    }
    // What Xtream panels answer for an action they have nothing for.
    return ProviderReply::json("[]");
}

bool ProviderServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    RecordedRequest r;
    r.method = methodName(request.method());
    const QUrl url = request.url();
    r.path = url.path();
    // The query stays encoded until it has been split, so an encoded ampersand or equals sign
    // inside a value is not taken for a separator.
    r.rawQuery = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray& part : r.rawQuery.split('&')) {
        if (part.isEmpty()) continue;
        // Only the first equals sign separates: "u=a=b" gives the value "a=b", and a bare "flag"
        // is recorded as present with an empty value.
        const qsizetype eq = part.indexOf('=');
        r.query.append(
            {formDecode(eq < 0 ? part : part.left(eq)), eq < 0 ? QString() : formDecode(part.mid(eq + 1))});
    }
    r.headers = request.headers();
    // Recorded before answer() runs, so a handler that counts requests already includes this one.
    requests_.append(r);

    const ProviderReply reply = answer(r);
    const QString key = r.path.endsWith(u"/player_api.php") ? r.action() : r.path;
    // This count covers the time from arrival until sending starts, kept per action or, for other
    // paths, per path. Requests therefore overlap here only while their replies are delayed.
    peak_[key] = std::max(peak_.value(key), ++running_[key]);
    // Counted from now until the answer is all written or the client goes away, whichever comes first.
    peakActive_ = std::max(peakActive_, ++active_);
    // Both the end of the answer and a disconnect call done, in either order. The shared flag lets
    // only the first of them lower active_, and the QPointer covers a server destroyed in the
    // meantime.
    auto counted = std::make_shared<bool>(true);
    const QPointer<ProviderServer> self(this);
    auto done = [self, counted] {
        if (self && std::exchange(*counted, false)) --self->active_;
    };
    // Connected before anything is sent, so a client that leaves during the delay is also taken
    // off the count.
    connect(socket, &QTcpSocket::disconnected, this, done);
    if (reply.delayMs <= 0) {
        --running_[key];
        send(socket, reply, done);
        return true;
    }
    // The server is the timer's context, so destroying it cancels the pending answer. The socket
    // may be gone sooner, so it is held weakly, and running_ is lowered even then.
    QTimer::singleShot(reply.delayMs, this, [this, key, reply, done, s = QPointer<QTcpSocket>(socket)] {
        --running_[key];
        if (s) send(s, reply, done);
    });
    return true;
}

void ProviderServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    // done does nothing here because these requests were never added to active_.
    send(socket, ProviderReply::withStatus(404, "not found"), [] {});
}

void ProviderServer::send(QTcpSocket* socket, const ProviderReply& reply, std::function<void()> done) {
    QByteArray head = responseHead(reply.status, reply.contentType, reply.body.size());
    QByteArray extra;
    for (const auto& [name, value] : reply.headers)
        extra += name + ": " + value + "\r\n";
    // Without a length, everything from Content-Length on is cut from the head and replaced by
    // Connection: close, so the client reads until the connection ends. The search relies on the
    // exact spelling that responseHead() uses.
    if (!reply.sendLength) {
        const qsizetype at = head.indexOf("Content-Length:");
        head = head.left(at) + "Connection: close\r\n\r\n";
    }
    // The head ends with an empty line. Inserting two bytes before its end puts the extra headers
    // after the last header and ahead of that empty line.
    head.insert(head.size() - 2, extra);
    socket->write(head);

    // The head was made from the full size, so a client that was given a length goes on waiting
    // for bytes that never come. A value of 0 sends the head alone.
    const QByteArray body = reply.stallAfter >= 0 ? reply.body.left(reply.stallAfter) : reply.body;
    const bool stalls = reply.stallAfter >= 0;
    // The answer is over once its last byte has left; without a length, the connection's end marks it.
    auto finish = [s = QPointer<QTcpSocket>(socket), done, close = !reply.sendLength, stalls] {
        // A stalled answer never finishes: the connection stays open, and active_ goes down only
        // when the client disconnects.
        if (!s || stalls) return;
        auto flushed = [s, done, close] {
            // bytesWritten can fire several times for one answer, so nothing happens until the
            // buffer is empty. Closing and counting wait for that moment.
            if (!s || s->bytesToWrite() > 0) return;
            done();
            if (close) s->disconnectFromHost();
        };
        // This connection outlives the answer and fires again for later ones on the same socket,
        // which is harmless to the count because done acts only once.
        QObject::connect(s, &QTcpSocket::bytesWritten, s, flushed);
        // Also checked directly, in case nothing is left to write and no further signal comes.
        flushed();
    };
    if (reply.chunkBytes <= 0) {
        socket->write(body);
        finish();
        return;
    }
    // Trickle: one piece now, the rest on a timer, for as long as the client stays connected.
    auto offset = std::make_shared<qsizetype>(0);
    // The socket owns the timer, so the trickle ends with the socket.
    auto timer = new QTimer(socket);
    timer->setInterval(reply.chunkIntervalMs);
    // connect() stores a copy of this lambda, so the offset is shared: the direct call below and
    // the timer's calls must advance the same position. A 10-byte body in pieces of 4 goes out as
    // 4, 4 and 2.
    auto step = [s = QPointer<QTcpSocket>(socket), timer, offset, body, size = reply.chunkBytes, finish] {
        if (!s) return;
        s->write(body.mid(*offset, size));
        *offset += size;
        if (*offset >= body.size()) {
            // step can be running from this timer's own signal, so the timer must not be deleted
            // on the spot.
            timer->deleteLater();
            finish();
        }
    };
    connect(timer, &QTimer::timeout, socket, step);
    step();
    // If the first piece held the whole body, step has already finished the answer and scheduled
    // the timer's deletion, so it is not started.
    if (*offset < body.size()) timer->start();
}

} // namespace orbanix::test
