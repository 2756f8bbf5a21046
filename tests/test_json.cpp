// JSON reading, writing and the tolerant field readers.

#include "shared/iso_date.h"
#include "shared/json.h"
#include "shared/json_utils.h"

#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace orbanix;

namespace {
// Parses `{"v": <literal>}` and hands the value to `f`; "MISSING" reads a key that is not there.
template <typename F> auto withValue(const char* literal, F f) {
    // The content is compared through string_view, since comparing two char pointers would only
    // compare addresses. For "MISSING" the document becomes {"v":0} and the key "absent" is read,
    // so the reader meets a missing key in an otherwise valid object.
    const std::string text =
        std::string("{\"v\":") + (std::string_view(literal) == "MISSING" ? "0" : literal) + "}";
    auto doc = json::Document::parse(text);
    // Aborts the run, because a literal that isn't JSON is a mistake in the table and would
    // otherwise look like a failure of the reader under test.
    if (!doc) qFatal("bad literal %s", literal);
    // The value is only used while doc is alive, so the callback has to return a converted result
    // and not the Ref itself.
    return f(std::string_view(literal) == "MISSING" ? doc->root()["absent"] : doc->root()["v"]);
}
// Fixes the writer's exact output: keys in the order they were written, not sorted, no blanks
// between tokens, a fraction kept on 32.0, control characters escaped, and accents and emoji left
// as plain UTF-8.
const char* const kWriterExpected =
    "{\"z\":1,\"a\":32.0,\"s\":\"aspas \\\" barra \\\\ nova\\nlinha\\t\\u0001 ç 🎬\",\"b\":true,\"n\":null,"
    "\"list\":[1,0.5,{},[]],\"opt\":null}";
} // namespace

// Most slots come in pairs: Qt Test runs the one ending in _data first to fill a table, then runs
// its partner once for each row. Rows for the field readers hold a JSON literal that withValue
// parses, and the row is named after that literal, so a failure shows the input that caused it.
// The tables are the specification of how tolerant each reader is.
class TestJson : public QObject {
    Q_OBJECT
private slots:
    void asInt_data() {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<qint64>("fallback");
        QTest::addColumn<qint64>("expected");
        // Real numbers round to the nearest whole one with halves going away from zero, so 2.5
        // gives 3 and -2.5 gives -3. Text must be a plain whole number, with blanks around it and
        // a sign allowed; "12.5" is not rounded but gives the fallback. Its fallback is 5 so that
        // a result of 12 or 13 would be noticed. Booleans, lists, hexadecimal text, null and a
        // missing key give the fallback too.
        const std::tuple<const char*, qint64, qint64> rows[] = {
            {"null", 9, 9},    {"MISSING", 9, 9}, {"42", 0, 42},      {"2.5", 0, 3},      {"-2.5", 0, -3},
            {"3.5", 0, 4},     {"-3.5", 0, -4},   {"2.4", 0, 2},      {"\"12\"", 0, 12},  {"\" 7 \"", 0, 7},
            {"\"-8\"", 0, -8}, {"\"+8\"", 0, 8},  {"\"12.5\"", 5, 5}, {"\"3.5\"", 0, 0},  {"\"abc\"", 5, 5},
            {"\"\"", 9, 9},    {"true", 5, 5},    {"[1]", 5, 5},      {"\"0x10\"", 1, 1},
        };
        for (auto [lit, fb, want] : rows)
            QTest::newRow(lit) << QString::fromUtf8(lit) << fb << want;
    }
    void asInt() {
        QFETCH(QString, literal);
        QFETCH(qint64, fallback);
        QFETCH(qint64, expected);
        // The temporary byte array lives until the whole expression is done, so the pointer stays
        // valid while withValue runs.
        QCOMPARE(
            withValue(literal.toUtf8().constData(), [&](json::Ref r) { return orbanix::asInt(r, fallback); }),
            expected);
    }

