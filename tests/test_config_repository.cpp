// config.json: first run, upgrades of older files, protection of secrets, damaged and tampered files,
// the order of writes, and the clean-up of playlist folders.

#include "models/playlist_state.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/secret_box.h"
#include "shared/json.h"
#include "shared/json_utils.h"
#include "support/records.h"
#include "support/test_env.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <exception>
#include <memory>

using namespace orbanix;
using namespace Qt::StringLiterals;
using orbanix::test::TempHome;

namespace {

// Ends the whole run on bad input, so it suits text that must be JSON by then. Where a parse
// failure is itself under test, json::Document::parse is called directly.
json::Document parse(const QByteArray& text) {
    auto doc = json::Document::parse(text);
    if (!doc) qFatal("not JSON: %s", text.constData());
    return std::move(*doc);
}

// The size is passed along, so a zero byte inside the text doesn't cut it short.
QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray fixture(const QString& name) {
    return test::readFile(test::testDataDir() + u"/config/"_s + name);
}

// When the playlists were added, as the stored samples have it.
const QDateTime kAdded(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::LocalTime);

// The same host and user give the same id on every call; several tests build an account a second
// time just to learn the id they expect. The fixed creation time lets whole playlists be compared
// after a restart.
Playlist xtreamAccount(const QString& host, const QString& user, const QString& pass,
                       const QString& name = {}) {
    return test::xtreamPlaylist(host,
                                {.name = name, .username = user, .password = pass, .createdAt = kAdded});
}

Playlist m3uList(const QString& url) {
    return test::m3uPlaylist(url, {.createdAt = kAdded});
}

// A cached catalog whose signature is "<count>:<first stream id>".
QByteArray catalogWithChannels(int count, const QString& firstId) {
    // For (3, "101") the stream ids are 101, 1001 and 1002, which gives the signature "3:101".
    json::Writer w;
    w.beginObject().key("channels").beginArray();
    for (int i = 0; i < count; ++i)
        w.beginObject().field("stream_id", i == 0 ? firstId : QString::number(1000 + i)).endObject();
    w.endArray().endObject();
    return w.toByteArray();
}

// QCoro::waitFor drops a failure (and then never returns); this hands it back.
std::exception_ptr failureOf(QCoro::Task<void> task) {
    // Runs the task to its end and returns what it threw, or null when it succeeded. A small
    // wrapper coroutine catches the exception, and a local event loop keeps timers and file work
    // going meanwhile.
    std::exception_ptr failure;
    bool done = false;
    QEventLoop loop;
    // The lambda's captures live in the lambda object and not in the coroutine, so it has to
    // outlive the run. It does, because this function doesn't return before done is set. The task
    // is taken by value so that the coroutine owns it.
    auto run = [&](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto runner = run(std::move(task));
    // A task that never has to wait is finished by now, and its quit() came before the loop
    // started and had no effect. Starting the loop then would hang.
    if (!done) loop.exec();
    return failure;
}

// False both when the task succeeds and when it throws something unrelated to E. Types derived
// from E match as well, so failsWith<std::exception> accepts any standard exception.
template <typename E> bool failsWith(QCoro::Task<void> task) {
    const std::exception_ptr failure = failureOf(std::move(task));
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Each test gets its own temporary home, a store on the data folder in it and a box with its own
// key file. A restart of the application is played by making a second repository over the same
// store and box and comparing what it reads with what the first one held.
class TestConfigRepository : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<SecretBox> box;

    // The data folder as a whole: config.json lies directly in it, and the playlist folders under
    // its "listas" subfolder.
    QString root() const { return home->dataHome() + u"/orbanix"_s; }
    QString configPath() const { return root() + u"/config.json"_s; }
    // Kept under the configuration home, apart from the data folder, so tests can replace or block
    // the data without touching the key.
    QString keyFile() const { return home->configHome() + u"/orbanix-test/secret.key"_s; }
    QByteArray configBytes() const { return test::readFile(configPath()); }

    // Suited to loads that succeed. One that is expected to throw goes through failsWith, since
    // waitFor would not return.
    std::unique_ptr<ConfigRepository> loaded() {
        auto repo = std::make_unique<ConfigRepository>(*store, *box);
        QCoro::waitFor(repo->load());
        return repo;
    }

    // config.json holds none of these texts, in clear or in Base64.
    void verifyNotOnDisk(const QStringList& secrets) {
        // A failed check in this helper returns from the helper alone; it marks the test as failed
        // but the caller carries on.
        const QByteArray disk = configBytes();
        // An empty or absent file would hold none of the secrets either, so the search means
        // something only once there is content.
        QVERIFY(!disk.isEmpty());
        for (const QString& s : secrets) {
            QVERIFY2(!disk.contains(s.toUtf8()), qPrintable(s));
            QVERIFY2(!disk.contains(s.toUtf8().toBase64()), qPrintable(s));
        }
    }

private slots:
    void init() {
        home = std::make_unique<TempHome>();
        store = std::make_unique<LocalStore>(root());
        // With the secret service switched off, the master key lives in the test's own key file
        // and the keyring of the machine running the test isn't used.
        box = std::make_unique<SecretBox>(
            SecretBox::Options{.keyFilePath = keyFile(), .useSecretService = false});
    }
    // Undone in the reverse order of init(), so the temporary folder goes after the two objects
    // that work on files in it.
    void cleanup() {
        box.reset();
        store.reset();
        home.reset();
    }

    void firstRun() {
        QVERIFY(!QFile::exists(configPath()));
        auto repo = loaded();
        QVERIFY(repo->isLoaded());
        QVERIFY(repo->device() && repo->device()->isValid());
        const QString key = repo->device()->deviceKey;
        QVERIFY(QRegularExpression(u"^[0-9]{6}$"_s).match(key).hasMatch());

        const QByteArray disk = configBytes();
        const std::string defaults = AppSettings().toJson();
        // Compares the raw text, which pins the version number, the order of the members and the
        // default settings exactly as AppSettings writes them.
        QVERIFY2(disk.startsWith("{\"version\":4,\"settings\":" + bytes(defaults) +
                                 ",\"playlists\":[],\"device\":{"),
                 disk.constData());
        const auto doc = parse(disk);
        const json::Ref device = doc.root()["device"];
        QCOMPARE(asString(device["mac"]), repo->device()->mac);
        const QString storedKey = asString(device["device_key"]);
        // The "sbox:" prefix marks a value protected by the box, as opposed to one stored in
        // clear.
        QVERIFY2(storedKey.startsWith(u"sbox:"), qPrintable(storedKey));
        QVERIFY(!disk.contains(key.toUtf8()));
        QCOMPARE(box->reveal(storedKey), key);
        // Without a previous key the member is left out altogether.
        QVERIFY(device["device_key_anterior"].isMissing());
        // The length of a date and time with milliseconds and no zone, such as
        // "2025-01-01T10:00:00.000".
        QCOMPARE(asString(device["created_at"]).size(), 23);

        // The next start reads the same identity and has nothing to rewrite.
        auto again = loaded();
        QCOMPARE(*again->device(), *repo->device());
        QCOMPARE(configBytes(), disk);
        // load() is done once.
        QCoro::waitFor(again->load());
        QCOMPARE(configBytes(), disk);
    }

    // Writes one playlist of each kind, searches the raw file for their secrets, then restarts and
    // compares whole records. The first half shows that nothing is readable on disk, the second
    // that protection loses nothing.
    void secretsAreProtectedAndRestored() {
        auto repo = loaded();
        const Playlist x =
            xtreamAccount(u"http://example.com:8080"_s, u"joao.silva"_s, u"s3nh4-sécreta"_s, u"Casa"_s);
        // The address carries the user name and password in its query, so the address as a whole
        // counts as a secret for this kind of playlist.
        Playlist m = m3uList(u"http://lists.example.com/get.php?username=ana&password=segredo99"_s);
        m.pinHash = u"f00d"_s;
        m.expiresAt = QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9, 10), Qt::LocalTime);
        // Zero has to come back as zero, not as a value that was never set; the comparison of the
        // whole record at the end covers it.
        m.maxConnections = 0;
        QCoro::waitFor(repo->addPlaylist(x));
        QCoro::waitFor(repo->addPlaylist(m));

        verifyNotOnDisk({x.username, x.password, m.m3uUrl, u"segredo99"_s, repo->device()->deviceKey});
        const auto doc = parse(configBytes());
        QStringList keys;
        // Members are visited in the order in which they stand in the file, so the comparison
        // below also checks that order.
        doc.root().forEachMember(
            [&](std::string_view k, json::Ref) { keys << QString::fromUtf8(k.data(), k.size()); });
        QCOMPARE(keys, (QStringList{u"version"_s, u"settings"_s, u"playlists"_s, u"device"_s}));
        const auto stored = asMapList(doc.root()["playlists"]);
        QCOMPARE(stored.size(), size_t(2));
        for (const char* field : {"username", "password"})
            QVERIFY(asString(stored[0][field]).startsWith(u"sbox:"));
        QVERIFY(asString(stored[1]["m3u_url"]).startsWith(u"sbox:"));
        QCOMPARE(asString(stored[1]["username"]), QString()); // nothing to protect
        QCOMPARE(asString(stored[0]["host"]), x.host);

        // Everything comes back, field by field, after a restart.
        auto again = loaded();
        QCOMPARE(again->playlists().size(), 2);
        QCOMPARE(again->playlists()[0], x);
        QCOMPARE(again->playlists()[1], m);
    }

