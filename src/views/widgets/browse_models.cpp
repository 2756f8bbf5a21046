#include "browse_models.h"

#include <algorithm>

namespace orbanix::ui {

namespace {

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

QString keyOfMovie(const MovieList& l, int row) {
    return l[row].streamId;
}
QString keyOfSeries(const SeriesList& l, int row) {
    return l[row].seriesId;
}
QString keyOfChannel(const ChannelList& l, int row) {
    return l[row].streamId;
}

} // namespace

// ---- PosterModel ----

PosterModel::PosterModel(QObject* parent)
    : InPlaceListModel(parent) {}

void PosterModel::replace(std::variant<std::monostate, MovieList, SeriesList> items, PlaylistState state,
                          bool fav) {
    const int before = count();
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
            if (shown.owner() == next.owner())
                replaceRows(shown, std::move(next), addressOf<Item>, withoutRows<Item>);
            else
                replaceRows(shown, std::move(next), keyOfId, withoutRows<Item>);
        };
        if (MovieList* shown = std::get_if<MovieList>(&items_))
            replaceIn(*shown, std::get<MovieList>(std::move(items)), keyOfMovie);
        else
            replaceIn(std::get<SeriesList>(items_), std::get<SeriesList>(std::move(items)), keyOfSeries);
    } else {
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
    replace(std::monostate{}, {}, false);
}

qsizetype PosterModel::size() const {
    if (const MovieList* m = movies()) return m->size();
    if (const SeriesList* s = series()) return s->size();
    return 0;
}

int PosterModel::rowCount(const QModelIndex& parent) const {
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
    return {{TitleRole, "title"},       {ImageRole, "image"},       {RatingRole, "rating"},
            {ProgressRole, "progress"}, {FavoriteRole, "favorite"}, {ItemIdRole, "itemId"},
            {WatchedRole, "watched"}};
}

// ---- ChannelListModel ----

ChannelListModel::ChannelListModel(QObject* parent)
    : InPlaceListModel(parent) {}

void ChannelListModel::setChannels(ChannelList channels) {
    if (channels == channels_) {
        // Same records, but the catalog may be another one: keep it alive through the new list.
        channels_ = std::move(channels);
        return;
    }
    if (replaceRows(channels_, std::move(channels), keyOfChannel, withoutRows<Channel>)) emit countChanged();
}

int ChannelListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Channel& c = channels_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return c.name;
    case IconRole:
        return c.streamIcon;
    case NumberRole:
        return c.num;
    case ItemIdRole:
        return c.streamId;
    }
    return {};
}

QHash<int, QByteArray> ChannelListModel::roleNames() const {
    return {{NameRole, "name"}, {IconRole, "icon"}, {NumberRole, "number"}, {ItemIdRole, "itemId"}};
}

// ---- CategoryListModel ----

CategoryListModel::CategoryListModel(QObject* parent)
    : InPlaceListModel(parent) {}

void CategoryListModel::setCategories(QList<ContentCategory> categories) {
    if (categories == all_) return;
    all_ = std::move(categories);
    rebuild();
}

void CategoryListModel::setFilter(const QString& filter) {
    if (filter == filter_) return;
    filter_ = filter;
    emit filterChanged();
    rebuild();
}

void CategoryListModel::rebuild() {
    QList<ContentCategory> next;
    next.reserve(all_.size());
    for (const ContentCategory& c : all_)
        if (filter_.isEmpty() || c.isSynthetic() || c.categoryName.contains(filter_, Qt::CaseInsensitive))
            next.append(c);
    const auto keyOf = [](const QList<ContentCategory>& list, int row) { return list[row].categoryId; };
    const auto without = [](const QList<ContentCategory>& list, int at, int n) {
        QList<ContentCategory> out = list;
        out.remove(at, n);
        return out;
    };
    if (replaceRows(visible_, std::move(next), keyOf, without)) emit countChanged();
}

QString CategoryListModel::idAt(int row) const {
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
    case CountRole:
        return c.count;
    case SyntheticRole:
        return c.isSynthetic();
    case LooksAdultRole:
        return c.looksAdult();
    }
    return {};
}

QHash<int, QByteArray> CategoryListModel::roleNames() const {
    return {{CategoryIdRole, "categoryId"},
            {NameRole, "name"},
            {CountRole, "itemCount"},
            {SyntheticRole, "synthetic"},
            {LooksAdultRole, "looksAdult"}};
}

} // namespace orbanix::ui
