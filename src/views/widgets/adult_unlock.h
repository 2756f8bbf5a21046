#pragma once

// The adult unlock for QML: a view whose category rail asks to open a blocked category calls request(id),
// and selects the category on `granted(id)`, which comes only after a successful unlock (or at once when
// nothing is blocked). A wrong PIN is reported in the window's snack bar.

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orbanix::ui {

class AdultUnlock : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AdultUnlock(QObject* parent = nullptr);

    Q_INVOKABLE void request(const QString& categoryId) { _request(categoryId); }
    QCoro::Task<void> _request(QString categoryId);

signals:
    void granted(const QString& categoryId);
};

} // namespace orbanix::ui
