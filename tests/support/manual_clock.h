#pragma once

// A clock that moves only when a test says so: advancing it fires every timer that falls due, in time
// order, each at its own moment (a periodic timer fires once per period passed). Its wall clock (`now`) is
// what the test's screen context and repositories are given, so both move together.

#include "views/player/screen_clock.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

namespace orbanix::test {

class ManualScreenClock : public ScreenClock {
public:
    explicit ManualScreenClock(QDateTime start = QDateTime(QDate(2025, 3, 1), QTime(20, 0)));
    ~ManualScreenClock() override;

    std::chrono::milliseconds elapsed() const override { return elapsed_; }
    QDateTime now() const { return start_.addMSecs(elapsed_.count()); }
    ScreenTimer* createTimer(QObject* parent) override;

    // Moves the clock on, firing the timers that fall due on the way (and the events they post).
    void advance(std::chrono::milliseconds by);

    class Timer;

private:
    friend class Timer;
    QDateTime start_;
    std::chrono::milliseconds elapsed_{0};
    QList<QPointer<Timer>> timers_;
};

} // namespace orbanix::test
