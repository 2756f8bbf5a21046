// The player service against real media: ffmpeg-made clips served over HTTP from 127.0.0.1 and played by
// libmpv without video or audio devices (frames are drawn by libmpv's software renderer where a test
// needs to see them).

#include "player/player_service.h"
#include "repositories/m3u_parser.h"
#include "support/media_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <mpv/client.h>
#include <mpv/render.h>

#include <clocale>

using namespace orbanix;
using namespace orbanix::test;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// With the null video output an open need not wait for a render context, so tests can run it to
// its end without a window. Tests that want that wait build PlayerOptions without videoOutput.
PlayerOptions headless(PlayerTiming timing = {}) {
    return PlayerOptions{.videoOutput = u"null"_qs, .audioOutput = u"null"_qs, .timing = timing};
}

// Watchdog periods shortened so that a stall shows within seconds.
PlayerTiming quickWatchdog() {
    // With these values the first stall is expected no sooner than 3000 ms and further ones about
    // 1500 ms apart, give or take one 200 ms tick. The stall tests compute their limits from the
    // same fields, so changing a value here moves both sides together.
    PlayerTiming t;
    t.watchdogTick = 200ms;
    t.watchdogGrace = 3000ms;
    t.stallAfter = 1500ms;
    return t;
}

// Blocks the test until the task ends while the event loop keeps running, so engine events and the
// server's replies still get through. A task that never ends would hang here, which is why some
// tests hold their task instead.
template <typename T> T run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
void run(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// Reads the value from the engine itself rather than from what the service remembers. A property
// without a value gives an empty text. The service must not be disposed yet, since core() is null
// from then on.
QString engineProperty(PlayerService& s, const char* name) {
    char* value = mpv_get_property_string(s.core()->handle(), name);
    const QString out = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return out;
}

// Share of pixels that are clearly not black.
double litShare(const QImage& image, const QRect& area) {
    // Looks at every second pixel in both directions, which is enough for a share. The bounds use
    // <= because QRect's bottom() and right() are the last row and column inside it. An area
    // without pixels gives 0 instead of a division by zero.
    qint64 lit = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            ++all;
            if (qGray(image.pixel(x, y)) > 40) ++lit;
        }
    return all ? double(lit) / double(all) : 0.0;
}

} // namespace

