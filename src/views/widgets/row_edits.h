#pragma once
// List models that change in place. A new list is compared with the shown one by item key: the same keys
// only repaint the rows; the same keys in another order move rows; otherwise the rows that differ
// between the common start and the common end are removed and the new ones inserted. Views keep their
// scroll position, their current item and the delegates of every row that stayed.
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaEnum>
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
    // The names QML reads the roles by, from the model's `Role` enum: `ArchiveDaysRole` is "archiveDays".
    template <typename Role> static QHash<int, QByteArray> roleNamesOf() {
        const QMetaEnum roles = QMetaEnum::fromType<Role>();
        QHash<int, QByteArray> names;
        for (int i = 0; i < roles.keyCount(); ++i) {
            QByteArray name(roles.key(i));
            name.chop(int(qstrlen("Role")));
            name = name.left(1).toLower() + name.mid(1);
            names.insert(roles.value(i), name);
        }
        return names;
    }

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

    // As `replaceRows`, for a list whose rows keep their order (one list narrowed and widened again by a
    // filter): each run of rows that left is removed and each run that came is inserted where it goes, so a
    // view keeps every row that stayed in its place, also between the first and the last change. Lists in
    // another order, or with a key twice, go through `replaceRows`. `with(list, at, source, n)` is the list
    // with the rows at..at+n of `source` inserted at `at`. Each run copies the list once: for edits of a
    // few runs, not for a keystroke over 60,000 rows.
    template <typename List, typename KeyOf, typename Without, typename With>
    bool replaceRowsByRuns(List& items, List next, KeyOf keyOf, Without without, With with) {
        using Key = std::decay_t<decltype(keyOf(items, 0))>;
        const int before = int(items.size());
        const int after = int(next.size());
        QHash<Key, int> placeOf;
        placeOf.reserve(after);
        for (int i = 0; i < after; ++i)
            placeOf.insert(keyOf(next, i), i);
        // Where each old row goes (-1: it leaves); the rows that stay must keep their order.
        std::vector<int> goesTo(size_t(before), -1);
        std::vector<bool> stays(size_t(after), false);
        bool inOrder = int(placeOf.size()) == after;
        for (int i = 0, last = -1; inOrder && i < before; ++i) {
            const int place = placeOf.value(keyOf(items, i), -1);
            if (place < 0) continue;
            inOrder = place > last;
            last = place;
            goesTo[size_t(i)] = place;
            stays[size_t(place)] = true;
        }
        if (!inOrder) return replaceRows(items, std::move(next), keyOf, without);

        // Bottom up, so the rows above keep their numbers.
        for (int end = before; end > 0;) {
            if (goesTo[size_t(end - 1)] >= 0) {
                --end;
                continue;
            }
            int first = end - 1;
            while (first > 0 && goesTo[size_t(first - 1)] < 0)
                --first;
            beginRemoveRows({}, first, end - 1);
            items = without(items, first, end - first);
            endRemoveRows();
            end = first;
        }
        // The rows that stayed, now as the new list holds them, then the new ones top down.
        List staying = next;
        for (int end = after; end > 0;) {
            if (stays[size_t(end - 1)]) {
                --end;
                continue;
            }
            int first = end - 1;
            while (first > 0 && !stays[size_t(first - 1)])
                --first;
            staying = without(staying, first, end - first);
            end = first;
        }
        items = std::move(staying);
        for (int row = 0; row < after;) {
            if (stays[size_t(row)]) {
                ++row;
                continue;
            }
            int end = row;
            while (end < after && !stays[size_t(end)])
                ++end;
            beginInsertRows({}, row, end - 1);
            items = with(items, row, next, end - row);
            endInsertRows();
            row = end;
        }
        items = std::move(next);
        if (after > 0) emit dataChanged(index(0), index(after - 1));
        return before != after;
    }
};

} // namespace orbanix::ui