    // Goes through adding, replacing, updating, choosing and deleting in one run, and reads
    // everything back at the end with a fresh repository.
    void operations() {
        auto repo = loaded();
        const Playlist a = xtreamAccount(u"http://a.example"_s, u"ana"_s, u"1"_s);
        const Playlist b = xtreamAccount(u"http://b.example"_s, u"bia"_s, u"2"_s);
        const Playlist c = m3uList(u"http://c.example/list.m3u"_s);
        for (const Playlist& p : {a, b, c})
            QCoro::waitFor(repo->addPlaylist(p));

        // Same id: replaced in place.
        QCoro::waitFor(repo->addPlaylist(a.copyWith({.name = u"Ana 2"_s})));
        QCOMPARE(repo->playlists().size(), 3);
        QCOMPARE(repo->playlists()[0].name, u"Ana 2"_s);

        // The playlist is found by its id and keeps its position in the list.
        QCoro::waitFor(repo->updatePlaylist(b.copyWith({.status = u"Banned"_s})));
        QCOMPARE(repo->playlists()[1].status, std::optional<QString>(u"Banned"_s));
        // Updating a playlist that was never added must not add it, so the count stays at three.
        QCoro::waitFor(repo->updatePlaylist(xtreamAccount(u"http://z.example"_s, u"zé"_s, u"9"_s)));
        QCOMPARE(repo->playlists().size(), 3);

        QCoro::waitFor(repo->setActivePlaylist(b.id));
        QCOMPARE(repo->activePlaylist()->id, b.id);
        QCOMPARE(repo->byId(c.id)->m3uUrl, c.m3uUrl);
        QVERIFY(!repo->byId(u"pl_nope"_s));

        // Deleting the active playlist clears the choice and removes its folder.
        QCoro::waitFor(store->writeState(b.id, "{\"favorite_channels\":[\"1\"]}"));
        QVERIFY(QFile::exists(store->playlistDir(b.id) + u"/estado.json"_s));
        QCoro::waitFor(repo->deletePlaylist(b.id));
        QVERIFY(!repo->settings().activePlaylistId);
        QVERIFY(!repo->activePlaylist());
        QVERIFY(!QDir(store->playlistDir(b.id)).exists());

        // A later save of other settings must not bring the deleted playlist back as the active
        // one, which the restart below confirms.
        QCoro::waitFor(repo->saveSettings(repo->settings().copyWith({.volume = 42.0, .muted = true})));

        auto again = loaded();
        QCOMPARE(again->playlists().size(), 2);
        QCOMPARE(again->playlists()[0].name, u"Ana 2"_s);
        QCOMPARE(again->playlists()[1].id, c.id);
        QCOMPARE(again->settings().volume, 42.0);
        QVERIFY(again->settings().muted);
        QVERIFY(!again->settings().activePlaylistId);
    }

