#pragma once

// Keeps the display awake while a player screen is open: taken on construction, released on destruction.
// Linux asks the session's org.freedesktop.ScreenSaver to inhibit the screen saver; Windows sets the
// thread's execution state. Without a session bus or screen-saver service nothing happens.

#include <memory>

namespace orbanix {

class WakeLock {
public:
    WakeLock();
    ~WakeLock();
    WakeLock(const WakeLock&) = delete;
    WakeLock& operator=(const WakeLock&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orbanix
