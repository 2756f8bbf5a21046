// A catalog sync people can watch, against a real local provider that sends its answers at a known rate:
// the stages and figures it reports, a cancel at every stage (the files stay as they were, byte for byte,
// and no temporary file is left), a provider that stops sending, a 429/503 with Retry-After, and the
// account's connection limit as the provider counts it.

#include "blocs/catalog_cubit.h"
#include "repositories/catalog_records.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/secret_box.h"
#include "repositories/sync_control.h"
#include "repositories/xtream_client.h"
#include "support/provider_server.h"
#include "support/test_env.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

#include <map>
#include <vector>

using namespace orbanix;
using namespace orbanix::test;
using namespace std::chrono_literals;

namespace {

// Runs catalogue syncs through a real repository, store and network stack against a provider on
// the local machine, and checks what observers see while a sync runs and what is left once it
// ends. A Fixture wires these parts together and sets the provider's answers; a test then changes
// the pace or one answer, starts a sync, and reads a SyncControl, the files on disk or the
// provider's request counts. The control carries data both ways: stages and figures come out of
// it, and a cancel goes in. Handlers therefore have to be connected before the sync starts. The
// last two tests go one layer up, to the cubit's state, and one down, to the connection gate
// alone.
constexpr GeneratedSizes kSmall{.channels = 800,
                                .movies = 800,
                                .series = 400,
                                .liveCategories = 8,
                                .movieCategories = 8,
                                .seriesCategories = 6};
// 16 KB every 20 ms: about 800 KB/s.
constexpr int kChunk = 16 * 1024;
// The pace sits far below the 1 s stall limit set in Fixture, so a trickled answer is slow without
// counting as stalled.
constexpr int kChunkMs = 20;

// The order matters: it is the exact sequence a successful sync must report, and the cancel test
// makes one row from each entry.
const QList<SyncStage> kXtreamStages = {
    SyncStage::signingIn, SyncStage::liveCategories,   SyncStage::liveChannels, SyncStage::movieCategories,
    SyncStage::movies,    SyncStage::seriesCategories, SyncStage::series,       SyncStage::writingCache};
const QList<SyncStage> kM3uStages = {SyncStage::downloading, SyncStage::reading, SyncStage::writingCache};

// Builds the list from the index alone, so its bytes are the same in each run. With 3000 entries
// it comes to about 264 KB, which at a quarter chunk (4096 bytes) every 20 ms takes 65 chunks, or
// about 1.3 s. That leaves room for several progress figures before the answer is complete.
QByteArray generatedM3u(int entries) {
    QByteArray out = "#EXTM3U\n";
    for (int i = 0; i < entries; ++i)
        out += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i) + "\" group-title=\"Grupo " +
               QByteArray::number(i % 7) + "\",Canal " + QByteArray::number(i) + "\nhttp://127.0.0.1/live/" +
               QByteArray::number(i) + ".ts\n";
    return out;
}

// Members are built in declaration order, and that order is needed: store takes its path from
// home, both clients take the network manager, and repo takes store and both clients. Destruction
// runs the other way, so repo goes before the things it was built from.
struct Fixture {
    TempHome home;
    LocalStore store{home.path() + u"/data"_qs};
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    CatalogRepository repo{store, xtream, m3u};
    ProviderServer server;
    XtreamListAnswers lists = generateXtreamLists(kSmall);
    QByteArray m3uText = generatedM3u(3000);

    // The stall limit is cut to 1 s so that the stall tests end quickly. The provider starts with
    // a limit of one connection and whole, unthrottled answers; tests that need something else
    // change it afterwards.
    Fixture() {
        if (!server.start()) qFatal("provider server did not start");
        xtream.setStallLimit(1s);
        m3u.setStallLimit(1s);
        server.setMaxConnections(1);
        serve(false, true);
    }

