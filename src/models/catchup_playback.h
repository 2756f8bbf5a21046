#pragma once

// What the on-demand player gets for an archived programme of a live channel, from the programme itself
// (the catch-up page) or from the resume mark an earlier viewing left (continue watching).

#include "models/catalog.h"
#include "models/epg.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "models/vod_playback.h"

#include <QDateTime>

#include <optional>

namespace orbanix {

class IndexedCatalog;

// The timeshift address for the programme's length in whole minutes (1..1440), its "catchup:" key, and
// the position of an unfinished earlier viewing (`mark`) to resume from.
VodPlayback catchupPlayback(const Playlist& playlist, const Channel& channel, const EpgEntry& entry,
                            const std::optional<WatchMark>& mark);

// The playback a "catchup:" mark resumes, while its channel is listed (not hidden by the parental lock
// while `adultBlocked`) with an archive that still reaches the programme's start, and the mark knows the
// programme's length. None otherwise, and for any other mark.
std::optional<VodPlayback> catchupResume(const Playlist& playlist, const IndexedCatalog& catalog,
                                         const PlaylistState& state, bool adultBlocked, const WatchMark& mark,
                                         const QDateTime& now);

} // namespace orbanix
