#pragma once
// The Material Icons font the icon components draw with ships inside the program, so icons never depend
// on a font installed on the system.
#include <QString>

namespace orbanix::ui {

// The family the icons use (Theme.iconFamily).
inline constexpr const char* kIconFamily = "Material Icons";

// Adds the bundled icon font to the application's fonts; needs the application object. Returns whether
// the font provides kIconFamily. Only the first call does work.
bool loadIconFont();

} // namespace orbanix::ui
