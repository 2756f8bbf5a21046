/*
 * Keeps rows of values and serves them to QML by role: the position of a role's name in roles_ is
 * both its column in a row and its offset from the first user role.
 */
#include "value_rows_model.h"

namespace orbanix::ui {

ValueRowsModel::ValueRowsModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent)
    , roles_(std::move(roles)) {}

void ValueRowsModel::setRows(QList<QVariantList> rows) {
    if (rows.size() == rows_.size()) {
        // Two empty lists end here too, so the index range below always has a last row.
        if (rows == rows_) return;
        rows_ = std::move(rows);
        emit dataChanged(index(0), index(count() - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    emit countChanged();
}

QVariant ValueRowsModel::value(int row, const QByteArray& role) const {
    const qsizetype column = roles_.indexOf(role);
    if (row < 0 || row >= count() || column < 0 || column >= rows_[row].size()) return {};
    return rows_[row][column];
}

int ValueRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ValueRowsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    // The reverse of roleNames: Qt::UserRole + 2 is column 1. A row shorter than the role list
    // yields an invalid value.
    const int column = role - (Qt::UserRole + 1);
    const QVariantList& row = rows_[index.row()];
    return column >= 0 && column < row.size() ? row[column] : QVariant();
}

QHash<int, QByteArray> ValueRowsModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, roles_[i]);
    return names;
}

} // namespace orbanix::ui