    void activeIdNamingNoPlaylistIsCleared() {
        // The choice points at "pl_gone" while the list is empty, so there is nothing it could
        // refer to.
        test::writeFile(configPath(),
                        "{\"version\":4,\"settings\":{\"active_playlist_id\":\"pl_gone\"},\"playlists\":[]}");
        auto repo = loaded();
        QVERIFY(!repo->settings().activePlaylistId);
        // The file was rewritten anyway, because the identity was missing.
        QVERIFY(!configBytes().contains("pl_gone"));
    }

    // An upgrade from version 1 ends with parental control on, while the language and volume are
    // carried over. The version 2 test below is the counterpart, where the stored choice is kept.
    void migrationFromVersion1() {
        test::writeFile(configPath(), fixture(u"v1_parental_off.json"_s));
        auto repo = loaded();
        QVERIFY(repo->settings().parentalEnabled);
        QCOMPARE(repo->settings().languageCode, u"en"_s);
        QCOMPARE(repo->settings().volume, 55.0);
        const auto doc = parse(configBytes());
        QCOMPARE(asInt(doc.root()["version"]), 4);
        QVERIFY(asBool(doc.root()["settings"]["parental_enabled"]));
        QVERIFY(doc.root()["device"].isObject());
    }

    // The id of a playlist names its folder and is also the active choice in the settings. When
    // the upgrade derives a new one, the list, the choice and the folder have to change together,
    // or the user's favourites and marks would be lost from sight.
    void migrationFromVersion2RederivesIds() {
        test::writeFile(configPath(), fixture(u"v2_old_ids.json"_s));
        test::writeFile(root() + u"/listas/lista-1/estado.json"_s, "{\"favorite_channels\":[\"7\",\"8\"]}");
        // A second file in a subfolder shows that the whole tree moves and not just the state
        // file.
        test::writeFile(root() + u"/listas/lista-1/filmes/movie_1.json.gz"_s, "x");

        auto repo = loaded();
        // The id is written out instead of computed, so a change in how ids are derived fails
        // here. Such a change would cut existing users off from their folders.
        const QString newId = u"pl_b90b8b375eb8c407"_s;
        QCOMPARE(repo->playlists().size(), 2);
        QCOMPARE(repo->playlists()[0].id, newId);
        QCOMPARE(repo->playlists()[0].username, u"joao"_s);
        QCOMPARE(repo->playlists()[0].password, u"senha-antiga"_s);
        QCOMPARE(repo->playlists()[0].status, std::optional<QString>(u"Active"_s));
        QCOMPARE(repo->playlists()[1].id, u"pl_3ed87918c06a7888"_s);
        QCOMPARE(repo->settings().activePlaylistId, std::optional<QString>(newId));
        QVERIFY(!repo->settings().parentalEnabled); // a version-2 file keeps the stored choice

        // The folder moved with its contents.
        QVERIFY(!QDir(root() + u"/listas/lista-1"_s).exists());
        QVERIFY(QFile::exists(root() + u"/listas/"_s + newId + u"/filmes/movie_1.json.gz"_s));
        const json::Document state = QCoro::waitFor(store->readState(newId));
        QCOMPARE(PlaylistState::fromJson(state.root()).favoriteChannels.items(),
                 (QStringList{u"7"_s, u"8"_s}));

        // Rewritten: new id, version 4, legacy clear and "plain:" secrets now protected; the six-digit key
        // stays.
        const QByteArray disk = configBytes();
        QVERIFY(disk.contains(newId.toUtf8()));
        QVERIFY(!disk.contains("lista-1"));
        // The quotes around the user name limit that search to a complete JSON value.
        verifyNotOnDisk(
            {u"senha-antiga"_s, u"\"joao\""_s, u"c2VuaGEtYW50aWdh"_s, u"lists.example.com"_s, u"654321"_s});
        QCOMPARE(repo->device()->deviceKey, u"654321"_s);
        // The stored key already has six digits, so it isn't replaced and there is no previous key
        // to keep.
        QVERIFY(!repo->device()->deviceKeyAnterior);
        QCOMPARE(asInt(parse(disk).root()["version"]), 4);
    }

