// The small units the player service is made of, without an engine: the tuning tables, the default
// periods, the address form that carries headers, the stall watchdog and the resume sequence (each on a
// clock the test moves), and the texts the player views show.

#include "player/player_tuning.h"
#include "player/resume_sequence.h"
#include "player/stall_watchdog.h"
#include "views/player/player_format.h"

#include <QtTest>

using namespace orbanix;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(orbanix::StreamHeaders)

namespace {

const QString kLavf = u"reconnect=1,reconnect_streamed=1,reconnect_delay_max=5,"
                      u"protocol_whitelist=[udp,rtp,tcp,tls,data,file,http,https,crypto]"_qs;

} // namespace

class TestPlayerUnits : public QObject {
    Q_OBJECT
private slots:
    // The periods the product runs with: tests elsewhere shorten them, so they are pinned here.
    void defaultTimings_data() {
        QTest::addColumn<qint64>("actual");
        QTest::addColumn<qint64>("expected");
        const PlayerTiming t;
        QTest::newRow("watchdog tick") << qint64(t.watchdogTick.count()) << qint64(2000);
        QTest::newRow("grace after an open") << qint64(t.watchdogGrace.count()) << qint64(20000);
        QTest::newRow("stall after") << qint64(t.stallAfter.count()) << qint64(12000);
        QTest::newRow("resume check") << qint64(t.resumeCheck.count()) << qint64(700);
        QTest::newRow("resume window") << qint64(t.resumeWindow.count()) << qint64(15000);
        QTest::newRow("resume floor") << qint64(t.resumeFloor.count()) << qint64(30000);
        QTest::newRow("first frame wait") << qint64(t.firstFrameTimeout.count()) << qint64(25000);
    }
    void defaultTimings() {
        QFETCH(qint64, actual);
        QFETCH(qint64, expected);
        QCOMPARE(actual, expected);
    }

    void tuningTables() {
        const PropertyList live{
            {u"cache"_qs, u"yes"_qs},
            {u"cache-secs"_qs, u"20"_qs},
            {u"demuxer-max-bytes"_qs, u"67108864"_qs},
            {u"demuxer-max-back-bytes"_qs, u"33554432"_qs},
            {u"demuxer-readahead-secs"_qs, u"20"_qs},
            {u"network-timeout"_qs, u"30"_qs},
            {u"user-agent"_qs, u"VLC/3.0.20 LibVLC/3.0.20"_qs},
            {u"demuxer-lavf-o"_qs, kLavf},
            {u"keep-open"_qs, u"no"_qs},
            {u"hwdec"_qs, u"auto-safe"_qs},
            {u"vd-lavc-threads"_qs, u"0"_qs},
        };
        const PropertyList vod{
            {u"cache"_qs, u"yes"_qs},
            {u"cache-secs"_qs, u"60"_qs},
            {u"demuxer-max-bytes"_qs, u"67108864"_qs},
            {u"demuxer-max-back-bytes"_qs, u"33554432"_qs},
            {u"network-timeout"_qs, u"30"_qs},
            {u"user-agent"_qs, u"VLC/3.0.20 LibVLC/3.0.20"_qs},
            {u"demuxer-lavf-o"_qs, kLavf},
            {u"keep-open"_qs, u"yes"_qs},
            {u"hwdec"_qs, u"auto-safe"_qs},
            {u"hr-seek"_qs, u"yes"_qs},
        };
        QCOMPARE(liveTuning(), live);
        QCOMPARE(vodTuning(), vod);
    }