    void asDouble_data() {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<double>("expected");
        // Text may use a comma as the decimal sign, so "7,5" reads as 7.5, but a comma together
        // with a point is refused. The fallback of -1 is a value no row holds, which separates a
        // refusal from a number that was read.
        const std::pair<const char*, double> rows[] = {
            {"null", -1.0}, {"\"\"", -1.0}, {"\"7,5\"", 7.5}, {"\"8.2\"", 8.2}, {"\"1,234.5\"", -1.0},
            {"true", -1.0}, {"3", 3.0},     {"2.25", 2.25},   {"\" 4 \"", 4.0}, {"\"x\"", -1.0},
        };
        for (auto [lit, want] : rows)
            QTest::newRow(lit) << QString::fromUtf8(lit) << want;
    }
    void asDouble() {
        QFETCH(QString, literal);
        QFETCH(double, expected);
        QCOMPARE(
            withValue(literal.toUtf8().constData(), [](json::Ref r) { return orbanix::asDouble(r, -1.0); }),
            expected);
        // The default fallback is 0.0.
        if (literal == u"\"\"" || literal == u"true")
            QCOMPARE(
                withValue(literal.toUtf8().constData(), [](json::Ref r) { return orbanix::asDouble(r); }),
                0.0);
    }

    void asBool_data() {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("expected");
        // Where the value itself should decide, the fallback is nearly always the opposite of the
        // expected result, so a reader that just returned the fallback would fail. The number 2 is
        // false even with a fallback of true, while blank text and null do give the fallback.
        // Words are matched without regard to case or surrounding blanks.
        const std::tuple<const char*, bool, bool> rows[] = {
            {"null", true, true},        {"true", false, true},      {"false", true, false},
            {"1", false, true},          {"1.0", false, false},      {"0", true, false},
            {"2", true, false},          {"\"1\"", false, true},     {"\"YES\"", false, true},
            {"\" true \"", false, true}, {"\"no\"", true, false},    {"\" \"", true, true},
            {"\"\"", true, true},        {"\"false\"", true, false},
        };
        for (auto [lit, fb, want] : rows)
            QTest::newRow(lit) << QString::fromUtf8(lit) << fb << want;
    }
    void asBool() {
        QFETCH(QString, literal);
        QFETCH(bool, fallback);
        QFETCH(bool, expected);
        QCOMPARE(withValue(literal.toUtf8().constData(),
                           [&](json::Ref r) { return orbanix::asBool(r, fallback); }),
                 expected);
    }

    void asStringAndOrNull_data() {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("asString");
        QTest::addColumn<QString>("orNull"); // "<none>" for nothing
        // asString keeps text exactly as it is, blanks included, and uses its fallback "fb" for
        // null. asStringOrNull trims, and treats blank text and the word null in any case as
        // nothing. Numbers keep their kind: 42 stays "42" but 4.0 stays "4.0".
        const std::tuple<const char*, const char*, const char*> rows[] = {
            {"42", "42", "42"},
            {"0", "0", "0"},
            {"4.0", "4.0", "4.0"},
            {"0.1", "0.1", "0.1"},
            {"1e21", "1e+21", "1e+21"},
            {"true", "true", "true"},
            {"\" Drama \"", " Drama ", "Drama"},
            {"\" null \"", " null ", "<none>"},
            {"\"NULL\"", "NULL", "<none>"},
            {"\"   \"", "   ", "<none>"},
            {"null", "fb", "<none>"},
            {"\"a\\\"b\"", "a\"b", "a\"b"},
            {"-0.5", "-0.5", "-0.5"},
            {"1e-7", "1e-7", "1e-7"},
            {"123456.75", "123456.75", "123456.75"},
        };
        for (auto [lit, s, n] : rows)
            QTest::newRow(lit) << QString::fromUtf8(lit) << QString::fromUtf8(s) << QString::fromUtf8(n);
    }
    void asStringAndOrNull() {
        QFETCH(QString, literal);
        QFETCH(QString, asString);
        QFETCH(QString, orNull);
        const QByteArray lit = literal.toUtf8();
        QCOMPARE(withValue(lit.constData(), [](json::Ref r) { return orbanix::asString(r, u"fb"_qs); }),
                 asString);
        const auto n = withValue(lit.constData(), [](json::Ref r) { return orbanix::asStringOrNull(r); });
        // The optional is turned into text so one string column can hold both outcomes; a marker
        // is used because an empty string would not show that nothing was returned.
        QCOMPARE(n.value_or(u"<none>"_qs), orNull);
    }

