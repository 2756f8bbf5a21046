#pragma once
// How the home feature shows the home screen.
namespace orbanix {
class AppRoot;
}

namespace orbanix::ui {

// Tells the root's section registry how to make the home screen.
void registerHomeRoutes(AppRoot& root);

} // namespace orbanix::ui
