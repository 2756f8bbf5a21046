/*
 * Turns each new list of posters, channels or categories into row changes of the model on show, so
 * that views keep their place. A setter first compares with what is shown: an equal list leads to
 * a repaint at most, a different one goes to the shared row-editing helpers with functions that
 * name a row and cut or add rows. Posters fall back to a full reset when movies give way to series
 * or to nothing. Favourite, lock and selection marks are kept beside the rows and looked up when
 * data() is asked for them.
 */
#include "browse_models.h"

#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace orbanix::ui {

namespace {

// Makes a copy of the list without the n rows from `at`, under the same owner: rows A B C D with
// at 1 and n 2 leave A D. The range must lie within the list, since erase does not check it.
template <typename T> CatalogItems<T> withoutRows(const CatalogItems<T>& list, int at, int n) {
    std::vector<const T*> rest = list.pointers();
    rest.erase(rest.begin() + at, rest.begin() + at + n);
    return CatalogItems<T>(list.owner(), std::move(rest));
}

// Within one catalog a record is named by its address, which is read without touching the record: over
// 150,000 rows, reading every id from its scattered record took most of a keystroke's time.
template <typename T> const void* addressOf(const CatalogItems<T>& l, int row) {
    return l.pointers()[size_t(row)];
}

// Ids are compared only when the two lists have different owners, where the same movie sits at
// another address.
QString keyOfMovie(const MovieList& l, int row) {
    return l[row].streamId;
}
QString keyOfSeries(const SeriesList& l, int row) {
    return l[row].seriesId;
}

} // namespace

QString sortLabelKey(ContentSort sort) {
    switch (sort) {
    case ContentSort::added:
        return QStringLiteral("order_by_added");
    case ContentSort::number:
        return QStringLiteral("order_by_number");
    case ContentSort::nameAsc:
        return QStringLiteral("sort_a_z");
    case ContentSort::nameDesc:
        return QStringLiteral("sort_z_a");
    case ContentSort::rating:
        return QStringLiteral("order_by_rating");
    }
    // Reached for a sort with no case above: its label key is empty.
    return {};
}

QVariantList sortChoiceList(const QList<ContentSort>& sorts) {
    QVariantList out;
    for (ContentSort sort : sorts)
        out << QVariantMap{{QStringLiteral("sort"), int(sort)},
                           {QStringLiteral("labelKey"), sortLabelKey(sort)}};
    return out;
}

// ---- PosterModel ----

PosterModel::PosterModel(QObject* parent)
    : InPlaceListModel(parent) {}

void PosterModel::replace(std::variant<std::monostate, MovieList, SeriesList> items, PlaylistState state,
                          bool fav) {
    // Taken before the rows change. The count signal at the end compares against it, so swapping
    // one record for another does not announce a new count.
    const int before = count();
    // State and flag are set before any row signal, because a view may call data() as soon as the
    // signal arrives.
    state_ = std::move(state);
    showFavorites_ = fav;
    if (items == items_ && !std::holds_alternative<std::monostate>(items)) {
        // The same records in the same order (a favourite or a progress save): repaint only.
        items_ = std::move(items);
        if (count() > 0) emit dataChanged(index(0), index(count() - 1));
    } else if (items.index() == items_.index() && !std::holds_alternative<std::monostate>(items)) {
        // After a reload the records are new ones: matched by id, so the rows that stayed keep their place.
        const auto replaceIn = [this](auto& shown, auto next, auto keyOfId) {
            using Item = std::decay_t<decltype(shown[0])>;
            // Addresses name records only while both lists share an owner. Across a reload the
            // same film has a new address, so matching by address would replace rows that really
            // stayed.
            if (shown.owner() == next.owner())
                replaceRows(shown, std::move(next), addressOf<Item>, withoutRows<Item>);
            else
                replaceRows(shown, std::move(next), keyOfId, withoutRows<Item>);
        };
        // Both variants hold the same kind here, so the std::get on the new list cannot throw.
        if (MovieList* shown = std::get_if<MovieList>(&items_))
            replaceIn(*shown, std::get<MovieList>(std::move(items)), keyOfMovie);
        else
            replaceIn(std::get<SeriesList>(items_), std::get<SeriesList>(std::move(items)), keyOfSeries);
    } else {
        // Going between movies and series, or to or from the empty state, leaves no rows to match,
        // so views start over.
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
    }
    if (count() != before) emit countChanged();
}

