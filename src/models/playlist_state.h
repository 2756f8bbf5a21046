#pragma once

// What the user did with one playlist: favourites, recently watched items, resume marks, finished items,
// locked channels and hidden categories. Stored as estado.json in the playlist's folder.

#include "shared/json.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace orbanix {

// The three browsable sections of a catalog.
enum class CatalogSection { live, movies, series };

// A set of ids that remembers insertion order (written as a JSON list in that order).
class OrderedIdSet {
public:
    OrderedIdSet() = default;
    OrderedIdSet(std::initializer_list<QString> ids);
    explicit OrderedIdSet(const QStringList& ids); // duplicates dropped, first kept

    bool contains(const QString& id) const { return index_.contains(id); }
    // False when the id was already there.
    bool insert(const QString& id);
    bool remove(const QString& id);

    const QStringList& items() const { return items_; }
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    QStringList::const_iterator begin() const { return items_.cbegin(); }
    QStringList::const_iterator end() const { return items_.cend(); }

    bool operator==(const OrderedIdSet& o) const { return items_ == o.items_; }

private:
    QStringList items_;
    QSet<QString> index_;
};

// A resume position.
struct WatchMark {
    QString key; // "movie:<id>", "episode:<id>" or "catchup:<stream id>:<start ms>"
    QString playlistId;
    QString label;
    int64_t positionMs = 0;
    int64_t durationMs = 0; // 0 when unknown
    QDateTime updatedAt;
    std::optional<QString> poster;
    std::optional<QString> subtitle;
    std::optional<QString> seriesId;

    // What a key names, told by its prefix; the prefixes are spelled in `prefix` and nowhere else.
    enum class Kind { movie, episode, catchup, channel, other };
    static QStringView prefix(Kind kind); // "movie:", "episode:", "catchup:", "channel:"; empty for other
    static Kind kindOf(QStringView key);
    Kind kind() const { return kindOf(key); }
    // The key after its prefix: a movie's stream id, an episode's id, "<stream id>:<start ms>" of a
    // programme; the whole key of any other.
    QString subject() const;

    static QString movieKey(const QString& streamId);
    static QString episodeKey(const QString& episodeId);
    static QString catchupKey(const QString& streamId, const QDateTime& start);

    // 0..1; 0 when the length is unknown.
    double progress() const;
    bool isFinished() const;
    // Past the first minute and not finished.
    bool isResumable() const;
    std::chrono::milliseconds remaining() const;

    static WatchMark fromJson(json::Ref obj);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const WatchMark&) const = default;
};

// Resume marks by key, in insertion order; replacing a mark keeps its place.
class MarkMap {
public:
    const WatchMark* find(const QString& key) const;
    bool contains(const QString& key) const { return index_.contains(key); }
    void insert(const WatchMark& mark);
    bool remove(const QString& key);

    const QList<WatchMark>& items() const { return items_; }
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    QList<WatchMark>::const_iterator begin() const { return items_.cbegin(); }
    QList<WatchMark>::const_iterator end() const { return items_.cend(); }

    bool operator==(const MarkMap& o) const { return items_ == o.items_; }

private:
    QList<WatchMark> items_;
    QHash<QString, qsizetype> index_;
};

struct PlaylistState {
    static constexpr qsizetype kRecentLimit = 40;

    OrderedIdSet favoriteChannels;
    OrderedIdSet favoriteMovies;
    OrderedIdSet favoriteSeries;
    OrderedIdSet watchedMovies;
    OrderedIdSet watchedEpisodes;
    QStringList recentChannels; // most recent first
    QStringList recentMovies;
    QStringList recentSeries;
    OrderedIdSet lockedChannels;
    OrderedIdSet hiddenLiveCategories;
    OrderedIdSet hiddenMovieCategories;
    OrderedIdSet hiddenSeriesCategories;
    MarkMap marks;

    struct Patch {
        std::optional<OrderedIdSet> favoriteChannels{};
        std::optional<OrderedIdSet> favoriteMovies{};
        std::optional<OrderedIdSet> favoriteSeries{};
        std::optional<OrderedIdSet> watchedMovies{};
        std::optional<OrderedIdSet> watchedEpisodes{};
        std::optional<QStringList> recentChannels{};
        std::optional<QStringList> recentMovies{};
        std::optional<QStringList> recentSeries{};
        std::optional<OrderedIdSet> lockedChannels{};
        std::optional<OrderedIdSet> hiddenLiveCategories{};
        std::optional<OrderedIdSet> hiddenMovieCategories{};
        std::optional<OrderedIdSet> hiddenSeriesCategories{};
        std::optional<MarkMap> marks{};
    };
    PlaylistState copyWith(const Patch& p) const;

    // `id` first, then the rest of `list` without it, at most 40 entries.
    static QStringList bumpRecent(const QStringList& list, const QString& id);

    const OrderedIdSet& hiddenCategories(CatalogSection section) const;
    PlaylistState withHiddenCategories(CatalogSection section, const OrderedIdSet& ids) const;

    // Marks that can be continued, newest first, one per series (its newest episode).
    QList<WatchMark> resumable() const;

    // Union with `other` (used to recover the history of a folder whose playlist id changed). For a mark
    // held by both, the newer one wins and `other`'s on a tie; hidden categories stay this state's.
    PlaylistState mergedWith(const PlaylistState& other) const;

    static PlaylistState fromJson(json::Ref obj);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const PlaylistState&) const = default;
};

} // namespace orbanix
