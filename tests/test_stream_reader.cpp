// Reading long lists a batch at a time must give exactly what one whole parse gives: the same elements in
// the same order, and a failure for exactly the texts that are not JSON. Each case compares the two.

#include "models/catalog.h"
#include "repositories/catalog_repository.h"
#include "repositories/sources/xtream_source.h"
#include "repositories/xtream_client.h"
#include "shared/json.h"
#include "support/provider_server.h"
#include "support/test_env.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>

using namespace orbanix;

namespace {

using Events = QStringList;

// Both sides go through toJson, so blanks and the way escapes were typed in the source text cannot
// make equal values look different.
QString jsonOf(json::Ref v) {
    return QString::fromStdString(v.toJson());
}

// What a reader hands over, written down the same way for the whole parse and for the batches.
void wholeArrayEvents(json::Ref root, Events& out) {
    // A root that is not an array still leaves one event, so a valid 42 is told apart from a text
    // that failed, which has no event list at all.
    if (!root.isArray()) {
        out << u"whole "_qs + jsonOf(root);
        return;
    }
    // The count goes ahead of the elements, so [ ] gives the single event "count 0" and the eight
    // mixed values of the "scalars" row give nine events.
    out << u"count %1"_qs.arg(root.size());
    root.forEachElement([&](json::Ref e) { out << jsonOf(e); });
}

// Writes one line for a plain member ("n = null"), and for an array member its size followed by
// one line per element. {"a":[1],"c":2} becomes "a [1]", "a: 1", "c = 2". streamedEvents spells
// its events the same way, so a change of wording here has to be made there too.
void wholeObjectEvents(json::Ref root, Events& out) {
    if (!root.isObject()) {
        out << u"whole "_qs + jsonOf(root);
        return;
    }
    root.forEachMember([&](std::string_view k, json::Ref v) {
        const QString key = QString::fromUtf8(k.data(), qsizetype(k.size()));
        if (!v.isArray()) {
            out << key + u" = "_qs + jsonOf(v);
            return;
        }
        out << key + u" [%1]"_qs.arg(v.size());
        v.forEachElement([&](json::Ref e) { out << key + u": "_qs + jsonOf(e); });
    });
}

// Nothing when the text is not JSON.
std::optional<Events> expectedEvents(const std::string& text, bool object) {
    // The document stays alive while its values are visited. Only copied strings leave this
    // function, so the result does not depend on it afterwards.
    const std::optional<json::Document> doc = json::Document::parse(std::string_view(text));
    if (!doc) return std::nullopt;
    Events out;
    object ? wholeObjectEvents(doc->root(), out) : wholeArrayEvents(doc->root(), out);
    return out;
}

// Gathers the handlers' calls in one list, in the order they arrive. If the reader passes on the
// whole root instead, the helpers of the whole parse write the events, so either route can be
// compared with expectedEvents.
std::optional<Events> streamedEvents(const std::string& text, bool object) {
    Events out;
    json::StreamReader reader;
    json::StreamReader::Result result;
    if (object) {
        result = reader.readObject(
            text, {.member =
                       [&](std::string_view k, json::Ref v) {
                           out << QString::fromUtf8(k.data(), qsizetype(k.size())) + u" = "_qs + jsonOf(v);
                       },
                   .arrayStart =
                       [&](std::string_view k, std::size_t n) {
                           out << QString::fromUtf8(k.data(), qsizetype(k.size())) + u" [%1]"_qs.arg(n);
                       },
                   .element =
                       [&](std::string_view k, json::Ref e) {
                           out << QString::fromUtf8(k.data(), qsizetype(k.size())) + u": "_qs + jsonOf(e);
                       },
                   .whole = [&](json::Ref root) { wholeObjectEvents(root, out); }});
    } else {
        result = reader.readArray(
            text, [&](std::size_t n) { out << u"count %1"_qs.arg(n); },
            [&](json::Ref e) { out << jsonOf(e); }, [&](json::Ref root) { wholeArrayEvents(root, out); });
    }
    // Elements from before a fault may already be in the list. They are dropped, because a text
    // that is not JSON must compare as nothing, just as it does for the whole parse.
    if (result == json::StreamReader::Result::notJson) return std::nullopt;
    return out;
}

// A list long enough for several batches; `broken` spoils one element near its end.
std::string longList(bool broken, int length = 4000) {
    // Each name holds escaped quotes around ]},{ so that a reader looking for the end of an
    // element by its brackets has to know when it is inside a string. The long icon adds bulk.
    // With broken set, element length - 100 gets the rating 01, which JSON forbids for its leading
    // zero: index 3900 of 4000. The length must be at least 100 for any element to be spoiled.
    std::string s = "[";
    for (int i = 0; i < length; ++i) {
        if (i) s += ",\n";
        s += "{\"stream_id\":" + std::to_string(i) + ",\"name\":\"Canal \\\"]},{\\\" " + std::to_string(i) +
             "\",\"icon\":\"http:\\/\\/x\\/" + std::string(120, 'a') +
             ".png\",\"rating\":" + (broken && i == length - 100 ? "01" : "4.5") + "}";
    }
    return s + "]";
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A sample that cannot be read ends the whole run. The QVERIFY family cannot be used here,
    // since it leaves with a plain return and this function has a value to give back.
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

} // namespace

// The tests go from the bare reader to its users: first the events of single texts, then the
// provider's list answers, then calling off and reading on a second thread, and last a full
// catalog. The expected value mostly comes from a whole parse of the same text and is not written
// out by hand.
class TestStreamReader : public QObject {
    Q_OBJECT
private slots:
    void sameAsWholeParse_data() {
        QTest::addColumn<bool>("object");
        QTest::addColumn<QByteArray>("text");
        // The values must follow the order of the addColumn calls: the kind of root first, then
        // the text.
        const auto array = [](const char* name, const QByteArray& text) {
            QTest::newRow(name) << false << text;
        };
        const auto object = [](const char* name, const QByteArray& text) {
            QTest::newRow(name) << true << text;
        };
        array("empty array", " [ ] ");
        array("scalars", "[1, \"x\", null, true, false, -2.5e3, {}, []]");
        array("white space everywhere", " \r\n\t[\n {\"a\" : [ 1 , 2 ] } ,\t{ } \n] \n");
        // A quote ends a string only after an even run of backslashes. The first value ends after
        // two, the second after four, and in the third string a single backslash keeps the quote
        // inside.
        array("brackets and quotes in strings",
              "[{\"a\":\"]},{[\\\"\\\\\"},{\"b\":\"\\\\\\\\\"},\"\\\"\",\")\"]");
        array("unicode and escapes", "[{\"n\":\"Not\\u00edcias \\ud83d\\ude00 ação\"},\"\\/\"]");
        array("nested deeply", "[[[[[{\"a\":[[[{}]]]}]]]]]");
        // From here to the bare word the texts break JSON's grammar or its encoding, each in one
        // way, so that a reader which cuts out elements itself cannot let through what a full
        // parse refuses.
        array("trailing comma", "[1,2,]");
        array("leading comma", "[,1]");
        array("missing comma", "[1 2]");
        array("unclosed", "[1,2");
        array("closed twice", "[1,2]]");
        array("garbage after", "[1] x");
        array("mismatched brackets", "[{\"a\":[1}],{\"b\":2}]");
        array("bad number", "[01]");
        array("control character in a string", "[\"a\x01\"]");
        // The byte C3 opens a two-byte UTF-8 sequence, but 28 is an ordinary bracket and cannot
        // continue it.
        array("broken UTF-8", "[\"\xC3\x28\"]");
        array("bare word", "[nul]");
        // Valid JSON with another kind of root: the whole parse gives one event starting with
        // "whole", and the streamed reading has to match it without failing.
        array("top-level object", "{\"a\":[1,2]}");
        array("top-level scalar", "42");
        array("empty text", "");
        array("only blanks", "  \n");
        array("unterminated string", "[\"abc]");
        array("many batches", QByteArray::fromStdString(longList(false)));
        // The fault sits at element 3900 of 4000, so good elements can have been handed over long
        // before it is met.
        array("fault in a late batch", QByteArray::fromStdString(longList(true)));
        // The key channels comes twice with another list between, so a repeated key has to be
        // handled as the whole parse handles it, with neither merging nor reordering.
        object("catalog shape", "{\"synced_at\":\"2025-03-01T20:00:00.000\",\"channels\":[{\"stream_id\":"
                                "\"1\"},{\"stream_id\":\"2\"}],"
                                "\"movies\":[],\"n\":null,\"o\":{\"x\":[1]},\"channels\":[3]}");
        object("empty object", " { } ");
        // The key is ab once its escape is decoded, so passing on the raw bytes of the key would
        // not match.
        object("escape in a key", "{\"a\\u0062\":[1],\"c\":2}");
        object("control character in a key", "{\"a\x01\":1}");
        object("broken UTF-8 in a key", "{\"\xC3\x28\":1}");
        object("missing colon", "{\"a\" 1}");
        object("trailing comma", "{\"a\":1,}");
        object("garbage after", "{\"a\":1} 1");
        // The first element of the list is good and the second is not, so the failure has to win
        // over what was already read.
        object("fault inside a list", "{\"a\":[1,{\"b\":tru}],\"c\":1}");
        object("fault in a plain member", "{\"a\":[1],\"c\":[}, \"d\":1}");
        object("top-level array", "[1,2]");
        // Members on both sides of the long list show that the reader keeps their order and
        // carries on properly after the last batch.
        object("many batches", QByteArray("{\"pre\":1,\"list\":") +
                                   QByteArray::fromStdString(longList(false)) + ",\"post\":[true]}");
        object("fault in a late batch",
               QByteArray("{\"list\":") + QByteArray::fromStdString(longList(true)) + "}");
    }

