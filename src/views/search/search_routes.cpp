/*
 * Pairs the search view's QML with a lambda that builds a SearchController over the root's state
 * holders each time it is called. The lambda holds the root by reference, so the root must outlive
 * the registration.
 */
#include "search_routes.h"

#include "app/app_root.h"
#include "search_controller.h"

#include <QUrl>

namespace orbanix::ui {

void registerSearchRoutes(AppRoot& root) {
    root.sections().setRoute(
        Sections::Kind::Search,
        {QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Search/SearchView.qml")), [&root]() -> QObject* {
             // No parent is given, so the controller's lifetime is in the hands of whoever calls
             // the factory.
             auto* controller = new SearchController({.search = root.search(),
                                                      .catalog = root.catalog(),
                                                      .settings = root.settings(),
                                                      .adultGate = root.adultGate(),
                                                      .screen = root.screen(),
                                                      .opener = &root.hitOpener(),
                                                      .lock = &root.contentLock()});
             controller->setObjectName(QStringLiteral("searchController"));
             return controller;
         }});
}

} // namespace orbanix::ui
