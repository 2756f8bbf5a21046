#pragma once

// What the two player screens share: the engine they own, volume and mute with their toast, controls that
// show and hide, full screen, the error overlay, the reconnect after a stall, the external player, and
// the playlist the screen was opened on. Every decision lives here and in the two screens' controllers;
// the QML only lays them out and forwards keys and pointer events, and asks the controller for seeks and
// track choices. The engine is reached only through `PlaybackEngine`; the wall clock, the translations and
// the window's message line through the `ScreenContext`, and the monotonic time and the timers through a
// `ScreenClock`, so tests drive a screen headless on a clock they move.

#include "models/app_settings.h"
#include "models/playlist.h"
#include "player/playback_engine.h"
#include "player/player_tuning.h"
#include "views/player/screen_clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orbanix {

class CatalogCubit;
class ScreenContext;
class SettingsCubit;
class WakeLock;

// What a player screen needs from outside besides the state holders; tests replace the platform parts.
// VLC's options for the headers a stream needs (Referer, User-Agent); none for other programs, which
// fetch the plain address with their own settings.
QStringList externalPlayerOptions(const QString& path, const StreamHeaders& headers);

struct PlayerScreenEnvironment {
    // Monotonic time and the timers; the system's when none. Its moves go with the screen context's
    // wall clock in tests.
    ScreenClock* clock = nullptr;
    // Where the external player is when the settings name none.
    std::function<std::optional<QString>()> findExternalPlayer;
    // Starts the external player with a stream address after the program's options; false when it could
    // not start.
    std::function<bool(const QString& path, const QString& url, const QStringList& options)>
        launchExternalPlayer;
    // Puts the application window into full screen or back.
    std::function<void(bool on)> setFullscreen;
    // Keep the display awake while the screen is open.
    bool wakeLock = true;

    // The real platform: VLC look-up and launch, the application window, the wake lock.
    static PlayerScreenEnvironment system();
};

class PlayerScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player routes")
    Q_PROPERTY(orbanix::PlaybackEngine* engine READ engine CONSTANT)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY fullscreenChanged)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY reconnectingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(int volumeStep READ volumeStep CONSTANT)
    Q_PROPERTY(bool volumeToastVisible READ volumeToastVisible NOTIFY volumeToastVisibleChanged)
    Q_PROPERTY(double volume READ volume NOTIFY settingsChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY settingsChanged)
    Q_PROPERTY(bool showDiagnostics READ showDiagnostics NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList diagnosticsRows READ diagnosticsRows NOTIFY diagnosticsChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY diagnosticsChanged)

public:
    ~PlayerScreenController() override;

    // Starts the screen: volume, wake lock, engine subscriptions, timers, the first stream. Once.
    void start();
    // Leaves the screen: the page closes (the navigator destroys this controller, which tears down).
    Q_INVOKABLE void close();

    PlaybackEngine* engine() const { return engine_; }
    bool controlsVisible() const { return controlsVisible_; }
    bool fullscreen() const { return fullscreen_; }
    bool reconnecting() const { return reconnecting_; }
    bool hasError() const { return error_.has_value(); }
    // The engine's or the open's text; empty for the generic message.
    QString errorText() const { return error_.value_or(QString()); }
    int volumeStep() const { return int(kVolumeStep); }
    // Failed reconnects since the stream last played.
    int failedReconnects() const { return failures_; }
    // When the next reconnect is due (monotonic), while one is waiting for its turn.
    std::optional<std::chrono::milliseconds> nextReconnectAt() const { return nextAttemptAt_; }
    bool volumeToastVisible() const { return volumeToastVisible_; }
    double volume() const;
    bool muted() const;
    bool showDiagnostics() const;
    bool buffering() const;
    // Label and value of each line of the diagnostics panel.
    QVariantList diagnosticsRows() const;
    // The playlist the screen opened on, as it was then.
    const std::optional<Playlist>& playlist() const { return playlist_; }

    // Key-down events (the screen holds the focus); true when handled. Repeats are passed on.
    Q_INVOKABLE bool handleKey(int key, int modifiers, bool autoRepeat);
    // A tap anywhere: hides visible controls at once, else shows them.
    Q_INVOKABLE void tap();
    Q_INVOKABLE void pointerMoved();
    Q_INVOKABLE void doubleTap();
    // The mouse wheel over the video: each notch (120 of angle, summed over a touchpad's small deltas)
    // changes the volume by 5 (toast shown).
    Q_INVOKABLE void wheel(int angleDeltaY);
    Q_INVOKABLE void toggleFullscreen();
    // The window left or entered full screen by itself (the system's own controls).
    Q_INVOKABLE void windowFullscreenChanged(bool on);
    Q_INVOKABLE void toggleMute();
    // The overlay's slider: no toast.
    Q_INVOKABLE void setVolumeFromSlider(double value);
    Q_INVOKABLE void playOrPause();
    Q_INVOKABLE void openExternal();
    // The error overlay's retry: reconnects now and starts the back-off again.
    Q_INVOKABLE void retry();
    // The track menus: "auto", "no" or a track id of the engine's lists.
    Q_INVOKABLE void selectAudioTrack(const QString& id);
    Q_INVOKABLE void selectSubtitleTrack(const QString& id);

    // A stall or an interruption: reconnects at once when the spacing allows, else when it does. Failed
    // reconnects back off (8, 16, 32, then every 60 s); the error overlay shows once one failed and
    // stays until the picture moves again.
    void reconnect();

    static constexpr std::chrono::milliseconds kReconnectSpacing{8000};
    static constexpr std::chrono::milliseconds kVolumeToastSpan{1400};
    // Spacing before the next reconnect after n failed ones (the last repeats).
    static constexpr std::chrono::milliseconds kBackoff[] = {
        std::chrono::milliseconds(8000), std::chrono::milliseconds(16000), std::chrono::milliseconds(32000),
        std::chrono::milliseconds(60000)};
    // An engine error that no interruption follows within this is shown as it is.
    static constexpr std::chrono::milliseconds kErrorHold{1500};
    // Seconds of playback after an error or a reconnect that count as moving again.
    static constexpr double kMovedSeconds = 1.0;
    static constexpr double kVolumeStep = 5.0;

