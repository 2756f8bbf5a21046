#pragma once

// Opens a search hit, switching the active playlist first when the hit comes from another one. The view
// that asks may be gone before that playlist's catalog is ready (the home screen rebuilds its sections
// while a catalog loads), so the open waits here, at the root, and pushes the hit's page through the
// navigator once the catalog is ready. A later open supersedes a waiting one.

#include "repositories/cross_playlist_index.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace orbanix {

class CatalogCubit;
class Navigator;
class PlaylistCubit;
class SettingsCubit;

enum class HitOpenOutcome {
    opened,            // the page is on top
    refused,           // the parental lock kept the page closed (and says why)
    noRecord,          // the hit carries no record of its section
    missingPlaylist,   // its playlist is no longer configured
    protectedPlaylist, // its playlist has a PIN: refused without asking
    switchFailed,      // the choice of playlist could not be saved
    loadFailed,        // the switch happened but the catalog failed to load
    superseded,        // another open, or another playlist, took over while waiting
};

class HitOpener : public QObject {
    Q_OBJECT
public:
    HitOpener(PlaylistCubit& playlists, CatalogCubit& catalog, SettingsCubit& settings, Navigator& navigator,
              QObject* parent = nullptr);

    // A hit of the open playlist opens at once; a hit of another unprotected playlist makes that one
    // active, waits for its catalog and then opens. Completes with what happened.
    QCoro::Task<HitOpenOutcome> open(SearchHit hit);

    // An open is waiting for a catalog.
    bool pending() const { return pending_; }

private:
    QCoro::Task<HitOpenOutcome> _open(SearchHit hit, uint64_t ticket);
    HitOpenOutcome push(const SearchHit& hit);

    PlaylistCubit& playlists_;
    CatalogCubit& catalog_;
    SettingsCubit& settings_;
    Navigator& navigator_;
    uint64_t ticket_ = 0;
    bool pending_ = false;
    // The playlist the latest waiting open made active.
    std::optional<QString> switchingTo_;
};

} // namespace orbanix
