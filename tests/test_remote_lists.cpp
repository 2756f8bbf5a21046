// The portal list sync against a real local portal: what the device sends, every answer the portal can give,
// the reconcile of the configured playlists in config.json, key confirmation, the time limit, and the state
// holder's single-flight and failure handling.

#include "blocs/remote_cubit.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/remote_lists_repository.h"
#include "repositories/secret_box.h"
#include "support/portal_server.h"
#include "support/test_env.h"

#include <QCoro/QCoroTask>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

using namespace orbanix;
using namespace orbanix::test;
using namespace std::chrono_literals;

// Both types are columns of `failedAnswersChangeNothing_data`, and QtTest keeps column values in
// its meta-type system. The macro specialises a Qt template, so it stands at global scope with
// fully qualified names, ahead of the tables that use it.
Q_DECLARE_METATYPE(orbanix::test::PortalReply)
Q_DECLARE_METATYPE(orbanix::RemoteStatus)

namespace {

// `requestCarriesIdentity` and `keyRotationIsConfirmedOnlyByAcceptance` spell these values out
// again inside expected request bodies, so a change here has to be made there too.
const QString kMac = QStringLiteral("0A:1B:2C:3D:4E:5F");
const QString kKey = QStringLiteral("123456");
const QString kOldKey = QStringLiteral("98765");

QString xtreamId(const QString& host, const QString& user) {
    return Playlist::deriveId(PlaylistKind::xtream, {host, user, QString()});
}
// An m3u playlist is identified by its address alone, taken as written, including any query part.
QString m3uId(const QString& url) {
    return Playlist::deriveId(PlaylistKind::m3u, {QString(), QString(), url});
}

// A configuration as an earlier run left it: identity (optionally with a rotated key not yet confirmed) and
// playlists, every secret in the clear form older versions wrote.
struct StoredPlaylist {
    QString name;
    QString host;
    QString username;
    QString password;
    QString m3uUrl;
    // An empty `m3uUrl` is what marks an entry as xtream, here as well as in `storedConfig` and
    // `listOf`; the three have to agree on that test or the ids will not match.
    QString id() const { return m3uUrl.isEmpty() ? xtreamId(host, username) : m3uId(m3uUrl); }
};

// Builds the file by hand instead of through `ConfigRepository`, so a test decides exactly what
// the load finds. Ids are derived as the sync derives them, which lets portal entries match the
// stored playlists.
QByteArray storedConfig(const QList<StoredPlaylist>& playlists, const std::optional<QString>& activeId,
                        bool withPreviousKey) {
    json::Writer w;
    w.beginObject().field("version", 4);
    w.key("settings").beginObject();
    // Without an active playlist the field is left out altogether, not written as null.
    if (activeId) w.field("active_playlist_id", *activeId);
    w.endObject();
    w.key("playlists").beginArray();
    for (const StoredPlaylist& p : playlists) {
        w.beginObject()
            .field("id", p.id())
            .field("name", p.name)
            .field("kind", p.m3uUrl.isEmpty() ? "xtream" : "m3u")
            .field("host", p.host)
            .field("username", p.username)
            .field("password", p.password)
            .field("m3u_url", p.m3uUrl)
            .nullField("pin_hash")
            .field("created_at", "2025-01-01T10:00:00.000")
            .endObject();
    }
    w.endArray();
    w.key("device")
        .beginObject()
        .field("mac", kMac)
        .field("device_key", kKey)
        .field("created_at", "2025-01-01T10:00:00.000");
    // Must come before the two `endObject` calls: the first closes "device", the second the root.
    // The previous key exists in the file only while a rotation waits for the portal's acceptance.
    if (withPreviousKey) w.field("device_key_anterior", kOldKey);
    w.endObject().endObject();
    return w.toByteArray();
}

// The host is already in normalised form, scheme included. An answer built with `listOf(kStoredA)`
// therefore equals what is stored, and the sync can report that nothing changed.
const StoredPlaylist kStoredA{QStringLiteral("Casa"),
                              QStringLiteral("http://a.example:8080"),
                              QStringLiteral("ana"),
                              QStringLiteral("pa"),
                              {}};
const StoredPlaylist kStoredB{
    QStringLiteral("Filmes"), {}, {}, {}, QStringLiteral("http://lists.example/b.m3u")};

// Turns a stored playlist into the portal entry that describes it, so a test can answer with "the
// same list" and then alter single fields of the result.
PortalList listOf(const StoredPlaylist& p) {
    return p.m3uUrl.isEmpty() ? PortalList::xtream(p.name, p.host, p.username, p.password)
                              : PortalList::m3u(p.name, p.m3uUrl);
}

// One device: its data folder, configuration, the portal it talks to, and the two sync layers.
class Device {
public:
    // Sets up the folder, the portal and the repository, but loads nothing. The order for a test
    // is: construct, optionally `seed`, `load`, then `sync`. A given `portalUrl` sends the
    // requests elsewhere while the local portal still runs, so its request count can prove that
    // nothing reached it.
    explicit Device(std::chrono::milliseconds timeout = RemoteListsRepository::kDefaultTimeout,
                    std::optional<QString> portalUrl = std::nullopt)
        : store_(home_.dataHome() + QStringLiteral("/Orbanix/Orbanix Player"))
        , box_(SecretBox::Options{.keyFilePath = home_.configHome() + QStringLiteral("/secret.key"),
                                  .useSecretService = false})
        , config(store_, box_) {
        QVERIFY(portal.start());
        // `repo` is a pointer so that a test can replace it, as `requestCarriesIdentity` does for
        // another base address. That has to happen before `load`, which hands `*repo` to the state
        // holder.
        repo = std::make_unique<RemoteListsRepository>(config, http, portalUrl.value_or(portal.baseUrl()),
                                                       timeout);
    }

    // Writes config.json as an earlier run left it (before `load`).
    void seed(const QByteArray& configJson) {
        // QFile does not create missing folders, so the store's root has to exist before the file
        // is opened.
        QDir().mkpath(store_.rootPath());
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(configJson);
    }