    // The six lists and the M3U file, sent whole at once or trickled at the known rate.
    void serve(bool throttled, bool withLength) {
        for (const QString& action : ProviderServer::kListActions)
            server.setAction(action, ProviderReply{.body = lists.forAction(action),
                                                   .chunkBytes = throttled ? kChunk : 0,
                                                   .chunkIntervalMs = throttled ? kChunkMs : 0,
                                                   .sendLength = withLength});
        // The list goes out in quarter chunks because it is a single answer of about 264 KB; with
        // full 16 KB chunks it would be over in roughly a third of a second, leaving few figures
        // to look at.
        server.setPath(u"/lista.m3u"_qs, ProviderReply{.body = m3uText,
                                                       .contentType = "audio/x-mpegurl",
                                                       .chunkBytes = throttled ? kChunk / 4 : 0,
                                                       .chunkIntervalMs = throttled ? kChunkMs : 0,
                                                       .sendLength = withLength});
    }

    // The host comes from the running server, so this is only useful after start(). The fixed id
    // makes repeated calls name the same playlist, and maxConnections matches the limit the
    // constructor gave the provider.
    Playlist xtreamPlaylist() const {
        return Playlist{.id = u"pl_00000000000000aa"_qs,
                        .name = u"Casa"_qs,
                        .kind = PlaylistKind::xtream,
                        .host = server.host(),
                        .username = u"user1"_qs,
                        .password = u"pass1"_qs,
                        .maxConnections = 1};
    }
    Playlist m3uPlaylist() const {
        return Playlist{.id = u"pl_00000000000000bb"_qs,
                        .name = u"Lista"_qs,
                        .kind = PlaylistKind::m3u,
                        .m3uUrl = server.url(u"/lista.m3u"_qs)};
    }

    // Every file under the data folder, by path, with its bytes.
    std::map<QString, QByteArray> files() const {
        std::map<QString, QByteArray> out;
        // Hidden files are included so that a temporary file whose name starts with a dot is found
        // too.
        QDirIterator it(store.rootPath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Keys are relative to the root and keep their leading slash, as in
            // "/listas/<id>/catalogo.bin".
            out[path.mid(store.rootPath().size())] = readFile(path);
        }
        return out;
    }
};

// Everything a sync told: its stages in order and every figure it showed, with when it showed them.
struct Recorder {
    struct Shown {
        SyncProgress progress;
        qint64 atMs;
    };
    QList<SyncStage> stages;
    QList<Shown> shown;
    QElapsedTimer clock;

    // Both handlers capture this, so a recorder must stay in place for as long as the control can
    // emit. The clock starts here, before the sync, and gives the figures a common time base.
    explicit Recorder(SyncControl& control) {
        clock.start();
        QObject::connect(&control, &SyncControl::stageEntered, &control,
                         [this](SyncStage s) { stages.append(s); });
        QObject::connect(&control, &SyncControl::progressChanged, &control, [this, &control] {
            shown.append({control.progress(), clock.elapsed()});
        });
    }
};

// Comparing joined names instead of the lists makes a failed check print the two sequences in
// words.
QString stageNames(const QList<SyncStage>& stages) {
    QStringList out;
    for (SyncStage s : stages)
        out << syncStageName(s);
    return out.join(u", "_qs);
}

} // namespace

// Lets these types be used as test data columns. The macro has to stand at global scope, outside
// the namespaces of the types it names.
Q_DECLARE_METATYPE(orbanix::SyncStage)
Q_DECLARE_METATYPE(orbanix::test::ProviderReply)

