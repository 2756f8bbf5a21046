// Catalog and guide records: their reading rules, their derived values and their JSON forms.

#include "models/catalog.h"
#include "models/catalog_snapshot.h"
#include "models/epg.h"
#include "shared/json_utils.h"
#include "support/records.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

#include <libdeflate.h>

using namespace orbanix;

namespace {

// A text that does not parse ends the whole run through qFatal instead of failing one test,
// because the assertions that follow would mean nothing. Callers pass temporaries and parseFile
// passes a buffer that dies on return, so the document must not depend on the text after this
// call.
json::Document parse(std::string_view text) {
    auto doc = json::Document::parse(text);
    if (!doc) qFatal("fixture is not JSON: %.*s", int(text.size()), text.data());
    return std::move(*doc);
}

// An empty file is treated like an absent one, since both reach this point as an empty byte array.
// Either one stops the run, so a sample that was not checked out cannot pass unnoticed.
json::Document parseFile(const QString& path) {
    const QByteArray bytes = test::readFile(path);
    if (bytes.isEmpty()) qFatal("missing sample %s", qPrintable(path));
    return parse(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// JSON written with single quotes, so titles with parentheses need no raw strings.
std::string sq(const char* text) {
    // Each apostrophe becomes a double quote: {'id':'5'} turns into {"id":"5"}. A fixture
    // therefore cannot hold an apostrophe inside a text, because it would end the JSON string
    // early.
    std::string s(text);
    std::replace(s.begin(), s.end(), '\'', '"');
    return s;
}

// The same conversion for data rows, whose JSON columns are QString. The source text is taken as
// UTF-8 on the way, and the tests turn it back with toStdString before parsing.
QString qsq(const char* text) {
    return QString::fromStdString(sq(text));
}

QString xtreamDir() {
    return test::corpusDir() + u"/xtream"_qs;
}

// Builds a local time in March 2025. Expected values made with it match dates written without a
// zone, which the records read as local time too.
QDateTime at(int day, int hour, int minute = 0, int second = 0) {
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second));
}

// Nothing here checks that the end follows the start, and the archive flag stays false. Tests of
// the archive queries therefore work on entries that do not carry the flag.
EpgEntry programme(const QString& title, const QDateTime& start, const QDateTime& end) {
    return EpgEntry{.title = title, .description = {}, .start = start, .end = end, .hasArchive = false};
}

// Episodes of a small series: season number -> episode ids, in the given order.
SeriesDetail seriesWith(std::initializer_list<std::pair<int, QStringList>> seasons) {
    // Seasons are kept in the order they are passed, not sorted, so a test can tell ordering by
    // season number from ordering by position.
    SeriesDetail d;
    d.series.seriesId = u"s1"_qs;
    for (const auto& [number, ids] : seasons) {
        // A season is added even when its id list is empty, and episode numbers start again at 1
        // in each season. nextAfter and seriesDetailQueries both depend on empty seasons being
        // present.
        SeasonEpisodes s{.season = number, .episodes = {}};
        int n = 0;
        for (const QString& id : ids)
            s.episodes.append(test::episode(id, {.season = number, .episodeNum = ++n}));
        d.episodes.append(s);
    }
    return d;
}

} // namespace

// Qt Test calls each private slot in turn. A slot whose name ends in _data first fills a table,
// and the slot without that suffix then runs once per row. The class has no fields, so a test
// takes its input from its own fixtures, its rows or the sample files and leaves nothing behind
// for the next one.
class TestCatalogRecords : public QObject {
    Q_OBJECT
private slots:
    // ---- categories --------------------------------------------------------------------------------

    void categoryFromJson_data() {
        // Column names and types must agree with the QFETCH lines of the test, or the run aborts
        // at the fetch. Plain string literals in the rows are stored as QString, so they fit the
        // QString columns.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("parent");
        QTest::newRow("provider form")
            << qsq("{'category_id':'5','category_name':'USA','parent_id':0}") << "5"
            << "USA" << 0;
        // Providers differ in how they type these values. The number 12 must become the text id
        // "12", and the text '3' must become the parent number 3.
        QTest::newRow("numbers as numbers")
            << qsq("{'category_id':12,'category_name':'Kids','parent_id':'3'}") << "12"
            << "Kids" << 3;
        QTest::newRow("no name") << qsq("{'category_id':'7'}") << "7"
                                 << "Sem nome" << 0;
        QTest::newRow("null name") << qsq("{'category_id':'7','category_name':null}") << "7"
                                   << "Sem nome" << 0;
        // An empty name counts as given and is kept. The default "Sem nome" is for a name that is
        // missing or null.
        QTest::newRow("empty name stays") << qsq("{'category_id':'7','category_name':''}") << "7"
                                          << "" << 0;
    }
    void categoryFromJson() {
        QFETCH(QString, json);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(int, parent);
        const auto doc = parse(json.toStdString());
        const ContentCategory c = ContentCategory::fromJson(doc.root());
        QCOMPARE(c.categoryId, id);
        QCOMPARE(c.categoryName, name);
        QCOMPARE(c.parentId, parent);
        // The JSON has no count, so a category that was just read starts at zero.
        QCOMPARE(c.count, 0);
    }

    void categoryCountIsNeverStored() {
        // copyWith replaces the fields named in its argument and carries the others over: the
        // count becomes 41 while the name and the parent 2 stay.
        const ContentCategory c =
            ContentCategory{.categoryId = u"9"_qs, .categoryName = u"Filmes"_qs, .parentId = 2}.copyWith(
                {.count = 41});
        QCOMPARE(c.count, 41);
        QCOMPARE(c.categoryName, u"Filmes"_qs);
        QCOMPARE(c.parentId, 2);
        // The whole text is compared, so a count key anywhere in it would fail the test. The 41
        // lives in memory alone.
        QCOMPARE(QString::fromStdString(c.toJson()),
                 QString::fromStdString(sq("{'category_id':'9','category_name':'Filmes','parent_id':2}")));
        // An empty change set copies the count as it is and does not reset it to zero.
        QCOMPARE(c.copyWith({}).count, 41);
    }

