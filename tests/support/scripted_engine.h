#pragma once

// A playback engine whose behaviour the test writes: it records what the screen asked for and reports
// what the test makes it report (position, end, stall, error). For the screens' decisions; the real
// engine is tested against real media.

#include "player/playback_engine.h"

#include <QStringList>

namespace orbanix::test {

class ScriptedEngine : public PlaybackEngine {
    Q_OBJECT
public:
    struct Open {
        QString url;
        bool live = false;
        std::optional<std::chrono::milliseconds> resume;
        StreamHeaders headers;
    };

    using PlaybackEngine::PlaybackEngine;

    QCoro::Task<> openLive(const QString& url, const StreamHeaders& headers = {}) override;
    QCoro::Task<> openVod(const QString& url, std::optional<std::chrono::milliseconds> resume,
                          const StreamHeaders& headers = {}) override;
    QCoro::Task<> applyVolume(double volume, bool muted) override;
    QCoro::Task<> playOrPause() override;
    QCoro::Task<> seekBy(std::chrono::milliseconds delta) override;
    void dispose() override { disposed = true; }
    void applyFit(VideoFitMode fit) override { this->fit = fit; }
    void applySubtitles(const SubtitleConfig&) override { ++subtitleApplies; }
    void seekToSeconds(double seconds) override { seeks << seconds; }
    void selectAudioTrack(const QString& id) override { trackChoices << u"audio "_qs + id; }
    void selectSubtitleTrack(const QString& id) override { trackChoices << u"subtitle "_qs + id; }
    void pause() override { setPlaying(false); }

    double position() const override { return position_; }
    double duration() const override { return duration_; }
    bool playing() const override { return playing_; }
    bool completed() const override { return completed_; }
    bool buffering() const override { return diagnostics_.buffering; }
    const StreamDiagnostics& diagnostics() const override { return diagnostics_; }
    QList<MediaTrack> audioTracks() const override { return {}; }
    QList<MediaTrack> subtitleTracks() const override { return {}; }
    QString audioTrack() const override { return {}; }
    QString subtitleTrack() const override { return {}; }

    // What the engine reports.
    void setPosition(double seconds);
    void setDuration(double seconds);
    void setPlaying(bool playing);
    void setCompleted(bool completed);
    void setDiagnostics(const StreamDiagnostics& d);
    void stall() { emit stalled(); }
    void fail(const QString& text) { emit errorOccurred(text); }
    void interrupt(Interruption why) { emit interrupted(why); }

    // What the screen asked for.
    QList<Open> opens;
    QList<double> seeks;      // absolute seconds
    QStringList trackChoices; // "audio <id>", "subtitle <id>"
    double volume = -1;
    bool muted = false;
    int pauseToggles = 0;
    bool disposed = false;
    std::optional<VideoFitMode> fit;
    int subtitleApplies = 0;
    // The next open throws this text (once).
    std::optional<QString> refuseNextOpen;
    // Opens leave the position as it was (as an engine does until the new file reports its own).
    bool keepPositionOnOpen = false;
    // Opens start from 0 whatever the resume position (a provider that ignores Range).
    bool ignoreResume = false;
    // The length the new file reports while its open is still on its way (the real engine reports a
    // length once, when it changes).
    std::optional<double> lengthDuringOpen;

private:
    QCoro::Task<> open(Open o);
    double position_ = 0;
    double duration_ = 0;
    bool playing_ = true;
    bool completed_ = false;
    StreamDiagnostics diagnostics_;
};

} // namespace orbanix::test
