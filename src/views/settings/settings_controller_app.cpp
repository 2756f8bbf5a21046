// The settings controller as QML makes it: over the application's own state holders and PIN dialog, with
// its messages shown in the window's message line. Kept apart so the controller itself builds without the
// application.
#include "app/app_root.h"
#include "orbanix_app.h"
#include "settings_controller.h"

namespace orbanix::ui {

SettingsController::SettingsController(QObject* parent)
    : SettingsController(
          Dependencies{
              .settings = OrbanixApp::instance()->settings(),
              .catalog = OrbanixApp::instance()->catalog(),
              .playlists = OrbanixApp::instance()->playlists(),
              .adultGate = OrbanixApp::instance()->adultGate(),
              .screen = OrbanixApp::instance()->root().screen(),
              .store = OrbanixApp::instance()->root().services().store,
              .pinPrompt = OrbanixApp::instance()->pinPrompt(),
          },
          parent) {}

} // namespace orbanix::ui
