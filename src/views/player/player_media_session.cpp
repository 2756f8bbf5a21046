/*
 * Presents a player page to the desktop as a media session and picks the page the desktop sees.
 * The getters read the controller and engine at the moment they are asked, while the constructor's
 * connections tell the desktop when to ask again. Casts in the constructor settle whether the page
 * is live or on-demand, and most branches follow from that. onPosition separates seeks from
 * ordinary playback, and followPlayerPages hands over the session of the top-most player page.
 */
#include "views/player/player_media_session.h"

#include "app/navigator.h"
#include "desktop/mpris_service.h"
#include "views/player/live_player_controller.h"
#include "views/player/vod_player_controller.h"

#include <cmath>

namespace orbanix {

namespace {

constexpr qint64 kUsPerSecond = 1'000'000;
// How far a position may run ahead of the clock, or fall back, before it counts as a jump.
constexpr double kJumpSeconds = 1.5;
constexpr double kStepBackSeconds = 0.5;

} // namespace

PlayerMediaSession::PlayerMediaSession(PlayerScreenController& controller)
    : desktop::MediaSession(&controller)
    , controller_(controller)
    , live_(qobject_cast<LivePlayerController*>(&controller))
    , vod_(qobject_cast<VodPlayerController*>(&controller)) {
    PlaybackEngine* engine = controller.engine();
    connect(engine, &PlaybackEngine::playingChanged, this, &PlayerMediaSession::statusChanged);
    connect(engine, &PlaybackEngine::durationChanged, this, [this] {
        // The length is part of the track and also decides whether seeking is possible, so both
        // are announced.
        emit trackChanged();
        emit abilitiesChanged();
    });
    connect(engine, &PlaybackEngine::positionChanged, this, &PlayerMediaSession::onPosition);
    connect(&controller, &PlayerScreenController::settingsChanged, this, &PlayerMediaSession::volumeChanged);
    if (live_) {
        for (auto signal : {&LivePlayerController::channelChanged, &LivePlayerController::guideChanged})
            connect(live_, signal, this, &PlayerMediaSession::trackChanged);
        connect(live_, &LivePlayerController::channelChanged, this, &PlayerMediaSession::abilitiesChanged);
    }
    if (vod_) {
        connect(vod_, &VodPlayerController::currentChanged, this, [this] {
            // Forgets the old item's position; otherwise going from 1200 s to the start of the
            // next item would be told as a seek.
            lastPosition_ = -1;
            emit trackChanged();
            emit abilitiesChanged();
        });
    }
}

desktop::MediaSession::Status PlayerMediaSession::status() const {
    return controller_.engine()->playing() ? Status::playing : Status::paused;
}

desktop::MediaSession::Track PlayerMediaSession::track() const {
    Track t;
    if (live_) {
        t.id = QStringLiteral("live:") + live_->channelName();
        // Without a current programme the channel name serves as both title and artist.
        t.title = live_->hasProgram() ? live_->programTitle() : live_->channelName();
        t.artist = live_->channelName();
        t.artUrl = live_->channelLogo();
    } else if (vod_) {
        const VodPlayback& p = vod_->current();
        t.id = p.key;
        t.artUrl = p.poster.value_or(QString());
        const QString subtitle = p.subtitle.value_or(QString());
        if (p.key.startsWith(QLatin1String("episode:")) && !subtitle.isEmpty()) {
            // The episode is what plays; its series is who it is "by".
            t.title = subtitle;
            t.artist = p.title;
        } else {
            t.title = p.title;
            // An archived programme: its channel leads its line ("Channel · 12/05 20:00").
            if (p.key.startsWith(QLatin1String("catchup:")))
                t.artist = subtitle.section(QStringLiteral(" · "), 0, 0);
        }
        const double length = controller_.engine()->duration();
        // An unknown length leaves the field at its default, and abilities() then refuses seeking
        // as well.
        if (length > 0) t.lengthUs = qint64(std::llround(length * kUsPerSecond));
    }
    return t;
}

desktop::MediaSession::Abilities PlayerMediaSession::abilities() const {
    Abilities can{.play = true, .pause = true};
    if (live_) {
        // With a single channel there is nothing to zap to, so both buttons are off.
        can.next = can.previous = live_->channelCount() > 1;
    } else if (vod_) {
        can.seek = controller_.engine()->duration() > 0;
        can.next = vod_->hasNext();
    }
    return can;
}

qint64 PlayerMediaSession::positionUs() const {
    if (!vod_) return 0; // a live channel has no position of its own
    return qint64(std::llround(controller_.engine()->position() * kUsPerSecond));
}

double PlayerMediaSession::volume() const {
    // The controller counts from 0 to 100 and the session from 0 to 1; muted reads as 0 although
    // the level itself is kept.
    return controller_.muted() ? 0.0 : controller_.volume() / 100.0;
}

void PlayerMediaSession::play() {
    // The controller only offers a toggle, so a repeated play must be stopped here or it would
    // pause.
    if (!controller_.engine()->playing()) controller_.playOrPause();
}

void PlayerMediaSession::pause() {
    if (controller_.engine()->playing()) controller_.playOrPause();
}

void PlayerMediaSession::stop() {
    // Playback lives on its page: stopping closes it, and the desktop then sees nothing playing.
    controller_.close();
}

void PlayerMediaSession::next() {
    if (live_)
        live_->nextChannel();
    else if (vod_ && vod_->hasNext())
        vod_->skipNext();
}

void PlayerMediaSession::previous() {
    if (live_) live_->previousChannel();
}

void PlayerMediaSession::seekTo(qint64 positionUs) {
    // Converting to double before dividing keeps the fraction: 1,500,000 µs becomes 1.5 s.
    if (vod_) vod_->seekTo(double(positionUs) / kUsPerSecond);
}

void PlayerMediaSession::setVolume(double volume) {
    // The slider path rounds to steps of 5 and clears the mute, so 0.52 from the desktop becomes
    // 50.
    controller_.setVolumeFromSlider(volume * 100.0);
}

void PlayerMediaSession::onPosition(double seconds) {
    if (!vod_) return;
    // Playing moves the position forward by at most the time since the last report (less while paused,
    // buffering or stalled); a step back, or forward past that, is a jump.
    const double delta = seconds - lastPosition_;
    const double elapsed = double(sinceLastPosition_.elapsed()) / 1000.0;
    // One second after the last report, a move of 1 s is playback and 3 s is a jump, since it
    // passes 1 + 1.5; going back 0.3 s is tolerated, 10 s is not. A last position of -1 means
    // there is nothing to compare with yet.
    const bool jumped = lastPosition_ >= 0 && (delta < -kStepBackSeconds || delta > elapsed + kJumpSeconds);
    // The base moves on every report, jumps included, so one seek is told once.
    lastPosition_ = seconds;
    sinceLastPosition_.start();
    if (jumped) emit seeked(qint64(std::llround(seconds * kUsPerSecond)));
}

void followPlayerPages(Navigator& navigator, desktop::MprisService& mpris) {
    const QPointer<desktop::MprisService> service(&mpris);
    const auto follow = [&navigator, service] {
        if (!service) return;
        // The last row is the top of the stack, so the first player page found from there wins.
        for (int row = navigator.rowCount() - 1; row >= 0; --row) {
            auto* controller = qobject_cast<PlayerScreenController*>(
                navigator.index(row).data(Navigator::ControllerRole).value<QObject*>());
            if (!controller) continue;
            // A page that becomes top-most again gets its existing session back, with its last
            // position; a new session becomes the controller's child and goes away with it.
            auto* session = controller->findChild<PlayerMediaSession*>(QString(), Qt::FindDirectChildrenOnly);
            service->setSession(session ? session : new PlayerMediaSession(*controller));
            return;
        }
        service->setSession(nullptr);
    };
    QObject::connect(&navigator, &Navigator::depthChanged, &mpris, follow);
    // The signal only tells of later changes, so pages already open are picked up here.
    follow();
}

} // namespace orbanix
