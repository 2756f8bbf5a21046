/*
 * Runs one editing request at a time as a coroutine: show() loads a working copy, turns active on
 * and suspends until close() emits finished with the result. The list model stores no categories
 * of its own; it keeps positions into the dialog's list and reads names and ticks from the dialog.
 * Filtering replaces those positions, while ticking edits the working set, so ticks survive a
 * change of filter.
 */
#include "hidden_categories_dialog.h"

#include "shared/signal_wait.h"

#include <QPointer>

namespace orbanix::ui {

// The dialog passes itself while still being constructed, so the reference is stored here and
// nothing is read through it yet.
HiddenCategoriesModel::HiddenCategoriesModel(const HiddenCategoriesDialog& dialog, QObject* parent)
    : QAbstractListModel(parent)
    , dialog_(dialog) {}

int HiddenCategoriesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

QVariant HiddenCategoriesModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    // A row is a place in visible_, whose value is the place in categories_. With News, Sports and
    // Kids filtered by "sp", visible_ is {1} and row 0 is Sports.
    const ContentCategory& c = dialog_.categories_[visible_[size_t(index.row())]];
    switch (role) {
    case CategoryIdRole:
        return c.categoryId;
    case Qt::DisplayRole:
    case NameRole:
        return c.categoryName;
    case CountRole:
        return c.count;
    case HiddenRole:
        return dialog_.hidden_.contains(c.categoryId);
    default:
        return {};
    }
}

QHash<int, QByteArray> HiddenCategoriesModel::roleNames() const {
    return {{CategoryIdRole, "categoryId"}, {NameRole, "name"}, {CountRole, "count"}, {HiddenRole, "hidden"}};
}

void HiddenCategoriesModel::setVisible(std::vector<int> rows) {
    if (rows == visible_) return;
    beginResetModel();
    visible_ = std::move(rows);
    endResetModel();
}

void HiddenCategoriesModel::ticksChanged(int first, int last) {
    // Callers pass rowCount() - 1 as the last row, which is -1 when the filter matches nothing;
    // there is no row to announce then.
    if (first > last || visible_.empty()) return;
    emit dataChanged(index(first), index(last), {HiddenRole});
}

HiddenCategoriesDialog::HiddenCategoriesDialog(QObject* parent)
    : QObject(parent)
    , model_(*this) {}

QCoro::Task<std::optional<QStringList>> HiddenCategoriesDialog::show(QList<ContentCategory> categories,
                                                                     QStringList hiddenIds) {
    QPointer<HiddenCategoriesDialog> self(this);
    // One close can wake several waiting requests. The first to run sets active_ again, so the
    // others have to recheck and go back to waiting.
    while (active_) {
        co_await nextEmission(this, &HiddenCategoriesDialog::finished);
        if (!self) co_return std::nullopt;
    }
    categories_ = std::move(categories);
    lowerNames_.clear();
    lowerNames_.reserve(categories_.size());
    for (const ContentCategory& c : categories_)
        lowerNames_.append(c.categoryName.toLower());
    hidden_ = OrderedIdSet(hiddenIds);
    filter_.clear();
    applyFilter();
    active_ = true;
    emit filterChanged();
    emit hiddenChanged();
    emit activeChanged();
    const std::optional<QStringList> result = co_await nextEmission(this, &HiddenCategoriesDialog::finished);
    co_return result;
}

void HiddenCategoriesDialog::setFilter(const QString& text) {
    if (text == filter_) return;
    filter_ = text;
    applyFilter();
    emit filterChanged();
}

void HiddenCategoriesDialog::applyFilter() {
    std::vector<int> rows;
    const QString needle = filter_.toLower();
    rows.reserve(size_t(categories_.size()));
    for (int i = 0; i < categories_.size(); ++i)
        if (needle.isEmpty() || lowerNames_[i].contains(needle)) rows.push_back(i);
    model_.setVisible(std::move(rows));
}

void HiddenCategoriesDialog::setHidden(int row, bool hidden) {
    if (!active_ || row < 0 || row >= model_.rowCount()) return;
    // The row counts filtered rows, so it goes through visible_ to reach the category.
    const QString& id = categories_[model_.visible_[size_t(row)]].categoryId;
    const bool changed = hidden ? hidden_.insert(id) : hidden_.remove(id);
    if (!changed) return;
    model_.ticksChanged(row, row);
    emit hiddenChanged();
}

void HiddenCategoriesDialog::selectAll() {
    if (!active_) return;
    OrderedIdSet all;
    // Built from the full list, not the filtered one. Hidden ids whose category is no longer
    // offered drop out here.
    for (const ContentCategory& c : categories_)
        all.insert(c.categoryId);
    if (all == hidden_) return;
    hidden_ = std::move(all);
    model_.ticksChanged(0, model_.rowCount() - 1);
    emit hiddenChanged();
}

void HiddenCategoriesDialog::deselectAll() {
    if (!active_ || hidden_.isEmpty()) return;
    hidden_ = OrderedIdSet();
    model_.ticksChanged(0, model_.rowCount() - 1);
    emit hiddenChanged();
}

void HiddenCategoriesDialog::save() {
    if (active_) close(hidden_.items());
}

void HiddenCategoriesDialog::cancel() {
    if (active_) close(std::nullopt);
}

void HiddenCategoriesDialog::close(std::optional<QStringList> result) {
    // Cleared before finished is emitted, so a request waiting in show() finds the dialog free
    // when it wakes.
    active_ = false;
    emit activeChanged();
    emit finished(std::move(result));
}

} // namespace orbanix::ui
