#pragma once
// List models that change in place. A new list is compared with the shown one by item key: the same keys
// only repaint the rows; the same keys in another order move rows; otherwise the rows that differ
// between the common start and the common end are removed and the new ones inserted. Views keep their
// scroll position, their current item and the delegates of every row that stayed.
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <vector>

namespace orbanix::ui {

class InPlaceListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Replaces `items` by `next`. `keyOf(list, row)` names a row's item; `without(list, at, n)` is the
    // list with n rows from `at` taken out. Returns whether the row count changed.
    template <typename List, typename KeyOf, typename Without>
    bool replaceRows(List& items, List next, KeyOf keyOf, Without without) {
        using Key = std::decay_t<decltype(keyOf(items, 0))>;
        const int before = int(items.size());
        const int after = int(next.size());
        QList<Key> from, to;
        from.reserve(before);
        to.reserve(after);
        for (int i = 0; i < before; ++i)
            from.append(keyOf(items, i));
        for (int i = 0; i < after; ++i)
            to.append(keyOf(next, i));

        if (from == to) {
            items = std::move(next);
            if (after > 0) emit dataChanged(index(0), index(after - 1));
            return false;
        }
        if (before == after) {
            // Where each key stands in the new list, in one pass: a sort over 150,000 rows must not
            // compare every row with every other.
            QHash<Key, int> placeOf;
            placeOf.reserve(after);
            for (int i = 0; i < after; ++i)
                placeOf.insert(to[i], i);
            // The same keys, each once: every old key has a place, and no place is taken twice.
            bool moved = int(placeOf.size()) == after;
            std::vector<bool> taken(moved ? size_t(after) : 0);
            for (int i = 0; moved && i < before; ++i) {
                const int place = placeOf.value(from[i], -1);
                moved = place >= 0 && !taken[size_t(place)];
                if (moved) taken[size_t(place)] = true;
            }
            if (moved) {
                emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
                const QModelIndexList persistent = persistentIndexList();
                QModelIndexList movedTo;
                movedTo.reserve(persistent.size());
                for (const QModelIndex& i : persistent)
                    movedTo.append(index(placeOf.value(from[i.row()])));
                items = std::move(next);
                changePersistentIndexList(persistent, movedTo);
                emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
                emit dataChanged(index(0), index(after - 1));
                return false;
            }
        }
        int prefix = 0;
        while (prefix < before && prefix < after && from[prefix] == to[prefix])
            ++prefix;
        int suffix = 0;
        while (suffix < before - prefix && suffix < after - prefix &&
               from[before - 1 - suffix] == to[after - 1 - suffix])
            ++suffix;
        const int removed = before - prefix - suffix;
        const int inserted = after - prefix - suffix;
        if (removed > 0) {
            beginRemoveRows({}, prefix, prefix + removed - 1);
            items = without(items, prefix, removed);
            endRemoveRows();
        }
        if (inserted > 0) {
            beginInsertRows({}, prefix, prefix + inserted - 1);
            items = std::move(next);
            endInsertRows();
        } else {
            items = std::move(next);
        }
        // Rows that stayed may show other values (a favourite, a progress).
        if (after > 0) emit dataChanged(index(0), index(after - 1));
        return before != after;
    }
};

} // namespace orbanix::ui