    void sameAsWholeParse() {
        QFETCH(bool, object);
        QFETCH(QByteArray, text);
        const std::string s = text.toStdString();
        const std::optional<Events> expected = expectedEvents(s, object);
        const std::optional<Events> streamed = streamedEvents(s, object);
        // This only asks that the two readings agree; no row states which texts are JSON. It comes
        // before the values are compared because a failed QCOMPARE leaves the test, so below it
        // both sides are known to hold a value or both to hold none.
        QCOMPARE(streamed.has_value(), expected.has_value());
        if (expected) QCOMPARE(*streamed, *expected);
    }

    // Every list answer of the real-world samples and of a generated provider: the same records.
    void listAnswersGiveTheSameRecords() {
        QList<QPair<QString, QByteArray>> answers;
        QDirIterator it(test::corpusDir() + u"/xtream"_qs, {u"get_*.json"_qs}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The part of the file name before its first dot is the action, so get_series.json
            // counts as get_series and is matched by that name below.
            answers.append({QFileInfo(path).fileName().section(u'.', 0, 0), readFile(path)});
        }
        const test::XtreamListAnswers generated =
            test::generateXtreamLists({.channels = 3000, .movies = 3000, .series = 1000});
        for (const QString& action : test::ProviderServer::kListActions)
            answers.append({action, generated.forAction(action)});
        // Without this floor, a sample folder that is empty or has moved would go unnoticed, with
        // the loop running on the generated answers alone.
        QVERIFY(answers.size() > 20);

        for (const auto& [action, body] : answers) {
            // Each body is read under both content types, because the type is an input to the
            // decoding and the batch route must treat it exactly as decodeBody does.
            for (const QByteArray type :
                 {QByteArray("application/json"), QByteArray("text/html; charset=ISO-8859-1")}) {
                const json::Document doc = XtreamClient::decodeBody(body, type);
                // Each branch sets the reader that takes the body against the one that takes a
                // parsed root, for the same kind of record. The suffix lets one pair serve the
                // category lists of every kind.
                if (action.endsWith(u"_categories"_qs))
                    QCOMPARE(XtreamClient::categoriesFromBody(body, type),
                             XtreamClient::categoriesFrom(doc.root()));
                else if (action == u"get_live_streams"_qs)
                    QCOMPARE(XtreamClient::channelsFromBody(body, type),
                             XtreamClient::channelsFrom(doc.root()));
                else if (action == u"get_vod_streams"_qs)
                    QCOMPARE(XtreamClient::moviesFromBody(body, type), XtreamClient::moviesFrom(doc.root()));
                else if (action == u"get_series"_qs)
                    QCOMPARE(XtreamClient::seriesFromBody(body, type), XtreamClient::seriesFrom(doc.root()));
            }
        }
    }

