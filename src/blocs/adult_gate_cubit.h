#pragma once

// Remembers for 30 minutes that adult content was unlocked with the parental PIN. Not stored: every
// start begins locked. When the time runs out the gate locks itself and says so, so lists drawn while
// unlocked hide adult items again.

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace orbanix {

class SettingsCubit;

class AdultGateCubit : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kUnlockSpan{1800};
    using Clock = std::function<QDateTime()>;

    // `clock` tells the current local time (the system clock unless a test moves it).
    explicit AdultGateCubit(Clock clock = {}, QObject* parent = nullptr);

    // The moment until which adult content counts as unlocked; none while locked.
    const std::optional<QDateTime>& state() const { return state_; }

    void unlock();
    void lock();
    // Unlocked and the moment not yet reached.
    bool unlocked() const;
    // Locks when the unlock has run out by the clock, else waits for the rest of it. The expiry timer calls
    // it; tests that move the clock call it too.
    void checkExpiry();
    const QTimer& expiryTimer() const { return expiry_; }

signals:
    void stateChanged();

private:
    void emitState(std::optional<QDateTime> next);

    Clock clock_;
    std::optional<QDateTime> state_;
    QTimer expiry_;
};

// True while parental control is on and adult content is not unlocked now; false whenever parental
// control is off. Views that read it must follow the `stateChanged` of both holders.
bool adultBlocked(const SettingsCubit& settings, const AdultGateCubit& gate);

} // namespace orbanix
