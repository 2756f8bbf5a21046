#pragma once

// One libmpv player for one player screen: tunes the engine for live channels or on-demand titles, opens
// streams with our HTTP headers, resumes titles at a saved position, watches for stalled playback and
// condenses the engine's updates into `StreamDiagnostics`.
//
// Threading: libmpv calls the wakeup callback on its own threads; the callback only posts an event to this
// object, which drains `mpv_wait_event(h, 0)` on its own (the UI) thread and keeps the observed properties
// in a cache. Screens read that cache and its change signals; nothing here blocks on the engine.

#include "models/catalog.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct mpv_handle;
struct mpv_event;
struct mpv_node;

namespace orbanix {

// What the diagnostics panel shows about the stream that is playing.
struct StreamDiagnostics {
    int width = 0;
    int height = 0;
    double audioBitrateKbps = 0.0;
    double bufferedSeconds = 0.0;
    bool buffering = false;
    std::optional<QString> pixelFormat;
    std::optional<QString> hardwareDecoder;
    std::optional<QString> audioChannels;
    int sampleRate = 0;

    struct Patch {
        std::optional<int> width;
        std::optional<int> height;
        std::optional<double> audioBitrateKbps;
        std::optional<double> bufferedSeconds;
        std::optional<bool> buffering;
        std::optional<QString> pixelFormat;
        std::optional<QString> hardwareDecoder;
        std::optional<QString> audioChannels;
        std::optional<int> sampleRate;
    };
    StreamDiagnostics copyWith(const Patch& p) const;

    bool isHardwareDecoded() const { return hardwareDecoder && *hardwareDecoder != u"no"; }
    // "1920 × 1080", or "—" while the size is unknown.
    QString resolutionLabel() const;

    bool operator==(const StreamDiagnostics&) const = default;
};

// One entry of the audio or subtitle menu. The lists always begin with the pseudo-tracks "auto" and "no".
struct MediaTrack {
    QString id;
    QString title;
    QString language;
    bool operator==(const MediaTrack&) const = default;
};

// The mpv core, shared between the service and the video item's render context: the context must be freed
// before the core is destroyed, so whoever lets go last destroys it.
class MpvCore {
public:
    explicit MpvCore(mpv_handle* handle)
        : handle_(handle) {}
    ~MpvCore();
    MpvCore(const MpvCore&) = delete;
    MpvCore& operator=(const MpvCore&) = delete;
    mpv_handle* handle() const { return handle_; }

private:
    mpv_handle* handle_;
};

// Thrown by `openLive`/`openVod` when the engine refuses the media; what() is the engine's error text.
class PlayerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Periods of the watchdog and the resume sequence. Tests shorten them to run in seconds.
struct PlayerTiming {
    std::chrono::milliseconds watchdogTick{2000};
    std::chrono::milliseconds watchdogGrace{20000};
    std::chrono::milliseconds stallAfter{12000};
    std::chrono::milliseconds resumeCheck{700};
    std::chrono::milliseconds resumeWindow{15000};
    std::chrono::milliseconds resumeFloor{30000};
    std::chrono::milliseconds firstFrameTimeout{25000};
    // Longest wait for the video item's render context before a file is loaded without one.
    std::chrono::milliseconds renderContextTimeout{10000};
};

struct PlayerOptions {
    // "libmpv": frames go to a render context (the video item); "null": no video output (probe, tests).
    QString videoOutput = QStringLiteral("libmpv");
    // Empty: the engine's default audio output; "null" plays without a sound device.
    QString audioOutput;
    PlayerTiming timing;
    // Monotonic clock of the watchdog and the resume checks.
    std::function<std::chrono::milliseconds()> clock;
};

// Engine properties set in order, name and text value.
//
// Coroutines here take their arguments by reference and callers pass named objects: g++ 12 destroys
// temporaries of a co_await expression twice.
using PropertyList = std::vector<std::pair<QString, QString>>;

class PlayerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool completed READ completed NOTIFY completedChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY bufferingChanged)
    Q_PROPERTY(bool seekable READ seekable NOTIFY seekableChanged)
    Q_PROPERTY(QVariantList audioTracks READ audioTrackList NOTIFY tracksChanged)
    Q_PROPERTY(QVariantList subtitleTracks READ subtitleTrackList NOTIFY tracksChanged)
    Q_PROPERTY(QString audioTrack READ audioTrack NOTIFY audioTrackChanged)
    Q_PROPERTY(QString subtitleTrack READ subtitleTrack NOTIFY subtitleTrackChanged)

