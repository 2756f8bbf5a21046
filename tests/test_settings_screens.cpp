// Renders the settings section (dark and light), the PIN dialog showing an error and the hidden categories
// dialog into PNGs under the build tree for a person to look at, and checks each one shows something.
// Runs with OpenGL under xvfb-run.
#include "support/app_under_test.h"
#include "support/screen_test.h"

#include "app/pin_prompt.h"
#include "blocs/catalog_cubit.h"
#include "blocs/settings_cubit.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "root_gate_controller.h"
#include "screen_driver.h"
#include "settings_controller.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

#include <algorithm>

#include <clocale>

using namespace orbanix;
using Screen = ui::RootGateController::Screen;

namespace {

Catalog sampleCatalog() {
    Catalog c;
    c.liveCategories = {ContentCategory{.categoryId = u"1"_qs, .categoryName = u"Abertos"_qs}};
    for (int i = 0; i < 40; ++i)
        c.movieCategories.append(ContentCategory{.categoryId = QString::number(100 + i),
                                                 .categoryName = u"Filmes | Gênero %1"_qs.arg(i + 1),
                                                 .count = (i * 7) % 23});
    c.channels = {test::channel(u"1"_qs, {.name = u"Canal"_qs, .categoryId = u"1"_qs})};
    return c;
}

} // namespace

class TestSettingsScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;

private slots:
    void initTestCase() {
        fixture_ = std::make_unique<test::RootFixture>();
        QVERIFY(fixture_->start());
    }
    void cleanupTestCase() { fixture_.reset(); }

    void settingsScreens() {
        // A provider that never answers: these screens need none.
        const Playlist playlist = test::providerPlaylist(u"http://127.0.0.1:9"_qs, u"Casa"_qs);
        test::installPlaylist(fixture_->services(), playlist, sampleCatalog());

        auto under = test::makeApp(*fixture_, AppStrings(QCoro::waitFor(AppStrings::load(u"pt"_qs))));
        ui::OrbanixApp& app = under->facade;
        screens::ScreenDriver driver(QStringLiteral(ORBANIX_SCREENS_DIR));
        QVERIFY2(driver.load(under->root, true), qPrintable(driver.error()));
        driver.finishIntro();
        QCOMPARE(driver.gate()->screen(), Screen::Home);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return driver.home() != nullptr; }, 10000));
        QCoro::waitFor(app.catalog().open(playlist, AutoUpdatePolicy::manual));

        driver.home()->setProperty("selectedSection", 5);
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] {
                return test::shownSection<ui::SettingsController>(driver.home(), u"settingsController"_qs);
            },
            5000));
        auto* controller =
            test::shownSection<ui::SettingsController>(driver.home(), u"settingsController"_qs);
        QQuickWindow& window = driver.view();
        const auto t = [&](const char* key) { return app.localization().t(QString::fromLatin1(key)); };
        const auto shows = [&](const QString& text) { return test::shows(window, text); };
        const auto shown = [&] { return test::describeShown(window).toUtf8(); };
        screens::ScreenDriver::settle(800);
        const QImage dark = driver.grab(u"settings-dark"_qs);
        QVERIFY(!dark.isNull());
        // The first sections of the settings and their rows, in the chosen language.
        for (const char* key : {"my_device", "change_theme", "change_language", "time_format"})
            QVERIFY2(shows(t(key)),
                     qPrintable(QString::fromLatin1(key) + u": "_qs + test::describeShown(window)));

        QCoro::waitFor(app.settings().setTheme(ThemeChoice::light));
        screens::ScreenDriver::settle(800);
        const QImage light = driver.grab(u"settings-light"_qs);
        QVERIFY(!light.isNull());
        QVERIFY2(shows(t("change_theme")), shown().constData());
        // The light theme repaints the page, not only a control or two.
        const QRect page = light.rect();
        QVERIFY2(test::differingPixels(dark, light, page) > page.width() * page.height() / 2,
                 "the light theme left most of the page as it was");
        QCoro::waitFor(app.settings().setTheme(ThemeChoice::dark));

        // The PIN dialog after a PIN that is too short.
        PinPrompt& prompt = under->root.pinPrompt();
        auto asking = prompt.askPin(u"new_pin"_qs, u"choose_pin_first"_qs, true);
        screens::ScreenDriver::settle(400);
        QVERIFY(!prompt.submit(u"12"_qs, u"12"_qs));
        screens::ScreenDriver::settle(400);
        auto* pinDialog = driver.view().rootObject()->findChild<QObject*>(u"pinDialog"_qs);
        QVERIFY(pinDialog && pinDialog->property("visible").toBool());
        QVERIFY(!driver.grab(u"pin-dialog-error"_qs).isNull());
        // The dialog's title, its fields, and what is wrong with the PIN given.
        QVERIFY(!prompt.error().isEmpty());
        QVERIFY2(shows(t("new_pin")), shown().constData());
        QVERIFY2(shows(t("confirm_pin")), shown().constData());
        QVERIFY2(shows(t(qPrintable(prompt.error()))), shown().constData());
        prompt.cancel();
        screens::ScreenDriver::settle(400);
        QVERIFY(!pinDialog->property("visible").toBool());

        // The hidden categories dialog over forty categories, two already hidden.
        ui::HiddenCategoriesDialog& hidden = controller->hiddenCategoriesDialog();
        controller->editHiddenCategories(ui::SettingsController::HiddenMovies);
        QVERIFY(hidden.active());
        hidden.setHidden(1, true);
        hidden.setHidden(4, true);
        screens::ScreenDriver::settle(600);
        QVERIFY(!driver.grab(u"hidden-categories"_qs).isNull());
        // The dialog lists the categories by name.
        QVERIFY2(shows(u"Filmes | Gênero 1"_qs), shown().constData());
        QVERIFY2(shows(u"Filmes | Gênero 5"_qs), shown().constData());
        hidden.save();
        QVERIFY(screens::ScreenDriver::waitFor([&] { return controller->hiddenMovieCount() == 2; }, 5000));
        screens::ScreenDriver::settle(400);
        // The row of hidden movie categories, brought into view by the keyboard, shows how many are hidden
        // beside the parental rows; the dialog is gone.
        QQuickItem* hiddenRow = test::itemCalled(window.contentItem(), t("hide_vod_category"));
        QVERIFY(hiddenRow);
        hiddenRow->forceActiveFocus(Qt::TabFocusReason);
        // The list scrolls to the focused row with an animation, which a busy machine draws late: wait for
        // the rows, then check each by name below.
        const char* const parentalRows[] = {"parent_control", "change_pin", "adult_lock_on"};
        screens::ScreenDriver::waitFor(
            [&] {
                return std::all_of(std::begin(parentalRows), std::end(parentalRows),
                                   [&](const char* key) { return shows(t(key)); });
            },
            5000);
        screens::ScreenDriver::settle(200);
        QVERIFY(!driver.grab(u"settings-hidden-count"_qs).isNull());
        QVERIFY(!shows(u"Filmes | Gênero 1"_qs));
        for (const char* key : parentalRows)
            QVERIFY2(shows(t(key)),
                     qPrintable(QString::fromLatin1(key) + u": "_qs + test::describeShown(window)));
        const QRectF row = test::whereShown(window, t("hide_vod_category"));
        QVERIFY2(!row.isNull(), shown().constData());
        QVERIFY2(test::shows(window, u"2"_qs, QRectF(0, row.top(), window.width(), row.height())),
                 shown().constData());
    }
};

ORBANIX_SCREEN_TEST_MAIN(TestSettingsScreens)
#include "test_settings_screens.moc"
