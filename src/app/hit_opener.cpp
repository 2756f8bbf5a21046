#include "app/hit_opener.h"

#include "app/navigator.h"
#include "blocs/catalog_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/settings_cubit.h"
#include "shared/signal_wait.h"

#include <QPointer>

#include <exception>
#include <memory>

namespace orbanix {

namespace {

// A live hit plays only its own channel: a list of one, so there is nothing to zap to.
ChannelList onlyChannel(const Channel& channel) {
    auto holder = std::make_shared<Catalog>();
    holder->channels.append(channel);
    const Channel* first = &holder->channels.constFirst();
    return ChannelList(std::move(holder), std::vector<const Channel*>{first});
}

std::optional<PageRequest> pageFor(const SearchHit& hit) {
    switch (hit.section) {
    case CatalogSection::live:
        if (hit.channel) return LivePlayerPage{.channels = onlyChannel(*hit.channel), .index = 0};
        break;
    case CatalogSection::movies:
        if (hit.movie) return MovieDetailPage{.movie = *hit.movie};
        break;
    case CatalogSection::series:
        if (hit.series) return SeriesDetailPage{.series = *hit.series};
        break;
    }
    return std::nullopt;
}

} // namespace

HitOpener::HitOpener(PlaylistCubit& playlists, CatalogCubit& catalog, SettingsCubit& settings,
                     Navigator& navigator, QObject* parent)
    : QObject(parent)
    , playlists_(playlists)
    , catalog_(catalog)
    , settings_(settings)
    , navigator_(navigator) {}

QCoro::Task<HitOpenOutcome> HitOpener::open(SearchHit hit) {
    const uint64_t ticket = ++ticket_;
    QPointer<HitOpener> self(this);
    const HitOpenOutcome outcome = co_await _open(std::move(hit), ticket);
    if (self && ticket == ticket_) {
        pending_ = false;
        switchingTo_.reset();
    }
    co_return outcome;
}

QCoro::Task<HitOpenOutcome> HitOpener::_open(SearchHit hit, uint64_t ticket) {
    // Nothing to show: the active playlist is not switched for it either.
    if (!pageFor(hit)) co_return HitOpenOutcome::noRecord;
    const QString id = hit.playlistId;
    const std::optional<Playlist>& open = catalog_.state().playlist;
    // A switch an earlier open started may still be on its way: this later choice wins, so it switches
    // (back) to its own playlist even when that one is still the open one.
    const bool isOpen = open && open->id == id && (!switchingTo_ || *switchingTo_ == id);
    QPointer<HitOpener> self(this);

    if (!isOpen) {
        std::optional<Playlist> target;
        for (const Playlist& p : playlists_.state().playlists)
            if (p.id == id) target = p;
        if (!target) co_return HitOpenOutcome::missingPlaylist;
        // A protected playlist is opened from the playlists screen, where its PIN is asked.
        if (target->isProtected()) co_return HitOpenOutcome::protectedPlaylist;
        pending_ = true;
        switchingTo_ = id;
        try {
            co_await playlists_.selectPlaylist(id);
        } catch (const std::exception&) {
            co_return HitOpenOutcome::switchFailed;
        }
        if (!self) co_return HitOpenOutcome::superseded;
        if (ticket != ticket_) co_return HitOpenOutcome::superseded;
        // The root's keeper opens the newly active playlist; without one running, open it here.
        const std::optional<Playlist>& now = catalog_.state().playlist;
        if (!now || now->id != id) catalog_.open(*target, settings_.state().autoUpdate);
    }

    pending_ = true;
    for (;;) {
        const CatalogState& s = catalog_.state();
        const bool ours = s.playlist && s.playlist->id == id;
        if (ours && s.status == CatalogStatus::ready) break;
        if (ours && s.status == CatalogStatus::failure) co_return HitOpenOutcome::loadFailed;
        // Another playlist was opened meanwhile: the user went elsewhere.
        if (!ours && s.status != CatalogStatus::initial) co_return HitOpenOutcome::superseded;
        co_await nextEmission(&catalog_, &CatalogCubit::stateChanged);
        if (!self || ticket != ticket_) co_return HitOpenOutcome::superseded;
    }
    co_return push(hit);
}

HitOpenOutcome HitOpener::push(const SearchHit& hit) {
    std::optional<PageRequest> request = pageFor(hit);
    if (!request) return HitOpenOutcome::noRecord;
    return navigator_.push(std::move(*request)) != 0 ? HitOpenOutcome::opened : HitOpenOutcome::refused;
}

} // namespace orbanix
