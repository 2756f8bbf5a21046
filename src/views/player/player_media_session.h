#pragma once
// The desktop's view of a player page: what plays and the controls the desktop's media keys and panel
// reach, kept in step with the page's controller. Live pages zap on next/previous and cannot seek;
// on-demand pages seek within the length and go to the next episode when there is one.
#include "desktop/media_session.h"

#include <QElapsedTimer>
#include <QPointer>

namespace orbanix::desktop {
class MprisService;
}

namespace orbanix {

class Navigator;
class PlayerScreenController;
class LivePlayerController;
class VodPlayerController;

class PlayerMediaSession : public desktop::MediaSession {
    Q_OBJECT
public:
    // Follows the page of `controller` (a live or an on-demand one) and is its child.
    explicit PlayerMediaSession(PlayerScreenController& controller);

    Status status() const override;
    Track track() const override;
    Abilities abilities() const override;
    qint64 positionUs() const override;
    double volume() const override;

    void play() override;
    void pause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void seekTo(qint64 positionUs) override;
    void setVolume(double volume) override;

private:
    // A position that does not follow from the last one and the time since is a jump: told as `seeked`.
    void onPosition(double seconds);

    PlayerScreenController& controller_;
    LivePlayerController* live_ = nullptr;
    VodPlayerController* vod_ = nullptr;
    double lastPosition_ = -1;
    QElapsedTimer sinceLastPosition_;
};

// Keeps the desktop's media controls on the top-most open player page, and on none when no player page
// is open.
void followPlayerPages(Navigator& navigator, desktop::MprisService& mpris);

} // namespace orbanix
