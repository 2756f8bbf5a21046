// The channels controller as QML makes it: over the application's own state holders, with its messages
// shown in the window's message line. Kept apart so the controller itself builds without the application.
#include "app/app_root.h"
#include "app/parental_control.h"
#include "channels_controller.h"
#include "orbanix_app.h"

namespace orbanix::ui {

ChannelsController::ChannelsController(QObject* parent)
    : ChannelsController(
          Dependencies{
              .catalog = OrbanixApp::instance()->catalog(),
              .settings = OrbanixApp::instance()->settings(),
              .adultGate = OrbanixApp::instance()->adultGate(),
              .screen = OrbanixApp::instance()->root().screen(),
              // The one PIN dialog; its outcome ("pin_incorrect"...) goes to the window's message line.
              .unlockAdult =
                  [] {
                      OrbanixApp* app = OrbanixApp::instance();
                      const auto report = [](const QString& key) {
                          if (OrbanixApp* a = OrbanixApp::instance()) a->showSnack(a->tr(key));
                      };
                      return unlockAdultContent(ParentalContext{.prompt = app->pinPrompt(),
                                                                .settings = app->settings(),
                                                                .gate = app->adultGate(),
                                                                .report = report});
                  },
          },
          parent) {}

} // namespace orbanix::ui
