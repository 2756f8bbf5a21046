// The Xtream client against a real local provider: requests, every failure message, charsets, the
// response deadline, and the real answers of the corpus.

#include "repositories/xtream_client.h"
#include "support/provider_server.h"
#include "support/records.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTest>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

using namespace orbanix;
using namespace orbanix::test;
using namespace std::chrono_literals;

// Lets a ProviderReply be a column of a QTest data table, whose cells are stored by meta type. The
// macro specializes a Qt template, so it stands outside the namespaces and spells out the full
// type name.
Q_DECLARE_METATYPE(orbanix::test::ProviderReply)

namespace {

// Builds the playlist entry that points a client at the given server. The default credentials are
// the ones init() sets on the shared server, and the tests with a server of their own count on a
// new server accepting them too. The server must already be started, since its address is read
// here.
Playlist accountOn(const ProviderServer& server, const QString& user = u"user1"_qs,
                   const QString& pass = u"pass1"_qs) {
    return test::xtreamPlaylist(
        server.host(),
        {.id = u"pl_0123456789abcdef"_qs, .name = u"Teste"_qs, .username = user, .password = pass});
}

// The message of the XtreamException `f` throws; a failure when it throws nothing or something else.
QString xtreamMessage(const std::function<void()>& f) {
    // The answer is always a string, so a test needs one QCOMPARE for both cases. The markers in
    // angle brackets cannot be mistaken for a client message and show in the failure output what
    // came instead. Anything thrown that is not a std::exception passes through to QTest.
    try {
        f();
    } catch (const XtreamException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return u"<other exception> "_qs + QString::fromUtf8(e.what());
    }
    return u"<no exception>"_qs;
}

// Gives one byte for each character, so "ç" and "ã" become E7 and E3. That pair is not valid
// UTF-8, which is what the charset rows count on. The text must hold only characters of
// ISO-8859-1.
QByteArray latin1(const char16_t* text) {
    return QString::fromUtf16(text).toLatin1();
}

} // namespace

// Each test sets answers on a ProviderServer, runs one client call through test::await, which
// hands on the result or the exception of the coroutine, and checks the records or the message.
// Most tests share server_, which init() brings back to a known state. Tests that load fixtures,
// use generated lists or check the account's state start a server of their own, so nothing of
// theirs stays behind in the shared one.
class TestXtreamClient : public QObject {
    Q_OBJECT

private:
    // Clients get a pointer to this manager and are locals of the tests, so as a member it
    // outlives them.
    QNetworkAccessManager network_;
    ProviderServer server_;

private slots:
    // Runs once before the tests. If the server cannot start, QTest skips the tests instead of
    // letting each one fail on a network error.
    void initTestCase() { QVERIFY(server_.start()); }

    // QTest calls this before each test function and again before each data row, so a reply set by
    // one row cannot reach the next. It also leaves an empty request log: the first two tests
    // count requests from zero on the same server.
    void init() {
        // Goes first, so that the default answers set below are not wiped again.
        server_.resetAnswers();
        server_.setCredentials(u"user1"_qs, u"pass1"_qs);
        server_.setAccountStatus(u"Active"_qs);
        // A list request without an answer of its own gets a valid empty list. A test then sets
        // only the action it is about.
        for (const QString& action : ProviderServer::kListActions)
            server_.setActionJson(action, "[]");
    }

