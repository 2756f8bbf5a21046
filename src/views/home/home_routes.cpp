/*
 * Ties the home section to its QML page and to a factory that builds the page's controller over
 * the root's own state holders.
 */
#include "home_routes.h"

#include "app/app_root.h"
#include "home_controller.h"

#include <QUrl>

namespace orbanix::ui {

void registerHomeRoutes(AppRoot& root) {
    // The factory keeps `root` by reference, so it must not run once the root is gone.
    root.sections().setRoute(
        Sections::Kind::Home,
        {QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Home/HomeScreen.qml")), [&root]() -> QObject* {
             auto* controller = new HomeController({.catalog = root.catalog(),
                                                    .playlists = root.playlists(),
                                                    .settings = root.settings(),
                                                    .adultGate = root.adultGate(),
                                                    .screen = root.screen()});
             controller->setObjectName(QStringLiteral("homeController"));
             return controller;
         }});
}

} // namespace orbanix::ui
