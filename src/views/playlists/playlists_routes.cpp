/*
 * Links the playlists page kind to its QML file and to a factory that builds the page's controller
 * from the objects the app root holds. Each run of the factory makes a new controller, so sizes
 * and busy state start afresh.
 */
#include "playlists_routes.h"

#include "app/app_root.h"
#include "orbanix_app.h"
#include "playlists_controller.h"

#include <QUrl>

namespace orbanix::ui {

void registerPlaylistsRoutes(AppRoot& root) {
    root.navigator().setRoute(
        PageKind::playlists,
        PageRoute{QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Playlists/PlaylistsScreen.qml")),
                  [&root](const PageRequest&) -> QObject* {
                      // Made without a parent, so the receiver must take ownership. The lambda
                      // refers to root, which must outlive the route.
                      auto* controller = new PlaylistsController({.playlists = root.playlists(),
                                                                  .catalog = root.catalog(),
                                                                  .settings = root.settings(),
                                                                  .store = root.services().store,
                                                                  .prompt = root.pinPrompt(),
                                                                  .screen = root.screen(),
                                                                  .lock = &root.contentLock()});
                      return controller;
                  }});
}

} // namespace orbanix::ui
