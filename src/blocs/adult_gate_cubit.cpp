#include "blocs/adult_gate_cubit.h"

#include "blocs/settings_cubit.h"

namespace orbanix {

AdultGateCubit::AdultGateCubit(Clock clock, QObject* parent)
    : QObject(parent)
    , clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return QDateTime::currentDateTime(); };
}

void AdultGateCubit::unlock() {
    emitState(clock_().addSecs(kUnlockSpan.count()));
}

void AdultGateCubit::lock() {
    emitState(std::nullopt);
}

bool AdultGateCubit::unlocked() const {
    return state_ && *state_ > clock_();
}

void AdultGateCubit::emitState(std::optional<QDateTime> next) {
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

bool adultBlocked(const SettingsCubit& settings, const AdultGateCubit& gate) {
    return settings.state().parentalEnabled && !gate.unlocked();
}

} // namespace orbanix
