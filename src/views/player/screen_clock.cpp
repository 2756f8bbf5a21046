/*
 * Runs the player screens' timers on QTimer and their monotonic time on the steady clock, behind
 * interfaces tests can replace.
 */
#include "views/player/screen_clock.h"

#include <QTimer>

namespace orbanix {

namespace {

class QtScreenTimer : public ScreenTimer {
public:
    explicit QtScreenTimer(QObject* parent)
        : ScreenTimer(parent) {
        // Relays the inner timer's signal, so listeners need only the base class.
        connect(&timer_, &QTimer::timeout, this, &ScreenTimer::timeout);
    }
    void start(std::chrono::milliseconds interval, bool singleShot) override {
        timer_.setSingleShot(singleShot);
        timer_.start(interval);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

} // namespace

std::chrono::milliseconds SystemScreenClock::elapsed() const {
    // The epoch is arbitrary, so only differences between readings mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

ScreenTimer* SystemScreenClock::createTimer(QObject* parent) {
    // Freed with its parent; given null, the caller must delete it.
    return new QtScreenTimer(parent);
}

SystemScreenClock& SystemScreenClock::instance() {
    static SystemScreenClock clock;
    return clock;
}

} // namespace orbanix
