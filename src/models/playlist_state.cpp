/*
 * Implements the value types behind one playlist's stored state and carries them to and from JSON.
 * The id set and the mark map each pair a list, which keeps order, with a hash for lookup, so both
 * halves have to change together. Loading runs from PlaylistState::fromJson through readIds and
 * WatchMark::fromJson into those containers, and saving walks the lists in their kept order. State
 * is changed by copying: copyWith, withHiddenCategories and mergedWith build a new PlaylistState
 * and leave the source alone.
 */
#include "models/playlist_state.h"

#include "shared/iso_date.h"
#include "shared/json_utils.h"

#include <algorithm>

namespace orbanix {

namespace {

// A JSON list of ids; numbers become their text, empty entries are dropped.
QStringList readIds(json::Ref v) {
    QStringList out;
    v.forEachElement([&](json::Ref e) {
        QString id = asString(e);
        if (!id.isEmpty()) out.append(std::move(id));
    });
    return out;
}

void writeIds(json::Writer& w, std::string_view key, const QStringList& ids) {
    w.key(key).beginArray();
    for (const QString& id : ids)
        w.value(id);
    w.endArray();
}

// Keeps the order of `a` and appends what only `b` has, because insert ignores ids already
// present: {1, 2} with {2, 3} gives 1, 2, 3.
OrderedIdSet unite(const OrderedIdSet& a, const OrderedIdSet& b) {
    OrderedIdSet out = a;
    for (const QString& id : b)
        out.insert(id);
    return out;
}

// Ids carry no time here, so the lists are not interleaved: everything in `a` counts as more
// recent than everything in `b`. With 30 distinct ids in `a` and 20 others in `b`, only the first
// 10 of `b` fit under the limit of 40.
QStringList uniteRecent(const QStringList& a, const QStringList& b) {
    QStringList out;
    QSet<QString> seen;
    for (const QStringList* list : {&a, &b})
        for (const QString& id : *list) {
            if (out.size() >= PlaylistState::kRecentLimit) return out;
            if (!seen.contains(id)) {
                seen.insert(id);
                out.append(id);
            }
        }
    return out;
}

} // namespace

OrderedIdSet::OrderedIdSet(std::initializer_list<QString> ids) {
    for (const QString& id : ids)
        insert(id);
}

OrderedIdSet::OrderedIdSet(const QStringList& ids) {
    for (const QString& id : ids)
        insert(id);
}

bool OrderedIdSet::insert(const QString& id) {
    // The hash answers the duplicate test without scanning the list; both are then updated, since
    // contains reads one and iteration the other.
    if (index_.contains(id)) return false;
    index_.insert(id);
    items_.append(id);
    return true;
}

bool OrderedIdSet::remove(const QString& id) {
    if (!index_.remove(id)) return false;
    // Removing one occurrence is enough because insert never lets an id in twice.
    items_.removeOne(id);
    return true;
}

// The result points into items_, so it must not be kept across a later insert or remove on the
// map.
const WatchMark* MarkMap::find(const QString& key) const {
    const auto it = index_.constFind(key);
    return it == index_.cend() ? nullptr : &items_[*it];
}

void MarkMap::insert(const WatchMark& mark) {
    const auto it = index_.constFind(mark.key);
    if (it != index_.cend()) {
        // Overwriting in place leaves the positions stored in index_ valid.
        items_[*it] = mark;
        return;
    }
    // The size before the append is the position the new mark will take, so this line has to come
    // first.
    index_.insert(mark.key, items_.size());
    items_.append(mark);
}

bool MarkMap::remove(const QString& key) {
    const auto it = index_.constFind(key);
    if (it == index_.cend()) return false;
    // The position is copied out because the iterator is no longer usable once the key leaves
    // index_.
    const qsizetype at = *it;
    items_.removeAt(at);
    index_.remove(key);
    // Marks behind the gap have moved down one place, and their stored positions must follow. With
    // A, B, C at 0, 1, 2, removing B turns C's 2 into 1; otherwise find would return the wrong
    // mark or run past the end.
    for (auto i = index_.begin(); i != index_.end(); ++i)
        if (*i > at) --*i;
    return true;
}

// The views refer to string literals, so they stay valid for the whole run.
QStringView WatchMark::prefix(Kind kind) {
    switch (kind) {
    case Kind::movie:
        return u"movie:";
    case Kind::episode:
        return u"episode:";
    case Kind::catchup:
        return u"catchup:";
    case Kind::channel:
        return u"channel:";
    case Kind::other:
        break;
    }
    return {};
}

// A new kind must be added to this list as well as to prefix, or its keys are reported as other.
// The colon is part of the match: "movie:42" is a movie, plain "movie" is other.
WatchMark::Kind WatchMark::kindOf(QStringView key) {
    for (Kind k : {Kind::movie, Kind::episode, Kind::catchup, Kind::channel})
        if (key.startsWith(prefix(k))) return k;
    return Kind::other;
}

QString WatchMark::subject() const {
    // For "episode:77" the first 8 characters go and "77" is left; the empty prefix of other
    // removes nothing.
    return key.mid(prefix(kind()).size());
}

QString WatchMark::movieKey(const QString& streamId) {
    return prefix(Kind::movie).toString() + streamId;
}

QString WatchMark::episodeKey(const QString& episodeId) {
    return prefix(Kind::episode).toString() + episodeId;
}

QString WatchMark::catchupKey(const QString& streamId, const QDateTime& start) {
    // Milliseconds since the epoch name the same instant in any time zone, so the key does not
    // depend on how `start` is expressed. Stream 5 starting at 1000 ms gives "catchup:5:1000".
    return prefix(Kind::catchup).toString() + streamId + u':' + QString::number(start.toMSecsSinceEpoch());
}

double WatchMark::progress() const {
    if (durationMs <= 0) return 0.0;
    return std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
}

bool WatchMark::isFinished() const {
    // A 100-minute film counts as finished from minute 95. With an unknown length progress is 0,
    // so the mark never counts as finished.
    return progress() >= 0.95;
}

bool WatchMark::isResumable() const {
    // Exactly 60000 ms is still too early. A mark of unknown length is resumable once past that
    // point.
    return positionMs > 60000 && !isFinished();
}

std::chrono::milliseconds WatchMark::remaining() const {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A position beyond the end gives 0, and a negative one gives at most the full
    // duration.
    return std::chrono::milliseconds(
        std::clamp<int64_t>(durationMs - positionMs, 0, std::max<int64_t>(durationMs, 0)));
}

WatchMark WatchMark::fromJson(json::Ref o) {
    WatchMark m;
    m.key = asString(o["key"]);
    m.playlistId = asString(o["playlist_id"]);
    m.label = asString(o["label"]);
    m.positionMs = asInt(o["position_ms"]);
    m.durationMs = asInt(o["duration_ms"]);
    // A date that cannot be parsed becomes the time of loading, so such a mark ranks among the
    // newest in resumable and mergedWith.
    m.updatedAt = parseIsoDate(asString(o["updated_at"])).value_or(QDateTime::currentDateTime());
    m.poster = asStringOrNull(o["poster"]);
    m.subtitle = asStringOrNull(o["subtitle"]);
    m.seriesId = asStringOrNull(o["series_id"]);
    return m;
}

void WatchMark::toJson(json::Writer& w) const {
    w.beginObject()
        .field("key", key)
        .field("playlist_id", playlistId)
        .field("label", label)
        .field("position_ms", positionMs)
        .field("duration_ms", durationMs)
        .field("updated_at", toIsoLocal(updatedAt))
        .field("poster", poster)
        .field("subtitle", subtitle)
        .field("series_id", seriesId)
        .endObject();
}

// Produces a standalone document; the overload taking a writer lets PlaylistState nest marks
// inside its own array.
std::string WatchMark::toJson() const {
    json::Writer w;
    toJson(w);
    return w.str();
}

// An unset optional keeps the current value, while one holding an empty container clears the
// field.
PlaylistState PlaylistState::copyWith(const Patch& p) const {
    PlaylistState s = *this;
    if (p.favoriteChannels) s.favoriteChannels = *p.favoriteChannels;
    if (p.favoriteMovies) s.favoriteMovies = *p.favoriteMovies;
    if (p.favoriteSeries) s.favoriteSeries = *p.favoriteSeries;
    if (p.watchedMovies) s.watchedMovies = *p.watchedMovies;
    if (p.watchedEpisodes) s.watchedEpisodes = *p.watchedEpisodes;
    if (p.recentChannels) s.recentChannels = *p.recentChannels;
    if (p.recentMovies) s.recentMovies = *p.recentMovies;
    if (p.recentSeries) s.recentSeries = *p.recentSeries;
    if (p.lockedChannels) s.lockedChannels = *p.lockedChannels;
    if (p.hiddenLiveCategories) s.hiddenLiveCategories = *p.hiddenLiveCategories;
    if (p.hiddenMovieCategories) s.hiddenMovieCategories = *p.hiddenMovieCategories;
    if (p.hiddenSeriesCategories) s.hiddenSeriesCategories = *p.hiddenSeriesCategories;
    if (p.marks) s.marks = *p.marks;
    return s;
}

QStringList PlaylistState::bumpRecent(const QStringList& list, const QString& id) {
    QStringList out;
    out.reserve(std::min(list.size() + 1, kRecentLimit));
    out.append(id);
    for (const QString& other : list) {
        // A new id pushes the last entry out of a full list of 40; an id already in it only moves
        // to the front and the other 39 stay.
        if (out.size() >= kRecentLimit) break;
        if (other != id) out.append(other);
    }
    return out;
}

const OrderedIdSet& PlaylistState::hiddenCategories(CatalogSection section) const {
    switch (section) {
    case CatalogSection::live:
        return hiddenLiveCategories;
    case CatalogSection::movies:
        return hiddenMovieCategories;
    case CatalogSection::series:
        return hiddenSeriesCategories;
    }
    return hiddenLiveCategories;
}

PlaylistState PlaylistState::withHiddenCategories(CatalogSection section, const OrderedIdSet& ids) const {
    switch (section) {
    case CatalogSection::live:
        // The Patch members not named here stay unset, so only this section's set is replaced.
        return copyWith({.hiddenLiveCategories = ids});
    case CatalogSection::movies:
        return copyWith({.hiddenMovieCategories = ids});
    case CatalogSection::series:
        return copyWith({.hiddenSeriesCategories = ids});
    }
    return *this;
}

QList<WatchMark> PlaylistState::resumable() const {
    QList<WatchMark> candidates;
    for (const WatchMark& m : marks)
        if (m.isResumable()) candidates.append(m);
    // Newest first must be settled before the series pass, which keeps the first mark it meets for
    // each series. Marks with equal times stay in map order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const WatchMark& a, const WatchMark& b) { return a.updatedAt > b.updatedAt; });
    QList<WatchMark> out;
    QSet<QString> seriesSeen;
    for (const WatchMark& m : candidates) {
        // Marks without a series id skip the duplicate test, so each of them is kept.
        if (m.seriesId) {
            if (seriesSeen.contains(*m.seriesId)) continue;
            seriesSeen.insert(*m.seriesId);
        }
        out.append(m);
    }
    return out;
}

PlaylistState PlaylistState::mergedWith(const PlaylistState& other) const {
    // Starting from the other state's marks gives its order priority; marks held only here are
    // appended. If both hold a key, ours replaces theirs in place only when strictly newer.
    MarkMap merged = other.marks;
    for (const WatchMark& mine : marks) {
        const WatchMark* theirs = other.marks.find(mine.key);
        if (theirs && theirs->updatedAt >= mine.updatedAt) continue;
        merged.insert(mine);
    }
    // Copying this state first is what carries the hidden categories over, as nothing below
    // touches them.
    PlaylistState s = *this;
    s.favoriteChannels = unite(favoriteChannels, other.favoriteChannels);
    s.favoriteMovies = unite(favoriteMovies, other.favoriteMovies);
    s.favoriteSeries = unite(favoriteSeries, other.favoriteSeries);
    s.watchedMovies = unite(watchedMovies, other.watchedMovies);
    s.watchedEpisodes = unite(watchedEpisodes, other.watchedEpisodes);
    s.lockedChannels = unite(lockedChannels, other.lockedChannels);
    s.recentChannels = uniteRecent(recentChannels, other.recentChannels);
    s.recentMovies = uniteRecent(recentMovies, other.recentMovies);
    s.recentSeries = uniteRecent(recentSeries, other.recentSeries);
    s.marks = std::move(merged);
    return s;
}

PlaylistState PlaylistState::fromJson(json::Ref o) {
    PlaylistState s;
    for (json::Ref m : asMapList(o["marks"])) {
        WatchMark mark = WatchMark::fromJson(m);
        // A mark without a key could not be looked up and is dropped. When a key repeats, the
        // later mark wins but sits in the earlier one's place.
        if (!mark.key.isEmpty()) s.marks.insert(mark);
    }
    s.favoriteChannels = OrderedIdSet(readIds(o["favorite_channels"]));
    s.favoriteMovies = OrderedIdSet(readIds(o["favorite_movies"]));
    s.favoriteSeries = OrderedIdSet(readIds(o["favorite_series"]));
    s.watchedMovies = OrderedIdSet(readIds(o["watched_movies"]));
    s.watchedEpisodes = OrderedIdSet(readIds(o["watched_episodes"]));
    // Recent lists are taken as stored, without dropping duplicates or applying kRecentLimit;
    // bumpRecent and uniteRecent apply the limit when they next build a list.
    s.recentChannels = readIds(o["recent_channels"]);
    s.recentMovies = readIds(o["recent_movies"]);
    s.recentSeries = readIds(o["recent_series"]);
    s.lockedChannels = OrderedIdSet(readIds(o["locked_channels"]));
    s.hiddenLiveCategories = OrderedIdSet(readIds(o["hidden_live_categories"]));
    s.hiddenMovieCategories = OrderedIdSet(readIds(o["hidden_movie_categories"]));
    s.hiddenSeriesCategories = OrderedIdSet(readIds(o["hidden_series_categories"]));
    return s;
}

// The key names must match those read in fromJson, or the field comes back empty on the next load.
void PlaylistState::toJson(json::Writer& w) const {
    w.beginObject();
    writeIds(w, "favorite_channels", favoriteChannels.items());
    writeIds(w, "favorite_movies", favoriteMovies.items());
    writeIds(w, "favorite_series", favoriteSeries.items());
    writeIds(w, "watched_movies", watchedMovies.items());
    writeIds(w, "watched_episodes", watchedEpisodes.items());
    writeIds(w, "recent_channels", recentChannels);
    writeIds(w, "recent_movies", recentMovies);
    writeIds(w, "recent_series", recentSeries);
    writeIds(w, "locked_channels", lockedChannels.items());
    writeIds(w, "hidden_live_categories", hiddenLiveCategories.items());
    writeIds(w, "hidden_movie_categories", hiddenMovieCategories.items());
    writeIds(w, "hidden_series_categories", hiddenSeriesCategories.items());
    w.key("marks").beginArray();
    for (const WatchMark& m : marks)
        m.toJson(w);
    w.endArray().endObject();
}

std::string PlaylistState::toJson() const {
    json::Writer w;
    toJson(w);
    return w.str();
}

} // namespace orbanix