class TestSyncProgress : public QObject {
    Q_OBJECT

private slots:
    void stagesAndFigures_data() {
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<bool>("withLength");
        QTest::newRow("xtream, with length") << false << true;
        QTest::newRow("xtream, without length") << false << false;
        QTest::newRow("m3u, with length") << true << true;
        QTest::newRow("m3u, without length") << true << false;
    }
    // The stages come in order, each once; within a stage the bytes never go back and never pass the
    // answer's length, which is known exactly when the provider sent it; without it a rate shows; and
    // the screens are told at most ten times a second.
    void stagesAndFigures() {
        QFETCH(bool, m3u);
        QFETCH(bool, withLength);
        Fixture f;
        // The answers have to trickle: sent whole, they could finish between two progress updates
        // and no partial figure would be seen.
        f.serve(true, withLength);
        const Playlist p = m3u ? f.m3uPlaylist() : f.xtreamPlaylist();
        const auto control = std::make_shared<SyncControl>();
        Recorder rec(*control);
        const CatalogLoadResult r = await(f.repo.cache().sync(p, control));
        QVERIFY(!r.catalog->channels.isEmpty());
        QCOMPARE(stageNames(rec.stages), stageNames(m3u ? kM3uStages : kXtreamStages));

        // Only stages that receive an answer have a length here. Signing in, reading and writing
        // the cache are absent, and the loop below skips the byte checks for them.
        const std::map<SyncStage, qint64> lengths =
            m3u ? std::map<SyncStage, qint64>{{SyncStage::downloading, f.m3uText.size()}}
                : std::map<SyncStage, qint64>{{SyncStage::liveCategories, f.lists.liveCategories.size()},
                                              {SyncStage::liveChannels, f.lists.liveStreams.size()},
                                              {SyncStage::movieCategories, f.lists.vodCategories.size()},
                                              {SyncStage::movies, f.lists.vodStreams.size()},
                                              {SyncStage::seriesCategories, f.lists.seriesCategories.size()},
                                              {SyncStage::series, f.lists.series.size()}};
        bool sawRate = false;
        bool sawPartial = false;
        for (qsizetype i = 0; i < rec.shown.size(); ++i) {
            const SyncProgress& now = rec.shown[i].progress;
            if (i > 0) {
                const Recorder::Shown& before = rec.shown[i - 1];
                // Ten updates a second means 100 ms between them; the check accepts 90 to allow
                // for timer jitter, since the times are taken when the signal arrives.
                QVERIFY2(rec.shown[i].atMs - before.atMs >= 90,
                         qPrintable(u"two updates %1 ms apart"_qs.arg(rec.shown[i].atMs - before.atMs)));
                // Stages are compared by their position in the recorded list, so a late figure
                // from an earlier stage fails here. Bytes are compared only within one stage,
                // because each new answer starts counting again.
                QVERIFY(rec.stages.indexOf(now.stage) >= rec.stages.indexOf(before.progress.stage));
                if (now.stage == before.progress.stage) QVERIFY(now.bytes >= before.progress.bytes);
            }
            const auto length = lengths.find(now.stage);
            if (length == lengths.end()) continue;
            QVERIFY(now.bytes <= length->second);
            // Without a length the whole is known only once it has all come.
            if (now.bytes > 0 && withLength) QCOMPARE(now.total, length->second);
            // A total of -1 means the length is not known. The one other value accepted is the
            // full length, and only when the bytes received have reached it too.
            if (now.bytes > 0 && !withLength)
                QVERIFY(now.total == -1 || (now.total == now.bytes && now.bytes == length->second));
            if (now.bytes > 0 && now.bytes < length->second) sawPartial = true;
            if (now.rate > 0) sawRate = true;
            if (now.total > 0) QVERIFY(now.fraction() >= 0 && now.fraction() <= 1);
        }
        // The checks in the loop would also pass if no figure had been shown, so these two flags
        // prove that the sync did report a partial answer and a rate.
        QVERIFY2(sawPartial, "no figure was shown while an answer was still arriving");
        QVERIFY(sawRate);
    }

