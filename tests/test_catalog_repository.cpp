// The catalog repository against real local providers and a real data directory: sync and refresh
// policy, the cache file, viewing state, details caches, the guide cache, alternatives, search and the
// safety of provider ids used as file names.

#include "repositories/catalog_read_ahead.h"
#include "repositories/catalog_records.h"
#include "repositories/catalog_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/sources/m3u_source.h"
#include "repositories/sources/xtream_source.h"
#include "repositories/xmltv_guide.h"
#include "repositories/xtream_client.h"
#include "support/provider_server.h"
#include "support/records.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace orbanix;
using namespace orbanix::test;
using namespace std::chrono_literals;

namespace {

// The provider order is neither alphabetical nor grouped, so a sort has to move entries: Zebra,
// Ávila, abc, Vazia must come out as abc, Vazia, Zebra, Ávila. Category 4 has no stream in the
// list below, which makes it the case of an empty category that must still be shown.
const QByteArray kLiveCategories =
    R"([{"category_id":"1","category_name":"Zebra","parent_id":0},{"category_id":"2","category_name":"Ávila"},)"
    R"({"category_id":"3","category_name":"abc"},{"category_id":"4","category_name":"Vazia"}])";
// Two streams name category 1, one names category 3 and one names 99, which no category list
// contains. That gives counts of 2 for Zebra and 1 for abc, and leaves "Perdido" among the
// channels without adding to any count. Adding a stream here changes the expected sizes in the
// sync and refresh tests.
const QByteArray kLiveStreams =
    R"([{"stream_id":"10","name":"Globo HD","category_id":"1"},{"stream_id":"11","name":"SBT","category_id":"3"},)"
    R"({"stream_id":"12","name":"Record","category_id":"1"},{"stream_id":"13","name":"Perdido","category_id":"99"}])";
const QByteArray kVodCategories =
    R"([{"category_id":"20","category_name":"Filmes"},{"category_id":"21","category_name":"Adultos XXX"}])";
// The raw string takes the delimiter x because the first name ends in a bracket followed by a
// quote, which would close a plain R"( literal early. The name repeats its year on purpose: the
// sync has to cut "Duna (2021) (2021)" down to "Duna (2021)". Item 102 carries the adult flag
// inside an ordinary category, yet still counts towards Filmes, which ends with 2.
const QByteArray kVodStreams =
    R"x([{"stream_id":"100","name":"Duna (2021) (2021)","category_id":"20"},)x"
    R"({"stream_id":"101","name":"Noite quente","category_id":"21"},)"
    R"({"stream_id":"102","name":"Noite feliz","category_id":"20","is_adult":"1"}])";
const QByteArray kSeriesCategories = R"([{"category_id":"30","category_name":"Séries"}])";
const QByteArray kSeries = R"([{"series_id":"200","name":"Noite Longa","category_id":"30","cover":"c.jpg"}])";

// Sets the six list answers only. The account request, recorded with an empty action, keeps the
// answer the server gives by itself; the sync test reads its status, connection limit and time
// zone from there.
void serveSmallCatalog(ProviderServer& server) {
    server.setActionJson(u"get_live_categories"_qs, kLiveCategories);
    server.setActionJson(u"get_live_streams"_qs, kLiveStreams);
    server.setActionJson(u"get_vod_categories"_qs, kVodCategories);
    server.setActionJson(u"get_vod_streams"_qs, kVodStreams);
    server.setActionJson(u"get_series_categories"_qs, kSeriesCategories);
    server.setActionJson(u"get_series"_qs, kSeries);
}

// The server must already be started, since its host goes into the record. Several playlists can
// point at one server and differ only by id, which is what separates their folders on disk. The
// name takes the last two characters of the id, so "pl_00000000000000aa" becomes "Lista aa".
Playlist xtreamOn(const ProviderServer& server, const QString& id = u"pl_00000000000000aa"_qs) {
    return test::xtreamPlaylist(server.host(), {.id = id, .name = u"Lista "_qs + id.right(2)});
}

Playlist m3uList(const QString& url, const QString& id = u"pl_00000000000000bb"_qs) {
    return test::m3uPlaylist(url, {.id = id, .name = u"M3U"_qs});
}

// Category counts are worked out by a sync and are not read back from the cache file, where they
// come out as 0. A synced catalog has to pass through here before it can be compared with one read
// from disk. The work is done on a copy, so the caller's catalog keeps its counts.
Catalog withoutCounts(const Catalog& c) {
    Catalog out = c;
    for (auto* list : {&out.liveCategories, &out.movieCategories, &out.seriesCategories})
        for (ContentCategory& cat : *list)
            cat = cat.copyWith({.count = 0});
    return out;
}

QStringList names(const QList<ContentCategory>& cs) {
    QStringList out;
    for (const ContentCategory& c : cs)
        out << c.categoryName;
    return out;
}

QList<int> counts(const QList<ContentCategory>& cs) {
    QList<int> out;
    for (const ContentCategory& c : cs)
        out << c.count;
    return out;
}

// Stream ids are the prefix and the position counted from 1, so {"SBT", "globo"} with prefix "b"
// gives b1 and b2. Tests use a different prefix for each playlist or each rewrite, and can then
// tell from an id alone which file a channel came from.
Catalog channelsCatalog(const QStringList& channelNames, const QString& prefix) {
    Catalog c;
    int i = 0;
    // The counter goes up before it is used, which is why the first id ends in 1 and not in 0.
    for (const QString& n : channelNames)
        c.channels.append(Channel{.streamId = prefix + QString::number(++i), .name = n});
    return c;
}

// A configuration naming `ids` as its playlists and `active` as the active one.
void writeActiveConfig(const LocalStore& store, const QString& active, const QStringList& ids) {
    QByteArray playlists;
    // A comma goes before each entry except the first, so the ids a and b give
    // {"id":"a"},{"id":"b"}. Ids are placed in the JSON text without escaping and must therefore
    // hold no quotes or backslashes.
    for (const QString& id : ids)
        playlists +=
            (playlists.isEmpty() ? QByteArray() : QByteArray(",")) + R"({"id":")" + id.toUtf8() + "\"}";
    test::await(store.writeConfig(R"({"version":4,"settings":{"active_playlist_id":")" + active.toUtf8() +
                                  R"("},"playlists":[)" + playlists + "]}"));
}

} // namespace

// addColumn and QFETCH carry their values in a QVariant, which needs the type to be known to Qt's
// meta-type system. The macro specialises a Qt template and has to stand at global scope, outside
// the unnamed namespace above.
Q_DECLARE_METATYPE(orbanix::test::ProviderReply)

// An XMLTV guide for channel "a.br" with programmes around `now`, the first one titled `title`.
QByteArray xmltvAround(const QDateTime& now, const QByteArray& title) {
    // Turns an offset in minutes into an XMLTV time. The moment is converted to UTC before it is
    // written, which makes the fixed +0000 right whatever time zone the test machine uses. For a
    // clock at 20:00 UTC on 1 March 2025, t(-60) gives "20250301190000 +0000".
    const auto t = [&](int minutes) {
        return now.addSecs(minutes * 60LL).toUTC().toString(u"yyyyMMddHHmmss"_qs).toLatin1() + " +0000";
    };
    const auto p = [&](int from, int to, const QByteArray& name) {
        return "<programme start=\"" + t(from) + "\" stop=\"" + t(to) + "\" channel=\"a.br\"><title>" + name +
               "</title></programme>\n";
    };
    // The programmes run from -60 to 60 minutes, from 60 to 120 and from 600 to 840. The long gap
    // is used by the tests: a window that ends three hours ahead holds the first two and leaves
    // out "Tarde", while 14 hours later "Tarde" is the only one still given.
    return "<?xml version=\"1.0\"?>\n<tv><channel id=\"a.br\"><display-name>Canal "
           "A</display-name></channel>\n" +
           p(-60, 60, title) + p(60, 120, "Depois") + p(600, 840, "Tarde") + "</tv>\n";
}

QStringList titlesOf(const ChannelGuide& g) {
    QStringList out;
    for (const EpgEntry& e : g.entries)
        out << e.title;
    return out;
}

// The class holds no data of its own, so one test cannot leave state for the next; what a test
// needs is built as a local. Qt Test runs a slot ending in _data first to fill a table, then runs
// the slot of the same name once per row. Results of coroutines are taken with test::await, which
// lets the test bodies read as plain sequential code.
class TestCatalogRepository : public QObject {
    Q_OBJECT

private:
    // Everything one test needs, fresh: data directory, store, clients, repository, provider.
    struct Fixture {
        // Declaration order matters here. The store takes its path from home, the clients take the
        // address of network, and the repository is built from store and clients, so each must
        // exist before the next. Destruction goes the other way round and the folder is removed
        // last, after everything that may still use it.
        TempHome home;
        LocalStore store{home.dataHome() + u"/orbanix"_qs};
        QNetworkAccessManager network;
        XtreamClient xtream{&network};
        M3uParser m3u{&network};
        // The repository reads this value through the lambda passed below each time it asks for
        // the time. A test moves time by assigning to clock, with no waiting, and exact limits
        // such as 599 and 600 seconds can be checked.
        QDateTime clock = QDateTime(QDate(2025, 3, 1), QTime(20, 0));
        // The lambda captures this, so a Fixture must stay where it was built: a copied or moved
        // one would have a repository reading the clock of the old object.
        CatalogRepository repo{store, xtream, m3u, [this] { return clock; }};
        ProviderServer server;

        // The server is started first because playlists made with xtreamOn take their host from
        // it. The small catalog is only a default: a test can replace single answers afterwards,
        // or all of them with resetAnswers or useGenerated.
        Fixture() {
            server.start();
            serveSmallCatalog(server);
        }
        // Records forms still being made would land in a folder being removed.
        ~Fixture() { catalog_records::waitForWrites(); }
        QString playlistDir(const QString& id) const { return store.playlistDir(id); }
        // Puts a cache file in place without asking a provider, as if an earlier run had synced.
        // The file is written through the store; tests that need a change made behind the store's
        // back open the file themselves.
        void writeCatalog(const QString& id, const Catalog& c) {
            test::await(store.writeCatalog(id, CatalogCache::encodeCatalog(c)));
        }
    };

private slots:
    void syncBuildsTheCatalogInOrder() {
        Fixture f;
        const Playlist p = xtreamOn(f.server);
        const CatalogLoadResult r = test::await(f.repo.cache().sync(p));

        // The recorded actions are compared as one ordered list, so a missing, repeated or
        // reordered request fails. The first one has an empty action: it is the account request,
        // and it has to come before the lists.
        QStringList actions;
        for (const RecordedRequest& req : f.server.requests())
            actions << req.action();
        QCOMPARE(actions, (QStringList{QString()} + ProviderServer::kListActions));

        const Catalog& c = *r.catalog;
        // Sorted by lower-cased name by code units: the accented initial after z. Empty categories stay;
        // items of unknown categories are not listed under any.
        QCOMPARE(names(c.liveCategories), (QStringList{u"abc"_qs, u"Vazia"_qs, u"Zebra"_qs, u"Ávila"_qs}));
        // Read these beside the sorted names: abc has SBT, Vazia has nothing, Zebra has Globo HD
        // and Record, Ávila has nothing. The four counts add up to 3 while there are 4 channels,
        // because "Perdido" names category 99.
        QCOMPARE(counts(c.liveCategories), (QList<int>{1, 0, 2, 0}));
        QCOMPARE(counts(c.movieCategories), (QList<int>{1, 2}));
        QCOMPARE(c.channels.size(), 4);
        QCOMPARE(c.channels[3].streamId, u"13"_qs); // provider order
        QCOMPARE(c.movies[0].name, u"Duna (2021)"_qs);
        // The moment of the sync comes from the fixture's clock, not from the system. The refresh
        // policy compares against that same clock.
        QCOMPARE(c.syncedAt, f.clock);

        // The sync hands back a new playlist record with the account details and the time filled
        // in; the constant p passed in stays as it was. A caller that wants to keep these values
        // has to go on with the returned record.
        QCOMPARE(r.playlist.lastSyncAt, std::optional<QDateTime>(f.clock));
        QCOMPARE(r.playlist.status, std::optional<QString>(u"Active"_qs));
        QCOMPARE(r.playlist.maxConnections, std::optional<int64_t>(2));
        QCOMPARE(r.playlist.timezone, std::optional<QString>(u"America/Sao_Paulo"_qs));
        QVERIFY(QFileInfo::exists(f.playlistDir(p.id) + u"/catalogo.json.gz"_qs));
    }

