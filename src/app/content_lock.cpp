/*
 * Combines two independent conditions, a playlist locked by its PIN and adult content being
 * blocked, into answers for single titles and whole page requests. The answers are computed on
 * each call from the configuration, the cubits and the open catalog; the only state kept here is
 * the set of playlist ids whose PIN was entered. The hides methods build on playlistLocked and
 * adultBlocked, and admit applies the same rules to a page before it opens. Callers that hold on
 * to an answer must ask again on changed.
 */
#include "app/content_lock.h"

#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/settings_cubit.h"
#include "models/catalog_query.h"
#include "repositories/config_repository.h"

#include <QPointer>

namespace orbanix {

ContentLock::ContentLock(ConfigRepository& config, SettingsCubit& settings, AdultGateCubit& gate,
                         CatalogCubit& catalog, QObject* parent)
    : QObject(parent)
    , config_(config)
    , settings_(settings)
    , gate_(gate)
    , catalog_(catalog) {
    // Three sources are forwarded as they are. A change of the active playlist goes through
    // followActive instead, so the unlocked set is already trimmed when listeners of changed ask
    // again.
    connect(&gate_, &AdultGateCubit::stateChanged, this, &ContentLock::changed);
    connect(&settings_, &SettingsCubit::stateChanged, this, &ContentLock::changed);
    connect(&config_, &ConfigRepository::playlistsChanged, this, &ContentLock::changed);
    connect(&config_, &ConfigRepository::activePlaylistChanged, this, &ContentLock::followActive);
}

bool ContentLock::adultBlocked() const {
    // The namespace is spelled out because the member of the same name would otherwise be found
    // first, and it takes no arguments.
    return orbanix::adultBlocked(settings_, gate_);
}

bool ContentLock::playlistLocked(const Playlist& playlist) const {
    if (!playlist.isProtected()) return false;
    // Both conditions are needed: with "b" in the set while "a" is active, "b" still counts as
    // locked until it becomes the active playlist.
    return !(unlocked_.contains(playlist.id) && config_.settings().activePlaylistId == playlist.id);
}

bool ContentLock::playlistLocked(const QString& playlistId) const {
    const std::optional<Playlist> stored = config_.byId(playlistId);
    return stored && playlistLocked(*stored);
}

void ContentLock::unlockPlaylist(const QString& playlistId) {
    // A repeated unlock changes no answer, so it emits nothing.
    if (unlocked_.contains(playlistId)) return;
    unlocked_.insert(playlistId);
    emit changed();
}

QList<Playlist> ContentLock::unlockedOf(const QList<Playlist>& playlists) const {
    QList<Playlist> out;
    for (const Playlist& p : playlists) {
        // The configuration's record holds the PIN as it is now.
        const std::optional<Playlist> stored = config_.byId(p.id);
        // A playlist the configuration has no record of is judged by the caller's copy, so a PIN
        // on that copy still counts, unlike in the overload that takes an id.
        if (!playlistLocked(stored.value_or(p))) out.append(p);
    }
    return out;
}

void ContentLock::followActive() {
    // Leaving a protected playlist locks it again; only the newly active one keeps an unlock.
    const std::optional<QString>& active = config_.settings().activePlaylistId;
    QSet<QString> kept;
    // With {a, b} unlocked and b now active, {b} remains; with no active playlist the set ends up
    // empty. A PIN entered ahead of a switch therefore survives only if its playlist is the active
    // one when this runs.
    if (active && unlocked_.contains(*active)) kept.insert(*active);
    unlocked_ = std::move(kept);
    emit changed();
}

bool ContentLock::hidesMark(const IndexedCatalog& catalog, const PlaylistState& state,
                            const WatchMark& mark) const {
    return adultBlocked() && adultMark(catalog, state, mark);
}

bool ContentLock::hidesHit(const SearchHit& hit) const {
    // The PIN rule does not depend on adultBlocked(): a hit from a locked playlist stays hidden
    // even when adult content is open.
    if (playlistLocked(hit.playlistId)) return true;
    return adultBlocked() && (hit.adult || hit.locked);
}

bool ContentLock::hidesAlternative(const AlternativeSource& source) const {
    if (playlistLocked(source.playlist)) return true;
    return adultBlocked() && source.adult;
}

bool ContentLock::hidesChannel(const Channel& channel) const {
    const CatalogState& s = catalog_.state();
    if (s.playlist && playlistLocked(*s.playlist)) return true;
    return adultBlocked() && adultChannel(*s.index, channel, s.userState);
}

bool ContentLock::hidesPlayback(const VodPlayback& playback) const {
    const CatalogState& s = catalog_.state();
    if (s.playlist && playlistLocked(*s.playlist)) return true;
    if (!adultBlocked()) return false;
    // A playback has no adult rule of its own. Its key and series id are put into a mark so that
    // adultMark judges it the same way as a watch mark.
    WatchMark named;
    named.key = playback.key;
    named.seriesId = playback.seriesId;
    return adultMark(*s.index, s.userState, named);
}

std::optional<PageRequest> ContentLock::admit(PageRequest request) const {
    // Tested before the lock on the open playlist: the playlists screen is where a PIN is entered,
    // so refusing it would leave no way to unlock.
    if (std::holds_alternative<PlaylistsPage>(request)) return request;
    const CatalogState& s = catalog_.state();
    // Nothing of a locked playlist shows, whatever the page.
    if (s.playlist && playlistLocked(*s.playlist)) return std::nullopt;
    const bool blocked = adultBlocked();
    const IndexedCatalog& index = *s.index;

    if (auto* live = std::get_if<LivePlayerPage>(&request)) {
        if (!blocked) return request;
        // The range is checked before the chosen channel is read below. An out-of-range index
        // refuses the page, but only on this path; an unblocked request has already been passed on
        // unchanged.
        if (live->index < 0 || live->index >= live->channels.size()) return std::nullopt;
        if (hidesChannel(live->channels[live->index])) return std::nullopt;
        // The side list and zapping order keep only what the lock lets through, in their order.
        std::vector<const Channel*> kept;
        // Position of the chosen channel in the filtered list. With channels [a, x, b], index 2
        // and x hidden, kept holds only a when b is reached, so at becomes 1.
        int at = 0;
        for (qsizetype i = 0; i < live->channels.size(); ++i) {
            const Channel* c = live->channels.pointers()[size_t(i)];
            if (hidesChannel(*c)) continue;
            if (i == live->index) at = int(kept.size());
            kept.push_back(c);
        }
        // The kept pointers still point into the original catalog, so its owner is handed on with
        // them to keep it alive.
        return LivePlayerPage{.channels = ChannelList(live->channels.owner(), std::move(kept)), .index = at};
    }
    if (auto* vod = std::get_if<VodPlayerPage>(&request)) {
        if (hidesPlayback(vod->playback)) return std::nullopt;
        if (vod->nextPlayback) {
            // Asked when an episode ends: the lock may have come back meanwhile.
            QPointer<const ContentLock> self(this);
            NextPlayback next = std::move(vod->nextPlayback);
            vod->nextPlayback = [self, next](const VodPlayback& current) -> std::optional<VodPlayback> {
                std::optional<VodPlayback> following = next(current);
                // The callback may outlive this object, hence the weak pointer: once the lock is
                // gone nobody can be asked, and the series ends rather than going on unchecked. An
                // empty result from next is passed through as the normal end.
                if (!self || (following && self->hidesPlayback(*following))) return std::nullopt;
                return following;
            };
        }
        return request;
    }
    // The PIN rule was settled above, so the remaining pages depend on the adult rule alone.
    if (!blocked) return request;
    if (auto* movie = std::get_if<MovieDetailPage>(&request))
        return adultMovie(index, movie->movie) ? std::nullopt : std::optional<PageRequest>(request);
    if (auto* series = std::get_if<SeriesDetailPage>(&request))
        return adultSeries(index, series->series) ? std::nullopt : std::optional<PageRequest>(request);
    if (auto* catchup = std::get_if<CatchupPage>(&request))
        return adultChannel(index, catchup->channel, s.userState) ? std::nullopt
                                                                  : std::optional<PageRequest>(request);
    return request;
}

} // namespace orbanix
