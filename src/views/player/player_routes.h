#pragma once

// How the navigator shows the two player pages: their QML files and the factories of their controllers.

#include <functional>
#include <memory>

namespace orbanix {

class AppRoot;
class ScreenContext;
class CatalogCubit;
class SettingsCubit;
class PlaybackEngine;
class ContentLock;

struct PlayerRouteOptions {
    // Makes each page's engine; throws PlayerException when the media engine cannot be created (its
    // library missing or broken). Empty: the real engine.
    std::function<std::unique_ptr<PlaybackEngine>()> makeEngine;
    // When given, other sources of locked playlists (and adult ones while adult content is locked) are kept
    // out of the live player.
    ContentLock* lock = nullptr;
};

// Each player page gets its own engine and controller, on `screen` (its navigator shows the pages; its
// message line hears the pages' messages); a controller asking to close closes its page. A page whose
// engine cannot be made does not open: the window says so and the program goes on.
void registerPlayerRoutes(ScreenContext& screen, CatalogCubit& catalog, SettingsCubit& settings,
                          PlayerRouteOptions options = {});
void registerPlayerRoutes(AppRoot& root);

} // namespace orbanix
