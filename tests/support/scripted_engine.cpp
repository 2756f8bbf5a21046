/*
 * Plays nothing: opens, seeks and volume calls are recorded in public fields, and the new state is
 * reported at once. openLive and openVod both end in open, which either throws the scripted
 * refusal or runs the setters. Those setters emit only when the value differs, except
 * setDiagnostics, which emits on each call.
 */
#include "support/scripted_engine.h"

#include <algorithm>

namespace orbanix::test {

QCoro::Task<> ScriptedEngine::open(Open o) {
    // Recorded ahead of the refusal, so a refused attempt counts as an open too.
    opens << o;
    if (refuseNextOpen) {
        // The exchange empties the refusal, so the open after this one succeeds.
        const QString text = *std::exchange(refuseNextOpen, std::nullopt);
        throw PlayerException(text.toStdString());
    }
    setCompleted(false);
    if (lengthDuringOpen) setDuration(*lengthDuringOpen);
    if (!keepPositionOnOpen)
        setPosition(o.resume && !ignoreResume ? double(o.resume->count()) / 1000.0 : 0.0);
    setPlaying(true);
    co_return;
}

QCoro::Task<> ScriptedEngine::openLive(const QString& url, const StreamHeaders& headers) {
    Open o{url, true, std::nullopt, headers};
    co_await open(o);
}

QCoro::Task<> ScriptedEngine::openVod(const QString& url, std::optional<std::chrono::milliseconds> resume,
                                      const StreamHeaders& headers) {
    // A resume of 999 ms is dropped and recorded as none; 1000 ms is kept and starts at 1.0.
    if (resume && *resume < std::chrono::milliseconds(1000)) resume.reset();
    Open o{url, false, resume, headers};
    co_await open(o);
}

QCoro::Task<> ScriptedEngine::applyVolume(double v, bool m) {
    volume = std::clamp(v, 0.0, 100.0);
    muted = m;
    co_return;
}

QCoro::Task<> ScriptedEngine::playOrPause() {
    ++pauseToggles;
    setPlaying(!playing_);
    co_return;
}

QCoro::Task<> ScriptedEngine::seekBy(std::chrono::milliseconds delta) {
    // From 95 with a length of 100, +10 s records 100, not 105. Length 0 sets no upper bound.
    double target = position_ + double(delta.count()) / 1000.0;
    if (target < 0)
        target = 0;
    else if (duration_ > 0 && target > duration_)
        target = duration_;
    seeks << target;
    setPosition(target);
    co_return;
}

void ScriptedEngine::setPosition(double s) {
    if (s == position_) return;
    position_ = s;
    emit positionChanged(s);
}

void ScriptedEngine::setDuration(double s) {
    if (s == duration_) return;
    duration_ = s;
    emit durationChanged(s);
}

void ScriptedEngine::setPlaying(bool p) {
    if (p == playing_) return;
    playing_ = p;
    emit playingChanged(p);
}

void ScriptedEngine::setCompleted(bool c) {
    if (c == completed_) return;
    completed_ = c;
    emit completedChanged(c);
}

void ScriptedEngine::setDiagnostics(const StreamDiagnostics& d) {
    diagnostics_ = d;
    emit diagnosticsChanged(d);
}

} // namespace orbanix::test