    void migrationRecoversOrphanHistory() {
        // Version 2: the playlist's id changes, but its new folder already exists (made by a newer sync) and
        // the history lives in a folder under an id nobody knows any more.
        const Playlist p = xtreamAccount(u"http://example.com:8080"_s, u"joao"_s, u"pw"_s);
        // The credentials stand here without any prefix, which is one of the forms an older file
        // may have.
        test::writeFile(configPath(), "{\"version\":2,\"settings\":{},\"playlists\":[{\"id\":\"" +
                                          p.id.toUtf8() +
                                          "\",\"name\":\"Casa\",\"kind\":\"xtream\",\"host\":\"http://"
                                          "example.com:8080\",\"username\":\"joao\","
                                          "\"password\":\"pw\"}]}");
        // Signature "3:101". The first orphan below gets the same catalog, and that is what ties
        // it to this playlist.
        QCoro::waitFor(store->writeCatalog(p.id, catalogWithChannels(3, u"101"_s)));
        QCoro::waitFor(store->writeState(p.id,
                                         "{\"favorite_channels\":[\"1\"],\"hidden_live_categories\":[\"h\"],"
                                         "\"marks\":[{\"key\":\"movie:5\",\"position_ms\":1000,"
                                         "\"updated_at\":\"2025-01-01T10:00:00.000\"}]}"));
        // The orphan with the same catalog.
        QCoro::waitFor(store->writeCatalog(u"old-orphan"_s, catalogWithChannels(3, u"101"_s)));
        // Each list differs from the playlist's own state in a way that reveals its merge rule:
        // favourites overlap, recent films exist on this side alone, hidden categories conflict,
        // and the mark for the same film is one day newer.
        QCoro::waitFor(store->writeState(u"old-orphan"_s,
                                         "{\"favorite_channels\":[\"2\",\"1\"],\"recent_movies\":[\"9\"],"
                                         "\"hidden_live_categories\":[\"o\"],"
                                         "\"marks\":[{\"key\":\"movie:5\",\"position_ms\":2000,"
                                         "\"updated_at\":\"2025-01-02T10:00:00.000\"}]}"));
        // An orphan of another account stays out of it.
        QCoro::waitFor(store->writeCatalog(u"other-orphan"_s, catalogWithChannels(4, u"101"_s)));
        // Four channels give the signature "4:101", which matches nothing, so favourite "999" must
        // not turn up in the merged state.
        QCoro::waitFor(store->writeState(u"other-orphan"_s, "{\"favorite_channels\":[\"999\"]}"));

        auto repo = loaded();
        const json::Document doc = QCoro::waitFor(store->readState(p.id));
        const PlaylistState merged = PlaylistState::fromJson(doc.root());
        // The playlist's own favourites come first and the orphan's missing ones follow: ["1"] and
        // ["2", "1"] give ["1", "2"], without a second "1".
        QCOMPARE(merged.favoriteChannels.items(), (QStringList{u"1"_s, u"2"_s}));
        // The playlist had no recent films, so the orphan's are taken.
        QCOMPARE(merged.recentMovies, QStringList{u"9"_s});
        // Here the playlist's own choice stands and the orphan's "o" isn't added, so a category
        // the user sees now doesn't vanish through the merge.
        QCOMPARE(merged.hiddenLiveCategories.items(), QStringList{u"h"_s});
        QCOMPARE(merged.marks.find(u"movie:5"_s)->positionMs, 2000); // the orphan's mark is newer

        // The orphans stay until start-up prunes them.
        QVERIFY(QDir(store->playlistDir(u"old-orphan"_s)).exists());
        const PruneResult pruned = QCoro::waitFor(repo->pruneOrphanCaches());
        QCOMPARE(pruned.removed, 2);
        QVERIFY(pruned.bytesFreed > 0);
        QVERIFY(!QDir(store->playlistDir(u"old-orphan"_s)).exists());
        QVERIFY(!QDir(store->playlistDir(u"other-orphan"_s)).exists());
        // The folder of a configured playlist survives the pruning.
        QVERIFY(QFile::exists(store->playlistDir(p.id) + u"/catalogo.json.gz"_s));
    }

    // A key of five digits is too short for the current format. Loading makes a new one but keeps
    // the old as the previous key until the change is confirmed, and both are stored protected.
    void migrationFromVersion3RotatesShortKey() {
        test::writeFile(configPath(), fixture(u"v3_short_key.json"_s));
        auto repo = loaded();
        const DeviceIdentity d = *repo->device();
        // Only the key is replaced: the address and creation date stay, so it is still the same
        // device.
        QCOMPARE(d.mac, u"06:11:22:33:44:55"_s);
        QCOMPARE(d.createdAt, QDateTime(QDate(2023, 6, 7), QTime(8, 9, 10, 11), Qt::LocalTime));
        QVERIFY(!d.keyIsLegacy());
        QCOMPARE(d.deviceKeyAnterior, std::optional<QString>(u"12345"_s));

        const auto doc = parse(configBytes());
        const json::Ref device = doc.root()["device"];
        QCOMPARE(box->reveal(asString(device["device_key"])), d.deviceKey);
        const QString storedPrevious = asString(device["device_key_anterior"]);
        QVERIFY(storedPrevious.startsWith(u"sbox:"));
        QCOMPARE(box->reveal(storedPrevious), u"12345"_s);
        QVERIFY(!configBytes().contains("12345"));

        // The portal took the new key: the previous one goes.
        QCoro::waitFor(repo->confirmarTrocaDeChave());
        QVERIFY(!repo->device()->deviceKeyAnterior);
        // The removal is written to disk at once, so the next start doesn't find the old key
        // again.
        QVERIFY(parse(configBytes()).root()["device"]["device_key_anterior"].isMissing());
        auto again = loaded();
        QCOMPARE(again->device()->deviceKey, d.deviceKey);
        QVERIFY(!again->device()->deviceKeyAnterior);
    }

    void confirmWithoutPreviousKeyDoesNotWrite() {
        auto repo = loaded();
        const QByteArray before = configBytes();
        // With the file gone, any write would create it again, so its absence afterwards shows
        // that nothing was written.
        QVERIFY(QFile::remove(configPath()));
        QCoro::waitFor(repo->confirmarTrocaDeChave());
        QVERIFY(!QFile::exists(configPath()));
        test::writeFile(configPath(), before);
    }

