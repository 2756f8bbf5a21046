/*
 * Turns a channel list and its viewing state into rows for a QML list, changing as little as it
 * can. A call to show() takes one of three paths: an equal list repaints rows whose marks differ,
 * a list of the same length with other ids in place resets the model, and the rest goes through
 * replaceRows(). data() reads the list, the mark sets and the selected id directly, so new values
 * are stored before a signal goes out. Selection and guide updates address rows by stream id,
 * because row numbers shift when the list changes.
 */
#include "channel_row_model.h"

#include <QSet>

namespace orbanix::ui {

namespace {

// The ids in exactly one of the two sets.
QSet<QString> changedIds(const OrderedIdSet& a, const OrderedIdSet& b) {
    // Takes two passes: ids that a lost, then ids that b gained. With a = {1, 2} and b = {2, 3}
    // the result is {1, 3}.
    QSet<QString> out;
    for (const QString& id : a)
        if (!b.contains(id)) out.insert(id);
    for (const QString& id : b)
        if (!a.contains(id)) out.insert(id);
    return out;
}

} // namespace

ChannelRowModel::ChannelRowModel(QObject* parent)
    : InPlaceListModel(parent) {}

void ChannelRowModel::show(ChannelList channels, const PlaylistState& state) {
    const int before = count();
    if (channels == channels_) {
        // Same rows: repaint only those whose favourite or lock changed.
        QSet<QString> changed = changedIds(favorites_, state.favoriteChannels);
        // Merged into one set, so a row whose favourite and lock both changed is repainted once.
        // The old sets must still be in place here.
        changed.unite(changedIds(locked_, state.lockedChannels));
        favorites_ = state.favoriteChannels;
        locked_ = state.lockedChannels;
        if (changed.isEmpty()) return;
        for (int row = 0; row < count(); ++row)
            if (changed.contains(channels_[row].streamId)) repaint(row, {FavoriteRole, LockedRole});
        return;
    }
    // Stored before the rows change, since a view reads the marks through data() as soon as it
    // hears of the change.
    favorites_ = state.favoriteChannels;
    locked_ = state.lockedChannels;
    if (channels.size() == channels_.size() && channels.size() > 0) {
        // The same number of rows in another order (a new sort) or other rows: nothing to keep in place,
        // and matching row by row would cost more than the view's rebuild of the visible delegates.
        bool sameIds = true;
        for (qsizetype i = 0; i < channels.size() && sameIds; ++i)
            sameIds = channels[i].streamId == channels_[i].streamId;
        if (!sameIds) {
            beginResetModel();
            channels_ = std::move(channels);
            endResetModel();
            // No countChanged on this path: both lists have the same length.
            return;
        }
    }
    // Reached when the lengths differ, or when the ids agree in place but the lists still compare
    // unequal. The last function builds a list without n rows from at: with five rows, at = 1 and
    // n = 2 leave rows 0, 3 and 4. It passes the owner on because the list holds pointers, not
    // channels.
    replaceRows(
        channels_, std::move(channels), [](const ChannelList& list, int row) { return list[row].streamId; },
        [](const ChannelList& list, int at, int n) {
            std::vector<const Channel*> kept = list.pointers();
            kept.erase(kept.begin() + at, kept.begin() + at + n);
            return ChannelList(list.owner(), std::move(kept));
        });
    if (count() != before) emit countChanged();
}

void ChannelRowModel::setSelected(const QString& streamId) {
    if (streamId == selected_) return;
    // The old row is looked up before selected_ changes and repainted after, as data() compares
    // with selected_. An id that is not listed is kept and marks its row once show() brings it in.
    const int old = rowOf(selected_);
    selected_ = streamId;
    if (old >= 0) repaint(old, {SelectedRole});
    const int now = rowOf(selected_);
    if (now >= 0) repaint(now, {SelectedRole});
}

void ChannelRowModel::guideArrived(const QString& streamId) {
    const int row = rowOf(streamId);
    if (row >= 0) repaint(row, {NowTitleRole});
}

void ChannelRowModel::clockMoved() {
    // One signal spans the rows; the check keeps an empty list from asking for index(-1).
    if (count() > 0) emit dataChanged(index(0), index(count() - 1), {NowTitleRole});
}

int ChannelRowModel::rowOf(const QString& streamId) const {
    if (streamId.isEmpty()) return -1;
    for (int row = 0; row < count(); ++row)
        if (channels_[row].streamId == streamId) return row;
    return -1;
}

void ChannelRowModel::repaint(int row, const QList<int>& roles) {
    emit dataChanged(index(row), index(row), roles);
}

int ChannelRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ChannelRowModel::data(const QModelIndex& index, int role) const {
    // An index that is out of range, nested or from another model gets an empty value here, before
    // its row is used on channels_.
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
        return !selected_.isEmpty() && c.streamId == selected_;
    case NowTitleRole:
        return nowTitle_ ? nowTitle_(c) : QString();
    }
    return {};
}

QHash<int, QByteArray> ChannelRowModel::roleNames() const {
    return {{NameRole, "name"},         {LogoRole, "logo"},
            {NumberRole, "number"},     {StreamIdRole, "streamId"},
            {FavoriteRole, "favorite"}, {LockedRole, "locked"},
            {ArchiveRole, "archive"},   {ArchiveDaysRole, "archiveDays"},
            {SelectedRole, "selected"}, {NowTitleRole, "nowTitle"}};
}

} // namespace orbanix::ui
