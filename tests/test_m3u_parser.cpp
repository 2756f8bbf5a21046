// The M3U parser: real playlists, the rules of each entry, the stable ids, and the download over HTTP.

#include "repositories/m3u_parser.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QtHttpServer/QAbstractHttpServer>
#include <QtHttpServer/QHttpServerRequest>

#include <functional>
#include <map>

using namespace orbanix;

namespace {

// ---- a literal second reading of the playlist rules, for comparison with the fast scanner ------------

QString trimBlanks(QStringView s) {
    // QChar::isSpace knows the Unicode blanks such as U+00A0 and U+3000 but not the byte-order
    // mark, which is therefore named here. It is cut from either end of any line, not only from
    // the start of the file.
    auto blank = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
    // The kept part is the half-open range from b to e. In a text of blanks alone b runs up to e,
    // the second loop stops at once and the result is empty.
    qsizetype b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

// Finds name="value" pairs anywhere in the line, the title part included. Names are stored in
// lower case and a later pair replaces an earlier one: Tvg-ID="1" tvg-id="2" leaves a single
// "tvg-id" with "2".
QHash<QString, QString> referenceAttributes(const QString& line) {
    // Nothing has to stand before the name, so it is the longest run of ASCII letters, digits and
    // hyphens directly in front of the equals sign: x_y="1" yields "y". A value runs to the next
    // quote and may be empty.
    static const QRegularExpression pattern(QStringLiteral("([a-zA-Z0-9-]+)=\"([^\"]*)\""));
    QHash<QString, QString> out;
    for (const QRegularExpressionMatch& m : pattern.globalMatch(line))
        out.insert(m.captured(1).toLower(), m.captured(2));
    return out;
}

// Throws M3uException like the parser.
M3uResult referenceParse(const QByteArray& bytes) {
    // Broken byte sequences become U+FFFD here instead of failing, which is why a playlist in
    // another encoding still gives channels.
    const QString text = QString::fromUtf8(bytes);
    // The tag counts wherever it stands, but only in upper case. A text with the tag in the middle
    // of a line gets past this check and fails at the end with the other message.
    if (!text.contains(u"#EXTINF")) throw M3uException(u"O arquivo não parece ser uma playlist M3U."_qs);
    M3uResult result;
    // Without a value no entry is waiting for its address; an empty text is an entry that has no
    // title. The two must stay apart, because an untitled entry still becomes a channel.
    std::optional<QString> title;
    QHash<QString, QString> attributes;
    QStringList groups;
    int count = 0;
    // Windows, Unix and old Mac line ends. Empty lines between the pieces do no harm, since the
    // loop skips them.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    for (const QString& raw : text.split(breaks)) {
        const QString line = trimBlanks(raw);
        if (line.isEmpty()) continue;
        // Title and attributes are both overwritten, so an entry whose address never came is lost
        // as soon as the next one starts and leaves no group behind.
        if (line.startsWith(u"#EXTINF")) {
            attributes = referenceAttributes(line);
            // The title follows the last comma, whether or not that comma lies inside quotes:
            // tvg-name="Um, dois",Filme, O Retorno gives "O Retorno". A line without a comma has
            // an empty title.
            const qsizetype comma = line.lastIndexOf(u',');
            title = comma < 0 ? QString() : trimBlanks(QStringView(line).mid(comma + 1));
            continue;
        }
        // Other "#" lines are passed over without touching the waiting entry, so options may stand
        // between an entry and its address. An address with no entry waiting is ignored.
        if (line.startsWith(u'#') || !title) continue;
        // Counts channels, not entries, so numbers have no gaps. The same number serves for "Canal
        // N" below.
        ++count;
        Channel c;
        c.directSource = line;
        // The id depends on the address line alone; two entries with the same address therefore
        // share one id, whatever their titles.
        c.streamId = u"m3u_"_qs + QString::number(M3uParser::stableHash(line));
        c.num = count;
        const QString tvgName = trimBlanks(attributes.value(u"tvg-name"_qs));
        // The title wins, then a tvg-name that is not blank, then a name made from the channel's
        // number.
        c.name = !title->isEmpty()    ? *title
                 : !tvgName.isEmpty() ? tvgName
                                      : u"Canal "_qs + QString::number(count);
        c.streamIcon = attributes.value(u"tvg-logo"_qs);
        if (attributes.contains(u"tvg-id"_qs)) {
            const QString id = trimBlanks(attributes.value(u"tvg-id"_qs));
            // A blank id and the word "null" in any case count as no guide id, the same as a
            // missing attribute.
            if (!id.isEmpty() && id.compare(u"null", Qt::CaseInsensitive) != 0) c.epgChannelId = id;
        }
        c.group = trimBlanks(attributes.value(u"group-title"_qs));
        if (c.group.isEmpty()) {
            c.categoryId = u"__all__"_qs;
        } else {
            // The id is taken from the lower-case title while the list of groups keeps the title
            // as written, so "news" and "News" become two categories with one id.
            c.categoryId = u"g_"_qs + QString::number(M3uParser::stableHash(c.group.toLower()));
            if (!groups.contains(c.group)) groups.append(c.group);
        }
        result.channels.append(c);
        // The entry is used up: a second address line right after the first finds none waiting and
        // makes no channel.
        title.reset();
        attributes.clear();
    }
    if (result.channels.isEmpty()) throw M3uException(u"Nenhum canal encontrado na playlist."_qs);
    // Plain QString order goes by UTF-16 code units: capitals before small letters, and an
    // accented capital such as "Ó" after both.
    std::sort(groups.begin(), groups.end());
    // The ids here come from the parser's own function, while the channels above got theirs from
    // the formula written out.
    for (const QString& g : groups)
        result.categories.append(ContentCategory{.categoryId = M3uParser::m3uGroupId(g), .categoryName = g});
    return result;
}

// Either the result or the failure's message.
std::variant<M3uResult, QString> outcome(const std::function<M3uResult()>& f) {
    // Only the parser's own failures become a message; any other exception passes through and
    // fails the test. The variant's index tells the two outcomes apart, 0 for a result and 1 for a
    // message.
    try {
        return f();
    } catch (const M3uException& e) {
        return e.message();
    }
}

QString m3uDir() {
    return test::corpusDir() + u"/m3u"_qs;
}

M3uResult parseFile(const QString& relative) {
    return M3uParser::parseM3u(test::readFile(m3uDir() + u'/' + relative));
}

// An empty text means that parsing succeeded.
QString failureOf(const QByteArray& text) {
    try {
        M3uParser::parseM3u(text);
    } catch (const M3uException& e) {
        return e.message();
    }
    return {};
}

// ---- a small HTTP server whose answers each test scripts, down to the raw bytes ----------------------

struct Script {
    QByteArray head;     // status line and headers, without the blank line
    QByteArray body;     // sent after the headers
    bool silent = false; // accept the request and never answer
    bool finish = true;  // false: send what there is and keep the connection open
};

// Answers from a table of prepared scripts and records what the client sent. The base class reads
// and parses the request; handleRequest then picks the script by path. A test starts the server
// first, as url() needs the port, and fills in the scripts before it fetches.
class ScriptedServer : public QAbstractHttpServer {
public:
    // Keyed by the decoded path without the query: a request for "/a%20b.m3u?x=1" looks up "/a
    // b.m3u".
    std::map<QString, Script> scripts;
    // Gets one item per request, also for silent and unknown paths, so its size doubles as the
    // number of requests made.
    QList<QByteArray> userAgents;
    QList<QList<QByteArray>> headerNames;

    bool start() {
        // Port 0 lets the system choose a free one, so that test programs running side by side do
        // not collide. listen gives back the chosen port, or 0 on failure.
        port_ = listen(QHostAddress::LocalHost, 0);
        return port_ != 0;
    }
    // Good only after start(). The path is filled in last, so percent signs in it are not taken
    // for markers.
    QString url(const QString& path) const { return u"http://127.0.0.1:%1%2"_qs.arg(port_).arg(path); }