    void cancelAtEachStage_data() {
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<SyncStage>("stage");
        QTest::addColumn<bool>("midStage"); // once bytes of the stage arrived, else as it begins
        for (SyncStage s : kXtreamStages) {
            // Only the long lists are cancelled midway. A category list has 8 or 6 entries and can
            // arrive in full between two updates, so a figure with part of it received cannot be
            // counted on.
            const bool big = s == SyncStage::liveChannels || s == SyncStage::movies || s == SyncStage::series;
            QTest::addRow("xtream, %s", qPrintable(syncStageName(s))) << false << s << big;
        }
        for (SyncStage s : kM3uStages)
            QTest::addRow("m3u, %s", qPrintable(syncStageName(s)))
                << true << s << (s == SyncStage::downloading);
    }
    // A cancel at any stage ends the sync with SyncCancelled and leaves the cache file, its records form,
    // the viewing state and the configuration byte for byte as they were, with no file added.
    void cancelAtEachStage() {
        QFETCH(bool, m3u);
        QFETCH(SyncStage, stage);
        QFETCH(bool, midStage);
        Fixture f;
        const Playlist p = m3u ? f.m3uPlaylist() : f.xtreamPlaylist();
        // The first sync runs at full speed and fills the cache, so that the cancelled one has
        // something it could damage. Its background writes must finish before the snapshot, or
        // they would look like changes made by the second sync.
        await(f.repo.cache().sync(p));
        catalog_records::waitForWrites();
        // These two files are written by hand after the sync, so their exact bytes are known and
        // any rewrite of them, even one with the same meaning, shows in the comparison.
        writeFile(f.store.playlistDir(p.id) + u"/estado.json"_qs, R"({"favorite_channels":["1"]})");
        writeFile(f.store.rootPath() + u"/config.json"_qs, R"({"version":4,"settings":{},"playlists":[]})");
        const std::map<QString, QByteArray> before = f.files();
        // Both forms of the catalogue must be in the snapshot; otherwise the final comparison
        // could hold simply because there was nothing to lose.
        QVERIFY(before.count(u"/listas/"_qs + p.id + u"/catalogo.bin"_qs));
        QVERIFY(before.count(u"/listas/"_qs + p.id + u"/catalogo.json.gz"_qs));

        f.serve(true, true);
        const auto control = std::make_shared<SyncControl>();
        // The handlers belong to the control itself, so they capture a plain pointer. A captured
        // shared_ptr would form a cycle and the control would never be freed.
        SyncControl* c = control.get();
        bool cancelledWhileReceiving = false;
        QObject::connect(c, &SyncControl::stageEntered, c, [c, stage, midStage](SyncStage s) {
            if (s == stage && !midStage) c->cancel();
        });
        QObject::connect(c, &SyncControl::progressChanged, c, [&, c] {
            const SyncProgress now = c->progress();
            // The test for cancelled() keeps the result of the first matching figure. Without it,
            // a later figure could overwrite cancelledWhileReceiving after the cancel had been
            // asked for.
            if (midStage && now.stage == stage && now.bytes > 0 && !c->cancelled()) {
                cancelledWhileReceiving = now.total < 0 || now.bytes < now.total;
                c->cancel();
            }
        });
        QVERIFY_THROWS_EXCEPTION(SyncCancelled, await(f.repo.cache().sync(p, control)));
        // The control still names the stage it was cancelled in, which shows that the sync did not
        // enter another one afterwards.
        QCOMPARE(c->stage(), stage);
        if (midStage) QVERIFY(cancelledWhileReceiving);
        // Waits for background writes and then runs the event loop for another 50 ms, so that work
        // finishing after the exception has its chance to touch the files before they are read.
        catalog_records::waitForWrites();
        QTest::qWait(50);
        const std::map<QString, QByteArray> after = f.files();
        // New paths are listed first so that a failure names them; the comparison of the whole
        // maps then also catches changed bytes and files that have gone.
        QStringList added;
        for (const auto& [path, bytes] : after)
            if (!before.count(path)) added << path;
        QVERIFY2(added.isEmpty(), qPrintable(added.join(u", "_qs)));
        QVERIFY(after == before);
    }

