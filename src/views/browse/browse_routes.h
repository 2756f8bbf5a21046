#pragma once
// How the browsing features show their sections (live, movies, series) and their pages.
namespace orbanix {
class AppRoot;
}

namespace orbanix::ui {

// Tells the root's section registry how to make the live, movies and series sections, and the navigator
// how to show a channel's catch-up page and the movie and series detail pages.
void registerBrowseRoutes(AppRoot& root);

} // namespace orbanix::ui