    void cacheRoundTrip() {
        Fixture f;
        const Playlist p = xtreamOn(f.server);
        const CatalogLoadResult synced = test::await(f.repo.cache().sync(p));
        const std::shared_ptr<const Catalog> read = test::await(f.repo.cache().readCatalog(p.id));
        QVERIFY(read);
        // Compares everything but the counts, so a field lost or altered on its way through the
        // file shows up here.
        QCOMPARE(*read, withoutCounts(*synced.catalog));

        // Opening from the cache: counts are 0 and the playlist record is the one passed in.
        f.server.clearRequests();
        // With the manual policy, no force and a usable cache there is no reason to sync. The
        // request list was cleared just before, so even a single account request would be noticed.
        const CatalogLoadResult loaded =
            test::await(f.repo.cache().load(synced.playlist, false, AutoUpdatePolicy::manual));
        QCOMPARE(f.server.requests().size(), 0);
        QCOMPARE(counts(loaded.catalog->liveCategories), (QList<int>{0, 0, 0, 0}));
        QCOMPARE(loaded.playlist, synced.playlist);
    }

    // The catalog read at start-up, before the window and the configuration, is what the first open shows
    // only while its file stands as it was read; any other open drops it.
    void readAheadIsTakenOnlyWhileItsFileStands_data() {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("taken");
        QTest::newRow("nothing") << u"nothing"_qs << true;
        QTest::newRow("written through the store") << u"store write"_qs << false;
        QTest::newRow("replaced by another program") << u"replaced"_qs << false;
        QTest::newRow("another playlist opened first") << u"other open"_qs << false;
    }
    void readAheadIsTakenOnlyWhileItsFileStands() {
        QFETCH(QString, between);
        QFETCH(bool, taken);
        Fixture f;
        Playlist p = xtreamOn(f.server);
        p.lastSyncAt = f.clock;
        Playlist other = xtreamOn(f.server, u"pl_00000000000000cc"_qs);
        other.lastSyncAt = f.clock;
        // The read ahead runs before any playlist is opened and learns from the configuration file
        // which one is active. Both ids are listed because an active id that is not among the
        // configured playlists starts no read.
        writeActiveConfig(f.store, p.id, {p.id, other.id});
        f.writeCatalog(p.id, channelsCatalog({u"Antes"_qs}, u"a"_qs));
        f.writeCatalog(other.id, channelsCatalog({u"Outra"_qs}, u"o"_qs));

        // Only the root path is passed, as neither a store nor a repository takes part. The cache
        // files must already be written at this point, or there would be nothing to read.
        const std::shared_ptr<CatalogReadAhead> ahead = CatalogReadAhead::start(f.store.rootPath());
        QVERIFY(ahead);
        QCOMPARE(ahead->playlistId(), p.id);
        // The inner result() waits until the reading is over. The file is changed only after that,
        // so each row starts with a complete catalog of the old content and tests what happens to
        // it, not a race with the reader.
        const std::shared_ptr<const Catalog> read = ahead->result().result().catalog;
        QVERIFY(read);
        QCOMPARE(read->channels.value(0).name, u"Antes"_qs);

        const Catalog after = channelsCatalog({u"Depois"_qs, u"Mais um"_qs}, u"d"_qs);
        if (between == u"store write") {
            f.writeCatalog(p.id, after);
        } else if (between == u"replaced") {
            // The file is written directly and not through the store, so the store is not told of
            // the change. It can only be noticed by looking at the file again when the playlist is
            // opened.
            QFile file(f.playlistDir(p.id) + u"/catalogo.json.gz"_qs);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(LocalStore::gzipCompress(CatalogCache::encodeCatalog(after)));
        }
        f.repo.cache().useReadAhead(ahead);
        // Opening any other playlist first uses up the offer. The file of p is untouched in this
        // row, so its content would still match, but the later open has to read it again all the
        // same.
        if (between == u"other open") {
            const CatalogLoadResult first =
                test::await(f.repo.cache().load(other, false, AutoUpdatePolicy::manual));
            QCOMPARE(first.catalog->channels.value(0).name, u"Outra"_qs);
        }
        const CatalogLoadResult r = test::await(f.repo.cache().load(p, false, AutoUpdatePolicy::manual));
        QCOMPARE(f.server.requests().size(), 0);
        // Compares addresses, not contents. In the row where another playlist is opened first, a
        // fresh read gives an equal catalog, and only the identity of the object shows whether the
        // one read ahead was used.
        QCOMPARE(r.catalog.get() == read.get(), taken);
        const bool changed = between == u"store write" || between == u"replaced";
        QCOMPARE(r.catalog->channels.value(0).name, changed ? u"Depois"_qs : u"Antes"_qs);
    }

    // Nothing to read ahead, or nothing readable: no read, or one that gives nothing and deletes nothing.
    void readAheadFindsNothingToTake_data() {
        QTest::addColumn<QByteArray>("config");
        // An empty value would not do as the mark for "no file", since it could also mean an empty
        // file; a dash stands for it. The configuration column does use empty for "no file".
        QTest::addColumn<QByteArray>("cache"); // "-": no file
        QTest::addColumn<bool>("starts");
        const QByteArray active = R"({"settings":{"active_playlist_id":"pl_a"},"playlists":[{"id":"pl_a"}]})";
        QTest::newRow("no configuration") << QByteArray() << QByteArray("-") << false;
        QTest::newRow("damaged configuration") << QByteArray("{\"settings\":") << QByteArray("-") << false;
        QTest::newRow("no active playlist")
            << QByteArray(R"({"settings":{},"playlists":[{"id":"pl_a"}]})") << QByteArray("-") << false;
        QTest::newRow("active playlist not configured")
            << QByteArray(R"({"settings":{"active_playlist_id":"pl_b"},"playlists":[{"id":"pl_a"}]})")
            << QByteArray("-") << false;
        // The id is listed as a playlist, so the check against the configuration lets it through.
        // It still must not start a read, because as a folder name it would lead out of the
        // playlists' folder.
        QTest::newRow("active id outside its folder")
            << QByteArray(R"({"settings":{"active_playlist_id":".."},"playlists":[{"id":".."}]})")
            << QByteArray("-") << false;
        QTest::newRow("no cached catalog") << active << QByteArray("-") << true;
        // The first bytes are those of a gzip header and the rest is plain text, so the failure
        // comes while unpacking. The space after \x08 also ends the hex escape, which would
        // otherwise swallow any hex digits that followed.
        QTest::newRow("damaged gzip") << active << QByteArray("\x1f\x8b\x08 not really") << true;
        // This one unpacks and parses without trouble, but the JSON is a list where a catalog has
        // to be an object. It reaches a later stage than the damaged gzip does.
        QTest::newRow("not a catalog") << active << LocalStore::gzipCompress("[1,2,3]") << true;
    }
    void readAheadFindsNothingToTake() {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, cache);
        QFETCH(bool, starts);
        TempHome home;
        const QString root = home.dataHome() + u"/orbanix"_qs;
        // The playlist's folder is made in every row, including those without a cache file, so "no
        // cached catalog" means a missing file and not a missing folder.
        QVERIFY(QDir().mkpath(root + u"/listas/pl_a"_qs));
        if (!config.isEmpty()) writeFile(root + u"/config.json"_qs, config);
        const QString cacheFile = root + u"/listas/pl_a/catalogo.json.gz"_qs;
        if (cache != "-") writeFile(cacheFile, cache);

