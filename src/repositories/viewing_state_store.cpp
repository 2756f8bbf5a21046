/*
 * Changes a playlist's viewing state by copy, then writes it whole. The touch methods and
 * saveMark() build the next state from the one the caller passes, and _saveAndReturn() writes it
 * and hands it back. Nothing is cached or read again from disk here, so the caller must pass the
 * state returned by the last change; building on an older one writes a state without the changes
 * in between.
 */
#include "repositories/viewing_state_store.h"

#include "repositories/local_store.h"

#include <utility>

namespace orbanix {

ViewingStateStore::ViewingStateStore(LocalStore& store)
    : store_(store) {}

QCoro::Task<PlaylistState> ViewingStateStore::loadState(QString playlistId) {
    try {
        const json::Document doc = co_await store_.readState(playlistId);
        // A document with no members counts as no state yet and gives the defaults. Any exception,
        // from the read or from fromJson(), ends in the same defaults below.
        if (doc.root().size() == 0) co_return PlaylistState{};
        co_return PlaylistState::fromJson(doc.root());
    } catch (...) {
    }
    co_return PlaylistState{};
}

QCoro::Task<void> ViewingStateStore::saveState(QString playlistId, PlaylistState state) {
    // `text` is a local of the coroutine, and the byte array takes its own copy of the bytes. An
    // exception from the write is not caught here and reaches the caller.
    const std::string text = state.toJson();
    co_await store_.writeState(playlistId, QByteArray(text.data(), qsizetype(text.size())));
}

QCoro::Task<PlaylistState> ViewingStateStore::_saveAndReturn(QString playlistId, PlaylistState state) {
    // `state` is passed on as a copy because it is still needed for the return once the write is
    // done.
    co_await saveState(playlistId, state);
    co_return state;
}

QCoro::Task<PlaylistState> ViewingStateStore::touchChannel(QString playlistId, PlaylistState current,
                                                           QString streamId) {
    // The patch names just the recent channels. The new state is complete before the first
    // suspension, so `current` is not needed during the write.
    PlaylistState next =
        current.copyWith({.recentChannels = PlaylistState::bumpRecent(current.recentChannels, streamId)});
    co_return co_await _saveAndReturn(std::move(playlistId), std::move(next));
}

QCoro::Task<PlaylistState> ViewingStateStore::touchMovie(QString playlistId, PlaylistState current,
                                                         QString streamId) {
    PlaylistState next =
        current.copyWith({.recentMovies = PlaylistState::bumpRecent(current.recentMovies, streamId)});
    co_return co_await _saveAndReturn(std::move(playlistId), std::move(next));
}

QCoro::Task<PlaylistState> ViewingStateStore::touchSeries(QString playlistId, PlaylistState current,
                                                          QString seriesId) {
    PlaylistState next =
        current.copyWith({.recentSeries = PlaylistState::bumpRecent(current.recentSeries, seriesId)});
    co_return co_await _saveAndReturn(std::move(playlistId), std::move(next));
}

QCoro::Task<PlaylistState> ViewingStateStore::saveMark(QString playlistId, PlaylistState current,
                                                       WatchMark mark) {
    MarkMap marks = current.marks;
    PlaylistState::Patch patch{};
    // A mark at 0.96 is removed and its title counted as watched, one at 0.94 is stored as the
    // place to resume. A finished mark that is neither movie nor episode is removed without
    // entering a watched set.
    if (mark.progress() >= 0.95) {
        marks.remove(mark.key);
        if (mark.kind() == WatchMark::Kind::movie) {
            // The set is copied, changed and moved into the patch, so `current` stays as the
            // caller gave it.
            OrderedIdSet watched = current.watchedMovies;
            watched.insert(mark.subject());
            patch.watchedMovies = std::move(watched);
        } else if (mark.kind() == WatchMark::Kind::episode) {
            OrderedIdSet watched = current.watchedEpisodes;
            watched.insert(mark.subject());
            patch.watchedEpisodes = std::move(watched);
        }
    } else {
        marks.insert(mark);
    }
    // The marks go into the patch on both paths; a watched set does so just when a title was
    // finished.
    patch.marks = std::move(marks);
    co_return co_await _saveAndReturn(std::move(playlistId), current.copyWith(patch));
}

} // namespace orbanix
