#pragma once

// The one caller of libmpv besides the video item's renderer: creates and configures the engine, sends
// it property changes and commands (answered through awaitable replies), drains its events on the
// owner's (the UI) thread and keeps what it observes in a cache with change signals. Engine option,
// property and command names come from mpv_names.h.
//
// Threading: libmpv calls the wakeup callback on its own threads; the callback only posts an event to
// this object, which drains `mpv_wait_event(h, 0)` here. Nothing here blocks on the engine except the
// "stop" of `close`.

#include "models/app_settings.h"
#include "player/player_tuning.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct mpv_handle;
struct mpv_event;
struct mpv_node;

class QTimer;

namespace orbanix {

struct SubtitleConfig;

// What the diagnostics panel shows about the stream that is playing.
struct StreamDiagnostics {
    int width = 0;
    int height = 0;
    double audioBitrateKbps = 0.0;
    double bufferedSeconds = 0.0; // seconds of media held ahead of the playing position
    bool buffering = false;
    std::optional<QString> pixelFormat;
    std::optional<QString> hardwareDecoder;
    std::optional<QString> audioChannels;
    int sampleRate = 0;
    // The video codec's short name ("h264"), not the decoded picture's format.
    std::optional<QString> codec;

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
        std::optional<QString> codec;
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

// The mpv core, shared between the session and the video item's render context: the context must be
// freed before the core is destroyed, so whoever lets go last destroys it.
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

// Thrown by opens when the engine refuses the media; what() is the engine's error text.
class PlayerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MpvSession : public QObject {
    Q_OBJECT

public:
    struct Options {
        // "libmpv": frames go to a render context (the video item); "null": no video output.
        QString videoOutput = QStringLiteral("libmpv");
        // Empty: the engine's default audio output; "null" plays without a sound device.
        QString audioOutput;
    };

    // Throws PlayerException when the engine cannot be created.
    explicit MpvSession(Options options, QObject* parent = nullptr);
    ~MpvSession() override;

    struct ReplyAwaiter;
    // Answered with the engine's error code (0 or more: done). After `close` every request answers an
    // error at once.
    ReplyAwaiter setProperty(const QString& name, const QString& value);
    ReplyAwaiter command(const QStringList& args);
    // Sends every property at once (the engine applies them in order) and waits for all answers; a
    // property the engine refuses is skipped.
    QCoro::Task<> setProperties(PropertyList properties);
    // Replaces whatever plays with `url`, paused or not, with `headerFields` (httpHeaderFieldList) for
    // this file only. Answers with the engine's error code.
    QCoro::Task<int> loadFile(const QString& url, const QString& headerFields, bool paused);
    ReplyAwaiter seekTo(double seconds);
    ReplyAwaiter cyclePause();
    ReplyAwaiter setPaused(bool paused);
    ReplyAwaiter setVolume(double volume);

    // Fire-and-forget forms (no answer awaited).
    void firePause();
    void fireSeek(double seconds);
    void fireAudioTrack(const QString& id);
    void fireSubtitleTrack(const QString& id);
    void applyFit(VideoFitMode fit);
    void applySubtitles(const SubtitleConfig& config);

    // Waits until the current file shows its first frame, or `timeout`; false on time-out or close.
    QCoro::Task<bool> waitForFirstFrame(std::chrono::milliseconds timeout);
    // Waits until the video item's render context exists, or `timeout`.
    QCoro::Task<bool> waitForRenderContext(std::chrono::milliseconds timeout);
    void setRenderContextReady(bool ready);
    bool renderContextReady() const { return renderReady_; }

    // Stops playback at once (no sound or picture once this returns, even while the video item still
    // holds the core), stops observing and lets go of the engine. Requests still waiting are answered
    // from the event loop, and only while this session still exists.
    void close();
    bool isClosed() const { return closed_; }
    std::shared_ptr<MpvCore> core() const { return core_; }
    // The engine's text for an error code.
    static QString errorText(int error);

