#pragma once

// The hidden categories dialog as seen from C++: the settings view awaits `show` with one section's
// categories and hidden ids, and the dialog in the window (which watches this object) edits a working
// copy of those ids through the operations below and ends with save() or cancel(). Nothing is stored here;
// the caller saves the result.

#include "models/catalog.h"
#include "models/playlist_state.h"

#include <QCoro/QCoroTask>

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>

#include <optional>
#include <vector>

namespace orbanix::ui {

class HiddenCategoriesDialog;

// The categories the filter lets through, in the given order, each with its tick. Rebuilt when the filter
// changes; a tick changes its row in place.
class HiddenCategoriesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { CategoryIdRole = Qt::UserRole + 1, NameRole, CountRole, HiddenRole };

    explicit HiddenCategoriesModel(const HiddenCategoriesDialog& dialog, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    friend class HiddenCategoriesDialog;
    // Positions in the dialog's category list of the rows shown.
    void setVisible(std::vector<int> rows);
    void ticksChanged(int first, int last);

    const HiddenCategoriesDialog& dialog_;
    std::vector<int> visible_;
};

class HiddenCategoriesDialog : public QObject {
    Q_OBJECT
    // A request is showing; the dialog opens while this holds.
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    // The counter: ids in the working set (ids of categories no longer offered included) over the number
    // of categories given.
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY hiddenChanged)
    Q_PROPERTY(int categoryCount READ categoryCount NOTIFY activeChanged)
    Q_PROPERTY(QAbstractItemModel* categories READ categories CONSTANT)

public:
    explicit HiddenCategoriesDialog(QObject* parent = nullptr);

    // Shows the dialog and completes with the working set when the user saves, or none when the dialog
    // is cancelled or dismissed. A request made while another one shows waits for that one to close.
    QCoro::Task<std::optional<QStringList>> show(QList<ContentCategory> categories, QStringList hiddenIds);

    bool active() const { return active_; }
    QString filter() const { return filter_; }
    void setFilter(const QString& text);
    int hiddenCount() const { return int(hidden_.size()); }
    int categoryCount() const { return int(categories_.size()); }
    QAbstractItemModel* categories() { return &model_; }
    // The working set, in the order ids were added.
    QStringList hiddenIds() const { return hidden_.items(); }

    // Ticks (hides) or unticks the category shown at `row` of the model.
    Q_INVOKABLE void setHidden(int row, bool hidden);
    // Every given category, whatever the filter, in the given order.
    Q_INVOKABLE void selectAll();
    // Nothing hidden, whatever the filter.
    Q_INVOKABLE void deselectAll();
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

signals:
    void activeChanged();
    void filterChanged();
    void hiddenChanged();
    // The showing request closed: the working set, or none when cancelled.
    void finished(std::optional<QStringList> hiddenIds);

private:
    friend class HiddenCategoriesModel;
    void applyFilter();
    void close(std::optional<QStringList> result);

    bool active_ = false;
    QList<ContentCategory> categories_;
    QStringList lowerNames_; // for the filter, made once per request
    OrderedIdSet hidden_;
    QString filter_;
    HiddenCategoriesModel model_;
};

} // namespace orbanix::ui
