#pragma once

// Keeps a resumed title at its mark: for `window` after the resume seek, a position that falls more than
// `floor` below the target (a stream that ignored or undid the seek) asks for the seek again. Ends at the
// end of the window or of the file. Holds no timer: the owner ticks it every resume check.

#include <chrono>

namespace orbanix {

class ResumeSequence {
public:
    using ms = std::chrono::milliseconds;
    enum class Step { idle, keep, seekAgain };

    ResumeSequence(ms window, ms floor)
        : window_(window)
        , floor_(floor) {}

    void start(ms target, ms now);
    void cancel() { active_ = false; }
    bool active() const { return active_; }
    ms target() const { return target_; }

    // One check: `idle` once the sequence is over (it stops itself), `seekAgain` when the position fell
    // back below the floor, `keep` otherwise.
    Step tick(ms now, bool completed, double positionSeconds);

private:
    ms window_;
    ms floor_;
    ms target_{};
    ms deadline_{};
    bool active_ = false;
};

} // namespace orbanix