    double position() const { return position_; }
    double duration() const { return duration_; }
    bool playing() const { return playing_; }
    bool seekable() const { return seekable_; }
    // The current file reached its end (kept open on its last frame, or ended by the server).
    bool endReached() const { return endReached_; }
    bool firstFrameShown() const { return frameShown_; }
    const StreamDiagnostics& diagnostics() const { return diagnostics_; }
    const QList<MediaTrack>& audioTracks() const { return audioTracks_; }
    const QList<MediaTrack>& subtitleTracks() const { return subtitleTracks_; }
    QString audioTrack() const { return audioTrack_; }
    QString subtitleTrack() const { return subtitleTrack_; }
    // The HTTP status of the last refusal the engine reported for the current file; 0 when none.
    int httpStatus() const { return httpStatus_; }
    // Every engine text of the current file's failure, for telling kinds of refusal apart.
    const QStringList& failureTexts() const { return failureTexts_; }

signals:
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void playingChanged(bool playing);
    void seekableChanged(bool seekable);
    void endReachedChanged(bool reached);
    void diagnosticsChanged(const orbanix::StreamDiagnostics& diagnostics);
    void bufferingChanged(bool buffering);
    void tracksChanged();
    void audioTrackChanged(const QString& id);
    void subtitleTrackChanged(const QString& id);
    void firstFrame();
    void errorOccurred(const QString& text);
    // The current file stopped: the engine gave up on it (`failed`), or it ran out of data where the
    // engine does not keep it open (a live stream). Files replaced or stopped by us never count.
    void currentFileEnded(bool failed);
    void renderContextReadyChanged(bool ready);

protected:
    bool event(QEvent* e) override;

private:
    struct Reply {
        int error = 0;
        bool done = false;
        int64_t entryId = 0; // of a loadfile answer
        std::coroutine_handle<> waiter;
    };
    struct ConditionAwaiter;
    struct ConditionWaiter {
        std::coroutine_handle<> handle;
        QTimer* timer;
    };

    ReplyAwaiter send(const QStringList& args);
    ReplyAwaiter failed(int error);
    void fireProperty(const QString& name, const QString& value);
    uint64_t nextReplyId();
    void finishReply(uint64_t id, int error, int64_t entryId);
    void answerAllWaiting();
    void wakeConditionWaiters();
    QCoro::Task<bool> waitUntil(bool (MpvSession::*ready)() const, std::chrono::milliseconds timeout);
    bool renderWaitOver() const { return renderReady_ || closed_; }
    bool frameWaitOver() const { return frameShown_ || closed_; }

    void drainEvents();
    void handleEvent(const mpv_event& event);
    void handleProperty(uint64_t id, const mpv_node* value);
    void handleLog(const char* prefix, const char* level, const char* text);
    void setEndReached(bool reached);
    void setPosition(double seconds);
    void setDuration(double seconds);
    void takePending();
    void updateDiagnostics(const StreamDiagnostics& next);

    std::shared_ptr<MpvCore> core_;
    bool closed_ = false;
    bool renderReady_ = false;
    std::map<uint64_t, Reply> replies_;
    uint64_t lastReplyId_ = 0;
    std::vector<ConditionWaiter> conditionWaiters_;

    // Which file is current: the engine numbers its playlist entries; a loadfile answers with the entry
    // it made, and start/end events name theirs, so events of a replaced file never count for the new
    // one, however many loads overtake each other.
    uint64_t loadReply_ = 0;    // reply id of the latest loadfile
    int64_t currentEntry_ = -1; // entry of the latest accepted loadfile; -1 while its answer is due
    int64_t lastStartedEntry_ = -1;
    bool fileStarted_ = false;
    bool frameShown_ = false;
    // Position and duration the engine reported after the current file started and before its
    // loadfile answer named it; taken once it is known to be the current file's.
    std::optional<double> pendingPosition_;
    std::optional<double> pendingDuration_;
    int httpStatus_ = 0;
    QStringList failureTexts_;

    StreamDiagnostics diagnostics_;
    double position_ = 0.0;
    double duration_ = 0.0;
    bool playing_ = true;
    bool seekable_ = false;
    bool endReached_ = false;
    QList<MediaTrack> audioTracks_;
    QList<MediaTrack> subtitleTracks_;
    QString audioTrack_;
    QString subtitleTrack_;
};

struct MpvSession::ReplyAwaiter {
    MpvSession* session;
    uint64_t id; // 0: answered before it reached the engine
    int immediateError = 0;

    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> handle);
    int await_resume();
};

} // namespace orbanix

Q_DECLARE_METATYPE(orbanix::StreamDiagnostics)
