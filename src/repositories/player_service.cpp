/*
 * Drives one MpvSession for one player: opens live or on-demand streams, resumes titles and
 * reports stalls. Requests go to the session as coroutines, and its state comes back as signals
 * passed on under the names of the engine interface. An open sends the tuning if the mode changed,
 * loads the file, applies the volume and arms the watchdog; a resume position is then handled by a
 * separate sequence that seeks and unpauses. Each open takes a new generation_, so an open or
 * resume that wakes up after a later one stands down. After dispose() further opens return without
 * doing anything.
 */
#include "repositories/player_service.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orbanix {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Monotonic, so a change of the system time can neither fake nor hide a stall.
std::chrono::milliseconds steadyNow() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

double seconds(milliseconds t) {
    return double(t.count()) / 1000.0;
}

} // namespace

PlayerService::PlayerService(PlayerOptions options, QObject* parent)
    : PlaybackEngine(parent)
    , options_(std::move(options))
    , session_(new MpvSession({options_.videoOutput, options_.audioOutput}, this))
    , watchdog_(options_.timing.watchdogGrace, options_.timing.stallAfter)
    , resume_(options_.timing.resumeWindow, options_.timing.resumeFloor)
    , watchdogTimer_(new QTimer(this))
    , resumeTimer_(new QTimer(this)) {
    // Must be filled in before anything below asks for the time.
    if (!options_.clock) options_.clock = steadyNow;
    watchdog_.arm(now());
    // Both timers are only configured here: a successful open starts this one, a finished resume
    // seek the other.
    watchdogTimer_->setInterval(options_.timing.watchdogTick);
    connect(watchdogTimer_, &QTimer::timeout, this, &PlayerService::_checkStall);
    resumeTimer_->setInterval(options_.timing.resumeCheck);
    connect(resumeTimer_, &QTimer::timeout, this, &PlayerService::resumeTick);

    MpvSession* s = session_;
    connect(s, &MpvSession::positionChanged, this, &PlaybackEngine::positionChanged);
    connect(s, &MpvSession::durationChanged, this, &PlaybackEngine::durationChanged);
    connect(s, &MpvSession::playingChanged, this, &PlaybackEngine::playingChanged);
    // The session's end-reached state is what this class publishes as completed.
    connect(s, &MpvSession::endReachedChanged, this, &PlaybackEngine::completedChanged);
    connect(s, &MpvSession::bufferingChanged, this, &PlaybackEngine::bufferingChanged);
    connect(s, &MpvSession::tracksChanged, this, &PlaybackEngine::tracksChanged);
    connect(s, &MpvSession::audioTrackChanged, this, &PlaybackEngine::audioTrackChanged);
    connect(s, &MpvSession::subtitleTrackChanged, this, &PlaybackEngine::subtitleTrackChanged);
    connect(s, &MpvSession::diagnosticsChanged, this, &PlaybackEngine::diagnosticsChanged);
    connect(s, &MpvSession::errorOccurred, this, &PlaybackEngine::errorOccurred);
    connect(s, &MpvSession::firstFrame, this, &PlaybackEngine::firstFrameShown);
    connect(s, &MpvSession::seekableChanged, this, &PlayerService::seekableChanged);
    connect(s, &MpvSession::renderContextReadyChanged, this, &PlayerService::renderContextReadyChanged);
}

PlayerService::~PlayerService() {
    dispose();
}

void PlayerService::dispose() {
    // The destructor calls this again after an explicit dispose, so a second call must do nothing.
    if (disposed_) return;
    // Set before the session closes, so that a coroutine continuing from then on sees the flag and
    // returns.
    disposed_ = true;
    watchdogTimer_->stop();
    stopResumeChecks();
    session_->close();
}

// ---------------------------------------------------------------------------------------------------------
// Opening

QCoro::Task<> PlayerService::open(Mode mode, QString address, StreamHeaders headers, bool paused,
                                  uint64_t generation) {
    // Checks left over from the previous title would otherwise seek the new file to the old resume
    // point.
    stopResumeChecks();
    StreamAddress target = splitStreamAddress(address);
    for (const auto& h : headers)
        target.headers.append(h); // later fields of a name win
    const QString fields = httpHeaderFieldList(target.headers);

    // Requests run in the order sent, so the tuning, the file and the volume go out together and the
    // answers are awaited afterwards: an open costs one round trip to the engine, not one per property.
    std::optional<QCoro::Task<>> tuning;
    // Tuning is sent only when the mode changes: live after live skips it, live after a title
    // sends it again.
    if (mode != tunedFor_) {
        tunedFor_ = mode;
        const PropertyList properties = mode == Mode::live ? liveTuning() : vodTuning();
        tuning.emplace(session_->setProperties(properties));
    }
    // Frames need the video item's render context; a file loaded before it exists loses its video.
    if (options_.videoOutput == u"libmpv" && !session_->renderContextReady()) {
        const milliseconds wait = options_.timing.renderContextTimeout;
        co_await session_->waitForRenderContext(wait);
        if (disposed_ || generation != generation_) co_return;
    }
    QCoro::Task<int> loading = session_->loadFile(target.url, fields, paused);
    // Mute is sent as level 0 while volume_ keeps its value: at volume 70 a muted open sends 0,
    // and 70 is still there for unmuting.
    const double level = muted_ ? 0.0 : volume_;
    auto volume = session_->setVolume(level);
    const int error = co_await loading;
    if (disposed_) co_return;
    co_await volume;
    if (tuning) co_await std::move(*tuning);
    // Checked before the error, so an open that was overtaken neither throws nor arms the watchdog
    // for a file that is no longer wanted.
    if (disposed_ || generation != generation_) co_return;
    if (error < 0) {
        // The engine may keep half the tuning of a refused open; the next open sends it again.
        tunedFor_ = Mode::none;
        throw PlayerException(MpvSession::errorText(error).toStdString());
    }
    _armWatchdog();
}

