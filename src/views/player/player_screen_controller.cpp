#include "views/player/player_screen_controller.h"

#include "app/screen_context.h"
#include "blocs/catalog_cubit.h"
#include "blocs/settings_cubit.h"
#include "player/subtitle_config.h"
#include "shared/platform/external_player.h"
#include "shared/platform/fullscreen.h"
#include "shared/platform/wake_lock.h"

#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace orbanix {

using namespace std::chrono_literals;

QStringList externalPlayerOptions(const QString& path, const StreamHeaders& headers) {
    if (!QFileInfo(path).baseName().contains(u"vlc"_qs, Qt::CaseInsensitive)) return {};
    // The last value of a name wins, as it does when the engine sends them.
    QString referer, agent;
    for (const auto& [name, value] : headers) {
        if (name.compare("Referer", Qt::CaseInsensitive) == 0) referer = QString::fromUtf8(value);
        if (name.compare("User-Agent", Qt::CaseInsensitive) == 0) agent = QString::fromUtf8(value);
    }
    QStringList options;
    if (!referer.isEmpty()) options << u"--http-referrer="_qs + referer;
    if (!agent.isEmpty()) options << u"--http-user-agent="_qs + agent;
    return options;
}

PlayerScreenEnvironment PlayerScreenEnvironment::system() {
    PlayerScreenEnvironment env;
    env.findExternalPlayer = [] { return findInstalledVlc(); };
    env.launchExternalPlayer = [](const QString& path, const QString& url, const QStringList& options) {
        return openInExternalPlayer(path, url, options);
    };
    env.setFullscreen = [](bool on) { setAppFullscreen(on); };
    return env;
}

PlayerScreenController::PlayerScreenController(std::unique_ptr<PlaybackEngine> engine, CatalogCubit& catalog,
                                               SettingsCubit& settings, ScreenContext& screen,
                                               PlayerScreenEnvironment environment, QObject* parent)
    : QObject(parent)
    , engine_(engine.release())
    , catalog_(catalog)
    , settings_(settings)
    , screen_(screen)
    , env_(std::move(environment))
    , clock_(env_.clock ? env_.clock : &SystemScreenClock::instance())
    , hideTimer_(clock_->createTimer(this))
    , toastTimer_(clock_->createTimer(this))
    , retryTimer_(clock_->createTimer(this))
    , errorHoldTimer_(clock_->createTimer(this)) {
    engine_->setParent(this);
    connect(hideTimer_, &ScreenTimer::timeout, this, [this] {
        if (!torndown_ && mayHideControls()) setControlsVisible(false);
    });
    connect(toastTimer_, &ScreenTimer::timeout, this, [this] {
        if (torndown_ || !volumeToastVisible_) return;
        volumeToastVisible_ = false;
        emit volumeToastVisibleChanged();
    });
    connect(retryTimer_, &ScreenTimer::timeout, this, [this] {
        if (!torndown_) attemptReconnect();
    });
    connect(errorHoldTimer_, &ScreenTimer::timeout, this, [this] {
        if (torndown_ || recovering_ || !heldError_) return;
        // Playback that went on past the text (a missing sound device, a damaged frame) needs no message.
        if (engine_->playing() && std::abs(engine_->position() - heldAt_) >= kMovedSeconds) return;
        // No interruption followed and the picture stands: the engine's text stands on its own.
        setError(heldError_);
    });
}

PlayerScreenController::~PlayerScreenController() {
    teardown();
}

void PlayerScreenController::start() {
    if (started_ || torndown_) return;
    started_ = true;
    // The addresses and the marks of this screen belong to the playlist open now, for the screen's life.
    playlist_ = catalog_.state().playlist;
    const AppSettings& s = settings_.state();
    engine_->applyVolume(s.volume, s.muted);
    applyPicture();
    if (env_.wakeLock) wakeLock_ = std::make_unique<WakeLock>();

    connect(engine_, &PlaybackEngine::errorOccurred, this, &PlayerScreenController::onEngineError);
    connect(engine_, &PlaybackEngine::stalled, this, [this] { reconnect(); });
    connect(engine_, &PlaybackEngine::interrupted, this, &PlayerScreenController::onInterrupted);
    connect(engine_, &PlaybackEngine::positionChanged, this, &PlayerScreenController::onPosition);
    connect(engine_, &PlaybackEngine::diagnosticsChanged, this, &PlayerScreenController::diagnosticsChanged);
    connect(engine_, &PlaybackEngine::playingChanged, this, [this](bool playing) {
        // Controls kept up while paused hide again once playback resumes.
        if (playing && controlsVisible_) scheduleHideControls();
    });
    connect(&settings_, &SettingsCubit::stateChanged, this, [this] {
        // The level asked for is held until the settings hold it.
        if (askedVolume_ && settings_.state().volume == *askedVolume_) askedVolume_.reset();
        if (askedMuted_ && settings_.state().muted == *askedMuted_) askedMuted_.reset();
        applyPicture();
        emit settingsChanged();
    });
    connect(&catalog_, &CatalogCubit::stateChanged, this, &PlayerScreenController::onCatalogChanged);
    onStart();
}

