// The search controller as QML makes it: over the application's state holders and the root's hit
// opener, with its messages shown in the window's message line.
#include "app/app_root.h"
#include "orbanix_app.h"
#include "search_controller.h"

namespace orbanix::ui {

SearchController::SearchController(QObject* parent)
    : SearchController(
          Dependencies{
              .search = OrbanixApp::instance()->search(),
              .catalog = OrbanixApp::instance()->catalog(),
              .settings = OrbanixApp::instance()->settings(),
              .adultGate = OrbanixApp::instance()->adultGate(),
              .screen = OrbanixApp::instance()->root().screen(),
              .opener = &OrbanixApp::instance()->root().hitOpener(),
              .lock = &OrbanixApp::instance()->root().contentLock(),
          },
          parent) {}

} // namespace orbanix::ui
