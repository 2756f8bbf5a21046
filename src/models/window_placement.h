#pragma once

// Where the main window was and how it was shown, kept in config.json under "window" so the next start
// shows it the same way. Files written before the window was remembered have no such key.

#include "shared/json.h"

#include <optional>
#include <string>

namespace orbanix {

struct WindowPlacement {
    // The window's normal (neither maximised nor full-screen) frame-less geometry, in logical pixels of
    // the virtual desktop.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool fullScreen = false;

    // Nothing when `obj` is not an object or holds no usable size.
    static std::optional<WindowPlacement> fromJson(json::Ref obj);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const WindowPlacement&) const = default;
};

} // namespace orbanix
