#pragma once

// What a player screen needs of playback: open a stream, control it, and hear what it does. The player
// screens' controllers work through this and never touch the media engine; `PlayerService` is the one
// real implementation, and tests drive the controllers with a scripted one.

#include "models/app_settings.h"
#include "player/mpv_session.h"
#include "player/player_tuning.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>

#include <chrono>
#include <optional>

namespace orbanix {

// Why a stream stopped before its end.
enum class Interruption {
    ended,              // a live stream the server ended (a channel restart, a kick)
    cut,                // an on-demand transfer that stopped well before the title's end
    failed,             // the engine gave up on the stream (refused, unreachable, broken)
    tooManyConnections, // the provider refused it for the account's connection limit
};

class PlaybackEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool completed READ completed NOTIFY completedChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY bufferingChanged)
    Q_PROPERTY(QVariantList audioTracks READ audioTrackList NOTIFY tracksChanged)
    Q_PROPERTY(QVariantList subtitleTracks READ subtitleTrackList NOTIFY tracksChanged)
    Q_PROPERTY(QString audioTrack READ audioTrack NOTIFY audioTrackChanged)
    Q_PROPERTY(QString subtitleTrack READ subtitleTrack NOTIFY subtitleTrackChanged)

public:
    using QObject::QObject;

    // Live tuning, open and play. `headers` are sent with the stream besides ours (and those an address
    // of the form "url|Name=value" carries). Throws PlayerException when the engine refuses the media.
    virtual QCoro::Task<> openLive(const QString& url, const StreamHeaders& headers = {}) = 0;
    // On-demand tuning and open; a resume position of a whole second or more opens paused and lands
    // there once the first frame is up.
    virtual QCoro::Task<> openVod(const QString& url, std::optional<std::chrono::milliseconds> resume,
                                  const StreamHeaders& headers = {}) = 0;
    // Volume 0..100 (clamped) and mute; re-applied after every open.
    virtual QCoro::Task<> applyVolume(double volume, bool muted) = 0;
    virtual QCoro::Task<> playOrPause() = 0;
    // Relative seek, clamped to 0 and, once known, to the duration. Seeks are the user's: they end the
    // resume checks and count as progress for the stall watchdog.
    virtual QCoro::Task<> seekBy(std::chrono::milliseconds delta) = 0;
    // Nothing plays and nothing is emitted afterwards.
    virtual void dispose() = 0;

    virtual void applyFit(VideoFitMode fit) = 0;
    virtual void applySubtitles(const SubtitleConfig& config) = 0;
    // Fire-and-forget forms for the screen controllers (QML reads the engine's state but asks the
    // controllers for seeks and track choices).
    virtual void seekToSeconds(double seconds) = 0;
    virtual void selectAudioTrack(const QString& id) = 0;
    virtual void selectSubtitleTrack(const QString& id) = 0;
    // Pauses (never resumes): the video view calls it when the application is hidden or minimised.
    virtual void pause() = 0;

    // Seconds for times.
    virtual double position() const = 0;
    virtual double duration() const = 0;
    virtual bool playing() const = 0;
    // The current on-demand stream reached its end (never a live stream, never a cut one).
    virtual bool completed() const = 0;
    virtual bool buffering() const = 0;
    virtual const StreamDiagnostics& diagnostics() const = 0;
    virtual QList<MediaTrack> audioTracks() const = 0;
    virtual QList<MediaTrack> subtitleTracks() const = 0;
    virtual QString audioTrack() const = 0;
    virtual QString subtitleTrack() const = 0;

    QVariantList audioTrackList() const;
    QVariantList subtitleTrackList() const;

signals:
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void bufferingChanged(bool buffering);
    void tracksChanged();
    void audioTrackChanged(const QString& id);
    void subtitleTrackChanged(const QString& id);
    void diagnosticsChanged(const orbanix::StreamDiagnostics& diagnostics);
    // One per detected stall.
    void stalled();
    // Error texts of the engine, shown to the user as they come.
    void errorOccurred(const QString& text);
    // A frame of the current stream is up (once per open).
    void firstFrameShown();
    // The current stream stopped before its end; it is not `completed`. One per stop.
    void interrupted(orbanix::Interruption why);
};

} // namespace orbanix

Q_DECLARE_METATYPE(orbanix::Interruption)
