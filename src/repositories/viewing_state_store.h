#pragma once

// A playlist's viewing state (estado.json): favourites, recent titles, resume marks and watched titles.
// Each change returns the new state after writing it.

#include "models/playlist_state.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace orbanix {

class LocalStore;

class ViewingStateStore {
public:
    explicit ViewingStateStore(LocalStore& store);

    QCoro::Task<PlaylistState> loadState(QString playlistId); // never fails
    QCoro::Task<void> saveState(QString playlistId, PlaylistState state);

    QCoro::Task<PlaylistState> touchChannel(QString playlistId, PlaylistState current, QString streamId);
    QCoro::Task<PlaylistState> touchMovie(QString playlistId, PlaylistState current, QString streamId);
    QCoro::Task<PlaylistState> touchSeries(QString playlistId, PlaylistState current, QString seriesId);
    // Stores the resume mark, or, from 95 % on, drops it and marks the movie or episode as watched.
    QCoro::Task<PlaylistState> saveMark(QString playlistId, PlaylistState current, WatchMark mark);

private:
    QCoro::Task<PlaylistState> _saveAndReturn(QString playlistId, PlaylistState state);

    LocalStore& store_;
};

} // namespace orbanix