signals:
    void controlsVisibleChanged();
    void fullscreenChanged();
    void reconnectingChanged();
    void errorChanged();
    void volumeToastVisibleChanged();
    void settingsChanged();
    void diagnosticsChanged();
    // The page is to close.
    void closeRequested();

protected:
    PlayerScreenController(std::unique_ptr<PlaybackEngine> engine, CatalogCubit& catalog,
                           SettingsCubit& settings, ScreenContext& screen,
                           PlayerScreenEnvironment environment, QObject* parent);

    // The screen's own part of start, after the shared one.
    virtual void onStart() = 0;
    // The screen's own part of the teardown, before the engine goes.
    virtual void onTeardown() {}
    // The controls may hide now (the hide timer fired).
    virtual bool mayHideControls() const = 0;
    virtual std::chrono::milliseconds hideDelay() const = 0;
    // The screen's key table; key repeat and the reveal were handled already.
    virtual bool handleScreenKey(int key, int modifiers) = 0;
    // Opens the stream again for a reconnect.
    virtual QCoro::Task<> reopen() = 0;
    // The address the external player gets; empty when there is none.
    virtual QString externalUrl() const = 0;
    // The headers that stream needs.
    virtual StreamHeaders externalHeaders() const { return {}; }
    // The playlist the screen opened on was saved again under the same id (a new password from the
    // portal): addresses are built from the new record from now on.
    virtual void onPlaylistUpdated() {}
    // A zap, a new item: whatever was being recovered belongs to the old stream.
    void resetRecovery();

    void scheduleHideControls();
    void revealControls();
    void setControlsVisible(bool visible);
    // Volume keys: steps of 5 within 0..100; a change unmutes; the toast shows.
    void changeVolume(double delta);
    QCoro::Task<> applyVolume(bool muted, double volume);
    void showVolumeToast();
    void setError(std::optional<QString> text);
    void setReconnecting(bool on);
    // Whether the catalog's open playlist is still the one this screen opened on; writes to the viewing
    // state happen only then.
    bool playlistStillOpen() const;
    // Translations, the wall clock and the window's message line.
    ScreenContext& screen() const { return screen_; }
    ScreenClock& clock() const { return *clock_; }
    CatalogCubit& catalog() const { return catalog_; }
    const AppSettings& settingsState() const;
    bool torndown() const { return torndown_; }
    // Runs an open and turns a refusal into the error overlay with its message.
    QCoro::Task<bool> guardedOpen(QCoro::Task<> open);

    // Stops timers, subscriptions, the wake lock and full screen, and disposes of the engine. Each screen's
    // destructor calls it first, while its own part still exists.
    void teardown();

private:
    void applyPicture();
    void onCatalogChanged();
    void onEngineError(const QString& text);
    void onPosition(double seconds);
    void onInterrupted(Interruption why);
    void attemptReconnect();
    QCoro::Task<> runReconnect();
    void reconnectFailed();
    void showFailure();
    void recovered();
    QCoro::Task<> launchExternal();

    PlaybackEngine* engine_;
    CatalogCubit& catalog_;
    SettingsCubit& settings_;
    ScreenContext& screen_;
    PlayerScreenEnvironment env_;
    ScreenClock* clock_;
    std::optional<Playlist> playlist_;
    std::unique_ptr<WakeLock> wakeLock_;
    ScreenTimer* hideTimer_;
    ScreenTimer* toastTimer_;
    ScreenTimer* retryTimer_;
    ScreenTimer* errorHoldTimer_;

    bool started_ = false;
    bool torndown_ = false;
    bool closing_ = false;
    bool controlsVisible_ = true;
    bool fullscreen_ = false;
    bool reconnecting_ = false;
    bool volumeToastVisible_ = false;
    std::optional<QString> error_;
    // The first position reported after an error or a reconnect; playback that moves on from there has
    // recovered.
    std::optional<double> movedFrom_;
    std::optional<std::chrono::milliseconds> lastReconnect_;
    std::optional<std::chrono::milliseconds> nextAttemptAt_;
    // A stall or an interruption was seen and the picture has not moved since.
    bool recovering_ = false;
    // A reconnect was made and has not yet been judged.
    bool attemptInFlight_ = false;
    int failures_ = 0;
    // The engine's last text, shown once a reconnect fails.
    std::optional<QString> heldError_;
    double heldAt_ = 0.0; // the position when it came
    bool tooManyConnections_ = false;
    // The volume and mute last asked for, until the settings hold them (two quick steps both count).
    std::optional<double> askedVolume_;
    std::optional<bool> askedMuted_;
    int wheelRest_ = 0;
};

} // namespace orbanix
