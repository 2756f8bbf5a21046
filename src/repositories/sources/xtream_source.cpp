/*
 * Loads an Xtream account's lists into a catalog and answers guide questions from the account's
 * whole XMLTV export or from one request per channel. Channel answers are kept in guides_, which
 * `guide` and `window` share. Both kinds of request take a place with `_acquire` and give it back
 * with `_release`, which bounds how many run at once. `window` returns what is known and names the
 * rest as pending; `_fetchForWindow` then reports through `arrived`. After a wait, life_ is tested
 * before the source's members are used again.
 */
#include "repositories/sources/xtream_source.h"

#include "repositories/sources/category_counts.h"
#include "repositories/xmltv_guide.h"
#include "repositories/xtream_client.h"

#include <QPromise>

#include <QCoro/QCoroFuture>

#include <utility>

namespace orbanix {

namespace {

// Two playlists may use the same stream id, so the key carries both: stream 42 of playlist p1 is
// "p1:42".
QString guideKey(const QString& playlistId, const QString& streamId) {
    return playlistId + u':' + streamId;
}

} // namespace

XtreamSource::XtreamSource(XtreamClient& xtream, LocalStore& store, M3uParser& downloader, Clock now)
    : xtream_(xtream)
    , now_(now)
    , export_(store, downloader, std::move(now)) {}

Catalog XtreamSource::buildCatalog(XtreamLists lists, const QDateTime& syncedAt) {
    Catalog c;
    // Counting comes before the items are moved into the catalog below, as it reads them. Three
    // channels naming one category give it a count of 3; a category no item names gets 0.
    c.liveCategories = sources::withCounts(std::move(lists.liveCategories), lists.channels);
    c.movieCategories = sources::withCounts(std::move(lists.movieCategories), lists.movies);
    c.seriesCategories = sources::withCounts(std::move(lists.seriesCategories), lists.series);
    c.channels = std::move(lists.channels);
    c.movies = std::move(lists.movies);
    c.series = std::move(lists.series);
    c.syncedAt = syncedAt;
    return c;
}

QCoro::Task<CatalogLoadResult> XtreamSource::sync(Playlist playlist, CatalogSink& sink,
                                                  SyncControl& control) {
    // The source may be gone when a wait ends (the program closing): then nothing of it is touched.
    const std::weak_ptr<int> life = life_;
    const XtreamAccountInfo account = co_await xtream_.authenticate(playlist, &control);
    if (life.expired()) throw SyncCancelled();
    const Playlist updated =
        playlist.withServerInfo(account.userInfo()).withServerTimezone(account.serverInfo());
    // Asked with the account as it now is, so its connection limit is the one the provider just gave.
    XtreamLists lists = co_await xtream_.lists(updated, &control);
    if (life.expired()) throw SyncCancelled();
    control.enter(SyncStage::writingCache);

    const QDateTime syncedAt = now_();
    // Captures no `this`, so it can run even when the source is gone. It moves the lists out of
    // its capture and so serves one call.
    std::function<Catalog()> build = [lists = std::move(lists), syncedAt]() mutable {
        return buildCatalog(std::move(lists), syncedAt);
    };
    // Nothing of the source is read after this wait, so life_ needs no further test.
    const std::shared_ptr<const Catalog> catalog = co_await sink.store(updated.id, std::move(build), control);
    co_return CatalogLoadResult{.catalog = catalog, .playlist = updated};
}

// Unlike in `guide`, a failure of the client is not caught here and reaches the caller; the same
// goes for `seriesDetails`.
QCoro::Task<MovieDetailsAnswer> XtreamSource::movieDetails(Playlist playlist, Movie movie) {
    co_return co_await xtream_.movieDetailsAnswer(std::move(playlist), std::move(movie));
}

QCoro::Task<SeriesDetail> XtreamSource::seriesDetails(Playlist playlist, Series series) {
    co_return co_await xtream_.seriesDetails(std::move(playlist), std::move(series));
}

// Only successful answers enter guides_, so a failed request never makes a channel fresh. An age
// below zero, after the clock was set back, counts as stale.
bool XtreamSource::_fresh(const QString& key) const {
    const auto it = guides_.constFind(key);
    if (it == guides_.constEnd()) return false;
    const qint64 age = it->at.secsTo(now_());
    return age >= 0 && age < kGuideMaxAge.count();
}

// busy_ counts the places held, up to kGuideRequests. A caller that has to queue does not raise
// it, because it inherits the place of one that leaves. Each caller that gets through while the
// source lives owes exactly one `_release`.
QCoro::Task<void> XtreamSource::_acquire(bool first) {
    if (busy_ < kGuideRequests) {
        ++busy_;
        co_return;
    }
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    // `guide` passes true and goes ahead of the channels queued by `window`; among several such
    // calls the latest is served first.
    if (first)
        waiting_.push_front(turn);
    else
        waiting_.push_back(turn);
    // The place is handed over by _release; nothing of this source is touched after the wait, which also
    // ends when the source goes away.
    const QFuture<void> handedOver = turn->future();
    co_await handedOver;
}

// With busy_ at 2 and one caller waiting, busy_ stays at 2 and the place changes hands. Lowering
// it here would let a newcomer in beside the woken caller.
void XtreamSource::_release() {
    if (waiting_.empty()) {
        --busy_;
        return;
    }
    const std::shared_ptr<QPromise<void>> next = waiting_.front();
    // Taken off the queue before it is woken, so the same caller cannot be handed a second place.
    waiting_.pop_front();
    next->finish();
}

QCoro::Task<ChannelGuide> XtreamSource::guide(Playlist playlist, Channel channel, GuideRequest request) {
    const QString key = guideKey(playlist.id, channel.streamId);
    // `force` skips only this test; the guide already kept still serves as the fallback if the new
    // request fails.
    if (!request.force && _fresh(key)) co_return guides_.value(key).guide;
    // The answer may come back after the source is gone: then nothing of it is kept.
    const std::weak_ptr<int> life = life_;
    co_await _acquire(true);
    if (life.expired()) co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
    try {
        ChannelGuide fresh = co_await xtream_.guide(playlist, channel);
        if (life.expired()) co_return fresh;
        _release();
        guides_.insert(key, GuideEntry{.at = now_(), .guide = fresh});
        co_return fresh;
    } catch (...) {
    }
    if (life.expired()) co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
    // The failed path gives its place back too, or the places would run out. The failure is not
    // noted in failedAt_, so the next `guide` call asks again at once.
    _release();
    // An old guide beats none: programmes already listed stay right.
    const auto it = guides_.constFind(key);
    if (it != guides_.constEnd()) co_return it->guide;
    co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
}

QCoro::Task<std::shared_ptr<const XmltvGuide>> XtreamSource::_export(Playlist playlist, QString language) {
    // The export's address carries the password: only its name goes to disk.
    const XmltvCache::Address address{.url = playlist.xmltvUri().toString(QUrl::FullyEncoded),
                                      .label = QStringLiteral("xmltv.php")};
    // The label is fixed, so the disk copy stays usable when the address changes, for instance
    // after a new password.
    const XmltvCache::Request wanted{
        .addresses = {address}, .language = language, .keepBefore = kExportKeepBefore};
    const std::shared_ptr<const XmltvGuide> whole = co_await export_.guide(playlist.id, wanted);
    // Refused or empty: the channels are asked one by one instead.
    std::shared_ptr<const XmltvGuide> usable;
    // A guide cut short still counts if it has programmes. Null is what sends `window` to the
    // channels' own guides.
    if (whole && whole->hasProgrammes()) usable = whole;
    co_return usable;
}

QCoro::Task<std::shared_ptr<const XmltvGuide>> XtreamSource::wholeGuide(Playlist playlist,
                                                                        GuideRequest request) {
    QCoro::Task<std::shared_ptr<const XmltvGuide>> reading = _export(std::move(playlist), request.language);
    co_return co_await std::move(reading);
}

QCoro::Task<GuideWindow> XtreamSource::window(Playlist playlist, QList<Channel> channels,
                                              GuideWindowRequest request) {
    const std::weak_ptr<int> life = life_;
    const std::shared_ptr<const XmltvGuide> whole = co_await _export(playlist, request.language);
    GuideWindow out;
    out.guides.reserve(channels.size());
    // With the source gone the window comes back without guides, not with an empty one per
    // channel.
    if (life.expired()) co_return out;
    if (whole) {
        const int64_t from = request.from.toSecsSinceEpoch();
        const int64_t to = request.to.toSecsSinceEpoch();
        for (const Channel& c : channels)
            out.guides.append(
                ChannelGuide{.channelId = c.streamId, .entries = whole->entriesFor(c, from, to)});
        co_return out;
    }

    // Refused or empty: the channels' own guides, those not known yet asked for in the background.
    QSet<QString>& asked = wanted_[playlist.id];
    // The newest window replaces the playlist's set. If channels 1 to 20 were wanted and now 15 to
    // 35 are, requests for 1 to 14 still in the queue are dropped at their turn.
    asked.clear();
    for (const Channel& c : channels)
        asked.insert(c.streamId);
    const QDateTime at = now_();
    for (const Channel& c : channels) {
        const QString key = guideKey(playlist.id, c.streamId);
        const auto known = guides_.constFind(key);
        // A stale guide is shown as well, cut to the window, even while its channel is listed as
        // pending.
        out.guides.append(ChannelGuide{.channelId = c.streamId,
                                       .entries = known != guides_.constEnd()
                                                      ? known->guide.within(request.from, request.to)
                                                      : QList<EpgEntry>{}});
        if (_fresh(key)) continue;
        if (const auto failed = failedAt_.constFind(key); failed != failedAt_.constEnd()) {
            // After a failure the channel rests for kGuideMaxAge: it is neither requested nor
            // listed as pending, so the caller does not wait for an answer nobody asked for.
            const qint64 since = failed->secsTo(at);
            if (since >= 0 && since < kGuideMaxAge.count()) continue;
        }
        out.pending.append(c.streamId);
        // Queued or running for an earlier window: still pending, but not asked for twice. Its
        // answer goes to the callback of the window that started it.
        if (inFlight_.contains(key)) continue;
        // Marked before the call, because the coroutine starts running at once and clears the mark
        // itself.
        inFlight_.insert(key);
        // Not awaited: the request goes on by itself after the window has been returned.
        _fetchForWindow(playlist, c, request.arrived);
    }
    co_return out;
}

// Runs on after `window` has returned, so it takes its arguments by value and keeps its own
// copies.
QCoro::Task<void> XtreamSource::_fetchForWindow(Playlist playlist, Channel channel, Arrived arrived) {
    const std::weak_ptr<int> life = life_;
    const QString key = guideKey(playlist.id, channel.streamId);
    co_await _acquire(false);
    if (life.expired()) co_return;
    // Scrolled past before its turn: not asked for; a later window asks again.
    if (!wanted_.value(playlist.id).contains(channel.streamId)) {
        // The place was already granted, so it must be passed on here too. Clearing the mark is
        // what lets a later window start the request again.
        inFlight_.remove(key);
        _release();
        co_return;
    }
    bool ok = false;
    ChannelGuide fresh;
    try {
        fresh = co_await xtream_.guide(playlist, channel);
        ok = true;
    } catch (...) {
    }
    if (life.expired()) co_return;
    _release();
    inFlight_.remove(key);
    if (ok) {
        guides_.insert(key, GuideEntry{.at = now_(), .guide = std::move(fresh)});
        failedAt_.remove(key);
    } else {
        // An older guide stays in guides_, so later windows go on showing it while the channel
        // rests.
        failedAt_.insert(key, now_());
    }
    // Told of failures as well, so a pending channel can be settled. It comes last, when the maps
    // are up to date, so a window asked for from the callback sees the new state.
    if (arrived) arrived(playlist.id, QStringList{channel.streamId});
}

} // namespace orbanix