    void stalledAnswerFailsNamingItsStage_data() {
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<QString>("action");
        QTest::addColumn<SyncStage>("stage");
        QTest::addColumn<QString>("message");
        QTest::newRow("movies") << false << u"get_vod_streams"_qs << SyncStage::movies
                                << u"O provedor parou de responder enquanto enviava os filmes."_qs;
        QTest::newRow("series, before any byte")
            << false << u"get_series"_qs << SyncStage::series
            << u"O provedor parou de responder enquanto enviava as séries."_qs;
        QTest::newRow("m3u list") << true << QString() << SyncStage::downloading
                                  << u"O provedor parou de responder enquanto enviava a lista."_qs;
    }
    // A provider that stops sending fails the stage it stalled in (the stall limit here is 1 s), with the
    // message naming what it was sending, long before any whole-answer deadline.
    void stalledAnswerFailsNamingItsStage() {
        QFETCH(bool, m3u);
        QFETCH(QString, action);
        QFETCH(SyncStage, stage);
        QFETCH(QString, message);
        Fixture f;
        // One row covers a provider that goes quiet before the body begins; the others stop after
        // 2000 bytes, a small part of the list (the M3U text is about 264 KB).
        const bool beforeAnyByte = action == u"get_series";
        ProviderReply stalls{.stallAfter = beforeAnyByte ? 0 : 2000};
        if (m3u) {
            stalls.body = f.m3uText;
            f.server.setPath(u"/lista.m3u"_qs, stalls);
        } else {
            stalls.body = f.lists.forAction(action);
            f.server.setAction(action, stalls);
        }
        const auto control = std::make_shared<SyncControl>();
        QElapsedTimer clock;
        clock.start();
        try {
            await(f.repo.cache().sync(m3u ? f.m3uPlaylist() : f.xtreamPlaylist(), control));
            // Reached only if the sync returns normally. An exception of another type is not
            // caught here and fails the test as well.
            QFAIL("the sync ended without the stalled answer");
        } catch (const ProviderStalled& e) {
            QCOMPARE(e.stage(), stage);
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        // The two bounds together show that the 1 s stall limit ended the sync: under 900 ms it
        // would have given up too early, and at 5 s or more something else would have stopped it.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(clock.elapsed() >= 900);
    }

    void retryAfterIsHonoured_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("429") << 429;
        QTest::newRow("503") << 503;
    }
    // A 429 or 503 with Retry-After is asked again once that time has passed, and the sync goes on.
    void retryAfterIsHonoured() {
        QFETCH(int, status);
        Fixture f;
        ProviderReply busy = ProviderReply::withStatus(status, "slow down");
        busy.headers = {{"Retry-After", "1"}};
        // The busy reply is queued for one request only, so the second request gets the normal
        // list. That is why the count below must be exactly 2.
        f.server.enqueue(u"get_vod_streams"_qs, busy);
        const auto control = std::make_shared<SyncControl>();
        bool waited = false;
        // Waiting is a passing state that is over by the time the sync returns, so the flag
        // remembers whether any update showed it.
        QObject::connect(control.get(), &SyncControl::progressChanged, control.get(),
                         [&] { waited = waited || control->progress().waiting; });
        QElapsedTimer clock;
        clock.start();
        const CatalogLoadResult r = await(f.repo.cache().sync(f.xtreamPlaylist(), control));
        QCOMPARE(r.catalog->movies.size(), kSmall.movies);
        QCOMPARE(f.server.countAction(u"get_vod_streams"_qs), 2);
        // Retry-After asks for 1 s, and 50 ms of slack is allowed for timer precision.
        QVERIFY(clock.elapsed() >= 950);
        QVERIFY(waited);
    }

    void refusalForConnectionsIsSaidPlainly_data() {
        QTest::addColumn<ProviderReply>("reply");
        QTest::newRow("429 without Retry-After") << ProviderReply::withStatus(429);
        // The wait asked for is 600 seconds. Unlike the 1 second in the test above, it must end
        // the sync as a refusal and not hold it for that long.
        QTest::newRow("429 asking for ten minutes")
            << ProviderReply{.status = 429, .contentType = "text/plain", .headers = {{"Retry-After", "600"}}};
        QTest::newRow("403 naming the limit")
            << ProviderReply::withStatus(403, "Max connections reached for this line");
    }
    // The refusal is set as the standing answer, not queued once, so a second attempt would be
    // refused too and would show in the count. A count of 1 proves that the client gave up at once
    // with the message about the maximum number of connections.
    void refusalForConnectionsIsSaidPlainly() {
        QFETCH(ProviderReply, reply);
        Fixture f;
        f.server.setAction(u"get_live_streams"_qs, reply);
        try {
            await(f.repo.cache().sync(f.xtreamPlaylist()));
            QFAIL("the refusal was taken for an answer");
        } catch (const XtreamException& e) {
            QVERIFY2(e.message().contains(u"máximo de conexões"_qs), qPrintable(e.message()));
        }
        QCOMPARE(f.server.countAction(u"get_live_streams"_qs), 1);
    }

    void connectionsStayWithinTheAccountLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("1") << 1;
        QTest::newRow("3") << 3;
    }
    // A sync, details and a screenful of guides at once: the provider never sees more requests of the
    // account at once than its max_connections.
    void connectionsStayWithinTheAccountLimit() {
        QFETCH(int, limit);
        Fixture f;
        f.server.setMaxConnections(limit);
        // The 40 ms delay keeps each request open long enough for others to overlap it if nothing
        // held them back.
        for (const QString& action : ProviderServer::kListActions)
            f.server.setAction(action, ProviderReply{.body = f.lists.forAction(action), .delayMs = 40});
        // Answers the guide and details requests, each built from the id in the request; nullopt
        // leaves other requests, such as the lists, to the answers set above.
        f.server.setHandler([](const RecordedRequest& r) -> std::optional<ProviderReply> {
            const QString action = r.action();
            if (action == u"get_simple_data_table")
                return ProviderReply{.body = generateGuide(r.param(u"stream_id"_qs)), .delayMs = 40};
            if (action == u"get_vod_info")
                return ProviderReply{.body = generateVodInfo(r.param(u"vod_id"_qs)), .delayMs = 40};
            return std::nullopt;
        });
        Playlist p = f.xtreamPlaylist();
        p.maxConnections = limit;
        std::vector<QCoro::Task<ChannelGuide>> guides;
        std::vector<QCoro::Task<Movie>> details;
        // QCoro tasks start when they are created, not when awaited, so the sync, 8 guides and 4
        // details all compete for connections before the first await below.
        QCoro::Task<CatalogLoadResult> sync = f.repo.cache().sync(p);
        for (int i = 0; i < 8; ++i)
            guides.push_back(f.xtream.guide(p, Channel{.streamId = QString::number(i + 1), .name = u"C"_qs}));
        for (int i = 0; i < 4; ++i)
            details.push_back(
                f.xtream.movieDetails(p, Movie{.streamId = QString::number(i + 1), .name = u"M"_qs}));
        const CatalogLoadResult r = await(std::move(sync));
        QCOMPARE(r.playlist.maxConnections, std::optional<int64_t>(limit));
        for (auto& g : guides)
            QVERIFY(!await(std::move(g)).entries.isEmpty());
        for (auto& d : details)
            await(std::move(d));
        // The provider's own count gives the upper bound. The gate's peak must equal the limit, so
        // with 3 the connections are really used in parallel, and with none left open at the end
        // each slot was given back.
        QVERIFY2(f.server.peakActiveRequests() <= limit,
                 qPrintable(QString::number(f.server.peakActiveRequests())));
        QCOMPARE(f.xtream.connections().peak(XtreamClient::accountKey(p)), limit);
        QCOMPARE(f.xtream.connections().open(XtreamClient::accountKey(p)), 0);
    }

    // The state holder tells the screens how a sync ended: a cancelled first sync fails as cancelled
    // (no catalog to show), a cancelled refresh keeps the catalog it had with no error, and a stalled one
    // names its stage.
    void stateHolderSaysHowASyncEnded() {
        Fixture f;
        // The key is kept in a file under the temporary home, so the test needs no desktop secret
        // service.
        SecretBox box({.keyFilePath = f.home.path() + u"/secret.key"_qs, .useSecretService = false});
        ConfigRepository config(f.store, box);
        await(config.load());
        Playlist p = f.xtreamPlaylist();
        p.id = Playlist::deriveId(p.kind, {.host = p.host, .username = p.username});
        await(config.addPlaylist(p));
        CatalogCubit cubit(f.repo, config);
        f.serve(true, true);
        // The control exists only once the cubit has started a sync, so the watch is placed on the
        // cubit's state and picks the control up from there. Disconnecting the returned connection
        // stops new controls from being watched; it does not remove handlers from one already
        // picked up.
        const auto cancelAt = [&](SyncStage stage) {
            // Every state with a sync adds a watch; cancelling twice is the same as once.
            return QObject::connect(&cubit, &CatalogCubit::stateChanged, &cubit, [&cubit, stage] {
                if (const std::shared_ptr<SyncControl> c = cubit.state().sync)
                    QObject::connect(c.get(), &SyncControl::stageEntered, c.get(),
                                     [c = c.get(), stage](SyncStage s) {
                                         if (s == stage) c->cancel();
                                     });
            });
        };

        QMetaObject::Connection cancelling = cancelAt(SyncStage::movies);
        await(cubit.open(p, AutoUpdatePolicy::daily));
        QCOMPARE(cubit.state().status, CatalogStatus::failure);
        QVERIFY(cubit.state().cancelled);
        QVERIFY(!cubit.state().sync);
        QCOMPARE(cubit.state().error, std::optional<QString>(u"Sincronização cancelada."_qs));
        QObject::disconnect(cancelling);

        // The same cubit opens the playlist again at full speed, which shows that a cancelled
        // first sync does not stop a later one from succeeding.
        f.serve(false, true);
        await(cubit.open(p, AutoUpdatePolicy::daily));
        QCOMPARE(cubit.state().status, CatalogStatus::ready);
        // Kept to compare by pointer: after a failed refresh the state must hold this very object,
        // not an equal catalogue loaded again.
        const std::shared_ptr<const Catalog> shown = cubit.state().catalog;

        f.serve(true, true);
        cancelling = cancelAt(SyncStage::series);
        QVERIFY(!await(cubit.refresh()));
        QObject::disconnect(cancelling);
        QCOMPARE(cubit.state().status, CatalogStatus::ready);
        QCOMPARE(cubit.state().catalog, shown);
        QVERIFY(cubit.state().cancelled);
        QVERIFY(!cubit.state().error);
        QVERIFY(!cubit.state().syncing);
        QVERIFY(!cubit.state().sync);

        // Only the movies answer is replaced, so the earlier stages still complete and the stall
        // falls in the movies stage.
        f.server.setAction(u"get_vod_streams"_qs,
                           ProviderReply{.body = f.lists.vodStreams, .stallAfter = 100});
        QVERIFY(!await(cubit.refresh()));
        QCOMPARE(cubit.state().catalog, shown);
        QCOMPARE(cubit.state().stalledIn, std::optional<SyncStage>(SyncStage::movies));
        // The refresh before this one left the flag set, so this also checks that a new sync
        // clears it. A stall differs from a cancel in that the error is set although the catalogue
        // stays on show.
        QVERIFY(!cubit.state().cancelled);
        QCOMPARE(cubit.state().error,
                 std::optional<QString>(u"O provedor parou de responder enquanto enviava os filmes."_qs));
    }

    // Playback waits first: once a player asks, the next free connection is its, before queued requests.
    void playbackGoesFirst() {
        ConnectionGate gate;
        const QString account = u"a"_qs;
        // Takes the account's only connection, so that both requests below have to queue.
        ConnectionGate::Slot first = await(gate.acquire(account, 1));
        QList<QString> order;
        // The coroutine uses the lambda's captures after it resumes, so the lambda is kept in a
        // named variable that outlives both tasks. The slot is held until the body ends, and its
        // release lets the next waiter in.
        auto take = [&](QString who, ConnectionGate::Priority priority) -> QCoro::Task<void> {
            ConnectionGate::Slot slot = co_await gate.acquire(account, 1, priority);
            order.append(who);
        };
        // The normal request queues first, so plain arrival order would give list, then playback;
        // the expected result is the reverse.
        QCoro::Task<void> list = take(u"list"_qs, ConnectionGate::Priority::normal);
        QCoro::Task<void> play = take(u"playback"_qs, ConnectionGate::Priority::playback);
        first.release();
        await(std::move(list));
        await(std::move(play));
        QCOMPARE(order, (QList<QString>{u"playback"_qs, u"list"_qs}));
        // A peak of 1 shows that passing the connection from one holder to the next never had two
        // open at once.
        QCOMPARE(gate.peak(account), 1);
    }
};

// Runs with a core application, so no display is needed, but there is still an event loop for the
// network, the timers and the coroutines.
QTEST_GUILESS_MAIN(TestSyncProgress)
#include "test_sync_progress.moc"
