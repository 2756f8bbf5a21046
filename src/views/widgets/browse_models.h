#pragma once
// The list models the browsing screens draw from. Each one points into the shared catalog (the lists
// the catalog queries return) and reads a record only when a delegate asks for it, so a grid of 150,000
// movies costs one pointer per item and nothing is copied.
#include "models/catalog.h"
#include "models/catalog_query.h"
#include "models/playlist_state.h"
#include "row_edits.h"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <variant>

namespace orbanix::ui {

// Movies or series as poster cards: title, image, rating, resume progress, the favourite flag and whether
// a movie was watched to its end. A new
// list or viewing state changes rows in place (a favourite or a progress save repaints its card).
class PosterModel : public InPlaceListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen controllers")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        ImageRole,
        RatingRole,
        ProgressRole,
        FavoriteRole,
        ItemIdRole,
        WatchedRole
    };
    Q_ENUM(Role)

    explicit PosterModel(QObject* parent = nullptr);

    // `state` gives the resume marks (movies only) and the favourites; with `showFavorites` false every
    // card has the favourite flag off.
    void setMovies(MovieList movies, PlaylistState state, bool showFavorites);
    void setSeries(SeriesList series, PlaylistState state, bool showFavorites);
    void clear();

    int count() const { return int(size()); }
    qsizetype size() const;
    const MovieList* movies() const { return std::get_if<MovieList>(&items_); }
    const SeriesList* series() const { return std::get_if<SeriesList>(&items_); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void replace(std::variant<std::monostate, MovieList, SeriesList> items, PlaylistState state, bool fav);

    std::variant<std::monostate, MovieList, SeriesList> items_;
    PlaylistState state_;
    bool showFavorites_ = false;
};

// Channels as tiles or rows: name, logo, number.
class ChannelListModel : public InPlaceListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen controllers")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, IconRole, NumberRole, ItemIdRole };
    Q_ENUM(Role)

    explicit ChannelListModel(QObject* parent = nullptr);

    void setChannels(ChannelList channels);
    const ChannelList& channels() const { return channels_; }
    int count() const { return int(channels_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    ChannelList channels_;
};

// The entries of a category rail with the rail's own filter: with an empty filter every given entry,
// otherwise the synthetic entries plus the categories whose name contains the filter, ignoring case.
// The category rail's entries, filtered by typed text. A new list (after almost every play, since the
// "recently watched" count changes) updates the rows in place, keyed by category id: the rail keeps its
// scroll position and its keyboard place.
class CategoryListModel : public InPlaceListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { CategoryIdRole = Qt::UserRole + 1, NameRole, CountRole, SyntheticRole, LooksAdultRole };
    Q_ENUM(Role)

    explicit CategoryListModel(QObject* parent = nullptr);

    void setCategories(QList<ContentCategory> categories);
    const QString& filter() const { return filter_; }
    void setFilter(const QString& filter);
    int count() const { return int(visible_.size()); }
    // The id of a visible entry.
    Q_INVOKABLE QString idAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void filterChanged();
    void countChanged();

private:
    void rebuild();

    QList<ContentCategory> all_;
    QList<ContentCategory> visible_; // the entries of all_ that the filter lets through
    QString filter_;
};

} // namespace orbanix::ui