    void listAnswerFailures_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The body has two bytes but only blanks, and that still counts as an empty answer, with
        // its own message.
        QTest::newRow("empty") << QByteArray(" \n") << u"Servidor respondeu vazio."_qs;
        QTest::newRow("not JSON") << QByteArray("<html>") << u"Resposta do servidor não é JSON válido."_qs;
        // The first record is complete. The answer must fail as a whole and not come back as a
        // list of one movie.
        QTest::newRow("cut short") << QByteArray("[{\"stream_id\":1},{\"stream_id\":")
                                   << u"Resposta do servidor não é JSON válido."_qs;
    }

    void listAnswerFailures() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // The call has to throw, as reaching QFAIL means a list was returned. Only XtreamException
        // is caught, so another type of exception does not pass for the expected failure.
        try {
            XtreamClient::moviesFromBody(body, "application/json");
            QFAIL("no failure");
        } catch (const XtreamException& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // The cache file's text read list by list is the catalog the whole parse reads.
    // A reader called off ends with `stopped` within a batch of the flag being set, whether it is set
    // before the reading starts, while the outline is taken or while elements are handed over; a flag never
    // set changes nothing.
    void callingOff_data() {
        QTest::addColumn<bool>("object");
        QTest::addColumn<int>("setAfter"); // elements handed over before the flag is set; -1: never set
        QTest::newRow("array, set before") << false << 0;
        QTest::newRow("array, set after the first element") << false << 1;
        QTest::newRow("array, never set") << false << -1;
        QTest::newRow("object, set before") << true << 0;
        QTest::newRow("object, set after the first element") << true << 1;
        QTest::newRow("object, never set") << true << -1;
    }
    // Counts the elements handed over and raises the flag from inside the handler, so the moment
    // of calling off is exact and needs no timing.
    void callingOff() {
        QFETCH(bool, object);
        QFETCH(int, setAfter);
        const std::string list = longList(false);
        // The object holds the list twice, which is where the total of 8000 below comes from,
        // against 4000 for the bare array.
        const std::string text = object ? "{\"a\":" + list + ",\"b\":" + list + "}" : list;
        // Zero raises the flag before the reading. The count in the handler starts at 1, so it
        // never equals 0 or -1, and with -1 the flag stays down throughout.
        std::atomic<bool> flag = setAfter == 0;
        int handed = 0;
        const auto element = [&](json::Ref) {
            if (++handed == setAfter) flag = true;
        };
        json::StreamReader reader;
        // The reader is given the address of the flag, not its value, so the flag has to outlive
        // the readings; it is declared first and so destroyed last.
        reader.callOffWhen(&flag);
        json::StreamReader::Result result;
        if (object) {
            result = reader.readObject(text, {.member = [](std::string_view, json::Ref) {},
                                              .arrayStart = [](std::string_view, std::size_t) {},
                                              .element = [&](std::string_view, json::Ref e) { element(e); },
                                              .whole = [](json::Ref) { QFAIL("read whole"); }});
        } else {
            // A whole reading counts as a failure in this test, since the number handed over would
            // then say nothing about stopping between batches.
            result = reader.readArray(
                text, [](std::size_t) {}, element, [](json::Ref) { QFAIL("read whole"); });
        }
        const int total = object ? 8000 : 4000;
        if (setAfter < 0) {
            QCOMPARE(result, json::StreamReader::Result::read);
            QCOMPARE(handed, total);
            return;
        }
        QCOMPARE(result, json::StreamReader::Result::stopped);
        if (setAfter == 0) QCOMPARE(handed, 0);
        // The batch under way is finished, nothing after it.
        QVERIFY2(handed > 0 || setAfter == 0, "nothing handed over");
        // A loose bound that leaves the batch size free to change: fewer than 2000 elements for
        // the array, and fewer than 4000 for the object, so that one stops inside its first list.
        QVERIFY2(handed < total / 2, qPrintable(QString::number(handed)));
        // The same reader reads the next text in full once the flag is down again.
        flag = false;
        // The counter still holds the elements of the stopped reading. Nothing sets the flag again
        // here, because this handler only counts.
        handed = 0;
        QCOMPARE(reader.readArray(
                     list, [](std::size_t) {}, [&](json::Ref) { ++handed; }, [](json::Ref) {}),
                 json::StreamReader::Result::read);
        QCOMPARE(handed, 4000);
    }

    // One long array member read on a thread of its own: the other members arrive as before, in order, on
    // the calling thread; that member's elements all arrive, in order, through the other handler; a text
    // that is not JSON anywhere still fails, and a called-off reading stops.
    void readingBeside_data() {
        // The two lengths lie on either side of the size at which a member gets its own thread:
        // 9000 elements are expected to, 4000 are not.
        const std::string longOne = longList(false, 9000);
        const std::string shortOne = longList(false, 4000);
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("beside"); // whether the long member is read on the other thread
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("callOff");
        const auto row = [](const char* name, const std::string& text, bool beside, bool json, bool callOff) {
            QTest::newRow(name) << QByteArray::fromStdString(text) << beside << json << callOff;
        };
        row("long member among others",
            "{\"a\":1,\"movies\":" + longOne + ",\"b\":" + shortOne + ",\"c\":[]}", true, true, false);
        row("long member first and last", "{\"movies\":" + longOne + ",\"b\":" + shortOne + "}", true, true,
            false);
        // The first movies list is long enough by itself, but a key that occurs twice is expected
        // to stay on the calling thread.
        row("named twice", "{\"movies\":" + longOne + ",\"movies\":[1]}", false, true, false);
        row("too short", "{\"movies\":" + shortOne + ",\"b\":2}", false, true, false);
        row("not an array", "{\"movies\":{\"x\":1},\"b\":" + shortOne + "}", false, true, false);
        // The fault is at element 8900. beside is still true, as the other handler must already
        // have received elements by the time the reading fails.
        row("broken inside the long member",
            "{\"movies\":" + longList(true, 9000) + ",\"b\":" + shortOne + "}", true, false, false);
        row("broken in another member", "{\"movies\":" + longOne + ",\"b\":" + longList(true, 4000) + "}",
            true, false, false);
        row("called off", "{\"movies\":" + longOne + ",\"b\":" + shortOne + "}", true, true, true);
    }
    void readingBeside() {
        QFETCH(QByteArray, text);
        QFETCH(bool, beside);
        QFETCH(bool, json);
        QFETCH(bool, callOff);
        const std::string whole = text.toStdString();
        const auto keyOf = [](std::string_view k) {
            return QString::fromUtf8(k.data(), qsizetype(k.size()));
        };
        // Two plain lists without a lock: each is filled by handlers of one thread only, and the
        // test looks at them after readObject has returned. An event written to the other list
        // would break that.
        Events here;
        Events there;
        const Qt::HANDLE caller = QThread::currentThreadId();
        std::atomic<bool> wrongThread = false;
        // For the called-off row the flag is up before the reading begins, which is why not even
        // the second thread may deliver anything.
        std::atomic<bool> flag = callOff;
        json::StreamReader reader;
        reader.callOffWhen(&flag);
        const json::StreamReader::Result result = reader.readObject(
            whole,
            {.member = [&](std::string_view k, json::Ref v) { here << keyOf(k) + u" = "_qs + jsonOf(v); },
             .arrayStart =
                 [&](std::string_view k, std::size_t n) {
                     // The handlers only note a wrong thread in an atomic, as one of them runs off
                     // the test's own thread; the verdict is given once the reading is over.
                     if (QThread::currentThreadId() != caller) wrongThread = true;
                     here << keyOf(k) + u" [%1]"_qs.arg(n);
                 },
             .element =
                 [&](std::string_view k, json::Ref e) {
                     if (QThread::currentThreadId() != caller) wrongThread = true;
                     here << keyOf(k) + u": "_qs + jsonOf(e);
                 },
             .whole = [&](json::Ref root) { wholeObjectEvents(root, here); },
             .besideKey = "movies",
             .elementBeside =
                 [&](std::string_view k, json::Ref e) {
                     // The reverse of the check above: this handler must not run on the calling
                     // thread.
                     if (QThread::currentThreadId() == caller) wrongThread = true;
                     there << keyOf(k) + u": "_qs + jsonOf(e);
                 }});
        QVERIFY(!wrongThread);
        // The broken rows are held to this too: their long member has to have started arriving on
        // the other thread although the text fails in the end.
        QCOMPARE(!there.isEmpty(), beside && !callOff);
        if (callOff) {
            QCOMPARE(result, json::StreamReader::Result::stopped);
            return;
        }
        const std::optional<Events> expected = expectedEvents(whole, true);
        QCOMPARE(result == json::StreamReader::Result::read, json);
        QCOMPARE(expected.has_value(), json);
        if (!json) return;
        if (!beside) {
            QCOMPARE(here, *expected);
            return;
        }
        // The whole parse's events, with the long member's block taken out: its count comes first of all on
        // the calling thread, its elements on the other.
        const auto block = std::find_if(expected->begin(), expected->end(),
                                        [](const QString& e) { return e.startsWith(u"movies ["_qs); });
        // Has to hold before the position is used, because the steps below index the expected
        // events with it.
        QVERIFY(block != expected->end());
        const qsizetype at = qsizetype(block - expected->begin());
        Events rest = *expected;
        // The block is the count line plus one line per element. In the first row at is 1, after
        // "a = 1", and 9001 of the 13004 events go, leaving 4003; with the count line put in
        // front, here must hold 4004.
        rest.remove(at, there.size() + 1);
        QCOMPARE(here, Events{expected->at(at)} + rest);
        QCOMPARE(there, expected->mid(at + 1, there.size()));
        // The sizes above are taken from there itself, so this ties them to the 9000 elements that
        // were written.
        QCOMPARE(there.size(), 9000);
    }

    // Takes generated provider answers through the list readers into a catalog, writes that as
    // cache text, and reads the text back both in batches and whole.
    void catalogTextGivesTheSameCatalog() {
        // More movies than a reader hands to a thread of their own.
        const test::XtreamListAnswers a =
            test::generateXtreamLists({.channels = 2000, .movies = 9000, .series = 500});
        const QByteArray type = "application/json";
        XtreamLists lists{.liveCategories = XtreamClient::categoriesFromBody(a.liveCategories, type),
                          .channels = XtreamClient::channelsFromBody(a.liveStreams, type),
                          .movieCategories = XtreamClient::categoriesFromBody(a.vodCategories, type),
                          .movies = XtreamClient::moviesFromBody(a.vodStreams, type),
                          .seriesCategories = XtreamClient::categoriesFromBody(a.seriesCategories, type),
                          .series = XtreamClient::seriesFromBody(a.series, type)};
        const Catalog built = XtreamSource::buildCatalog(std::move(lists), QDateTime::currentDateTime());
        const QByteArray text = CatalogCache::encodeCatalog(built);
        // The view points into the bytes of text without copying them, so text must stay alive and
        // unchanged until the last check.
        const std::string_view view(text.constData(), size_t(text.size()));

        bool isJson = false;
        const std::optional<Catalog> streamed = Catalog::fromJsonText(view, &isJson);
        QVERIFY(isJson && streamed);
        // The temporary document lasts until the end of this full expression, which keeps its root
        // usable while fromJson reads it.
        QCOMPARE(*streamed, Catalog::fromJson(json::Document::parse(view)->root()));
        // Writing the catalog out again must give the same bytes, so a round trip through the
        // cache neither loses nor reorders what is stored.
        QCOMPARE(CatalogCache::encodeCatalog(*streamed), text);

        // No catalog can mean two things, and isJson tells them apart: [1] is sound JSON of the
        // wrong shape, while the text cut three bytes short is not JSON at all. The flag is still
        // true before the second call, so that call itself has to clear it.
        QVERIFY(!Catalog::fromJsonText("[1]", &isJson));
        QVERIFY(isJson);
        QVERIFY(!Catalog::fromJsonText(view.substr(0, view.size() - 3), &isJson));
        QVERIFY(!isJson);
    }
};

// Runs on a core application without a GUI, so no display is needed. The moc include has to follow
// the class, because Q_OBJECT is used in a source file here.
QTEST_GUILESS_MAIN(TestStreamReader)
#include "test_stream_reader.moc"
