#pragma once

// The parental lock as one answer for every path that lists or plays a title: is adult content blocked
// now, and is a title's playlist protected by a PIN that was not entered? Rows, search, side lists,
// zapping, other sources, resume and the next episode all ask here (or the navigator asks for them when a
// page opens), so a new way to a title cannot forget one of the two questions.
//
// A protected playlist counts as unlocked only while it is the active one and its PIN was entered for it
// (the playlists screen, or the question at start); leaving it locks it again.

#include "app/navigator.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "repositories/cross_playlist_index.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace orbanix {

class AdultGateCubit;
class CatalogCubit;
class ConfigRepository;
class IndexedCatalog;
class SettingsCubit;

class ContentLock : public QObject {
    Q_OBJECT
public:
    ContentLock(ConfigRepository& config, SettingsCubit& settings, AdultGateCubit& gate,
                CatalogCubit& catalog, QObject* parent = nullptr);

    // Parental control is on and adult content is not unlocked now.
    bool adultBlocked() const;

    // The playlist has a PIN and it was not entered for it while it is the active one.
    bool playlistLocked(const Playlist& playlist) const;
    // By the configuration's record; a playlist that is not configured is not locked here (nothing of it
    // can be opened anyway).
    bool playlistLocked(const QString& playlistId) const;
    // The playlist's PIN was entered (or just chosen): unlocked while it is, or becomes, the active one.
    void unlockPlaylist(const QString& playlistId);
    // Of `playlists`, those whose titles may be listed or played outside their own catalog (global search,
    // other sources), in the same order.
    QList<Playlist> unlockedOf(const QList<Playlist>& playlists) const;

    // The rules for single titles while adult content is blocked (false whenever it is not).
    bool hidesMark(const IndexedCatalog& catalog, const PlaylistState& state, const WatchMark& mark) const;
    bool hidesHit(const SearchHit& hit) const;
    bool hidesAlternative(const AlternativeSource& source) const;
    // A channel of the open catalog: hidden while its playlist is locked, or while adult content is blocked
    // and the channel is adult. Live pages ask again whenever `changed` fires.
    bool hidesChannel(const Channel& channel) const;

    // The page as it may open under the lock, or none when it may not: a live list loses the channels the
    // lock hides (the chosen one must not be one of them), a detail page or an on-demand playback of a
    // hidden title is refused, and a series stops before an episode once the lock hides the series. Pages
    // of the open catalog are judged by it.
    std::optional<PageRequest> admit(PageRequest request) const;

signals:
    // An answer above may have changed: the adult gate or its setting, a PIN, the active playlist.
    void changed();

private:
    void followActive();
    bool hidesPlayback(const VodPlayback& playback) const;

    ConfigRepository& config_;
    SettingsCubit& settings_;
    AdultGateCubit& gate_;
    CatalogCubit& catalog_;
    QSet<QString> unlocked_;
};

} // namespace orbanix
