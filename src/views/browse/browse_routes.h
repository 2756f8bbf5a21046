#pragma once
// The pages the browsing sections show through the navigator.
namespace orbanix {
class AppRoot;
}

namespace orbanix::ui {

// Tells the navigator how to show a channel's catch-up page and the movie and series detail pages.
void registerBrowseRoutes(AppRoot& root);

} // namespace orbanix::ui