void PlayerScreenController::teardown() {
    if (torndown_) return;
    torndown_ = true;
    hideTimer_->stop();
    toastTimer_->stop();
    retryTimer_->stop();
    errorHoldTimer_->stop();
    if (started_) onTeardown();
    disconnect(engine_, nullptr, this, nullptr);
    wakeLock_.reset();
    if (fullscreen_ && env_.setFullscreen) env_.setFullscreen(false);
    engine_->dispose();
}

void PlayerScreenController::close() {
    if (closing_) return;
    closing_ = true;
    emit closeRequested();
}

void PlayerScreenController::applyPicture() {
    const AppSettings& s = settings_.state();
    engine_->applyFit(s.videoFit);
    engine_->applySubtitles(subtitleConfigFrom(s));
}

const AppSettings& PlayerScreenController::settingsState() const {
    return settings_.state();
}

double PlayerScreenController::volume() const {
    return askedVolume_.value_or(settings_.state().volume);
}

bool PlayerScreenController::muted() const {
    return askedMuted_.value_or(settings_.state().muted);
}

bool PlayerScreenController::showDiagnostics() const {
    return settings_.state().showDiagnostics;
}

bool PlayerScreenController::buffering() const {
    return engine_->diagnostics().buffering;
}

bool PlayerScreenController::playlistStillOpen() const {
    const std::optional<Playlist>& open = catalog_.state().playlist;
    return playlist_ && open && open->id == playlist_->id;
}

void PlayerScreenController::onCatalogChanged() {
    // Another playlist was opened under this screen (a portal sync, the playlists screen): what plays
    // here and the marks it would write belong to the old one, so the page goes.
    if (playlist_ && !playlistStillOpen()) {
        close();
        return;
    }
    // The same playlist saved again (the portal sent a new password): the next address uses it.
    const std::optional<Playlist>& open = catalog_.state().playlist;
    if (playlist_ && open && !(*open == *playlist_)) {
        playlist_ = open;
        onPlaylistUpdated();
    }
}

QVariantList PlayerScreenController::diagnosticsRows() const {
    const StreamDiagnostics& d = engine_->diagnostics();
    const auto row = [](const QString& label, const QString& value) {
        return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    };
    QVariantList rows;
    rows << row(screen().t(u"resolution"_qs), d.resolutionLabel());
    rows << row(screen().t(u"buffer"_qs), QString::number(d.bufferedSeconds, 'f', 1) + u" s"_qs);
    rows << row(screen().t(u"bitrate"_qs),
                d.audioBitrateKbps > 0 ? QString::number(d.audioBitrateKbps, 'f', 0) + u" kbps"_qs : u"—"_qs);
    rows << row(screen().t(u"codec"_qs), d.codec.value_or(u"—"_qs));
    rows << row(u"Hardware"_qs, d.isHardwareDecoded() ? *d.hardwareDecoder : screen().t(u"software"_qs));
    if (d.audioChannels)
        rows << row(u"Áudio"_qs, *d.audioChannels + u" · "_qs + QString::number(d.sampleRate) + u" Hz"_qs);
    return rows;
}

// ---------------------------------------------------------------------------------------------------------
// Controls

void PlayerScreenController::setControlsVisible(bool visible) {
    if (controlsVisible_ == visible) return;
    controlsVisible_ = visible;
    emit controlsVisibleChanged();
}

void PlayerScreenController::scheduleHideControls() {
    if (torndown_) return;
    hideTimer_->start(hideDelay(), true);
}

void PlayerScreenController::revealControls() {
    setControlsVisible(true);
    scheduleHideControls();
}

void PlayerScreenController::tap() {
    if (controlsVisible_) {
        hideTimer_->stop();
        setControlsVisible(false);
    } else {
        revealControls();
    }
}

void PlayerScreenController::pointerMoved() {
    revealControls();
}

void PlayerScreenController::doubleTap() {
    toggleFullscreen();
}

