#pragma once

// Full-screen mode of the application window.

class QWindow;

namespace orbanix {

// Puts `window` (by default the application's main window: the focused one, else the first visible
// top-level window) into full screen, or back to how it was shown before (maximised or normal).
void setAppFullscreen(bool on, QWindow* window = nullptr);

} // namespace orbanix
