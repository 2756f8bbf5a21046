#include "browse_routes.h"

#include "app/app_root.h"
#include "catchup_controller.h"
#include "orbanix_app.h"

#include <QUrl>

namespace orbanix::ui {

void registerBrowseRoutes(AppRoot& root) {
    root.navigator().setRoute(PageKind::catchup,
                              PageRoute{QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Browse/CatchupScreen.qml")),
                                        [&root](const PageRequest& request) -> QObject* {
                                            auto* controller =
                                                new CatchupController({.catalog = root.catalog(),
                                                                       .settings = root.settings(),
                                                                       .strings = root.localization(),
                                                                       .navigator = &root.navigator()},
                                                                      std::get<CatchupPage>(request).channel);
                                            if (OrbanixApp* app = OrbanixApp::instance())
                                                QObject::connect(controller, &CatchupController::snack, app,
                                                                 &OrbanixApp::showSnack);
                                            return controller;
                                        }});
}

} // namespace orbanix::ui
