#include "views/player/player_screen_controller.h"

#include "blocs/catalog_cubit.h"
#include "blocs/settings_cubit.h"
#include "shared/platform/external_player.h"
#include "shared/platform/fullscreen.h"
#include "shared/platform/wake_lock.h"
#include "views/player/subtitle_config.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace orbanix {

using namespace std::chrono_literals;

PlayerScreenEnvironment PlayerScreenEnvironment::system(std::function<QString(const QString&)> translate) {
    PlayerScreenEnvironment env;
    env.findExternalPlayer = [] { return findInstalledVlc(); };
    env.launchExternalPlayer = [](const QString& path, const QString& url) {
        return openInExternalPlayer(path, url);
    };
    env.setFullscreen = [](bool on) { setAppFullscreen(on); };
    env.translate = std::move(translate);
    return env;
}

PlayerScreenController::PlayerScreenController(std::unique_ptr<PlaybackEngine> engine, CatalogCubit& catalog,
                                               SettingsCubit& settings, PlayerScreenEnvironment environment,
                                               QObject* parent)
    : QObject(parent)
    , engine_(engine.release())
    , catalog_(catalog)
    , settings_(settings)
    , env_(std::move(environment))
    , clock_(env_.clock ? env_.clock : &SystemScreenClock::instance())
    , hideTimer_(clock_->createTimer(this))
    , toastTimer_(clock_->createTimer(this)) {
    engine_->setParent(this);
    connect(hideTimer_, &ScreenTimer::timeout, this, [this] {
        if (!torndown_ && mayHideControls()) setControlsVisible(false);
    });
    connect(toastTimer_, &ScreenTimer::timeout, this, [this] {
        if (torndown_ || !volumeToastVisible_) return;
        volumeToastVisible_ = false;
        emit volumeToastVisibleChanged();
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
    connect(engine_, &PlaybackEngine::positionChanged, this, &PlayerScreenController::onPosition);
    connect(engine_, &PlaybackEngine::diagnosticsChanged, this, &PlayerScreenController::diagnosticsChanged);
    connect(engine_, &PlaybackEngine::playingChanged, this, [this](bool playing) {
        // Controls kept up while paused hide again once playback resumes.
        if (playing && controlsVisible_) scheduleHideControls();
    });
    connect(&settings_, &SettingsCubit::stateChanged, this, [this] {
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
    return settings_.state().volume;
}

bool PlayerScreenController::muted() const {
    return settings_.state().muted;
}

bool PlayerScreenController::showDiagnostics() const {
    return settings_.state().showDiagnostics;
}

bool PlayerScreenController::buffering() const {
    return engine_->diagnostics().buffering;
}

QString PlayerScreenController::translate(const QString& key) const {
    return env_.translate ? env_.translate(key) : key;
}

bool PlayerScreenController::playlistStillOpen() const {
    const std::optional<Playlist>& open = catalog_.state().playlist;
    return playlist_ && open && open->id == playlist_->id;
}

void PlayerScreenController::onCatalogChanged() {
    // Another playlist was opened under this screen (a portal sync, the playlists screen): what plays
    // here and the marks it would write belong to the old one, so the page goes.
    if (playlist_ && !playlistStillOpen()) close();
}

QVariantList PlayerScreenController::diagnosticsRows() const {
    const StreamDiagnostics& d = engine_->diagnostics();
    const auto row = [](const QString& label, const QString& value) {
        return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    };
    QVariantList rows;
    rows << row(translate(u"resolution"_qs), d.resolutionLabel());
    rows << row(translate(u"buffer"_qs), QString::number(d.bufferedSeconds, 'f', 1) + u" s"_qs);
    rows << row(translate(u"bitrate"_qs),
                d.audioBitrateKbps > 0 ? QString::number(d.audioBitrateKbps, 'f', 0) + u" kbps"_qs : u"—"_qs);
    rows << row(translate(u"codec"_qs), d.pixelFormat.value_or(u"—"_qs));
    rows << row(u"Hardware"_qs, d.isHardwareDecoded() ? *d.hardwareDecoder : translate(u"software"_qs));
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
    if (autoRepeat || torndown_) return false;
    revealControls();
    return handleScreenKey(key, modifiers);
}

void PlayerScreenController::wheel(int angleDeltaY) {
    if (angleDeltaY == 0) return;
    changeVolume(angleDeltaY > 0 ? 5.0 : -5.0);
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
    const double next = std::clamp(settings_.state().volume + delta, 0.0, 100.0);
    applyVolume(false, next);
    showVolumeToast();
}

void PlayerScreenController::toggleMute() {
    const bool mute = !settings_.state().muted;
    double level = settings_.state().volume;
    // Unmuting to silence would look like nothing happened.
    if (!mute && level <= 0) level = 30.0;
    applyVolume(mute, level);
    showVolumeToast();
}

void PlayerScreenController::setVolumeFromSlider(double value) {
    applyVolume(false, value);
}

QCoro::Task<> PlayerScreenController::applyVolume(bool mute, double level) {
    const QPointer<PlayerScreenController> self(this);
    co_await engine_->applyVolume(level, mute);
    if (!self || torndown_) co_return;
    try {
        if (mute)
            co_await settings_.setMuted(true);
        else
            co_await settings_.setVolume(level);
    } catch (...) {
        if (self && !torndown_) emit message(translate(u"update_failed"_qs));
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
    if (text) errorAt_ = engine_->position();
    if (error_ == text) return;
    error_ = std::move(text);
    emit errorChanged();
}

void PlayerScreenController::onEngineError(const QString& text) {
    if (!torndown_) setError(text);
}

void PlayerScreenController::onPosition(double seconds) {
    // Playback that moves on past where the error came has recovered by itself.
    if (error_ && engine_->playing() && seconds > errorAt_ + 1.0) setError(std::nullopt);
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
    if (!error_) setError(*failure);
    co_return false;
}

QCoro::Task<> PlayerScreenController::reconnect() {
    if (reconnecting_ || torndown_ || !started_) co_return;
    const std::chrono::milliseconds t = clock_->elapsed();
    if (lastReconnect_ && t - *lastReconnect_ < kReconnectSpacing) co_return;
    lastReconnect_ = t;
    const QPointer<PlayerScreenController> self(this);
    setReconnecting(true);
    bool reopened = true;
    try {
        co_await reopen();
    } catch (...) {
        // A failed attempt ends quietly; the next stall tries again.
        reopened = false;
    }
    if (!self || torndown_) co_return;
    setReconnecting(false);
    if (reopened) setError(std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------
// External player

void PlayerScreenController::openExternal() {
    launchExternal();
}

QCoro::Task<> PlayerScreenController::launchExternal() {
    // The external player fetches with its own settings: the plain address, without our header form.
    const QString url = splitStreamAddress(externalUrl()).url;
    if (url.isEmpty()) co_return;
    const std::optional<QString>& configured = settings_.state().externalPlayerPath;
    std::optional<QString> path;
    if (configured && !configured->trimmed().isEmpty())
        path = configured;
    else if (env_.findExternalPlayer)
        path = env_.findExternalPlayer();
    if (!path) {
        emit message(translate(u"install_external_player"_qs));
        co_return;
    }
    const bool started = env_.launchExternalPlayer && env_.launchExternalPlayer(*path, url);
    if (!started && !torndown_) emit message(translate(u"update_failed"_qs));
}

} // namespace orbanix
