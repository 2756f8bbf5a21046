/*
 * Compares each checked position with the last one and measures how long it has stayed equal, once
 * the grace period is over.
 */
#include "player/stall_watchdog.h"

namespace orbanix {

void StallWatchdog::arm(ms now) {
    lastPosition_ = 0.0;
    positionKnown_ = true;
    armedAt_ = lastProgressAt_ = now;
}

void StallWatchdog::restartGrace(ms now) {
    armedAt_ = lastProgressAt_ = now;
}

void StallWatchdog::progressed(ms now) {
    lastProgressAt_ = now;
    // The next playing check then records a position instead of comparing, so landing on the old
    // value cannot count as a freeze.
    positionKnown_ = false;
}

bool StallWatchdog::check(ms now, bool playing, bool completed, double positionSeconds) {
    if (now - armedAt_ < grace_) return false;
    if (playing && !completed) {
        if (positionKnown_ && positionSeconds == lastPosition_) {
            if (now - lastProgressAt_ < stallAfter_) return false;
            lastProgressAt_ = now;
            return true;
        }
        lastPosition_ = positionSeconds;
        positionKnown_ = true;
    }
    lastProgressAt_ = now;
    return false;
}

} // namespace orbanix
