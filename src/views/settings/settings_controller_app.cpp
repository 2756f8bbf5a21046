// The settings controller as QML makes it: over the application's own state holders and dialogs, with its
// messages shown in the window's snack bar. Kept apart so the controller itself builds without the
// application.
#include "orbanix_app.h"
#include "repositories/local_store.h"
#include "settings_controller.h"
#include "shared/locator.h"

namespace orbanix::ui {

SettingsController::SettingsController(QObject* parent)
    : SettingsController(
          Dependencies{
              .settings = OrbanixApp::instance()->settings(),
              .catalog = OrbanixApp::instance()->catalog(),
              .playlists = OrbanixApp::instance()->playlists(),
              .adultGate = OrbanixApp::instance()->adultGate(),
              .strings = OrbanixApp::instance()->localization(),
              .store = locator().get<LocalStore>(),
              .pinPrompt = OrbanixApp::instance()->pinPrompt(),
              .hiddenCategories = OrbanixApp::instance()->hiddenCategories(),
          },
          parent) {
    connect(this, &SettingsController::snack, OrbanixApp::instance(), &OrbanixApp::showSnack);
}

} // namespace orbanix::ui