bool PlayerScreenController::handleKey(int key, int modifiers, bool autoRepeat) {
    if (torndown_) return false;
    // A held Escape repeats: the first press did what Escape does here, the repeats must not go on to
    // close the page.
    if (autoRepeat) return key == Qt::Key_Escape;
    revealControls();
    // Over the error message, Enter is its Retry.
    if (error_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        retry();
        return true;
    }
    return handleScreenKey(key, modifiers);
}

void PlayerScreenController::wheel(int angleDeltaY) {
    // A mouse notch is 120; a touchpad sends many small deltas that add up to it.
    wheelRest_ += angleDeltaY;
    const int notches = wheelRest_ / 120;
    if (notches == 0) return;
    wheelRest_ -= notches * 120;
    changeVolume(kVolumeStep * notches);
}

void PlayerScreenController::toggleFullscreen() {
    fullscreen_ = !fullscreen_;
    if (env_.setFullscreen) env_.setFullscreen(fullscreen_);
    emit fullscreenChanged();
}

void PlayerScreenController::windowFullscreenChanged(bool on) {
    if (fullscreen_ == on) return;
    fullscreen_ = on;
    emit fullscreenChanged();
}

void PlayerScreenController::playOrPause() {
    engine_->playOrPause();
}

// ---------------------------------------------------------------------------------------------------------
// Volume

void PlayerScreenController::changeVolume(double delta) {
    // From the level last asked for: a second step before the first is saved builds on it.
    const double next = std::clamp(volume() + delta, 0.0, 100.0);
    applyVolume(false, next);
    showVolumeToast();
}

void PlayerScreenController::toggleMute() {
    const bool mute = !muted();
    double level = volume();
    // Unmuting to silence would look like nothing happened.
    if (!mute && level <= 0) level = 30.0;
    applyVolume(mute, level);
    showVolumeToast();
}

void PlayerScreenController::setVolumeFromSlider(double value) {
    // The slider moves in steps of 5.
    applyVolume(false, std::clamp(std::round(value / kVolumeStep) * kVolumeStep, 0.0, 100.0));
}

QCoro::Task<> PlayerScreenController::applyVolume(bool mute, double level) {
    const QPointer<PlayerScreenController> self(this);
    // setVolume stores the level and clears the mute; setMuted keeps the level.
    level = std::clamp(level, 0.0, 100.0);
    if (!mute) askedVolume_ = level;
    askedMuted_ = mute;
    if (askedVolume_ == settings_.state().volume) askedVolume_.reset();
    if (askedMuted_ == settings_.state().muted) askedMuted_.reset();
    emit settingsChanged();
    co_await engine_->applyVolume(level, mute);
    if (!self || torndown_) co_return;
    try {
        if (mute)
            co_await settings_.setMuted(true);
        else
            co_await settings_.setVolume(level);
    } catch (...) {
        if (self && !torndown_) {
            // The settings kept the old level; so does the screen.
            askedVolume_.reset();
            askedMuted_.reset();
            emit settingsChanged();
            screen().say(screen().t(u"update_failed"_qs));
        }
    }
}

void PlayerScreenController::showVolumeToast() {
    if (!volumeToastVisible_) {
        volumeToastVisible_ = true;
        emit volumeToastVisibleChanged();
    }
    toastTimer_->start(kVolumeToastSpan, true);
}

// ---------------------------------------------------------------------------------------------------------
// Errors and reconnects

void PlayerScreenController::setError(std::optional<QString> text) {
    if (text) movedFrom_.reset();
    if (error_ == text) return;
    error_ = std::move(text);
    emit errorChanged();
}

void PlayerScreenController::onEngineError(const QString& text) {
    if (torndown_) return;
    // Held briefly: the engine's texts come just before the stop they explain, and a stop that a
    // reconnect mends shows nothing.
    heldError_ = text;
    if (!recovering_ && !errorHoldTimer_->isActive()) {
        heldAt_ = engine_->position();
        errorHoldTimer_->start(kErrorHold, true);
    }
}

void PlayerScreenController::onPosition(double seconds) {
    if (seconds <= 0 || !engine_->playing()) return; // a new file reports 0 before its own position
    if (!error_ && !recovering_) return;
    if (!movedFrom_) {
        movedFrom_ = seconds;
        return;
    }
    if (std::abs(seconds - *movedFrom_) >= kMovedSeconds) recovered();
}

void PlayerScreenController::recovered() {
    recovering_ = false;
    attemptInFlight_ = false;
    failures_ = 0;
    tooManyConnections_ = false;
    heldError_.reset();
    nextAttemptAt_.reset();
    retryTimer_->stop();
    setReconnecting(false);
    setError(std::nullopt);
}

void PlayerScreenController::resetRecovery() {
    errorHoldTimer_->stop();
    recovered();
    movedFrom_.reset();
    lastReconnect_.reset();
}

