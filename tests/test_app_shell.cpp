// The application shell headless: the root gate's choice and its syncs against a local portal, the intro's
// timeline and its single end, the device link screen's controller, and the theme.
#include "support/app_under_test.h"
#include "support/test_env.h"

#include "app_theme.h"
#include "blocs/catalog_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/remote_cubit.h"
#include "blocs/settings_cubit.h"
#include "device_link_controller.h"
#include "intro_controller.h"
#include "models/app_settings.h"
#include "orbanix_app.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/remote_lists_repository.h"
#include "repositories/secret_box.h"
#include "repositories/xtream_client.h"
#include "root_gate_controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orbanix;
using namespace orbanix::ui;
using namespace std::chrono_literals;
using Screen = RootGateController::Screen;

namespace {
// Milliseconds. The waiting macros return as soon as their condition holds, so this length is
// spent in full only by a failing test. It has to stay longer than the portal client takes to give
// up on a silent portal, since the "timeout" row of deviceLinkStates waits for that.
constexpr int kWait = 20000;
}

// Lets a PortalReply travel as a column of a test table, through addColumn and QFETCH. The macro
// must stand outside any namespace, so the type is spelled in full.
Q_DECLARE_METATYPE(orbanix::test::PortalReply)

class TestAppShell : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;
    // Built from fixture_ and declared after it, so that member destruction, which runs in reverse
    // order, also takes the application down first.
    std::unique_ptr<test::AppUnderTest> under_;
    // Borrowed from under_; valid only between init() and cleanup().
    OrbanixApp* app_ = nullptr;

    test::PortalServer& portal() const { return fixture_->portal(); }

