#pragma once
// A short list of ready-made rows (a guide's next programmes, the days of an archive, one day's
// programmes): each row is one value per role, in the order of the role names given at construction.
// A new list of the same length repaints in place; another length rebuilds.
#include <QAbstractListModel>
#include <QList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace orbanix::ui {

class ValueRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen controllers")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit ValueRowsModel(QList<QByteArray> roles = {}, QObject* parent = nullptr);

    void setRows(QList<QVariantList> rows);
    const QList<QVariantList>& rows() const { return rows_; }
    int count() const { return int(rows_.size()); }
    // The value of a role (by name) in a row; invalid outside the list.
    QVariant value(int row, const QByteArray& role) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<QByteArray> roles_;
    QList<QVariantList> rows_;
};

} // namespace orbanix::ui