void PlayerScreenController::setReconnecting(bool on) {
    if (reconnecting_ == on) return;
    reconnecting_ = on;
    emit reconnectingChanged();
}

QCoro::Task<bool> PlayerScreenController::guardedOpen(QCoro::Task<> open) {
    const QPointer<PlayerScreenController> self(this);
    std::optional<QString> failure;
    try {
        co_await std::move(open);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QString();
    }
    if (!self || torndown_) co_return false;
    if (!failure) co_return true;
    // The engine's own text, when it gave one, says more than the refusal.
    if (!error_) setError(heldError_ ? heldError_ : failure);
    co_return false;
}

void PlayerScreenController::onInterrupted(Interruption why) {
    if (torndown_ || !started_) return;
    if (why == Interruption::tooManyConnections) tooManyConnections_ = true;
    reconnect();
}

void PlayerScreenController::reconnect() {
    if (torndown_ || !started_) return;
    errorHoldTimer_->stop();
    if (attemptInFlight_) {
        // The stream stopped again before it moved: that reconnect failed.
        reconnectFailed();
    } else if (!recovering_) {
        recovering_ = true;
        movedFrom_.reset();
    }
    if (retryTimer_->isActive()) return; // already waiting for its turn
    const std::chrono::milliseconds now = clock_->elapsed();
    const std::chrono::milliseconds spacing =
        failures_ == 0 ? kReconnectSpacing
                       : kBackoff[std::min<size_t>(size_t(failures_ - 1), std::size(kBackoff) - 1)];
    if (lastReconnect_ && now - *lastReconnect_ < spacing) {
        nextAttemptAt_ = *lastReconnect_ + spacing;
        retryTimer_->start(*nextAttemptAt_ - now, true);
        return;
    }
    attemptReconnect();
}

void PlayerScreenController::attemptReconnect() {
    if (torndown_) return;
    retryTimer_->stop();
    nextAttemptAt_.reset();
    lastReconnect_ = clock_->elapsed();
    attemptInFlight_ = true;
    movedFrom_.reset();
    setReconnecting(true);
    runReconnect();
}

QCoro::Task<> PlayerScreenController::runReconnect() {
    const QPointer<PlayerScreenController> self(this);
    bool reopened = true;
    try {
        co_await reopen();
    } catch (...) {
        reopened = false;
    }
    if (!self || torndown_ || !attemptInFlight_) co_return;
    // An open the engine accepted is judged by what follows: the picture moves, or it stops again.
    if (!reopened) reconnect();
}

void PlayerScreenController::reconnectFailed() {
    attemptInFlight_ = false;
    ++failures_;
    showFailure();
}

void PlayerScreenController::showFailure() {
    if (tooManyConnections_)
        setError(screen().t(u"too_many_connections"_qs));
    else if (!error_)
        setError(heldError_.value_or(QString()));
    // The chip stays: the next reconnect is coming.
}

void PlayerScreenController::retry() {
    if (torndown_ || !started_) return;
    // The user asked: now, and the back-off starts again. The message stays until the picture moves.
    errorHoldTimer_->stop();
    retryTimer_->stop();
    failures_ = 0;
    attemptInFlight_ = false;
    recovering_ = true;
    attemptReconnect();
}

void PlayerScreenController::selectAudioTrack(const QString& id) {
    if (!torndown_) engine_->selectAudioTrack(id);
}

void PlayerScreenController::selectSubtitleTrack(const QString& id) {
    if (!torndown_) engine_->selectSubtitleTrack(id);
}

// ---------------------------------------------------------------------------------------------------------
// External player

void PlayerScreenController::openExternal() {
    launchExternal();
}

QCoro::Task<> PlayerScreenController::launchExternal() {
    // The plain address; the headers it carries, and the channel's own, go in the player's options.
    const QString url = splitStreamAddress(externalUrl()).url;
    if (url.isEmpty()) co_return;
    const std::optional<QString>& configured = settings_.state().externalPlayerPath;
    std::optional<QString> path;
    if (configured && !configured->trimmed().isEmpty())
        path = configured;
    else if (env_.findExternalPlayer)
        path = env_.findExternalPlayer();
    if (!path) {
        screen().say(screen().t(u"install_external_player"_qs));
        co_return;
    }
    StreamHeaders headers = splitStreamAddress(externalUrl()).headers;
    headers += externalHeaders();
    const bool started = env_.launchExternalPlayer &&
                         env_.launchExternalPlayer(*path, url, externalPlayerOptions(*path, headers));
    if (!started && !torndown_) screen().say(screen().t(u"update_failed"_qs));
}

} // namespace orbanix
