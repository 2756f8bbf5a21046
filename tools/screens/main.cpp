// Saves screenshots of the player's main screens, rendered in-process with the player's own QML root and
// data (XDG_DATA_HOME / XDG_CONFIG_HOME as the platform sets them):
//
//   orbanix-screens <folder>
//
// intro, device-link (before the first portal sync), sync-splash (during it), home and each home section
// once the portal's lists and the active catalog have arrived. Exit status 0 when every expected screen was
// saved; the demo runs it under xvfb-run when there is no display.
#include "screen_driver.h"

#include "blocs/catalog_cubit.h"
#include "intro_controller.h"
#include "orbanix_app.h"
#include "root_gate_controller.h"
#include "startup.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>

#include <clocale>
#include <cstdio>
#include <memory>

using namespace orbanix;
using Screen = ui::RootGateController::Screen;

namespace {

int fail(const QString& what) {
    std::fprintf(stderr, "orbanix-screens: %s\n", qPrintable(what));
    return 1;
}

void saved(screens::ScreenDriver& driver, const QString& name) {
    if (!driver.grab(name).isNull()) std::printf("%s\n", qPrintable(driver.pathOf(name)));
}

} // namespace

int main(int argc, char* argv[]) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Orbanix"));
    QGuiApplication::setApplicationName(QStringLiteral("Orbanix Player"));
    std::setlocale(LC_NUMERIC, "C");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    ui::registerQmlTypes();
    if (argc != 2) return fail(QStringLiteral("usage: orbanix-screens <folder>"));

    ui::Application application;
    try {
        QCoro::waitFor(ui::startApplication(application));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    ui::OrbanixApp& root = *application.facade;
    screens::ScreenDriver driver(QString::fromLocal8Bit(argv[1]));
    if (!driver.load(*application.root, true)) return fail(driver.error());

    ui::IntroController* intro = driver.intro();
    if (!intro) return fail(QStringLiteral("no intro"));
    intro->seek(0.5);
    screens::ScreenDriver::settle(300);
    saved(driver, QStringLiteral("intro"));
    driver.finishIntro();

    ui::RootGateController* gate = driver.gate();
    if (gate->screen() == Screen::DeviceLink) {
        screens::ScreenDriver::settle(500);
        saved(driver, QStringLiteral("device-link"));
    }
    driver.startGate();
    if (gate->screen() == Screen::SyncSplash) saved(driver, QStringLiteral("sync-splash"));

    if (!screens::ScreenDriver::waitFor([&] { return gate->screen() == Screen::Home; }, 60000)) {
        saved(driver, QStringLiteral("device-link-after-sync"));
        return fail(QStringLiteral("the portal sync brought no playlist"));
    }
    // The sections are made a slice per frame once the catalog is ready.
    const auto sectionsMade = [&] {
        const QObject* home = driver.home();
        const QObject* sections = home ? home->findChild<QObject*>(QStringLiteral("homeSections")) : nullptr;
        return sections && sections->property("status").toInt() == 1; // QQuickLoader::Ready
    };
    const bool ready = screens::ScreenDriver::waitFor(
        [&] { return root.catalog().state().status == CatalogStatus::ready && sectionsMade(); }, 180000);
    screens::ScreenDriver::settle(1500);
    saved(driver, QStringLiteral("home"));
    if (!ready) return fail(QStringLiteral("the catalog did not load"));

    // In the home screen's numbering; the guide came last.
    const char* sections[] = {"overview", "live", "movies", "series", "search", "settings", "guide"};
    for (int i = 0; i < 7; ++i) {
        // Asked for again each time: the event loop ran since, and the gate may have made a new home.
        QObject* home = driver.home();
        if (!home || home->property("selectedSection").isNull())
            return fail(QStringLiteral("the home screen has no selectedSection to switch"));
        home->setProperty("selectedSection", i);
        // The guide asks for the programmes of the rows on screen, a few channels at a time.
        screens::ScreenDriver::settle(i == 6 ? 4000 : 1500);
        saved(driver, QStringLiteral("section-%1-%2").arg(i).arg(QLatin1String(sections[i])));
    }
    return 0;
}