public:
    explicit PlayerService(PlayerOptions options = {}, QObject* parent = nullptr);
    ~PlayerService() override;

    // Live tuning, open and play, sending the channel's own headers (M3U player options) with the
    // requests. Throws PlayerException when the engine refuses the media.
    QCoro::Task<> openLive(const QString& url, const HttpHeaders& headers = {});
    // On-demand tuning and open; a resume position of a whole second or more opens paused and lands there
    // once the first frame is up.
    QCoro::Task<> openVod(const QString& url, std::optional<std::chrono::milliseconds> resume);
    // Volume 0..100 (clamped) and mute; re-applied after every open.
    QCoro::Task<> applyVolume(double volume, bool muted);
    QCoro::Task<> playOrPause();
    // Relative seek, clamped to 0 and, once known, to the duration.
    QCoro::Task<> seekBy(std::chrono::milliseconds delta);
    QCoro::Task<> seekTo(std::chrono::milliseconds target);
    // Stops timers and observers and lets go of the engine. Nothing is emitted afterwards.
    void dispose();
    bool isDisposed() const { return disposed_; }

    // The tuning of each mode, in the order it is applied before a file is opened.
    static PropertyList liveProperties();
    // The per-file "http-header-fields" value: the channel's headers, its own User-Agent replacing ours.
    static QByteArray headerFields(const HttpHeaders& headers);
    static PropertyList vodProperties();

    // Fire-and-forget forms for QML.
    Q_INVOKABLE void togglePause();
    // Pauses (never resumes): the video view calls it when the application is hidden or minimised.
    Q_INVOKABLE void pause();
    Q_INVOKABLE void seekToSeconds(double seconds);
    Q_INVOKABLE void selectAudioTrack(const QString& id);
    Q_INVOKABLE void selectSubtitleTrack(const QString& id);

    // The cached engine state (seconds for times).
    double position() const { return position_; }
    double duration() const { return duration_; }
    bool playing() const { return playing_; }
    bool completed() const { return completed_; }
    bool buffering() const { return diagnostics_.buffering; }
    bool seekable() const { return seekable_; }
    const QList<MediaTrack>& audioTracks() const { return audioTracks_; }
    const QList<MediaTrack>& subtitleTracks() const { return subtitleTracks_; }
    QVariantList audioTrackList() const;
    QVariantList subtitleTrackList() const;
    QString audioTrack() const { return audioTrack_; }
    QString subtitleTrack() const { return subtitleTrack_; }
    const StreamDiagnostics& diagnostics() const { return diagnostics_; }
    double volume() const { return volume_; }
    bool muted() const { return muted_; }

    // The engine, for the video item; empty after dispose.
    std::shared_ptr<MpvCore> core() const { return core_; }
    const PlayerOptions& options() const { return options_; }
    // Called by the video item (on this thread) once its render context exists, and when it is gone.
    void setRenderContextReady(bool ready);
    bool renderContextReady() const { return renderReady_; }

signals:
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void bufferingChanged(bool buffering);
    void seekableChanged(bool seekable);
    void tracksChanged();
    void audioTrackChanged(const QString& id);
    void subtitleTrackChanged(const QString& id);
    void diagnosticsChanged(const orbanix::StreamDiagnostics& diagnostics);
    // One per detected stall.
    void stalled();
    // Error texts of the engine, shown to the user as they come.
    void errorOccurred(const QString& text);
    // A frame of the current file is up (after an open, once per file).
    void firstFrameShown();
    void renderContextReadyChanged(bool ready);

protected:
    bool event(QEvent* e) override;

private:
    struct Reply {
        int error = 0;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    struct ReplyAwaiter;

    ReplyAwaiter sendCommand(const QStringList& args);
    void fireCommand(const QStringList& args);
    void fireProperty(const QString& name, const QString& value);
    ReplyAwaiter setPropertyAsync(const QString& name, const QString& value);
    uint64_t nextReplyId();
    void finishReply(uint64_t id, int error);
    void failAllReplies();

    QCoro::Task<> _setProperties(const PropertyList& properties);
    QCoro::Task<> _tuneForLive();
    QCoro::Task<> _tuneForVod();
    QCoro::Task<> open(const QString& url, bool paused, uint64_t generation, const QByteArray& headerFields);
    QCoro::Task<> _reaplicarVolume();
    QCoro::Task<> _resumeAfterFirstFrame(std::chrono::milliseconds target, uint64_t generation);
    // Resumes when `ready` holds (checked whenever the open state changes) or the timeout ends.
    QCoro::Task<bool> waitUntil(bool (PlayerService::*ready)() const, std::chrono::milliseconds timeout);
    struct ConditionAwaiter;
    void wakeConditionWaiters();
    bool firstFrameReady() const { return frameShown_; }
    bool renderWaitOver() const { return renderReady_ || disposed_; }
    void _armWatchdog();
    void _checkStall();
    void cancelResumeTimer();
    void stopWatchdog();
    void _listenDiagnostics();

    void drainEvents();
    void handleEvent(const mpv_event& event);
    void handleProperty(uint64_t id, const mpv_node* value);
    void handleLog(const char* prefix, const char* level, const char* text);
    void setCompleted(bool completed);
    void updateDiagnostics(const StreamDiagnostics::Patch& patch);
    std::chrono::milliseconds now() const;

    PlayerOptions options_;
    std::shared_ptr<MpvCore> core_;
    bool disposed_ = false;
    bool channelsClosed_ = false;
    bool renderReady_ = false;

    std::map<uint64_t, Reply> replies_;
    uint64_t lastReplyId_ = 0;
    std::vector<uint64_t> subscriptions_;
    struct ConditionWaiter {
        std::coroutine_handle<> handle;
        QTimer* timer;
    };
    std::vector<ConditionWaiter> conditionWaiters_;

    StreamDiagnostics diagnostics_;
    double volume_ = 100.0;
    bool muted_ = false;
    double position_ = 0.0;
    double duration_ = 0.0;
    bool playing_ = true;
    bool completed_ = false;
    bool seekable_ = false;
    QList<MediaTrack> audioTracks_;
    QList<MediaTrack> subtitleTracks_;
    QString audioTrack_;
    QString subtitleTrack_;

    // Open bookkeeping: each open bumps the generation so that a stale resume sequence stands down, and
    // counts the loads whose start event has not arrived yet, so a restart of the old file is not taken
    // for the first frame of the new one.
    uint64_t generation_ = 0;
    int pendingStarts_ = 0;
    bool fileStarted_ = false;
    bool frameShown_ = false;

    QTimer* watchdog_ = nullptr;
    QTimer* resumeTimer_ = nullptr;
    double lastPosition_ = 0.0;
    std::chrono::milliseconds lastProgressAt_{};
    std::chrono::milliseconds armedAt_{};
};

} // namespace orbanix

Q_DECLARE_METATYPE(orbanix::StreamDiagnostics)