    // The rows fail at different depths: two can't be parsed, one parses but isn't an object, and
    // in the last each top-level member has the wrong type.
    void damagedFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"version\":4,\"settings\":{");
        // The bytes FF and FE can't occur in valid UTF-8.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"version\":4,\"x\":\"\xff\xfe\"}");
        QTest::newRow("an array") << QByteArray("[1,2,3]");
        QTest::newRow("wrong types") << QByteArray("{\"version\":\"four\",\"settings\":[1],\"playlists\":{"
                                                   "\"id\":\"pl_1\"},\"device\":\"02:00:00:00:00:01\"}");
    }
    void damagedFile() {
        QFETCH(QByteArray, content);
        test::writeFile(configPath(), content);
        auto repo = loaded();
        // Damage ends in the same state as a first run: default settings, no playlists and a new
        // valid identity.
        QCOMPARE(repo->settings(), AppSettings());
        QVERIFY(repo->playlists().isEmpty());
        QVERIFY(repo->device()->isValid());
        // Parsed directly so that a file that is still broken fails this row instead of ending the
        // whole run.
        const auto doc = json::Document::parse(configBytes());
        QVERIFY(doc);
        QCOMPARE(asInt(doc->root()["version"]), 4);
        QCOMPARE(box->reveal(asString(doc->root()["device"]["device_key"])), repo->device()->deviceKey);
    }

    void nonObjectPlaylistEntriesAreSkipped() {
        test::writeFile(configPath(), fixture(u"v4_odd_entries.json"_s));
        auto repo = loaded();
        QCOMPARE(repo->playlists().size(), 1);
        QCOMPARE(repo->playlists()[0].m3uUrl, u"http://a.example/x.m3u"_s);
    }

    void secretsFromAnotherMachine() {
        // Written under another user's key: nothing of it can be revealed here.
        {
            // A second box with its own key file writes into the same store. That leaves a
            // config.json in place whose secrets this test's box can't open, as if the file had
            // been copied from elsewhere.
            SecretBox other(
                SecretBox::Options{.keyFilePath = home->path() + u"/other.key"_s, .useSecretService = false});
            ConfigRepository elsewhere(*store, other);
            QCoro::waitFor(elsewhere.load());
            QCoro::waitFor(elsewhere.addPlaylist(xtreamAccount(u"http://example.com"_s, u"ana"_s, u"pw"_s)));
            QCoro::waitFor(elsewhere.setActivePlaylist(elsewhere.playlists()[0].id));
        }
        const QByteArray foreign = configBytes();
        // The address is stored in clear, so it can be read here without the other key.
        const QString foreignMac = asString(parse(foreign).root()["device"]["mac"]);

        auto repo = loaded();
        // A new identity, since the key is gone.
        QVERIFY(repo->device()->isValid());
        QVERIFY(repo->device()->mac != foreignMac);
        // The playlist stays, unusable until the portal sends its credentials again.
        QCOMPARE(repo->playlists().size(), 1);
        // The stored id is kept. Deriving it again from the user name, which is now empty, would
        // give another id and detach the playlist's folder.
        QCOMPARE(repo->playlists()[0].id, xtreamAccount(u"http://example.com"_s, u"ana"_s, u"pw"_s).id);
        QCOMPARE(repo->playlists()[0].username, QString());
        QCOMPARE(repo->playlists()[0].password, QString());
        QCOMPARE(repo->activePlaylist()->id, repo->playlists()[0].id);
        const auto doc = parse(configBytes());
        QCOMPARE(asString(doc.root()["device"]["mac"]), repo->device()->mac);
        // The new identity is written back under this box's key, so the next start can read it.
        QCOMPARE(box->reveal(asString(doc.root()["device"]["device_key"])), repo->device()->deviceKey);
    }

    // Differs from the test above in that the key isn't lost but out of reach for now. The
    // repository must then hold on to what it has and refuse to write, so that everything returns
    // once the keyring does.
    void keyringThatDoesNotAnswerLosesNothing() {
        // The message key that the repository offers to the screen has to be in the list of
        // translation keys.
        QVERIFY(QString::fromUtf8(test::readFile(test::testDataDir() + u"/i18n_keys.txt"_s))
                    .split(u'\n')
                    .contains(QLatin1String(ConfigRepository::kSecretsUnavailableKey)));
        // Written while the keyring answered and held the master key (a key this user's key file never
        // had).
        const QString keyringKey = home->path() + u"/keyring.key"_s;
        const Playlist ana = xtreamAccount(u"http://example.com"_s, u"ana"_s, u"pw"_s);
        const Playlist list = m3uList(u"http://a.example/x.m3u?token=segredo"_s);
        QString mac, key;
        {
            // A separate key file plays the part of the keyring, so the same master key can be
            // brought back at the end.
            SecretBox keyring(SecretBox::Options{.keyFilePath = keyringKey, .useSecretService = false});
            ConfigRepository earlier(*store, keyring);
            QCoro::waitFor(earlier.load());
            QCoro::waitFor(earlier.addPlaylist(ana));
            QCoro::waitFor(earlier.addPlaylist(list));
            QCoro::waitFor(earlier.setActivePlaylist(ana.id));
            // Gives the second playlist a folder, so the refused deletion further down can be seen
            // to leave it alone.
            QCoro::waitFor(store->writeState(list.id, R"({"favorite_channels":["7"]})"));
            mac = earlier.device()->mac;
            key = earlier.device()->deviceKey;
        }
        const QByteArray before = configBytes();

        // Now the keyring does not answer (here: no session bus at all).
        const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Without a session bus address the secret service can't be reached. The old value is put
        // back after the block, if there was one.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        {
            // The key file at this path doesn't exist. The box must not quietly make one in place
            // of the keyring's key, which the last check of this block confirms.
            SecretBox silent(SecretBox::Options{.keyFilePath = keyFile(), .useSecretService = true});
            ConfigRepository repo(*store, silent);
            QCoro::waitFor(repo.load());
            // Said so, for the screen to show.
            QVERIFY(repo.secretsUnavailable());
            // The identity the portal knows stays; no new one is made.
            QVERIFY(repo.device());
            QCOMPARE(repo.device()->mac, mac);
            // Loading alone must not rewrite the file either, byte for byte.
            QCOMPARE(configBytes(), before);
            // The playlists are still configured, only their secrets are out of reach.
            QCOMPARE(repo.playlists().size(), 2);
            QCOMPARE(repo.activePlaylist()->id, ana.id);
            // No write may replace the stored secrets with empty ones.
            QVERIFY(failsWith<SecretsUnavailableException>(
                repo.saveSettings(repo.settings().copyWith({.volume = 12.0}))));
            QVERIFY(failsWith<SecretsUnavailableException>(
                repo.addPlaylist(xtreamAccount(u"http://h"_s, u"u1"_s, u"p1"_s))));
            // The refusal has to come before any file is deleted; otherwise the history would be
            // gone while the playlist is still configured.
            QVERIFY(failsWith<SecretsUnavailableException>(repo.deletePlaylist(list.id)));
            QVERIFY(QFile::exists(root() + u"/listas/"_s + list.id + u"/estado.json"_s));
            QCOMPARE(configBytes(), before);
            QVERIFY(!QFile::exists(keyFile()));
        }
        if (!oldBus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);

        // Once the keyring answers again, everything is as it was.
        SecretBox back(SecretBox::Options{.keyFilePath = keyringKey, .useSecretService = false});
        ConfigRepository again(*store, back);
        QCoro::waitFor(again.load());
        QVERIFY(!again.secretsUnavailable());
        QCOMPARE(again.device()->mac, mac);
        QCOMPARE(again.device()->deviceKey, key);
        // Compares whole records, credentials included, in their order.
        QCOMPARE(again.playlists(), (QList<Playlist>{ana, list}));
    }

    // The counterpart of migrationFromVersion2RederivesIds: the same kind of file, but the id is
    // left as it was because one of its ingredients can't be read.
    void unrevealableUserNameKeepsIdDuringUpgrade() {
        // A version-2 file whose user name was protected elsewhere: re-deriving the id from an empty user
        // name would move the history to an id that belongs to nobody.
        SecretBox other(
            SecretBox::Options{.keyFilePath = home->path() + u"/other.key"_s, .useSecretService = false});
        // Protected under a key that the box used for loading doesn't have.
        const QString foreignUser = other.protect(u"joao"_s);
        test::writeFile(
            configPath(),
            "{\"version\":2,\"settings\":{\"active_playlist_id\":\"lista-1\"},\"playlists\":["
            "{\"id\":\"lista-1\",\"kind\":\"xtream\",\"host\":\"http://example.com:8080\",\"username\":\"" +
                foreignUser.toUtf8() + "\",\"password\":\"x\"}]}");
        test::writeFile(root() + u"/listas/lista-1/estado.json"_s, "{\"favorite_channels\":[\"7\"]}");
        auto repo = loaded();
        QCOMPARE(repo->playlists()[0].id, u"lista-1"_s);
        QCOMPARE(repo->settings().activePlaylistId, std::optional<QString>(u"lista-1"_s));
        QVERIFY(QFile::exists(root() + u"/listas/lista-1/estado.json"_s));
    }

    void protectionUnavailable() {
        // Writes a valid config.json first, so there is content on disk that the failing
        // repository could damage.
        auto repo = loaded();
        const QByteArray before = configBytes();
        // A key file that cannot be made: its folder would have to be inside a regular file.
        test::writeFile(home->path() + u"/blocker"_s, "file");
        SecretBox broken(SecretBox::Options{.keyFilePath = home->path() + u"/blocker/secret.key"_s,
                                            .useSecretService = false});
        ConfigRepository blocked(*store, broken);
        QVERIFY(failsWith<SecretBoxException>(blocked.load()));
        // The failure is reported to the caller, yet the repository counts as loaded and can be
        // asked for its state.
        QVERIFY(blocked.isLoaded());
        QVERIFY(failsWith<SecretBoxException>(
            blocked.addPlaylist(xtreamAccount(u"http://h"_s, u"u1"_s, u"p1"_s))));
        // The change that could not be written is taken back; on disk nothing moved, so nothing went out
        // in clear.
        QCOMPARE(blocked.playlists().size(), 0);
        QCOMPARE(configBytes(), before);
    }

    // Starts 120 changes without waiting for any of them. Changes take effect in memory as soon as
    // they are called, which is why the third call of each round can already take its id from the
    // last playlist. On disk, the final state must win however the writes were grouped.
    void rapidMutationsEndWithTheLatestState() {
        auto repo = loaded();
        std::vector<QCoro::Task<void>> pending;
        for (int i = 0; i < 40; ++i) {
            pending.push_back(repo->addPlaylist(xtreamAccount(u"http://h"_s, u"user%1"_s.arg(i), u"p"_s)));
            pending.push_back(repo->saveSettings(repo->settings().copyWith({.volume = double(i)})));
            pending.push_back(repo->setActivePlaylist(repo->playlists().last().id));
        }
        for (auto& t : pending)
            QCoro::waitFor(std::move(t));
        // Leftover temporary files would mean a write that was never completed. Hidden files are
        // included because such names may start with a dot.
        QCOMPARE(QDir(root()).entryList({u"*.tmp"_s}, QDir::Files | QDir::Hidden), QStringList());
        auto again = loaded();
        QCOMPARE(again->playlists().size(), 40);
        QCOMPARE(again->playlists().last().username, u"user39"_s);
        QCOMPARE(again->settings().volume, 39.0);
        QCOMPARE(again->settings().activePlaylistId, std::optional<QString>(again->playlists().last().id));
    }

    // The error has to come out of the very call that caused the write, the old file must stay
    // whole, and the value in memory must return to what the file says.
    void failedWriteReachesItsCaller() {
        auto repo = loaded();
        QCoro::waitFor(repo->addPlaylist(xtreamAccount(u"http://h"_s, u"u1"_s, u"p1"_s)));
        const QByteArray before = configBytes();
        {
            // A disk with no room for a whole config.json.
            test::FileSizeLimit limit(64);
            QVERIFY(failsWith<LocalStoreException>(
                repo->saveSettings(repo->settings().copyWith({.volume = 3.0}))));
        }
        QCOMPARE(configBytes(), before);
        QCOMPARE(QDir(root()).entryList({u"*.tmp"_s}, QDir::Files | QDir::Hidden), QStringList());
        // A settings change that did not reach the disk is taken back: what is shown matches the disk,
        // and the next write does not carry it.
        QVERIFY(repo->settings().volume != 3.0);
        // This write succeeds and stores the complete state, so a volume left over from the failed
        // save would reach the disk here.
        QCoro::waitFor(repo->setActivePlaylist(repo->playlists()[0].id));
        QVERIFY(loaded()->settings().volume != 3.0);
    }

    // Every writer of playlists and of the active choice takes its change back when config.json cannot be
    // written, and announces nothing: the screen and the file agree, and the next write that succeeds does
    // not carry a change the user was told had failed.
    void failedWriteTakesItsChangeBack_data() {
        // The number picks a branch of the switch in the test; 5 is its default branch.
        QTest::addColumn<int>("writer");
        QTest::newRow("setActivePlaylist") << 0;
        QTest::newRow("updatePlaylistWith") << 1;
        QTest::newRow("updatePlaylist") << 2;
        QTest::newRow("addPlaylist, new") << 3;
        QTest::newRow("addPlaylist, replacing") << 4;
        QTest::newRow("deletePlaylist") << 5;
    }
    void failedWriteTakesItsChangeBack() {
        QFETCH(int, writer);
        auto repo = loaded();
        const Playlist a = xtreamAccount(u"http://a"_s, u"ua"_s, u"pa"_s, u"A"_s);
        const Playlist b = xtreamAccount(u"http://b"_s, u"ub"_s, u"pb"_s, u"B"_s);
        QCoro::waitFor(repo->addPlaylist(a));
        QCoro::waitFor(repo->addPlaylist(b));
        QCoro::waitFor(repo->setActivePlaylist(a.id));
        // Boils each playlist down to "id|name|pin", with "-" for a missing pin. These are the
        // fields the writers below would change, and a mismatch prints as readable text.
        const auto summary = [](const QList<Playlist>& list) {
            QStringList out;
            for (const Playlist& p : list)
                out << p.id + u'|' + p.name + u'|' + p.pinHash.value_or(u"-"_s);
            return out;
        };
        const QStringList playlistsBefore = summary(repo->playlists());
        const AppSettings settingsBefore = repo->settings();
        // The spies are set up after the preparation above, so they count just the signals of the
        // failing write.
        QSignalSpy playlistsChanged(repo.get(), &ConfigRepository::playlistsChanged);
        QSignalSpy activeChanged(repo.get(), &ConfigRepository::activePlaylistChanged);
        QSignalSpy settingsChanged(repo.get(), &ConfigRepository::settingsChanged);

        // The data folder is a plain file now: nothing can be written under it.
        QVERIFY(QDir().rename(root(), root() + u".away"_s));
        test::writeFile(root(), "not a folder");
        // Builds the task when called and not before, so the change starts once the data folder is
        // blocked.
        const auto write = [&]() -> QCoro::Task<void> {
            switch (writer) {
            case 0:
                return repo->setActivePlaylist(b.id);
            case 1:
                // The function gets the stored playlist and returns the changed copy.
                return repo->updatePlaylistWith(
                    a.id, [](const Playlist& p) { return p.copyWith({.pinHash = u"digest"_s}); });
            case 2:
                return repo->updatePlaylist(b.copyWith({.name = u"B renamed"_s}));
            case 3:
                return repo->addPlaylist(xtreamAccount(u"http://c"_s, u"uc"_s, u"pc"_s, u"C"_s));
            case 4:
                return repo->addPlaylist(a.copyWith({.name = u"A renamed"_s}));
            default:
                return repo->deletePlaylist(a.id);
            }
        };
        // Accepts any standard exception, since the point is that the state is unchanged and not
        // which kind of error came up.
        QVERIFY(failsWith<std::exception>(write()));
        QCOMPARE(summary(repo->playlists()), playlistsBefore);
        QCOMPARE(repo->settings(), settingsBefore);
        QCOMPARE(playlistsChanged.count(), 0);
        QCOMPARE(activeChanged.count(), 0);
        QCOMPARE(settingsChanged.count(), 0);

        // The plain file has to go first, because renaming doesn't replace something that already
        // exists.
        QVERIFY(QFile::remove(root()));
        QVERIFY(QDir().rename(root() + u".away"_s, root()));
        // Changes the volume alone but writes everything, so a change that had only seemed to be
        // taken back would show up after the restart.
        QCoro::waitFor(repo->saveSettings(repo->settings().copyWith({.volume = 7.0})));
        auto again = loaded();
        QCOMPARE(summary(again->playlists()), playlistsBefore);
        QCOMPARE(again->settings().activePlaylistId, std::optional<QString>(a.id));
        QCOMPARE(again->settings().volume, 7.0);
    }

    // The sequencer runs one write at a time. Requests that arrive meanwhile share the next write,
    // which picks up the latest state, so many quick changes cost few writes.
    void sequencerNeverOverlapsAndEndsWithLatest() {
        // Writes that take a while, so that requests pile up behind a running one.
        WriteSequencer sequencer;
        int state = 0;
        int running = 0;
        int maxRunning = 0;
        QList<int> written;
        auto write = [&]() -> QCoro::Task<void> {
            // The state is read when the write starts, not when it was requested. That is what
            // lets one write stand for several requests.
            const int snapshot = state;
            ++running;
            // Would reach 2 if a second write began while the first is still waiting on its timer.
            maxRunning = std::max(maxRunning, running);
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(std::chrono::milliseconds(30));
            co_await timer;
            --running;
            written << snapshot;
        };
        std::vector<QCoro::Task<void>> pending;
        for (int i = 1; i <= 12; ++i) {
            // The first request starts at once and sees 1. The event loop doesn't run during this
            // loop, so the timer can't fire and requests 2 to 12 queue up behind it; the write
            // that follows sees 12.
            state = i;
            auto task = sequencer.request(write);
            pending.push_back(std::move(task));
        }
        for (auto& t : pending)
            QCoro::waitFor(std::move(t));
        QCOMPARE(maxRunning, 1);
        QCOMPARE(written.last(), 12);
        QVERIFY2(written.size() < 12, "requests made during a write share the next one");
        QCOMPARE(written.first(), 1);
        // Strictly rising values mean that no state was written twice and no older one after a
        // newer one.
        for (qsizetype i = 1; i < written.size(); ++i)
            QVERIFY(written[i] > written[i - 1]);
    }

    void sequencerFailureReachesItsCaller() {
        WriteSequencer sequencer;
        int calls = 0;
        auto failing = [&]() -> QCoro::Task<void> {
            ++calls;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(std::chrono::milliseconds(20));
            co_await timer;
            // Checked after the wait. If the two writes overlapped, calls would already be 2 here
            // and the first would not throw, so this also depends on their running one after the
            // other.
            if (calls == 1) throw LocalStoreException("disco cheio");
        };
        auto first = sequencer.request(failing);
        auto second = sequencer.request(failing); // waits, then writes itself since the first failed
        QVERIFY(failsWith<LocalStoreException>(std::move(first)));
        QCoro::waitFor(std::move(second));
        // The second request neither inherits the first one's error nor is dropped: it makes a
        // write of its own, which succeeds.
        QCOMPARE(calls, 2);
    }

    void pruneOrphanCaches() {
        auto repo = loaded();
        const Playlist a = xtreamAccount(u"http://a.example"_s, u"ana"_s, u"1"_s);
        QCoro::waitFor(repo->addPlaylist(a));
        // These 100 bytes belong to a configured playlist and must not count towards the space
        // freed.
        test::writeFile(store->playlistDir(a.id) + u"/estado.json"_s, QByteArray(100, 'a'));
        test::writeFile(root() + u"/listas/pl_gone000000000001/catalogo.json.gz"_s, QByteArray(1000, 'b'));
        test::writeFile(root() + u"/listas/pl_gone000000000001/series/1.json.gz"_s, QByteArray(24, 'c'));
        test::writeFile(root() + u"/listas/leftover/estado.json"_s, QByteArray(10, 'd'));
        const PruneResult r = QCoro::waitFor(repo->pruneOrphanCaches());
        // Files in subfolders count too: 1000 + 24 + 10 = 1034 bytes, from two folders.
        QCOMPARE(r, (PruneResult{.bytesFreed = 1034, .removed = 2}));
        QVERIFY(QFile::exists(store->playlistDir(a.id) + u"/estado.json"_s));
        QCOMPARE(QDir(root() + u"/listas"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{a.id});
        // A second pass finds nothing more to remove and returns an empty result.
        QCOMPARE(QCoro::waitFor(repo->pruneOrphanCaches()), PruneResult{});
    }

    // Ids become folder names, so an id with ".." in it could lead a move or a deletion out of the
    // playlists' folder. Covers loading, deleting and pruning with such ids.
    void tamperedIdsStayInsideTheDataDirectory() {
        // Folders a tampered config.json would like to reach: beside the data directory and inside it.
        const QString outside = home->dataHome() + u"/victim"_s; // <root>/listas/../../victim
        test::writeFile(outside + u"/precious.txt"_s, "keep me");
        test::writeFile(root() + u"/listas/a/b/estado.json"_s, "{}");
        test::writeFile(configPath(), fixture(u"v4_tampered_ids.json"_s));

        auto repo = loaded();
        // One playlist is left after loading, and the active choice is cleared.
        QCOMPARE(repo->playlists().size(), 1);
        QCOMPARE(repo->playlists()[0].id, u"pl_0000000000000001"_s);
        QVERIFY(!repo->settings().activePlaylistId);
        const QByteArray disk = configBytes();
        QVERIFY(!disk.contains("victim"));
        QVERIFY(!disk.contains("\"..\""));

        // Asking for the deletion of such an id completes without an error and removes nothing.
        QCoro::waitFor(repo->deletePlaylist(u"../../victim"_s));
        QCoro::waitFor(repo->deletePlaylist(u".."_s));
        QCoro::waitFor(repo->pruneOrphanCaches());
        QCOMPARE(test::readFile(outside + u"/precious.txt"_s), QByteArray("keep me"));
        QVERIFY(QFile::exists(configPath()));
        QCOMPARE(repo->playlists().size(), 1);
    }

    // The upgrade from version 2 moves folders from the old id to the new one, which makes the old
    // id a path taken from the file. Here it names a folder inside the data folder but outside
    // "listas".
    void tamperedIdInAnOldFileIsNotMoved() {
        const QString outside = root() + u"/victim"_s; // <root>/listas/../victim
        test::writeFile(outside + u"/precious.txt"_s, "keep me");
        test::writeFile(configPath(), fixture(u"v2_tampered_id.json"_s));
        auto repo = loaded();
        // The playlist gets its proper id; the folder outside listas is left alone.
        const QString proper = xtreamAccount(u"http://example.com:8080"_s, u"joao"_s, u"x"_s).id;
        QCOMPARE(repo->playlists().size(), 1);
        QCOMPARE(repo->playlists()[0].id, proper);
        QCOMPARE(repo->settings().activePlaylistId, std::optional<QString>(proper));
        QCOMPARE(test::readFile(outside + u"/precious.txt"_s), QByteArray("keep me"));
        // Nothing was moved, so no folder exists under the new id.
        QVERIFY(!QDir(store->playlistDir(proper)).exists());
    }
};

// Needs no display: the tests use an event loop for timers and coroutines but open no window.
QTEST_GUILESS_MAIN(TestConfigRepository)
#include "test_config_repository.moc"