    void looksAdult_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("adult");
        // The match ignores case and looks for a part of the name, so "ADULT Channels" and "Canais
        // Adultos" are both caught by the same fragment.
        QTest::newRow("adult") << "ADULT Channels" << true;
        QTest::newRow("adulto") << "Canais Adultos" << true;
        QTest::newRow("xxx") << "XxX" << true;
        QTest::newRow("+18") << "Filmes +18" << true;
        QTest::newRow("18+") << "18+ only" << true;
        QTest::newRow("porn") << "Pornô" << true;
        // There is no check of word boundaries, so the fragment counts even in the middle of a
        // longer word.
        QTest::newRow("inside a word") << "Multiadulthood" << true;
        // The digits need a plus sign on one side or the other. A bare 18, as in a top-18 list,
        // does not mark the category.
        QTest::newRow("18 alone") << "Top 18 filmes" << false;
        QTest::newRow("kids") << "Infantil" << false;
    }
    void looksAdult() {
        QFETCH(QString, name);
        QFETCH(bool, adult);
        QCOMPARE(ContentCategory{.categoryName = name}.looksAdult(), adult);
    }

    void syntheticIds() {
        // The three ids are matched exactly. The second loop shows that the underscores and the
        // lower case matter, and that an id such as g_123 or an empty one is an ordinary category.
        for (const char16_t* id : {u"__all__", u"__fav__", u"__recent__"})
            QVERIFY(ContentCategory{.categoryId = QString::fromUtf16(id)}.isSynthetic());
        for (const char16_t* id : {u"all", u"__ALL__", u"g_123", u""})
            QVERIFY(!ContentCategory{.categoryId = QString::fromUtf16(id)}.isSynthetic());
    }

    // ---- channels ----------------------------------------------------------------------------------

    void channelFromProvider() {
        // The first live stream of a real 2018 provider answer.
        const auto doc = parseFile(xtreamDir() + u"/tellytv-go.xtream-codes/tnt/get_live_streams.json"_qs);
        // A default Ref reports itself as missing, so the lambda assigns on the first element and
        // leaves the value alone after that. With an empty list it would stay missing and the
        // comparisons below would fail.
        json::Ref first;
        doc.root().forEachElement([&](json::Ref e) {
            if (first.isMissing()) first = e;
        });
        const Channel c = Channel::fromJson(first);
        // Ids are compared as text whatever type the provider used, whereas num and added are
        // numbers.
        QCOMPARE(c.streamId, u"22375"_qs);
        QCOMPARE(c.num, 1);
        QCOMPARE(c.name, u"EVENT 1: UFC FIGHT NIGHT 135 EARLY PRELIMS 8/25 6:30PM EST"_qs);
        QCOMPARE(c.streamIcon, u"https://i.imgur.com/ZmsN1PN.jpg"_qs);
        QCOMPARE(c.categoryId, u"6"_qs);
        QCOMPARE(c.added, 1524588788);
        QCOMPARE(c.epgChannelId, std::nullopt);
        QCOMPARE(c.directSource, std::nullopt);
        QVERIFY(!c.tvArchive);
        QCOMPARE(c.group, QString());
    }

    void channelOptionalTexts_data() {
        // The literal is pasted into the JSON as it stands, so a row must supply its own quotes
        // when it means a text. The word MISSING is handled by the test, which then leaves both
        // keys out.
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("expected"); // "<none>" for nothing
        QTest::newRow("missing") << "MISSING"
                                 << "<none>";
        QTest::newRow("json null") << "null"
                                   << "<none>";
        // Trimming comes before the check for the word null, and that check ignores case. ' NULL '
        // is therefore absent instead of a five-letter text with blanks.
        QTest::newRow("text null") << qsq("' NULL '") << "<none>";
        QTest::newRow("empty") << qsq("''") << "<none>";
        QTest::newRow("blanks") << qsq("' \\t '") << "<none>";
        QTest::newRow("padded") << qsq("'  http://a/b.ts '") << "http://a/b.ts";
        // A number is accepted and turned into its text, so a provider that sends 42 unquoted is
        // not treated as sending nothing.
        QTest::newRow("number") << "42"
                                << "42";
        // The doubled backslashes leave the escapes for the JSON parser to resolve. The no-break
        // space in front and the em space behind must be trimmed just like ordinary blanks.
        QTest::newRow("unicode blank") << "\"\\u00a0http://a\\u2003\""
                                       << "http://a";
    }
    void channelOptionalTexts() {
        QFETCH(QString, literal);
        QFETCH(QString, expected);
        const std::optional<QString> want = expected == u"<none>" ? std::nullopt : std::optional(expected);
        // Both keys get the same literal, so each row checks that the two fields follow one
        // reading rule.
        const std::string body = literal == u"MISSING"
                                     ? std::string("{}")
                                     : sq("{'direct_source':") + literal.toStdString() +
                                           sq(",'epg_channel_id':") + literal.toStdString() + "}";
        const auto doc = parse(body);
        const Channel c = Channel::fromJson(doc.root());
        QCOMPARE(c.directSource, want);
        QCOMPARE(c.epgChannelId, want);
    }

    // Records keep their optional texts in one pointer each; what goes in must come back out, through
    // copies, moves and assignments, whether it was absent, a null text, an empty one or a real one.
    void optionalTextKeepsWhatItWasGiven_data() {
        // Null and empty are separate rows because both hold a value and compare equal as QString.
        // Only isNull tells them apart, and that difference has to survive too.
        QTest::addColumn<std::optional<QString>>("given");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("null text") << std::optional<QString>(QString());
        QTest::newRow("empty text") << std::optional<QString>(u""_qs);
        QTest::newRow("text") << std::optional<QString>(u"Notícias ✓"_qs);
    }
    void optionalTextKeepsWhatItWasGiven() {
        QFETCH(std::optional<QString>, given);
        // A QCOMPARE that fails inside this lambda returns from the lambda only. The test is
        // marked as failed, but the calls after it still run. The has_value comparison comes first
        // so that neither side is dereferenced when one of them is absent.
        auto same = [&](const OptionalText& t) {
            QCOMPARE(t.has_value(), given.has_value());
            if (!given) return;
            QCOMPARE(*t, *given);
            // QString treats null and empty as equal, so the comparison above would not notice one
            // turning into the other.
            QCOMPARE(t->isNull(), given->isNull());
        };
        OptionalText original = given;
        same(original);
        QVERIFY(original == given);
        // The conversion back to std::optional must give what went in, including absence.
        QCOMPARE(std::optional<QString>(original), given);

        OptionalText copy = original;
        original = std::nullopt;
        same(copy); // a copy outlives the text it was taken from
        QVERIFY(!original.has_value());

        // Assigning through a reference makes this a self-assignment. The held text must not be
        // released before it is copied, or the check below would read a dead one.
        OptionalText& alias = copy;
        copy = alias;
        same(copy);
        // From here on the text belongs to moved. The source is not read again, so the test makes
        // no promise about what a move leaves behind.
        OptionalText moved = std::move(copy);
        same(moved);

        // The same rules seen from inside a record: twin is copied before m changes, so it must
        // keep the given text while m gets its own. No row supplies "other", so the two movies
        // always differ at the end.
        Movie m;
        m.plot = moved;
        const Movie twin = m;
        m.plot = u"other"_qs;
        same(twin.plot);
        QCOMPARE(twin == m, false);
        QCOMPARE(OptionalText(u"other"_qs) == m.plot, true);
        // Absent and empty are different values for operator==, although both show nothing to a
        // reader.
        QCOMPARE(OptionalText() == OptionalText(u""_qs), false);
    }

    void channelTolerantScalars_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("num");
        QTest::addColumn<bool>("archive");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("adult");
        QTest::newRow("numbers") << qsq("{'num':4,'tv_archive':1,'tv_archive_duration':7,'is_adult':0}") << 4
                                 << true << 7 << false;
        // Flags and numbers sent as text read the same as the plain ones: '12' gives 12 and '1'
        // gives true.
        QTest::newRow("texts")
            << qsq("{'num':'12','tv_archive':'1','tv_archive_duration':'3','is_adult':'1'}") << 12 << true
            << 3 << true;
        // Blanks around a value are dropped before it is read, and 'yes' counts as true. The adult
        // flag is missing from this row and falls back to false.
        QTest::newRow("padded texts") << qsq("{'num':' 5 ','tv_archive':' yes ','tv_archive_duration':' 2'}")
                                      << 5 << true << 2 << false;
        QTest::newRow("booleans") << qsq("{'tv_archive':true,'is_adult':false}") << 0 << true << 0 << false;
        // Values that cannot be read give the default instead of an error. The flag accepts '1'
        // but not '2', and a list or a map in place of a scalar gives 0 or false.
        QTest::newRow("garbage") << qsq("{'num':'x','tv_archive':'2','tv_archive_duration':[],'is_adult':{}}")
                                 << 0 << false << 0 << false;
        // A real number is rounded for num, so 2.5 gives 3. A flag does not accept a real, so 1.0
        // stays false although the integer 1 is true.
        QTest::newRow("real number") << qsq("{'num':2.5,'tv_archive':1.0}") << 3 << false << 0 << false;
    }
    void channelTolerantScalars() {
        QFETCH(QString, json);
        QFETCH(int, num);
        QFETCH(bool, archive);
        QFETCH(int, days);
        QFETCH(bool, adult);
        const auto doc = parse(json.toStdString());
        const Channel c = Channel::fromJson(doc.root());
        QCOMPARE(c.num, num);
        QCOMPARE(c.tvArchive, archive);
        QCOMPARE(c.tvArchiveDuration, days);
        QCOMPARE(c.isAdult, adult);
    }

    void matchKey_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Bracketed tags, a bare quality word and letter case must not affect the key, so that one
        // channel listed at two qualities is recognised as the same.
        QTest::newRow("quality tags") << "Globo SP (FHD) [Alternativo]"
                                      << "GLOBO SP HD" << true;
        QTest::newRow("accents") << "Ação Filmes"
                                 << "acao filmes" << true;
        // The digit belongs to the name and stays in the key. Without it, numbered sister channels
        // would merge into one.
        QTest::newRow("different") << "ESPN 2"
                                   << "ESPN" << false;
        QTest::newRow("only tags") << "[HD]"
                                   << "FHD" << false; // empty keys never match
    }
    void matchKey() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        const QString ka = Channel{.name = a}.matchKey();
        const QString kb = Channel{.name = b}.matchKey();
        // Equality alone is not enough: two names made only of tags would both give an empty key
        // and look alike, so the key must also have something in it.
        QCOMPARE(!ka.isEmpty() && ka == kb, same);
    }

    // ---- movies and series -------------------------------------------------------------------------

    void movieFromJson() {
        // One record gathers several habits of providers: an id sent as a number, a decimal comma,
        // padded texts, the word null as a text, an empty text and a real null.
        const auto doc =
            parse(sq("{'stream_id':18253,'name':'Duna (2021) (2021)','rating':'7,5','added':'1519215426',"
                     "'category_id':'108','stream_icon':'http://x/p.jpg','plot':'  Um deserto. "
                     "','cast':'null','is_adult':'0',"
                     "'genre':'','release_date':'2021-10-21','duration':' 02:35:00 "
                     "','youtube_trailer':'abc','backdrop':null}"));
        const Movie m = Movie::fromJson(doc.root());
        QCOMPARE(m.streamId, u"18253"_qs);
        // The year stood twice in the name and the repeat is dropped. The second movie below shows
        // that this needs equal years: (2021) (2022) is left as it is.
        QCOMPARE(m.name, u"Duna (2021)"_qs);
        // The decimal comma is read as a point, so '7,5' becomes 7.5 and not 7 or 0.
        QCOMPARE(m.rating, 7.5);
        QCOMPARE(m.added, 1519215426);
        // The fixture has no extension, so the default applies. One that is given keeps its case,
        // as MKV does below.
        QCOMPARE(m.containerExtension, u"mp4"_qs);
        QCOMPARE(m.plot, u"Um deserto."_qs);
        QCOMPARE(m.cast, std::nullopt);
        QCOMPARE(m.genre, std::nullopt);
        QCOMPARE(m.duration, u"02:35:00"_qs);
        QCOMPARE(m.backdrop, std::nullopt);
        QVERIFY(!m.isAdult);

        const auto other = parse(sq("{'name':'Duna (2021) (2022)','container_extension':'MKV','rating':''}"));
        const Movie n = Movie::fromJson(other.root());
        QCOMPARE(n.name, u"Duna (2021) (2022)"_qs);
        QCOMPARE(n.containerExtension, u"MKV"_qs);
        // An empty rating reads as 0.0 here because there is no earlier value to fall back on.
        // mergeDetails, in contrast, keeps the rating of its base.
        QCOMPARE(n.rating, 0.0);
    }

    void movieMergeDetails() {
        // Each field that the detail answer may replace starts with a value marked old or
        // otherwise different, so the checks can tell a replaced field from a kept one.
        const auto catalog = parse(
            sq("{'stream_id':'1167019','name':'72 Hours','stream_icon':'old.jpg',"
               "'category_id':'252','container_extension':'mkv','rating':5.0,'added':1784965972,'is_adult':1,"
               "'plot':'old plot','genre':'old genre','backdrop':'old.jpg','duration':'old'}"));
        const Movie base = Movie::fromJson(catalog.root());
        const auto answer = parseFile(xtreamDir() + u"/panelr-for-iptvboss/get_vod_info.json"_qs);
        // The merge returns a new movie and leaves base as it was. The later cases rely on this,
        // as they merge other answers into the same base.
        const Movie m = base.mergeDetails(answer.root());
        // Id, category, added time and the adult flag come from the catalog entry, whatever the
        // detail answer says. They tie the movie to its place in the list.
        QCOMPARE(m.streamId, base.streamId);
        QCOMPARE(m.categoryId, base.categoryId);
        QCOMPARE(m.added, base.added);
        QCOMPARE(m.isAdult, true);
        QCOMPARE(m.name, u"72 HOURS (2026)"_qs);
        QCOMPARE(m.streamIcon, u"https://image.tmdb.org/t/p/w400/9Bu1PW2R1XayqRqnl0aDOgMcrdS.jpg"_qs);
        QCOMPARE(m.containerExtension, u"mp4"_qs);
        // The rating of the answer replaces the 5.0 of the catalog, with its fraction kept in
        // full.
        QCOMPARE(m.rating, 6.115);
        QCOMPARE(m.director, u"Tim Story"_qs);
        QCOMPARE(m.releaseDate, u"2026-07-20"_qs);
        QCOMPARE(m.duration, u"01:42:00"_qs);
        QCOMPARE(m.youtubeTrailer, u"N-J-HR3quc4"_qs);
        QCOMPARE(m.backdrop, u"https://image.tmdb.org/t/p/w780/hL5EIk48251OXlbIbRJq3yaBHk8.jpg"_qs);
        QVERIFY(m.cast->startsWith(u"Kevin Hart,Marcello Hernández"));

        // Fallback keys; texts the answer lacks are cleared, the rating kept.
        const auto sparse = parse(sq("{'info':{'description':'desc','actors':'A, B','release_date':'2020',"
                                     "'rating':null,'backdrop_path':[]},'movie_data':{'name':'  '}}"));
        // The name in this answer is only blanks, so "72 Hours" stays, as do the icon and the
        // extension. The optional texts behave differently: the plot is read from description and
        // the cast from actors, while genre, duration and backdrop lose their old values. The
        // empty backdrop_path list counts as no backdrop.
        const Movie s = base.mergeDetails(sparse.root());
        QCOMPARE(s.name, u"72 Hours"_qs);
        QCOMPARE(s.streamIcon, u"old.jpg"_qs);
        QCOMPARE(s.containerExtension, u"mkv"_qs);
        QCOMPARE(s.rating, 5.0);
        QCOMPARE(s.plot, u"desc"_qs);
        QCOMPARE(s.cast, u"A, B"_qs);
        QCOMPARE(s.releaseDate, u"2020"_qs);
        QCOMPARE(s.genre, std::nullopt);
        QCOMPARE(s.duration, std::nullopt);
        QCOMPARE(s.backdrop, std::nullopt);

        // A rating that is not a number counts as not given, so the 5.0 of the base stays and is
        // not overwritten with zero.
        const auto badRating = parse(sq("{'info':{'rating':'n/a'}}"));
        QCOMPARE(base.mergeDetails(badRating.root()).rating, 5.0);
        // PHP panels send an empty list for an empty map.
        const auto emptyList = parse(sq("{'info':[],'movie_data':[]}"));
        QCOMPARE(base.mergeDetails(emptyList.root()).name, u"72 Hours"_qs);
    }

    void wrongDetailShapesFail_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("info string") << qsq("{'info':'x'}");
        // A list with something in it is refused, while the empty list in movieMergeDetails is
        // accepted as an empty map.
        QTest::newRow("info list") << qsq("{'info':[{'plot':'x'}]}");
        QTest::newRow("movie_data number") << qsq("{'info':{},'movie_data':3}");
    }
    void wrongDetailShapesFail() {
        QFETCH(QString, json);
        const auto doc = parse(json.toStdString());
        // A wrong shape has to raise RecordTypeError and not give a half-filled record, so the
        // caller can tell a broken answer from a sparse one.
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, Movie{}.mergeDetails(doc.root()));
        // The movie_data row has a valid info map and is wrong only in a key that belongs to
        // movies. Series and Episode are therefore checked with the two rows whose info itself is
        // wrong.
        if (!json.contains(u"movie_data")) {
            QVERIFY_THROWS_EXCEPTION(RecordTypeError, Series{}.mergeDetails(doc.root()));
            QVERIFY_THROWS_EXCEPTION(RecordTypeError, Episode::fromJson(doc.root()));
        }
    }

    void seriesFromJsonAndMerge() {
        const auto list =
            parse(sq("{'series_id':2,'name':'Ash Vs Evil Dead','cover':'c.jpg','category_id':'113',"
                     "'rating':'8','last_modified':'1530853152','releaseDate':'2015','episode_run_time':'0','"
                     "director':''}"));
        const Series s = Series::fromJson(list.root());
        QCOMPARE(s.seriesId, u"2"_qs);
        QCOMPARE(s.rating, 8.0);
        QCOMPARE(s.lastModified, 1530853152);
        // The list answer spells this key in camel case, and it is read when release_date is
        // absent. When both are present, as in the small fixture below, release_date wins: 2016
        // and not 2015.
        QCOMPARE(s.releaseDate, u"2015"_qs);
        // The run time is a text, not a number, so '0' is a value that was given and stays. The
        // empty director, on the other hand, becomes absent.
        QCOMPARE(s.episodeRunTime, u"0"_qs);
        QCOMPARE(s.director, std::nullopt);
        const auto both = parse(sq("{'release_date':'2016','releaseDate':'2015'}"));
        QCOMPARE(Series::fromJson(both.root()).releaseDate, u"2016"_qs);

        const auto answer =
            parseFile(xtreamDir() + u"/panelr-for-iptvboss/get_series_info.seasons1-2.json"_qs);
        // As with movies, the id, the category and the last change come from the list entry, and
        // the descriptive fields come from the answer. The name changes completely here because
        // the answer describes another show, which makes each source easy to recognise.
        const Series m = s.mergeDetails(answer.root());
        QCOMPARE(m.seriesId, s.seriesId);
        QCOMPARE(m.categoryId, s.categoryId);
        QCOMPARE(m.lastModified, s.lastModified);
        QCOMPARE(m.name, u"24"_qs);
        QCOMPARE(m.cover, u"https://image.tmdb.org/t/p/w400/iq6yrZ5LEDXf1ArCOYLq8PIUBpV.jpg"_qs);
        QCOMPARE(m.rating, 7.0);
        QCOMPARE(m.releaseDate, u"2001-11-06"_qs);
        QCOMPARE(m.episodeRunTime, u"45"_qs);
        QCOMPARE(m.director, u"Robert Cochran,Joel Surnow"_qs);
        QCOMPARE(m.backdrop, u"https://image.tmdb.org/t/p/w780/be6mDIMv7cg8duWkcYVnTB8rphO.jpg"_qs);
    }

    // ---- episodes ----------------------------------------------------------------------------------

    void episodeFromProvider() {
        const auto answer =
            parseFile(xtreamDir() + u"/panelr-for-iptvboss/get_series_info.seasons1-2.json"_qs);
        json::Ref first;
        // Episodes are grouped in a map whose keys are season numbers written as text, so season 1
        // is looked up as "1". The lambda keeps the first element, as in channelFromProvider.
        answer.root()["episodes"]["1"].forEachElement([&](json::Ref e) {
            if (first.isMissing()) first = e;
        });
        const Episode e = Episode::fromJson(first);
        QCOMPARE(e.id, u"1207853"_qs);
        QCOMPARE(e.episodeNum, 1);
        QCOMPARE(e.image, u"https://image.tmdb.org/t/p/w400/kJw4YTgY68DSQ7oSF3W5p11mP7h.jpg"_qs);
        QVERIFY(e.plot->startsWith(u"Moments after discovering his daughter"));
        QVERIFY(e.hasRealTitle());

        // Cached form: top-level keys win, a top-level number that does not parse falls back to `info`.
        const auto cached = parse(sq("{'id':'9','season':'2','episode_num':'5','plot':'top','image':'',"
                                     "'duration_secs':'abc','rating':'8,5','info':{'plot':'nested','movie_"
                                     "image':'n.jpg','duration_secs':2700,"
                                     "'rating':3}}"));
        const Episode c = Episode::fromJson(cached.root());
        // No title was given, so the default is used. hasRealTitle then returns true for it,
        // because it tests for the look of an episode code and not for where the title came from.
        QCOMPARE(c.title, u"Episódio"_qs);
        QVERIFY(c.hasRealTitle());
        // The label is built from the season and the episode number, both of which arrived here as
        // text: '2' and '5'.
        QCOMPARE(c.label(), u"T2 E5"_qs);
        QCOMPARE(c.plot, u"top"_qs);
        // An empty image at the top level does not hide the nested one, so n.jpg is used. The plot
        // at the top level is a real text and therefore wins over the nested one.
        QCOMPARE(c.image, u"n.jpg"_qs);
        // 'abc' cannot be read as a number, so the 2700 from info is taken. The rating goes the
        // other way: '8,5' does parse, so the nested 3 is ignored.
        QCOMPARE(c.durationSecs, 2700);
        QCOMPARE(c.rating, 8.5);
        QCOMPARE(c.containerExtension, u"mp4"_qs);
        // Written back without `info`, it reads back the same.
        const auto again = parse(c.toJson());
        // The cached form has no info map, so each value found there must have moved to the top
        // level when written. Otherwise it would be lost after one round.
        QCOMPARE(Episode::fromJson(again.root()), c);
    }

    void hasRealTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("real");
        // A title that is nothing but a season and episode code says no more than the label does.
        // The code may be in upper or lower case, have a blank in the middle, use an x, or lack
        // the season.
        QTest::newRow("S01E05") << "S01E05" << false;
        QTest::newRow("s1 e5") << "s1 e5" << false;
        QTest::newRow("1x05") << "1x05" << false;
        QTest::newRow("E05") << "E05" << false;
        QTest::newRow("padded") << "  S2 E10  " << false;
        QTest::newRow("x12") << "x12" << false;
        // The number of digits is limited: a season of four digits or an episode of five no longer
        // looks like a code, and the title is taken as real.
        QTest::newRow("four-digit season") << "S1000E1" << true;
        QTest::newRow("five-digit episode") << "E12345" << true;
        // The code has to fill the whole title apart from blanks around it. Any further text makes
        // the title worth showing.
        QTest::newRow("named") << "S01E05 - Pilot" << true;
        QTest::newRow("word") << "Episódio" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
    }
    void hasRealTitle() {
        QFETCH(QString, title);
        QFETCH(bool, real);
        Episode e;
        e.title = title;
        QCOMPARE(e.hasRealTitle(), real);
    }

    void nextAfter_data() {
        QTest::addColumn<int>("season");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("next"); // empty for nothing
        QTest::newRow("within season") << 1 << "a"
                                       << "b";
        QTest::newRow("last of season 1") << 1 << "c"
                                          << "d";
        QTest::newRow("last of last season") << 5 << "f"
                                             << "";
        // An id that is not found in its own season is treated like the last one there, so the
        // search goes on to the first episode of season 2.
        QTest::newRow("id not in its season") << 1 << "zz"
                                              << "d";
        // In the map, season 5 stands right after season 2. The next season is chosen by number,
        // so "e" leads to "g" in season 3 and not to "f".
        QTest::newRow("seasons by number, not map order") << 2 << "e"
                                                          << "g";
        // The search looks at one following season and stops. Season 4 is empty, so there is
        // nothing next, although season 5 has an episode.
        QTest::newRow("following season empty") << 3 << "g"
                                                << "";
        // Being empty does not stop a season from being the starting point: from season 4 the next
        // number is 5, which begins with "f".
        QTest::newRow("from an empty season") << 4 << "x"
                                              << "f";
        // The id exists in season 1, but the season decides where the search begins. A season the
        // series does not have gives nothing.
        QTest::newRow("unknown season") << 9 << "a"
                                        << "";
    }
    void nextAfter() {
        QFETCH(int, season);
        QFETCH(QString, id);
        QFETCH(QString, next);
        // Season 4 is empty, and season 3 comes last in the map.
        const SeriesDetail d = seriesWith({{1, {u"a"_qs, u"b"_qs, u"c"_qs}},
                                           {2, {u"d"_qs, u"e"_qs}},
                                           {5, {u"f"_qs}},
                                           {4, {}},
                                           {3, {u"g"_qs}}});
        // The look-up needs only the id and the season, so the other fields of the episode stay at
        // their defaults.
        Episode e;
        e.id = id;
        e.season = season;
        const auto got = d.nextAfter(e);
        // An absent result is compared as an empty text, which is why the rows write "" for
        // nothing. No episode in the fixture has an empty id, so the two cannot be confused.
        QCOMPARE(got ? got->id : QString(), next);
    }

    void seriesDetailQueries() {
        const SeriesDetail d = seriesWith({{2, {u"c"_qs}}, {1, {u"a"_qs, u"b"_qs}}, {0, {}}});
        // The seasons were given as 2, 1, 0 and come back in ascending order. The empty season 0
        // is listed too, although it adds nothing to the total of 1 + 2 + 0 episodes.
        QCOMPARE(d.seasons(), (QList<int>{0, 1, 2}));
        QCOMPARE(d.totalEpisodes(), 3);
        QCOMPARE(d.episodeById(u"b"_qs)->season, 1);
        QCOMPARE(d.episodeById(u"x"_qs), std::nullopt);
        // Asking for a season that does not exist gives an empty list and not an error.
        QCOMPARE(d.episodesOf(7), QList<Episode>{});
    }

    void seriesDetailFromJson() {
        const auto doc = parse(
            sq("{'series':{'series_id':'7','name':'X'},'episodes':{"
               "'2':[{'id':'b1'},3,'x',{'id':'b2'}],'1':[{'id':'a1'}],'abc':[{'id':'z'}],'02':[{'id':'b3'}],"
               "'4':'not a list'}}"));
        const auto d = SeriesDetail::fromJson(doc.root());
        QVERIFY(d);
        QCOMPARE(d->series.seriesId, u"7"_qs);
        // Five keys make four seasons, because "2" and "02" are the same number. They stand in the
        // order 2, 1, 0, 4, which is the order in which each number first appeared.
        QCOMPARE(d->episodes.size(), 4);
        QCOMPARE(d->episodes[0].season, 2); // "02" replaced "2" in its place
        QCOMPARE(d->episodes[0].episodes.size(), 1);
        QCOMPARE(d->episodes[0].episodes[0].id, u"b3"_qs);
        // A key that is not a number, here 'abc', is filed under season 0, so its episodes are
        // kept.
        QCOMPARE(d->episodes[2].season, 0);
        QCOMPARE(d->episodes[3].season, 4);
        // A season whose value is not a list still exists, but without episodes.
        QVERIFY(d->episodes[3].episodes.isEmpty());

        // Written and read back, byte for byte.
        const std::string text = d->toJson();
        const auto again = parse(text);
        const auto back = SeriesDetail::fromJson(again.root());
        QVERIFY(back);
        QCOMPARE(*back, *d);
        QCOMPARE(back->toJson(), text);

        // Each text breaks one requirement: the series is missing, the series is a list, the
        // episodes are a list, or an episode has a wrong info. In the last case Episode::fromJson
        // throws by itself, yet here the caller gets an empty result and no exception.
        for (const std::string& bad :
             {sq("{'episodes':{}}"), sq("{'series':[],'episodes':{}}"), sq("{'series':{},'episodes':[]}"),
              sq("{'series':{},'episodes':{'1':[{'info':'x'}]}}")}) {
            const auto b = parse(bad);
            QVERIFY2(!SeriesDetail::fromJson(b.root()), bad.c_str());
        }
        // Leaving the episodes out is allowed and gives zero, unlike the list in the loop above,
        // which is refused.
        const auto noEpisodes = parse(sq("{'series':{'series_id':'1'}}"));
        QCOMPARE(SeriesDetail::fromJson(noEpisodes.root())->totalEpisodes(), 0);
    }

    // ---- catalog -----------------------------------------------------------------------------------

    void emptyCatalogs() {
        const auto none = parse("{}");
        const Catalog c = Catalog::fromJson(none.root());
        QVERIFY(c.isEmpty());
        // Without a sync time the catalog counts as synced at the start of the epoch, so it looks
        // older than any real sync instead of having an invalid date.
        QCOMPARE(c.syncedAt, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        QVERIFY(Catalog::empty()->isEmpty());
        // The pointers are compared, not the contents: repeated calls return one shared instance.
        QCOMPARE(Catalog::empty().get(), Catalog::empty().get());

        // A map or a text where a list belongs reads as an empty list, and a date that cannot be
        // read falls back to the epoch. A damaged part does not make the rest unreadable.
        const auto onlyCategories = parse(sq("{'live_categories':[{'category_id':'1'}],'channels':{},"
                                             "'movies':'x','synced_at':'yesterday'}"));
        const Catalog k = Catalog::fromJson(onlyCategories.root());
        // Categories do not count here: with one category and no channels, movies or series, the
        // catalog is still empty.
        QVERIFY(k.isEmpty());
        QCOMPARE(k.liveCategories.size(), 1);
        QCOMPARE(k.syncedAt, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    }

    void catalogRoundTripIsByteExact() {
        // The cache file's own form: every key in its place, reals with a fraction, absent texts as null.
        const std::string cache =
            "{\"synced_at\":\"2025-03-01T20:00:00.000\","
            "\"live_categories\":[{\"category_id\":\"g_1\",\"category_name\":\"Notícias\",\"parent_id\":0}],"
            "\"movie_categories\":[],\"series_categories\":[{\"category_id\":\"3\",\"category_name\":"
            "\"Drama\",\"parent_id\":1}],"
            "\"channels\":[{\"stream_id\":\"m3u_9\",\"name\":\"Canal "
            "\\\"A\\\"\",\"num\":1,\"stream_icon\":\"\",\"category_id\":\"g_1\","
            "\"epg_channel_id\":null,\"tv_archive\":false,\"tv_archive_duration\":0,\"direct_source\":\"http:"
            "//h/a.ts\","
            "\"added\":0,\"is_adult\":false,\"group\":\"Notícias\"}],"
            "\"movies\":[{\"stream_id\":\"5\",\"name\":\"Duna "
            "(2021)\",\"stream_icon\":\"p.jpg\",\"category_id\":\"2\","
            "\"container_extension\":\"mkv\",\"rating\":7.5,\"added\":1519215426,\"is_adult\":true,\"plot\":"
            "\"Areia 🏜\","
            "\"cast\":null,\"director\":null,\"genre\":\"Sci-Fi\",\"release_date\":null,\"duration\":null,"
            "\"youtube_trailer\":null,\"backdrop\":\"b.jpg\"}],"
            "\"series\":[{\"series_id\":\"8\",\"name\":\"Dark\",\"cover\":\"c.jpg\",\"category_id\":\"3\","
            "\"rating\":8.0,"
            "\"last_modified\":1530853152,\"plot\":null,\"cast\":null,\"director\":null,\"genre\":null,"
            "\"release_date\":\"2017\",\"episode_run_time\":\"50\",\"youtube_trailer\":null,\"backdrop\":"
            "null}]}";
        const auto doc = parse(cache);
        const Catalog c = Catalog::fromJson(doc.root());
        // The text has no zone, so it is read as local time and compared with a local time.
        QCOMPARE(c.syncedAt, QDateTime(QDate(2025, 3, 1), QTime(20, 0)));
        QCOMPARE(c.channels.size(), 1);
        QCOMPARE(c.movies[0].rating, 7.5);
        QCOMPARE(c.series[0].releaseDate, u"2017"_qs);
        // Comparing the bytes fixes the order of the keys, the fraction in 7.5 and 8.0, the
        // milliseconds of the sync time and the writing of accents and emoji without escapes. A
        // change in any of these would alter existing cache files.
        QCOMPARE(c.toJson(), cache);
    }

    // The records form gives what reading the JSON gives: every field, null apart from empty, absent apart
    // from both, repeated and long texts, and no category counts.
    void recordsFormReadsBackAsTheJsonDoes() {
        Catalog c;
        c.syncedAt = QDateTime(QDate(2025, 3, 1), QTime(20, 0, 5));
        const QString longText =
            u"Uma sinopse bem longa, com acentos e emoji 🎬, repetida em vários filmes"_qs;
        // The movies vary their fields in different rhythms so that many combinations occur.
        // Ratings run from -3 for i = 0 to 71.75 for i = 299. Four out of five added times are
        // negative and far beyond 32 bits, such as -1099511627776 for i = 1. Plot is absent for
        // every third movie, and genre alternates between empty and null but is always present.
        for (int i = 0; i < 300; ++i) {
            c.movies.append(Movie{.streamId = QString::number(i),
                                  .name = u"Filme "_qs + QString::number(i),
                                  .streamIcon = i % 2 ? QString() : u""_qs,
                                  .categoryId = QString::number(i % 7),
                                  .containerExtension = i % 3 ? u"mkv"_qs : u"mp4"_qs,
                                  .rating = i * 0.25 - 3,
                                  .added = i % 5 ? -int64_t(i) << 40 : int64_t(i),
                                  .isAdult = i % 4 == 0,
                                  .plot = i % 3 == 0 ? OptionalText() : OptionalText(longText),
                                  .genre = i % 2 ? OptionalText(QString()) : OptionalText(u""_qs)});
        }
        // The count of 9 is there to be lost. The second category covers an empty id, a null name
        // and a negative parent.
        c.liveCategories = {
            ContentCategory{.categoryId = u"1"_qs, .categoryName = u"Notícias"_qs, .count = 9},
            ContentCategory{.categoryId = u""_qs, .categoryName = QString(), .parentId = -2}};
        // The first channel fills the fields that the second leaves at their defaults, including a
        // header with an empty value. The second has a guide id that is present but empty, which
        // must not come back as absent.
        c.channels = {Channel{.streamId = u"m3u_1"_qs,
                              .name = u"Canal \"A\""_qs,
                              .num = -1,
                              .epgChannelId = u"a.br"_qs,
                              .tvArchive = true,
                              .tvArchiveDuration = 7,
                              .directSource = u"http://h/a.ts"_qs,
                              .added = 1519215426,
                              .group = u"Notícias"_qs,
                              .httpHeaders = {{u"User-Agent"_qs, u"VLC"_qs}, {u"Referer"_qs, u""_qs}}},
                      Channel{.streamId = u"2"_qs, .name = u"Sem guia"_qs, .epgChannelId = u""_qs}};
        c.series = {Series{.seriesId = u"8"_qs,
                           .name = u"Dark"_qs,
                           .rating = 8.25,
                           .lastModified = 1530853152,
                           .releaseDate = u"2017"_qs,
                           .episodeRunTime = QString(),
                           .backdrop = longText}};

        // Losslessly, for a catalog as a sync makes it and as reading the cache makes it.
        const std::string json = c.toJson();
        // The catalog as read from the cache is checked apart from the one built above, because
        // passing through JSON may change details such as null texts. The records form must
        // preserve either one.
        const std::optional<Catalog> fromJson = Catalog::fromJsonText(json);
        QVERIFY(fromJson);
        QCOMPARE(catalog_snapshot::decode(catalog_snapshot::encode(*fromJson, "s"), "s"), fromJson);
        const QByteArray form = catalog_snapshot::encode(c, "source-1");
        const std::optional<Catalog> back = catalog_snapshot::decode(form, "source-1");
        QVERIFY(back);
        // The expected value is a copy with its count set to zero, since the records form leaves
        // counts out just as the JSON does.
        Catalog uncounted = c;
        uncounted.liveCategories[0].count = 0;
        QCOMPARE(*back, uncounted);
        QCOMPARE(back->toJson(), json);
        QCOMPARE(back->liveCategories[0].count, 0);
        QCOMPARE(back->syncedAt, c.syncedAt);
        // The comparison of whole catalogs cannot see a null text turning into an empty one,
        // because QString holds them equal. This loop checks that difference for each movie.
        for (qsizetype i = 0; i < c.movies.size(); ++i) {
            const Movie& m = back->movies[i];
            QCOMPARE(m.streamIcon.isNull(), c.movies[i].streamIcon.isNull());
            QCOMPARE(m.plot.has_value(), c.movies[i].plot.has_value());
            // Genre may be dereferenced without a check, because the loop that built the movies
            // gave each one a genre, null or empty.
            QCOMPARE(m.genre->isNull(), c.movies[i].genre->isNull());
            QCOMPARE(m.rating, c.movies[i].rating); // bit for bit
        }
        QVERIFY(back->liveCategories[1].categoryName.isNull());
        QVERIFY(!back->channels[1].epgChannelId->isNull());
        QCOMPARE(back->channels[0].httpHeaders, c.channels[0].httpHeaders);
        // The categories and channels alone, for a look-up that needs nothing else.
        const std::optional<Catalog> head =
            catalog_snapshot::decode(form, "source-1", catalog_snapshot::Part::channels);
        QVERIFY(head);
        QCOMPARE(head->channels, back->channels);
        QCOMPARE(head->liveCategories, back->liveCategories);
        QVERIFY(head->movies.isEmpty() && head->series.isEmpty());
        // The source is checked for a partial read as well, so a quick look-up cannot return the
        // channels of another source.
        QCOMPARE(catalog_snapshot::decode(form, "source-2", catalog_snapshot::Part::channels), std::nullopt);
        // Repeated short texts are made once and shared; long ones each have their own.
        QVERIFY(back->movies[0].categoryId.constData() == back->movies[7].categoryId.constData());
        // The JSON spells out each key for all 300 movies and the long plot for 200 of them. The
        // records form has to come out at less than half that size.
        QVERIFY(form.size() < qsizetype(json.size()) / 2);
    }

    // Anything but a whole form made for the same source is refused, however it was damaged.
    void recordsFormRefusesWhatIsNotItsOwn_data() {
        QTest::addColumn<QString>("damage");
        // The row names are also the values that the test compares to pick the damage. A name that
        // matches no branch would leave the form whole, and the final check would then fail.
        for (const char* row : {"another source", "empty", "cut in the header", "cut in the body",
                                "one more byte", "one body byte changed", "other magic", "other version",
                                "body cut with its checksum made to match",
                                "count past the end with its checksum made to match",
                                "text past the end with its checksum made to match"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }
    void recordsFormRefusesWhatIsNotItsOwn() {
        QFETCH(QString, damage);
        Catalog c;
        // Two channels and no categories: the branch that changes the count looks for exactly this
        // 2.
        c.channels = {Channel{.streamId = u"1"_qs, .name = u"Um"_qs},
                      Channel{.streamId = u"2"_qs, .name = u"Dois"_qs}};
        const QByteArray source = "src";
        QByteArray form = catalog_snapshot::encode(c, source);
        // The undamaged form must decode first. Otherwise each row would pass simply because
        // nothing decodes.
        QVERIFY(catalog_snapshot::decode(form, source));
        // Header: 8 magic, 4 version, 4 source length, the source, 8 body length, 4 checksum.
        const qsizetype bodyAt = 16 + source.size() + 12;
        // Puts a changed body behind a header that fits it. The magic, the version and the source
        // are kept, then the new length and checksum are written, lowest byte first. Such a form
        // passes the header checks, so the refusal has to come from the code that reads the body.
        const auto reseal = [&](QByteArray body) {
            QByteArray head = form.left(bodyAt - 12);
            for (int i = 0; i < 8; ++i)
                head.append(char(uint64_t(body.size()) >> (8 * i)));
            // The checksum is a CRC-32 over the body alone, starting from 0. The header is not
            // part of it.
            const uint32_t crc = libdeflate_crc32(0, body.constData(), size_t(body.size()));
            for (int i = 0; i < 4; ++i)
                head.append(char(crc >> (8 * i)));
            return head + body;
        };
        const QByteArray body = form.mid(bodyAt);
        // The source asked for normally equals the one in the form. The first branch changes it to
        // a text of the same length that differs in the last letter, so comparing lengths would
        // not be enough to refuse it.
        QByteArrayView asked = source;
        if (damage == u"another source")
            asked = "srd";
        else if (damage == u"empty")
            form.clear();
        else if (damage == u"cut in the header")
            form.truncate(bodyAt - 3);
        else if (damage == u"cut in the body")
            form.chop(2);
        else if (damage == u"one more byte")
            form.append('\0');
        else if (damage == u"one body byte changed")
            form[bodyAt + 5] = char(form[bodyAt + 5] ^ 0x20);
        else if (damage == u"other magic")
            form[0] = 'X';
        else if (damage == u"other version")
            form[8] = char(form[8] + 1);
        else if (damage == u"body cut with its checksum made to match")
            form = reseal(body.chopped(3));
        // The body begins with the sync time's text, then the three category lists' counts, then the
        // channels' count.
        else if (damage == u"count past the end with its checksum made to match") {
            QByteArray b = body;
            // The first byte holds the length of the sync time's text as twice the length plus 4.
            // A value of 50, for example, would mean (50 - 4) / 2 = 23 bytes, and the channel
            // count would be at 1 + 23 + 3 = 27. The 3 skips the category counts, one byte each
            // because the lists are empty.
            const qsizetype countAt = 1 + (uchar(b[0]) - 4) / 2 + 3;
            // Makes sure that the offset really points at the count of two channels. If the layout
            // changes, the test fails here and does not damage some other byte.
            QCOMPARE(int(b[countAt]), 2);
            // The count now promises 127 channels while the body still holds two, so the reader
            // must stop at the end of the data.
            b[countAt] = char(0x7f);
            form = reseal(b);
        } else if (damage == u"text past the end with its checksum made to match") {
            QByteArray b = body;
            b[0] = char(0x7e); // an inline text of 61 bytes, longer than the sync time's
            // Of the 20 bytes kept, one is the length and 19 are text, far fewer than the 61 that
            // are promised.
            form = reseal(b.left(20));
        }
        // Each kind of damage must give an empty result, with no exception and no partly filled
        // catalog.
        QCOMPARE(catalog_snapshot::decode(form, asked), std::nullopt);
    }

    void xtreamCorpusConverts() {
        // Every list answer of every sample provider converts, and its records survive a cache round trip.
        QDirIterator it(xtreamDir(), {u"get_*.json"_qs}, QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            // The action is the part of the file name before the first dot, so
            // get_series_info.seasons1-2.json gives get_series_info. Samples can carry a suffix
            // without changing how they are handled.
            const QString action = QFileInfo(path).completeBaseName().section(u'.', 0, 0);
            const auto doc = parseFile(path);
            Catalog c;
            if (action == u"get_live_streams") {
                for (json::Ref e : asMapList(doc.root()))
                    c.channels.append(Channel::fromJson(e));
            } else if (action == u"get_vod_streams") {
                for (json::Ref e : asMapList(doc.root()))
                    c.movies.append(Movie::fromJson(e));
            } else if (action == u"get_series") {
                for (json::Ref e : asMapList(doc.root()))
                    c.series.append(Series::fromJson(e));
            } else if (action.endsWith(u"_categories")) {
                // Live, movie and series categories share one record type, so the same list serves
                // for whichever kind the file holds.
                for (json::Ref e : asMapList(doc.root()))
                    c.liveCategories.append(ContentCategory::fromJson(e));
            } else if (action == u"get_simple_data_table") {
                // Starting at -1 shows that the call really wrote the number: a 0 afterwards
                // cannot be left over from here.
                int dropped = -1;
                const ChannelGuide g = ChannelGuide::fromXtream(u"1"_qs, doc.root(), &dropped);
                QCOMPARE(g.entries.size(), 36);
                QCOMPARE(dropped, 0);
                QVERIFY(
                    std::is_sorted(g.entries.begin(), g.entries.end(),
                                   [](const EpgEntry& a, const EpgEntry& b) { return a.start < b.start; }));
                QCOMPARE(g.entries.front().title, u"EDM Music Mix"_qs);
                QCOMPARE(g.entries.front().start, QDateTime::fromSecsSinceEpoch(1789344000));
                QCOMPARE(g.entries.front().durationMinutes(), 120);
                // A guide has no place in a catalog, so it is counted here and skips the round
                // trip below.
                ++files;
                continue;
            } else {
                // Answers of other kinds, such as details of a single movie or series, are passed
                // over and not counted.
                continue;
            }
            // One list at most was filled, so the sum is its length. It must equal the number of
            // elements in the answer, which shows that no record was dropped on the way.
            QCOMPARE(c.channels.size() + c.movies.size() + c.series.size() + c.liveCategories.size(),
                     qsizetype(doc.root().size()));
            const std::string first = c.toJson();
            const auto again = parse(first);
            const Catalog back = Catalog::fromJson(again.root());
            QCOMPARE(back.channels, c.channels);
            QCOMPARE(back.series, c.series);
            QCOMPARE(back.toJson(), first);
            // The catalog read from the records form is compared with the one read from JSON, so
            // both ways of storing must agree on real provider data.
            QCOMPARE(catalog_snapshot::decode(catalog_snapshot::encode(c, "k"), "k"), std::optional(back));
            ++files;
        }
        // Without a lower limit the loop would pass with an empty or misplaced sample directory,
        // having checked nothing. The message prints the number that was found.
        QVERIFY2(files >= 25, qPrintable(QString::number(files)));
    }

    // ---- guide -------------------------------------------------------------------------------------

    void epgFromXtream_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        // The two times are 7200 seconds apart, so the first row describes a programme of two
        // hours.
        const QDateTime s = QDateTime::fromSecsSinceEpoch(1789344000);
        const QDateTime e = QDateTime::fromSecsSinceEpoch(1789351200);
        // One timestamp is a number and the other a text, and both are read as seconds since the
        // epoch.
        QTest::newRow("timestamps, Base64 title")
            << qsq("{'title':'Tm90w61jaWFz','start_timestamp':1789344000,'stop_timestamp':'1789351200'}")
            << true << u"Notícias"_qs << s << e;
        // A timestamp of '0' counts as not given, so the start comes from the written date, and so
        // does the end, which has no timestamp at all. "Jornal" is not decoded and stays as it is.
        QTest::newRow("zero timestamp uses the text")
            << qsq("{'title':'Jornal','start_timestamp':'0','start':'2025-03-01 20:00:00','end':'2025-03-01 "
                   "21:00:00'}")
            << true << u"Jornal"_qs << at(1, 20) << at(1, 21);
        // "News" happens to be valid Base64, so it is decoded like an encoded title. The expected
        // text is computed the same way. The row also shows that a number under start or end is
        // taken as seconds.
        QTest::newRow("plain word of four letters is decoded")
            << qsq("{'title':'News','start':1,'end':2}") << true
            << QString::fromUtf8(QByteArray::fromBase64("News")) << QDateTime::fromSecsSinceEpoch(1)
            << QDateTime::fromSecsSinceEpoch(2);
        // A programme must last longer than zero seconds. Equal times are refused just like
        // reversed ones, so later code never gets an entry without length.
        QTest::newRow("end equals start") << qsq("{'start_timestamp':100,'stop_timestamp':100}") << false
                                          << QString() << QDateTime() << QDateTime();
        QTest::newRow("end before start") << qsq("{'start_timestamp':200,'stop_timestamp':100}") << false
                                          << QString() << QDateTime() << QDateTime();
        QTest::newRow("no end") << qsq("{'start_timestamp':100}") << false << QString() << QDateTime()
                                << QDateTime();
        QTest::newRow("no dates") << qsq("{'start':'soon','end':''}") << false << QString() << QDateTime()
                                  << QDateTime();
    }
    void epgFromXtream() {
        QFETCH(QString, json);
        QFETCH(bool, kept);
        QFETCH(QString, title);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const auto doc = parse(json.toStdString());
        const auto entry = EpgEntry::fromXtream(doc.root());
        QCOMPARE(entry.has_value(), kept);
        // For a refused entry there is nothing to compare, and dereferencing the empty result
        // would be undefined behaviour.
        if (!kept) return;
        QCOMPARE(entry->title, title);
        QCOMPARE(entry->start, start);
        QCOMPARE(entry->end, end);
    }

    void epgDerivedValues_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("minutes");
        QTest::newRow("3 hours") << 3 * 3600 << 180;
        // The minutes are capped at one day: 30 hours would be 1800, but the result is 1440.
        QTest::newRow("30 hours") << 30 * 3600 << 1440;
        // Twenty seconds would round down to zero, so the lower limit of one minute applies.
        QTest::newRow("20 seconds") << 20 << 1;
        // Minutes are rounded down, not to the nearest: 119 / 60 gives 1, and 3599 / 60 in the
        // next row gives 59.
        QTest::newRow("119 seconds") << 119 << 1;
        QTest::newRow("59 min 59 s") << 3599 << 59;
    }
    void epgDerivedValues() {
        QFETCH(int, seconds);
        QFETCH(int, minutes);
        const QDateTime s = at(1, 20);
        const EpgEntry e = programme(u"p"_qs, s, s.addSecs(seconds));
        QCOMPARE(e.durationMinutes(), minutes);
        // The exact duration is in milliseconds and has neither limit: 20 seconds give 20000, and
        // 30 hours are not cut to a day.
        QCOMPARE(e.duration().count(), int64_t(seconds) * 1000);
        // Before the start the progress stays at 0 and does not go negative. After the end it
        // stays at 1.
        QCOMPARE(e.progress(s.addSecs(-1)), 0.0);
        QCOMPARE(e.progress(s), 0.0);
        // A programme is live from its start up to but not including its end, and past only after
        // its end. At the very second of its end it is therefore neither.
        QVERIFY(e.isLive(s));
        QVERIFY(!e.isLive(s.addSecs(seconds)));
        QVERIFY(!e.isPast(s.addSecs(seconds)));
        QVERIFY(e.isPast(s.addSecs(seconds + 1)));
        QCOMPARE(e.progress(s.addSecs(seconds + 1)), 1.0);
        // Both sides use the same whole number of seconds. For 119 seconds the half is 59, so the
        // expected progress is 59 / 119 and not exactly 0.5.
        QCOMPARE(e.progress(s.addSecs(seconds / 2)), double(seconds / 2) / seconds);
    }

    void currentAndNext() {
        // 20:00-21:00, gap, 21:30-22:00, 22:00-23:00
        const ChannelGuide g{.channelId = u"1"_qs,
                             .entries = {programme(u"a"_qs, at(1, 20), at(1, 21)),
                                         programme(u"b"_qs, at(1, 21, 30), at(1, 22)),
                                         programme(u"c"_qs, at(1, 22), at(1, 23))}};
        QCOMPARE(g.current(at(1, 20, 30))->title, u"a"_qs);
        QCOMPARE(g.next(at(1, 20, 30))->title, u"b"_qs);
        QCOMPARE(g.current(at(1, 21, 10)), std::nullopt); // in the gap
        QCOMPARE(g.next(at(1, 21, 10))->title, u"b"_qs);
        QCOMPARE(g.current(at(1, 22))->title, u"c"_qs); // the end is not live, the start is
        // At 22:00 the last programme has just become the current one. The next must start later
        // than now, so there is none.
        QCOMPARE(g.next(at(1, 22)), std::nullopt);
        QCOMPARE(g.current(at(1, 23)), std::nullopt);
        QCOMPARE(ChannelGuide{}.current(at(1, 20)), std::nullopt);
    }

    void archivedForAndByDay() {
        // Noon on 3 March is the fixed present. The entries are placed around it: one beyond a
        // day, one across midnight, one finished, one ending now, one running and one to come.
        const QDateTime now = at(3, 12);
        const ChannelGuide g{.channelId = u"1"_qs,
                             .entries = {
                                 programme(u"25h ago"_qs, now.addSecs(-25 * 3600), now.addSecs(-24 * 3600)),
                                 programme(u"late"_qs, at(2, 23, 30), at(3, 0, 30)),
                                 programme(u"morning"_qs, at(3, 8), at(3, 9)),
                                 programme(u"ends now"_qs, at(3, 11), now),
                                 programme(u"live"_qs, now.addSecs(-60), now.addSecs(600)),
                                 programme(u"future"_qs, at(3, 13), at(3, 14)),
                             }};
        // An archive of zero or fewer days gives nothing, even though some programmes have already
        // ended.
        QVERIFY(g.archivedFor(0, now).isEmpty());
        QVERIFY(g.archivedFor(-3, now).isEmpty());
        auto titles = [](const QList<EpgEntry>& list) {
            QStringList out;
            for (const EpgEntry& e : list)
                out << e.title;
            return out;
        };
        // "ends now" is not past yet: its end is not before now.
        QCOMPARE(titles(g.archivedFor(1, now)), (QStringList{u"morning"_qs, u"late"_qs}));
        // One day reaches back to noon on 2 March, where "25h ago" had already ended, so it takes
        // two days to include it. The results run from newest to oldest. No entry here has its
        // archive flag set, so the selection rests on times alone.
        QCOMPARE(titles(g.archivedFor(2, now)), (QStringList{u"morning"_qs, u"late"_qs, u"25h ago"_qs}));

        // The same selection split by date, newest day first and newest programme first within
        // each day. "25h ago" started at 11:00 on 2 March and so shares the day of "late".
        const QList<GuideDay> days = g.archivedByDay(2, now);
        QCOMPARE(days.size(), 2);
        QCOMPARE(days[0].date, QDate(2025, 3, 3));
        QCOMPARE(titles(days[0].entries), QStringList{u"morning"_qs});
        QCOMPARE(days[1].date, QDate(2025, 3, 2)); // 23:30-00:30 belongs to the day it starts
        QCOMPARE(titles(days[1].entries), (QStringList{u"late"_qs, u"25h ago"_qs}));
    }

    void guideFromAnswer() {
        const auto doc =
            parse(sq("{'epg_listings':["
                     "{'title':'Qg==','start_timestamp':300,'stop_timestamp':400},"
                     "{'title':'QQ==','start_timestamp':100,'stop_timestamp':200,'has_archive':1},"
                     "{'title':'bad','start_timestamp':500,'stop_timestamp':500}, 7, 'x']}"));
        int dropped = -1;
        // The titles decode to B and A and arrive with the later one first, so the order of the
        // result shows that entries are sorted by start.
        const ChannelGuide g = ChannelGuide::fromXtream(u"42"_qs, doc.root(), &dropped);
        QCOMPARE(g.channelId, u"42"_qs);
        QCOMPARE(g.entries.size(), 2);
        QCOMPARE(g.entries[0].title, u"A"_qs);
        QVERIFY(g.entries[0].hasArchive);
        QCOMPARE(g.entries[1].title, u"B"_qs);
        // The one dropped entry is the map whose end equals its start. The 7 and the 'x' are not
        // maps and are skipped without being counted.
        QCOMPARE(dropped, 1);
        const auto notObject = parse("[1,2]");
        // An answer that is not an object gives a guide without entries and no error. The counter
        // is optional and is left out here.
        QVERIFY(ChannelGuide::fromXtream(u"42"_qs, notObject.root()).entries.isEmpty());

        const std::string text = g.toJson();
        // The expected beginning stops just before the value of the first start, so the check does
        // not depend on how that time is written.
        QVERIFY(
            text.starts_with(sq("{'channel_id':'42','entries':[{'title':'A','description':'','start':'")));
        // The archive flag closes the first entry and the second follows at once, which fixes the
        // place of that key as well as the order of the entries.
        QVERIFY(text.find(sq(",'has_archive':true},{'title':'B'")) != std::string::npos);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCatalogRecords)
#include "test_catalog_records.moc"