    void sendsTheRequestTheProviderExpects() {
        // Reserved characters in the credentials reach the provider intact (a PHP script decodes '+' as a
        // blank, so a literal '+' must be encoded).
        const QString user = u"ana maria+1@x"_qs;
        // Each of these would break a query pasted together without encoding: '&' ends the
        // parameter, '#' starts the fragment, '%' starts an escape, and "ö" takes two bytes in
        // UTF-8.
        const QString pass = u"p&ss=wörd/?#%"_qs;
        server_.setCredentials(user, pass);
        XtreamClient client(&network_);
        // An empty list without an exception also shows that the server accepted the credentials
        // after decoding them.
        QVERIFY(test::await(client.liveStreams(accountOn(server_, user, pass))).isEmpty());

        // One call makes exactly one request: no login is sent ahead of it and nothing is
        // repeated.
        QCOMPARE(server_.requests().size(), 1);
        const RecordedRequest r = server_.requests().front();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, u"/player_api.php"_qs);
        QCOMPARE(r.param(u"username"_qs), user);
        QCOMPARE(r.param(u"password"_qs), pass);
        QCOMPARE(r.action(), u"get_live_streams"_qs);
        // With exactly three parameters and the first two fixed below, the action has to be the
        // last one.
        QCOMPARE(r.query.size(), 3);
        QCOMPARE(r.query[0].first, u"username"_qs);
        QCOMPARE(r.query[1].first, u"password"_qs);
        QCOMPARE(r.userAgent(), QByteArray("VLC/3.0.20 LibVLC/3.0.20"));
        // Nothing of our own beyond the User-Agent: only what the HTTP stack itself sends.
        const QList<QByteArray> stackHeaders = {"host", "user-agent", "connection", "accept-encoding",
                                                "accept-language"};
        // Header names do not depend on case, so they are lowered before the lookup. The test
        // fails on a header outside the list, not on a missing one, because the HTTP stack may
        // leave some out.
        for (const auto& [name, value] : r.headers)
            QVERIFY2(stackHeaders.contains(name.toLower()), name.constData());
    }

    // Each call is awaited before the next one starts, so the recorded requests stand in the order
    // of the calls and can be checked by index. The name of the id parameter differs by action:
    // vod_id, series_id and stream_id.
    void detailRequestsCarryTheirId() {
        XtreamClient client(&network_);
        const Playlist p = accountOn(server_);
        test::await(client.movieDetails(p, Movie{.streamId = u"77"_qs}));
        test::await(client.seriesDetails(p, Series{.seriesId = u"88"_qs}));
        test::await(client.guide(p, Channel{.streamId = u"99"_qs}));
        test::await(client.authenticate(p));
        const QList<RecordedRequest> rs = server_.requests();
        QCOMPARE(rs.size(), 4);
        QCOMPARE(rs[0].action(), u"get_vod_info"_qs);
        QCOMPARE(rs[0].param(u"vod_id"_qs), u"77"_qs);
        QCOMPARE(rs[1].action(), u"get_series_info"_qs);
        QCOMPARE(rs[1].param(u"series_id"_qs), u"88"_qs);
        QCOMPARE(rs[2].action(), u"get_simple_data_table"_qs);
        QCOMPARE(rs[2].param(u"stream_id"_qs), u"99"_qs);
        // The login is the request without an action: it carries the two credentials and nothing
        // else.
        QVERIFY(!rs[3].hasParam(u"action"_qs));
        QCOMPARE(rs[3].query.size(), 2);
    }

    // Rows of replies that must end in an XtreamException, with its exact text. Together they also
    // fix the order of the checks: the status is judged first, then whether the body is blank,
    // then whether it is JSON.
    void failures_data() {
        QTest::addColumn<ProviderReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty body") << ProviderReply::json("") << u"Servidor respondeu vazio."_qs;
        QTest::newRow("blank body") << ProviderReply::json(" \r\n\t ") << u"Servidor respondeu vazio."_qs;
        // C2 A0 is the no-break space in UTF-8. It counts as blank too, so this body is reported
        // as empty and not as invalid JSON.
        QTest::newRow("blank body, no type")
            << ProviderReply::text("\xc2\xa0 \n", "") << u"Servidor respondeu vazio."_qs;
        QTest::newRow("html") << ProviderReply::text("<html><body>Oops</body></html>", "text/html")
                              << u"Resposta do servidor não é JSON válido."_qs;
        // The object is complete but the closing bracket of the list is missing, as when a
        // transfer is cut. The items read so far must not be returned as if they were the whole
        // list.
        QTest::newRow("cut json") << ProviderReply::json(R"([{"stream_id":1,"name":"A"})")
                                  << u"Resposta do servidor não é JSON válido."_qs;
        QTest::newRow("401") << ProviderReply::withStatus(401) << u"Servidor recusou as credenciais."_qs;
        // The body alone would be a valid empty list, so this row shows that the status wins over
        // the body.
        QTest::newRow("403 with json")
            << ProviderReply::json("[]", 403) << u"Servidor recusou as credenciais."_qs;
        QTest::newRow("404") << ProviderReply::withStatus(404) << u"Servidor respondeu 404."_qs;
        QTest::newRow("500") << ProviderReply::withStatus(500, "boom") << u"Servidor respondeu 500."_qs;
        QTest::newRow("503") << ProviderReply::withStatus(503) << u"Servidor respondeu 503."_qs;
        // A success status other than 200 is refused as well, even with a readable list. Otherwise
        // the account would seem to have no channels.
        QTest::newRow("202 with a list") << ProviderReply::json("[]", 202) << u"Servidor respondeu 202."_qs;
        // A 204 has no body, yet the message names the status and not the empty answer, because
        // the status is checked first.
        QTest::newRow("204") << ProviderReply::withStatus(204) << u"Servidor respondeu 204."_qs;
    }

    // The live stream request stands for the others here: the reply is set for that action only,
    // and the message must match in full.
    void failures() {
        QFETCH(ProviderReply, reply);
        QFETCH(QString, message);
        server_.setAction(u"get_live_streams"_qs, reply);
        XtreamClient client(&network_);
        QCOMPARE(xtreamMessage([&] { test::await(client.liveStreams(accountOn(server_))); }), message);
    }

    // Needs a port where nothing listens. A server is started to get a free port from the system
    // and is destroyed at the end of the inner block, so the connection is refused at once.
    void networkFailureCarriesTheSystemText() {
        quint16 closedPort = 0;
        {
            ProviderServer gone;
            QVERIFY(gone.start());
            closedPort = gone.port();
        }
        Playlist p = accountOn(server_);
        // Only the address is replaced; the credentials stay those of the shared server, which
        // this request never reaches.
        p.host = u"http://127.0.0.1:%1"_qs.arg(closedPort);
        XtreamClient client(&network_);
        const QString got = xtreamMessage([&] { test::await(client.liveCategories(p)); });
        QVERIFY2(got.startsWith(u"Falha de rede ao falar com o servidor: "_qs), qPrintable(got));
        // The fixed prefix is 39 characters long, so more than 40 means that at least two
        // characters of the system's text follow it.
        QVERIFY2(got.size() > 40, qPrintable(got)); // the system's own text follows
    }

    // Three ways to miss the 1200 ms deadline of the test: no reply for 30 s, a body that stops
    // early and stays open, and a body that keeps arriving but too slowly.
    void deadlineCoversTheWholeAnswer_data() {
        QTest::addColumn<ProviderReply>("reply");
        QTest::newRow("no answer") << ProviderReply{.body = "[]", .delayMs = 30000};
        // The body is all blanks, so if it ever counted as complete the message would be the one
        // for an empty answer and the row would fail.
        QTest::newRow("never completes") << ProviderReply{.body = QByteArray(100000, ' '), .stallAfter = 10};
        // Every piece arrives in time, the whole does not.
        QTest::newRow("trickle") << ProviderReply{
            .body = "[" + QByteArray(40, ' ') + "]", .chunkBytes = 2, .chunkIntervalMs = 150};
    }

    void deadlineCoversTheWholeAnswer() {
        QFETCH(ProviderReply, reply);
        server_.setAction(u"get_vod_streams"_qs, reply);
        // The second argument is the deadline, kept short here so that each row ends in little
        // more than a second.
        XtreamClient client(&network_, 1200ms);
        QElapsedTimer clock;
        clock.start();
        const QString got = xtreamMessage([&] { test::await(client.movies(accountOn(server_))); });
        QCOMPARE(got, u"O servidor não respondeu no tempo esperado."_qs);
        // Shows that the client really waited and did not fail at once with the same message. The
        // 100 ms below the deadline leave room for a timer that fires slightly early.
        QVERIFY(clock.elapsed() >= 1100);
    }

    // The counterpart of the trickle row: arriving in pieces is no failure in itself. The 34 bytes
    // go out in five pieces of at most 8, about 160 ms in all and far below the 20 s allowed.
    void slowAnswerWithinTheDeadlineIsRead() {
        server_.setAction(u"get_vod_streams"_qs,
                          ProviderReply{.body = R"([{"stream_id":"1","name":"Lento"}])",
                                        .chunkBytes = 8,
                                        .chunkIntervalMs = 40});
        XtreamClient client(&network_, 20s);
        const QList<Movie> movies = test::await(client.movies(accountOn(server_)));
        QCOMPARE(movies.size(), 1);
        QCOMPARE(movies[0].name, u"Lento"_qs);
    }

    // The rows follow the checks in order. The answer must be an object, then user_info must hold
    // something, then auth must not be 0, and last the status must not be one of the three refused
    // ones.
    void authentication_data() {
        QTest::addColumn<QByteArray>("login");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::newRow("list") << QByteArray("[]") << u"Resposta inesperada na autenticação."_qs;
        QTest::newRow("number") << QByteArray("1") << u"Resposta inesperada na autenticação."_qs;
        QTest::newRow("no user_info")
            << QByteArray(R"({"server_info":{"url":"x"}})") << u"Servidor não devolveu dados da conta."_qs;
        QTest::newRow("null user_info")
            << QByteArray(R"({"user_info":null})") << u"Servidor não devolveu dados da conta."_qs;
        QTest::newRow("empty user_info")
            << QByteArray(R"({"user_info":{}})") << u"Servidor não devolveu dados da conta."_qs;
        // An empty list counts as an empty object here and so as missing account data. A list with
        // items is a type error instead, see userInfoOfTheWrongTypeIsATypeError().
        QTest::newRow("user_info as empty list") << QByteArray(R"({"user_info":[],"server_info":[]})")
                                                 << u"Servidor não devolveu dados da conta."_qs;
        QTest::newRow("auth 0") << QByteArray(R"({"user_info":{"auth":0}})")
                                << u"Usuário ou senha recusados."_qs;
        // The zero may come as text, and it decides before the status does: "Active" does not save
        // this login.
        QTest::newRow("auth \"0\"") << QByteArray(R"({"user_info":{"auth":"0","status":"Active"}})")
                                    << u"Usuário ou senha recusados."_qs;
        QTest::newRow("Banned") << QByteArray(R"({"user_info":{"auth":1,"status":"Banned"}})")
                                << u"Esta conta está \"banned\" no servidor."_qs;
        // The status is compared without regard to case and put into the message in lower case.
        QTest::newRow("DISABLED") << QByteArray(R"({"user_info":{"auth":1,"status":"DISABLED"}})")
                                  << u"Esta conta está \"disabled\" no servidor."_qs;
        QTest::newRow("Expired") << QByteArray(R"({"user_info":{"auth":1,"status":"Expired"}})")
                                 << u"Esta conta está \"expired\" no servidor."_qs;
        QTest::newRow("Active") << QByteArray(R"({"user_info":{"auth":1,"status":"Active"}})") << QString();
        QTest::newRow("active") << QByteArray(R"({"user_info":{"auth":1,"status":"active"}})") << QString();
        // Only banned, disabled and expired refuse a login. An empty, absent or unknown status
        // such as "Trial" lets it through, so a provider with its own wording stays usable.
        QTest::newRow("empty status") << QByteArray(R"({"user_info":{"auth":1,"status":""}})") << QString();
        QTest::newRow("no status") << QByteArray(R"({"user_info":{"auth":"1"}})") << QString();
        QTest::newRow("other status")
            << QByteArray(R"({"user_info":{"auth":1,"status":"Trial"}})") << QString();
    }

    void authentication() {
        QFETCH(QByteArray, login);
        QFETCH(QString, message);
        // The empty action name stands for the login request, which carries no action parameter.
        server_.setActionJson(QString(), login);
        XtreamClient client(&network_);
        // Stays empty when the call throws, so it may be read only after the comparison with the
        // no-exception marker has passed. QCOMPARE leaves the function when it fails.
        std::optional<XtreamAccountInfo> info;
        const QString got =
            xtreamMessage([&] { info = test::await(client.authenticate(accountOn(server_))); });
        if (message.isEmpty()) {
            QCOMPARE(got, u"<no exception>"_qs);
            QVERIFY(info->userInfo().isObject());
            // The accepted rows send no server_info at all, so this checks that an absent one
            // reads as an empty object and callers need no test for null.
            QVERIFY(info->serverInfo().isObject());
        } else {
            QCOMPARE(got, message);
        }
    }

    // Unlike authentication(), which sets the login answer by hand, these rows let the server
    // build it from its credentials and account status.
    void accountStateOfTheServer_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("banned") << u"Banned"_qs << u"Esta conta está \"banned\" no servidor."_qs;
        QTest::newRow("disabled") << u"Disabled"_qs << u"Esta conta está \"disabled\" no servidor."_qs;
        QTest::newRow("expired") << u"Expired"_qs << u"Esta conta está \"expired\" no servidor."_qs;
        // The status is Active so that the refusal can only come from the password. The message is
        // the one for auth 0, not the one for a 401 or 403.
        QTest::newRow("wrong password") << u"Active"_qs << u"Usuário ou senha recusados."_qs;
    }

    void accountStateOfTheServer() {
        QFETCH(QString, status);
        QFETCH(QString, message);
        ProviderServer server;
        QVERIFY(server.start());
        server.setAccountStatus(status);
        // The row is recognized by its name, so renaming "wrong password" in the data means
        // changing it here as well.
        const bool wrongPassword = QString::fromLatin1(QTest::currentDataTag()) == u"wrong password";
        XtreamClient client(&network_);
        const QString got = xtreamMessage([&] {
            test::await(
                client.authenticate(accountOn(server, u"user1"_qs, wrongPassword ? u"x"_qs : u"pass1"_qs)));
        });
        QCOMPARE(got, message);
    }

    // Follows the account data from the login answer into the playlist. The expiry and the port
    // arrive as text, and withServerInfo() turns the expiry into a date and the connection limit
    // into a number.
    void activeAccountGivesItsInformation() {
        ProviderServer server;
        QVERIFY(server.start());
        server.setAccountExpiry(1900000000);
        XtreamClient client(&network_);
        const XtreamAccountInfo info = test::await(client.authenticate(accountOn(server)));
        QCOMPARE(info.userInfo()["status"].stringView(), std::string_view("Active"));
        QCOMPARE(info.userInfo()["exp_date"].stringView(), std::string_view("1900000000"));
        QCOMPARE(info.serverInfo()["port"].stringView(), QByteArray::number(server.port()).toStdString());
        const Playlist updated = accountOn(server).withServerInfo(info.userInfo());
        QCOMPARE(updated.status, std::optional<QString>(u"Active"_qs));
        QCOMPARE(updated.expiresAt->toSecsSinceEpoch(), 1900000000);
        QCOMPARE(updated.maxConnections, std::optional<int64_t>(2));
    }

    // A value of the wrong type is not the same as a missing one: it throws RecordTypeError, not
    // an XtreamException with a message. The first answer spoils user_info; the second has a good
    // user_info and spoils server_info.
    void userInfoOfTheWrongTypeIsATypeError() {
        server_.setActionJson(QString(), R"({"user_info":["auth",1]})");
        XtreamClient client(&network_);
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, test::await(client.authenticate(accountOn(server_))));
        server_.setActionJson(QString(), R"({"user_info":{"auth":1},"server_info":"x"})");
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, test::await(client.authenticate(accountOn(server_))));
    }

    // A JSON answer that is not a list gives no items and no exception, even when it is a refused
    // login sent in reply to a list request.
    void unexpectedListShapesGiveNoItems_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("object") << QByteArray(R"({"1":{"stream_id":"1","name":"A"}})") << 0;
        QTest::newRow("auth 0 answer") << QByteArray(R"({"user_info":{"auth":0}})") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("string") << QByteArray(R"("nada")") << 0;
        // Entries that are not objects are skipped, and an object counts even when it is empty. Of
        // the six entries the one with stream_id 7 and the last one remain, hence 2.
        QTest::newRow("mixed list") << QByteArray(R"([1,"x",null,{"stream_id":"7","name":"B"},[],{}])") << 2;
    }

    void unexpectedListShapesGiveNoItems() {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        server_.setActionJson(u"get_vod_streams"_qs, body);
        // The same body serves both actions, so streams and categories are held to the same rule.
        server_.setActionJson(u"get_vod_categories"_qs, body);
        XtreamClient client(&network_);
        QCOMPARE(test::await(client.movies(accountOn(server_))).size(), count);
        QCOMPARE(test::await(client.movieCategories(accountOn(server_))).size(), count);
    }

    // A known charset in the type is binding, and a JSON type without one means UTF-8; bytes that
    // do not fit are refused. With any of the other types here, or with an unknown charset, bytes
    // that are not UTF-8 are read as ISO-8859-1.
    void charsets_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name"); // empty: the body is refused as not valid in its charset
        const QByteArray utf8 = u"[{\"category_id\":\"1\",\"category_name\":\"Ação ½\"}]"_qs.toUtf8();
        const QByteArray iso = latin1(u"[{\"category_id\":\"1\",\"category_name\":\"Ação ½\"}]");
        QTest::newRow("json, utf-8") << QByteArray("application/json") << utf8 << u"Ação ½"_qs;
        QTest::newRow("json, named utf-8")
            << QByteArray("application/json; charset=UTF-8") << utf8 << u"Ação ½"_qs;
        QTest::newRow("json, quoted latin1")
            << QByteArray("application/json;charset=\"ISO-8859-1\"") << iso << u"Ação ½"_qs;
        QTest::newRow("json, latin1 bytes") << QByteArray("application/json") << iso << QString();
        QTest::newRow("named utf-8, latin1 bytes")
            << QByteArray("text/html; charset=utf-8") << iso << QString();
        // The bytes of the literal are sent as they lie in memory, which is UTF-16LE on a
        // little-endian machine. The length counts 26 code units without the final null, so times
        // 2 it gives 52 bytes.
        QTest::newRow("utf-16le")
            << QByteArray("application/json; charset=utf-16le")
            << QByteArray(
                   reinterpret_cast<const char*>(u"[{\"category_name\":\"Ação\"}]"),
                   qsizetype(std::char_traits<char16_t>::length(u"[{\"category_name\":\"Ação\"}]") * 2))
            << u"Ação"_qs;
        QTest::newRow("unknown charset")
            << QByteArray("application/json; charset=x-made-up") << iso << u"Ação ½"_qs;
        QTest::newRow("html, latin1 bytes") << QByteArray("text/html") << iso << u"Ação ½"_qs;
        QTest::newRow("no type, latin1 bytes") << QByteArray() << iso << u"Ação ½"_qs;
        // JSON is UTF-8: reading it as ISO-8859-1 only because the type names no charset would garble it.
        QTest::newRow("html, utf-8 bytes") << QByteArray("text/html") << utf8 << u"Ação ½"_qs;
        // The byte order mark and the blanks around the list must be dropped before parsing, since
        // JSON does not allow the mark as content.
        QTest::newRow("bom and blanks") << QByteArray("application/json")
                                        << QByteArray("\xef\xbb\xbf \n" + utf8 + "\r\n") << u"Ação ½"_qs;
    }

    void charsets() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        server_.setAction(u"get_live_categories"_qs, ProviderReply::text(body, contentType));
        XtreamClient client(&network_);
        if (name.isEmpty()) {
            // Undecodable bytes have an exception type of their own, apart from the
            // XtreamException messages checked in failures().
            QVERIFY_THROWS_EXCEPTION(ResponseDecodeError,
                                     test::await(client.liveCategories(accountOn(server_))));
            return;
        }
        const QList<ContentCategory> categories = test::await(client.liveCategories(accountOn(server_)));
        QCOMPARE(categories.size(), 1);
        QCOMPARE(categories[0].categoryName, name);
    }

    void movieDetails() {
        XtreamClient client(&network_);
        // The catalog entry that the details are merged into. Its values differ from those in the
        // saved answer, so each check below shows which side a field came from: the rating goes
        // from 3.0 to 6.115, while the category stays "9".
        const Movie base{.streamId = u"1167019"_qs,
                         .name = u"Catálogo"_qs,
                         .categoryId = u"9"_qs,
                         .rating = 3.0,
                         .added = 42,
                         .plot = u"velho"_qs};
        server_.setActionJson(
            u"get_vod_info"_qs,
            test::readFile(corpusDir() + u"/xtream/panelr-for-iptvboss/get_vod_info.json"_qs));
        const Movie m = test::await(client.movieDetails(accountOn(server_), base));
        QCOMPARE(m.name, u"72 HOURS (2026)"_qs);
        QCOMPARE(m.categoryId, u"9"_qs); // kept from the catalog
        QCOMPARE(m.added, 42);
        QCOMPARE(m.rating, 6.115);
        QCOMPARE(m.releaseDate, std::optional<QString>(u"2026-07-20"_qs));
        QCOMPARE(m.duration, std::optional<QString>(u"01:42:00"_qs));
        QCOMPARE(m.youtubeTrailer, std::optional<QString>(u"N-J-HR3quc4"_qs));
        QVERIFY(m.cast->contains(u"Marcello Hernández"_qs));
        QCOMPARE(m.backdrop, std::optional<QString>(
                                 u"https://image.tmdb.org/t/p/w780/hL5EIk48251OXlbIbRJq3yaBHk8.jpg"_qs));

        // An empty list means that the provider has no details. The catalog entry must come back
        // equal in every compared field, not blanked.
        server_.setActionJson(u"get_vod_info"_qs, "[]");
        QCOMPARE(test::await(client.movieDetails(accountOn(server_), base)), base);

        // A list with items in place of info is an error, even though movie_data has the right
        // type.
        server_.setActionJson(u"get_vod_info"_qs, R"({"info":["x"],"movie_data":{}})");
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, test::await(client.movieDetails(accountOn(server_), base)));
    }

    // Rows for the map of seasons in the answer: its keys become season numbers and keep their
    // order, while the episodes inside a season are sorted by number.
    void seriesDetails_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<int>>("seasons");       // in the answer's order
        QTest::addColumn<QList<int>>("firstEpisodes"); // episode_num of each season's list, in order
        QTest::newRow("season 2 before 1")
            << QByteArray(
                   R"({"info":{"name":"S"},"episodes":{"2":[{"id":"b","episode_num":2},{"id":"a","episode_num":1}],)"
                   R"("1":[{"id":"c","episode_num":1}]}})")
            << QList<int>{2, 1} << QList<int>{1, 1};
        // Season 1 is empty and season 2 is not a list, so only 3 remains. In its list the bare 5
        // is skipped and episode 4 is kept.
        QTest::newRow("empty and non-list seasons left out")
            << QByteArray(R"({"episodes":{"1":[],"2":{"x":1},"3":[5,{"id":"d","episode_num":4}]}})")
            << QList<int>{3} << QList<int>{4};
        // "01" and "1" are both season 1. The later list replaces the earlier one but keeps its
        // place ahead of season 2, so the first episodes are 3 and, for the episode without a
        // number, 0.
        QTest::newRow("repeated number replaces in place")
            << QByteArray(
                   R"({"episodes":{"01":[{"id":"a","episode_num":9}],"2":[{"id":"b"}],"1":[{"id":"c","episode_num":3}]}})")
            << QList<int>{1, 2} << QList<int>{3, 0};
        QTest::newRow("key not a number is season 0")
            << QByteArray(R"({"episodes":{"especiais":[{"id":"e","episode_num":1}]}})") << QList<int>{0}
            << QList<int>{1};
        QTest::newRow("no episodes") << QByteArray(R"({"info":{"name":"S"}})") << QList<int>{}
                                     << QList<int>{};
        // PHP writes an empty map as an empty list.
        QTest::newRow("episodes as an empty list")
            << QByteArray(R"({"info":[],"episodes":[]})") << QList<int>{} << QList<int>{};
        QTest::newRow("not an object") << QByteArray("[]") << QList<int>{} << QList<int>{};
    }

    void seriesDetails() {
        QFETCH(QByteArray, answer);
        QFETCH(QList<int>, seasons);
        QFETCH(QList<int>, firstEpisodes);
        server_.setActionJson(u"get_series_info"_qs, answer);
        XtreamClient client(&network_);
        const Series base{.seriesId = u"5"_qs, .name = u"Base"_qs};
        const SeriesDetail d = test::await(client.seriesDetails(accountOn(server_), base));
        QList<int> gotSeasons, gotFirst;
        for (const SeasonEpisodes& s : d.episodes) {
            gotSeasons << s.season;
            // Reading front() relies on the client leaving out seasons without episodes, as the
            // second data row requires.
            gotFirst << s.episodes.front().episodeNum;
            for (qsizetype i = 1; i < s.episodes.size(); ++i)
                QVERIFY(s.episodes[i - 1].episodeNum <= s.episodes[i].episodeNum);
        }
        QCOMPARE(gotSeasons, seasons);
        QCOMPARE(gotFirst, firstEpisodes);
        // Holds for each row, also those without info: the id comes from the series passed in.
        QCOMPARE(d.series.seriesId, u"5"_qs);
    }

    // The limits of what seriesDetails() tolerates: an empty list passes for an empty map, but a
    // list with items, or text where an object belongs, throws.
    void seriesDetailsOfTheWrongShapeAreTypeErrors_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("episodes as a list") << QByteArray(R"({"episodes":[[{"id":"1"}]]})");
        QTest::newRow("info as a list") << QByteArray(R"({"info":[1],"episodes":{}})");
        QTest::newRow("episode info as a list")
            << QByteArray(R"({"episodes":{"1":[{"id":"1","info":"x"}]}})");
    }

    void seriesDetailsOfTheWrongShapeAreTypeErrors() {
        QFETCH(QByteArray, answer);
        server_.setActionJson(u"get_series_info"_qs, answer);
        XtreamClient client(&network_);
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, test::await(client.seriesDetails(
                                                      accountOn(server_), Series{.seriesId = u"5"_qs})));
    }

    // Five entries of which two survive. Titles arrive in Base64. B is listed first but starts at
    // 2000, after A at 1000, so the order must change. The third entry ends when it starts, the
    // fourth has no usable start time, and the last is no object.
    void guideDropsBadProgrammesAndSorts() {
        server_.setActionJson(u"get_simple_data_table"_qs,
                              R"({"epg_listings":[)"
                              R"({"title":"Qg==","start_timestamp":2000,"stop_timestamp":3000},)"
                              R"({"title":"QQ==","start_timestamp":1000,"stop_timestamp":2000},)"
                              R"({"title":"WA==","start_timestamp":4000,"stop_timestamp":4000},)"
                              R"({"title":"WQ==","start_timestamp":"0","start":"bad"},)"
                              R"(7]})");
        XtreamClient client(&network_);
        const ChannelGuide g = test::await(client.guide(accountOn(server_), Channel{.streamId = u"12"_qs}));
        QCOMPARE(g.channelId, u"12"_qs);
        QCOMPARE(g.entries.size(), 2);
        QCOMPARE(g.entries[0].title, u"A"_qs);
        QCOMPARE(g.entries[1].title, u"B"_qs);

        server_.setActionJson(u"get_simple_data_table"_qs, "[]");
        const ChannelGuide none =
            test::await(client.guide(accountOn(server_), Channel{.streamId = u"12"_qs}));
        // The channel id comes from the request, so even an empty guide says which channel it
        // belongs to.
        QCOMPARE(none.channelId, u"12"_qs);
        QVERIFY(none.entries.isEmpty());
    }

    // Real answers of four 2018 providers: every list reads without a failure and with every item.
    void corpusProviders_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QList<int>>("counts"); // live cats, channels, vod cats, movies, series cats, series
        QTest::newRow("eternal") << u"eternal"_qs << QList<int>{29, 2607, 1, 0, 0, 0};
        QTest::newRow("hellraiser") << u"hellraiser"_qs << QList<int>{50, 4950, 22, 1, 52, 52};
        QTest::newRow("iris") << u"iris"_qs << QList<int>{86, 8623, 9, 360, 0, 12};
        QTest::newRow("tnt") << u"tnt"_qs << QList<int>{42, 3462, 16, 1669, 7, 106};
    }

    void corpusProviders() {
        QFETCH(QString, dir);
        QFETCH(QList<int>, counts);
        ProviderServer server;
        QVERIFY(server.start());
        const QString path = corpusDir() + u"/xtream/tellytv-go.xtream-codes/"_qs + dir;
        // Checked before any request, because a fixture that was not loaded would otherwise show
        // up only later as a wrong count.
        QCOMPARE(server.loadFixtures(path), 7);
        // The saved answers carry placeholder credentials; this server accepts the playlist's own.
        XtreamClient client(&network_);
        const Playlist p = accountOn(server);
        const XtreamAccountInfo info = test::await(client.authenticate(p));
        QVERIFY(info.userInfo().isObject());
        const QList<ContentCategory> liveCats = test::await(client.liveCategories(p));
        const QList<Channel> channels = test::await(client.liveStreams(p));
        const QList<ContentCategory> vodCats = test::await(client.movieCategories(p));
        const QList<Movie> movies = test::await(client.movies(p));
        const QList<ContentCategory> seriesCats = test::await(client.seriesCategories(p));
        const QList<Series> series = test::await(client.series(p));
        // The sizes are cast because a braced list of int does not accept the wider qsizetype. The
        // outer parentheses keep the commas from splitting the macro's arguments.
        QCOMPARE((QList<int>{int(liveCats.size()), int(channels.size()), int(vodCats.size()),
                             int(movies.size()), int(seriesCats.size()), int(series.size())}),
                 counts);
        for (const Channel& c : channels) {
            QVERIFY(!c.streamId.isEmpty());
            if (c.tvArchive) QVERIFY2(c.tvArchiveDuration > 0, qPrintable(c.name)); // sent as text "3"
        }
        for (const ContentCategory& c : liveCats)
            QVERIFY(!c.categoryId.isEmpty() && !c.categoryName.isEmpty());
        for (const Movie& m : movies)
            QVERIFY(!m.containerExtension.isEmpty());
    }

    // Looks at single values of one provider, where corpusProviders() mostly counts items. The
    // flags gather over the whole list, since only some entries need to show the feature.
    void corpusValues() {
        ProviderServer server;
        QVERIFY(server.start());
        server.loadFixtures(corpusDir() + u"/xtream/tellytv-go.xtream-codes/iris"_qs);
        XtreamClient client(&network_);
        const Playlist p = accountOn(server);
        // Superscript letters and escaped slashes come through as text.
        const QList<Channel> channels = test::await(client.liveStreams(p));
        bool superscript = false;
        for (const Channel& c : channels) {
            superscript = superscript || c.name.contains(u"ᵖᵐ"_qs);
            // JSON may write a slash as backslash and slash. After parsing, no backslash of that
            // kind may be left in an icon address.
            QVERIFY(!c.streamIcon.contains(u"\\/"_qs));
        }
        QVERIFY(superscript);
        // This provider sends every rating as "", and extensions in either case.
        const QList<Movie> movies = test::await(client.movies(p));
        bool upper = false, rated = false;
        for (const Movie& m : movies) {
            upper = upper || m.containerExtension == u"MKV";
            rated = rated || m.rating > 0;
        }
        // An upper-case extension must be found, which shows that the client keeps the provider's
        // spelling and does not lower it.
        QVERIFY(upper);
        // An empty rating must read as zero or less, not fail the whole list.
        QVERIFY(!rated);
        // backdrop_path given as a string, a list or null; category_id null.
        const QList<Series> series = test::await(client.series(p));
        // A type error in one entry would throw away the whole answer, so getting all 12 shows
        // that each of these forms was read.
        QCOMPARE(series.size(), 12);
    }

    // Answers of another panel, set one by one for the actions used here. The saved login replaces
    // the one the server would build, so the account values below are those of the file.
    void corpusXuiPanel() {
        const QString dir = corpusDir() + u"/xtream/panelr-for-iptvboss/"_qs;
        ProviderServer server;
        QVERIFY(server.start());
        server.setActionJson(QString(), test::readFile(dir + u"login.json"_qs));
        server.setActionJson(u"get_live_streams"_qs,
                             test::readFile(dir + u"get_live_streams.first20.json"_qs));
        server.setActionJson(u"get_series_info"_qs,
                             test::readFile(dir + u"get_series_info.seasons1-2.json"_qs));
        server.setActionJson(u"get_simple_data_table"_qs,
                             test::readFile(dir + u"get_simple_data_table.json"_qs));
        XtreamClient client(&network_);
        const Playlist p = accountOn(server);

        const XtreamAccountInfo info = test::await(client.authenticate(p));
        const Playlist updated = p.withServerInfo(info.userInfo());
        QCOMPARE(updated.status, std::optional<QString>(u"Active"_qs));
        QCOMPARE(updated.activeConnections, std::optional<int64_t>(0));
        QCOMPARE(updated.maxConnections, std::optional<int64_t>(2));
        QCOMPARE(updated.expiresAt->toSecsSinceEpoch(), 1801763624);

        QCOMPARE(test::await(client.liveStreams(p)).size(), 20);

        const SeriesDetail d =
            test::await(client.seriesDetails(p, Series{.seriesId = u"1"_qs, .name = u"x"_qs}));
        // The name passed in was "x", so the title of the detail answer wins over the one from the
        // catalog.
        QCOMPARE(d.series.name, u"24"_qs);
        QCOMPARE(d.series.rating, 7.0);
        QCOMPARE(d.seasons(), (QList<int>{1, 2}));
        // The total over both seasons, so a season that was lost or cut short would show here.
        QCOMPARE(d.totalEpisodes(), 48);
        QCOMPARE(d.episodesOf(1).front().id, u"1207853"_qs);
        QCOMPARE(d.episodesOf(1).front().durationSecs > 0, true);

        const ChannelGuide g = test::await(client.guide(p, Channel{.streamId = u"4720"_qs}));
        QCOMPARE(g.entries.size(), 36);
        QCOMPARE(g.entries.front().title, u"EDM Music Mix"_qs);
        QCOMPARE(g.entries.front().start.toSecsSinceEpoch(), 1789344000);
        // Equal start times are allowed; only a programme that starts before the one ahead of it
        // breaks the order.
        for (qsizetype i = 1; i < g.entries.size(); ++i)
            QVERIFY(g.entries[i - 1].start <= g.entries[i].start);
    }

    // Checks that long lists are not cut. Movie ids count up from 100000, so with N movies the
    // last is 100000 + N - 1; the size together with both ends would reveal a lost tail.
    void generatedListsArriveWhole() {
        ProviderServer server;
        QVERIFY(server.start());
        server.useGenerated(kSizeS);
        XtreamClient client(&network_);
        const Playlist p = accountOn(server);
        QCOMPARE(test::await(client.liveStreams(p)).size(), kSizeS.channels);
        const QList<Movie> movies = test::await(client.movies(p));
        QCOMPARE(movies.size(), kSizeS.movies);
        QCOMPARE(movies.front().streamId, u"100000"_qs);
        QCOMPARE(movies.back().streamId, QString::number(100000 + kSizeS.movies - 1));
        QCOMPARE(test::await(client.series(p)).size(), kSizeS.series);
        QCOMPARE(test::await(client.movieCategories(p)).size(), kSizeS.movieCategories);
    }
};

// Starts the tests with a QCoreApplication: the network needs its event loop but no display. The
// .moc file is included after it because a class with Q_OBJECT defined in a .cpp file needs its
// meta-object code in the same unit.
QTEST_GUILESS_MAIN(TestXtreamClient)
#include "test_xtream_client.moc"
