#pragma once
// How the search feature shows its section.
namespace orbanix {
class AppRoot;
}

namespace orbanix::ui {

// Tells the root's section registry how to make the search section.
void registerSearchRoutes(AppRoot& root);

} // namespace orbanix::ui
