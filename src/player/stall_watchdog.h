#pragma once

// Tells a frozen stream from a playing one, on the ticks it is given: a playing stream whose position
// has not changed for `stallAfter` is stalled (any change counts: a rewind is not a freeze); never within
// `grace` of arming (an open, a resume seek); at most once per `stallAfter` while it stays frozen. Paused or
// finished playback restarts the count on every tick. Holds no timer: the owner ticks it every `tick`.

#include <chrono>

namespace orbanix {

class StallWatchdog {
public:
    using ms = std::chrono::milliseconds;
    StallWatchdog(ms grace, ms stallAfter)
        : grace_(grace)
        , stallAfter_(stallAfter) {}

    // A new stream: the position starts again from zero and the grace period runs from `now`.
    void arm(ms now);
    // After a resume seek: the grace period and the progress count start again, the position stays.
    void restartGrace(ms now);
    // The user moved the position: that is progress, whatever the position reads next.
    void progressed(ms now);
    // One tick; true when a stall is to be signalled now.
    bool check(ms now, bool playing, bool completed, double positionSeconds);

private:
    ms grace_;
    ms stallAfter_;
    ms armedAt_{};
    ms lastProgressAt_{};
    double lastPosition_ = 0.0;
    bool positionKnown_ = true;
};

} // namespace orbanix