        const std::shared_ptr<CatalogReadAhead> ahead = CatalogReadAhead::start(root);
        QCOMPARE(bool(ahead), starts);
        // For rows where no read may start, a null pointer is the whole expected result. The
        // checks below would dereference it.
        if (!ahead) return;
        QVERIFY(!ahead->result().result().catalog);
        // A damaged file is left for the store's own reading to deal with.
        QCOMPARE(QFileInfo::exists(cacheFile), cache != "-");
    }

    // The records form beside the cache file is what an open takes, but only while it was made for the file
    // as it is; otherwise the file is read and the form made again from what was read.
    void recordsFormFollowsTheCacheFile_data() {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("taken");
        QTest::newRow("nothing") << u"nothing"_qs << true;
        QTest::newRow("written through the store") << u"store write"_qs << false;
        // This row defeats a check based on size and modification time alone. The form may only be
        // taken after something derived from the content has been compared.
        QTest::newRow("replaced in place, same size and time") << u"same size and time"_qs << false;
        QTest::newRow("form damaged") << u"form damaged"_qs << false;
    }
    void recordsFormFollowsTheCacheFile() {
        QFETCH(QString, between);
        QFETCH(bool, taken);
        Fixture f;
        const Playlist p = xtreamOn(f.server);
        // The sync does not need the configuration, but the read ahead further down does: without
        // an active playlist it would start nothing.
        writeActiveConfig(f.store, p.id, {p.id});
        const CatalogLoadResult synced = test::await(f.repo.cache().sync(p));
        // The form is written in the background after the sync has answered. Without this wait the
        // file might not exist yet, or might appear later and overwrite what a row does to it.
        catalog_records::waitForWrites();
        const QString cache = f.playlistDir(p.id) + u"/catalogo.json.gz"_qs;
        const QString form = f.playlistDir(p.id) + u"/catalogo.bin"_qs;
        QVERIFY(QFileInfo::exists(form));

        Catalog expected = withoutCounts(*synced.catalog);
        if (between == u"store write") {
            expected = channelsCatalog({u"Depois"_qs}, u"d"_qs);
            f.writeCatalog(p.id, expected);
        } else if (between == u"same size and time") {
            // Another program's catalog of the same length, its time set back: only its content differs.
            const std::optional<LocalStore::FileStamp> stamp = f.store.catalogStamp(p.id);
            // The full times are taken before the file is touched, so both access and modification
            // time can be put back with their nanoseconds. A time cut to whole seconds could
            // differ from the first stamp.
            struct stat before {};
            QCOMPARE(::stat(QFile::encodeName(cache).constData(), &before), 0);
            const qint64 size = QFileInfo(cache).size();
            QByteArray replacement;
            // Looks for a catalog that packs to exactly the old size by trying names "Canal 0",
            // "Canal 1" and so on; a different number changes the compressed length slightly. The
            // name and the bytes are set in the same pass, so when the loop stops, expected
            // describes just what replacement holds. If 5000 tries find nothing, the size check
            // after the loop fails.
            for (int i = 0; i < 5000 && replacement.size() != size; ++i) {
                expected.channels[0].name = u"Canal "_qs + QString::number(i);
                replacement = LocalStore::gzipCompress(CatalogCache::encodeCatalog(expected));
            }
            QCOMPARE(replacement.size(), size);
            QFile file(cache);
            // ReadWrite opens the file without cutting it to zero, so the new bytes go over the
            // old ones in the same file. As both have the same length, nothing of the old content
            // is left at the end.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(replacement), size);
            // The file has to be closed before its times are set. Data still buffered would
            // otherwise be written afterwards and give the file a new modification time.
            file.close();
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(cache).constData(), times, 0), 0);
            // Proves that the set-up worked: by its stamp the file is the same as before. Without
            // this check the row could pass simply because the time had changed.
            QCOMPARE(f.store.catalogStamp(p.id), stamp);
        } else if (between == u"form damaged") {
            QByteArray bytes = readFile(form);
            // Flips one bit in the middle and keeps the length. The form is still there, has the
            // right size and belongs to the right cache file, so only a check over its content can
            // reject it.
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
            writeFile(form, bytes);
        }

        // What the read ahead at start gets, and what a later open gets.
        const std::shared_ptr<CatalogReadAhead> ahead = CatalogReadAhead::start(f.store.rootPath());
        QVERIFY(ahead);
        const CatalogReadAhead::Result early = ahead->result().result();
        // Tells the two ways apart, as the catalog itself is right in both: rows marked as taken
        // come from the form, the others from unpacking the cache file. The content is compared
        // separately below.
        QCOMPARE(early.fromRecords, taken);
        QVERIFY(early.catalog);
        QCOMPARE(*early.catalog, expected);
        // A new repository has no catalog in memory from the sync above, so this read depends on
        // what is on disk. It is also the open that makes the form again in the rows where the old
        // one no longer fits.
        CatalogRepository later(f.store, f.xtream, f.m3u);
        QCOMPARE(*test::await(later.cache().readCatalog(p.id)), expected);

        // That open made the form again from what it read: the next start takes it.
        catalog_records::waitForWrites();
        const CatalogReadAhead::Result next = CatalogReadAhead::start(f.store.rootPath())->result().result();
        QVERIFY(next.fromRecords);
        QCOMPARE(*next.catalog, expected);
        // A zap's look-up in this playlist reads the channels from the form too.
        CatalogRepository zapping(f.store, f.xtream, f.m3u);
        const std::shared_ptr<const CrossPlaylistIndex::ChannelIndex> index =
            test::await(zapping.index().channelIndex(p.id));
        QVERIFY(index);
        // The index taken from disk is compared with one built directly from the expected catalog.
        // In the rows with a new catalog, keys left over from the old one would show here.
        QCOMPARE(index->byMatchKey, CrossPlaylistIndex::ChannelIndex::of(expected).byMatchKey);
        // The number is that of the one sync at the top: the account request and one request per
        // list. None of the later opens, starts or look-ups may add to it.
        QCOMPARE(f.server.requests().size(), 1 + ProviderServer::kListActions.size());
    }

    // The form is stamped with the key of the bytes its records came from. Here the catalog file is read
    // as an open reads it, then replaced by another program's catalog of the same size and time before the
    // form is written: the form must not name the new file, or the old records would be served for it.
    void formNamesTheBytesItWasMadeFrom() {
        Fixture f;
        const QString id = u"pl_00000000000000cc"_qs;
        QStringList names25;
        for (int i = 0; i < 25; ++i)
            names25 << u"Canal "_qs + QString::number(i);
        // The two catalogs differ in their number of channels, 25 against 24, so a single size
        // check at the end tells whose records were served.
        const Catalog newer = channelsCatalog(names25, u"n"_qs);
        const QByteArray newerBytes = LocalStore::gzipCompress(CatalogCache::encodeCatalog(newer));
        // 24 channels, the first one's name padded with scattered letters until both files have one size.
        Catalog older = channelsCatalog(names25.first(24), u"o"_qs);
        QByteArray olderBytes;
        // For each seed the first name grows by one random letter at a time until the packed size
        // reaches the target. Random letters compress badly, so the size goes up in small steps,
        // but a step can jump over the target; then the next seed gives another series of letters.
        // The seeds are fixed, so each run does the same work.
        for (quint32 seed = 1; seed < 100 && olderBytes.size() != newerBytes.size(); ++seed) {
            QRandomGenerator random(seed);
            QString padding;
            olderBytes.clear();
            while (olderBytes.size() < newerBytes.size()) {
                older.channels[0].name = u"Canal 0 "_qs + padding;
                olderBytes = LocalStore::gzipCompress(CatalogCache::encodeCatalog(older));
                padding += QChar(u'a' + char16_t(random.bounded(26)));
            }
        }
        QCOMPARE(olderBytes.size(), newerBytes.size());

        const QString cache = f.playlistDir(id) + u"/catalogo.json.gz"_qs;
        // The same fixed time is given to both versions of the file. Together with the equal
        // sizes, this leaves the content as the only difference between them.
        const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        f.writeCatalog(id, older);
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(cache).constData(), times, 0), 0);

        // Read as an open reads it, with the key of the bytes read.
        auto read = std::make_shared<std::shared_ptr<const Catalog>>();
        // The holders are shared pointers because the callback keeps its own copy of the one it
        // fills, and the reading gets the other to put the key in. That key belongs to the bytes
        // really read, not to whatever the file holds later.
        auto source = std::make_shared<QByteArray>();
        test::await(f.store.readCatalogText(
            id,
            [read](std::string_view text) {
                *read = std::make_shared<const Catalog>(*Catalog::fromJsonText(text));
                return TextRead::read;
            },
            {}, source));
        // Makes sure that the catalog held from here on is the older one, with 24 channels, before
        // the file is replaced under it.
        QCOMPARE((*read)->channels.size(), 24);

        // Replaced in place before the form is made.
        {
            // The inner block ends the life of the QFile, which writes out and closes it before
            // the time is set back on the next line.
            QFile file(cache);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(newerBytes), newerBytes.size());
        }
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(cache).constData(), times, 0), 0);
        // This is the critical order: the records are old, the file is already new, and the key
        // passed in is the one taken while reading. Taking a key from the file at this point would
        // tie the 24 old channels to the new content.
        catalog_records::keep(f.store.rootPath(), id, *read, *source);
        catalog_records::waitForWrites();

        CatalogRepository later(f.store, f.xtream, f.m3u);
        QCOMPARE(test::await(later.cache().readCatalog(id))->channels.size(), 25);
        catalog_records::waitForWrites();
        // By now the open just before has had the chance to make its own form, and the wait has
        // let it finish. The second repository therefore checks that the new form, too, leads to
        // 25 channels.
        CatalogRepository again(f.store, f.xtream, f.m3u);
        QCOMPARE(test::await(again.cache().readCatalog(id))->channels.size(), 25);
    }

    // The form is made at the lowest priority, which gets no processor while others keep both busy; the
    // program's end must not wait for it. The test runs itself as a second process that asks for the form
    // of a large catalog, keeps the processors busy and ends at once.
    void endingDoesNotWaitForAForm() {
        // The variable is set only by the parent further down and marks the child process. Without
        // it the child would take the parent's path and start a child of its own.
        if (qEnvironmentVariableIsSet("ORBANIX_FORM_AT_EXIT")) {
            TempHome home;
            LocalStore store(home.dataHome() + u"/orbanix"_qs);
            const QString id = u"pl_00000000000000dd"_qs;
            QStringList names;
            // The catalog is this large so that making its form is long work. With a few channels
            // the form might be finished before the process ends, and the test would show nothing.
            for (int i = 0; i < 200'000; ++i)
                names << u"Canal de teste número "_qs + QString::number(i);
            const auto catalog = std::make_shared<const Catalog>(channelsCatalog(names, u"c"_qs));
            test::await(store.writeCatalog(id, CatalogCache::encodeCatalog(*catalog)));
            // The threads spin for ever and are detached, so they are never joined and end with
            // the process. Destroying a std::thread that is still joinable would call
            // std::terminate. The volatile counter keeps the compiler from removing a loop without
            // effect.
            for (int i = 0; i < 4; ++i)
                std::thread([] {
                    for (volatile unsigned long spin = 0;; spin = spin + 1) {
                    }
                }).detach();
            // The form is asked for as the last step, and there is deliberately no waitForWrites
            // after it. Returning here lets the process end while the form is still to be made,
            // which is the situation under test.
            catalog_records::keep(store.rootPath(), id, catalog, store.catalogSourceKey(id));
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ORBANIX_FORM_AT_EXIT"_qs, u"1"_qs);
        child.setProcessEnvironment(env);
        // Qt Test takes slot names as arguments, so the child runs this one test and nothing else.
        child.start(QCoreApplication::applicationFilePath(), {u"endingDoesNotWaitForAForm"_qs});
        QVERIFY(child.waitForStarted());
        // Making the catalog takes a few seconds; its form alone took minutes at the end.
        const bool ended = child.waitForFinished(60'000);
        // A child that hangs is killed before the check below, because a failing QVERIFY2 returns
        // from the function at once. Its spinning threads would otherwise go on taking processor
        // time from later tests.
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, "the program's end waited for the records form");
        // A crash at exit counts as a failure too, not only a late end. Qt Test gives the number
        // of failed tests as its exit code, so 0 also says that the child's own part succeeded.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    void corpusProviderSyncsAndReadsBack() {
        Fixture f;
        // Removes the answers of the small catalog first. A list missing among the fixtures could
        // otherwise be filled with small-catalog data without anyone noticing.
        f.server.resetAnswers();
        QCOMPARE(f.server.loadFixtures(corpusDir() + u"/xtream/tellytv-go.xtream-codes/hellraiser"_qs), 7);
        const Playlist p = xtreamOn(f.server);
        const CatalogLoadResult r = test::await(f.repo.cache().sync(p));
        QCOMPARE(r.catalog->channels.size(), 4950);
        QCOMPARE(r.catalog->series.size(), 52);
        int counted = 0;
        for (const ContentCategory& c : r.catalog->liveCategories)
            counted += c.count;
        // Counts are summed over the categories, so a channel without a category is left out: 4950
        // - 288 = 4662. The channels are still all in the catalog, as the size check above shows.
        QCOMPARE(counted, 4950 - 288); // 288 channels name no category
        QCOMPARE(*test::await(f.repo.cache().readCatalog(p.id)), withoutCounts(*r.catalog));
    }

    // Rows come in pairs around each limit, and the limit itself already syncs: 23 hours stay with
    // the cache and 24 do not, 47 and 48 for two days, 9 and 10 minutes for each launch. The last
    // row shows that a recent sync does not help when the cache holds categories but no items.
    void refreshPolicy_data() {
        QTest::addColumn<AutoUpdatePolicy>("policy");
        QTest::addColumn<QString>("cache");  // none, categories, usable
        QTest::addColumn<int>("ageMinutes"); // since lastSyncAt; -1: never synced
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("syncs");
        using P = AutoUpdatePolicy;
        QTest::newRow("manual, never synced, cache") << P::manual << u"usable"_qs << -1 << false << false;
        QTest::newRow("manual, no cache") << P::manual << u"none"_qs << -1 << false << true;
        QTest::newRow("manual, forced") << P::manual << u"usable"_qs << 0 << true << true;
        QTest::newRow("daily, 23 h") << P::daily << u"usable"_qs << 23 * 60 << false << false;
        QTest::newRow("daily, 24 h") << P::daily << u"usable"_qs << 24 * 60 << false << true;
        QTest::newRow("daily, never synced") << P::daily << u"usable"_qs << -1 << false << true;
        // An age of -3000 minutes puts the last sync 50 hours in the future, as happens when the
        // system clock is set back. That is not taken as overdue. The value -1 is already in use
        // for "never synced", so an age of minus one minute cannot be written in this table.
        QTest::newRow("daily, clock behind") << P::daily << u"usable"_qs << -3000 << false << false;
        QTest::newRow("every2Days, 47 h") << P::every2Days << u"usable"_qs << 47 * 60 << false << false;
        QTest::newRow("every2Days, 48 h") << P::every2Days << u"usable"_qs << 48 * 60 << false << true;
        QTest::newRow("everyLaunch, 9 min") << P::everyLaunch << u"usable"_qs << 9 << false << false;
        QTest::newRow("everyLaunch, 10 min") << P::everyLaunch << u"usable"_qs << 10 << false << true;
        QTest::newRow("only categories cached") << P::daily << u"categories"_qs << 1 << false << true;
    }

    void refreshPolicy() {
        QFETCH(AutoUpdatePolicy, policy);
        QFETCH(QString, cache);
        QFETCH(int, ageMinutes);
        QFETCH(bool, force);
        QFETCH(bool, syncs);
        Fixture f;
        Playlist p = xtreamOn(f.server);
        // The sign turns an age into a moment in the past: 1440 minutes give the clock minus 86400
        // seconds. For -1 the field is left unset, which is how a playlist that was never synced
        // looks.
        if (ageMinutes != -1) p.lastSyncAt = f.clock.addSecs(-60LL * ageMinutes);
        Catalog cached;
        // The category is there in both kinds of cache file, and only "usable" adds a channel. The
        // two rows therefore differ in nothing but the presence of items.
        cached.liveCategories = {ContentCategory{.categoryId = u"1"_qs, .categoryName = u"A"_qs}};
        if (cache == u"usable") cached.channels = {Channel{.streamId = u"old"_qs, .name = u"Antigo"_qs}};
        if (cache != u"none") f.writeCatalog(p.id, cached);

        const CatalogLoadResult r = test::await(f.repo.cache().load(p, force, policy));
        // Each sync sends exactly one account request, the one with an empty action, so this
        // counts syncs. The channel counts agree with it: 4 from the provider or the single old
        // one from the cache.
        QCOMPARE(f.server.countAction(QString()), syncs ? 1 : 0);
        QCOMPARE(r.catalog->channels.size(), syncs ? 4 : 1);
        // A sync sets the time to the present clock, and no sync leaves it alone. A new row with
        // age 0 and no sync would break this check, since its old time already equals the clock.
        QCOMPARE(r.playlist.lastSyncAt == std::optional<QDateTime>(f.clock), syncs);
    }

    // The failures come at different points: the account request, the first item list, and a later
    // list when part of the catalog has already arrived. The messages are compared word for word
    // because they are what the user gets to read.
    void failedRefreshKeepsTheCache_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<ProviderReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty live list")
            << u"get_live_streams"_qs << ProviderReply::json("") << u"Servidor respondeu vazio."_qs;
        QTest::newRow("movies 500") << u"get_vod_streams"_qs << ProviderReply::withStatus(500)
                                    << u"Servidor respondeu 500."_qs;
        QTest::newRow("banned") << QString()
                                << ProviderReply::json(R"({"user_info":{"auth":1,"status":"Banned"}})")
                                << u"Esta conta está \"banned\" no servidor."_qs;
    }

    void failedRefreshKeepsTheCache() {
        QFETCH(QString, action);
        QFETCH(ProviderReply, reply);
        QFETCH(QString, message);
        Fixture f;
        f.server.setAction(action, reply);
        Playlist p = xtreamOn(f.server);
        // Three days is more than the daily policy allows, so the second load below tries the
        // provider without being forced.
        p.lastSyncAt = f.clock.addDays(-3);

        // Without a cache the failure reaches the caller as it is.
        try {
            // Written as try and catch because the message has to be checked as well as the type.
            // QFAIL stands straight after the call and is reached only if nothing was thrown.
            test::await(f.repo.cache().load(p, true, AutoUpdatePolicy::daily));
            QFAIL("no failure");
        } catch (const XtreamException& e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(!QFileInfo::exists(f.playlistDir(p.id) + u"/catalogo.json.gz"_qs));

        // With one, the cache is shown and lastSyncAt stays, so the next open tries again.
        const Catalog cached = channelsCatalog({u"Antigo"_qs}, u"c"_qs);
        f.writeCatalog(p.id, cached);
        const CatalogLoadResult r = test::await(f.repo.cache().load(p, false, AutoUpdatePolicy::daily));
        QCOMPARE(r.catalog->channels, cached.channels);
        // The whole record is compared, not just the time: a failed refresh must not leave new
        // account details in it either. With the old lastSyncAt the playlist is still overdue at
        // the next open.
        QCOMPARE(r.playlist, p);
        // Falling back to the cache is the work of load. Calling sync directly reports the failure
        // even though a usable cache file exists.
        QVERIFY_THROWS_EXCEPTION(XtreamException, test::await(f.repo.cache().sync(p)));
    }

    // Each kind of playlist has its own source, made once, so what a source keeps in memory (guides)
    // lasts as long as the repository.
    void eachKindHasItsSource() {
        Fixture f;
        CatalogSources& sources = f.repo.sources();
        QVERIFY(dynamic_cast<XtreamSource*>(&sources.of(PlaylistKind::xtream)));
        QVERIFY(dynamic_cast<M3uSource*>(&sources.of(PlaylistKind::m3u)));
        // Compares addresses to show that asking by kind and asking by playlist lead to the same
        // object. A source made anew for each call would lose the guides it holds in memory.
        QCOMPARE(&sources.of(PlaylistKind::m3u), &sources.of(m3uList(u"http://127.0.0.1:1/x.m3u"_qs)));
        QCOMPARE(&sources.of(PlaylistKind::xtream), &sources.of(xtreamOn(f.server)));
    }

    void m3uPlaylistHasOnlyChannels() {
        Fixture f;
        f.server.setPath(
            u"/lista.m3u"_qs,
            ProviderReply::text("#EXTM3U\n"
                                "#EXTINF:-1 tvg-id=\"a\" group-title=\"Notícias\",Canal A\nhttp://x/a.ts\n"
                                "#EXTINF:-1 group-title=\"Esportes\",Canal B\nhttp://x/b.ts\n"
                                "#EXTINF:-1 group-title=\"Notícias\",Canal C\nhttp://x/c.ts\n",
                                "audio/x-mpegurl"));
        const Playlist p = m3uList(f.server.url(u"/lista.m3u"_qs));
        const CatalogLoadResult r = test::await(f.repo.cache().load(p, false, AutoUpdatePolicy::daily));
        QCOMPARE(r.catalog->channels.size(), 3);
        // The file names Notícias first, and the categories still come out sorted. The first and
        // third channel share a group, which becomes one category with a count of 2.
        QCOMPARE(names(r.catalog->liveCategories), (QStringList{u"Esportes"_qs, u"Notícias"_qs}));
        QCOMPARE(counts(r.catalog->liveCategories), (QList<int>{1, 2}));
        QVERIFY(r.catalog->movies.isEmpty() && r.catalog->series.isEmpty());
        QVERIFY(r.catalog->movieCategories.isEmpty() && r.catalog->seriesCategories.isEmpty());
        // A list file has no account behind it, so there is no status to fill in. The time of the
        // sync is set all the same, as the refresh policy needs it for this kind too.
        QCOMPARE(r.playlist.status, std::nullopt);
        QCOMPARE(r.playlist.lastSyncAt, std::optional<QDateTime>(f.clock));
    }

    // An M3U list's guide comes from the XMLTV address of its header: the first address that answers
    // with a guide, downloaded once per 12 hours, kept on disk, and kept when a later download fails.
    // What a sync makes of every sample playlist is what reading its cache gives back, so the records form
    // made from a synced catalog is the one reading the cache would make.
    void m3uCorpusSyncsToWhatItsCacheReads() {
        Fixture f;
        QDirIterator it(corpusDir() + u"/m3u"_qs, {u"*.m3u"_qs, u"*.m3u8"_qs}, QDir::Files,
                        QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            // One address is used again for each sample: the answer is replaced before every sync,
            // and a new playlist id gives each its own folder.
            f.server.setPath(u"/corpus.m3u"_qs, ProviderReply::text(readFile(path), "audio/x-mpegurl"));
            const Playlist p =
                m3uList(f.server.url(u"/corpus.m3u"_qs), u"pl_corpus_"_qs + QString::number(files));
            CatalogLoadResult r;
            try {
                r = test::await(f.repo.cache().sync(p));
            } catch (const std::exception& e) {
                qWarning() << path << e.what();
                // Skipped samples do not raise the counter, so the next sample takes the same id.
                // No cache has to be cleared in between, because the next sync that succeeds
                // writes its own file before it is read.
                continue; // not a playlist (the parser's own tests say which)
            }
            const std::shared_ptr<const Catalog> read = test::await(f.repo.cache().readCatalog(p.id));
            QVERIFY2(read && *read == withoutCounts(*r.catalog), qPrintable(path));
            ++files;
        }
        // Without a minimum the test would pass on a missing or empty sample folder, or if each
        // sync failed and was skipped.
        QVERIFY2(files >= 40, qPrintable(QString::number(files)));
    }

    void m3uGuideFromXmltv() {
        Fixture f;
        // The header names two addresses, the first of which answers 404, so the second has to be
        // tried. The list writes the id as "A.BR" while the guide has "a.br", which checks that
        // ids match without regard to case. The second channel has no id, and its player option
        // has to turn up as a Referer header.
        const QByteArray list = "#EXTM3U x-tvg-url=\"" + f.server.url(u"/missing.xml"_qs).toUtf8() + ", " +
                                f.server.url(u"/guide.xml.gz"_qs).toUtf8() +
                                "\"\n#EXTINF:-1 tvg-id=\"A.BR\",Canal A\nhttp://x/a.ts\n"
                                "#EXTINF:-1,Canal B\n#EXTVLCOPT:http-referrer=http://site/\nhttp://x/b.ts\n";
        f.server.setPath(u"/lista.m3u"_qs, ProviderReply::text(list, "audio/x-mpegurl"));
        f.server.setPath(u"/missing.xml"_qs, ProviderReply::withStatus(404));
        f.server.setPath(u"/guide.xml.gz"_qs,
                         ProviderReply::text(LocalStore::gzipCompress(xmltvAround(f.clock, "Agora")),
                                             "application/octet-stream"));
        const Playlist p = m3uList(f.server.url(u"/lista.m3u"_qs));
        const CatalogLoadResult r = test::await(f.repo.cache().load(p, false, AutoUpdatePolicy::daily));
        const Channel a = r.catalog->channels[0];
        QCOMPARE(r.catalog->channels[1].httpHeaders, (HttpHeaders{{u"Referer"_qs, u"http://site/"_qs}}));
        // The headers come back from the cache file as they went in.
        const CatalogLoadResult cached = test::await(f.repo.cache().load(p, false, AutoUpdatePolicy::manual));
        QCOMPARE(cached.catalog->channels, r.catalog->channels);
        f.server.clearRequests();

        // The first request for a guide is what starts the download; loading the playlist did not
        // count, as the requests were cleared after it.
        const ChannelGuide g = test::await(f.repo.guides().guide(p, a));
        QCOMPARE(g.channelId, a.streamId);
        QCOMPARE(titlesOf(g), (QStringList{u"Agora"_qs, u"Depois"_qs, u"Tarde"_qs}));
        QCOMPARE(g.current(f.clock)->title, u"Agora"_qs);
        QCOMPARE(g.next(f.clock)->title, u"Depois"_qs);
        // No catch-up for M3U channels: no archive window, no programme with a recording.
        QVERIFY(g.archivedFor(a.tvArchiveDuration, f.clock.addDays(1)).isEmpty());
        QVERIFY(std::none_of(g.entries.cbegin(), g.entries.cend(),
                             [](const EpgEntry& e) { return e.hasArchive; }));
        // Two requests make up one attempt: the missing address and then the one that works. The
        // same pair explains the later totals of 4, 6 and 8.
        QCOMPARE(f.server.requests().size(), 2);
        QCOMPARE(f.server.requests().last().userAgent(), QByteArray("VLC/3.0.20 LibVLC/3.0.20"));
        QCOMPARE(test::await(f.repo.guides().guideAnywhere({p}, a, p)), g);
        QVERIFY(test::await(f.repo.guides().guide(p, r.catalog->channels[1])).entries.isEmpty());
        // The guide grid reads the same guide whole, in place, without another download.
        const std::shared_ptr<const XmltvGuide> whole = test::await(f.repo.guides().wholeGuide(p));
        QVERIFY(whole);
        QCOMPARE(whole->entriesFor(a), g.entries);
        QCOMPARE(whole->indexFor(r.catalog->channels[1]), -1);
        QCOMPARE(f.server.requests().size(), 2);
        QVERIFY(QFileInfo::exists(f.playlistDir(p.id) + u"/guia.xml.gz"_qs));

        // A new run reads the disk copy while it is fresh.
        CatalogRepository again{f.store, f.xtream, f.m3u, [&f] { return f.clock; }};
        QCOMPARE(test::await(again.guides().guide(p, a)), g);
        QCOMPARE(f.server.requests().size(), 2);

        // After 12 hours it is fetched again; when that fails the last guide stays, and the next attempt
        // waits ten minutes.
        f.clock = f.clock.addSecs(14 * 3600);
        // The answer arrives with a good status but breaks off inside a tag. It must count as a
        // failed download and must not take the place of the copy already kept.
        f.server.setPath(u"/guide.xml.gz"_qs, ProviderReply::text("<tv><programme start=", "text/xml"));
        QCOMPARE(titlesOf(test::await(f.repo.guides().guide(p, a))), QStringList{u"Tarde"_qs});
        QCOMPARE(f.server.requests().size(), 4);
        f.clock = f.clock.addSecs(300);
        // This repository has not tried since the clock moved, so it makes its own attempt and
        // brings the total from 4 to 6. The first one failed 300 seconds ago and sends nothing.
        // The ten-minute wait is thus kept per repository and not on disk.
        QCOMPARE(titlesOf(test::await(again.guides().guide(p, a))),
                 QStringList{u"Tarde"_qs}); // from disk, however old
        QCOMPARE(titlesOf(test::await(f.repo.guides().guide(p, a))), QStringList{u"Tarde"_qs});
        QCOMPARE(f.server.requests().size(), 6);
        // 300 and 301 seconds add up to 601 since the first repository's failure, just past its
        // wait of 600.
        f.clock = f.clock.addSecs(301);
        f.server.setPath(u"/guide.xml.gz"_qs,
                         ProviderReply::text(xmltvAround(f.clock, "Novo"), "application/xml"));
        QCOMPARE(titlesOf(test::await(f.repo.guides().guide(p, a))).value(0), u"Novo"_qs);
        QCOMPARE(f.server.requests().size(), 8);
    }

    void m3uGuideThatNeverWorks_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("requests");
        QTest::newRow("no guide address") << QByteArray("#EXTM3U") << 0;
        QTest::newRow("an error page") << QByteArray("#EXTM3U url-tvg=\"/page.html\"") << 1;
        // The address points away from the test server, so an attempt to reach it cannot show up
        // in the server's list; 0 is the right number although an address is given.
        QTest::newRow("nobody listening") << QByteArray("#EXTM3U url-tvg=\"http://127.0.0.1:1/g.xml\"") << 0;
    }
    void m3uGuideThatNeverWorks() {
        QFETCH(QByteArray, header);
        QFETCH(int, requests);
        Fixture f;
        // The server's address is not known when the table is filled, so the row holds a short
        // path that is completed here. In the other rows the text does not occur and nothing
        // changes.
        header.replace("/page.html", f.server.url(u"/page.html"_qs).toUtf8());
        f.server.setPath(
            u"/lista.m3u"_qs,
            ProviderReply::text(header + "\n#EXTINF:-1 tvg-id=\"a.br\",A\nhttp://x/a\n", "audio/x-mpegurl"));
        f.server.setPath(u"/page.html"_qs,
                         ProviderReply::text("<html><body>oops</body></html>", "text/html"));
        const Playlist p = m3uList(f.server.url(u"/lista.m3u"_qs));
        const CatalogLoadResult r = test::await(f.repo.cache().load(p, false, AutoUpdatePolicy::daily));
        f.server.clearRequests();
        QVERIFY(test::await(f.repo.guides().guide(p, r.catalog->channels[0])).entries.isEmpty());
        // The second call has to give the same empty answer without another attempt. The request
        // count after it is still that of a single try.
        QVERIFY(test::await(f.repo.guides().guide(p, r.catalog->channels[0])).entries.isEmpty());
        QCOMPARE(f.server.requests().size(), requests);
        QVERIFY(!QFileInfo::exists(f.playlistDir(p.id) + u"/guia.xml.gz"_qs));
        // The downloaded page is no guide, so neither a kept copy nor the working file of the
        // download may stay in the folder.
        QVERIFY(!QFileInfo::exists(f.playlistDir(p.id) + u"/guia.download"_qs));
    }

    // An Xtream account's guide for many channels at once is its XMLTV export: one download with the
    // account's credentials, kept on disk without them, read again from there by a new run, fetched again
    // after 12 hours, and kept when that fails. Nobody is asked channel by channel.
    void xtreamWindowFromTheExport() {
        Fixture f;
        f.server.setActionJson(
            u"get_live_streams"_qs,
            R"([{"stream_id":"10","name":"Globo HD","category_id":"1","epg_channel_id":"a.br"},)"
            R"({"stream_id":"11","name":"SBT","category_id":"3","epg_channel_id":"b.br"}])");
        f.server.setXmltvExport(ProviderReply::text(xmltvAround(f.clock, "Agora"), "application/xml"));
        const Playlist p = xtreamOn(f.server);
        const CatalogLoadResult r = test::await(f.repo.cache().sync(p));
        const QList<Channel> channels = r.catalog->channels;
        // The window runs from two hours before the clock to three hours after it. "Agora" and
        // "Depois" lie inside, and "Tarde" starts only after ten hours.
        const QDateTime from = f.clock.addSecs(-2 * 3600);
        const QDateTime to = f.clock.addSecs(3 * 3600);
        f.server.clearRequests();

        const GuideWindow w = test::await(f.repo.guides().programmes(p, channels, from, to));
        QCOMPARE(w.guides.size(), 2);
        QCOMPARE(w.guides[0].channelId, u"10"_qs);
        QCOMPARE(titlesOf(w.guides[0]), (QStringList{u"Agora"_qs, u"Depois"_qs})); // "Tarde" is later
        QCOMPARE(w.guides[1].channelId, u"11"_qs);
        // A channel missing from the export still gets its place in the answer, in the order asked
        // for, with no entries. It is not pending either: the export is complete, so nothing more
        // is to come for it.
        QVERIFY(w.guides[1].entries.isEmpty()); // not in the export: its name across the row
        QVERIFY(w.pending.isEmpty());
        QCOMPARE(f.server.requests().size(), 1);
        const RecordedRequest download = f.server.requests().first();
        QCOMPARE(download.path, u"/xmltv.php"_qs);
        QCOMPARE(download.param(u"username"_qs), u"user1"_qs);
        QCOMPARE(download.param(u"password"_qs), u"pass1"_qs);
        QCOMPARE(download.userAgent(), QByteArray("VLC/3.0.20 LibVLC/3.0.20"));
        // The disk says where the guide came from, never with the password.
        QVERIFY(QFileInfo::exists(f.playlistDir(p.id) + u"/guia.xml.gz"_qs));
        // The address of the export carries the password as a parameter, as checked just above.
        // The note kept beside the guide must therefore not hold that address as it was sent.
        QVERIFY(!readFile(f.playlistDir(p.id) + u"/guia.json"_qs).contains("pass1"));

        // Asked again, and by a new run while the copy is fresh: nothing is sent.
        QCOMPARE(test::await(f.repo.guides().programmes(p, channels, from, to)), w);
        CatalogRepository again{f.store, f.xtream, f.m3u, [&f] { return f.clock; }};
        QCOMPARE(test::await(again.guides().programmes(p, channels, from, to)), w);
        QCOMPARE(f.server.requests().size(), 1);

        // After 12 hours it is downloaded again; a refused download keeps the last good copy, and the next
        // attempt waits ten minutes.
        f.clock = f.clock.addSecs(12 * 3600 + 1);
        f.server.setXmltvExport(ProviderReply::withStatus(503));
        // The window is still the one fixed at the start, so the old copy gives exactly the old
        // answer although the clock has moved 12 hours on.
        QCOMPARE(test::await(f.repo.guides().programmes(p, channels, from, to)), w);
        QCOMPARE(f.server.countPath(u"/xmltv.php"_qs), 2);
        // The second repository has its own memory of attempts, so it tries once itself and makes
        // the third download. The first repository is within its ten minutes, and the total stays
        // at 3 after it is asked again.
        QCOMPARE(test::await(again.guides().programmes(p, channels, from, to)), w); // from disk, however old
        QCOMPARE(f.server.countPath(u"/xmltv.php"_qs), 3);
        QCOMPARE(test::await(f.repo.guides().programmes(p, channels, from, to)), w);
        QCOMPARE(f.server.countPath(u"/xmltv.php"_qs), 3);
        QCOMPARE(f.server.countAction(u"get_simple_data_table"_qs), 0);
        f.clock = f.clock.addSecs(601);
        // The new guide is built around one hour before the original clock, so "Novo" runs from
        // two hours before it until the clock itself. Built around the present clock it would lie
        // outside the window asked for.
        f.server.setXmltvExport(ProviderReply::text(xmltvAround(from.addSecs(3600), "Novo"), "text/xml"));
        const GuideWindow fresh = test::await(f.repo.guides().programmes(p, channels, from, to));
        QCOMPARE(titlesOf(fresh.guides[0]).value(0), u"Novo"_qs);
        QCOMPARE(f.server.countPath(u"/xmltv.php"_qs), 4);
    }

    // Without a usable export the rows' own guides are asked for, never more than four at a time as the
    // provider sees them, each kept ten minutes; rows scrolled past before their turn are not asked for.
    void xtreamWindowWithoutAnExport_data() {
        // The second column separates an unusable answer from a usable one with nothing in it.
        // After ten minutes the first is fetched again, which makes 2 downloads, and the second
        // still counts as fresh, which leaves 1.
        QTest::addColumn<ProviderReply>("exportReply");
        QTest::addColumn<int>("exportAfterTenMinutes"); // downloads of the export by then
        QTest::newRow("refused") << ProviderReply::withStatus(404, "not found") << 2;
        QTest::newRow("forbidden") << ProviderReply::withStatus(403) << 2;
        // A complete guide, only empty: kept like any other for 12 hours.
        QTest::newRow("empty") << ProviderReply::text("<?xml version=\"1.0\"?><tv></tv>", "application/xml")
                               << 1;
        QTest::newRow("an error page")
            << ProviderReply::text("<html><body>off</body></html>", "text/html") << 2;
    }
    void xtreamWindowWithoutAnExport() {
        QFETCH(ProviderReply, exportReply);
        QFETCH(int, exportAfterTenMinutes);
        Fixture f;
        QByteArray streams = "[";
        // Builds ids 100 to 115 for "Canal 0" to "Canal 15", with a comma before each but the
        // first. None has an id for the guide, so their programmes have to be asked for by stream.
        for (int i = 0; i < 16; ++i)
            streams += QStringLiteral("%1{\"stream_id\":\"%2\",\"name\":\"Canal %3\",\"category_id\":\"1\"}")
                           .arg(i ? u","_qs : QString())
                           .arg(100 + i)
                           .arg(i)
                           .toUtf8();
        f.server.setActionJson(u"get_live_streams"_qs, streams + "]");
        f.server.setXmltvExport(exportReply);
        Playlist p = xtreamOn(f.server);
        // The account allows the rows' guide requests at once.
        p.maxConnections = XtreamSource::kGuideRequests;
        const CatalogLoadResult r = test::await(f.repo.cache().sync(p));
        const QList<Channel> all = r.catalog->channels;
        QCOMPARE(all.size(), 16);
        // Returning nullopt leaves the request to the ordinary answers, so only the guide requests
        // are slowed down. With 150 ms each they overlap, which makes the number running at once
        // measurable and gives the view time to move on before the queue is done.
        f.server.setHandler([](const RecordedRequest& req) -> std::optional<ProviderReply> {
            if (req.action() != u"get_simple_data_table") return std::nullopt;
            ProviderReply reply = ProviderReply::json(generateGuide(req.param(u"stream_id"_qs)));
            reply.delayMs = 150;
            return reply;
        });
        f.server.clearRequests();
        // generateGuide's programmes lie around the real time.
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime from = now.addSecs(-3 * 3600);
        const QDateTime to = now.addSecs(3 * 3600);
        QSignalSpy arrived(&f.repo.guides(), &CatalogGuides::programmesArrived);
        // Gathers the ids of all signals so far. One signal can carry several ids, and their order
        // depends on which answer comes first, so they are sorted before they are compared.
        const auto arrivedIds = [&] {
            QStringList ids;
            for (const QList<QVariant>& a : arrived)
                ids += a.at(1).toStringList();
            ids.sort();
            return ids;
        };

        // Twelve rows on screen, then the view moves on to the last four before most were asked for.
        const QList<Channel> first = all.mid(0, 12);
        const QList<Channel> last = all.mid(12);
        const GuideWindow w = test::await(f.repo.guides().programmes(p, first, from, to));
        QCOMPARE(w.guides.size(), 12);
        QVERIFY(std::all_of(w.guides.cbegin(), w.guides.cend(),
                            [](const ChannelGuide& g) { return g.entries.isEmpty(); }));
        // The call answers at once with empty rows and names them as pending; the programmes
        // follow through the signal. A caller must not read an empty row as "no programmes" while
        // it is pending.
        QCOMPARE(w.pending.size(), 12);
        // The new window takes the place of what was still queued. Rows 100 to 103 are already on
        // their way and finish, 104 to 111 are dropped, and 112 to 115 are asked for, which makes
        // 8.
        const GuideWindow moved = test::await(f.repo.guides().programmes(p, last, from, to));
        QCOMPARE(moved.pending.size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(arrivedIds().size(), 8, 10000);
        // Twice the delay of one answer: a dropped row that was asked for after all would have
        // arrived by then.
        QTest::qWait(300); // nothing else is on its way
        QCOMPARE(arrivedIds().size(), 8);
        // The peak must equal the limit and not just stay under it, so running the requests one
        // after the other would fail as well.
        QCOMPARE(f.server.peakConcurrent(u"get_simple_data_table"_qs), XtreamSource::kGuideRequests);
        QCOMPARE(f.server.countAction(u"get_simple_data_table"_qs), 8);
        QStringList asked;
        for (const RecordedRequest& req : f.server.requests())
            if (req.action() == u"get_simple_data_table") asked << req.param(u"stream_id"_qs);
        asked.sort();
        QCOMPARE(asked, (QStringList{u"100"_qs, u"101"_qs, u"102"_qs, u"103"_qs, u"112"_qs, u"113"_qs,
                                     u"114"_qs, u"115"_qs}));
        QCOMPARE(arrivedIds(), asked);
        QCOMPARE(arrived.first().at(0).toString(), p.id);
        QCOMPARE(f.server.countPath(u"/xmltv.php"_qs), 1);

        // Now known: answered at once, for ten minutes, without asking anyone (the export neither).
        const GuideWindow known = test::await(f.repo.guides().programmes(p, last, from, to));
        QVERIFY(known.pending.isEmpty());
        for (const ChannelGuide& g : known.guides) {
            QVERIFY(!g.entries.isEmpty());
            // A programme belongs to the window when it overlaps it, even if it starts before or
            // ends after. One that only touches an edge does not.
            for (const EpgEntry& e : g.entries)
                QVERIFY(e.start < to && e.end > from);
        }
        QCOMPARE(f.server.countAction(u"get_simple_data_table"_qs), 8);
        QCOMPARE(f.server.countPath(u"/xmltv.php"_qs), 1);
        f.clock = f.clock.addSecs(599);
        QVERIFY(test::await(f.repo.guides().programmes(p, last, from, to)).pending.isEmpty());
        QCOMPARE(f.server.countAction(u"get_simple_data_table"_qs), 8);
        // The rows scrolled past earlier are asked for once they are on screen again.
        QCOMPARE(test::await(f.repo.guides().programmes(p, first, from, to)).pending.size(), 8);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.countAction(u"get_simple_data_table"_qs), 16, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(arrivedIds().size(), 16, 10000);
        QCOMPARE(f.server.peakConcurrent(u"get_simple_data_table"_qs), XtreamSource::kGuideRequests);
        // Ten minutes on, a failed export is tried again and, still unusable, the guides are asked anew.
        f.clock = f.clock.addSecs(2);
        QCOMPARE(test::await(f.repo.guides().programmes(p, last, from, to)).pending.size(), 4);
        QCOMPARE(f.server.countPath(u"/xmltv.php"_qs), exportAfterTenMinutes);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.countAction(u"get_simple_data_table"_qs), 20, 10000);
    }

    void viewingState() {
        Fixture f;
        const QString id = u"pl_00000000000000aa"_qs;
        QCOMPARE(test::await(f.repo.viewing().loadState(id)), PlaylistState{});

        // Each call takes the present state and returns the changed one. The result has to be
        // passed on to the next call, because the repository is given the state and a call with an
        // old one would lose the changes made since.
        PlaylistState s = test::await(f.repo.viewing().touchChannel(id, PlaylistState{}, u"10"_qs));
        s = test::await(f.repo.viewing().touchChannel(id, s, u"11"_qs));
        s = test::await(f.repo.viewing().touchChannel(id, s, u"10"_qs));
        s = test::await(f.repo.viewing().touchMovie(id, s, u"100"_qs));
        s = test::await(f.repo.viewing().touchSeries(id, s, u"200"_qs));
        // Channel 10 was touched, then 11, then 10 again. It moves to the front and does not
        // appear twice.
        QCOMPARE(s.recentChannels, (QStringList{u"10"_qs, u"11"_qs}));
        QCOMPARE(s.recentMovies, QStringList{u"100"_qs});
        QCOMPARE(s.recentSeries, QStringList{u"200"_qs});

        // With a length of 100000 ms the positions are easy to read as shares: 50000 is half,
        // 95000 is 95 percent.
        const auto mark = [&](const QString& key, qint64 pos) {
            return WatchMark{.key = key,
                             .playlistId = id,
                             .label = u"x"_qs,
                             .positionMs = pos,
                             .durationMs = 100000,
                             .updatedAt = f.clock};
        };
        s = test::await(f.repo.viewing().saveMark(id, s, mark(u"movie:100"_qs, 50000)));
        s = test::await(f.repo.viewing().saveMark(id, s, mark(u"episode:7"_qs, 40000)));
        QVERIFY(s.marks.contains(u"movie:100"_qs));
        // Close to the end the mark is dropped and the item becomes watched instead, under its id
        // without the prefix: "movie:100" goes into the watched movies as "100". The same items
        // had marks from halfway, so this also shows that the old mark is removed.
        s = test::await(f.repo.viewing().saveMark(id, s, mark(u"movie:100"_qs, 95000)));
        s = test::await(f.repo.viewing().saveMark(id, s, mark(u"episode:7"_qs, 99000)));
        QVERIFY(!s.marks.contains(u"movie:100"_qs));
        QVERIFY(!s.marks.contains(u"episode:7"_qs));
        QVERIFY(s.watchedMovies.contains(u"100"_qs));
        QVERIFY(s.watchedEpisodes.contains(u"7"_qs));
        s = test::await(f.repo.viewing().saveMark(id, s, mark(u"catchup:10:1740859200000"_qs, 1000)));

        // Every change is on disk.
        QCOMPARE(test::await(f.repo.viewing().loadState(id)), s);

        // A damaged file gives the empty state.
        QFile file(f.playlistDir(id) + u"/estado.json"_qs);
        // The JSON breaks off inside a list. Loading must neither throw nor keep a part of it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"recent_channels\": [");
        file.close();
        QCOMPARE(test::await(f.repo.viewing().loadState(id)), PlaylistState{});
    }

    void movieDetailsAreCachedOnDisk() {
        Fixture f;
        f.server.useGenerated(GeneratedSizes{});
        const Playlist p = xtreamOn(f.server);
        const Movie base{.streamId = u"555"_qs, .name = u"Base"_qs, .categoryId = u"20"_qs};

        // The answer is merged over the movie passed in: the name comes from the provider, while
        // the category, which the list gave, stays.
        const Movie first = test::await(f.repo.cache().movieDetails(p, base));
        QCOMPARE(first.name, u"Filme 555 (2021)"_qs);
        QCOMPARE(first.categoryId, u"20"_qs);
        QVERIFY(QFileInfo::exists(f.playlistDir(p.id) + u"/filmes/555.json.gz"_qs));
        QCOMPARE(test::await(f.repo.cache().movieDetails(p, base)), first);
        QCOMPARE(f.server.countAction(u"get_vod_info"_qs), 1);

        // A failed fetch gives the movie as it was and caches nothing.
        const Movie other{.streamId = u"556"_qs, .name = u"Outro"_qs};
        f.server.setDetail(u"get_vod_info"_qs, u"556"_qs, ProviderReply::withStatus(500));
        QCOMPARE(test::await(f.repo.cache().movieDetails(p, other)), other);
        // A good status with a text where an object is expected counts as a failure, just as the
        // 500 does. Both attempts reach the provider, which with the first movie makes 3 requests.
        f.server.setDetail(u"get_vod_info"_qs, u"556"_qs, ProviderReply::json(R"({"info":"wrong"})"));
        QCOMPARE(test::await(f.repo.cache().movieDetails(p, other)), other);
        QVERIFY(!QFileInfo::exists(f.playlistDir(p.id) + u"/filmes/556.json.gz"_qs));
        QCOMPARE(f.server.countAction(u"get_vod_info"_qs), 3);

        // An M3U playlist asks nobody and writes nothing.
        f.server.clearRequests();
        const Playlist list = m3uList(f.server.url(u"/x.m3u"_qs));
        QCOMPARE(test::await(f.repo.cache().movieDetails(list, base)), base);
        QCOMPARE(f.server.requests().size(), 0);
        // Not even an empty folder may be made for the list, which would happen if the path were
        // prepared before the kind of playlist is known.
        QVERIFY(!QFileInfo::exists(f.playlistDir(list.id)));
    }

    void emptyMovieDetailsAreNotCached_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("info empty list") << QByteArray(R"({"info":[],"movie_data":[]})");
        QTest::newRow("info empty list, movie data") << QByteArray(
            R"({"info":[],"movie_data":{"stream_id":"557","name":"Outro nome","container_extension":"mp4"}})");
        QTest::newRow("info empty object") << QByteArray(R"({"info":{},"movie_data":{}})");
        QTest::newRow("nothing") << QByteArray(R"({})");
        QTest::newRow("list") << QByteArray(R"([])");
    }
    void emptyMovieDetailsAreNotCached() {
        QFETCH(QByteArray, answer);
        Fixture f;
        f.server.useGenerated(GeneratedSizes{});
        const Playlist p = xtreamOn(f.server);
        const Movie movie{.streamId = u"557"_qs, .name = u"Sem detalhes"_qs, .categoryId = u"20"_qs};
        const QString file = f.playlistDir(p.id) + u"/filmes/557.json.gz"_qs;

        // A provider that has nothing to say yet: what there is comes back, nothing is kept.
        f.server.setDetail(u"get_vod_info"_qs, u"557"_qs, ProviderReply::json(answer));
        // The name is left unchecked on purpose: the second row sends another name along with its
        // empty details. The id, the category and the missing plot hold for all rows.
        const Movie bare = test::await(f.repo.cache().movieDetails(p, movie));
        QCOMPARE(bare.streamId, movie.streamId);
        QCOMPARE(bare.categoryId, movie.categoryId);
        QVERIFY(!bare.plot);
        QVERIFY(!QFileInfo::exists(file));

        // The next open asks again, and real details are kept from then on.
        f.server.setDetail(u"get_vod_info"_qs, u"557"_qs, ProviderReply::json(generateVodInfo(u"557"_qs)));
        const Movie full = test::await(f.repo.cache().movieDetails(p, movie));
        QVERIFY(full.plot.has_value());
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(test::await(f.repo.cache().movieDetails(p, movie)), full);
        // One request brought the bare answer and one the full details. The third call was
        // answered from the file.
        QCOMPARE(f.server.countAction(u"get_vod_info"_qs), 2);
    }

    void seriesDetailsAreCachedWhenTheyHaveEpisodes() {
        Fixture f;
        f.server.useGenerated(GeneratedSizes{});
        const Playlist p = xtreamOn(f.server);
        const Series base{.seriesId = u"700"_qs, .name = u"Base"_qs};
        const SeriesDetail first = test::await(f.repo.cache().seriesDetails(p, base));
        // A generated series has two seasons and twelve episodes in all, so the answer must hold
        // the episodes and not only the series' own details.
        QCOMPARE(first.seasons(), (QList<int>{1, 2}));
        QCOMPARE(first.totalEpisodes(), 12);
        QCOMPARE(test::await(f.repo.cache().seriesDetails(p, base)), first);
        QCOMPARE(f.server.countAction(u"get_series_info"_qs), 1);

        // Without episodes: not cached, asked again on every visit.
        const Series empty{.seriesId = u"701"_qs, .name = u"Vazia"_qs};
        f.server.setDetail(u"get_series_info"_qs, u"701"_qs,
                           ProviderReply::json(R"({"info":{"name":"V"},"episodes":{}})"));
        QVERIFY(test::await(f.repo.cache().seriesDetails(p, empty)).episodes.isEmpty());
        // Asked twice on purpose: one request for series 700 and two for 701 give the total of 3
        // below.
        QVERIFY(test::await(f.repo.cache().seriesDetails(p, empty)).episodes.isEmpty());
        QCOMPARE(f.server.countAction(u"get_series_info"_qs), 3);

        // Failures reach the screen.
        f.server.setDetail(u"get_series_info"_qs, u"702"_qs, ProviderReply::withStatus(403));
        try {
            test::await(f.repo.cache().seriesDetails(p, Series{.seriesId = u"702"_qs}));
            QFAIL("no failure");
        } catch (const XtreamException& e) {
            QCOMPARE(e.message(), u"Servidor recusou as credenciais."_qs);
        }
        f.server.setDetail(u"get_series_info"_qs, u"703"_qs,
                           ProviderReply::json(R"({"episodes":[[{"id":"1"}]]})"));
        // An episode list in the wrong form reaches the caller as well. This differs from movies,
        // where a failed fetch gives back the movie as it was, because a series page without
        // episodes would have nothing to play.
        QVERIFY_THROWS_EXCEPTION(RecordTypeError,
                                 test::await(f.repo.cache().seriesDetails(p, Series{.seriesId = u"703"_qs})));
    }

    void unsafeIdsStayInsideTheirFolder_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("parent") << u"../../../../escape"_qs;
        QTest::newRow("dot dot") << u".."_qs;
        QTest::newRow("slash") << u"a/b"_qs;
        QTest::newRow("backslash") << u"..\\..\\x"_qs;
        QTest::newRow("absolute") << u"/etc/passwd"_qs;
        QTest::newRow("empty") << QString();
        QTest::newRow("nul") << QString::fromUtf16(u"1\u00002");
        QTest::newRow("blank") << u" "_qs;
        // Upper case, and the name in the next row that begins like a hashed key, are harmless as
        // paths. They are here because the file must still be found again under the same key.
        QTest::newRow("upper case") << u"ABC"_qs;
        QTest::newRow("looks hashed") << u"x.0123"_qs;
        // 300 characters are more than common file systems allow in one name (255), so this id
        // cannot be used as it is.
        QTest::newRow("long") << QString(300, u'9');
        QTest::newRow("accented") << u"ação"_qs;
    }

    void unsafeIdsStayInsideTheirFolder() {
        QFETCH(QString, id);
        Fixture f;
        f.server.useGenerated(GeneratedSizes{});
        const Playlist p = xtreamOn(f.server);
        const Movie movie{.streamId = id, .name = u"M"_qs};
        const Series series{.seriesId = id, .name = u"S"_qs};
        const Movie merged = test::await(f.repo.cache().movieDetails(p, movie));
        QVERIFY(merged.plot.has_value()); // fetched and kept
        QCOMPARE(test::await(f.repo.cache().seriesDetails(p, series)).totalEpisodes(), 12);
        // Read back from the cache, under the same name.
        QCOMPARE(test::await(f.repo.cache().movieDetails(p, movie)), merged);
        // This is the second call for the series. With one request of each kind counted below, the
        // repeated calls must have found their files again by the same key.
        test::await(f.repo.cache().seriesDetails(p, series));
        QCOMPARE(f.server.countAction(u"get_vod_info"_qs), 1);
        QCOMPARE(f.server.countAction(u"get_series_info"_qs), 1);

        const QString dir = f.playlistDir(p.id);
        QStringList files;
        // The whole data folder is searched, hidden files included. A file written elsewhere would
        // be missing from the count of 2, and one left in a wrong place inside would add to it.
        QDirIterator it(f.store.rootPath(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QFileInfo(it.next()).absoluteFilePath();
        QCOMPARE(files.size(), 2);
        // Directory order is not fixed. Both files share the same parent folder, so sorting puts
        // "filmes" before "series".
        files.sort();
        const QString key = CatalogCache::detailFileKey(id);
        QCOMPARE(files[0], QFileInfo(dir + u"/filmes/"_qs + key + u".json.gz"_qs).absoluteFilePath());
        QCOMPARE(files[1], QFileInfo(dir + u"/series/"_qs + key + u".json.gz"_qs).absoluteFilePath());
        // The key is checked together with its ending, since that is the name the store has to
        // accept.
        QVERIFY(LocalStore::isSafeSegment(key + u".json.gz"_qs));
    }

    void detailFileKeys() {
        // Plain ids stay readable as file names. The others are replaced by "x." and 40 more
        // characters, 42 in all, whatever the length of the id.
        QCOMPARE(CatalogCache::detailFileKey(u"1167019"_qs), u"1167019"_qs);
        QCOMPARE(CatalogCache::detailFileKey(u"abc-12_x"_qs), u"abc-12_x"_qs);
        const QString hashed = CatalogCache::detailFileKey(u"../x"_qs);
        QVERIFY(hashed.startsWith(u"x."_qs));
        QCOMPARE(hashed.size(), 42);
        // The same id has to give the same key in each run, or details kept earlier would never be
        // found again.
        QCOMPARE(CatalogCache::detailFileKey(u"../x"_qs), hashed); // deterministic
        QVERIFY(CatalogCache::detailFileKey(u"ABC"_qs) != CatalogCache::detailFileKey(u"abc"_qs));
        QVERIFY(CatalogCache::detailFileKey(u"../y"_qs) != hashed);
    }

    void concurrentSyncsOfOnePlaylistDownloadOnce_data() {
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<bool>("fails");
        QTest::newRow("xtream") << false << false;
        QTest::newRow("m3u") << true << false;
        QTest::newRow("xtream failing") << false << true;
        QTest::newRow("m3u failing") << true << true;
    }
    void concurrentSyncsOfOnePlaylistDownloadOnce() {
        QFETCH(bool, m3u);
        QFETCH(bool, fails);
        Fixture f;
        const QByteArray list = "#EXTM3U\n#EXTINF:-1 group-title=\"A\",Um\nhttp://h/1.ts\n";
        // Slow answers, so the second open arrives while the first download runs.
        if (m3u)
            f.server.setPath(u"/l.m3u"_qs, fails ? ProviderReply{.status = 500, .delayMs = 300}
                                                 : ProviderReply{.body = list, .delayMs = 300});
        else
            f.server.setAction(u"get_live_streams"_qs,
                               fails ? ProviderReply{.status = 500, .delayMs = 300}
                                     : ProviderReply{.body = kLiveStreams, .delayMs = 300});
        const Playlist p = m3u ? m3uList(f.server.url(u"/l.m3u"_qs)) : xtreamOn(f.server);

        std::optional<CatalogLoadResult> results[2];
        int failures = 0;
        int finished = 0;
        QEventLoop loop;
        // The task is awaited inside this coroutine, and the lambda captures by reference. Both
        // the lambda and the two tasks it returns must live until the end, which is why each is
        // kept in a named variable. Exceptions are counted here, as the test needs both outcomes
        // and not just the first failure.
        auto open = [&](int i, QCoro::Task<CatalogLoadResult> task) -> QCoro::Task<void> {
            try {
                results[i] = co_await std::move(task);
            } catch (...) {
                ++failures;
            }
            if (++finished == 2) loop.quit();
        };
        // One call goes through load with force and the other straight to sync, so the sharing has
        // to happen below both of them.
        auto first = open(0, f.repo.cache().load(p, true, AutoUpdatePolicy::daily));
        auto second = open(1, f.repo.cache().sync(p));
        // If both had already finished, quit would have been called before the loop ran and would
        // have no effect; exec would then wait for ever.
        if (finished < 2) loop.exec();

        int downloads = 0;
        for (const RecordedRequest& r : f.server.requests())
            if (m3u ? r.path == u"/l.m3u" : r.action() == u"get_live_streams") ++downloads;
        QCOMPARE(downloads, 1);
        if (fails) {
            // Both callers are told about the one failed download. A caller left waiting would
            // keep the loop from ending.
            QCOMPARE(failures, 2);
            QVERIFY(!QFileInfo::exists(f.playlistDir(p.id) + u"/catalogo.json.gz"_qs));
        } else {
            QCOMPARE(failures, 0);
            QCOMPARE(results[1]->catalog->channels, results[0]->catalog->channels);
            QVERIFY(!results[0]->catalog->channels.isEmpty());
            const std::shared_ptr<const Catalog> onDisk = test::await(f.repo.cache().readCatalog(p.id));
            QVERIFY(onDisk);
            QCOMPARE(onDisk->channels, results[0]->catalog->channels);
        }
        // Nothing half-written stays behind, and a later sync downloads again.
        catalog_records::waitForWrites();
        QDirIterator it(f.store.rootPath(), {u"*.tmp"_qs}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        QVERIFY(!it.hasNext());
        if (!fails) {
            test::await(f.repo.cache().sync(p));
            // The requests were not cleared, so the count starts again from zero over the full
            // list: the shared download and the new one make 2. The finished download must not be
            // handed to later callers.
            downloads = 0;
            for (const RecordedRequest& r : f.server.requests())
                if (m3u ? r.path == u"/l.m3u" : r.action() == u"get_live_streams") ++downloads;
            QCOMPARE(downloads, 2);
        }
    }

    void guideIsCachedForTenMinutes() {
        Fixture f;
        f.server.useGenerated(GeneratedSizes{});
        const Playlist p = xtreamOn(f.server);
        const Channel channel{.streamId = u"10"_qs, .name = u"Globo HD"_qs};
        const ChannelGuide first = test::await(f.repo.guides().guide(p, channel));
        QCOMPARE(first.entries.size(), 12);
        // One second before the limit the kept guide is still the answer.
        f.clock = f.clock.addSecs(599);
        QCOMPARE(test::await(f.repo.guides().guide(p, channel)), first);
        QCOMPARE(f.server.countAction(u"get_simple_data_table"_qs), 1);
        // The last argument forces a request although the guide is fresh. It also starts the ten
        // minutes anew.
        test::await(f.repo.guides().guide(p, channel, true));
        QCOMPARE(f.server.countAction(u"get_simple_data_table"_qs), 2);
        // Exactly 600 seconds after the forced request the guide has run out, so the limit itself
        // already counts as too old.
        f.clock = f.clock.addSecs(600);
        test::await(f.repo.guides().guide(p, channel));
        QCOMPARE(f.server.countAction(u"get_simple_data_table"_qs), 3);

        // Hours later the provider fails: the old guide is still the answer.
        f.server.setAction(u"get_simple_data_table"_qs, ProviderReply::withStatus(502));
        f.clock = f.clock.addSecs(5 * 3600);
        QCOMPARE(test::await(f.repo.guides().guide(p, channel, true)).entries.size(), 12);
        QCOMPARE(f.server.countAction(u"get_simple_data_table"_qs), 4);
        // Without an earlier answer: no entries, no failure.
        const ChannelGuide none = test::await(f.repo.guides().guide(p, Channel{.streamId = u"11"_qs}));
        QCOMPARE(none.channelId, u"11"_qs);
        QVERIFY(none.entries.isEmpty());
        // An empty guide is cached too.
        f.server.setAction(u"get_simple_data_table"_qs, ProviderReply::json(R"({"epg_listings":[]})"));
        test::await(f.repo.guides().guide(p, Channel{.streamId = u"12"_qs}));
        test::await(f.repo.guides().guide(p, Channel{.streamId = u"12"_qs}));
        QCOMPARE(f.server.countAction(u"get_simple_data_table"_qs), 6);

        // M3U playlists have no guide and ask nobody.
        f.server.clearRequests();
        QVERIFY(test::await(f.repo.guides().guide(m3uList(u"http://127.0.0.1:1/x.m3u"_qs), channel))
                    .entries.isEmpty());
        QCOMPARE(f.server.requests().size(), 0);
    }

    void guideAnywhereLooksInOtherXtreamPlaylists() {
        Fixture f;
        ProviderServer other;
        QVERIFY(other.start());
        other.useGenerated(GeneratedSizes{});
        // An empty list is a proper answer without programmes. The search must go on to the next
        // playlist after it and not stop there.
        f.server.setAction(u"get_simple_data_table"_qs, ProviderReply::json("[]"));
        const Playlist open = m3uList(u"http://127.0.0.1:1/x.m3u"_qs, u"pl_0000000000000001"_qs);
        const Playlist first = xtreamOn(f.server, u"pl_0000000000000002"_qs); // has the channel, no guide
        const Playlist noCache = xtreamOn(other, u"pl_0000000000000003"_qs);  // skipped
        const Playlist second = xtreamOn(other, u"pl_0000000000000004"_qs);   // has it with a guide
        const Playlist m3uOther = m3uList(u"http://127.0.0.1:1/y.m3u"_qs, u"pl_0000000000000005"_qs);
        f.writeCatalog(first.id, channelsCatalog({u"Outro"_qs, u"GLOBO"_qs}, u"a"_qs));
        f.writeCatalog(second.id, channelsCatalog({u"Globo FHD"_qs, u"Globo"_qs}, u"b"_qs));
        f.writeCatalog(m3uOther.id, channelsCatalog({u"Globo"_qs}, u"m"_qs));
        f.writeCatalog(open.id, channelsCatalog({u"Globo HD"_qs}, u"o"_qs));

        const Channel asked{.streamId = u"o1"_qs, .name = u"Globo HD"_qs};
        // The order of the list is the order of the search. The open playlist and the other M3U
        // list have no guide to ask for, the first account answers empty, one has no cache file,
        // and the last one delivers.
        const ChannelGuide g =
            test::await(f.repo.guides().guideAnywhere({open, m3uOther, first, noCache, second}, asked, open));
        // The programmes come from channel b1 of another playlist, but the guide carries the id of
        // the channel that was asked for, so the caller can use it as its own.
        QCOMPARE(g.channelId, u"o1"_qs);
        QCOMPARE(g.entries.size(), 12);
        QCOMPARE(f.server.countAction(u"get_simple_data_table"_qs), 1);
        QCOMPARE(f.server.requests().front().param(u"stream_id"_qs), u"a2"_qs);
        // The playlist without a cache file points at this same server, so a request made for it
        // would be counted here.
        QCOMPARE(other.requests().size(), 1);
        // Case and quality marks do not count when names are compared: "Globo FHD" and "Globo"
        // both fit "Globo HD", and the first of them in the catalog is taken.
        QCOMPARE(other.requests().front().param(u"stream_id"_qs), u"b1"_qs);

        // A name without a key finds nothing elsewhere.
        QVERIFY(test::await(f.repo.guides().guideAnywhere(
                                {second}, Channel{.streamId = u"z"_qs, .name = u"HD"_qs}, open))
                    .entries.isEmpty());
    }

    // Indexes prepared for the other playlists answer a zap without reading their files again: the files
    // are overwritten with noise that keeps their size and time, and the look-ups still find the channels.
    // Right after a sync the index comes from the catalog in memory, so even a garbled file gives the right
    // index; a file really rewritten is read again.
    void preparedIndexesAnswerWithoutDecoding() {
        Fixture f;
        const Playlist open = xtreamOn(f.server, u"pl_0000000000000001"_qs);
        const Playlist a = xtreamOn(f.server, u"pl_0000000000000002"_qs);
        const Playlist b = m3uList(u"http://127.0.0.1:1/y.m3u"_qs, u"pl_0000000000000004"_qs);
        const Playlist none = xtreamOn(f.server, u"pl_0000000000000003"_qs);
        f.writeCatalog(a.id, channelsCatalog({u"Globo"_qs}, u"a"_qs));
        f.writeCatalog(b.id, channelsCatalog({u"SBT"_qs, u"globo"_qs}, u"b"_qs));
        // Held as the open catalog is held by its screens.
        const CatalogLoadResult synced = test::await(f.repo.cache().sync(open));
        const auto cacheOf = [&](const Playlist& p) { return f.playlistDir(p.id) + u"/catalogo.json.gz"_qs; };
        // Garbled before the index is made, unlike the other two files. If the preparation read
        // this file, it could not find the channels asked for later.
        QVERIFY(test::garbleKeepingStamp(cacheOf(open)));

        test::await(f.repo.index().prepareChannelIndexes({none, open, a, b}));
        for (const Playlist& p : {open, a, b})
            QVERIFY2(f.repo.index()._hasChannelIndex(p.id), qPrintable(p.id));
        QVERIFY(!f.repo.index()._hasChannelIndex(none.id));
        QVERIFY(test::garbleKeepingStamp(cacheOf(a)));
        QVERIFY(test::garbleKeepingStamp(cacheOf(b)));

        const auto found = [&](const QString& name, const QString& openId) {
            QStringList ids;
            const Channel ch{.streamId = u"x"_qs, .name = name};
            for (const AlternativeSource& s :
                 test::await(f.repo.index().alternativesFor(ch, openId, {open, none, a, b})))
                ids << s.playlist.id + u':' + s.channel.streamId;
            return ids;
        };
        // The result follows the order of the playlists passed in, without the open one and
        // without the one that has no cache. "Globo HD" fits a1 and, despite the lower case, b2.
        QCOMPARE(found(u"Globo HD"_qs, open.id), (QStringList{a.id + u":a1"_qs, b.id + u":b2"_qs}));
        // The synced playlist's channels come from the catalog it synced.
        QCOMPARE(found(u"Record"_qs, a.id), QStringList{open.id + u":12"_qs});

        f.writeCatalog(a.id, channelsCatalog({u"Record"_qs, u"Globo FHD"_qs}, u"c"_qs));
        // Writing through the store makes the prepared index out of date at once, before anyone
        // looks up a channel.
        QVERIFY(!f.repo.index()._hasChannelIndex(a.id));
        QCOMPARE(found(u"Globo"_qs, open.id), (QStringList{a.id + u":c2"_qs, b.id + u":b2"_qs}));
    }

    void alternatives() {
        Fixture f;
        const Playlist open = xtreamOn(f.server, u"pl_0000000000000001"_qs);
        const Playlist a = xtreamOn(f.server, u"pl_0000000000000002"_qs);
        const Playlist none = xtreamOn(f.server, u"pl_0000000000000003"_qs);
        const Playlist b = m3uList(u"http://127.0.0.1:1/y.m3u"_qs, u"pl_0000000000000004"_qs);
        const Playlist c = xtreamOn(f.server, u"pl_0000000000000005"_qs);
        f.writeCatalog(open.id, channelsCatalog({u"Globo HD"_qs}, u"o"_qs));
        f.writeCatalog(a.id, channelsCatalog({u"Globo"_qs, u"GLOBO FHD"_qs}, u"a"_qs));
        f.writeCatalog(b.id, channelsCatalog({u"SBT"_qs, u"globo"_qs}, u"b"_qs));
        f.writeCatalog(c.id, channelsCatalog({u"Record"_qs}, u"c"_qs));

        const Channel ch{.streamId = u"o1"_qs, .name = u"Globo HD"_qs};
        // The playlists are passed in a mixed order to show that it is kept: b comes before a in
        // the answer. Each playlist gives one channel at most, so a offers a1 and not also its FHD
        // version.
        const QList<AlternativeSource> alts =
            test::await(f.repo.index().alternativesFor(ch, open.id, {c, b, open, none, a}));
        QCOMPARE(alts.size(), 2);
        QCOMPARE(alts[0].playlist.id, b.id);
        QCOMPARE(alts[0].channel.streamId, u"b2"_qs);
        QCOMPARE(alts[1].playlist.id, a.id);
        QCOMPARE(alts[1].channel.streamId, u"a1"_qs);
        // A name made up of a quality mark alone leaves nothing to compare by. Without this rule
        // such a channel would match all others of its kind.
        QVERIFY(test::await(f.repo.index().alternativesFor(Channel{.name = u"HD"_qs}, open.id, {a, b}))
                    .isEmpty());
        QCOMPARE(f.server.requests().size(), 0);
    }

    // Another playlist's channel is adult there when its provider flags it or when it sits in a category
    // whose name is adult (the lock hides such a source while adult content is locked).
    void alternativesCarryTheirAdultMark() {
        Fixture f;
        const Playlist open = xtreamOn(f.server, u"pl_0000000000000001"_qs);
        // The flag and the category name are set independently, so each of the two reasons can be
        // tested without the other.
        const auto catalogWith = [](const QString& prefix, const QString& categoryName, bool flagged) {
            Catalog c = channelsCatalog({u"Canal Noite"_qs}, prefix);
            c.liveCategories = {ContentCategory{.categoryId = u"7"_qs, .categoryName = categoryName}};
            c.channels[0].categoryId = u"7"_qs;
            c.channels[0].isAdult = flagged;
            return c;
        };
        struct Case {
            QString id, categoryName;
            bool flagged, adult;
        };
        const QList<Case> cases = {
            {u"pl_0000000000000002"_qs, u"Adultos"_qs, false, true},
            {u"pl_0000000000000003"_qs, u"XXX 18+"_qs, false, true},
            {u"pl_0000000000000004"_qs, u"Filmes"_qs, true, true},
            {u"pl_0000000000000005"_qs, u"Filmes"_qs, false, false},
        };
        QList<Playlist> playlists{open};
        for (const Case& c : cases) {
            playlists.append(xtreamOn(f.server, c.id));
            f.writeCatalog(c.id, catalogWith(c.id.right(1), c.categoryName, c.flagged));
        }
        const Channel ch{.streamId = u"o1"_qs, .name = u"Canal Noite HD"_qs};
        const QList<AlternativeSource> alts =
            test::await(f.repo.index().alternativesFor(ch, open.id, playlists));
        // All four are returned, adult or not. The look-up only marks them, and hiding them is
        // left to the caller.
        QCOMPARE(alts.size(), cases.size());
        for (int i = 0; i < cases.size(); ++i) {
            QCOMPARE(alts[i].playlist.id, cases[i].id);
            QVERIFY2(alts[i].adult == cases[i].adult, qPrintable(cases[i].categoryName));
        }
    }

    // The channels of other playlists are kept in memory between zaps, but always those of the cache file
    // as it is now: a rewritten, damaged or removed file is never answered from what was kept.
    void alternativesFollowTheCacheFile() {
        Fixture f;
        const Playlist open = xtreamOn(f.server, u"pl_0000000000000001"_qs);
        const Playlist a = xtreamOn(f.server, u"pl_0000000000000002"_qs);
        const Channel ch{.streamId = u"o1"_qs, .name = u"Globo HD"_qs};
        const auto found = [&] {
            QStringList ids;
            for (const AlternativeSource& s :
                 test::await(f.repo.index().alternativesFor(ch, open.id, {open, a})))
                ids << s.channel.streamId;
            return ids;
        };
        Catalog first = channelsCatalog({u"SBT"_qs, u"Globo"_qs}, u"a"_qs);
        first.movies = {Movie{.streamId = u"m1"_qs, .name = u"Filme"_qs}};
        f.writeCatalog(a.id, first);
        QCOMPARE(found(), QStringList{u"a2"_qs});
        // The second call can be answered from what the first one kept, and has to give the same.
        QCOMPARE(found(), QStringList{u"a2"_qs});

        f.writeCatalog(a.id, channelsCatalog({u"Globo FHD"_qs, u"Record"_qs, u"Globo"_qs}, u"b"_qs));
        // The new file has two fitting channels, and the first in its order wins. The prefix b
        // shows that the answer does not come from the earlier content.
        QCOMPARE(found(), QStringList{u"b1"_qs});

        f.writeCatalog(a.id, channelsCatalog({u"Record"_qs}, u"c"_qs));
        QCOMPARE(found(), QStringList());

        f.writeCatalog(a.id, channelsCatalog({u"Globo"_qs}, u"d"_qs));
        QCOMPARE(found(), QStringList{u"d1"_qs});
        // The file is gone but channels from it were just in use. A missing file has to end in an
        // empty answer, not in the last known one.
        test::await(f.store.clearCatalogCache({a.id}));
        QCOMPARE(found(), QStringList());
        QCOMPARE(f.server.requests().size(), 0);
    }

    void searchIn() {
        Catalog c;
        c.liveCategories = {ContentCategory{.categoryId = u"1"_qs, .categoryName = u"Adultos"_qs}};
        c.movieCategories = {ContentCategory{.categoryId = u"2"_qs, .categoryName = u"XXX"_qs},
                             ContentCategory{.categoryId = u"3"_qs, .categoryName = u"Drama"_qs}};
        c.seriesCategories = {ContentCategory{.categoryId = u"4"_qs, .categoryName = u"+18 Séries"_qs}};
        // Fifty matching channels and fifty matching movies exceed the default limit. Item 0 is
        // adult through its live category, item 1 through its movie category and item 2 through
        // its own flag, so each reason shows at a known place in the results.
        for (int i = 0; i < 50; ++i) {
            c.channels.append(Channel{.streamId = QString::number(i),
                                      .name = u"Canal Noite %1"_qs.arg(i),
                                      .categoryId = i == 0 ? u"1"_qs : u"9"_qs});
            c.movies.append(Movie{.streamId = QString::number(i),
                                  .name = u"NOITE %1"_qs.arg(i),
                                  .streamIcon = u"m.jpg"_qs,
                                  .categoryId = i == 1 ? u"2"_qs : u"3"_qs,
                                  .isAdult = i == 2});
        }
        c.series.append(Series{
            .seriesId = u"s"_qs, .name = u"Boa noite"_qs, .cover = u"s.jpg"_qs, .categoryId = u"4"_qs});
        c.series.append(Series{.seriesId = u"t"_qs, .name = u"Dia"_qs});
        const Playlist p{.id = u"pl_1"_qs, .name = u"Minha"_qs};

        const QList<SearchHit> hits = CrossPlaylistIndex::searchIn(c, p, u"  nOiTe "_qs);
        // Each section is cut at 40 by itself: 40 channels, 40 movies and 1 series make 81. The
        // positions 0, 40 and 80 used below are the starts of the three sections. The query also
        // has spaces around it and mixed case, neither of which may matter.
        QCOMPARE(hits.size(), 81);
        QCOMPARE(hits[0].section, CatalogSection::live);
        QCOMPARE(hits[40].section, CatalogSection::movies);
        QCOMPARE(hits[80].section, CatalogSection::series);
        QCOMPARE(hits[0].title, u"Canal Noite 0"_qs);
        QCOMPARE(hits[0].playlistName, u"Minha"_qs);
        QVERIFY(hits[0].channel && !hits[0].movie);
        QCOMPARE(hits[40].image, u"m.jpg"_qs);
        QCOMPARE(hits[80].image, u"s.jpg"_qs);
        QList<bool> adult;
        for (const SearchHit& h : hits)
            adult << h.adult;
        QVERIFY(adult[0] && !adult[1]);                // channel in an adult category
        QVERIFY(!adult[40] && adult[41] && adult[42]); // movie category, movie flag
        QVERIFY(adult[80]);
        // With a limit of 15 the sum is 15 + 15 + 1 = 31, so the limit holds per section and not
        // for the whole result.
        QCOMPARE(CrossPlaylistIndex::searchIn(c, p, u"noite"_qs, 15).size(), 31);
        // After trimming, one letter is left, which is too short to search for. The two letters of
        // the next query are enough.
        QVERIFY(CrossPlaylistIndex::searchIn(c, p, u" n "_qs).isEmpty());
        QCOMPARE(CrossPlaylistIndex::searchIn(c, p, u"ia"_qs).size(), 1); // "Dia"; accents are not folded
    }

    void searchEverywhere() {
        Fixture f;
        const Playlist open{.id = u"pl_0000000000000001"_qs, .name = u"Aberta"_qs};
        const Playlist other{.id = u"pl_0000000000000002"_qs, .name = u"Outra"_qs};
        const Playlist empty{.id = u"pl_0000000000000003"_qs, .name = u"Vazia"_qs};
        const Playlist none{.id = u"pl_0000000000000004"_qs, .name = u"Sem"_qs};
        QStringList many;
        for (int i = 0; i < 30; ++i)
            many << u"Globo %1"_qs.arg(i);
        f.writeCatalog(other.id, channelsCatalog(many, u"g"_qs));
        // The category is called "Globo", but it has no channels. Only items are searched, so this
        // playlist adds nothing.
        Catalog onlyCategories;
        onlyCategories.liveCategories = {ContentCategory{.categoryId = u"1"_qs, .categoryName = u"Globo"_qs}};
        f.writeCatalog(empty.id, onlyCategories);
        // On disk the open playlist holds something else: the open catalog is what counts.
        f.writeCatalog(open.id, channelsCatalog({u"Globo velho"_qs}, u"d"_qs));
        auto openCatalog = std::make_shared<const Catalog>(channelsCatalog({u"Globo novo"_qs}, u"n"_qs));

        const QList<SearchHit> hits = test::await(
            f.repo.index().searchEverywhere(openCatalog, open.id, {other, none, empty, open}, u"glob"_qs));
        // The 30 matches in the other playlist are cut to 15, and the open one adds 1. The
        // playlist without a cache file and the one with only categories add none, and the hits
        // keep the order of the list passed in.
        QCOMPARE(hits.size(), 16);
        QCOMPARE(hits[0].playlistId, other.id);
        QCOMPARE(hits[15].playlistId, open.id);
        QCOMPARE(hits[15].title, u"Globo novo"_qs);
        QVERIFY(
            test::await(f.repo.index().searchEverywhere(openCatalog, open.id, {open}, u" g "_qs)).isEmpty());
        // No open playlist: every catalog from disk.
        const QList<SearchHit> fromDisk =
            test::await(f.repo.index().searchEverywhere(Catalog::empty(), std::nullopt, {open}, u"globo"_qs));
        QCOMPARE(fromDisk.size(), 1);
        QCOMPARE(fromDisk[0].title, u"Globo velho"_qs);
    }
};

// Supplies a main with a QCoreApplication and no graphical parts; the network requests need its
// event loop. The .moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestCatalogRepository)
#include "test_catalog_repository.moc"