    // The configuration has to be loaded before the state holder is built, because its constructor
    // throws `std::logic_error` otherwise. Recording starts after construction, so `states` holds
    // only what later syncs emit: two entries for each completed one.
    void load() {
        QCoro::waitFor(config.load());
        cubit = std::make_unique<RemoteCubit>(*repo, config);
        QObject::connect(cubit.get(), &RemoteCubit::stateChanged, cubit.get(),
                         [this] { states.append(cubit->state()); });
    }

    // Runs an event loop until the task finishes, so tests read as plain sequences. Use it where a
    // result is expected; for a sync that throws there is `endsInException`.
    RemoteSyncResult sync() { return QCoro::waitFor(cubit->sync()); }

    QString configPath() const { return store_.rootPath() + QStringLiteral("/config.json"); }
    QByteArray configBytes() const { return readFile(configPath()); }
    QString playlistDir(const QString& id) const { return store_.playlistDir(id); }
    // Puts estado.json into the playlist's folder, so tests can tell whether a sync kept that
    // folder or deleted it.
    void writeViewingState(const QString& id) {
        QCoro::waitFor(store_.writeState(id, R"({"favorites":[]})"));
    }

    // What a fresh start would read from disk.
    QList<Playlist> playlistsOnDisk() {
        // A second repository reads the file independently of what `config` holds in memory. It
        // shares `box_` because the credentials on disk can only be opened with the key that
        // sealed them.
        ConfigRepository fresh(store_, box_);
        QCoro::waitFor(fresh.load());
        return fresh.playlists();
    }

