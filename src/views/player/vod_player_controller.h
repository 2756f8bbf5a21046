#pragma once

// The on-demand player screen: plays a movie, an episode or an archived programme from its mark, saves
// the position every 5 s and on close, offers the next episode with a 5-second countdown, and reconnects
// or retries at the last known position.

#include "models/vod_playback.h"
#include "views/player/player_screen_controller.h"

namespace orbanix {

class VodPlayerController : public PlayerScreenController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player routes")
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY currentChanged)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY currentChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY countdownChanged)

public:
    static constexpr std::chrono::milliseconds kHideDelay{4000};
    static constexpr std::chrono::milliseconds kProgressPeriod{5000};
    static constexpr std::chrono::milliseconds kCountdownTick{1000};
    static constexpr int kCountdownFrom = 5;

    VodPlayerController(VodPlayback playback, NextPlayback nextPlayback,
                        std::unique_ptr<PlaybackEngine> engine, CatalogCubit& catalog,
                        SettingsCubit& settings, ScreenContext& screen, PlayerScreenEnvironment environment,
                        QObject* parent = nullptr);
    ~VodPlayerController() override;

    const VodPlayback& current() const { return current_; }
    QString title() const { return current_.title; }
    QString subtitle() const { return current_.subtitle.value_or(QString()); }
    std::optional<VodPlayback> next() const;
    bool hasNext() const { return next().has_value(); }
    // Seconds left before the next item starts; 0 while no countdown runs.
    int countdown() const { return countdown_.value_or(0); }
    // The next item's subtitle, else its title.
    QString nextLabel() const;

    QCoro::Task<> startItem(VodPlayback playback);
    // Saves the position as a watch mark (nothing before one minute, or once the playlist of this screen
    // is no longer open). Without a length the engine can stand by, the mark keeps none.
    void persistProgress();
    QCoro::Task<> playNext();

    Q_INVOKABLE void watchNow();
    Q_INVOKABLE void cancelCountdown();
    Q_INVOKABLE void skipNext() { playNext(); }
    Q_INVOKABLE void seekBy(int seconds);
    // The seek bar: an absolute seek of the user's.
    Q_INVOKABLE void seekTo(double seconds);
    // The mark this item was opened or reopened at, kept from lower saves until playback reaches it
    // (a provider that ignores Range plays from the start) or the user seeks.
    std::optional<std::chrono::milliseconds> protectedMark() const { return protectedMark_; }

signals:
    void currentChanged();
    void countdownChanged();

protected:
    void onStart() override;
    void onTeardown() override;
    bool mayHideControls() const override;
    std::chrono::milliseconds hideDelay() const override { return kHideDelay; }
    bool handleScreenKey(int key, int modifiers) override;
    QCoro::Task<> reopen() override;
    // The resume sequence's floor: a position this far below the mark still counts as having reached it.
    static constexpr std::chrono::milliseconds kMarkFloor{30000};
    // Refinements of a known length stay within this (seconds).
    static constexpr double kLengthSlack = 1.0;
    QString externalUrl() const override { return current_.url; }
    void onPlaylistUpdated() override {}

private:
    QCoro::Task<> openItem(VodPlayback playback, std::optional<std::chrono::milliseconds> at);
    void onCompleted(bool completed);
    void startAutoAdvance();
    void countdownTick();
    void setCountdown(std::optional<int> value);
    // Where to open the current item again: the last known position past 3 s, else where it started.
    std::optional<std::chrono::milliseconds> reopenAt() const;
    void protectMark(std::optional<std::chrono::milliseconds> at);
    void onPositionReported(double seconds);
    void onDurationReported(double seconds);

    VodPlayback current_;
    NextPlayback nextPlayback_;
    std::optional<int> countdown_;
    // The furthest-known position of the current item, kept across errors (the engine's drops to 0).
    double lastPosition_ = 0.0;
    double lastDuration_ = 0.0;
    // The first length told for the current item, and whether a later one went past it by more than
    // kLengthSlack: then the length is the extent read so far, not the item's.
    double firstDuration_ = 0.0;
    bool lengthGrew_ = false;
    // An open is on its way: what the engine reports until it returns is the file before.
    bool switching_ = false;
    std::optional<std::chrono::milliseconds> protectedMark_;
    ScreenTimer* progressTimer_;
    ScreenTimer* countdownTimer_;
};

} // namespace orbanix
