/*
 * Reports a stall when playback that should be moving gains no position for stallAfter_, judged
 * only by the times the caller passes in.
 */
#include "repositories/player/stall_watchdog.h"

namespace orbanix {

void StallWatchdog::arm(ms now) {
    lastPosition_ = 0.0;
    armedAt_ = lastProgressAt_ = now;
}

void StallWatchdog::restartGrace(ms now) {
    armedAt_ = lastProgressAt_ = now;
}

bool StallWatchdog::check(ms now, bool playing, bool completed, double positionSeconds) {
    if (now - armedAt_ < grace_) return false;
    if (playing && !completed) {
        // Negated so that a NaN position counts as no progress.
        if (!(positionSeconds > lastPosition_)) {
            if (now - lastProgressAt_ < stallAfter_) return false;
            // Restarting the span spaces repeated reports stallAfter_ apart.
            lastProgressAt_ = now;
            return true;
        }
        lastPosition_ = positionSeconds;
    }
    lastProgressAt_ = now;
    return false;
}

} // namespace orbanix