    // Keeps the configuration's own order, which the tests compare with the order of the portal.
    QStringList ids() const {
        QStringList out;
        for (const Playlist& p : config.playlists())
            out.append(p.id);
        return out;
    }

private:
    // These members are declared ahead of the public ones on purpose. C++ initialises members in
    // declaration order: the store and the box need the paths of `home_`, and `config` needs both
    // of them. Destruction runs the other way, so the temporary home goes last.
    TempHome home_;
    LocalStore store_;
    SecretBox box_;

public:
    ConfigRepository config;
    PortalServer portal;
    QNetworkAccessManager http;
    std::unique_ptr<RemoteListsRepository> repo;
    std::unique_ptr<RemoteCubit> cubit;
    QList<RemoteState> states; // every state the holder emitted, in order
};

// Whether the sync ends in an exception of type E (QCoro::waitFor cannot carry one out of its loop).
template <typename E> bool endsInException(QCoro::Task<RemoteSyncResult> task) {
    // The inner coroutine catches the exception and turns it into a plain bool before `waitFor`
    // sees it. It captures nothing and takes the task by value, so the task lives in the
    // coroutine's own frame across suspensions. A different exception gives false, just like no
    // exception.
    auto run = [](QCoro::Task<RemoteSyncResult> t) -> QCoro::Task<bool> {
        try {
            co_await std::move(t);
        } catch (const E&) {
            co_return true;
        } catch (...) {
        }
        co_return false;
    };
    return QCoro::waitFor(run(std::move(task)));
}

// A loopback port nothing listens on.
quint16 closedPort() {
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number is read before `close`, since a server
    // that no longer listens reports 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// QtTest runs a `_data` slot first and then the slot of the same name once per row. Every run
// builds its own temporary home and portal, so neither rows nor tests depend on their order. A new
// test needs its declaration among the private slots to be run at all.
class TestRemoteSync : public QObject {
    Q_OBJECT

private slots:
    void requestCarriesIdentity_data();
    void requestCarriesIdentity();
    void failedAnswersChangeNothing_data();
    void failedAnswersChangeNothing();
    void listEntries_data();
    void listEntries();
    void reconcileAddsUpdatesDeletes();
    void answersWithoutListsDeleteEverything_data();
    void answersWithoutListsDeleteEverything();
    void unusableEntriesStillCountAsLists();
    void duplicateEntriesMerge();
    void activePlaylistIsKeptOrChosen();
    void keyRotationIsConfirmedOnlyByAcceptance();
    void silentPortalFreesTheSync();
    void syncIsSingleFlight();
    void failedWriteEndsInErro();
    void unreadableSecretsKeepThePortalOut();
    void requiresLoadedConfiguration();
};

void TestRemoteSync::requestCarriesIdentity_data() {
    QTest::addColumn<bool>("withPreviousKey");
    QTest::addColumn<QString>("baseSuffix");
    QTest::newRow("current key only") << false << QString();
    QTest::newRow("rotated key awaiting confirmation") << true << QString();
    QTest::newRow("base address with a trailing slash") << false << QStringLiteral("/");
}

void TestRemoteSync::requestCarriesIdentity() {
    QFETCH(bool, withPreviousKey);
    QFETCH(QString, baseSuffix);
    Device d;
    // Replaced before `load`, so the state holder is built on this repository. With the "/" suffix
    // the path checked below must still be "/api/app/sync", without a doubled slash.
    d.repo = std::make_unique<RemoteListsRepository>(d.config, d.http, d.portal.baseUrl() + baseSuffix);
    d.seed(storedConfig({}, std::nullopt, withPreviousKey));
    d.load();
    d.portal.setReply(PortalReply::noLists());

    // An accepted answer without lists is enough here, as only the outgoing request matters.
    QCOMPARE(d.sync().status, RemoteStatus::semListas);
    QCOMPARE(d.portal.requestCount(), 1);
    const PortalRequest r = d.portal.requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QStringLiteral("/api/app/sync"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    // Reading a header's value would not reveal that it was sent twice, for instance once by
    // default and once by the repository; the count does.
    QCOMPARE(r.headerCount("Content-Type"), 1);
    QCOMPARE(r.header("User-Agent"), QByteArray("Orbanix/1.0.0"));
    QCOMPARE(r.headerCount("User-Agent"), 1);

    // The model differs from machine to machine, so the expectation asks Qt for the same name. The
    // check for emptiness makes sure the comparison below really covers a value.
    const QString modelo = QSysInfo::prettyProductName();
    QVERIFY(!modelo.isEmpty());
#ifdef Q_OS_WIN
    const QByteArray plataforma = "windows";
#else
    const QByteArray plataforma = "linux";
#endif
    // The body is compared byte for byte, which fixes the order of the fields as well as their
    // values. Without a rotation the previous key must be absent, not null or empty.
    QByteArray expected = R"({"mac":"0A:1B:2C:3D:4E:5F","device_key":"123456","plataforma":")" + plataforma +
                          R"(","modelo":")" + modelo.toUtf8() + R"(","app_versao":"1.0.0")";
    if (withPreviousKey) expected += R"(,"device_key_anterior":"98765")";
    expected += '}';
    QCOMPARE(r.body, expected);
}

void TestRemoteSync::failedAnswersChangeNothing_data() {
    QTest::addColumn<PortalReply>("reply");
    QTest::addColumn<int>("timeoutMs"); // 0: the default limit
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<RemoteStatus>("status");
    QTest::addColumn<QString>("mensagem");

    // Bodies that would change the lists if they were taken.
    const QByteArray other =
        PortalReply::lists({PortalList::m3u(u"Outra"_qs, u"http://other.example/x.m3u"_qs)}).body;
    const QString refused = QStringLiteral("Este aparelho já está registrado com outra chave.");
    const QString invalid = QStringLiteral("Resposta inválida do site.");

    // For the HTTP status rows the answer did arrive, so the outcome is `erro` with the code in
    // the message; `offline` is kept for exchanges that did not complete.
    QTest::newRow("503") << PortalReply::withStatus(503, "busy") << 0 << false << RemoteStatus::erro
                         << QStringLiteral("Site respondeu 503.");
    // The body alone would be a valid list. Together with the 201 row it shows that the HTTP
    // status is judged before the body and that 2xx codes other than 200 are refused too.
    QTest::newRow("500 with a list body") << PortalReply::json(other, 500) << 0 << false << RemoteStatus::erro
                                          << QStringLiteral("Site respondeu 500.");
    QTest::newRow("404") << PortalReply::withStatus(404) << 0 << false << RemoteStatus::erro
                         << QStringLiteral("Site respondeu 404.");
    QTest::newRow("401") << PortalReply::withStatus(401) << 0 << false << RemoteStatus::erro
                         << QStringLiteral("Site respondeu 401.");
    QTest::newRow("400") << PortalReply::withStatus(400) << 0 << false << RemoteStatus::erro
                         << QStringLiteral("Site respondeu 400.");
    QTest::newRow("302 redirect is not followed")
        << PortalReply::withStatus(302) << 0 << false << RemoteStatus::erro
        << QStringLiteral("Site respondeu 302.");
    QTest::newRow("201 with a list body") << PortalReply::json(other, 201) << 0 << false << RemoteStatus::erro
                                          << QStringLiteral("Site respondeu 201.");
    QTest::newRow("html page") << PortalReply::text("<html><body>Manutenção</body></html>") << 0 << false
                               << RemoteStatus::erro << invalid;
    QTest::newRow("empty body") << PortalReply::json({}) << 0 << false << RemoteStatus::erro << invalid;
    // Here the HTTP answer is complete and only its JSON stops halfway, hence `erro`. In "answer
    // cut short" the transfer itself breaks off, and that counts as `offline`.
    QTest::newRow("truncated JSON") << PortalReply::json(other.left(other.size() / 2)) << 0 << false
                                    << RemoteStatus::erro << invalid;
    // A valid answer wrapped in an array is still refused, because the root has to be an object.
    QTest::newRow("JSON array") << PortalReply::json("[" + other + "]") << 0 << false << RemoteStatus::erro
                                << invalid;
    QTest::newRow("JSON text") << PortalReply::json(R"("ok")") << 0 << false << RemoteStatus::erro << invalid;
    QTest::newRow("JSON null") << PortalReply::json("null") << 0 << false << RemoteStatus::erro << invalid;
    // A refused key outweighs any lists sent along with it; they must not be applied.
    QTest::newRow("chave_invalida with lists")
        << PortalReply::invalidKey({PortalList::m3u(u"Outra"_qs, u"http://other.example/x.m3u"_qs)}) << 0
        << false << RemoteStatus::erro << refused;
    QTest::newRow("chave_invalida alone")
        << PortalReply::json(R"({"status":"chave_invalida"})") << 0 << false << RemoteStatus::erro << refused;
    // The reply is only a filler for the column, since the request goes to a closed port and never
    // reaches the portal.
    QTest::newRow("connection refused") << PortalReply::noLists() << 0 << true << RemoteStatus::offline
                                        << QStringLiteral("Sem conexão com o site.");
    QTest::newRow("answer cut short") << PortalReply::cut(other, other.size() / 2) << 0 << false
                                      << RemoteStatus::offline << QStringLiteral("Sem conexão com o site.");
    QTest::newRow("no answer in time") << PortalReply::silent() << 1500 << false << RemoteStatus::offline
                                       << QStringLiteral("O site não respondeu.");
    // The lists would arrive after 4000 ms, well past the limit of 1500 ms. The sync has already
    // ended by then and must not apply them.
    QTest::newRow("answer after the limit")
        << PortalReply{.body = other, .delayMs = 4000} << 1500 << false << RemoteStatus::offline
        << QStringLiteral("O site não respondeu.");
}

void TestRemoteSync::failedAnswersChangeNothing() {
    QFETCH(PortalReply, reply);
    QFETCH(int, timeoutMs);
    QFETCH(bool, unreachable);
    QFETCH(RemoteStatus, status);
    QFETCH(QString, mensagem);

    // Only the timeout rows shorten the limit, so the other rows cannot fail just because a
    // machine is slow.
    const std::chrono::milliseconds timeout =
        timeoutMs > 0 ? std::chrono::milliseconds(timeoutMs) : RemoteListsRepository::kDefaultTimeout;
    std::optional<QString> url;
    if (unreachable) url = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    Device d(timeout, url);
    // Two playlists, an active one and an unconfirmed key are all present, so each thing a failed
    // sync might touch has a value to lose.
    d.seed(storedConfig({kStoredA, kStoredB}, kStoredA.id(), true));
    d.load();
    // Taken after `load`, because loading may write the file itself: in `failedWriteEndsInErro` a
    // load from an empty folder leaves a config.json behind.
    const QByteArray before = d.configBytes();
    const QList<Playlist> playlistsBefore = d.config.playlists();
    // Guards the check further down: the previous key has to survive the load before its survival
    // of the sync can mean anything.
    QVERIFY(d.config.device()->deviceKeyAnterior.has_value());
    d.portal.setReply(reply);

    const RemoteSyncResult result = d.sync();
    QCOMPARE(result.status, status);
    QCOMPARE(result.mensagem, std::optional<QString>(mensagem));
    QCOMPARE(result.listasAlteradas, false);
    // Exactly one request also shows that a failed exchange is not repeated behind the caller's
    // back.
    QCOMPARE(d.portal.requestCount(), unreachable ? 0 : 1);

    // Nothing of the configuration moved: not the lists, not the active one, not the unconfirmed key.
    QCOMPARE(d.configBytes(), before);
    QCOMPARE(d.config.playlists(), playlistsBefore);
    QCOMPARE(d.config.settings().activePlaylistId, std::optional<QString>(kStoredA.id()));
    QCOMPARE(d.config.device()->deviceKeyAnterior, std::optional<QString>(kOldKey));

    // Syncing, then the outcome.
    QCOMPARE(d.states.size(), 2);
    QCOMPARE(d.states[0].sincronizando, true);
    // No sync has finished yet, so there is no earlier outcome to show while this one runs.
    // Compare `silentPortalFreesTheSync`, where the second run still carries the status of the
    // first.
    QCOMPARE(d.states[0].status, std::nullopt);
    QCOMPARE(d.states[0].jaSincronizou, false);
    const RemoteState& done = d.states[1];
    QCOMPARE(done.sincronizando, false);
    // The flag records that an attempt has ended, not that it succeeded, so it becomes true after
    // a failure as well.
    QCOMPARE(done.jaSincronizou, true);
    QCOMPARE(done.status, std::optional<RemoteStatus>(status));
    QCOMPARE(done.mensagem, std::optional<QString>(mensagem));
    QCOMPARE(done.device.mac, kMac);
    QCOMPARE(d.cubit->state(), done);
}

// When `usable` is false the test returns before it reads the remaining columns, so those rows
// fill them with `none`. Passwords in usable rows are long enough not to turn up in config.json by
// chance, because the test searches the file for them; a plain "b" would be found anyway.
void TestRemoteSync::listEntries_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("m3uUrl");