private slots:
    // Qt Test runs this before each test function and again before each row of its table. Every
    // case thus starts with a new portal and application, which the tests that compare absolute
    // request counts depend on.
    void init() {
        fixture_ = std::make_unique<test::RootFixture>();
        QVERIFY(fixture_->start());
        under_ = test::makeApp(*fixture_);
        app_ = &under_->facade;
    }

    // Reverse of init(): the application goes before the fixture it was made from, and the
    // borrowed pointer is cleared before its target is destroyed.
    void cleanup() {
        app_ = nullptr;
        under_.reset();
        fixture_.reset();
    }

    // ---- Root gate ----

    void gateChoice_data() {
        QTest::addColumn<bool>("hasActive");
        QTest::addColumn<bool>("jaSincronizou");
        QTest::addColumn<bool>("sincronizando");
        QTest::addColumn<Screen>("screen");
        // With an active playlist the other two flags must not matter, so all four combinations
        // expect Home. The flags are printed as 0 or 1, which gives each row its own name, such as
        // "active synced=0 syncing=1".
        for (bool synced : {false, true})
            for (bool syncing : {false, true})
                QTest::addRow("active synced=%d syncing=%d", synced, syncing)
                    << true << synced << syncing << Screen::Home;
        // The splash belongs to the first sync alone. Once a sync has completed, a later one
        // leaves the device link screen in place, as the last row shows.
        QTest::newRow("first sync running") << false << false << true << Screen::SyncSplash;
        QTest::newRow("before the first sync") << false << false << false << Screen::DeviceLink;
        QTest::newRow("after a sync") << false << true << false << Screen::DeviceLink;
        QTest::newRow("a later sync running") << false << true << true << Screen::DeviceLink;
    }
    void gateChoice() {
        QFETCH(bool, hasActive);
        QFETCH(bool, jaSincronizou);
        QFETCH(bool, sincronizando);
        QFETCH(Screen, screen);
        QCOMPARE(RootGateController::choose(hasActive, jaSincronizou, sincronizando), screen);
    }

    void firstRunShowsDeviceLinkThenSpinnerThenNoLists() {
        portal().setReply(test::PortalReply::noLists());
        RootGateController gate(app_->root());
        QCOMPARE(gate.screen(), Screen::DeviceLink);
        // 900,000 ms is 15 minutes. The interval is already set before start(); the check after
        // start() is that the timer is running.
        QCOMPARE(app_->root().portalTimer().interval(), 900'000);
        QSignalSpy screens(&gate, &RootGateController::screenChanged);

        gate.start();
        QVERIFY(app_->root().portalTimer().isActive());
        // No event loop runs between start() and this check, so the gate has to show the splash
        // within the call itself, not when the portal answers.
        QCOMPARE(gate.screen(), Screen::SyncSplash);
        QTRY_VERIFY_WITH_TIMEOUT(!app_->remote().state().sincronizando, kWait);
        QCOMPARE(gate.screen(), Screen::DeviceLink);
        // DeviceLink to SyncSplash and back makes two changes. The spy was attached after the gate
        // was built, so the initial choice is not counted.
        QCOMPARE(screens.count(), 2);
        QCOMPARE(portal().requestCount(), 1);

        // The short wait afterwards gives an unwanted second request time to reach the portal
        // before the count is compared.
        gate.start(); // runs once
        QTest::qWait(100);
        QCOMPARE(portal().requestCount(), 1);
    }

    void syncThatAddsTheFirstListOpensHome() {
        // An Xtream account on a server that is not there: the catalog fails to load, but it was opened.
        portal().setReply(test::PortalReply::lists(
            {test::PortalList::xtream(u"Casa"_qs, u"http://127.0.0.1:9"_qs, u"u"_qs, u"p"_qs)}));
        RootGateController gate(app_->root());
        gate.start();
        // Home follows from there being an active playlist, not from a loaded catalog, so it is
        // reached although this server cannot be contacted.
        QTRY_COMPARE_WITH_TIMEOUT(gate.screen(), Screen::Home, kWait);
        const std::optional<Playlist> active = app_->playlists().state().active();
        QVERIFY(active);
        QTRY_VERIFY_WITH_TIMEOUT(app_->catalog().state().playlist.has_value(), kWait);
        QCOMPARE(app_->catalog().state().playlist->id, active->id);

        // The same lists again: nothing changes, the catalog is not reopened.
        QSignalSpy catalogChanges(&app_->catalog(), &CatalogCubit::stateChanged);
        // The first load has to end in failure before the spy is cleared. Otherwise its last state
        // change could arrive during the second sync and be counted against it.
        QTRY_VERIFY_WITH_TIMEOUT(app_->catalog().state().status == CatalogStatus::failure, kWait);
        catalogChanges.clear();
        QSignalSpy playlistChanges(&app_->playlists(), &PlaylistCubit::stateChanged);
        co_sync(gate);
        QCOMPARE(playlistChanges.count(), 0);
        QCOMPARE(catalogChanges.count(), 0);
        QCOMPARE(gate.screen(), Screen::Home);
    }

    void periodicTickSyncs() {
        // Shortened before start() so that the test need not wait for the normal period. start()
        // accounts for one request, so reaching three takes ticks of the timer.
        app_->root().setPortalSyncPeriod(200ms);
        RootGateController gate(app_->root());
        gate.start();
        QTRY_VERIFY_WITH_TIMEOUT(portal().requestCount() >= 3, kWait);
    }

    // ---- Intro ----

    void introCurves_data() {
        QTest::addColumn<qreal>("t");
        QTest::addColumn<qreal>("fadeIn");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("sweep");
        QTest::addColumn<qreal>("glow");
        QTest::addColumn<qreal>("fadeOut");
        QTest::addColumn<qreal>("scaleOut");
        // The sweep runs from -0.3 to 1.3, beyond both ends of the text. The gradient band reaches
        // 0.3 to either side of its centre, so at -0.3 its right end is only just at 0 and no
        // highlight shows yet.
        QTest::newRow("start") << 0.0 << 0.0 << 1.08 << -0.3 << 0.0 << 1.0 << 1.0;
        // -1: not checked at that moment.
        QTest::newRow("sweep half-way") << 0.50 << 1.0 << 1.0 << 0.5 << -1.0 << 1.0 << 1.0;
        QTest::newRow("glow at its peak") << 0.54 << 1.0 << 1.0 << -1.0 << 1.0 << 1.0 << 1.0;
        // At this moment the highlight has left and the glow is gone, but the fade-out has not
        // begun: both closing values are still 1.
        QTest::newRow("after the sweep") << 0.78 << 1.0 << 1.0 << 1.3 << 0.0 << 1.0 << 1.0;
        QTest::newRow("end") << 1.0 << 1.0 << 1.0 << 1.3 << 0.0 << 0.0 << 1.12;
    }
    void introCurves() {
        QFETCH(qreal, t);
        IntroController intro;
        intro.seek(t);
        // An absolute tolerance, because several expected values are 0, where a relative
        // comparison is of no use.
        const auto near = [](qreal a, qreal b) { return qAbs(a - b) < 1e-3; };
        QFETCH(qreal, fadeIn);
        QFETCH(qreal, scale);
        QFETCH(qreal, sweep);
        QFETCH(qreal, glow);
        QFETCH(qreal, fadeOut);
        QFETCH(qreal, scaleOut);
        QVERIFY2(near(intro.fadeIn(), fadeIn), qPrintable(QString::number(intro.fadeIn())));
        QVERIFY2(near(intro.scale(), scale), qPrintable(QString::number(intro.scale())));
        // Comparing exactly with -1.0 is sound here: the marker comes back from the table
        // unchanged, and no expected sweep or glow has that value.
        if (sweep != -1.0) QVERIFY2(near(intro.sweep(), sweep), qPrintable(QString::number(intro.sweep())));
        if (glow != -1.0) QVERIFY2(near(intro.glow(), glow), qPrintable(QString::number(intro.glow())));
        QVERIFY2(near(intro.fadeOut(), fadeOut), qPrintable(QString::number(intro.fadeOut())));
        QVERIFY2(near(intro.scaleOut(), scaleOut), qPrintable(QString::number(intro.scaleOut())));
    }

    void introSweepIsMonotonic() {
        IntroController intro;
        // Below the sweep's starting value of -0.3, so the first step passes. The comparison
        // allows equal values because the sweep rests at 1.3 once it is over.
        qreal last = -1;
        for (int i = 0; i <= 100; ++i) {
            intro.seek(i / 100.0);
            QVERIFY(intro.sweep() >= last);
            last = intro.sweep();
        }
    }

    void introFinishesOnce() {
        IntroController intro;
        QSignalSpy finished(&intro, &IntroController::finished);
        intro.setRunning(true);
        QVERIFY(intro.running());
        intro.finish();
        intro.finish();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!intro.running());
        intro.setRunning(true); // a finished intro does not play again
        QVERIFY(!intro.running());
        // Lets the event loop run, so that an animation still going would have the chance to emit
        // a second finished signal.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 1);
    }

    void introFinishesWhenTheRunCompletes() {
        IntroController intro;
        QSignalSpy finished(&intro, &IntroController::finished);
        intro.setRunning(true);
        // Plays the intro in real time, with five seconds of slack for a slow machine; wait()
        // returns as soon as the signal comes.
        QVERIFY(finished.wait(IntroController::kDurationMs + 5000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(intro.progress(), 1.0);
        intro.finish();
        QCOMPARE(finished.count(), 1);
    }

    void sweepStopsAreClamped() {
        // Unclamped, a centre of -0.3 would put the stops between -0.6 and 0. Gradient positions
        // must lie within 0 to 1, so they are held at the edge.
        const QGradientStops stops = SweepWordmark::sweepStops(-0.3);
        QCOMPARE(stops.size(), 5);
        for (const auto& s : stops)
            QVERIFY(s.first >= 0 && s.first <= 1);
        QCOMPARE(stops.first().second, QColor::fromRgba(0xFFDDE6FF));
        const QGradientStops mid = SweepWordmark::sweepStops(0.5);
        // Centre 0.5 less 0.3 gives 0.2, and plus 0.3 gives 0.8; the middle stop carries the white
        // highlight.
        QCOMPARE(mid[0].first, 0.2);
        QCOMPARE(mid[2].first, 0.5);
        QCOMPARE(mid[2].second, QColor(Qt::white));
        QCOMPARE(mid[4].first, 0.8);
    }

    // ---- Device link ----

    void portalText_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("shown");
        QTest::newRow("https") << u"https://portal.orbanix.app"_qs << u"portal.orbanix.app/minhas-listas"_qs;
        QTest::newRow("http with port")
            << u"http://127.0.0.1:18777"_qs << u"127.0.0.1:18777/minhas-listas"_qs;
        // Only the leading scheme is removed. The second one is part of the path and stays, and
        // the appended "/minhas-listas" brings its slashes to three.
        QTest::newRow("scheme only at the start")
            << u"https://a.b/https://"_qs << u"a.b/https:///minhas-listas"_qs;
    }
    void portalText() {
        QFETCH(QString, base);
        QFETCH(QString, shown);
        QCOMPARE(DeviceLinkController::portalText(base), shown);
    }

    void deviceLinkStates_data() {
        QTest::addColumn<test::PortalReply>("reply");
        QTest::addColumn<DeviceLinkController::Banner>("banner");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("no lists") << test::PortalReply::noLists() << DeviceLinkController::Banner::NoLists
                                  << u"device_link_no_lists"_qs << QString();
        // The portal holds the request without answering, so this row lasts until the client times
        // out.
        QTest::newRow("timeout") << test::PortalReply::silent() << DeviceLinkController::Banner::Failure
                                 << u"device_link_offline"_qs << u"O site não respondeu."_qs;
        QTest::newRow("server error")
            << test::PortalReply::withStatus(500) << DeviceLinkController::Banner::Failure
            << u"device_link_offline"_qs << u"Site respondeu 500."_qs;
    }
    void deviceLinkStates() {
        QFETCH(test::PortalReply, reply);
        QFETCH(DeviceLinkController::Banner, banner);
        QFETCH(QString, key);
        QFETCH(QString, message);
        portal().setReply(reply);
        DeviceLinkController link(app_->remote());
        // Before the first sync: waiting, button enabled.
        QCOMPARE(link.banner(), DeviceLinkController::Banner::Waiting);
        QCOMPARE(link.bannerKey(), u"device_link_waiting"_qs);
        QVERIFY(!link.busy());
        QCOMPARE(link.mac(), app_->remote().state().device.mac);
        QCOMPARE(link.deviceKey().size(), 6);

        // The link controller only observes here: the gate starts the sync, and both work on the
        // same remote state.
        RootGateController gate(app_->root());
        QSignalSpy changed(&link, &DeviceLinkController::changed);
        gate.syncNow();
        // Checked before the event loop runs, so busy has to be set as part of syncNow().
        QVERIFY(link.busy());
        QTRY_VERIFY_WITH_TIMEOUT(!link.busy(), kWait);
        QCOMPARE(link.banner(), banner);
        QCOMPARE(link.bannerKey(), key);
        QCOMPARE(link.bannerMessage(), message);
        // At least one change for becoming busy and one for the result; further ones are allowed.
        QVERIFY(changed.count() >= 2);
        // Releases the request that the silent reply left open; the other replies hold none.
        portal().dropHeld();
    }

    void copyPutsExactlyTheValueOnTheClipboard() {
        DeviceLinkController link(app_->remote());
        link.copy(link.deviceKey());
        QCOMPARE(QGuiApplication::clipboard()->text(), link.deviceKey());
        QVERIFY(QRegularExpression(u"^\\d{6}$"_qs).match(QGuiApplication::clipboard()->text()).hasMatch());
    }

    // ---- Theme ----

    void darkSurfaceIsFixed_data() {
        QTest::addColumn<QColor>("seed");
        // Black and white are included as seeds without a hue. Rows are named by the hexadecimal
        // value, such as "ff002894".
        for (QRgb seed : {0xFF002894u, 0xFFE91E63u, 0xFF4CAF50u, 0xFF000000u, 0xFFFFFFFFu})
            QTest::addRow("%08x", seed) << QColor::fromRgba(seed);
    }
    void darkSurfaceIsFixed() {
        QFETCH(QColor, seed);
        const ThemeData dark = AppTheme::build(theme::Brightness::dark, seed);
        QCOMPARE(dark.colors.value(u"surface"_qs), QColor::fromRgba(0xFF080D1A));
        QCOMPARE(dark.colors.value(u"surfaceContainerHighest"_qs), QColor::fromRgba(0xFF111834));
        QCOMPARE(dark.colors.value(u"card"_qs), QColor::fromRgba(0xFF111834));
        const ThemeData light = AppTheme::build(theme::Brightness::light, seed);
        QVERIFY(light.colors.value(u"surface"_qs).lightness() > 200);
        // Looking up a missing role gives an invalid colour, so this also proves that both themes
        // define every role.
        for (const theme::ColorRole& role : theme::colorRoles()) {
            const QString name = QString::fromLatin1(role.name.data(), role.name.size());
            QVERIFY2(dark.colors.value(name).isValid() && light.colors.value(name).isValid(),
                     qPrintable(name));
        }
    }

    void themeChoice_data() {
        QTest::addColumn<ThemeChoice>("choice");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        // In the two explicit rows the system setting is the opposite of the choice, so following
        // the system by mistake would fail.
        QTest::newRow("light") << ThemeChoice::light << true << false;
        QTest::newRow("dark") << ThemeChoice::dark << false << true;
        QTest::newRow("system dark") << ThemeChoice::system << true << true;
        QTest::newRow("system light") << ThemeChoice::system << false << false;
    }
    void themeChoice() {
        QFETCH(ThemeChoice, choice);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        QCOMPARE(AppTheme::brightnessFor(choice, systemDark) == theme::Brightness::dark, dark);
    }

    void settingsChangeFadesTheTheme() {
        AppTheme* theme = app_->theme();
        QVERIFY(theme->dark());
        const QColor before = theme->color(u"primary"_qs);
        QCoro::waitFor(app_->settings().setSeedColor(0xFFE91E63));
        // Built directly from the same seed, this is the colour the running fade must end on.
        const QColor target = AppTheme::build(theme::Brightness::dark, QColor::fromRgba(0xFFE91E63))
                                  .colors.value(u"primary"_qs);
        // Without a real difference the wait below would succeed at once and prove nothing about
        // the change.
        QVERIFY(before != target);
        QTRY_COMPARE_WITH_TIMEOUT(theme->color(u"primary"_qs), target, 3000);

        QSignalSpy brightness(theme, &AppTheme::changed);
        QCoro::waitFor(app_->settings().setTheme(ThemeChoice::light));
        // The brightness flips once and at once, while the colours are still on their way; that is
        // why the surface is polled below.
        QCOMPARE(brightness.count(), 1);
        QVERIFY(!theme->dark());
        QTRY_VERIFY_WITH_TIMEOUT(theme->color(u"surface"_qs).lightness() > 200, 3000);
    }

private:
    // Starts a sync and blocks until it is over. Requiring a new request as well as an idle state
    // keeps the idle state from before the call from being taken for the end of this sync.
    void co_sync(RootGateController& gate) {
        const int before = portal().requestCount();
        gate.syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(portal().requestCount() > before && !app_->remote().state().sincronizando,
                                 kWait);
        // Callers go on to check that nothing changed, so late signals get time to arrive first.
        QTest::qWait(200);
    }
};

// The clipboard test needs a GUI application object, which this macro creates when the test is
// built against Qt Gui.
QTEST_MAIN(TestAppShell)
#include "test_app_shell.moc"
