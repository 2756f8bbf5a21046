#pragma once
// The list models the browsing screens draw from. Each one points into the shared catalog (the lists
// the catalog queries return) and reads a record only when a delegate asks for it, so a grid of 150,000
// movies costs one pointer per item and nothing is copied.
#include "models/catalog.h"
#include "models/catalog_query.h"
#include "models/playlist_state.h"
#include "row_edits.h"

#include <QAbstractListModel>
#include <QPersistentModelIndex>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <variant>

namespace orbanix::ui {

// The sorts a section's filter bar offers, in its menu's order: each as {"sort": the ContentSort as a
// number, "labelKey": the translation key of its label}.
QVariantList sortChoiceList(const QList<ContentSort>& sorts);
QString sortLabelKey(ContentSort sort);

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

// Channels as the home rows' tiles, the channels section's rows and the player's side list: one row per
// channel of a list pointing into the shared catalog (lists reach 60,000 channels), with what the viewing
// state says about it (favourite, locked), the row the list marks (the selection, the channel playing)
// and the programme on air when its guide is known. A new list changes rows in place, matched by record
// within one catalog and by stream id across a reload; a new viewing state over the same list repaints only
// the rows whose marks changed. The marked row follows its channel through every in-place change.
class ChannelListModel : public InPlaceListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen controllers")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        LogoRole,
        NumberRole,
        StreamIdRole,
        FavoriteRole,
        LockedRole,
        ArchiveRole,
        ArchiveDaysRole,
        SelectedRole,
        NowTitleRole,
    };
    Q_ENUM(Role)

    // How a new list that keeps the order of the shown one changes the rows: one removal and one insertion
    // between the common start and end (a keystroke over a whole section), or run by run (the side list,
    // which the lock narrows by a few channels while it keeps its place).
    enum class Edits { span, runs };
    // The title on air for a channel, empty when its guide is not at hand.
    using NowTitle = std::function<QString(const Channel&)>;

    explicit ChannelListModel(QObject* parent = nullptr);
    explicit ChannelListModel(Edits edits, QObject* parent = nullptr);

    void setNowTitle(NowTitle nowTitle) { nowTitle_ = std::move(nowTitle); }
    // Shows `channels` without favourite or lock marks.
    void setChannels(ChannelList channels);
    // Shows `channels` with the favourite and lock marks of `state`.
    void setChannels(ChannelList channels, const PlaylistState& state);
    // Marks that row (none for -1).
    void setSelectedRow(int row);
    int selectedRow() const { return selected_.isValid() ? selected_.row() : -1; }
    // Repaints the on-air title of the channel with that stream id.
    void guideArrived(const QString& streamId);
    // The programme on air of every row may have changed.
    void clockMoved();

    const ChannelList& channels() const { return channels_; }
    int count() const { return int(channels_.size()); }
    // The first row of a stream id, -1 when not listed.
    int rowOf(const QString& streamId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void replace(ChannelList channels);
    void repaint(int row, const QList<int>& roles);

    Edits edits_ = Edits::span;
    ChannelList channels_;
    OrderedIdSet favorites_;
    OrderedIdSet locked_;
    QPersistentModelIndex selected_;
    NowTitle nowTitle_;
};

// The entries of a category rail with the rail's own filter: with an empty filter every given entry,
// otherwise the synthetic entries plus the categories whose name contains the filter, ignoring case. Each
// entry says which icon it shows (the synthetic ones) and whether it is locked (it looks adult while adult
// content is blocked: a tap asks for the unlock). A new list (after almost every play, since the "recently
// watched" count changes) updates the rows in place, keyed by category id: the rail keeps its scroll
// position and its keyboard place.
class CategoryListModel : public InPlaceListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool adultBlocked READ adultBlocked NOTIFY adultBlockedChanged)

public:
    enum Role { CategoryIdRole = Qt::UserRole + 1, NameRole, ItemCountRole, IconNameRole, LockedRole };
    Q_ENUM(Role)

    explicit CategoryListModel(QObject* parent = nullptr);

    void setCategories(QList<ContentCategory> categories);
    // Adult content blocked: the entries that look adult are locked.
    bool adultBlocked() const { return adultBlocked_; }
    void setAdultBlocked(bool blocked);
    // The icon of a synthetic entry ("apps", "favorite", "history"); empty for a provider's category.
    static QString iconOf(const ContentCategory& category);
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
    void adultBlockedChanged();

private:
    void rebuild();

    QList<ContentCategory> all_;
    QList<ContentCategory> visible_; // the entries of all_ that the filter lets through
    QString filter_;
    bool adultBlocked_ = false;
};

} // namespace orbanix::ui