    const QString none;
    QTest::newRow("xtream")
        << QByteArray(
               R"({"tipo":"xtream","nome":"Casa","host":"Srv.Example:8080/","usuario":"ana","senha":"p@ss"})")
        << true << u"xtream"_qs << u"Casa"_qs << u"http://srv.example:8080"_qs << u"ana"_qs << u"p@ss"_qs
        << none;
    // Port 443 is the default for https, so it disappears together with the path, and the name is
    // taken from the normalised server, not from the text the portal sent.
    QTest::newRow("xtream without a name is named after its server")
        << QByteArray(
               R"({"tipo":"xtream","nome":"","host":"https://srv.example:443/player_api.php","usuario":"a","senha":"senha-b"})")
        << true << u"xtream"_qs << u"https://srv.example"_qs << u"https://srv.example"_qs << u"a"_qs
        << u"senha-b"_qs << none;
    QTest::newRow("no tipo means xtream")
        << QByteArray(R"({"host":"srv.example","usuario":"a","senha":"senha-b"})") << true << u"xtream"_qs
        << u"http://srv.example"_qs << u"http://srv.example"_qs << u"a"_qs << u"senha-b"_qs << none;
    QTest::newRow("numbers read as text")
        << QByteArray(R"({"tipo":"xtream","nome":7,"host":"srv.example","usuario":1001,"senha":2002})")
        << true << u"xtream"_qs << u"7"_qs << u"http://srv.example"_qs << u"1001"_qs << u"2002"_qs << none;
    QTest::newRow("xtream without senha")
        << QByteArray(R"({"tipo":"xtream","host":"srv.example","usuario":"a"})") << false << none << none
        << none << none << none << none;
    QTest::newRow("xtream with empty usuario")
        << QByteArray(R"({"tipo":"xtream","host":"srv.example","usuario":"","senha":"b"})") << false << none
        << none << none << none << none << none;
    QTest::newRow("xtream with a blank host")
        << QByteArray(R"({"tipo":"xtream","host":"   ","usuario":"a","senha":"b"})") << false << none << none
        << none << none << none << none;
    // The entry has a valid address and would be accepted as "m3u"; the type is compared with
    // exact case.
    QTest::newRow("upper-case M3U is not m3u")
        << QByteArray(R"({"tipo":"M3U","nome":"X","m3u_url":"http://lists.example/x.m3u"})") << false << none
        << none << none << none << none << none;
    QTest::newRow("m3u") << QByteArray(
                                R"({"tipo":"m3u","nome":"Lista","m3u_url":"http://lists.example/x.m3u"})")
                         << true << u"m3u"_qs << u"Lista"_qs << none << none << none
                         << u"http://lists.example/x.m3u"_qs;
    QTest::newRow("m3u without a name is named after its address")
        << QByteArray(R"({"tipo":"m3u","m3u_url":"http://lists.example/x.m3u?token=1"})") << true << u"m3u"_qs
        << u"http://lists.example/x.m3u?token=1"_qs << none << none << none
        << u"http://lists.example/x.m3u?token=1"_qs;
    QTest::newRow("m3u without an address") << QByteArray(R"({"tipo":"m3u","nome":"Lista","m3u_url":""})")
                                            << false << none << none << none << none << none << none;
    // An address is turned into an xtream account only when it carries both user name and
    // password. With just one of them it stays an m3u list with its address unchanged.
    QTest::newRow("m3u with only a user name")
        << QByteArray(R"({"tipo":"m3u","nome":"L","m3u_url":"http://srv.example/get.php?username=a"})")
        << true << u"m3u"_qs << u"L"_qs << none << none << none
        << u"http://srv.example/get.php?username=a"_qs;
    // The query is decoded as form data: "%2B" gives a plus sign and a bare "+" a space, so
    // "s3cr%2Bt+x" becomes "s3cr+t x". The account then keeps no m3u address, and its id is the
    // one a direct xtream entry would get.
    QTest::newRow("m3u of an xtream server keeps its written port")
        << QByteArray(
               R"({"tipo":"m3u","nome":"Da Ana","m3u_url":"http://Srv.Example:8080/get.php?username=ana&password=s3cr%2Bt+x&type=m3u_plus&output=ts"})")
        << true << u"xtream"_qs << u"Da Ana"_qs << u"http://srv.example:8080"_qs << u"ana"_qs
        << u"s3cr+t x"_qs << none;
    // The password comes before the user name here, so the parameters have to be found by name and
    // not by position. The path "/c/get.php" does not become part of the host.
    QTest::newRow("m3u of an xtream server without a port, unnamed")
        << QByteArray(
               R"({"tipo":"m3u","m3u_url":"https://srv.example/c/get.php?password=senha-b&username=a"})")
        << true << u"xtream"_qs << u"https://srv.example"_qs << u"https://srv.example"_qs << u"a"_qs
        << u"senha-b"_qs << none;
    // Port 80 is the default for http and is dropped, so this address and one without a port lead
    // to the same playlist id.
    QTest::newRow("m3u of an xtream server on the default port")
        << QByteArray(
               R"({"tipo":"m3u","nome":"P","m3u_url":"http://srv.example:80/get.php?username=a&password=senha-b"})")
        << true << u"xtream"_qs << u"P"_qs << u"http://srv.example"_qs << u"a"_qs << u"senha-b"_qs << none;
}

void TestRemoteSync::listEntries() {
    QFETCH(QByteArray, entry);
    QFETCH(bool, usable);
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, m3uUrl);

    Device d;
    d.load();
    d.portal.setReply(PortalReply::json(R"({"status":"ok","listas":[)" + entry + "]}"));
    // One second of slack, so the check of `createdAt` does not depend on clock precision or on
    // rounding.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const RemoteSyncResult result = d.sync();
    // An entry counts as a list even when it cannot be used, so the status is `ativa` in both
    // cases; only a usable entry changes the configuration.
    QCOMPARE(result.status, RemoteStatus::ativa);
    QCOMPARE(result.listasAlteradas, usable);
    QCOMPARE(d.config.playlists().size(), usable ? 1 : 0);
    if (!usable) return;

    const Playlist p = d.config.playlists().first();
    QCOMPARE(enumName(p.kind), kind);
    QCOMPARE(p.name, name);
    QCOMPARE(p.host, host);
    QCOMPARE(p.username, username);
    QCOMPARE(p.password, password);
    QCOMPARE(p.m3uUrl, m3uUrl);
    // The id must come from the normalised host. If it came from the portal's spelling, a change
    // of case or a trailing slash would look like a different playlist.
    QCOMPARE(p.id, kind == u"m3u" ? m3uId(m3uUrl) : xtreamId(host, username));
    QVERIFY(p.createdAt >= before);
    QCOMPARE(p.pinHash, std::nullopt);
    QCOMPARE(p.lastSyncAt, std::nullopt);
    QCOMPARE(d.config.settings().activePlaylistId, std::optional<QString>(p.id));
    // What reached the disk is the same, with the credentials protected.
    QCOMPARE(d.playlistsOnDisk(), d.config.playlists());
    // The m3u rows have no password. An empty byte array is contained in any other, so without
    // this condition they would fail.
    if (!password.isEmpty()) QVERIFY(!d.configBytes().contains(password.toUtf8()));
}

// One long scenario: each step starts from the playlists, the active choice and the PINs the
// previous step left, so the steps cannot be reordered or removed singly.
void TestRemoteSync::reconcileAddsUpdatesDeletes() {
    Device d;
    d.load();
    const PortalList a = PortalList::xtream(u"Casa"_qs, u"a.example:8080"_qs, u"ana"_qs, u"pa"_qs);
    const PortalList b = PortalList::m3u(u"Filmes"_qs, u"http://lists.example/b.m3u"_qs);
    const PortalList c = PortalList::xtream(u"Praia"_qs, u"c.example"_qs, u"caio"_qs, u"pc"_qs);
    const QString idA = xtreamId(u"http://a.example:8080"_qs, u"ana"_qs);
    const QString idB = m3uId(u"http://lists.example/b.m3u"_qs);
    const QString idC = xtreamId(u"http://c.example"_qs, u"caio"_qs);
    // What the configuration announces: whoever shows the playlists follows it.
    QSignalSpy changed(&d.config, &ConfigRepository::playlistsChanged);

    // Additions in the portal's order; the first becomes active.
    d.portal.setReply(PortalReply::lists({a, b}));
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, true}));
    QCOMPARE(d.ids(), (QStringList{idA, idB}));
    QCOMPARE(d.config.settings().activePlaylistId, std::optional<QString>(idA));
    QVERIFY(changed.count() > 0);

    // The same answer again changes nothing, not even the file.
    const QByteArray settled = d.configBytes();
    // The spy accumulates signals, so it is cleared before each step that checks the count.
    changed.clear();
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, false}));
    QCOMPARE(d.configBytes(), settled);
    QCOMPARE(changed.count(), 0);

    // What the device set or learnt about a playlist survives a change on the portal.
    const Playlist local = d.config.byId(idA)->copyWith({.pinHash = hashPin(u"4321"_qs),
                                                         .status = u"Active"_qs,
                                                         .maxConnections = 2,
                                                         .lastSyncAt = QDateTime::currentDateTime()});
    // Stored through the repository, so the sync meets these values as the current state and has
    // to carry them over when it updates the playlist.
    QCoro::waitFor(d.config.updatePlaylist(local));
    d.writeViewingState(idA);

    // A renamed list, a new password, and a new list placed first on the portal.
    PortalList renamed = a;
    // Name and password are not part of the id, so the sync must recognise the stored playlist and
    // update it. Deleting and adding it again would lose the PIN, the creation date and the
    // folder.
    renamed.nome = u"Casa nova"_qs;
    renamed.senha = u"pa2"_qs;
    d.portal.setReply(PortalReply::lists({c, renamed, b}));
    changed.clear();
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, true}));
    QCOMPARE(d.ids(), (QStringList{idA, idB, idC})); // local order kept; new lists go to the end
    const Playlist updated = *d.config.byId(idA);
    QCOMPARE(updated.name, u"Casa nova"_qs);
    QCOMPARE(updated.password, u"pa2"_qs);
    QCOMPARE(updated.pinHash, local.pinHash);
    QCOMPARE(updated.status, local.status);
    QCOMPARE(updated.maxConnections, local.maxConnections);
    QCOMPARE(updated.lastSyncAt, local.lastSyncAt);
    QCOMPARE(updated.createdAt, local.createdAt);
    QVERIFY(QFile::exists(d.playlistDir(idA) + u"/estado.json"_qs));
    QCOMPARE(d.config.settings().activePlaylistId, std::optional<QString>(idA));
    QVERIFY(changed.count() > 0);

    // A list removed from the portal goes, with its folder; the active choice moves to the portal's first.
    d.portal.setReply(PortalReply::lists({c, b}));
    changed.clear();
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, true}));
    // The local order is B, C while the portal sends C, B. The active choice follows the portal's
    // order, which is why C becomes active although B stands first here.
    QCOMPARE(d.ids(), (QStringList{idB, idC}));
    QVERIFY(!QFileInfo::exists(d.playlistDir(idA)));
    QCOMPARE(d.config.settings().activePlaylistId, std::optional<QString>(idC));
    QCOMPARE(d.playlistsOnDisk(), d.config.playlists());
    QVERIFY(changed.count() > 0);
    QCOMPARE(d.cubit->state().status, std::optional<RemoteStatus>(RemoteStatus::ativa));
    QCOMPARE(d.cubit->state().mensagem, std::nullopt);

    // When the active list goes, a list the user locked with a PIN is passed over for the first one that
    // is free to open; when every remaining one is locked, the first is chosen (it asks for its PIN).
    QCoro::waitFor(d.config.updatePlaylistWith(
        idB, [](const Playlist& p) { return p.copyWith({.pinHash = hashPin(u"1111"_qs)}); }));
    // C was active and is now gone. B comes first on the portal but has a PIN, so A is chosen. A
    // was deleted in the previous step and is added anew, without its former PIN; had that PIN
    // survived, both would be locked and B would win.
    d.portal.setReply(PortalReply::lists({b, a}));
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, true}));
    QCOMPARE(d.config.settings().activePlaylistId, std::optional<QString>(idA));
    QCOMPARE(d.config.byId(idB)->pinHash, std::optional<QString>(hashPin(u"1111"_qs)));
    // Only B remains, and it is locked. An active playlist behind a PIN is preferred to having
    // none.
    d.portal.setReply(PortalReply::lists({b}));
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, true}));
    QCOMPARE(d.config.settings().activePlaylistId, std::optional<QString>(idB));
}

