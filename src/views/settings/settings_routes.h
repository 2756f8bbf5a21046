#pragma once
// How the settings feature shows its section.
namespace orbanix {
class AppRoot;
}

namespace orbanix::ui {

// Tells the root's section registry how to make the settings section.
void registerSettingsRoutes(AppRoot& root);

} // namespace orbanix::ui