void PosterModel::setMovies(MovieList movies, PlaylistState state, bool showFavorites) {
    replace(std::move(movies), std::move(state), showFavorites);
}

void PosterModel::setSeries(SeriesList series, PlaylistState state, bool showFavorites) {
    replace(std::move(series), std::move(state), showFavorites);
}

void PosterModel::clear() {
    // The empty alternative takes the reset branch in replace(), even when the model is already
    // empty.
    replace(std::monostate{}, {}, false);
}

qsizetype PosterModel::size() const {
    if (const MovieList* m = movies()) return m->size();
    if (const SeriesList* s = series()) return s->size();
    return 0;
}

int PosterModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant PosterModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (const MovieList* list = movies()) {
        const Movie& m = (*list)[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case TitleRole:
            return m.name;
        case ImageRole:
            return m.streamIcon;
        case RatingRole:
            return m.rating;
        case ProgressRole: {
            // Without a mark the value is an invalid QVariant, so a card can tell a movie that has
            // none from one whose progress is 0.
            const WatchMark* mark = state_.marks.find(WatchMark::movieKey(m.streamId));
            return mark ? QVariant(mark->progress()) : QVariant();
        }
        case FavoriteRole:
            return showFavorites_ && state_.favoriteMovies.contains(m.streamId);
        case ItemIdRole:
            return m.streamId;
        case WatchedRole:
            return state_.watchedMovies.contains(m.streamId);
        }
    } else if (const SeriesList* list = series()) {
        const Series& s = (*list)[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case TitleRole:
            return s.name;
        case ImageRole:
            return s.cover;
        case RatingRole:
            return s.rating;
        case ProgressRole:
            return {};
        case FavoriteRole:
            return showFavorites_ && state_.favoriteSeries.contains(s.seriesId);
        case ItemIdRole:
            return s.seriesId;
        case WatchedRole:
            return false;
        }
    }
    return {};
}

QHash<int, QByteArray> PosterModel::roleNames() const {
    return roleNamesOf<Role>();
}

// ---- ChannelListModel ----

namespace {

// The ids in exactly one of the two sets.
QSet<QString> changedIds(const OrderedIdSet& a, const OrderedIdSet& b) {
    // With a = {1, 2} and b = {2, 3} the result is {1, 3}: what was removed and what was added,
    // while 2 keeps its mark.
    QSet<QString> out;
    for (const QString& id : a)
        if (!b.contains(id)) out.insert(id);
    for (const QString& id : b)
        if (!a.contains(id)) out.insert(id);
    return out;
}

// Copies n rows of `source` into `list` at the same position in both, so the rows before `at` must
// already match: A D with source A B C D, at 1 and n 2 gives A B C D. The result takes the
// source's owner, whose records it now points to.
ChannelList withRowsOf(const ChannelList& list, int at, const ChannelList& source, int n) {
    std::vector<const Channel*> rows = list.pointers();
    const auto from = source.pointers().begin() + at;
    rows.insert(rows.begin() + at, from, from + n);
    return ChannelList(source.owner(), std::move(rows));
}

} // namespace

ChannelListModel::ChannelListModel(QObject* parent)
    : InPlaceListModel(parent) {}

ChannelListModel::ChannelListModel(Edits edits, QObject* parent)
    : InPlaceListModel(parent)
    , edits_(edits) {}

void ChannelListModel::setChannels(ChannelList channels) {
    // The empty state also clears marks left by an earlier call, and over the same list it
    // repaints the rows that had any.
    setChannels(std::move(channels), PlaylistState{});
}