// All these bodies are accepted answers, unlike the invalid ones in
// `failedAnswersChangeNothing_data`. The root is an object and the key is not refused, which is
// enough even when "status" is missing.
void TestRemoteSync::answersWithoutListsDeleteEverything_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty listas") << QByteArray(R"({"status":"ok","listas":[]})");
    QTest::newRow("listas missing") << QByteArray(R"({"status":"ok"})");
    QTest::newRow("listas null") << QByteArray(R"({"status":"ok","listas":null})");
    QTest::newRow("listas an object")
        << QByteArray(R"({"status":"ok","listas":{"tipo":"m3u","m3u_url":"http://x/y"}})");
    // Elements that are not objects do not count as lists, so the result is `semListas`. An object
    // with missing fields does count; see `unusableEntriesStillCountAsLists`.
    QTest::newRow("listas of non-objects") << QByteArray(R"({"status":"ok","listas":[1,"m3u",null,[]]})");
    QTest::newRow("empty object") << QByteArray("{}");
}

void TestRemoteSync::answersWithoutListsDeleteEverything() {
    QFETCH(QByteArray, body);
    Device d;
    d.seed(storedConfig({kStoredA, kStoredB}, kStoredB.id(), false));
    d.load();
    d.writeViewingState(kStoredB.id());
    d.portal.setReply(PortalReply::json(body));

    // Having no lists is a valid outcome, so there is no message, and the third field reports that
    // the deletions changed the configuration.
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::semListas, std::nullopt, true}));
    QVERIFY(d.config.playlists().isEmpty());
    QCOMPARE(d.config.settings().activePlaylistId, std::nullopt);
    QVERIFY(!QFileInfo::exists(d.playlistDir(kStoredB.id())));
    QVERIFY(d.playlistsOnDisk().isEmpty());
    QCOMPARE(d.cubit->state().status, std::optional<RemoteStatus>(RemoteStatus::semListas));

    // Nothing left to delete: the next empty answer changes nothing.
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::semListas, std::nullopt, false}));
}