    // Only the objects of a list are kept, in order: the four entries of "b" leave two. An object
    // where a list was expected, or a missing key, gives an empty list and not an error.
    void asMapList() {
        auto doc =
            json::Document::parse(std::string_view("{\"a\":{\"x\":1},\"b\":[{\"k\":1},2,\"s\",{\"k\":2}]}"));
        QVERIFY(doc);
        QVERIFY(orbanix::asMapList(doc->root()["a"]).empty());
        const auto list = orbanix::asMapList(doc->root()["b"]);
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(orbanix::asInt(list[0]["k"]), 1);
        QCOMPARE(orbanix::asInt(list[1]["k"]), 2);
        QVERIFY(orbanix::asMapList(doc->root()["missing"]).empty());
    }

    void parseFlexibleDate_data() {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("expectedIso"); // empty for nothing
        // Computed and not typed in, because the local wall time of this instant depends on the
        // zone of the machine.
        const QString at1700 = toIsoLocal(QDateTime::fromSecsSinceEpoch(1700000000));
        // Zero and negative numbers mean no date, and a fraction of a second is dropped. Text
        // without a zone is read as local time, a date alone becomes midnight, and 30 February is
        // refused and not rolled over into March.
        const std::pair<const char*, QString> rows[] = {
            {"\"0\"", {}},
            {"0", {}},
            {"-5", {}},
            {"\"\"", {}},
            {"null", {}},
            {"\"tomorrow\"", {}},
            {"1700000000", at1700},
            {"1700000000.9", at1700},
            {"\"1700000000\"", at1700},
            {"\" 1700000000 \"", at1700},
            {"\"2025-03-01 20:00:00\"", u"2025-03-01T20:00:00.000"_qs},
            {"\"2025-03-01T20:00:00\"", u"2025-03-01T20:00:00.000"_qs},
            {"\"2025-03-01\"", u"2025-03-01T00:00:00.000"_qs},
            {"\"2025-03-01 20:00\"", u"2025-03-01T20:00:00.000"_qs},
            {"\"2025-02-30 20:00:00\"", {}},
            {"true", {}},
        };
        for (auto& [lit, want] : rows)
            QTest::newRow(lit) << QString::fromUtf8(lit) << want;
    }
    void parseFlexibleDate() {
        QFETCH(QString, literal);
        QFETCH(QString, expectedIso);
        const auto d = withValue(literal.toUtf8().constData(),
                                 [](json::Ref r) { return orbanix::parseFlexibleDate(r); });
        QCOMPARE(d ? toIsoLocal(*d) : QString(), expectedIso);
    }

