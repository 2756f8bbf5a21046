// The home controller as QML makes it: over the application's own state holders, with its messages
// shown in the window's message line. Kept apart so the controller itself builds without the application.
#include "app/app_root.h"
#include "home_controller.h"
#include "orbanix_app.h"

namespace orbanix::ui {

HomeController::HomeController(QObject* parent)
    : HomeController(
          Dependencies{
              .catalog = OrbanixApp::instance()->catalog(),
              .playlists = OrbanixApp::instance()->playlists(),
              .settings = OrbanixApp::instance()->settings(),
              .adultGate = OrbanixApp::instance()->adultGate(),
              .screen = OrbanixApp::instance()->root().screen(),
          },
          parent) {}

} // namespace orbanix::ui
