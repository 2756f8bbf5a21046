#pragma once

// One media engine for one player screen: tunes it for live channels or on-demand titles, opens streams
// with our HTTP headers, re-applies the user's volume after every open, resumes titles at a saved
// position, watches for stalled playback and signals it. It composes the units that do each part: the
// mpv session (the engine itself), the tuning tables, the stall watchdog and the resume sequence.

#include "player/mpv_session.h"
#include "player/playback_engine.h"
#include "player/player_tuning.h"
#include "player/resume_sequence.h"
#include "player/stall_watchdog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace orbanix {

struct PlayerOptions {
    // "libmpv": frames go to a render context (the video item); "null": no video output (probe, tests).
    QString videoOutput = QStringLiteral("libmpv");
    // Empty: the engine's default audio output; "null" plays without a sound device.
    QString audioOutput;
    PlayerTiming timing;
    // Monotonic clock of the watchdog and the resume checks.
    std::function<std::chrono::milliseconds()> clock;
};

class PlayerService : public PlaybackEngine {
    Q_OBJECT
    Q_PROPERTY(bool seekable READ seekable NOTIFY seekableChanged)

public:
    // Throws PlayerException when the engine cannot be created.
    explicit PlayerService(PlayerOptions options = {}, QObject* parent = nullptr);
    ~PlayerService() override;

    QCoro::Task<> openLive(const QString& url, const StreamHeaders& headers = {}) override;
    QCoro::Task<> openVod(const QString& url, std::optional<std::chrono::milliseconds> resume,
                          const StreamHeaders& headers = {}) override;
    QCoro::Task<> applyVolume(double volume, bool muted) override;
    QCoro::Task<> playOrPause() override;
    QCoro::Task<> seekBy(std::chrono::milliseconds delta) override;
    QCoro::Task<> seekTo(std::chrono::milliseconds target);
    // Stops playback at once, then timers and observers; nothing is emitted afterwards. Operations still
    // waiting on the engine end quietly later, and never once the service is destroyed.
    void dispose() override;
    bool isDisposed() const { return disposed_; }

    void applyFit(VideoFitMode fit) override;
    void applySubtitles(const SubtitleConfig& config) override;
    void seekToSeconds(double seconds) override;
    void selectAudioTrack(const QString& id) override;
    void selectSubtitleTrack(const QString& id) override;
    void pause() override;
    Q_INVOKABLE void togglePause();

    double position() const override { return session_->position(); }
    double duration() const override { return session_->duration(); }
    bool playing() const override { return session_->playing(); }
    bool completed() const override { return completed_; }
    bool buffering() const override { return session_->diagnostics().buffering; }
    bool seekable() const { return session_->seekable(); }
    const StreamDiagnostics& diagnostics() const override { return session_->diagnostics(); }
    QList<MediaTrack> audioTracks() const override { return session_->audioTracks(); }
    QList<MediaTrack> subtitleTracks() const override { return session_->subtitleTracks(); }
    QString audioTrack() const override { return session_->audioTrack(); }
    QString subtitleTrack() const override { return session_->subtitleTrack(); }
    double volume() const { return volume_; }
    bool muted() const { return muted_; }

    // The engine, for the video item; empty after dispose.
    std::shared_ptr<MpvCore> core() const { return session_->core(); }
    const PlayerOptions& options() const { return options_; }
    // Called by the video item (on this thread) once its render context exists, and when it is gone.
    void setRenderContextReady(bool ready) { session_->setRenderContextReady(ready); }
    bool renderContextReady() const { return session_->renderContextReady(); }

signals:
    void seekableChanged(bool seekable);
    void renderContextReadyChanged(bool ready);

private:
    enum class Mode { none, live, vod };
    QCoro::Task<> open(Mode mode, QString address, StreamHeaders headers, bool paused, uint64_t generation);
    QCoro::Task<> _resumeAfterFirstFrame(std::chrono::milliseconds target, uint64_t generation);
    void _armWatchdog();
    void _checkStall();
    void resumeTick();
    void stopResumeChecks();
    // A seek of the user's: the resume checks end and the watchdog counts it as progress.
    void userSeek();
    void onEndReached(bool reached);
    void onFileEnded(bool failed);
    void interrupt(Interruption why);
    // A refusal whose status says nothing of its own: the provider's answer tells whether it was the
    // account's connection limit.
    void probeRefusal(uint64_t generation);
    std::chrono::milliseconds now() const { return options_.clock(); }

    PlayerOptions options_;
    MpvSession* session_;
    bool disposed_ = false;
    double volume_ = 100.0;
    bool muted_ = false;
    // Each open bumps the generation so that a stale open or resume sequence stands down.
    uint64_t generation_ = 0;
    // The tuning the engine holds: an open in the same mode need not send it again.
    Mode tunedFor_ = Mode::none;
    // The mode of the stream open now, and where it was opened (for the refusal probe).
    Mode current_ = Mode::none;
    StreamAddress address_;
    // The on-demand stream reached its real end (reported as completed).
    bool completed_ = false;
    QNetworkAccessManager* network_ = nullptr;
    StallWatchdog watchdog_;
    ResumeSequence resume_;
    QTimer* watchdogTimer_;
    QTimer* resumeTimer_;
};

} // namespace orbanix
