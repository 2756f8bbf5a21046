/*
 * Rebuilds the audio and subtitle track lists as QML-readable variants on every property read,
 * taking them from the subclass's virtual getters.
 */
#include "player/playback_engine.h"

#include <QVariantMap>

namespace orbanix {

namespace {

// Order is kept and empty fields stay in the map, so an entry's index matches the source list.
QVariantList toVariantList(const QList<MediaTrack>& tracks) {
    QVariantList out;
    out.reserve(tracks.size());
    for (const MediaTrack& t : tracks)
        out.append(QVariantMap{{QStringLiteral("id"), t.id},
                               {QStringLiteral("title"), t.title},
                               {QStringLiteral("language"), t.language}});
    return out;
}

} // namespace

QVariantList PlaybackEngine::audioTrackList() const {
    return toVariantList(audioTracks());
}

QVariantList PlaybackEngine::subtitleTrackList() const {
    return toVariantList(subtitleTracks());
}

} // namespace orbanix
