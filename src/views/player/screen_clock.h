#pragma once

// Time for the player screens' controllers besides the screen context's wall clock: the monotonic time of
// the reconnect throttle and the timers of the controls, the countdown and the saves. One seam, so tests
// move the clock and fire the timers that fall due instead of waiting.

#include <QObject>

#include <chrono>

namespace orbanix {

class ScreenTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // (Re)starts: fires after `interval`, then every `interval` unless single-shot.
    virtual void start(std::chrono::milliseconds interval, bool singleShot) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
signals:
    void timeout();
};

class ScreenClock {
public:
    virtual ~ScreenClock() = default;
    virtual std::chrono::milliseconds elapsed() const = 0; // monotonic
    // A timer owned by `parent`.
    virtual ScreenTimer* createTimer(QObject* parent) = 0;
};

// The system's clocks and Qt timers.
class SystemScreenClock : public ScreenClock {
public:
    std::chrono::milliseconds elapsed() const override;
    ScreenTimer* createTimer(QObject* parent) override;
    static SystemScreenClock& instance();
};

} // namespace orbanix
