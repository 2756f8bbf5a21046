/*
 * Keeps time as a plain number that advance() moves. Each timer stores the moment it is due;
 * advance() jumps to the earliest one, fires it and processes events, then looks again, so timers
 * started by a slot can fire in the same call.
 */
#include "support/manual_clock.h"

#include <QCoreApplication>

#include <optional>

namespace orbanix::test {

class ManualScreenClock::Timer : public ScreenTimer {
public:
    Timer(ManualScreenClock* clock, QObject* parent)
        : ScreenTimer(parent)
        , clock_(clock) {}
    void start(std::chrono::milliseconds interval, bool singleShot) override {
        // At least 1 ms, because a repeating timer with interval 0 would stay due at the same
        // moment and advance() would not end.
        interval_ = std::max(interval, std::chrono::milliseconds(1));
        singleShot_ = singleShot;
        due_ = clock_->elapsed_ + interval_;
    }
    void stop() override { due_.reset(); }
    bool isActive() const override { return due_.has_value(); }

    ManualScreenClock* clock_;
    std::chrono::milliseconds interval_{0};
    bool singleShot_ = true;
    std::optional<std::chrono::milliseconds> due_;

    void fire() {
        // Rearmed before the signal, so a slot that stops or restarts the timer has the last word.
        if (singleShot_)
            due_.reset();
        else
            *due_ += interval_;
        emit timeout();
    }
};

ManualScreenClock::ManualScreenClock(QDateTime start)
    : start_(std::move(start)) {}

ManualScreenClock::~ManualScreenClock() = default;

ScreenTimer* ManualScreenClock::createTimer(QObject* parent) {
    auto* t = new Timer(this, parent);
    timers_.append(t);
    return t;
}

void ManualScreenClock::advance(std::chrono::milliseconds by) {
    const std::chrono::milliseconds end = elapsed_ + by;
    for (;;) {
        Timer* next = nullptr;
        // Deleted timers are null here. On equal due times the strict comparison keeps the one
        // created first.
        for (const QPointer<Timer>& t : timers_)
            if (t && t->due_ && *t->due_ <= end && (!next || *t->due_ < *next->due_)) next = t;
        if (!next) break;
        elapsed_ = *next->due_;
        next->fire();
        QCoreApplication::processEvents();
    }
    elapsed_ = end;
    QCoreApplication::processEvents();
}

} // namespace orbanix::test