    // Builds a complete answer whose Content-Length matches the body. The reason phrase means
    // nothing, so the client has to go by the number. The header's final blank line is left to
    // handleRequest.
    static Script answer(int status, const QByteArray& body,
                         const QByteArray& contentType = "audio/x-mpegurl") {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) +
                          " Whatever\r\nContent-Type: " + contentType +
                          "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close";
        return Script{.head = head, .body = body};
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        userAgents.append(request.value("User-Agent"));
        QList<QByteArray> names;
        for (const auto& [name, value] : request.headers())
            names.append(name.toLower());
        headerNames.append(names);
        const auto it = scripts.find(request.url().path());
        // A path without a script gets a 404, so a wrongly built address shows up as a failure and
        // not as a hang.
        const Script s = it == scripts.end() ? answer(404, "not here", "text/plain") : it->second;
        // True tells the base class that the request is taken care of. The socket stays open with
        // nothing written, which is what lets the client's time limit run out.
        if (s.silent) return true;
        // The end of the last header line and the blank line are added here, so heads in scripts
        // stop without a line end.
        socket->write(s.head + "\r\n\r\n" + s.body);
        socket->flush();
        // Closing after the write lets pending data go out first. Left open, the client keeps
        // waiting for the rest of the announced length.
        if (s.finish) socket->disconnectFromHost();
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket* socket) override {
        socket->disconnectFromHost();
    }

private:
    // 0 until start() has succeeded.
    quint16 port_ = 0;
};

// QCoro's own waitFor never returns when the task throws, so tests drive the download themselves.
QCoro::Task<> drive(QCoro::Task<M3uResult> task, std::optional<M3uResult>& result, std::exception_ptr& error,
                    QEventLoop& loop, bool& done) {
    // Whatever the download throws is kept for fetchNow, so this coroutine itself always runs to
    // its end and the loop is always told to stop.
    try {
        result = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // Set before quit() because the download may finish before fetchNow enters its loop. Quitting
    // a loop that is not running has no effect, and the flag is then the only sign that nothing is
    // left to wait for.
    done = true;
    loop.quit();
}

// Runs a download to its end and returns or throws as a plain function would. drive holds
// references to the locals declared here, so this function must not return before done is true.
M3uResult fetchNow(M3uParser& parser, const QString& url) {
    QEventLoop loop;
    std::optional<M3uResult> result;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> running = drive(parser.fetch(url), result, error, loop, done);
    // Entering the loop after the task has finished would wait for a quit() that has already gone
    // by.
    if (!done) loop.exec();
    // Throws the original object again, so callers can still tell an M3uException from a network
    // error by its type.
    if (error) std::rethrow_exception(error);
    // Without an error drive has stored a result, so the optional holds a value here.
    return std::move(*result);
}

// Two channels, the first with a group, a guide id and accented letters. The fetch tests rely on
// the count of 2 and on the first name, "Canal Ação".
const QByteArray kSmallPlaylist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.br\" group-title=\"Notícias\",Canal Ação\n"
                                  "http://h/1.ts\n#EXTINF:-1,Outro\nhttp://h/2.ts\n";

} // namespace

// Three kinds of check back each other up: comparison with the literal reading, results written
// out by hand, and downloads from a ScriptedServer on the local machine. The literal reading shows
// where the scanner strays from the rules, the written results would show a mistake that both
// readings share.
class TestM3uParser : public QObject {
    Q_OBJECT
private slots:
    // ---- the real playlists ------------------------------------------------------------------------

    void everyCorpusFile_data() {
        QTest::addColumn<QString>("path");
        int files = 0;
        // The playlists lie under two folders of the corpus. Rows are named by the path below the
        // corpus folder, so one file can be picked on the command line.
        for (const QString& root : {m3uDir(), test::corpusDir() + u"/xtream"_qs}) {
            QDirIterator it(root, {u"*.m3u"_qs, u"*.m3u8"_qs}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QTest::newRow(qPrintable(QDir(test::corpusDir()).relativeFilePath(path))) << path;
                ++files;
            }
        }
        // A missing corpus would leave few rows or none and look like success, so the run is
        // stopped instead.
        if (files < 40) qFatal("the M3U corpus is missing (%d files)", files);
    }
    void everyCorpusFile() {
        QFETCH(QString, path);
        const QByteArray bytes = test::readFile(path);
        const auto got = outcome([&] { return M3uParser::parseM3u(bytes); });
        const auto want = outcome([&] { return referenceParse(bytes); });
        // Both must succeed or both must fail. Only after that can the same alternative be taken
        // from want without an exception.
        QCOMPARE(got.index(), want.index());
        if (const auto* message = std::get_if<QString>(&got)) {
            QCOMPARE(*message, std::get<QString>(want));
            return;
        }
        const M3uResult& r = std::get<M3uResult>(got);
        const M3uResult& w = std::get<M3uResult>(want);
        QCOMPARE(r.channels.size(), w.channels.size());
        // Compared one by one so that a failure prints the channel concerned as JSON, not just the
        // fact that two long lists differ.
        for (qsizetype i = 0; i < r.channels.size(); ++i)
            QVERIFY2(r.channels[i] == w.channels[i],
                     qPrintable(QString::fromStdString(r.channels[i].toJson())));
        QCOMPARE(r.categories, w.categories);
        // Every entry with an address became a channel, numbered in file order.
        const qsizetype entries = bytes.count("#EXTINF");
        // An upper bound only: the count includes tags inside a line and entries that have no
        // address or were replaced by the next one.
        QVERIFY(r.channels.size() <= entries);
        // A successful parse has at least one channel, so back() is allowed. Its number being the
        // list's length fits numbering from 1 without gaps.
        QCOMPARE(r.channels.back().num, int(r.channels.size()));
    }

