/*
 * Registers the factories that turn a page request into a started player controller. Both make the
 * engine first and give up with null if that fails, then pass its ownership to the controller,
 * connect closing and call start last. Live pages also get the content lock's filters. The routes
 * keep references to the navigator, screen, catalog and settings, so those must outlive them. The
 * AppRoot overload only gathers these objects and the lock.
 */
#include "views/player/player_routes.h"

#include "app/app_root.h"
#include "app/content_lock.h"
#include "app/navigator.h"
#include "app/screen_context.h"
#include "player/player_service.h"
#include "views/player/live_player_controller.h"
#include "views/player/vod_player_controller.h"

#include <QPointer>

namespace orbanix {

namespace {

// Closes the page whose controller this is, wherever it stands in the stack.
void closeWith(Navigator& navigator, PlayerScreenController* controller) {
    const QPointer<Navigator> nav(&navigator);
    QObject::connect(controller, &PlayerScreenController::closeRequested, &navigator, [nav, controller] {
        if (!nav) return;
        for (int row = 0; row < nav->rowCount(); ++row) {
            // Rows shift as pages open and close, so the row is looked up when the request comes
            // and the page is closed by its id.
            const QModelIndex index = nav->index(row);
            if (index.data(Navigator::ControllerRole).value<QObject*>() == controller) {
                nav->close(index.data(Navigator::PageIdRole).toInt());
                // Closing changes the rows being walked, so the loop must not go on.
                return;
            }
        }
    });
}

} // namespace

void registerPlayerRoutes(ScreenContext& screen, CatalogCubit& catalog, SettingsCubit& settings,
                          PlayerRouteOptions options) {
    Navigator& navigator = screen.navigator();
    if (!options.makeEngine)
        options.makeEngine = []() -> std::unique_ptr<PlaybackEngine> {
            return std::make_unique<PlayerService>();
        };
    // Null when the engine cannot be made: the page does not open and the window says why.
    const auto engine = [makeEngine = options.makeEngine, &screen]() -> std::unique_ptr<PlaybackEngine> {
        // makeEngine is the lambda's own copy, because options ends with registerPlayerRoutes
        // while the routes live on.
        try {
            return makeEngine();
        } catch (const std::exception&) {
            screen.say(screen.t(u"player_unavailable"_qs));
            return nullptr;
        }
    };
    // Stays null without a lock, which leaves the live page unfiltered, and turns null if the lock
    // is destroyed.
    const QPointer<ContentLock> guard(options.lock);
    navigator.setRoute(
        PageKind::livePlayer,
        PageRoute{QUrl(u"qrc:/qt/qml/Orbanix/Player/LivePlayerScreen.qml"_qs),
                  [&navigator, &screen, &catalog, &settings, engine,
                   guard](const PageRequest& request) -> QObject* {
                      // std::get throws if the request holds another page type, so the request
                      // must match the route's kind.
                      const auto& page = std::get<LivePlayerPage>(request);
                      // Checked before the engine is made, so a request without channels costs
                      // nothing.
                      if (page.channels.isEmpty()) return nullptr;
                      std::unique_ptr<PlaybackEngine> made = engine();
                      if (!made) return nullptr;
                      auto* controller =
                          new LivePlayerController(page.channels, page.index, std::move(made), catalog,
                                                   settings, screen, PlayerScreenEnvironment::system());
                      if (guard) {
                          controller->setSourceFilter([guard](const AlternativeSource& source) {
                              // True keeps a source out. With the lock gone, other sources are all
                              // kept out, while the channel filter below then hides nothing.
                              return !guard || guard->hidesAlternative(source);
                          });
                          // The lock may come back while the page is open (the adult gate's half hour
                          // ends, the user locks it): hidden channels leave the list then.
                          controller->setChannelFilter([guard](const Channel& channel) {
                              return guard && guard->hidesChannel(channel);
                          });
                          // The controller is the receiver, so the connection ends with the page.
                          QObject::connect(guard, &ContentLock::changed, controller,
                                           &LivePlayerController::applyChannelFilter);
                      }
                      closeWith(navigator, controller);
                      // Starting comes after the filters and the close handler, so both are in
                      // place when the controller begins its work.
                      controller->start();
                      return controller;
                  }});
    navigator.setRoute(
        PageKind::vodPlayer,
        PageRoute{QUrl(u"qrc:/qt/qml/Orbanix/Player/VodPlayerScreen.qml"_qs),
                  [&navigator, &screen, &catalog, &settings, engine](const PageRequest& request) -> QObject* {
                      const auto& page = std::get<VodPlayerPage>(request);
                      std::unique_ptr<PlaybackEngine> made = engine();
                      if (!made) return nullptr;
                      // The controller takes over the engine, makes it its child and disposes of
                      // it on teardown.
                      auto* controller =
                          new VodPlayerController(page.playback, page.nextPlayback, std::move(made), catalog,
                                                  settings, screen, PlayerScreenEnvironment::system());
                      closeWith(navigator, controller);
                      controller->start();
                      return controller;
                  }});
}

void registerPlayerRoutes(AppRoot& root) {
    PlayerRouteOptions options;
    // The lock is what switches on the live page's filters.
    options.lock = &root.contentLock();
    registerPlayerRoutes(root.screen(), root.catalog(), root.settings(), std::move(options));
}

} // namespace orbanix