QCoro::Task<> PlayerService::openLive(const QString& url, const StreamHeaders& headers) {
    // Copied before the first suspension: the caller's values may be temporaries.
    QString address = url;
    StreamHeaders extra = headers;
    if (disposed_) co_return;
    // From here on, any earlier open or resume that is still suspended finds a different
    // generation and gives up.
    const uint64_t generation = ++generation_;
    co_await open(Mode::live, std::move(address), std::move(extra), false, generation);
}

QCoro::Task<> PlayerService::openVod(const QString& url, std::optional<milliseconds> resume,
                                     const StreamHeaders& headers) {
    QString address = url;
    StreamHeaders extra = headers;
    if (disposed_) co_return;
    const uint64_t generation = ++generation_;
    // Must come before the open, because what is left of resume decides whether the file starts
    // paused: 999 ms is dropped and plays from the start, 1000 ms opens paused.
    if (resume && *resume < 1000ms) resume.reset();
    co_await open(Mode::vod, std::move(address), std::move(extra), resume.has_value(), generation);
    if (disposed_ || generation != generation_) co_return;
    // Not awaited, so openVod can finish while the resume is still waiting for its first frame.
    if (resume) _resumeAfterFirstFrame(*resume, generation);
}

QCoro::Task<> PlayerService::_resumeAfterFirstFrame(milliseconds target, uint64_t generation) {
    const milliseconds timeout = options_.timing.firstFrameTimeout;
    // The outcome of the wait is not looked at; the file was opened paused and would stay so if
    // the steps below were skipped.
    co_await session_->waitForFirstFrame(timeout);
    // A later open owns the engine now; this target belongs to the previous file.
    if (disposed_ || generation != generation_) co_return;
    // The seek goes before the unpause, so the beginning of the title is not played first.
    co_await session_->seekTo(seconds(target));
    if (disposed_ || generation != generation_) co_return;
    co_await session_->setPaused(false);
    if (disposed_ || generation != generation_) co_return;
    // The grace period starts again from the seek.
    watchdog_.restartGrace(now());
    resume_.start(target, now());
    resumeTimer_->start();
}

// Runs on each tick of resumeTimer_: resume_ decides from the time, the end state and the
// position, and this method only carries the decision out.
void PlayerService::resumeTick() {
    switch (resume_.tick(now(), completed(), position())) {
    case ResumeSequence::Step::idle:
        resumeTimer_->stop();
        break;
    case ResumeSequence::Step::seekAgain:
        // Streams that ignore or undo the first seek are pushed back to the resume point.
        session_->fireSeek(seconds(resume_.target()));
        break;
    case ResumeSequence::Step::keep:
        break;
    }
}

void PlayerService::stopResumeChecks() {
    resume_.cancel();
    resumeTimer_->stop();
}

// ---------------------------------------------------------------------------------------------------------
// Controls

QCoro::Task<> PlayerService::applyVolume(double volume, bool muted) {
    // std::clamp would let NaN through, so it is turned into 0 first; 130 becomes 100 and -5
    // becomes 0.
    volume_ = std::clamp(std::isnan(volume) ? 0.0 : volume, 0.0, 100.0);
    muted_ = muted;
    co_await session_->setVolume(muted_ ? 0.0 : volume_);
}

QCoro::Task<> PlayerService::playOrPause() {
    co_await session_->cyclePause();
}

QCoro::Task<> PlayerService::seekBy(milliseconds delta) {
    // At 95 s of a 100 s title, +10000 ms gives 105 and is cut to 100. A duration of 0 means
    // unknown and sets no upper limit.
    double target = position() + seconds(delta);
    if (target < 0)
        target = 0;
    else if (duration() > 0 && target > duration())
        target = duration();
    co_await session_->seekTo(target);
}

// Unlike seekBy, this passes the target on without clamping it.
QCoro::Task<> PlayerService::seekTo(milliseconds target) {
    co_await session_->seekTo(seconds(target));
}

void PlayerService::applyFit(VideoFitMode fit) {
    session_->applyFit(fit);
}

void PlayerService::applySubtitles(const SubtitleConfig& config) {
    session_->applySubtitles(config);
}

void PlayerService::togglePause() {
    playOrPause();
}

void PlayerService::seekToSeconds(double s) {
    session_->fireSeek(s);
}

void PlayerService::pause() {
    session_->firePause();
}

void PlayerService::selectAudioTrack(const QString& id) {
    session_->fireAudioTrack(id);
}

void PlayerService::selectSubtitleTrack(const QString& id) {
    session_->fireSubtitleTrack(id);
}

// ---------------------------------------------------------------------------------------------------------
// Stall watchdog

void PlayerService::_armWatchdog() {
    watchdog_.arm(now());
    watchdogTimer_->start();
}

// With the default timing, a stream that never moves while playing is first reported about 20 s
// after the open, when the grace period ends, and then about every 12 s, as the timer keeps
// running after a report.
void PlayerService::_checkStall() {
    if (disposed_) return;
    if (watchdog_.check(now(), playing(), completed(), position())) emit stalled();
}

} // namespace orbanix
