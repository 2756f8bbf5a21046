#pragma once

// How the navigator shows the two player pages: their QML files and the factories of their controllers.

#include <QString>

#include <functional>
#include <memory>

namespace orbanix {

class AppRoot;
class Navigator;
class CatalogCubit;
class SettingsCubit;
class PlaybackEngine;
class ContentLock;

struct PlayerRouteOptions {
    // Makes each page's engine; throws PlayerException when the media engine cannot be created (its
    // library missing or broken). Empty: the real engine.
    std::function<std::unique_ptr<PlaybackEngine>()> makeEngine;
    // Shows a transient message in the window (the page that could not open says why).
    std::function<void(const QString&)> tell;
    // When given, other sources of locked playlists (and adult ones while adult content is locked) are kept
    // out of the live player.
    ContentLock* lock = nullptr;
};

// Each player page gets its own engine and controller; a controller asking to close closes its page.
// `translate` gives the texts of the transient messages. A page whose engine cannot be made does not
// open: the window says so and the program goes on.
void registerPlayerRoutes(Navigator& navigator, CatalogCubit& catalog, SettingsCubit& settings,
                          std::function<QString(const QString&)> translate, PlayerRouteOptions options = {});
void registerPlayerRoutes(AppRoot& root);

} // namespace orbanix
