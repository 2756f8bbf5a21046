/*
 * Registers how the settings section is made: its QML page, and a factory that builds a controller
 * over the state holders of the root it was given.
 */
#include "settings_routes.h"

#include "app/app_root.h"
#include "settings_controller.h"

#include <QUrl>

namespace orbanix::ui {

void registerSettingsRoutes(AppRoot& root) {
    // The factory keeps only a reference to the root, so the root must outlive the route.
    root.sections().setRoute(
        Sections::Kind::Settings,
        {QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Settings/SettingsView.qml")), [&root]() -> QObject* {
             // Made without a parent: nothing inside the factory owns or deletes the controller it
             // returns.
             auto* controller = new SettingsController({.settings = root.settings(),
                                                        .catalog = root.catalog(),
                                                        .playlists = root.playlists(),
                                                        .adultGate = root.adultGate(),
                                                        .screen = root.screen(),
                                                        .store = root.services().store,
                                                        .pinPrompt = root.pinPrompt()});
             controller->setObjectName(QStringLiteral("settingsController"));
             return controller;
         }});
}

} // namespace orbanix::ui
