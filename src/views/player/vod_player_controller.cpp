#include "views/player/vod_player_controller.h"

#include "app/screen_context.h"
#include "blocs/catalog_cubit.h"
#include "models/playlist_state.h"

namespace orbanix {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

VodPlayerController::VodPlayerController(VodPlayback playback, NextPlayback nextPlayback,
                                         std::unique_ptr<PlaybackEngine> engine, CatalogCubit& catalog,
                                         SettingsCubit& settings, ScreenContext& screen,
                                         PlayerScreenEnvironment environment, QObject* parent)
    : PlayerScreenController(std::move(engine), catalog, settings, screen, std::move(environment), parent)
    , current_(std::move(playback))
    , nextPlayback_(std::move(nextPlayback))
    , progressTimer_(clock().createTimer(this))
    , countdownTimer_(clock().createTimer(this)) {
    connect(progressTimer_, &ScreenTimer::timeout, this, &VodPlayerController::persistProgress);
    connect(countdownTimer_, &ScreenTimer::timeout, this, &VodPlayerController::countdownTick);
}

VodPlayerController::~VodPlayerController() {
    teardown();
}

void VodPlayerController::onStart() {
    connect(engine(), &PlaybackEngine::completedChanged, this, &VodPlayerController::onCompleted);
    connect(engine(), &PlaybackEngine::positionChanged, this, &VodPlayerController::onPositionReported);
    connect(engine(), &PlaybackEngine::durationChanged, this, &VodPlayerController::onDurationReported);
    startItem(current_);
}

void VodPlayerController::onTeardown() {
    progressTimer_->stop();
    countdownTimer_->stop();
    // The final position is saved before the engine goes.
    persistProgress();
}

std::optional<VodPlayback> VodPlayerController::next() const {
    return nextPlayback_ ? nextPlayback_(current_) : std::nullopt;
}

QString VodPlayerController::nextLabel() const {
    const std::optional<VodPlayback> n = next();
    if (!n) return {};
    return n->subtitle && !n->subtitle->isEmpty() ? *n->subtitle : n->title;
}

bool VodPlayerController::mayHideControls() const {
    // Paused playback keeps its controls.
    return engine()->playing();
}

QCoro::Task<> VodPlayerController::startItem(VodPlayback playback) {
    const std::optional<milliseconds> at = playback.resumeAt;
    co_await openItem(std::move(playback), at);
}

QCoro::Task<> VodPlayerController::openItem(VodPlayback playback, std::optional<milliseconds> at) {
    const QPointer<VodPlayerController> self(this);
    cancelCountdown();
    // No save while the engine may still report the item before: its figures would go under this key.
    progressTimer_->stop();
    switching_ = true;
    lastPosition_ = 0.0;
    lastDuration_ = 0.0;
    firstDuration_ = 0.0;
    lengthGrew_ = false;
    current_ = std::move(playback);
    resetRecovery();
    protectMark(at);
    emit currentChanged();
    const QString url = current_.url;
    QCoro::Task<> opening = engine()->openVod(url, at);
    co_await guardedOpen(std::move(opening));
    if (!self || torndown()) co_return;
    switching_ = false;
    // A length the engine reported while the open was on its way is this item's (the engine drops the
    // previous file's figures when it loads), and it reports a length only when it changes.
    onDurationReported(engine()->duration());
    progressTimer_->start(kProgressPeriod, false);
    scheduleHideControls();
}

void VodPlayerController::protectMark(std::optional<milliseconds> at) {
    protectedMark_ = at && *at >= 1000ms ? at : std::nullopt;
}

void VodPlayerController::onPositionReported(double p) {
    if (p <= 0 || switching_) return;
    lastPosition_ = p;
    // Playback reached the mark (within the resume floor): saves may follow it again.
    if (protectedMark_ && milliseconds(qint64(p * 1000.0)) >= *protectedMark_ - kMarkFloor)
        protectedMark_.reset();
}

void VodPlayerController::onDurationReported(double d) {
    if (d <= 0 || switching_) return;
    // Compared with the first length told for the item: the engine tells a growing one in small steps.
    if (firstDuration_ <= 0)
        firstDuration_ = d;
    else if (d > firstDuration_ + kLengthSlack)
        lengthGrew_ = true;
    lastDuration_ = d;
}

void VodPlayerController::persistProgress() {
    // The figures this item reported; after an error the engine reports nothing, and these stand.
    const double position = lastPosition_;
    if (position < 60.0) return;
    // Below the mark it was opened at, and the user did not move there: the provider did not resume.
    if (protectedMark_) return;
    if (!playlistStillOpen()) return;
    // A length that grew while the item played is how far the engine has read so far (a stream that does
    // not tell its length), not where the item ends: near it is not near the end. Such a mark, and one of
    // an item without any length, keeps no length (resumable, never finished) unless playback did reach
    // the end.
    const bool lengthKnown = lastDuration_ >= 1.0 && (!lengthGrew_ || engine()->completed());
    const double duration = lengthKnown ? lastDuration_ : 0.0;
    WatchMark mark;
    mark.key = current_.key;
    mark.playlistId = playlist()->id;
    mark.label = current_.title;
    mark.positionMs = qint64(position * 1000.0);
    mark.durationMs = qint64(duration * 1000.0);
    mark.updatedAt = screen().now();
    mark.poster = current_.poster;
    mark.subtitle = current_.subtitle;
    mark.seriesId = current_.seriesId;
    catalog().saveMark(mark);
}

std::optional<milliseconds> VodPlayerController::reopenAt() const {
    const double position = std::max(engine()->position(), lastPosition_);
    if (position > 3.0) return milliseconds(qint64(position * 1000.0));
    return current_.resumeAt;
}

QCoro::Task<> VodPlayerController::reopen() {
    const QPointer<VodPlayerController> self(this);
    const QString url = current_.url;
    // At the last known position: the item's own start mark is older.
    const std::optional<milliseconds> at = reopenAt();
    if (at && (!protectedMark_ || *at > *protectedMark_)) protectMark(at);
    switching_ = true;
    try {
        co_await engine()->openVod(url, at);
    } catch (...) {
        if (self) switching_ = false;
        throw;
    }
    if (!self) co_return;
    switching_ = false;
    onDurationReported(engine()->duration());
}

// ---------------------------------------------------------------------------------------------------------
// End of an item and the next one

void VodPlayerController::onCompleted(bool completed) {
    if (torndown()) return;
    if (!completed) {
        // Sought back from the end: the next item no longer follows.
        cancelCountdown();
        return;
    }
    if (countdown_ || !hasNext()) return;
    persistProgress();
    startAutoAdvance();
}

void VodPlayerController::setCountdown(std::optional<int> value) {
    if (countdown_ == value) return;
    countdown_ = value;
    emit countdownChanged();
}

void VodPlayerController::startAutoAdvance() {
    setCountdown(kCountdownFrom);
    countdownTimer_->start(kCountdownTick, false);
}

void VodPlayerController::countdownTick() {
    const int remaining = countdown_.value_or(1);
    if (remaining - 1 <= 0)
        watchNow();
    else
        setCountdown(remaining - 1);
}

void VodPlayerController::watchNow() {
    countdownTimer_->stop();
    setCountdown(std::nullopt);
    playNext();
}

void VodPlayerController::cancelCountdown() {
    countdownTimer_->stop();
    setCountdown(std::nullopt);
}

QCoro::Task<> VodPlayerController::playNext() {
    std::optional<VodPlayback> following = next();
    if (!following || torndown()) co_return;
    persistProgress();
    // The next item comes with its own mark, as the series screen computed it.
    co_await startItem(std::move(*following));
}

// ---------------------------------------------------------------------------------------------------------
// Keys

void VodPlayerController::seekBy(int seconds) {
    // Leaving the end behind ends the countdown (the engine reports it too, later).
    if (seconds < 0) cancelCountdown();
    // The user chose where to be: that position may be saved, whatever the mark was.
    protectedMark_.reset();
    engine()->seekBy(milliseconds(qint64(seconds) * 1000));
}

void VodPlayerController::seekTo(double seconds) {
    if (lastDuration_ > 0 && seconds < lastDuration_) cancelCountdown();
    protectedMark_.reset();
    engine()->seekToSeconds(seconds);
}

bool VodPlayerController::handleScreenKey(int key, int modifiers) {
    Q_UNUSED(modifiers);
    switch (key) {
    case Qt::Key_Space:
        // Pausing during the countdown keeps the user on this item.
        cancelCountdown();
        playOrPause();
        return true;
    case Qt::Key_Right:
        seekBy(10);
        return true;
    case Qt::Key_Left:
        seekBy(-10);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        changeVolume(+5);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Minus:
        changeVolume(-5);
        return true;
    case Qt::Key_M:
        toggleMute();
        return true;
    case Qt::Key_F:
        toggleFullscreen();
        return true;
    case Qt::Key_Escape:
        if (fullscreen())
            toggleFullscreen();
        else
            close();
        return true;
    default:
        return false;
    }
}

} // namespace orbanix