void TestRemoteSync::unusableEntriesStillCountAsLists() {
    Device d;
    d.seed(storedConfig({kStoredA}, kStoredA.id(), false));
    d.load();
    // The configured account, now without a password on the portal: it is unusable, so it goes.
    PortalList a = listOf(kStoredA);
    // The account keeps its host and user, and so its id, but an xtream entry without a password
    // is unusable and cannot keep the stored playlist alive.
    a.senha.clear();
    d.portal.setReply(PortalReply::lists({a}));
    // The portal did send an entry, hence `ativa` and not `semListas`, although no playlist is
    // left afterwards.
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, true}));
    QVERIFY(d.config.playlists().isEmpty());
    QCOMPARE(d.config.settings().activePlaylistId, std::nullopt);
}

void TestRemoteSync::duplicateEntriesMerge() {
    Device d;
    d.seed(storedConfig({kStoredB}, kStoredB.id(), false));
    d.load();
    const PortalList first = PortalList::xtream(u"Primeira"_qs, u"dup.example"_qs, u"u"_qs, u"p1"_qs);
    const PortalList second = PortalList::xtream(u"Segunda"_qs, u"http://DUP.example/"_qs, u"u"_qs, u"p2"_qs);
    const QString id = xtreamId(u"http://dup.example"_qs, u"u"_qs);
    d.portal.setReply(PortalReply::lists({first, listOf(kStoredB), second}));

    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, true}));
    // The pair is added once, after the playlist that was already there. Name and password come
    // from the later entry.
    QCOMPARE(d.ids(), (QStringList{kStoredB.id(), id}));
    QCOMPARE(d.config.byId(id)->name, u"Segunda"_qs);
    QCOMPARE(d.config.byId(id)->password, u"p2"_qs);
    QCOMPARE(d.config.settings().activePlaylistId, std::optional<QString>(kStoredB.id()));
}