// Each playing test makes its own MediaServer and then its own PlayerService, so no playback state
// passes from one to the next, and the service, declared later, is destroyed while its server
// still exists. Results arrive through the event loop, hence the waiting checks with generous
// limits.
class TestPlayerService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A decimal comma must not stop the engine from starting.
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        // Lets a QSignalSpy store the argument of interrupted(), which the tests read back with
        // value<Interruption>().
        qRegisterMetaType<Interruption>();
        // Both clips are asked for here, before any test has started its time limits.
        vodClip();
        liveClip();
    }

    void diagnosticsLabels_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("label");
        QTest::newRow("unknown") << 0 << 0 << u"—"_qs;
        QTest::newRow("no height") << 1280 << 0 << u"—"_qs;
        QTest::newRow("no width") << 0 << 720 << u"—"_qs;
        QTest::newRow("720p") << 1280 << 720 << u"1280 × 720"_qs;
    }
    void diagnosticsLabels() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, label);
        QCOMPARE(StreamDiagnostics{}.copyWith({.width = width, .height = height}).resolutionLabel(), label);
    }

    void hardwareDecoded_data() {
        // A null text and the text "no" are separate cases: the first leaves the optional decoder
        // unset, the second sets it to the engine's own word for none. Both have to count as
        // software decoding.
        QTest::addColumn<QString>("decoder"); // a null text: absent
        QTest::addColumn<bool>("hardware");
        QTest::newRow("absent") << QString() << false;
        QTest::newRow("no") << u"no"_qs << false;
        QTest::newRow("vaapi") << u"vaapi"_qs << true;
    }
    void hardwareDecoded() {
        QFETCH(QString, decoder);
        QFETCH(bool, hardware);
        StreamDiagnostics d;
        if (!decoder.isNull()) d.hardwareDecoder = decoder;
        QCOMPARE(d.isHardwareDecoded(), hardware);
    }

    // A channel whose server refuses requests without its own site's Referer plays with the headers its
    // playlist entry carries, in each of the forms playlists write them.
    void channelHeadersReachTheServer_data() {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QByteArray>("addressSuffix");
        QTest::addColumn<QByteArray>("userAgent");
        // The user agent contains a comma, the character that separates entries in the engine's
        // header list, so this row fails if the value is cut there.
        QTest::newRow("EXTVLCOPT") << QByteArray(
                                          "#EXTVLCOPT:http-referrer=https://site.example/\n"
                                          "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (X11, Linux x86_64)\n")
                                   << QByteArray() << QByteArray("Mozilla/5.0 (X11, Linux x86_64)");
        // This entry names no user agent, so the player's default is expected next to the entry's
        // own Referer.
        QTest::newRow("EXTHTTP")
            << QByteArray("#EXTHTTP:{\"Referer\":\"https://site.example/\",\"Cookie\":\"a=1\"}\n")
            << QByteArray() << QByteArray("VLC/3.0.20 LibVLC/3.0.20");
        // The values are percent-encoded in the address and have to arrive decoded: Box%2F1
        // reaches the server as Box/1.
        QTest::newRow("address|Name=value")
            << QByteArray() << QByteArray("|Referer=https%3A%2F%2Fsite.example%2F&User-Agent=Box%2F1")
            << QByteArray("Box/1");
    }
    void channelHeadersReachTheServer() {
        QFETCH(QByteArray, options);
        QFETCH(QByteArray, addressSuffix);
        QFETCH(QByteArray, userAgent);
        MediaServer server;
        // The referer in the query tells the server which Referer to insist on; the player does
        // not take its header from there.
        const QByteArray address = server.url(u"/live.ts?referer=https://site.example/"_qs).toUtf8();
        const M3uResult parsed = M3uParser::parseM3u(QByteArray("#EXTM3U\n#EXTINF:-1,Canal\n") + options +
                                                     address + addressSuffix + "\n");
        const Channel channel = parsed.channelsWithHeaders().front();
        // The address to play has lost any |Name=value suffix. For the third row this shows that
        // the headers were split off rather than sent as part of the path.
        QCOMPARE(channel.playbackAddress(), std::optional<QString>(QString::fromUtf8(address)));

        PlayerService service(headless());
        QSignalSpy errors(&service, &PlayerService::errorOccurred);
        run(service.openLive(*channel.playbackAddress(), streamHeaders(channel.httpHeaders)));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > 1.0, 30000);
        QCOMPARE(errors.count(), 0);
        const auto& headers = server.requestHeaders().last();
        // Values are gathered in lists, not in a single variable, so a field sent twice shows up
        // as two entries and fails the comparison.
        QByteArrayList referers, agents;
        for (const auto& [k, v] : headers) {
            if (k.compare("Referer", Qt::CaseInsensitive) == 0) referers << v;
            if (k.compare("User-Agent", Qt::CaseInsensitive) == 0) agents << v;
        }
        QCOMPARE(referers, QByteArrayList{"https://site.example/"});
        QCOMPARE(agents, QByteArrayList{userAgent});
    }
    void channelWithoutItsHeadersIsRefused() {
        MediaServer server;
        PlayerService service(headless());
        QSignalSpy errors(&service, &PlayerService::errorOccurred);
        run(service.openLive(server.url(u"/live.ts?referer=https://site.example/"_qs)));
        // Waiting for a request as well as an error makes sure that the server was reached and
        // turned the player away; a failure before connecting would not satisfy it.
        QTRY_VERIFY_WITH_TIMEOUT(server.liveRequests() > 0 && errors.count() > 0, 30000);
        QCOMPARE(service.position(), 0.0);
    }

    void liveOpensAndPlays() {
        MediaServer server;
        PlayerService service(headless());
        QSignalSpy errors(&service, &PlayerService::errorOccurred);
        run(service.openLive(server.url(u"/live.ts"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > 1.0, 30000);
        QVERIFY(service.playing());
        QVERIFY(!service.seekable());
        QVERIFY(!service.completed());
        QCOMPARE(errors.count(), 0);

        // Exactly our two header fields reach the provider.
        QVERIFY(!server.requestHeaders().isEmpty());
        const auto& headers = server.requestHeaders().last();
        const auto header = [&headers](const QByteArray& name) {
            QByteArrayList values;
            for (const auto& [k, v] : headers)
                if (k.compare(name, Qt::CaseInsensitive) == 0) values << v;
            return values;
        };
        // A list of exactly one value also rules out a second copy, such as the engine's own
        // default sent beside ours.
        QCOMPARE(header("User-Agent"), QByteArrayList{"VLC/3.0.20 LibVLC/3.0.20"});
        QCOMPARE(header("Connection"), QByteArrayList{"keep-alive"});

        // The live tuning is what the engine runs with.
        QCOMPARE(engineProperty(service, "keep-open"), u"no"_qs);
        QCOMPARE(engineProperty(service, "hwdec"), u"auto-safe"_qs);
        QCOMPARE(engineProperty(service, "ytdl"), u"no"_qs);
        QCOMPARE(engineProperty(service, "user-agent"), u"VLC/3.0.20 LibVLC/3.0.20"_qs);
        // The demuxer options come back as one joined text, so the test looks for the parts it
        // needs and does not depend on their order.
        const QString lavf = engineProperty(service, "demuxer-lavf-o");
        QVERIFY2(lavf.contains(u"reconnect_streamed=1") && lavf.contains(u"protocol_whitelist="),
                 qPrintable(lavf));
    }

    // One engine opens a live stream and then a title: each open runs with its own column of the tuning
    // table wherever the two modes differ.
    void eachModeRunsWithItsOwnTuning() {
        MediaServer server;
        PlayerService service(headless());
        // Empty when the engine runs with `expected`, else what it runs with.
        const auto mismatch = [&service](const char* name, const QString& expected) {
            // Numbers are compared by value, because the engine may write them differently from
            // the table: 5 and 5.000000 are the same setting. Whatever does not parse as a number
            // has to match as text.
            const QString got = engineProperty(service, name);
            bool numeric = false;
            const double n = expected.toDouble(&numeric);
            const bool same = numeric ? std::abs(got.toDouble() - n) < 1e-6 : got == expected;
            return same ? QString() : u"%1: %2, expected %3"_qs.arg(QLatin1String(name), got, expected);
        };
        // Counts the rows really compared. Without it the test would pass on a table where no row
        // differs between the modes.
        int differences = 0;
        run(service.openLive(server.url(u"/live.ts"_qs)));
        // This loop has to finish before openVod below, which puts the other column in force. Rows
        // with no live value are skipped, as there is nothing to compare them with.
        for (const TuningRow& row : tuningTable())
            if (row.live != row.vod && row.live) {
                const QString wrong = mismatch(row.name, *row.live);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
                ++differences;
            }
        // The same service is used again on purpose: a live value left over from the first open
        // would show up as a mismatch in the loop that follows.
        run(service.openVod(server.url(u"/vod.mp4"_qs), std::nullopt));
        for (const TuningRow& row : tuningTable())
            if (row.live != row.vod && row.vod) {
                const QString wrong = mismatch(row.name, *row.vod);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
                ++differences;
            }
        QVERIFY(differences > 0);
    }

    // An address that carries its own headers opens the plain address with them.
    void addressWithHeaders() {
        MediaServer server;
        PlayerService service(headless());
        QSignalSpy errors(&service, &PlayerService::errorOccurred);
        // Each part tests one way of splitting wrongly: the agent holds a comma, the cookie holds
        // a second equals sign, and the Referrer spelling has to go out as the standard Referer
        // field.
        const QString address = server.url(u"/live.ts"_qs) +
                                u"|User-Agent=Mozilla/5.0 (X11, Linux)&Referrer=http://site/&Cookie=a=1"_qs;
        run(service.openLive(address));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > 0.5, 30000);
        QCOMPARE(errors.count(), 0);
        const auto& headers = server.requestHeaders().last();
        const auto header = [&headers](const QByteArray& name) {
            QByteArrayList values;
            for (const auto& [k, v] : headers)
                if (k.compare(name, Qt::CaseInsensitive) == 0) values << v;
            return values;
        };
        QCOMPARE(header("User-Agent"), QByteArrayList{"Mozilla/5.0 (X11, Linux)"});
        QCOMPARE(header("Referer"), QByteArrayList{"http://site/"});
        QCOMPARE(header("Cookie"), QByteArrayList{"a=1"});
        QCOMPARE(header("Connection"), QByteArrayList{"keep-alive"});
    }

    // The video item may hold the engine after the screen disposed of the service: nothing plays on.
    void disposeStopsPlaybackWhileTheEngineIsStillHeld() {
        MediaServer server;
        PlayerService service(headless());
        run(service.openLive(server.url(u"/live.ts"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > 0.5, 30000);
        // Taken before dispose(), after which core() returns null. This extra owner keeps the
        // engine alive, so its state can still be asked for below.
        const std::shared_ptr<MpvCore> held = service.core();
        service.dispose();
        // The engine reports idle-active as yes when it has no file loaded, so playback has been
        // stopped and not merely paused or muted.
        char* idle = mpv_get_property_string(held->handle(), "idle-active");
        QCOMPARE(QByteArray(idle), QByteArray("yes"));
        mpv_free(idle);
    }

    // Operations waiting on the engine when the service goes never resume (their owner is gone).
    void nothingResumesAfterTheServiceIsDestroyed() {
        MediaServer server;
        // With videoOutput left out and no context ever announced, the open cannot finish, which
        // leaves the coroutine below suspended at its co_await.
        auto service = std::make_unique<PlayerService>(PlayerOptions{
            .audioOutput = u"null"_qs, .timing = quickWatchdog()}); // waits for a render context
        bool resumed = false;
        // Everything is passed as a parameter, because a coroutine copies its parameters into its
        // own frame, while captures would stay in the lambda object.
        auto waiting = [](PlayerService* s, QString url, bool* flag) -> QCoro::Task<> {
            co_await s->openLive(url);
            *flag = true;
        };
        // The task is held and not run to its end: run() would never return, as nothing is left to
        // resume it once the service is gone.
        auto task = waiting(service.get(), server.url(u"/live.ts"_qs), &resumed);
        service.reset();
        // A resumption queued by the destructor would be delivered while the event loop runs here.
        // Checking at once would miss it.
        QTest::qWait(500);
        QVERIFY(!resumed);
    }

    void diagnosticsOfRealClips_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("vod");
        QTest::newRow("mp4 on demand") << u"/vod.mp4"_qs << true;
        QTest::newRow("ts live") << u"/live.ts"_qs << false;
    }
    void diagnosticsOfRealClips() {
        QFETCH(QString, path);
        QFETCH(bool, vod);
        const Clip& clip = vod ? vodClip() : liveClip();
        MediaServer server;
        PlayerService service(headless());
        QSignalSpy pushed(&service, &PlayerService::diagnosticsChanged);
        if (vod)
            run(service.openVod(server.url(path), std::nullopt));
        else
            run(service.openLive(server.url(path)));
        // Width and sample rate describe different tracks and need not become known together, so
        // both are awaited before the snapshot is taken.
        QTRY_VERIFY_WITH_TIMEOUT(service.diagnostics().width > 0 && service.diagnostics().sampleRate > 0,
                                 30000);
        const StreamDiagnostics d = service.diagnostics();
        QCOMPARE(d.width, clip.width);
        QCOMPARE(d.height, clip.height);
        QCOMPARE(d.resolutionLabel(), u"%1 × %2"_qs.arg(clip.width).arg(clip.height));
        QCOMPARE(d.sampleRate, clip.sampleRate);
        QCOMPARE(d.audioChannels, std::optional<QString>(u"stereo"_qs));
        QCOMPARE(d.pixelFormat, std::optional<QString>(u"yuv420p"_qs));
        QCOMPARE(d.codec, std::optional<QString>(u"h264"_qs));
        QVERIFY(!d.isHardwareDecoded());
        QTRY_VERIFY_WITH_TIMEOUT(service.diagnostics().bufferedSeconds > 0, 20000);
        // The details arrive step by step, hence several signals, and the last one has to carry
        // exactly what diagnostics() returns, so that a listener and a caller see the same state.
        QVERIFY(pushed.count() >= 3);
        QCOMPARE(pushed.last().first().value<StreamDiagnostics>(), service.diagnostics());

        // One audio track after the two pseudo-tracks, no subtitles; choosing "no" silences it.
        QTRY_COMPARE_WITH_TIMEOUT(service.audioTracks().size(), 3, 10000);
        QCOMPARE(service.audioTracks()[0].id, u"auto"_qs);
        QCOMPARE(service.audioTracks()[1].id, u"no"_qs);
        QCOMPARE(service.audioTracks()[2].id, u"1"_qs);
        // Only the two pseudo-tracks are left, since the clip has no subtitles of its own.
        QCOMPARE(service.subtitleTracks().size(), 2);
        service.selectAudioTrack(u"no"_qs);
        // The choice is read back with a wait, because the service may learn of the change only
        // after the engine has made it.
        QTRY_COMPARE_WITH_TIMEOUT(service.audioTrack(), u"no"_qs, 10000);
    }

    void vodOpen_data() {
        QTest::addColumn<int>("resumeMs");
        QTest::addColumn<double>("expectAtLeast");
        // A negative number stands for no resume point and is turned into an empty optional in the
        // test.
        QTest::newRow("from the start") << -1 << 0.0;
        QTest::newRow("half a second counts as none") << 500 << 0.0;
        QTest::newRow("resume at 6 s") << 6000 << 6.0;
    }
    void vodOpen() {
        QFETCH(int, resumeMs);
        QFETCH(double, expectAtLeast);
        MediaServer server;
        PlayerService service(headless());
        QList<double> positions;
        // Connected before the open, so the list also holds the earliest positions, which the
        // resume check below needs.
        connect(&service, &PlayerService::positionChanged, this, [&](double p) { positions << p; });
        QSignalSpy frames(&service, &PlayerService::firstFrameShown);
        const std::optional<milliseconds> resume =
            resumeMs < 0 ? std::nullopt : std::optional(milliseconds(resumeMs));
        run(service.openVod(server.url(u"/vod.mp4"_qs), resume));
        // Half a second beyond the starting point shows that playback moves on: for the 6 s row
        // the position has to pass 6.5.
        QTRY_VERIFY_WITH_TIMEOUT(service.playing() && service.position() > expectAtLeast + 0.5, 40000);
        QCOMPARE(frames.count(), 1);
        QVERIFY(service.seekable());
        QVERIFY(std::abs(service.duration() - vodClip().seconds) < 0.2);
        // For the 6 s mark, positions below 0.5 are allowed, as the title opens at its start, and
        // so are those from 5.7 on. Anything between would mean that the beginning was being
        // played.
        if (expectAtLeast > 0) {
            // Opened paused and landed on the mark: nothing of the start was played.
            for (double p : positions)
                QVERIFY2(p < 0.5 || p >= expectAtLeast - 0.3, qPrintable(QString::number(p)));
        } else {
            QVERIFY(positions.first() < 1.0);
        }
    }

    void resumedTitleOpensPaused() {
        MediaServer server;
        PlayerService service(headless());
        // Starts as false, so the final check also fails if the first frame signal never comes.
        bool pausedAtFirstFrame = false;
        connect(&service, &PlayerService::firstFrameShown, this,
                [&] { pausedAtFirstFrame = !service.playing(); });
        run(service.openVod(server.url(u"/vod.mp4"_qs), milliseconds(4000)));
        QTRY_VERIFY_WITH_TIMEOUT(service.playing() && service.position() > 4.5, 40000);
        QVERIFY(pausedAtFirstFrame);
    }

    void seekByClamps() {
        MediaServer server;
        PlayerService service(headless());
        run(service.openVod(server.url(u"/vod.mp4"_qs), std::nullopt));
        // Waiting for 4 s makes the step back a real one: 4 − 10 would be −6 and has to become 0.
        // The duration has to be known as well, since the forward limit depends on it.
        QTRY_VERIFY_WITH_TIMEOUT(service.position() >= 4.0 && service.duration() > 0, 40000);
        // Paused, so that the position stays put and can be compared with 0.1 s.
        run(service.playOrPause());
        QTRY_VERIFY_WITH_TIMEOUT(!service.playing(), 10000);

        run(service.seekBy(-10s));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() < 0.1, 10000);

        run(service.seekTo(milliseconds(qint64((service.duration() - 3) * 1000))));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > service.duration() - 3.2, 10000);
        run(service.playOrPause());
        // From 3 s before the end, a step of 10 s would land 7 s beyond it.
        run(service.seekBy(10s));
        // Landed on the end (kept open on the last frame), not refused as out of range.
        QTRY_VERIFY_WITH_TIMEOUT(service.completed(), 10000);
        QVERIFY(service.position() > service.duration() - 0.5);
    }

    void volumeIsReappliedAfterEveryOpen() {
        MediaServer server;
        PlayerService service(headless());
        // A level above 100 is cut to 100, and muting is applied as level 0 while the 40 is still
        // the user's setting.
        run(service.applyVolume(150, false));
        QCOMPARE(engineProperty(service, "volume").toDouble(), 100.0);
        run(service.applyVolume(40, true));
        QCOMPARE(engineProperty(service, "volume").toDouble(), 0.0);

        // Something else turns it up; the next open puts the user's level back.
        mpv_set_property_string(service.core()->handle(), "volume", "77");
        run(service.openVod(server.url(u"/vod.mp4"_qs), std::nullopt));
        QCOMPARE(engineProperty(service, "volume").toDouble(), 0.0);
        // Repeated with the sound on and a live stream, so both kinds of open are covered and the
        // restored level is a real one, not just silence.
        run(service.applyVolume(40, false));
        mpv_set_property_string(service.core()->handle(), "volume", "77");
        run(service.openLive(server.url(u"/live.ts"_qs)));
        QCOMPARE(engineProperty(service, "volume").toDouble(), 40.0);
    }

    void endOfFileSetsCompleted() {
        MediaServer server;
        PlayerService service(headless());
        QSignalSpy completed(&service, &PlayerService::completedChanged);
        QSignalSpy interruptions(&service, &PlayerService::interrupted);
        // Starting at 9 s leaves little to play before the end, which keeps the test short.
        run(service.openVod(server.url(u"/vod.mp4"_qs), milliseconds(9000)));
        QTRY_VERIFY_WITH_TIMEOUT(service.completed(), 40000);
        QCOMPARE(completed.count(), 1);
        QCOMPARE(completed.first().first().toBool(), true);
        QCOMPARE(interruptions.count(), 0);

        // A new open clears it.
        run(service.openVod(server.url(u"/vod.mp4"_qs), std::nullopt));
        QVERIFY(!service.completed());
        // The second signal is the change back to false. Exactly two shows that neither change was
        // announced twice.
        QCOMPARE(completed.count(), 2);
    }

    // What a misbehaving provider does to a stream reaches the screen as an interruption of its kind,
    // never as the stream's end.
    void providersStopsAreInterruptions_data() {
        QTest::addColumn<bool>("vod");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("expected"); // Interruption
        QTest::newRow("live stream ended by the server")
            << false << u"?burst=3&endAfter=3"_qs << int(Interruption::ended);
        // The query text is appended only to live addresses. For this row it has no effect, as the
        // cut is set up on the server in the test.
        QTest::newRow("on-demand transfer cut at 40 %") << true << u"cut"_qs << int(Interruption::cut);
    }
    void providersStopsAreInterruptions() {
        QFETCH(bool, vod);
        QFETCH(QString, query);
        QFETCH(int, expected);
        MediaServer server;
        PlayerService service(headless());
        QSignalSpy completed(&service, &PlayerService::completedChanged);
        QSignalSpy interruptions(&service, &PlayerService::interrupted);
        if (vod) {
            // Cut, and the engine's own attempts to go on from there refused: the engine alone cannot mend
            // it.
            server.script(u"/vod.mp4"_qs, {Misbehaviour{.cutAtShare = 0.4}});
            server.setStanding(u"/vod.mp4"_qs, Misbehaviour::refuse(503));
            run(service.openVod(server.url(u"/vod.mp4"_qs), std::nullopt));
        } else {
            run(service.openLive(server.url(u"/live.ts"_qs + query)));
        }
        // Also stops waiting when the stream is reported as completed, so the wrong outcome fails
        // at the next line without using up the 40 s.
        QTRY_VERIFY_WITH_TIMEOUT(!interruptions.isEmpty() || completed.count() > 0, 40000);
        QVERIFY(!interruptions.isEmpty());
        QCOMPARE(int(interruptions.first().first().value<Interruption>()), expected);
        // Leaves room for a second interruption or a late completion to arrive before the counts
        // are checked.
        QTest::qWait(300);
        QCOMPARE(interruptions.count(), 1);
        QVERIFY(!service.completed());
        QCOMPARE(completed.count(), 0);
        // Confirms that the cut came well before the end, so the interruption was not reported for
        // a title that had in fact played through.
        if (vod) QVERIFY(service.position() < vodClip().seconds - 5);
    }

    // A refusal says whether it was the account's connection limit: by its status (458, 509), or by what
    // the provider wrote in the answer to a status that says nothing of its own.
    void refusals_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected"); // Interruption
        const int failed = int(Interruption::failed), tooMany = int(Interruption::tooManyConnections);
        const QByteArray limit = "Max connections reached for this line";
        // Each of these runs twice. With an empty body it is a plain failure; with the limit named
        // in the body the same status has to be reported as too many connections.
        for (int status : {401, 403, 404, 503}) {
            QTest::addRow("%d", status) << status << QByteArray() << failed;
            QTest::addRow("%d naming max connections", status) << status << limit << tooMany;
        }
        QTest::newRow("458") << 458 << QByteArray() << tooMany;
        QTest::newRow("509") << 509 << QByteArray() << tooMany;
        // Status and text agree here, which must still give that one result.
        QTest::newRow("509 naming max connections") << 509 << limit << tooMany;
    }
    void refusals() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        MediaServer server;
        server.setStanding(u"/live.ts"_qs, Misbehaviour::refuse(status, body));
        PlayerService service(headless());
        QSignalSpy interruptions(&service, &PlayerService::interrupted);
        run(service.openLive(server.url(u"/live.ts"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(!interruptions.isEmpty(), 20000);
        QCOMPARE(int(interruptions.first().first().value<Interruption>()), expected);
        QVERIFY(!service.completed());
    }

    // One connection per account: a second player of the same line is refused while the first plays,
    // and plays once the first lets go.
    void secondConnectionOfAnAccount() {
        MediaServer server;
        server.refuseSecondConnection(true);
        PlayerService first(headless()), second(headless());
        QSignalSpy interruptions(&second, &PlayerService::interrupted);
        run(first.openLive(server.url(u"/live.ts?user=ana"_qs)));
        // The first player has to be receiving the stream before the second asks, otherwise it
        // would be open which of the two gets refused.
        QTRY_VERIFY_WITH_TIMEOUT(first.position() > 0.5, 30000);
        run(second.openLive(server.url(u"/live.ts?user=ana"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(!interruptions.isEmpty(), 20000);
        QCOMPARE(interruptions.first().first().value<Interruption>(), Interruption::tooManyConnections);
        first.dispose();
        // dispose() returning does not mean that the server has noticed the closed connection.
        // Opening again before its count reaches 0 could be refused once more.
        QTRY_COMPARE_WITH_TIMEOUT(server.openStreams(), 0, 10000);
        // The refused service is used again, so this also shows that an interruption leaves it
        // able to open.
        run(second.openLive(server.url(u"/live.ts?user=ana"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(second.position() > 0.5, 30000);
    }

    // A seek of the user's within the resume window stays where the user put it.
    void userSeekEndsTheResumeChecks() {
        MediaServer server;
        PlayerTiming timing;
        timing.resumeFloor = 2000ms; // a seek below 6 s would be taken back to the 8-s mark
        PlayerService service(headless(timing));
        run(service.openVod(server.url(u"/vod.mp4"_qs), milliseconds(8000)));
        // Passing 8.2 s means that the resume has landed and playback runs; a seek made earlier
        // could be mixed up with the service's own jump to the mark.
        QTRY_VERIFY_WITH_TIMEOUT(service.playing() && service.position() > 8.2, 40000);
        run(service.seekTo(1000ms));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() < 2.0, 10000);
        // Waits for two check periods and a margin, so that a resume check still active would have
        // had its chance to act.
        QTest::qWait(2 * int(timing.resumeCheck.count()) + 300);
        // A position taken back to the mark would be near 8 s, clearly apart from one that has
        // played on from 1 s.
        QVERIFY2(service.position() < 4.0, qPrintable(QString::number(service.position())));
    }

    // A new file starts from nothing: the old file's position and duration are gone the moment it is
    // asked for, so nothing can file them under the new one.
    void aNewFileStartsFromNothing() {
        MediaServer server;
        PlayerService service(headless());
        QSignalSpy positions(&service, &PlayerService::positionChanged);
        run(service.openVod(server.url(u"/vod.mp4"_qs), std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > 3.0 && service.duration() > 0, 40000);
        // The task runs up to its first suspension as soon as it is made. It is not awaited yet,
        // so the next two checks see the state right after the request, before any engine event.
        QCoro::Task<> next = service.openVod(server.url(u"/vod.mp4?e=2"_qs), milliseconds(5000));
        QCOMPARE(service.position(), 0.0);
        QCOMPARE(service.duration(), 0.0);
        // Drops the first file's positions, so the list checked at the end holds only what was
        // announced from here on.
        positions.clear();
        run(std::move(next));
        // The new mark is 5 s, so the loop below accepts values under 0.5 and from 4.7 on. A
        // leftover from the old file, which was stopped a little past 3 s, falls in between and
        // fails.
        QTRY_VERIFY_WITH_TIMEOUT(service.playing() && service.position() > 5.2, 40000);
        // Nothing of the old file's last seconds came back in between.
        for (const auto& p : positions)
            QVERIFY2(p.first().toDouble() < 0.5 || p.first().toDouble() >= 4.7,
                     qPrintable(QString::number(p.first().toDouble())));
    }

    void frozenStreamStallsOncePerPeriod() {
        MediaServer server;
        const PlayerTiming timing = quickWatchdog();
        PlayerService service(headless(timing));
        QElapsedTimer clock;
        QList<qint64> stallsAt;
        connect(&service, &PlayerService::stalled, this, [&] { stallsAt << clock.elapsed(); });
        run(service.openLive(server.url(u"/live.ts?burst=1&freezeAfter=4"_qs)));
        clock.start();
        // Playback has to have started first, which makes this a stream that froze and not one
        // that never began; the next test covers that case.
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > 1.0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(stallsAt.size() == 1, 30000);
        QVERIFY(stallsAt[0] >= timing.watchdogGrace.count());
        // Exactly one while the first period runs...
        QTest::qWait(int(timing.stallAfter.count() * 2 / 3));
        // Two thirds of the 1500 ms period are 1000 ms, too early for a second report even if the
        // first was noticed a little late.
        QCOMPARE(stallsAt.size(), 1);
        // ...then one per period while it stays frozen.
        QTRY_VERIFY_WITH_TIMEOUT(stallsAt.size() == 3, 20000);
        // The watchdog looks only at its ticks, so a gap may come out one tick short: at least
        // 1500 − 200 = 1300 ms. Only a lower limit is set, since a busy machine can stretch the
        // gaps.
        for (int i = 1; i < stallsAt.size(); ++i)
            QVERIFY2(stallsAt[i] - stallsAt[i - 1] >= timing.stallAfter.count() - timing.watchdogTick.count(),
                     qPrintable(QString::number(stallsAt[i] - stallsAt[i - 1])));
    }

    void streamThatNeverStartsStallsAfterTheGrace() {
        MediaServer server;
        const PlayerTiming timing = quickWatchdog();
        PlayerService service(headless(timing));
        QElapsedTimer clock;
        QList<qint64> stallsAt;
        connect(&service, &PlayerService::stalled, this, [&] { stallsAt << clock.elapsed(); });
        // Started before the open, so the grace is measured from the request. A stream that sends
        // nothing offers no later moment to count from.
        clock.start();
        run(service.openLive(server.url(u"/live.ts?burst=0&freezeAfter=0"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(!stallsAt.isEmpty(), 30000);
        QVERIFY(stallsAt[0] >= timing.watchdogGrace.count());
        // An upper limit of 3000 + 5000 = 8000 ms, so a report that comes far too late fails as
        // well.
        QVERIFY(stallsAt[0] < timing.watchdogGrace.count() + 5000);
    }

    void pausedStreamNeverStalls() {
        MediaServer server;
        const PlayerTiming timing = quickWatchdog();
        PlayerService service(headless(timing));
        QSignalSpy stalls(&service, &PlayerService::stalled);
        // The server runs dry while the stream is paused.
        run(service.openLive(server.url(u"/live.ts?burst=2&freezeAfter=3"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > 0.5, 30000);
        run(service.playOrPause());
        QTRY_VERIFY_WITH_TIMEOUT(!service.playing(), 10000);
        // 3000 + 4 × 1500 = 9000 ms: the grace and four more periods, in which a watchdog that
        // ignored the pause would have reported several times.
        QTest::qWait(int(timing.watchdogGrace.count() + 4 * timing.stallAfter.count()));
        QCOMPARE(stalls.count(), 0);
    }

    void engineErrorsReachTheScreen_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("404") << u"/missing.ts"_qs;
        QTest::newRow("refused") << u"refused"_qs;
    }
    void engineErrorsReachTheScreen() {
        QFETCH(QString, path);
        MediaServer server;
        // The word refused is only a marker for an address on this machine where no server is
        // expected to listen, so the failure comes from the connection and not from an HTTP
        // status.
        const QString url = path == u"refused" ? u"http://127.0.0.1:9/live.ts"_qs : server.url(path);
        PlayerService service(headless());
        QSignalSpy errors(&service, &PlayerService::errorOccurred);
        run(service.openLive(url));
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 20000);
        for (const auto& e : errors) {
            QVERIFY(!e.first().toString().isEmpty());
            // The engine ends its log lines with a line break, which has to be gone before a
            // message is shown.
            QVERIFY(!e.first().toString().endsWith(u'\n'));
        }
    }

    void softwareRendererShowsFrames() {
        MediaServer server;
        // This output hands the frames to the render interface instead of dropping them, so a
        // context is needed before anything can be opened.
        PlayerService service(PlayerOptions{.videoOutput = u"libmpv"_qs, .audioOutput = u"null"_qs});
        mpv_render_context* context = nullptr;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        QCOMPARE(mpv_render_context_create(&context, service.core()->handle(), params), 0);
        // Without this the run() on the next line would not return, because the open waits for a
        // render context.
        service.setRenderContextReady(true);
        run(service.openVod(server.url(u"/vod.mp4"_qs), std::nullopt));

        // Four bytes a pixel with the last one unused, the same layout as the rgb0 format named
        // below.
        QImage frame(320, 240, QImage::Format_RGBX8888);
        int size[2] = {frame.width(), frame.height()};
        size_t stride = size_t(frame.bytesPerLine());
        // These entries hold plain pointers, so size, stride and frame have to outlive the loop.
        // The image must not be copied either: fill() on a shared image would move it to new
        // memory and leave this pointer on the old.
        mpv_render_param render[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, frame.bits()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        int shown = 0;
        QElapsedTimer clock;
        clock.start();
        while (shown < 10 && clock.elapsed() < 30000) {
            QTest::qWait(40);
            if (!(mpv_render_context_update(context) & MPV_RENDER_UPDATE_FRAME)) continue;
            // Cleared before each drawing, so a picture left from the round before cannot be
            // counted again.
            frame.fill(Qt::black);
            if (mpv_render_context_render(context, render) < 0) continue;
            // Ten frames have to be lit, so a single lucky picture is not enough, and a rendering
            // that fails is passed over without being counted.
            if (litShare(frame, frame.rect()) > 0.3) ++shown;
        }
        QVERIFY2(shown >= 10, qPrintable(QString::number(shown)));
        // The context has to be freed while the engine still exists, so this comes before the
        // service is destroyed at the end of the test.
        mpv_render_context_free(context);
        service.setRenderContextReady(false);
    }

    void disposeInAnyState_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("fresh") << u"fresh"_qs;
        QTest::newRow("opening") << u"opening"_qs;
        QTest::newRow("playing") << u"playing"_qs;
        QTest::newRow("waiting for the first frame to resume") << u"resuming"_qs;
        QTest::newRow("waiting for a render context") << u"render"_qs;
        QTest::newRow("stalled") << u"stalled"_qs;
    }
    void disposeInAnyState() {
        QFETCH(QString, state);
        MediaServer server;
        // Only the render state keeps the default video output, so its open is held up waiting for
        // a context; the others use null outputs and get past that point.
        auto service = std::make_unique<PlayerService>(
            state == u"render" ? PlayerOptions{.audioOutput = u"null"_qs, .timing = quickWatchdog()}
                               : headless(quickWatchdog()));
        QSignalSpy anything(service.get(), &PlayerService::positionChanged);
        QSignalSpy stalls(service.get(), &PlayerService::stalled);
        QSignalSpy diagnostics(service.get(), &PlayerService::diagnosticsChanged);
        std::optional<QCoro::Task<>> pending;
        // The task is kept and not awaited, so that dispose() strikes in the middle of the open.
        if (state == u"opening" || state == u"render") {
            pending = service->openLive(server.url(u"/live.ts"_qs));
        } else if (state == u"playing") {
            run(service->openLive(server.url(u"/live.ts"_qs)));
            QTRY_VERIFY_WITH_TIMEOUT(service->position() > 0.5, 30000);
        } else if (state == u"resuming") {
            // The address sends no data, so the open returns but the first frame, on which the
            // jump to 5 s depends, does not come.
            run(service->openVod(server.url(u"/live.ts?burst=0&freezeAfter=0"_qs), milliseconds(5000)));
        } else if (state == u"stalled") {
            run(service->openLive(server.url(u"/live.ts?burst=0&freezeAfter=0"_qs)));
            QTRY_VERIFY_WITH_TIMEOUT(!stalls.isEmpty(), 30000);
        }
        service->dispose();
        QVERIFY(service->isDisposed());
        QVERIFY(!service->core());
        // Unlike an open whose service is destroyed, one pending at dispose() has to come to an
        // end: the service object still exists here, and a task left suspended would hang this
        // line.
        if (pending) run(std::move(*pending)); // resumes and ends quietly
        // Counted after the pending open has ended, so that only signals sent from here on make
        // the checks fail.
        const qsizetype positions = anything.count(), stalled = stalls.count(), pushed = diagnostics.count();
        // Longer than a stall period and a tick together, 1500 + 200 ms, so a watchdog still
        // running in the stalled state would report again within it.
        QTest::qWait(2500);
        QCOMPARE(anything.count(), positions);
        QCOMPARE(stalls.count(), stalled);
        QCOMPARE(diagnostics.count(), pushed);
        // Calls after dispose do nothing.
        run(service->openLive(server.url(u"/live.ts"_qs)));
        run(service->playOrPause());
        // A second dispose() and then the destructor: cleaning up has to be harmless when it has
        // already been done.
        service->dispose();
        service.reset();
    }
};

// Starts the tests without a GUI application, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(TestPlayerService)
#include "test_player_service.moc"
