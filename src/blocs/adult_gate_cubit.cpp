/*
 * Keeps the end of the unlock as a moment in time, with a single-shot timer that locks the gate
 * once it has passed. emitState is the one place that changes the moment, which keeps the timer
 * and `stateChanged` in step with it.
 */
#include "blocs/adult_gate_cubit.h"

#include "blocs/settings_cubit.h"

#include <algorithm>

namespace orbanix {

AdultGateCubit::AdultGateCubit(Clock clock, QObject* parent)
    : QObject(parent)
    , clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return QDateTime::currentDateTime(); };
    expiry_.setSingleShot(true);
    expiry_.setTimerType(Qt::VeryCoarseTimer);
    connect(&expiry_, &QTimer::timeout, this, &AdultGateCubit::checkExpiry);
}

void AdultGateCubit::checkExpiry() {
    if (!state_) return;
    const qint64 left = clock_().msecsTo(*state_);
    if (left <= 0) {
        emitState(std::nullopt);
        return;
    }
    // The timer may fire before the clock reaches the moment, so the rest is waited for again.
    expiry_.start(std::chrono::milliseconds(left));
}

void AdultGateCubit::unlock() {
    emitState(clock_().addSecs(kUnlockSpan.count()));
}

void AdultGateCubit::lock() {
    emitState(std::nullopt);
}

bool AdultGateCubit::unlocked() const {
    // Compares with the clock itself, so a late timer does not lengthen the unlock.
    return state_ && *state_ > clock_();
}

void AdultGateCubit::emitState(std::optional<QDateTime> next) {
    if (next == state_) return;
    state_ = std::move(next);
    if (state_)
        expiry_.start(std::chrono::milliseconds(std::max<qint64>(0, clock_().msecsTo(*state_))));
    else
        expiry_.stop();
    emit stateChanged();
}

bool adultBlocked(const SettingsCubit& settings, const AdultGateCubit& gate) {
    return settings.state().parentalEnabled && !gate.unlocked();
}

} // namespace orbanix
