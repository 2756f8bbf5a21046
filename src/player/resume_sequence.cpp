/*
 * Judges each tick of a resume by deadline, then completion, then distance from the target.
 */
#include "player/resume_sequence.h"

namespace orbanix {

void ResumeSequence::start(ms target, ms now) {
    target_ = target;
    deadline_ = now + window_;
    active_ = true;
}

ResumeSequence::Step ResumeSequence::tick(ms now, bool completed, double positionSeconds) {
    if (!active_) return Step::idle;
    if (now > deadline_ || completed) {
        active_ = false;
        return Step::idle;
    }
    // Target 600 s, floor 30 s: 569 s seeks again, 570 s keeps.
    const double floorSeconds = double((target_ - floor_).count()) / 1000.0;
    return positionSeconds < floorSeconds ? Step::seekAgain : Step::keep;
}

} // namespace orbanix