    void addressesWithHeaders_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::addColumn<StreamHeaders>("headers");
        QTest::newRow("plain") << u"http://h/live/u/p/1.ts"_qs << u"http://h/live/u/p/1.ts"_qs
                               << StreamHeaders{};
        QTest::newRow("user agent and referrer")
            << u"http://h/1.m3u8|User-Agent=Mozilla/5.0&Referrer=http://site/"_qs << u"http://h/1.m3u8"_qs
            << StreamHeaders{{"User-Agent", "Mozilla/5.0"}, {"Referer", "http://site/"}};
        QTest::newRow("percent-encoded, any case")
            << u"http://h/1.ts|user-agent=Foo%20Bar%2C%201&ORIGIN=http%3A%2F%2Fo"_qs << u"http://h/1.ts"_qs
            << StreamHeaders{{"User-Agent", "Foo Bar, 1"}, {"Origin", "http://o"}};
        QTest::newRow("cookie; unknown names and line breaks left out")
            << u"http://h/1.ts|Cookie=a=1; b=2&X-Forwarded-For=1.2.3.4&Referer=x%0D%0AHost: evil"_qs
            << u"http://h/1.ts"_qs << StreamHeaders{{"Cookie", "a=1; b=2"}};
        QTest::newRow("nothing after the bar")
            << u"http://h/1.ts|"_qs << u"http://h/1.ts"_qs << StreamHeaders{};
    }
    void addressesWithHeaders() {
        QFETCH(QString, address);
        QFETCH(QString, url);
        QFETCH(StreamHeaders, headers);
        const StreamAddress split = splitStreamAddress(address);
        QCOMPARE(split.url, url);
        QCOMPARE(split.headers, headers);
    }

    void headerFieldList() {
        QCOMPARE(httpHeaderFieldList({}), u"User-Agent: VLC/3.0.20 LibVLC/3.0.20,Connection: keep-alive"_qs);
        // A provider's agent replaces ours; commas inside a value do not split the field.
        QCOMPARE(httpHeaderFieldList({{"user-agent", "A, B"}, {"Referer", "http://r/"}}),
                 u"User-Agent: A\\, B,Connection: keep-alive,Referer: http://r/"_qs);
    }

    // A stream frozen while playing: nothing within the grace, then one stall per period.
    void watchdogFrozenStream() {
        StallWatchdog w(20s, 12s);
        w.arm(0ms);
        QList<qint64> stalls;
        double position = 0;
        for (milliseconds t = 2s; t <= 60s; t += 2s) {
            if (t <= 6s) position = double(t.count()) / 1000.0; // plays for 6 s, then freezes
            if (w.check(t, true, false, position)) stalls << t.count() / 1000;
        }
        // Grace ends at 20 s; the last progress was recorded at the 20 s tick, so 32 s, 44 s, 56 s.
        QCOMPARE(stalls, (QList<qint64>{32, 44, 56}));
    }

    void watchdogNeverStallsPausedOrFinished_data() {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("completed");
        QTest::newRow("paused") << false << false;
        QTest::newRow("at its end") << true << true;
    }
    void watchdogNeverStallsPausedOrFinished() {
        QFETCH(bool, playing);
        QFETCH(bool, completed);
        StallWatchdog w(20s, 12s);
        w.arm(0ms);
        for (milliseconds t = 2s; t <= 300s; t += 2s)
            QVERIFY(!w.check(t, playing, completed, 5.0));
    }

    void watchdogNeverStartedStreamStallsAtTheFirstCheckAfterGrace() {
        StallWatchdog w(20s, 12s);
        w.arm(0ms);
        QList<qint64> stalls;
        for (milliseconds t = 2s; t <= 24s; t += 2s)
            if (w.check(t, true, false, 0.0)) stalls << t.count() / 1000;
        QCOMPARE(stalls, QList<qint64>{20});
    }

    // A rewind is progress, not a freeze: playback that goes on from the earlier point never stalls, and
    // a stream that freezes after a rewind stalls one period after the rewind, not at once.
    void watchdogRewindIsProgress_data() {
        QTest::addColumn<bool>("freezesAfter");
        QTest::newRow("plays on from the earlier point") << false;
        QTest::newRow("freezes right after the rewind") << true;
    }
    void watchdogRewindIsProgress() {
        QFETCH(bool, freezesAfter);
        StallWatchdog w(20s, 12s);
        w.arm(0ms);
        double position = 0;
        milliseconds t = 0ms;
        for (; t < 40s; t += 2s) {
            position = double(t.count()) / 1000.0;
            QVERIFY(!w.check(t, true, false, position));
        }
        // Back 30 s of content.
        position -= 30;
        QList<qint64> stalls;
        for (; t <= 70s; t += 2s) {
            if (w.check(t, true, false, position)) stalls << t.count() / 1000;
            if (!freezesAfter) position += 2;
        }
        QCOMPARE(stalls, freezesAfter ? (QList<qint64>{52, 64}) : QList<qint64>{});
    }

    // A seek of the user's counts as progress even when the position it lands on equals the last one
    // seen (a seek back to where the watchdog last looked).
    void watchdogUserSeekIsProgress() {
        StallWatchdog w(20s, 12s);
        w.arm(0ms);
        QVERIFY(!w.check(20s, true, false, 10.0));
        QVERIFY(!w.check(30s, true, false, 10.0));
        w.progressed(31s);
        QVERIFY(!w.check(32s, true, false, 10.0));
        QVERIFY(!w.check(42s, true, false, 10.0));
        QVERIFY(w.check(44s, true, false, 10.0));
    }

    void watchdogRestartedGrace() {
        StallWatchdog w(20s, 12s);
        w.arm(0ms);
        w.restartGrace(30s);
        for (milliseconds t = 32s; t < 50s; t += 2s)
            QVERIFY(!w.check(t, true, false, 0.0));
        QVERIFY(w.check(50s, true, false, 0.0));
    }

    void resumeSequence() {
        ResumeSequence r(15s, 30s);
        r.start(600s, 0ms);                                                   // 10 minutes
        QCOMPARE(r.tick(700ms, false, 0.5), ResumeSequence::Step::seekAgain); // the seek was undone
        QCOMPARE(r.tick(1400ms, false, 571.0), ResumeSequence::Step::keep);   // within 30 s of the target
        QCOMPARE(r.tick(2100ms, false, 569.0), ResumeSequence::Step::seekAgain);
        QCOMPARE(r.tick(15700ms, false, 1.0), ResumeSequence::Step::idle); // the window is over
        QVERIFY(!r.active());
        QCOMPARE(r.tick(16400ms, false, 1.0), ResumeSequence::Step::idle);

        r.start(600s, 20s);
        QCOMPARE(r.tick(20700ms, true, 1.0), ResumeSequence::Step::idle); // the end of the file ends it
        QVERIFY(!r.active());
    }

    void durations_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"00:00"_qs;
        QTest::newRow("7:05") << qint64(425000) << u"07:05"_qs;
        QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1000) << u"59:59"_qs;
        QTest::newRow("one hour") << qint64(3600000) << u"1:00:00"_qs;
        QTest::newRow("1:02:03") << qint64(3723000) << u"1:02:03"_qs;
        QTest::newRow("negative 65 s") << qint64(-65000) << u"01:05"_qs;
        QTest::newRow("fraction cut") << qint64(65999) << u"01:05"_qs;
    }
    void durations() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(milliseconds(ms)), text);
    }

    void volumeLevels_data() {
        QTest::addColumn<double>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("33.6") << 33.6 << false << 1 << u"34%"_qs;
        QTest::newRow("34") << 34.0 << false << 2 << u"34%"_qs;
        QTest::newRow("66.9") << 66.9 << false << 2 << u"67%"_qs;
        QTest::newRow("67") << 67.0 << false << 3 << u"67%"_qs;
        QTest::newRow("zero, not muted") << 0.0 << false << 0 << u"0%"_qs;
        QTest::newRow("muted") << 80.0 << true << 0 << u"80%"_qs;
    }
    void volumeLevels() {
        QFETCH(double, volume);
        QFETCH(bool, muted);
        QFETCH(int, level);
        QFETCH(QString, text);
        QCOMPARE(volumeLevel(volume, muted), level);
        QCOMPARE(PlayerFormat::volumeText(volume), text);
    }
};

QTEST_GUILESS_MAIN(TestPlayerUnits)
#include "test_player_units.moc"
