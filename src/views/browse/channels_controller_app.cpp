// The channels controller as QML makes it: over the application's own state holders, with its messages
// shown in the window's snack bar. Kept apart so the controller itself builds without the application.
#include "channels_controller.h"
#include "orbanix_app.h"

namespace orbanix::ui {

ChannelsController::ChannelsController(QObject* parent)
    : ChannelsController(
          Dependencies{
              .catalog = OrbanixApp::instance()->catalog(),
              .settings = OrbanixApp::instance()->settings(),
              .adultGate = OrbanixApp::instance()->adultGate(),
              .strings = OrbanixApp::instance()->localization(),
              .navigator = &OrbanixApp::instance()->navigator(),
          },
          parent) {
    connect(this, &ChannelsController::snack, OrbanixApp::instance(), &OrbanixApp::showSnack);
}

} // namespace orbanix::ui