    // Dates given as epoch seconds show the local wall time of that instant on both sides of a change of
    // the zone's offset, to the second.
    void epochDatesAcrossOffsetChanges_data() {
        // The rows cover different kinds of change. Lord Howe moves by only half an hour, which
        // defeats arithmetic in whole hours, and one of its changes falls at half past in UTC. In
        // Sao Paulo the clock jumps from midnight to one, so that day has no local midnight at
        // all.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("change"); // an instant at which the offset changes
        QTest::newRow("Berlin, spring")
            << QByteArray("Europe/Berlin") << qint64(1774746000); // 2026-03-29 01:00Z
        QTest::newRow("Berlin, autumn")
            << QByteArray("Europe/Berlin") << qint64(1792890000); // 2026-10-25 01:00Z
        QTest::newRow("Lord Howe, half hour")
            << QByteArray("Australia/Lord_Howe") << qint64(1775314800); // 2026-04-04 15:00Z
        QTest::newRow("Lord Howe, off the hour")
            << QByteArray("Australia/Lord_Howe") << qint64(1791041400); // 2026-10-03 15:30Z
        QTest::newRow("Sao Paulo, midnight")
            << QByteArray("America/Sao_Paulo") << qint64(1541300400); // 2018-11-04 03:00Z
    }
    void epochDatesAcrossOffsetChanges() {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, change);
        const QByteArray oldTz = qgetenv("TZ");
        // Tells an unset variable from an empty one, which qgetenv alone can't do; the guard below
        // needs this to put back the exact earlier state.
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        // Makes the C library read TZ again, so that the local times below use the new zone.
        tzset();
        // A failed check returns from the slot early, so the zone is restored by a guard;
        // otherwise later tests would run in the wrong zone.
        const auto restore = qScopeGuard([&] {
            if (hadTz)
                qputenv("TZ", oldTz);
            else
                qunsetenv("TZ");
            tzset();
        });
        // Proves that the offset really changes at this instant. On a machine without data for the
        // zone the row would otherwise pass without testing a change.
        QVERIFY(QDateTime::fromSecsSinceEpoch(change - 1).offsetFromUtc() !=
                QDateTime::fromSecsSinceEpoch(change).offsetFromUtc());
        // Covers nine hours on either side: steps of 37 seconds far away, single seconds close by.
        // Starting at -32400, the coarse steps reach -136 and then -99, and from there each second
        // is tried up to +120. As 37 shares no factor with 60, the coarse samples also land on
        // varying seconds of the minute.
        for (qint64 s = change - 9 * 3600; s <= change + 9 * 3600; s += (qAbs(s - change) < 120 ? 1 : 37)) {
            const std::optional<QDateTime> d = orbanix::dateFromEpochSeconds(s);
            const QDateTime want = QDateTime::fromSecsSinceEpoch(s);
            QVERIFY(d);
            // Both the instant and the wall time are compared. When clocks go back, two instants
            // an hour or half an hour apart show the same date and time, so the wall time alone
            // couldn't tell them apart.
            QCOMPARE(d->toSecsSinceEpoch(), s);
            QCOMPARE(d->date(), want.date());
            QCOMPARE(d->time(), want.time());
            QCOMPARE(toIsoLocal(*d), toIsoLocal(want));
            // The input is in UTC but the day asked for is the local one: 2018-11-04 02:59Z is
            // still 3 November in Sao Paulo.
            QCOMPARE(orbanix::localDate(QDateTime::fromSecsSinceEpoch(s, Qt::UTC)), want.date());
        }
    }

    // Text with spare room after it is parsed where it stands: only its own bytes count, wherever in its
    // allocation they start.
    void parseInPlaceSeesOnlyItsBytes() {
        QByteArray roomy;
        // Reserved before the text is added, so that later edits stay in this one allocation and
        // old bytes remain behind the end.
        roomy.reserve(256);
        roomy.append("{\"a\":1}   and more");
        roomy.truncate(6); // {"a":1 with the rest still in the spare room
        QVERIFY(!json::Document::parse(roomy));
        // Fits in the reserved room, so the buffer stays where it is; the seven bytes now form a
        // whole object although older text still follows them.
        roomy.append('}');
        auto doc = json::Document::parse(roomy);
        QVERIFY(doc);
        QCOMPARE(orbanix::asInt(doc->root()["a"]), 1);

        QByteArray shifted("[9,[1,2,3]");
        shifted.reserve(256);
        // Removes "[9," and leaves "[1,2,3]". Qt may do this by moving the start of the data
        // forward, so the text need not begin where its allocation does.
        shifted.remove(0, 3);
        doc = json::Document::parse(shifted);
        QVERIFY(doc);
        QCOMPARE(doc->root().size(), size_t(3));

        // Wraps the literal without copying it: no spare room behind the text, and memory that
        // must not be written to.
        QByteArray tight = QByteArray::fromRawData("[true]", 6);
        doc = json::Document::parse(tight);
        QVERIFY(doc);
        QCOMPARE(doc->root().size(), size_t(1));
    }

    // A zone in the text wins over the local one, with either a blank or a T before the time.
    // Comparing in UTC keeps the result independent of the machine: 20:00 at +02:00 is 18:00 UTC.
    void parseFlexibleDateWithZone() {
        const auto d = parseFlexibleDateText(u"2025-03-01 20:00:00Z");
        QVERIFY(d);
        QCOMPARE(d->toUTC(), QDateTime(QDate(2025, 3, 1), QTime(20, 0), QTimeZone::utc()));
        const auto o = parseFlexibleDateText(u"2025-03-01T20:00:00+02:00");
        QVERIFY(o);
        QCOMPARE(o->toUTC(), QDateTime(QDate(2025, 3, 1), QTime(18, 0), QTimeZone::utc()));
    }

    void isoRoundTrip() {
        const QDateTime dt(QDate(2025, 3, 1), QTime(20, 0, 5, 123), Qt::LocalTime);
        QCOMPARE(toIsoLocal(dt), u"2025-03-01T20:00:05.123"_qs);
        // The text carries no offset, so the round trip works only because writing and reading
        // both take it as local time.
        QCOMPARE(parseIsoDate(toIsoLocal(dt)).value(), dt);
        // Digits beyond the milliseconds are accepted but not kept.
        QCOMPARE(toIsoLocal(*parseIsoDate(u"2025-03-01T20:00:05.123456")), u"2025-03-01T20:00:05.123"_qs);
        QVERIFY(!parseIsoDate(u"2025-03-01T25:00:00"));
        QVERIFY(!parseIsoDate(u"2025/03/01"));
    }

    // Text is decoded only if its form allows it to be base64. "abc" fails by its length, "ab c"
    // by its blank and "S=k=" by padding in the middle, and each is returned unchanged. "News" has
    // four valid characters, so it is decoded although it is also a word. Decoded bytes that
    // aren't valid UTF-8 become replacement characters.
    void decodeMaybeBase64_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("accented word")
            << QString::fromLatin1(QString(u"Notícias"_qs).toUtf8().toBase64()) << u"Notícias"_qs;
        QTest::newRow("three letters") << u"abc"_qs << u"abc"_qs;
        QTest::newRow("blank inside") << u"ab c"_qs << u"ab c"_qs;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("News looks like base64")
            << u"News"_qs << QString::fromUtf8(QByteArray::fromBase64("News"));
        QTest::newRow("padding") << u"SGk="_qs << u"Hi"_qs;
        QTest::newRow("bad padding position") << u"S=k="_qs << u"S=k="_qs;
        QTest::newRow("invalid utf8")
            << QString::fromLatin1(QByteArray("\xff\xfe", 2).toBase64()) << u"\uFFFD\uFFFD"_qs;
    }
    void decodeMaybeBase64() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(decodeMaybeBase64Text(input), expected);
        // Runs the same input through the reader for JSON values, to hold both entry points to one
        // result. The writer takes care of any escaping.
        json::Writer w;
        w.beginObject().field("v", input).endObject();
        auto doc = json::Document::parse(w.str());
        QCOMPARE(orbanix::decodeMaybeBase64(doc->root()["v"]), expected);
    }

    // The result is lower case, without accents, bracketed parts or symbols, and with single
    // blanks. Quality marks, country marks and "backup" go only as whole words: "HD" is dropped
    // but "hdtv" stays, "BR" is dropped but "brazil" stays. A name made of nothing else comes out
    // empty, so callers have to expect an empty key.
    void normalizeChannelName_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("brackets") << u"Globo SP (FHD) [Alternativo]"_qs << u"globo sp"_qs;
        QTest::newRow("hd suffix") << u"ESPN Brasil HD"_qs << u"espn brasil"_qs;
        QTest::newRow("plus 4k") << u"Canal+ 4K"_qs << u"canal"_qs;
        QTest::newRow("superscript") << u"SporTV²"_qs << u"sportv"_qs;
        QTest::newRow("only token") << u"HD"_qs << QString();
        QTest::newRow("bracketed token") << u"[HD]"_qs << QString();
        QTest::newRow("accents") << u"Ação É Ñandú"_qs << u"acao e nandu"_qs;
        QTest::newRow("token inside word kept") << u"HDTV Brazil"_qs << u"hdtv brazil"_qs;
        QTest::newRow("tabs and emoji") << u"Band\tNews 🎬 H265 BR"_qs << u"band news"_qs;
        QTest::newRow("backup bra") << u"Record BRA backup"_qs << u"record"_qs;
    }
    void normalizeChannelName() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(orbanix::normalizeChannelName(input), expected);
    }

    // Only neighbouring copies of the same year are merged, with or without a blank between them,
    // and the ends are trimmed. Different years stay side by side, and each group in a title is
    // treated separately.
    void collapseRepeatedYear_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("twice") << u"Duna (2021) (2021)"_qs << u"Duna (2021)"_qs;
        QTest::newRow("thrice no blank") << u"Duna (2021)(2021) (2021) "_qs << u"Duna (2021)"_qs;
        QTest::newRow("different") << u" Duna (2021) (2022)"_qs << u"Duna (2021) (2022)"_qs;
        QTest::newRow("two groups") << u"A (1999) (1999) B (2000) (2000)"_qs << u"A (1999) B (2000)"_qs;
    }
    void collapseRepeatedYear() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(orbanix::collapseRepeatedYear(input), expected);
    }

    void writerIsCompactOrderedAndEscaped() {
        json::Writer w;
        // Commas and colons are the writer's job; the calls give only structure and values. An
        // empty optional is written as null, just like nullField. The blank after \x01 in the text
        // matters, since a hex digit there would be read as part of the escape.
        w.beginObject()
            .field("z", 1)
            .field("a", 32.0)
            .field("s", u"aspas \" barra \\ nova\nlinha\t\x01 ç 🎬"_qs)
            .field("b", true)
            .nullField("n")
            .key("list")
            .beginArray()
            .value(1)
            .value(0.5)
            .beginObject()
            .endObject()
            .beginArray()
            .endArray()
            .endArray()
            .field("opt", std::optional<QString>())
            .endObject();
        QCOMPARE(QString::fromUtf8(w.toByteArray()), QString::fromUtf8(kWriterExpected));
        // What we write, we read back.
        auto doc = json::Document::parse(w.str());
        QVERIFY(doc);
        QCOMPARE(orbanix::asString(doc->root()["s"]), u"aspas \" barra \\ nova\nlinha\t\x01 ç 🎬"_qs);
        QCOMPARE(orbanix::asDouble(doc->root()["a"]), 32.0);
        // Four entries: 1, 0.5, the empty object and the empty list, so empty containers count as
        // values.
        QCOMPARE(doc->root()["list"].size(), size_t(4));
    }

    // A whole double keeps ".0", so the text still shows it was a real number and not an integer.
    // Plain digits are used up to 1e20 and down to 0.000001; 1e21 and 1.5e-7 switch to an
    // exponent. The digits are as few as identify the value, so 0.1 stays "0.1".
    void realsAlwaysCarryAFraction_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 32.0 << u"32.0"_qs;
        QTest::newRow("negative whole") << -3.0 << u"-3.0"_qs;
        QTest::newRow("zero") << 0.0 << u"0.0"_qs;
        QTest::newRow("tenth") << 0.1 << u"0.1"_qs;
        QTest::newRow("big whole") << 1e20 << u"100000000000000000000.0"_qs;
        QTest::newRow("exp") << 1e21 << u"1e+21"_qs;
        QTest::newRow("small") << 0.000001 << u"0.000001"_qs;
        QTest::newRow("smaller") << 1.5e-7 << u"1.5e-7"_qs;
        QTest::newRow("third") << 1.0 / 3 << u"0.3333333333333333"_qs;
    }
    void realsAlwaysCarryAFraction() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(json::formatReal(value), text);
    }

    // Empty input, markup and a text cut off midway all give no document. An empty list does give
    // one, so a missing document means unreadable text and not absent data.
    void notJsonGivesNothing() {
        QVERIFY(!json::Document::parse(std::string_view("")));
        QVERIFY(!json::Document::parse(std::string_view("<html>")));
        QVERIFY(!json::Document::parse(std::string_view("{\"a\":")));
        QVERIFY(json::Document::parse(std::string_view("[]")));
    }
};

// Runs with a core application only, so these tests need no display.
QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