void ChannelListModel::setChannels(ChannelList channels, const PlaylistState& state) {
    if (channels == channels_) {
        // Same rows: repaint only those whose favourite or lock changed. The catalog may be another one
        // holding the same records: keep it alive through the new list.
        QSet<QString> changed = changedIds(favorites_, state.favoriteChannels);
        // Both differences must be taken before the old sets are overwritten below. A channel
        // whose favourite and lock both changed is in the set once, so its row is repainted once.
        changed.unite(changedIds(locked_, state.lockedChannels));
        favorites_ = state.favoriteChannels;
        locked_ = state.lockedChannels;
        channels_ = std::move(channels);
        if (changed.isEmpty()) return;
        for (int row = 0; row < count(); ++row)
            if (changed.contains(channels_[row].streamId)) repaint(row, {FavoriteRole, LockedRole});
        return;
    }
    // The marks go in before the rows, so that rows inserted by replace() are drawn with the new
    // ones.
    favorites_ = state.favoriteChannels;
    locked_ = state.lockedChannels;
    replace(std::move(channels));
}

void ChannelListModel::replace(ChannelList channels) {
    bool countMoved = false;
    const auto keyOfId = [](const ChannelList& l, int row) { return l[row].streamId; };
    if (channels_.owner() == channels.owner()) {
        // When A B C D E becomes A C E, the span edit takes out B C D and puts C back, while the
        // run edit takes out B and D alone and row C survives. Run edits insert piece by piece,
        // which is why they also need withRowsOf.
        if (edits_ == Edits::runs)
            countMoved = replaceRowsByRuns(channels_, std::move(channels), addressOf<Channel>,
                                           withoutRows<Channel>, withRowsOf);
        else
            countMoved =
                replaceRows(channels_, std::move(channels), addressOf<Channel>, withoutRows<Channel>);
    } else if (edits_ == Edits::runs) {
        countMoved =
            replaceRowsByRuns(channels_, std::move(channels), keyOfId, withoutRows<Channel>, withRowsOf);
    } else {
        countMoved = replaceRows(channels_, std::move(channels), keyOfId, withoutRows<Channel>);
    }
    if (countMoved) emit countChanged();
}

void ChannelListModel::setSelectedRow(int row) {
    // A row out of range on either side clears the mark, not just -1.
    if (row < 0 || row >= count()) row = -1;
    const int old = selectedRow();
    if (row == old) return;
    // Qt moves a persistent index as rows are inserted or removed before it and makes it invalid
    // when its own row goes. The mark thus follows its channel, and selectedRow() falls back to -1
    // once the channel has left.
    selected_ = row >= 0 ? QPersistentModelIndex(index(row)) : QPersistentModelIndex();
    // The new mark is stored before both repaints, because data() compares each row with
    // selectedRow(): going from 4 to 7, row 4 is read as unmarked and row 7 as marked.
    if (old >= 0) repaint(old, {SelectedRole});
    if (row >= 0) repaint(row, {SelectedRole});
}

void ChannelListModel::guideArrived(const QString& streamId) {
    // The loop does not stop at the first match: if a stream id is listed twice, both rows show
    // the title.
    for (int row = 0; row < count(); ++row)
        if (channels_[row].streamId == streamId) repaint(row, {NowTitleRole});
}

void ChannelListModel::clockMoved() {
    // An empty list has no valid first and last index to signal.
    if (count() > 0) emit dataChanged(index(0), index(count() - 1), {NowTitleRole});
}

int ChannelListModel::rowOf(const QString& streamId) const {
    // An empty id finds nothing, even if a record has no id of its own.
    if (streamId.isEmpty()) return -1;
    for (int row = 0; row < count(); ++row)
        if (channels_[row].streamId == streamId) return row;
    return -1;
}

void ChannelListModel::repaint(int row, const QList<int>& roles) {
    emit dataChanged(index(row), index(row), roles);
}

int ChannelListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const {
    // checkIndex also refuses an index of another model or one beyond the last row, which keeps
    // the record access below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Channel& c = channels_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return c.name;
    case LogoRole:
        return c.streamIcon;
    case NumberRole:
        return c.num;
    case StreamIdRole:
        return c.streamId;
    case FavoriteRole:
        return favorites_.contains(c.streamId);
    case LockedRole:
        return locked_.contains(c.streamId);
    case ArchiveRole:
        return c.tvArchive;
    case ArchiveDaysRole:
        return c.tvArchiveDuration;
    case SelectedRole:
        return index.row() == selectedRow();
    case NowTitleRole:
        // The title is asked for at each read and not stored here, which is why guideArrived() and
        // clockMoved() only have to signal a repaint.
        return nowTitle_ ? nowTitle_(c) : QString();
    }
    return {};
}

QHash<int, QByteArray> ChannelListModel::roleNames() const {
    return roleNamesOf<Role>();
}

// ---- CategoryListModel ----

CategoryListModel::CategoryListModel(QObject* parent)
    : InPlaceListModel(parent) {}

void CategoryListModel::setCategories(QList<ContentCategory> categories) {
    // An equal list is dropped before the filter runs again. For a new list the current filter
    // stays in force.
    if (categories == all_) return;
    all_ = std::move(categories);
    rebuild();
}

void CategoryListModel::setAdultBlocked(bool blocked) {
    if (blocked == adultBlocked_) return;
    adultBlocked_ = blocked;
    emit adultBlockedChanged();
    // Blocking hides no entry: the rows stay, and only their lock is worked out anew.
    if (count() > 0) emit dataChanged(index(0), index(count() - 1), {LockedRole});
}

QString CategoryListModel::iconOf(const ContentCategory& category) {
    if (category.categoryId == kAllCategoryId) return QStringLiteral("apps");
    if (category.categoryId == kFavouritesCategoryId) return QStringLiteral("favorite");
    if (category.categoryId == kRecentCategoryId) return QStringLiteral("history");
    return {};
}

void CategoryListModel::setFilter(const QString& filter) {
    if (filter == filter_) return;
    filter_ = filter;
    // This goes out while the old rows are still shown; the rows follow the filter only after
    // rebuild().
    emit filterChanged();
    rebuild();
}

void CategoryListModel::rebuild() {
    QList<ContentCategory> next;
    next.reserve(all_.size());
    // Synthetic entries pass any filter: with "sp" they all stay beside Sports, while News goes.
    for (const ContentCategory& c : all_)
        if (filter_.isEmpty() || c.isSynthetic() || c.categoryName.contains(filter_, Qt::CaseInsensitive))
            next.append(c);
    // Rows are matched by id alone, so an entry whose count changed keeps its row. The list holds
    // whole entries, not pointers, so rows are removed from a copy of it.
    const auto keyOf = [](const QList<ContentCategory>& list, int row) { return list[row].categoryId; };
    const auto without = [](const QList<ContentCategory>& list, int at, int n) {
        QList<ContentCategory> out = list;
        out.remove(at, n);
        return out;
    };
    if (replaceRows(visible_, std::move(next), keyOf, without)) emit countChanged();
}

QString CategoryListModel::idAt(int row) const {
    // A row of -1 or past the end gives an empty id.
    return row >= 0 && row < visible_.size() ? visible_[row].categoryId : QString();
}

int CategoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant CategoryListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ContentCategory& c = visible_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return c.categoryName;
    case CategoryIdRole:
        return c.categoryId;
    case ItemCountRole:
        return c.count;
    case IconNameRole:
        return iconOf(c);
    case LockedRole:
        // Synthetic entries are not locked, even if they look adult.
        return adultBlocked_ && !c.isSynthetic() && c.looksAdult();
    }
    return {};
}

QHash<int, QByteArray> CategoryListModel::roleNames() const {
    return roleNamesOf<Role>();
}

} // namespace orbanix::ui
