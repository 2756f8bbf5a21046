#pragma once
// The playlists page, shown through the navigator.
namespace orbanix {
class AppRoot;
}

namespace orbanix::ui {

// Tells the navigator how to show the playlists page.
void registerPlaylistsRoutes(AppRoot& root);

} // namespace orbanix::ui
