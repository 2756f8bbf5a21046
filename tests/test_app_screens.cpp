// Renders the shell's screens into PNGs under the build tree for a person to look at: the intro mid-sweep,
// the device link screen before the first sync, the sync spinner, the device link screen after a failed
// sync, and the same under the light theme. Runs with OpenGL under xvfb-run. Also the start-up order: nothing
// is fetched before the window's first frame; and every screen and section the application registers is
// made only with the controller its factory makes.
#include "support/app_under_test.h"

#include "support/portal_server.h"
#include "support/provider_server.h"
#include "support/screen_test.h"
#include "support/test_env.h"

#include "app/app_root.h"
#include "blocs/catalog_cubit.h"
#include "blocs/remote_cubit.h"
#include "blocs/settings_cubit.h"
#include "intro_controller.h"
#include "orbanix_app.h"
#include "remote_image.h"
#include "root_gate_controller.h"
#include "screen_driver.h"
#include "startup.h"
#include "sync_status.h"

#include <QFileInfo>
#include <QLocale>
#include <QMetaEnum>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <clocale>
#include <memory>

using namespace orbanix;
using Screen = ui::RootGateController::Screen;

namespace {

// Share of pixels that differ from the window background: a screen that failed to load is all background.
double drawnShare(const QImage& image) {
    const QRgb background = image.pixel(2, 2);
    int drawn = 0, total = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++total)
            if (image.pixel(x, y) != background) ++drawn;
    return total ? double(drawn) / total : 0;
}

} // namespace

class TestAppScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;