void TestRemoteSync::activePlaylistIsKeptOrChosen() {
    Device d;
    d.seed(storedConfig({kStoredA, kStoredB}, kStoredB.id(), false));
    d.load();
    // An active list the portal still has stays active even when it is not the portal's first.
    d.portal.setReply(PortalReply::lists({listOf(kStoredA), listOf(kStoredB)}));
    // The third field is false because the answer matches the stored playlists in every field the
    // portal controls; an active playlist that is not first is no reason for a change.
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, false}));
    QCOMPARE(d.config.settings().activePlaylistId, std::optional<QString>(kStoredB.id()));

    // Once none is active, the portal's first usable list becomes active.
    QCoro::waitFor(d.config.saveSettings(d.config.settings().copyWith({.clearActivePlaylist = true})));
    PortalList broken = listOf(kStoredB);
    // Cleared on the portal entry and not on the stored playlist, where an empty address would
    // turn it into an xtream one. The entry stays an m3u list without an address, so the choice
    // has to skip it although it comes first, and the stored playlist it used to match is deleted.
    broken.m3uUrl.clear();
    d.portal.setReply(PortalReply::lists({broken, listOf(kStoredA)}));
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, true}));
    QCOMPARE(d.ids(), (QStringList{kStoredA.id()}));
    QCOMPARE(d.config.settings().activePlaylistId, std::optional<QString>(kStoredA.id()));
}

void TestRemoteSync::keyRotationIsConfirmedOnlyByAcceptance() {
    Device d;
    d.seed(storedConfig({}, std::nullopt, true));
    d.load();
    // The refusal below must leave the file exactly like this: until the portal accepts the new
    // key, the previous one is still needed to prove who the device is.
    const QByteArray before = d.configBytes();
    QVERIFY(before.contains("device_key_anterior"));

    d.portal.setReply(PortalReply::invalidKey());
    QCOMPARE(d.sync().status, RemoteStatus::erro);
    QCOMPARE(d.config.device()->deviceKeyAnterior, std::optional<QString>(kOldKey));
    QCOMPARE(d.configBytes(), before);

    // Accepted: the previous key is dropped and no longer sent.
    d.portal.setReply(PortalReply::noLists());
    // The third field speaks of playlists only. It stays false although this sync rewrites the
    // file to drop the previous key.
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::semListas, std::nullopt, false}));
    QCOMPARE(d.config.device()->deviceKeyAnterior, std::nullopt);
    QCOMPARE(d.config.device()->deviceKey, kKey);
    QVERIFY(!d.configBytes().contains("device_key_anterior"));
    QVERIFY(!d.configBytes().contains(kKey.toUtf8())); // the key itself stays protected on disk

    QCOMPARE(d.sync().status, RemoteStatus::semListas);
    const QList<PortalRequest> sent = d.portal.requests();
    // One request per sync: refused, accepted, and the one after. The second still carries the
    // previous key, because it is dropped only once the answer to that very request has arrived.
    QCOMPARE(sent.size(), 3);
    QVERIFY(sent[0].body.contains(R"("device_key_anterior":"98765")"));
    QVERIFY(sent[1].body.contains(R"("device_key_anterior":"98765")"));
    QVERIFY(!sent[2].body.contains("device_key_anterior"));
    QVERIFY(sent[2].body.contains(R"("device_key":"123456")"));
}

void TestRemoteSync::silentPortalFreesTheSync() {
    Device d(1500ms);
    d.load();
    d.portal.setReply(PortalReply::silent());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::offline, u"O site não respondeu."_qs, false}));
    // The limit is 1500 ms; the 100 ms below it allow for a timer that fires slightly early. The
    // check shows that the sync really waited and did not fail at once.
    QVERIFY(clock.elapsed() >= 1400);
    QCOMPARE(d.cubit->state().sincronizando, false);
    // The abandoned exchange does not keep its connection.
    QTRY_COMPARE_WITH_TIMEOUT(d.portal.heldConnections(), 0, 10000);

    // The next sync runs normally.
    d.portal.setReply(PortalReply::lists({listOf(kStoredB)}));
    QCOMPARE(d.sync(), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, true}));
    QCOMPARE(d.portal.requestCount(), 2);
    QCOMPARE(d.cubit->state().mensagem, std::nullopt);
    // The failed sync's message was cleared while the second one ran.
    QCOMPARE(d.states.size(), 4);
    QCOMPARE(d.states[2].sincronizando, true);
    QCOMPARE(d.states[2].mensagem, std::nullopt);
    // While a sync runs, the state keeps the status of the previous one and drops only its
    // message.
    QCOMPARE(d.states[2].status, std::optional<RemoteStatus>(RemoteStatus::offline));
}