    // Player options before an address become that channel's headers, whichever form the list uses; the
    // channels themselves stay exactly what the playlist rules make of the entries.
    void playerOptions_data() {
        // The columns hold the headers expected for the first and the second channel as "Name:
        // value". An empty second list also serves texts with one channel.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        // An option ahead of its entry counts for the next address just like one after it.
        // network-caching is no HTTP header and yields nothing, and channel B stays without
        // headers because the options went with the first address.
        QTest::newRow("EXTVLCOPT before and after EXTINF")
            << QByteArray(
                   "#EXTM3U\n#EXTVLCOPT:http-user-agent=Mozilla/5.0 (X11, Linux)\n#EXTINF:-1,A\n"
                   "#EXTVLCOPT:http-referrer=https://a.example/\n#EXTVLCOPT:network-caching=1000\nhttp://a\n"
                   "#EXTINF:-1,B\nhttp://b\n")
            << QStringList{u"User-Agent: Mozilla/5.0 (X11, Linux)"_qs, u"Referer: https://a.example/"_qs}
            << QStringList{};
        // Header names match in any case: "user-agent" replaces the value from the earlier line
        // but keeps that header's place and its usual spelling. The number under "n" is not text
        // and is left out.
        QTest::newRow("EXTHTTP, a later value replacing an earlier one")
            << QByteArray("#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=Old\n"
                          "#EXTHTTP:{\"user-agent\":\"New\",\"Cookie\":\"k=v; x=y\",\"n\":5}\nhttp://a\n")
            << QStringList{u"User-Agent: New"_qs, u"Cookie: k=v; x=y"_qs} << QStringList{};
        // User-Agent is expected first although the line names the referrer first.
        QTest::newRow("EXTINF attributes")
            << QByteArray("#EXTINF:-1 http-referrer=\"http://r\" "
                          "http-user-agent=\"UA\",A\nhttp://a\n#EXTINF:-1,B\nhttp://b\n")
            << QStringList{u"User-Agent: UA"_qs, u"Referer: http://r"_qs} << QStringList{};
        // Values in this form are percent-encoded: "Box%2F1.0" must come out as "Box/1.0".
        QTest::newRow("address|Name=value&Name=value")
            << QByteArray("#EXTINF:-1,A\nhttp://a/x.m3u8|User-Agent=Box%2F1.0&Referer=http%3A%2F%2Fr%2F\n")
            << QStringList{u"User-Agent: Box/1.0"_qs, u"Referer: http://r/"_qs} << QStringList{};
        // Here each pair has its own bar and its value stands in quotes, which are not part of the
        // header.
        QTest::newRow("address|Name=\"value\"|Name=\"value\"")
            << QByteArray(
                   "#EXTINF:-1,A\nhttp://a/x.m3u8?|Referer=\"https://r.xyz/\"|Origin=\"https://o.xyz\"\n")
            << QStringList{u"Referer: https://r.xyz/"_qs, u"Origin: https://o.xyz"_qs} << QStringList{};
        // The first address has no entry, so it makes no channel, but it still uses up the option
        // before it; channel A must not inherit it.
        QTest::newRow("options of an address that is no entry stay with it")
            << QByteArray("#EXTVLCOPT:http-referrer=http://lost\nhttp://orphan\n#EXTINF:-1,A\nhttp://a\n")
            << QStringList{} << QStringList{};
        // A line break inside a value would begin a header line of its own in the request, and a
        // name may not contain a blank. Both members are dropped whole, so not even the first part
        // of the Referer is kept.
        QTest::newRow("no header lines smuggled in")
            << QByteArray("#EXTINF:-1,A\n#EXTHTTP:{\"Referer\":\"http://r\\r\\nX-Evil: 1\",\"Bad "
                          "Name\":\"v\"}\nhttp://a\n")
            << QStringList{} << QStringList{};
    }
    void playerOptions() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        const M3uResult r = M3uParser::parseM3u(text);
        // The literal reading knows nothing of player options, so equal channels show that options
        // change neither names nor ids nor addresses. The headers are held apart in the result and
        // joined on by channelsWithHeaders().
        const M3uResult plain = referenceParse(text);
        QCOMPARE(r.channels, plain.channels);
        const QList<Channel> withHeaders = r.channelsWithHeaders();
        const auto lines = [](const Channel& c) {
            QStringList out;
            for (const HttpHeader& h : c.httpHeaders)
                out << h.name + u": "_qs + h.value;
            return out;
        };
        // value() gives a default Channel beyond the end of the list, which has no headers, so a
        // text with one channel needs no special case.
        QCOMPARE(lines(withHeaders.value(0)), first);
        QCOMPARE(lines(withHeaders.value(1)), second);
        for (qsizetype i = 0; i < withHeaders.size(); ++i) {
            // With its headers taken off, the copy must be the very channel the parser listed, so
            // joining the headers may change nothing else.
            Channel bare = withHeaders[i];
            bare.httpHeaders.clear();
            QCOMPARE(bare, r.channels[i]);
        }
        // The player gets the address without the header part.
        QVERIFY(!withHeaders.value(0).playbackAddress().value_or(QString()).contains(u'|'));
        // A channel with headers reads back from the cache as it was; one without writes no extra key.
        for (const Channel& c : withHeaders) {
            const std::string json = c.toJson();
            // The key is present exactly when there are headers, so a plain channel's JSON does
            // not grow.
            QCOMPARE(QByteArray::fromStdString(json).contains("http_headers"), !c.httpHeaders.isEmpty());
            QCOMPARE(Channel::fromJson(json::Document::parse(json)->root()), c);
        }
    }

    void guideAddresses_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("none") << QByteArray("#EXTM3U\n#EXTINF:-1,A\nhttp://a\n") << QStringList{};
        QTest::newRow("x-tvg-url") << QByteArray(
                                          "#EXTM3U x-tvg-url=\"http://g/1.xml.gz\"\n#EXTINF:-1,A\nhttp://a\n")
                                   << QStringList{u"http://g/1.xml.gz"_qs};
        // One attribute may list several addresses, separated by commas and blanks. Both attribute
        // names are read, also from a second #EXTM3U line further down. The repeated 1.xml stays
        // in its first place, which gives 1, 2, 3.
        QTest::newRow("several, both names, repeats once")
            << QByteArray("#EXTM3U url-tvg=\"http://g/1.xml, http://g/2.xml\" x-tvg-url=\"http://g/1.xml\"\n"
                          "#EXTINF:-1,A\nhttp://a\n#EXTM3U x-tvg-url=\"http://g/3.xml\"\n")
            << QStringList{u"http://g/1.xml"_qs, u"http://g/2.xml"_qs, u"http://g/3.xml"_qs};
        // The header alone, as most playlists write it: the address must come back as written, not read
        // out of memory already given back.
        QTest::newRow("one-line header")
            << QByteArray("#EXTM3U url-tvg=\"http://127.0.0.1/g.xml\"\n#EXTINF:-1,A\nhttp://a\n")
            << QStringList{u"http://127.0.0.1/g.xml"_qs};
        QTest::newRow("long addresses")
            << QByteArray("#EXTM3U x-tvg-url=\"https://epg.example.com/guides/portugal/full-week.xml.gz,"
                          "https://epg.example.com/guides/brasil/full-week-with-descriptions.xml.gz\"\n"
                          "#EXTINF:-1,A\nhttp://a\n")
            << QStringList{u"https://epg.example.com/guides/portugal/full-week.xml.gz"_qs,
                           u"https://epg.example.com/guides/brasil/full-week-with-descriptions.xml.gz"_qs};
    }
    void guideAddresses() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, urls);
        QCOMPARE(M3uParser::parseM3u(text).guideUrls, urls);
    }

    // Header lists that no server needs: many members of #EXTHTTP, many "|Name=value" pairs, many guide
    // addresses. Each once took over a minute from under a megabyte; they are read in one pass and cut to
    // what is kept. The bound is only there to tell linear from quadratic.
    void hostileHeaderLists_data() {
        QTest::addColumn<QByteArray>("text");
        // Far more than is kept of any of the three lists, and enough for work that grows with the
        // square of the count to run past the time bound.
        constexpr int kMany = 80'000;
        QByteArray members, pairs, urls;
        for (int i = 0; i < kMany; ++i) {
            const QByteArray n = QByteArray::number(i);
            // The separator goes before every item except the first: i = 0 adds "H0":"v", i = 1
            // adds ,"H1":"v". The pairs and the addresses are joined in the same way.
            members += (i ? ",\"H" : "\"H") + n + "\":\"v\"";
            pairs += (i ? "&H" : "H") + n + "=v";
            urls += (i ? ",http://g/" : "http://g/") + n + ".xml";
        }
        QTest::newRow("EXTHTTP members") << "#EXTM3U\n#EXTINF:-1,A\n#EXTHTTP:{" + members + "}\nhttp://a/1\n";
        QTest::newRow("address pairs") << "#EXTM3U\n#EXTINF:-1,A\nhttp://a/1|" + pairs + "\n";
        QTest::newRow("guide addresses") << "#EXTM3U url-tvg=\"" + urls + "\"\n#EXTINF:-1,A\nhttp://a/1\n";
    }
    void hostileHeaderLists() {
        QFETCH(QByteArray, text);
        QElapsedTimer clock;
        // Times the parse alone; joining the headers to the channels comes after the reading has
        // been checked.
        clock.start();
        const M3uResult r = M3uParser::parseM3u(text);
        QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(r.channels.size(), 1);
        const QList<Channel> channels = r.channelsWithHeaders();
        QVERIFY(channels[0].httpHeaders.size() <= kMaxHttpHeaders);
        QVERIFY(r.guideUrls.size() <= 64);
        // Cutting the list must keep its beginning, so the address made for i = 0 has to be the
        // first.
        if (text.contains("url-tvg")) QCOMPARE(r.guideUrls.first(), u"http://g/0.xml"_qs);
        // The headers kept are the first ones, in order, and read back from the cache as they were.
        if (!channels[0].httpHeaders.isEmpty()) {
            // With so many headers on offer the list must be exactly full; fewer would mean that
            // usable ones were lost.
            QCOMPARE(channels[0].httpHeaders.size(), kMaxHttpHeaders);
            QCOMPARE(channels[0].httpHeaders.first().name, u"H0"_qs);
            QCOMPARE(Channel::fromJson(json::Document::parse(channels[0].toJson())->root()), channels[0]);
        }
    }

    // A header longer than any server takes is refused; the others of the entry stay.
    void overlongHeaderIsRefused() {
        // A value of exactly kMaxHttpHeaderLength characters is already too long. The referrer
        // follows it, so the test also shows that refusing one option does not stop the reading of
        // the next.
        const QByteArray text =
            "#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=" + QByteArray(kMaxHttpHeaderLength, 'u') +
            "\n#EXTVLCOPT:http-referrer=http://r/\nhttp://a\n";
        const QList<Channel> channels = M3uParser::parseM3u(text).channelsWithHeaders();
        QCOMPARE(channels[0].httpHeaders, (HttpHeaders{{u"Referer"_qs, u"http://r/"_qs}}));
    }

    void corpusPlayerOptions() {
        // Every #EXTVLCOPT http option of the collected lists reaches a channel.
        const M3uResult all = parseFile(u"all-streams-concatenated.m3u"_qs);
        // Counts the headers by name; the comparison adds 1 for a User-Agent or a Referer and 0
        // for anything else.
        qsizetype options = 0;
        for (const ChannelHeaders& h : all.httpHeaders)
            for (const HttpHeader& header : h.headers)
                options += header.name == u"User-Agent" || header.name == u"Referer";
        // A lower bound, because the same headers can also come from attributes or from the part
        // after an address's bar.
        QVERIFY2(options >= 349, qPrintable(QString::number(options)));
        QCOMPARE(parseFile(u"iptv-org-legacy/channels_Arabic.excerpt.m3u"_qs).guideUrls,
                 QStringList{u"http://195.154.221.171/epg/guidearab.xml.gz"_qs});
    }

    // Facts about particular files, written out by hand. They hold without the literal reading, so
    // they would catch a rule that both readings get wrong in the same way.
    void namedCorpusContents() {
        const M3uResult xtream = parseFile(u"xtream-m3u_plus/get_m3u_plus.excerpt.m3u"_qs);
        QCOMPARE(xtream.channels.size(), 65);
        QCOMPARE(xtream.categories.size(), 2);
        const Channel& first = xtream.channels.front();
        QCOMPARE(first.name, u"Background Music for Work & Focus"_qs);
        QCOMPARE(first.group, u"US| Ambience"_qs);
        QCOMPARE(first.categoryId, M3uParser::m3uGroupId(u"US| Ambience"_qs));
        QCOMPARE(first.streamIcon,
                 u"https://provider1.invalid/channel_logos/countries/united-states/wrk&focus.png"_qs);
        QCOMPARE(first.epgChannelId, u"BackgroundMusicforWorkFocus.d120"_qs);
        QCOMPARE(first.directSource,
                 u"http://provider6.invalid/live/PROVIDERUSER/PROVIDERPASS/1162397.ts"_qs);
        // Only the form of the id matters here; the exact numbers are pinned in idsNeverChange.
        QVERIFY(first.streamId.startsWith(u"m3u_"));

        // #EXTVLCOPT and #KODIPROP lines between the entry and its address are skipped.
        const M3uResult drm = parseFile(u"iptv-org-fixtures/playlist_validate_wrong_id.m3u"_qs);
        QCOMPARE(drm.channels.size(), 1);
        QCOMPARE(drm.channels[0].name, u"ABC (720p)"_qs);
        QCOMPARE(drm.channels[0].directSource, u"https://example.com/playlist2.m3u8"_qs);
        QCOMPARE(drm.channels[0].categoryId, u"__all__"_qs);

        // An address with |Header="..." parts is kept whole: the player gets it unchanged.
        const M3uResult nl = parseFile(u"iptv-org-fixtures/playlist_format_nl.m3u"_qs);
        QCOMPARE(nl.channels.size(), 5);
        QVERIFY(nl.channels[0].directSource->startsWith(u"http://stream.tvtap.net:8081/live/nl-npo2.stream/"
                                                        u"playlist.m3u8?|Referer=\"https://referer.xyz/\"|"));
        QVERIFY(nl.channels[0].directSource->endsWith(u"|Origin=\"https://origin.xyz\""));
        QCOMPARE(nl.channels[4].name, u"NPO 2 (Duplicate)"_qs);
        QCOMPARE(nl.channels[4].epgChannelId, std::nullopt); // tvg-id=""
        QVERIFY(nl.channels[2].streamId != nl.channels[1].streamId);
        QCOMPARE(nl.channels[4].streamId, nl.channels[2].streamId); // same address, same id

        // Commas inside attribute values: the title is after the last comma of the line.
        const M3uResult index = parseFile(u"iptv-org-fixtures/expected_playlist_generate_index.m3u"_qs);
        QCOMPARE(index.channels.size(), 11);
        QCOMPARE(index.channels[1].name, u"Andorra TV (720p) [Not 24/7]"_qs);
        QCOMPARE(index.channels[1].streamIcon, QString());
        QVERIFY(index.channels[1].directSource->contains(u"|User-Agent=\"Mozilla/5.0"));
        const auto bbc = std::find_if(index.channels.begin(), index.channels.end(),
                                      [](const Channel& c) { return c.name == u"BBC News HD"; });
        // Checked before the entry is used, because the end iterator must not be dereferenced.
        QVERIFY(bbc != index.channels.end());
        // A semicolon does not divide the group: "General;News" is one category with this name.
        QCOMPARE(bbc->group, u"General;News"_qs);
        QCOMPARE(bbc->directSource, u"http://1111296894.rsc.cdn77.org/LS-ATL-54548-6/index.m3u8"_qs);
        QCOMPARE(index.categories.size(), 4);

        // Empty group-title and tvg-name: category "__all__", no category, the title as the name.
        const M3uResult ad = parseFile(u"iptv-org-legacy/channels_ad.m3u"_qs);
        QCOMPARE(ad.channels.size(), 2);
        QVERIFY(ad.categories.isEmpty());
        QCOMPARE(ad.channels[1].categoryId, u"__all__"_qs);
        QCOMPARE(ad.channels[1].name, u"RTVA"_qs);

        // No newline at the end of the file.
        const M3uResult edit = parseFile(u"iptv-org-fixtures/playlist_edit_playlist.m3u"_qs);
        QCOMPARE(edit.channels.size(), 2);
        QVERIFY(edit.channels[1].directSource->endsWith(u"playlist.m3u8"));

        const M3uResult generated = parseFile(u"iptv-org-generated/index.m3u"_qs);
        QCOMPARE(generated.channels.size(), 1948);
        QCOMPARE(generated.categories.size(), 65);
        // The lambda orders by name alone, the same order in which referenceParse sorts its
        // groups.
        QVERIFY(std::is_sorted(generated.categories.begin(), generated.categories.end(),
                               [](const ContentCategory& a, const ContentCategory& b) {
                                   return a.categoryName < b.categoryName;
                               }));
        const auto pbs = std::find_if(generated.channels.begin(), generated.channels.end(),
                                      [](const Channel& c) { return c.name == u"PBS Kids"; });
        QVERIFY(pbs != generated.channels.end());
        QCOMPARE(pbs->group, u"Education;Kids"_qs);
        QCOMPARE(pbs->streamIcon, u"https://i.imgur.com/q4cUQKW.png"_qs);
        QCOMPARE(pbs->epgChannelId, u"PBSKids.us@SD"_qs);

        const M3uResult all = parseFile(u"all-streams-concatenated.m3u"_qs);
        QCOMPARE(all.channels.size(), 13137);
        // A misspelt scheme is still an address; the player reports it when it fails.
        QVERIFY(std::any_of(all.channels.begin(), all.channels.end(), [](const Channel& c) {
            return c.directSource == u"hhttps://video.cdmx.gob.mx/redes/stream.m3u8";
        }));

        // This file has no entry at all, so it fails at the first check with the message for
        // something that is not a playlist.
        QCOMPARE(failureOf(test::readFile(m3uDir() + u"/iptv-org-streams/ag.m3u"_qs)),
                 u"O arquivo não parece ser uma playlist M3U."_qs);
    }

    // ---- the rules of one entry --------------------------------------------------------------------

    void entryRules_data() {
        // The three lists run in parallel, one item per expected channel in file order, so their
        // length also fixes the number of channels.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("groups"); // each channel's group, "" for none
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("comma in title")
            << QByteArray("#EXTINF:-1 tvg-name=\"Um, dois\",Filme, O Retorno\nhttp://a\n")
            << QStringList{u"O Retorno"_qs} << QStringList{u""_qs} << QStringList{u"http://a"_qs};
        QTest::newRow("tvg-name with comma when no title")
            << QByteArray("#EXTINF:-1 tvg-name=\"Um, dois\",\nhttp://a\n") << QStringList{u"Um, dois"_qs}
            << QStringList{u""_qs} << QStringList{u"http://a"_qs};
        // The number in a made-up name is the channel's place in the list. The second entry has no
        // comma and so no title; the third has a title and a tvg-name that are both blank. As
        // channels 2 and 3 they become "Canal 2" and "Canal 3".
        QTest::newRow("no title, no tvg-name")
            << QByteArray("#EXTINF:-1,A\nhttp://a\n#EXTINF:-1 group-title=\"G\"\nhttp://b\n#EXTINF:-1 "
                          "tvg-name=\" \",\nhttp://c\n")
            << QStringList{u"A"_qs, u"Canal 2"_qs, u"Canal 3"_qs} << QStringList{u""_qs, u"G"_qs, u""_qs}
            << QStringList{u"http://a"_qs, u"http://b"_qs, u"http://c"_qs};
        // A group of blanks is the same as an empty one: the channel has no group and falls under
        // "__all__".
        QTest::newRow("blank group")
            << QByteArray(
                   "#EXTINF:-1 group-title=\"  \",A\nhttp://a\n#EXTINF:-1 group-title=\"\",B\nhttp://b\n")
            << QStringList{u"A"_qs, u"B"_qs} << QStringList{u""_qs, u""_qs}
            << QStringList{u"http://a"_qs, u"http://b"_qs};
        // Blanks around the group and the address go, while the part after the bar remains in the
        // address. The comment and the empty line do not end the waiting entry.
        QTest::newRow("options between entry and address")
            << QByteArray(
                   "#EXTINF:-1 group-title=\" Esportes \",A\n#EXTVLCOPT:http-user-agent=X\n#KODIPROP:k=v\n"
                   "# a comment\n\n  http://a|User-Agent=\"X\"  \n")
            << QStringList{u"A"_qs} << QStringList{u"Esportes"_qs}
            << QStringList{u"http://a|User-Agent=\"X\""_qs};
        // Neither half makes a channel alone: the address at the top has no entry, and the last
        // entry reaches the end of the text without an address.
        QTest::newRow("address before any entry, entry without address")
            << QByteArray("http://orphan\n#EXTINF:-1,A\nhttp://a\n#EXTINF:-1,Sem endereço\n")
            << QStringList{u"A"_qs} << QStringList{u""_qs} << QStringList{u"http://a"_qs};
        // The attributes go together with the title: the new channel must not take over group "X"
        // from the entry it replaced.
        QTest::newRow("second EXTINF replaces the first")
            << QByteArray("#EXTINF:-1 group-title=\"X\",Old\n#EXTINF:-1,New\nhttp://a\n")
            << QStringList{u"New"_qs} << QStringList{u""_qs} << QStringList{u"http://a"_qs};
        QTest::newRow("windows line ends")
            << QByteArray(
                   "#EXTM3U\r\n#EXTINF:-1 group-title=\"G\",A\r\nhttp://a\r\n#EXTINF:-1,B\r\nhttp://b\r\n")
            << QStringList{u"A"_qs, u"B"_qs} << QStringList{u"G"_qs, u""_qs}
            << QStringList{u"http://a"_qs, u"http://b"_qs};
        QTest::newRow("old mac line ends")
            << QByteArray("#EXTM3U\r#EXTINF:-1,A\rhttp://a\r") << QStringList{u"A"_qs} << QStringList{u""_qs}
            << QStringList{u"http://a"_qs};
        // The mark stands directly before the tag and must not hide it. The blanks are U+00A0,
        // U+3000 and U+2003. The literal is cut before "Canal" because the C would otherwise be
        // read as another digit of the escape \xA0.
        QTest::newRow("byte-order mark and unicode blanks")
            << QByteArray("\xEF\xBB\xBF#EXTINF:-1,\xC2\xA0"
                          "Canal\xE3\x80\x80\n\xE2\x80\x83http://a\xC2\xA0\n")
            << QStringList{u"Canal"_qs} << QStringList{u""_qs} << QStringList{u"http://a"_qs};
        // Attributes are looked for in the whole line, so the later group-title wins although it
        // stands in the title, and the title keeps its text unchanged.
        QTest::newRow("attribute in the title part counts")
            << QByteArray("#EXTINF:-1 group-title=\"A\",Nome group-title=\"B\"\nhttp://a\n")
            << QStringList{u"Nome group-title=\"B\""_qs} << QStringList{u"B"_qs}
            << QStringList{u"http://a"_qs};
        QTest::newRow("upper-case attribute names")
            << QByteArray("#EXTINF:-1 GROUP-TITLE=\"Filmes\" Tvg-Logo=\"l.png\",A\nhttp://a\n")
            << QStringList{u"A"_qs} << QStringList{u"Filmes"_qs} << QStringList{u"http://a"_qs};
        // Each stray byte turns into one replacement character: ED in the group, E7 and E3 in the
        // title. The literal is cut after \xED because the c that follows would count as a
        // hexadecimal digit.
        QTest::newRow("invalid UTF-8 becomes U+FFFD")
            << QByteArray("#EXTINF:-1 group-title=\"Not\xED"
                          "cias\",A\xE7\xE3o\nhttp://a\n")
            << QStringList{u"A\uFFFD\uFFFDo"_qs} << QStringList{u"Not\uFFFDcias"_qs}
            << QStringList{u"http://a"_qs};
    }
    void entryRules() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, names);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, addresses);
        const M3uResult r = M3uParser::parseM3u(text);
        QStringList gotNames, gotGroups, gotAddresses;
        for (const Channel& c : r.channels) {
            gotNames << c.name;
            gotGroups << c.group;
            gotAddresses << c.directSource.value_or(u"<none>"_qs);
            QCOMPARE(c.categoryId, c.group.isEmpty() ? u"__all__"_qs : M3uParser::m3uGroupId(c.group));
            QCOMPARE(c.streamId, u"m3u_"_qs + QString::number(M3uParser::stableHash(*c.directSource)));
            // A playlist entry carries none of these facts, so they must keep their neutral
            // values.
            QVERIFY(!c.tvArchive && c.tvArchiveDuration == 0 && c.added == 0 && !c.isAdult);
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotGroups, groups);
        QCOMPARE(gotAddresses, addresses);
        // The text form gives the same as the bytes.
        if (!text.contains('\xE7')) QCOMPARE(M3uParser::parseM3u(QString::fromUtf8(text)), r);
    }

    void groupsAndCategories() {
        const QByteArray text =
            "#EXTINF:-1 group-title=\"news\",A\nhttp://a\n#EXTINF:-1 group-title=\"Esportes\",B\n"
            "http://b\n#EXTINF:-1 group-title=\"News\",C\nhttp://c\n#EXTINF:-1 group-title=\"news\",D\n"
            "http://d\n#EXTINF:-1 group-title=\"Ópera\",E\nhttp://e\n";
        const M3uResult r = M3uParser::parseM3u(text);
        QStringList names, ids;
        for (const ContentCategory& c : r.categories) {
            names << c.categoryName;
            ids << c.categoryId;
            // The parser sets neither a parent nor a number of channels, so both must be 0.
            QCOMPARE(c.parentId, 0);
            QCOMPARE(c.count, 0);
        }
        // By UTF-16 code units, case-sensitive; titles that differ in case share one id.
        QCOMPARE(names, (QStringList{u"Esportes"_qs, u"News"_qs, u"news"_qs, u"Ópera"_qs}));
        // These are "News" and "news", next to each other in the sorted list.
        QCOMPARE(ids[1], ids[2]);
        QCOMPARE(r.channels[0].categoryId, r.channels[2].categoryId);
        // The channel keeps the spelling of its own entry, even though "News" shares its category
        // id.
        QCOMPARE(r.channels[3].group, u"news"_qs);
    }

    // Two messages are told apart: no entry tag anywhere in the text, and a tag that led to no
    // channel.
    void failures_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("html") << QByteArray("<html><body>Not found</body></html>")
                              << u"O arquivo não parece ser uma playlist M3U."_qs;
        QTest::newRow("lower-case tag")
            << QByteArray("#extinf:-1,A\nhttp://a\n") << u"O arquivo não parece ser uma playlist M3U."_qs;
        QTest::newRow("header only") << QByteArray("#EXTM3U\n")
                                     << u"O arquivo não parece ser uma playlist M3U."_qs;
        QTest::newRow("entries without addresses") << QByteArray("#EXTM3U\n#EXTINF:-1,A\n#EXTINF:-1,B\n")
                                                   << u"Nenhum canal encontrado na playlist."_qs;
        // The tag is in the text, so the first check passes, but the line does not begin with it
        // and no entry ever starts. That gives the message about missing channels.
        QTest::newRow("tag only inside a line")
            << QByteArray("#EXTM3U\nhttp://a/#EXTINF\n") << u"Nenhum canal encontrado na playlist."_qs;
    }
    void failures() {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        try {
            M3uParser::parseM3u(text);
            // QFAIL records the failure and returns from the function; it does not throw, so the
            // handler below is not entered.
            QFAIL("no failure");
        } catch (const M3uException& e) {
            QCOMPARE(e.message(), message);
            // what() carries the bare message as UTF-8, while toString() puts "Exception: " in
            // front; both forms are fixed here.
            QCOMPARE(QString::fromUtf8(e.what()), message);
            QCOMPARE(e.toString(), u"Exception: "_qs + message);
        }
    }

    // The rows hold only lines. What is expected comes from referenceAttributes, so a new line can
    // be added without working out its result.
    void attributes_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("usual") << u"#EXTINF:-1 tvg-id=\"a\" tvg-name=\"B, c\" group-title=\"G\",T"_qs;
        QTest::newRow("no blank between") << u"#EXTINF:-1 a=\"1\"b=\"2\",T"_qs;
        // The value of a ends at the next quote and is "b=". The c that follows has a quote where
        // the equals sign would be, so the next pair found is d with "e".
        QTest::newRow("quote inside value area") << u"#EXTINF:-1 a=\"b=\"c\" d=\"e\""_qs;
        QTest::newRow("unclosed") << u"#EXTINF:-1 a=\"1\" b=\"open"_qs;
        // Name, equals sign and quote must touch each other, so only c is found here.
        QTest::newRow("blank before equals") << u"#EXTINF:-1 a =\"1\" b= \"2\" c=\"3\""_qs;
        QTest::newRow("later wins, any case") << u"#EXTINF:-1 Tvg-ID=\"1\" tvg-id=\"2\""_qs;
        QTest::newRow("empty value") << u"#EXTINF:-1 tvg-logo=\"\""_qs;
        // Gives three pairs: "y" with 1, because the underscore ends the name, then "-" with 3 and
        // "9" with 4. The accented letter is not allowed in a name and its pair is lost.
        QTest::newRow("odd names") << u"#EXTINF:-1 x_y=\"1\" é=\"2\" -=\"3\" 9=\"4\""_qs;
    }
    void attributes() {
        QFETCH(QString, line);
        QCOMPARE(M3uParser::_parseAttributes(line), referenceAttributes(line));
    }

    // Random lines and files built from the characters that matter to the rules: the scanner must agree
    // with the literal reading on every one of them.
    void randomTextsAgreeWithLiteralReading() {
        // The fixed seed makes the same texts in every run, so a difference that was found once
        // can be found again.
        QRandomGenerator random(20261216);
        // Besides tags, names and separators the list holds Unicode blanks, a byte-order mark,
        // valid characters of two to four bytes, and broken UTF-8: a lone lead byte, a sequence
        // cut short, an encoded surrogate and an overlong form. Joining them at random also puts
        // broken pieces next to quotes and line ends.
        const QList<QByteArray> pieces = {"#EXTINF:-1",
                                          "#EXTINF",
                                          " ",
                                          "\t",
                                          ",",
                                          "\"",
                                          "=",
                                          "a",
                                          "Z",
                                          "9",
                                          "-",
                                          "tvg-name",
                                          "tvg-logo",
                                          "tvg-id",
                                          "group-title",
                                          "GROUP-TITLE",
                                          "null",
                                          "http://h/x",
                                          "#EXTM3U",
                                          "#KODIPROP:a=b",
                                          "\n",
                                          "\r\n",
                                          "\r",
                                          "\n\n",
                                          "\xC2\xA0",
                                          "\xE3\x80\x80",
                                          "\xEF\xBB\xBF",
                                          "\xC3\xA7",
                                          "\xE2\x82\xAC",
                                          "\xF0\x9F\x8E\xAC",
                                          "\xE7",
                                          "\xE2\x80",
                                          "\xED\xA0\x80",
                                          "\xC0\xAF",
                                          "|"};
        for (int round = 0; round < 4000; ++round) {
            QByteArray text;
            // The upper bound is exclusive, so a text has from 1 to 59 pieces.
            const int n = random.bounded(1, 60);
            for (int i = 0; i < n; ++i)
                text += pieces[random.bounded(qsizetype(pieces.size()))];
            // Half of the texts are given an entry at the start; otherwise many would fail at the
            // first check and test nothing of the entry rules.
            if (round % 2) text.prepend("#EXTINF:-1 ");
            const auto got = outcome([&] { return M3uParser::parseM3u(text); });
            const auto want = outcome([&] { return referenceParse(text); });
            // Compares whole results, or the messages when both failed. The percent-encoded text
            // shows control characters and broken bytes and can be turned back into the input.
            if (got != want)
                QFAIL(qPrintable(u"differs on: "_qs + QString::fromLatin1(text.toPercentEncoding())));
            // The whole text is handed over as a single line, line breaks included, so values that
            // run across a break are compared too.
            const QString line = QString::fromUtf8(text);
            QCOMPARE(M3uParser::_parseAttributes(line), referenceAttributes(line));
        }
    }

    // A large file is read in two halves at once; whatever the halves hold, the result is the one reading
    // in one piece gives: numbers and "Canal N" names run on across the cut, groups seen on both sides are
    // one category, headers stay with their channel, guide addresses keep their first-seen order.
    void splitReadingMatchesWholeReading() {
        QList<QByteArray> texts;
        QDirIterator it(m3uDir(), {u"*.m3u"_qs, u"*.m3u8"_qs}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            texts << test::readFile(it.next());
        // A playlist made so that whatever spans the cut matters: running numbers, groups,
        // options, headers on addresses and a second list header.
        QByteArray mixed = "#EXTM3U x-tvg-url=\"http://g/1.xml\"\n";
        for (int i = 0; i < 40; ++i) {
            const QByteArray n = QByteArray::number(i);
            if (i % 7 == 3) mixed += "#EXTVLCOPT:http-user-agent=Agent" + n + "\n";
            // Comes late in the text and repeats an address of the first line. The merged list
            // must be 1.xml, 2.xml, with the repeat dropped and the order kept.
            if (i == 25) mixed += "#EXTM3U url-tvg=\"http://g/2.xml, http://g/1.xml\"\n";
            // The group is "Filmes" unless i is a multiple of 3; then it is "Antes" below 20 and
            // "Depois" from there on. One group thus appears throughout and the others only early
            // or only late, three categories in all. Every fifth title is empty, so its channel is
            // named by number.
            mixed += "#EXTINF:-1 group-title=\"" +
                     QByteArray(i % 3    ? "Filmes"
                                : i < 20 ? "Antes"
                                         : "Depois") +
                     "\"," + (i % 5 == 0 ? QByteArray() : "Canal de " + n) + "\n";
            // The stray address takes the entry just written, and a fresh entry without title or
            // group is opened for the regular address below. These rounds therefore add two
            // channels each, and the numbers drift away from i.
            if (i % 9 == 4) mixed += "http://stray/" + n + ".ts\n#EXTINF:-1,\n";
            mixed += "http://h/" + n + ".ts" + (i % 4 == 1 ? "|Referer=http://r/" + n : QByteArray()) + "\n";
        }
        // The first copy goes into the list before replace() changes mixed itself, so both kinds
        // of line end are tested. From here on mixed has Windows line ends, and the checks at the
        // end of this test read that form.
        texts << mixed << mixed.replace('\n', "\r\n");
        QRandomGenerator random(20261217);
        // Mostly whole lines without their ends, so that the random texts often give channels,
        // with breaks falling in odd places.
        const QList<QByteArray> pieces = {"#EXTINF:-1,",
                                          "#EXTINF:-1 tvg-name=\"T\",",
                                          "group-title=\"G\"",
                                          "#EXTVLCOPT:http-referrer=http://r",
                                          "#EXTM3U url-tvg=\"u\"",
                                          "http://h/x",
                                          "http://h/y|User-Agent=a",
                                          "\n",
                                          "\r\n",
                                          "\r",
                                          " ",
                                          "#"};
        for (int round = 0; round < 2000; ++round) {
            QByteArray text;
            const int n = random.bounded(1, 80);
            for (int i = 0; i < n; ++i)
                text += pieces[random.bounded(qsizetype(pieces.size()))];
            texts << text;
        }
        int split = 0;
        for (const QByteArray& text : std::as_const(texts)) {
            // The second argument is the size that decides on splitting: the text's own length has
            // it read in one piece, 0 has even the shortest text read in halves.
            const auto whole = outcome([&] { return M3uParser::parseM3u(text, text.size()); });
            const auto halves = outcome([&] { return M3uParser::parseM3u(text, 0); });
            if (whole != halves)
                QFAIL(
                    qPrintable(u"differs on: "_qs + QString::fromLatin1(text.left(300).toPercentEncoding())));
            if (const auto* r = std::get_if<M3uResult>(&whole)) {
                // The outcomes have just been found equal, so halves holds a result as well and
                // the pointer is not null.
                const auto* h = std::get_if<M3uResult>(&halves);
                // Guide addresses and headers are compared by themselves too, so the test covers
                // them whatever the result's own equality takes in.
                QCOMPARE(h->guideUrls, r->guideUrls);
                QCOMPARE(h->httpHeaders, r->httpHeaders);
                // Adds 1 for a text with more than one channel, the only kind where the two halves
                // can both have something to contribute.
                split += r->channels.size() > 1;
            }
        }
        // Guards the test itself: if the texts hardly ever gave several channels, agreement would
        // prove little.
        QVERIFY(split > 100);
        const M3uResult m = M3uParser::parseM3u(mixed, 0);
        // The rounds i = 4, 13 and 22 have added an extra channel each, so round 31 fills the
        // places 34 and 35. Place 35 is its regular address, whose fresh entry has no title;
        // counted from 1 it is channel 36.
        QCOMPARE(m.channels[35].name, u"Canal 36"_qs);
        QCOMPARE(m.categories.size(), 3);
        QCOMPARE(m.guideUrls, QStringList({u"http://g/1.xml"_qs, u"http://g/2.xml"_qs}));
    }

    void idsNeverChange() {
        // Favourites, recents, hidden categories and marks keep these ids on disk: they are pinned here.
        QCOMPARE(M3uParser::m3uGroupId(u"Esportes"_qs), u"g_2301551791650406032"_qs);
        // Titles that differ only in case must give one id, so a list that changes its capitals
        // does not lose what was saved.
        QCOMPARE(M3uParser::m3uGroupId(u"ESPORTES"_qs), M3uParser::m3uGroupId(u"esportes"_qs));
        QCOMPARE(M3uParser::stableHash(u""), Q_UINT64_C(2062761817371520746));
        QCOMPARE(M3uParser::stableHash(u"http://h/1.ts"), Q_UINT64_C(2050490930407354060));
        // Pins the hash for text outside ASCII as well, where a change in how characters are fed
        // to it would show.
        QCOMPARE(M3uParser::stableHash(u"Notícias ✓"), Q_UINT64_C(4545262105371431313));
        QVERIFY(M3uParser::stableHash(u"http://h/1.ts") != M3uParser::stableHash(u"http://h/2.ts"));
    }

    // ---- download ----------------------------------------------------------------------------------

    void fetchAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: success
        QTest::newRow("ok") << 200 << kSmallPlaylist << QString();
        // 401 and 403 share one message about the credentials; the other refused statuses below
        // name their number.
        QTest::newRow("401") << 401 << QByteArray("no") << u"Servidor recusou as credenciais desta lista."_qs;
        QTest::newRow("403") << 403 << QByteArray() << u"Servidor recusou as credenciais desta lista."_qs;
        QTest::newRow("404") << 404 << QByteArray("gone") << u"Servidor do M3U respondeu 404."_qs;
        QTest::newRow("500") << 500 << QByteArray() << u"Servidor do M3U respondeu 500."_qs;
        // 204 reports success in HTTP but brings no list, so it is treated like the error
        // statuses.
        QTest::newRow("204") << 204 << QByteArray() << u"Servidor do M3U respondeu 204."_qs;
        // An empty body has its own message; handed to the parser it would be called something
        // that is not a playlist.
        QTest::newRow("empty") << 200 << QByteArray() << u"O servidor devolveu uma lista vazia."_qs;
        QTest::newRow("not a playlist")
            << 200 << QByteArray("<html>login</html>") << u"O arquivo não parece ser uma playlist M3U."_qs;
        QTest::newRow("no channels") << 200 << QByteArray("#EXTM3U\n#EXTINF:-1,A\n")
                                     << u"Nenhum canal encontrado na playlist."_qs;
    }
    void fetchAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        ScriptedServer server;
        QVERIFY(server.start());
        server.scripts[u"/list.m3u"_qs] = ScriptedServer::answer(status, body);
        QNetworkAccessManager network;
        M3uParser parser(&network);
        try {
            // The query plays no part in finding the script, so the server sees "/list.m3u".
            const M3uResult r = fetchNow(parser, server.url(u"/list.m3u?user=a&pass=b"_qs));
            // Reaching this line in a row that expects a message means that a bad answer was
            // accepted.
            QVERIFY2(message.isEmpty(), "succeeded");
            // The download must add nothing of its own: its result equals that of parsing the same
            // bytes directly.
            QCOMPARE(r, M3uParser::parseM3u(body));
            QCOMPARE(r.channels[0].name, u"Canal Ação"_qs);
        } catch (const M3uException& e) {
            QCOMPARE(e.message(), message);
        }
        // Compares the whole list, so it checks the name sent and also that there was exactly one
        // request, with no second try after an error.
        QCOMPARE(server.userAgents, QList<QByteArray>{"VLC/3.0.20 LibVLC/3.0.20"});
    }

    void fetchFollowsRedirects() {
        ScriptedServer server;
        QVERIFY(server.start());
        // The target is given as a path only and must be resolved against the first address. The
        // answer has no body, so the two channels can only come from "/new".
        server.scripts[u"/old"_qs] =
            Script{.head = "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\nConnection: close"};
        server.scripts[u"/new"_qs] = ScriptedServer::answer(200, kSmallPlaylist);
        QNetworkAccessManager network;
        M3uParser parser(&network);
        QCOMPARE(fetchNow(parser, server.url(u"/old"_qs)).channels.size(), 2);
    }

    void fetchDecodesUtf8Whatever_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("name");
        QTest::newRow("UTF-8 declared as Latin-1")
            << QByteArray("#EXTINF:-1,Ação\nhttp://a\n") << QByteArray("audio/x-mpegurl; charset=ISO-8859-1")
            << u"Ação"_qs;
        // The declared character set is not used: bytes that are not UTF-8 become U+FFFD even when
        // the header names their true encoding.
        QTest::newRow("Latin-1 bytes")
            << QByteArray("#EXTINF:-1,A\xE7\xE3o\nhttp://a\n")
            << QByteArray("audio/x-mpegurl; charset=ISO-8859-1") << u"A\uFFFD\uFFFDo"_qs;
        // Sent as text/plain: the declared type does not decide whether the body is read as a
        // playlist.
        QTest::newRow("no content type")
            << QByteArray("#EXTINF:-1,Ação\nhttp://a\n") << QByteArray("text/plain") << u"Ação"_qs;
    }
    void fetchDecodesUtf8Whatever() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, name);
        ScriptedServer server;
        QVERIFY(server.start());
        server.scripts[u"/l"_qs] = ScriptedServer::answer(200, body, contentType);
        QNetworkAccessManager network;
        M3uParser parser(&network);
        QCOMPARE(fetchNow(parser, server.url(u"/l"_qs)).channels[0].name, name);
    }

    void fetchTimeLimits_data() {
        QTest::addColumn<bool>("headersSent");
        QTest::addColumn<QString>("message");
        QTest::newRow("no answer") << false << u"O servidor do M3U não respondeu no tempo esperado."_qs;
        // The message is fixed text and speaks of 10 minutes although the test sets a limit of 800
        // milliseconds.
        QTest::newRow("body too slow") << true << u"O download da lista passou de 10 minutos."_qs;
    }
    void fetchTimeLimits() {
        QFETCH(bool, headersSent);
        QFETCH(QString, message);
        ScriptedServer server;
        QVERIFY(server.start());
        if (headersSent) {
            // The head is built for a body of 100000 bytes, which is then exchanged for a short
            // one. Together with the open connection this leaves the client waiting for the rest.
            Script s = ScriptedServer::answer(200, QByteArray(100000, 'x'));
            s.body = "#EXTM3U\n#EXTINF:-1,A\n"; // a part of the announced 100000 bytes, then nothing
            s.finish = false;
            server.scripts[u"/l"_qs] = s;
        } else {
            server.scripts[u"/l"_qs] = Script{.silent = true};
        }
        QNetworkAccessManager network;
        // The first limit is for the answer to begin, the second for the download. When headers
        // are sent, the first is raised to 20 seconds so that only the second can run out; in the
        // other row both are 800 milliseconds and the message must be the one for a missing
        // answer.
        M3uParser parser(&network, std::chrono::milliseconds(headersSent ? 20000 : 800),
                         std::chrono::milliseconds(800));
        QElapsedTimer clock;
        clock.start();
        try {
            fetchNow(parser, server.url(u"/l"_qs));
            QFAIL("no failure");
        } catch (const M3uException& e) {
            QCOMPARE(e.message(), message);
        }
        // Shows that the limit was waited for and the failure did not come from something else.
        // 700 instead of 800 leaves room for a timer that fires a little early.
        QVERIFY(clock.elapsed() >= 700);
    }

    void fetchAddresses_data() {
        // "@base@" is the local server's base ("http://127.0.0.1:<port>"). `path` is the path the server must
        // see (decoded); empty: the address is refused before any request.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << u"@base@/l.m3u"_qs << u"/l.m3u"_qs;
        QTest::newRow("blanks around") << u"  @base@/l.m3u \n"_qs << u"/l.m3u"_qs;
        QTest::newRow("space in path") << u"@base@/minha lista.m3u"_qs << u"/minha lista.m3u"_qs;
        QTest::newRow("accented path") << u"@base@/canais ação.m3u"_qs << u"/canais ação.m3u"_qs;
        // In the address of a list a bar belongs to the query; it does not start a header part as
        // it does in a channel's address.
        QTest::newRow("pipe in query") << u"@base@/l.m3u?user=a|b&type=m3u_plus"_qs << u"/l.m3u"_qs;
        QTest::newRow("braces in query") << u"@base@/l.m3u?token={abc}"_qs << u"/l.m3u"_qs;
        QTest::newRow("lone percent in query") << u"@base@/l.m3u?p=100%"_qs << u"/l.m3u"_qs;
        // A percent sign without two digits after it stands for itself, so the server must see the
        // path with the sign in it.
        QTest::newRow("lone percent in path") << u"@base@/50%.m3u"_qs << u"/50%.m3u"_qs;
        // An address that is already encoded must not be encoded again: the server decodes %20 to
        // a blank, not to the text "%20".
        QTest::newRow("encoded blank") << u"@base@/a%20b.m3u"_qs << u"/a b.m3u"_qs;
        QTest::newRow("upper-case scheme") << u"HTTP://127.0.0.1:@port@/l.m3u"_qs << u"/l.m3u"_qs;
        QTest::newRow("no scheme") << u"lista.m3u"_qs << QString();
        // Points at the running server and would work with a scheme in front; without one it is
        // refused, not completed.
        QTest::newRow("host without scheme") << u"127.0.0.1:@port@/l.m3u"_qs << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << u"   "_qs << QString();
        QTest::newRow("empty scheme") << u"://x"_qs << QString();
        QTest::newRow("no host") << u"http:///l.m3u"_qs << QString();
        QTest::newRow("blank in host") << u"http://exa mple.com/a"_qs << QString();
        QTest::newRow("file") << u"file:///etc/passwd"_qs << QString();
        QTest::newRow("ftp") << u"ftp://127.0.0.1:@port@/l.m3u"_qs << QString();
        QTest::newRow("mail") << u"mailto:a@b.example"_qs << QString();
    }
    void fetchAddresses() {
        QFETCH(QString, address);
        QFETCH(QString, path);
        ScriptedServer server;
        QVERIFY(server.start());
        // Rows that expect a refusal have no script, but the server runs all the same, so a
        // request sent by mistake would be recorded.
        if (!path.isEmpty()) server.scripts[path] = ScriptedServer::answer(200, kSmallPlaylist);
        const QString base = server.url(QString());
        QString url = address;
        url.replace(u"@base@"_qs, base).replace(u"@port@"_qs, base.mid(base.lastIndexOf(u':') + 1));
        QNetworkAccessManager network;
        M3uParser parser(&network);
        try {
            const M3uResult r = fetchNow(parser, url);
            QVERIFY2(!path.isEmpty(), "an address that should be refused was fetched");
            QCOMPARE(r.channels.size(), 2);
        } catch (const M3uException& e) {
            // A failure is right only in rows without a path; in the others the message is printed
            // to show why the address was turned down.
            QVERIFY2(path.isEmpty(), qPrintable(e.message()));
            QCOMPARE(e.message(), u"URL do M3U inválida."_qs);
            // No recorded request shows that the refusal came before anything was sent.
            QCOMPARE(server.userAgents.size(), 0);
        }
    }

    void fetchNetworkErrors() {
        QNetworkAccessManager network;
        M3uParser parser(&network);
        // A closed port: the platform's own text, not one of ours.
        QTcpServer probe;
        // Listening for a moment is a way to get a port number that is free; once the probe is
        // closed nothing answers there and the connection is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        try {
            fetchNow(parser, u"http://127.0.0.1:%1/l.m3u"_qs.arg(port));
            QFAIL("no failure");
        } catch (const M3uException& e) {
            // Stands before the general handler so that one of the parser's own messages cannot
            // pass for the network's error.
            QFAIL(e.what());
        } catch (const std::exception& e) {
            // Looks for one word in any case, since the rest of the wording is the platform's.
            QVERIFY2(QString::fromUtf8(e.what()).contains(u"refused", Qt::CaseInsensitive), e.what());
        }
    }
};

// Makes an application object without a display; the event loops and the network classes used
// above need one.
QTEST_GUILESS_MAIN(TestM3uParser)
#include "test_m3u_parser.moc"