private slots:
    void initTestCase() {
        fixture_ = std::make_unique<test::RootFixture>();
        QVERIFY(fixture_->start());
    }

    void cleanupTestCase() { fixture_.reset(); }

    // Each kind has a QML file that cannot be made without its controller (it fails and says so, rather
    // than showing an empty screen), is made with the one its factory makes, and lets that controller go
    // after the item once the item's owner goes.
    void everySectionIsMadeWithTheControllerItsFactoryMakes() {
        auto under = test::makeApp(*fixture_, test::stringsOf(u"en"_qs));
        Sections& sections = under->root.sections();
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_qs);
        ui::installRemoteImages(engine, fixture_->services().network,
                                fixture_->store().rootPath() + u"/imagens"_qs);
        const QMetaEnum kinds = QMetaEnum::fromType<Sections::Kind>();
        QCOMPARE(kinds.keyCount(), Sections::kKindCount);
        for (int k = 0; k < kinds.keyCount(); ++k) {
            const int kind = kinds.value(k);
            const char* name = kinds.key(k);
            QVERIFY2(sections.hasRoute(Sections::Kind(kind)), name);
            QQmlComponent component(&engine, sections.source(kind));
            QVERIFY2(component.isReady(), qPrintable(component.errorString()));
            // The home screen makes its own sections through the registry.
            QVariantMap initial;
            if (Sections::Kind(kind) == Sections::Kind::Home)
                initial[u"sections"_qs] = QVariant::fromValue<QObject*>(&sections);

            std::unique_ptr<QObject> bare(component.createWithInitialProperties(initial));
            QVERIFY2(!bare, name);
            QVERIFY2(component.errorString().contains(u"Required property controller"_qs),
                     qPrintable(component.errorString()));

            auto owner = std::make_unique<QObject>();
            const QPointer<QObject> controller = sections.makeController(kind, owner.get());
            QVERIFY2(controller, name);
            initial[u"controller"_qs] = QVariant::fromValue<QObject*>(controller.data());
            QQmlComponent again(&engine, sections.source(kind)); // a failed creation stays failed
            std::unique_ptr<QObject> item(again.createWithInitialProperties(initial));
            QVERIFY2(item, qPrintable(again.errorString()));
            QCOMPARE(item->property("controller").value<QObject*>(), controller.data());
            item.reset();
            owner.reset();
            QVERIFY2(controller, "a controller outlives its owner until the items going with it are gone");
            QTRY_VERIFY2(!controller, name);
        }
        QCOMPARE(sections.liveControllers(), QList<QObject*>());
    }

    void shellScreens() {
        auto under = test::makeApp(*fixture_, AppStrings(QCoro::waitFor(AppStrings::load(u"pt"_qs))));
        ui::OrbanixApp& app = under->facade;
        screens::ScreenDriver driver(QStringLiteral(ORBANIX_SCREENS_DIR));
        QVERIFY2(driver.load(under->root, true), qPrintable(driver.error()));
        QVERIFY2(ui::rendersWithOpenGl(driver.view()), "the screens render with OpenGL");

        ui::IntroController* intro = driver.intro();
        QVERIFY(intro);
        intro->seek(0.5);
        screens::ScreenDriver::settle(300);
        const QImage introShot = driver.grab(u"intro"_qs);
        QVERIFY(!introShot.isNull());
        // The wordmark is lit in the middle of the black window.
        const QImage centre =
            introShot.copy(introShot.rect().center().x() - 260, introShot.height() / 2 - 60, 520, 120);
        QVERIFY(drawnShare(centre) > 0.05);

        driver.finishIntro();
        QVERIFY(!driver.intro());
        ui::RootGateController* gate = driver.gate();
        QCOMPARE(gate->screen(), Screen::DeviceLink);
        // The keyboard reaches the screen as soon as the intro is gone: its check button has the focus,
        // and Tab moves on to the next control.
        driver.view().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&driver.view()));
        QTRY_VERIFY(driver.view().activeFocusItem());
        QCOMPARE(driver.view().activeFocusItem()->objectName(), u"checkButton"_qs);
        QTest::keyClick(&driver.view(), Qt::Key_Tab);
        QVERIFY(driver.view().activeFocusItem());
        QVERIFY(driver.view().activeFocusItem()->objectName() != u"checkButton"_qs);
        QTest::keyClick(&driver.view(), Qt::Key_Backtab);
        QCOMPARE(driver.view().activeFocusItem()->objectName(), u"checkButton"_qs);
        screens::ScreenDriver::settle(400);
        const QImage link = driver.grab(u"device-link"_qs);
        QCOMPARE(link.pixel(2, 2), QColor::fromRgba(0xFF080D1A).rgb());
        QVERIFY(drawnShare(link) > 0.03);

        fixture_->portal().setReply(test::PortalReply::silent());
        driver.startGate();
        QCOMPARE(gate->screen(), Screen::SyncSplash);
        screens::ScreenDriver::settle(300);
        QVERIFY(!driver.grab(u"sync-splash"_qs).isNull());

        QVERIFY(screens::ScreenDriver::waitFor([&] { return gate->screen() == Screen::DeviceLink; }, 20000));
        fixture_->portal().dropHeld();
        screens::ScreenDriver::settle(400);
        QVERIFY(!driver.grab(u"device-link-offline"_qs).isNull());

        QCoro::waitFor(app.settings().setTheme(ThemeChoice::light));
        screens::ScreenDriver::settle(600);
        const QImage light = driver.grab(u"device-link-light"_qs);
        QVERIFY(QColor(light.pixel(2, 2)).lightness() > 200);
    }

    // Start-up makes no network call and opens no catalog before the window's first frame; right after
    // it the portal is asked and the active playlist (no cache yet) is downloaded.
    void nothingIsFetchedBeforeTheFirstFrame() {
        test::ProviderServer provider;
        QVERIFY(provider.start());
        const Playlist p = test::xtreamPlaylist(provider.host(), {.name = u"Casa"_qs});
        QCoro::waitFor(fixture_->config().addPlaylist(p));
        QCoro::waitFor(fixture_->config().setActivePlaylist(p.id));
        fixture_->portal().clearRequests();

        ui::Application application;
        QCoro::waitFor(ui::startApplication(application, PortalOptions{.url = fixture_->portal().baseUrl()}));
        screens::ScreenDriver::settle(300);
        QCOMPARE(application.root->catalog().state().status, CatalogStatus::initial);
        QVERIFY(provider.requests().isEmpty());
        QCOMPARE(fixture_->portal().requestCount(), 0);

        screens::ScreenDriver driver(QStringLiteral(ORBANIX_SCREENS_DIR));
        QVERIFY2(driver.load(*application.root, false), qPrintable(driver.error()));
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !provider.requests().isEmpty(); }, 10000));
        QVERIFY(screens::ScreenDriver::waitFor([&] { return fixture_->portal().requestCount() > 0; }, 10000));
        QVERIFY(application.root->catalog().state().status != CatalogStatus::initial);
    }

    // The sync splash while the active playlist's first catalog downloads: the stage, a bar filled as far
    // as the provider's length allows, the megabytes of the whole, and for screen readers a progress bar
    // named with the stage and percentage. Escape cancels, and the screen below says the update was
    // cancelled.
    void syncSplashMidSync() {
        test::ProviderServer provider;
        QVERIFY(provider.start());
        const test::XtreamListAnswers lists =
            test::generateXtreamLists({.channels = 200, .movies = 4000, .series = 50});
        for (const QString& action : test::ProviderServer::kListActions) {
            test::ProviderReply reply{.body = lists.forAction(action)};
            // The movies come slowly: 16 KB every 100 ms.
            if (action == u"get_vod_streams") {
                reply.chunkBytes = 16 * 1024;
                reply.chunkIntervalMs = 100;
            }
            provider.setAction(action, reply);
        }
        const Playlist p = test::providerPlaylist(provider.host(), u"Casa"_qs);
        QCoro::waitFor(fixture_->config().addPlaylist(p));
        QCoro::waitFor(fixture_->config().setActivePlaylist(p.id));
        fixture_->portal().setReply(test::PortalReply::silent());

        auto under = test::makeApp(*fixture_, test::stringsOf(u"en"_qs));
        screens::ScreenDriver driver(QStringLiteral(ORBANIX_SCREENS_DIR));
        QVERIFY2(driver.load(under->root, true), qPrintable(driver.error()));
        driver.finishIntro();
        driver.view().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&driver.view()));
        driver.startGate();
        ui::RootGateController* gate = driver.gate();
        ui::SyncStatus* sync = gate->sync();
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] { return gate->syncShown() && sync->stageText() == u"Movies"_qs && sync->fraction() > 0.1; },
            30000));
        screens::ScreenDriver::settle(150);
        QVERIFY(!driver.grab(u"sync-splash-progress"_qs).isNull());

        QVERIFY2(test::shows(driver.view(), u"Movies"_qs), qPrintable(test::describeShown(driver.view())));
        const QRegularExpression figures(u"^\\d+\\.\\d of (\\d+\\.\\d) MB$"_qs);
        const QRegularExpression percent(u"^Movies, (\\d+) %$"_qs);
        QString shownFigures, shownPercent;
        for (const test::ShownText& t : test::shownTexts(driver.view())) {
            if (figures.match(t.text).hasMatch()) shownFigures = t.text;
            if (percent.match(t.text).hasMatch()) shownPercent = t.text;
        }
        QVERIFY2(!shownFigures.isEmpty(), qPrintable(test::describeShown(driver.view())));
        QCOMPARE(figures.match(shownFigures).captured(1),
                 QLocale().toString(double(lists.vodStreams.size()) / 1e6, 'f', 1));
        QVERIFY2(!shownPercent.isEmpty(), qPrintable(test::describeShown(driver.view())));
        QQuickItem* bar = test::itemCalled(driver.view().contentItem(), shownPercent);
        QVERIFY(bar);
        QVERIFY(bar->inherits("QQuickProgressBar"));
        const double value = bar->property("value").toDouble();
        QVERIFY(value > 0.1 && value < 1.0);
        QCOMPARE(int(value * 100) / 10, percent.match(shownPercent).captured(1).toInt() / 10);

        QTest::keyClick(&driver.view(), Qt::Key_Escape);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !gate->syncShown(); }, 10000));
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] { return test::shows(driver.view(), u"Update cancelled"_qs); }, 10000));
        QCOMPARE(under->root.catalog().state().status, CatalogStatus::failure);
        QVERIFY(under->root.catalog().state().cancelled);
        QVERIFY(!QFileInfo::exists(fixture_->store().playlistDir(p.id) + u"/catalogo.json.gz"_qs));
    }
};

ORBANIX_SCREEN_TEST_MAIN(TestAppScreens)
#include "test_app_screens.moc"