void TestRemoteSync::syncIsSingleFlight() {
    Device d;
    d.load();
    // The delay keeps the first sync in flight while the others are attempted.
    d.portal.setReply(PortalReply{.body = PortalReply::lists({listOf(kStoredB)}).body, .delayMs = 300});
    QSignalSpy spy(d.cubit.get(), &RemoteCubit::stateChanged);

    // The task starts running on the call, not when it is awaited. The change to "syncing" is
    // therefore already out on the next line, before any event loop has run.
    QCoro::Task<RemoteSyncResult> first = d.cubit->sync();
    QCOMPARE(spy.count(), 1);
    QVERIFY(d.cubit->state().sincronizando);
    const RemoteState during = d.cubit->state();

    // Refused at once, without touching the state, however often it is asked.
    for (int i = 0; i < 3; ++i) {
        const RemoteSyncResult refused = QCoro::waitFor(d.cubit->sync());
        QCOMPARE(refused, (RemoteSyncResult{RemoteStatus::offline, std::nullopt, false}));
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(d.cubit->state(), during);

    // The refused calls must not disturb the running one: it still delivers its complete result,
    // with one request and one further state change.
    QCOMPARE(QCoro::waitFor(first), (RemoteSyncResult{RemoteStatus::ativa, std::nullopt, true}));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(d.portal.requestCount(), 1);
    QCOMPARE(d.cubit->state().jaSincronizou, true);
}

void TestRemoteSync::failedWriteEndsInErro() {
    Device d;
    d.load();
    QSignalSpy changed(&d.config, &ConfigRepository::playlistsChanged);
    // A directory where config.json belongs: no write can replace it, whoever runs the test.
    QVERIFY(QFile::remove(d.configPath()));
    // `load` left a config.json, which had to be removed before a directory could take its name.
    // The inner folder keeps that directory from being empty, so a plain directory removal cannot
    // clear the way either.
    QVERIFY(QDir().mkpath(d.configPath() + u"/keep"_qs));
    d.portal.setReply(PortalReply::lists({listOf(kStoredA), listOf(kStoredB)}));

    const RemoteSyncResult result = d.sync();
    QCOMPARE(result.status, RemoteStatus::erro);
    QVERIFY(result.mensagem.has_value());
    // Only the beginning of the message is checked; the rest is left open.
    QVERIFY2(result.mensagem->startsWith(u"Não foi possível gravar"), qPrintable(*result.mensagem));
    // The addition that did not reach the disk is taken back: memory and file agree, and nothing changed.
    QCOMPARE(result.listasAlteradas, false);
    QCOMPARE(changed.count(), 0);
    QVERIFY(d.config.playlists().isEmpty());
    QCOMPARE(d.cubit->state().sincronizando, false);
    QCOMPARE(d.cubit->state().jaSincronizou, true);
    QCOMPARE(d.cubit->state().status, std::optional<RemoteStatus>(RemoteStatus::erro));
    QCOMPARE(d.cubit->state().mensagem, result.mensagem);

    // The repository itself reports the write failure as an exception.
    QVERIFY(endsInException<LocalStoreException>(d.repo->sync(u"x"_qs)));

    // Once the file can be written again, the next sync is not refused and completes the reconcile.
    QVERIFY(QDir(d.configPath()).removeRecursively());
    QCOMPARE(d.sync().status, RemoteStatus::ativa);
    // The three are the failed sync, the direct call to the repository and this last one.
    QCOMPARE(d.portal.requestCount(), 3);
    QCOMPARE(d.ids(), (QStringList{kStoredA.id(), kStoredB.id()}));
    QCOMPARE(d.playlistsOnDisk(), d.config.playlists());
    QCOMPARE(d.cubit->state().mensagem, std::nullopt);
}

void TestRemoteSync::unreadableSecretsKeepThePortalOut() {
    TempHome home;
    LocalStore store(home.dataHome() + u"/Orbanix/Orbanix Player"_qs);
    // The device key was sealed under a keyring's key, and that keyring does not answer at this start.
    const QString keyringKey = home.path() + u"/keyring.key"_qs;
    {
        // The first start seals the device key with a key file kept apart from the one used later.
        // The block ends the lifetime of this box and its repository before the second start reads
        // the file.
        SecretBox keyring(SecretBox::Options{.keyFilePath = keyringKey, .useSecretService = false});
        ConfigRepository earlier(store, keyring);
        QCoro::waitFor(earlier.load());
    }
    const QByteArray before = readFile(store.rootPath() + u"/config.json"_qs);
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Without the session bus address the secret service cannot be reached. The variable belongs
    // to the whole process, so it is restored after the load, and only if it had a value.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Its fallback key file has a different path, so it cannot open what the first box sealed.
    SecretBox silent(
        SecretBox::Options{.keyFilePath = home.configHome() + u"/secret.key"_qs, .useSecretService = true});
    ConfigRepository config(store, silent);
    QCoro::waitFor(config.load());
    if (!oldBus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
    // Confirms that the load ended in the state this test is about; otherwise the checks below
    // would prove nothing about it.
    QVERIFY(config.secretsUnavailable());

    PortalServer portal;
    QVERIFY(portal.start());
    // A usable list is waiting, so a request that slipped through would show in the playlists as
    // well as in the count.
    portal.setReply(PortalReply::lists({listOf(kStoredA)}));
    QNetworkAccessManager http;
    RemoteListsRepository repo(config, http, portal.baseUrl());
    // Without its key the portal would take this for another device; nothing is asked, nothing changes.
    const RemoteSyncResult result = QCoro::waitFor(repo.sync(u"x"_qs));
    QCOMPARE(result.status, RemoteStatus::erro);
    QVERIFY(result.mensagem.has_value());
    QCOMPARE(result.listasAlteradas, false);
    QCOMPARE(portal.requestCount(), 0);
    QCOMPARE(config.playlists().size(), 0);
    // The file still holds the key sealed by the first box, and a later start with that keyring
    // can read it again. Writing now could replace it, so not a single byte may change.
    QCOMPARE(readFile(store.rootPath() + u"/config.json"_qs), before);
}

// `load` is deliberately not called, so `d.cubit` is still null and the test works with `d.repo`
// directly.
void TestRemoteSync::requiresLoadedConfiguration() {
    Device d;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, RemoteCubit(*d.repo, d.config));
    // The exception has to come out of the awaited task. `d.repo->sync` is called outside the
    // helper's try block, so one thrown by the call itself would escape it.
    QVERIFY(endsInException<std::logic_error>(d.repo->sync(QString())));
    QCOMPARE(d.portal.requestCount(), 0);
}

// Provides an application object with an event loop, which the network code and the tasks need,
// but no GUI, so the test runs without a display. The moc output is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestRemoteSync)
#include "test_remote_lists.moc"
