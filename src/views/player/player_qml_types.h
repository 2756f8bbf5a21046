#pragma once
// The playback types player pages use from QML: the video view and the engine it shows.
#include "mpv_video_item.h"
#include "player/player_service.h"

#include <QtQml/qqmlregistration.h>

namespace orbanix::ui {

struct VideoViewForeign {
    Q_GADGET
    QML_FOREIGN(orbanix::MpvVideoItem)
    QML_NAMED_ELEMENT(VideoView)
};

struct PlaybackEngineForeign {
    Q_GADGET
    QML_FOREIGN(orbanix::PlaybackEngine)
    QML_NAMED_ELEMENT(PlaybackEngine)
    QML_UNCREATABLE("A player page owns its engine.")
};

struct PlayerServiceForeign {
    Q_GADGET
    QML_FOREIGN(orbanix::PlayerService)
    QML_NAMED_ELEMENT(PlayerService)
    QML_UNCREATABLE("A player page owns its player service.")
};

} // namespace orbanix::ui
