// The hidden categories dialog's working set and its list: filter, ticks, select and deselect all, and what
// the caller gets back.

#include "support/records.h"
#include "views/settings/hidden_categories_dialog.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace orbanix;
using orbanix::ui::HiddenCategoriesDialog;
using orbanix::ui::HiddenCategoriesModel;

namespace {

// Ids run from 1 in list order, so with no filter the row of a category is its id minus one: row 1
// is id "2". Two names share the word "notícias" in different case, and id "3" is given no count.
QList<ContentCategory> sample() {
    return {test::category(u"1"_qs, u"NOTÍCIAS 24H"_qs, {.count = 12}),
            test::category(u"2"_qs, u"Esportes"_qs, {.count = 30}), test::category(u"3"_qs, u"Filmes HD"_qs),
            test::category(u"4"_qs, u"Notícias Regionais"_qs, {.count = 4}),
            test::category(u"5"_qs, u"Infantil"_qs, {.count = 9})};
}

// Reads the names through the model's own rows and role, so a test sees what a view would show, in
// that order, after filtering.
QStringList shownNames(QAbstractItemModel* model) {
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data(HiddenCategoriesModel::NameRole).toString();
    return names;
}

// An open dialog and the task waiting for it.
struct Open {
    HiddenCategoriesDialog dialog;
    // Declared after the dialog because it is built from the dialog's model. It checks the model
    // as it changes and reports a broken signal or index as a test failure.
    QAbstractItemModelTester tester{dialog.categories(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest};
    // The outer optional says whether show() has returned, the inner one what it returned: no
    // value after cancel, a list after save. With a single optional a cancelled dialog would look
    // like one still open.
    std::optional<std::optional<QStringList>> result;
    // The closure is kept as a member because a coroutine lambda reads its captures from the
    // closure object, not from its own frame. It stands before task so that it is built first and
    // destroyed last.
    std::function<QCoro::Task<void>()> run;
    QCoro::Task<void> task;

    // The task starts running at once, up to its first suspension, so the dialog is already open
    // when the constructor returns. The lambda holds this, so an Open must stay where it was
    // built.
    Open(QList<ContentCategory> categories, QStringList hidden)
        : run([this, categories, hidden]() -> QCoro::Task<void> {
            result = co_await dialog.show(categories, hidden);
        })
        , task(run()) {}

    // Runs the event loop until the waiting task has stored its answer. Call save() or cancel()
    // first: without an answer there is nothing to return, and the run is aborted.
    std::optional<QStringList> finish() {
        if (!QTest::qWaitFor([this] { return result.has_value(); })) qFatal("the dialog never closed");
        return *result;
    }
};

} // namespace

class TestHiddenCategories : public QObject {
    Q_OBJECT
private slots:
    void filterIgnoresCase_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty shows all") << QString()
                                         << QStringList{u"NOTÍCIAS 24H"_qs, u"Esportes"_qs, u"Filmes HD"_qs,
                                                        u"Notícias Regionais"_qs, u"Infantil"_qs};
        // Folding must cover accented letters too: "notícias" has to match the capital Í in
        // "NOTÍCIAS 24H".
        QTest::newRow("lower case finds capitals")
            << u"notícias"_qs << QStringList{u"NOTÍCIAS 24H"_qs, u"Notícias Regionais"_qs};
        QTest::newRow("capitals find lower case") << u"ESPORTES"_qs << QStringList{u"Esportes"_qs};
        QTest::newRow("inside a name") << u"hd"_qs << QStringList{u"Filmes HD"_qs};
        QTest::newRow("nothing matches") << u"xyz"_qs << QStringList();
    }
    void filterIgnoresCase() {
        QFETCH(QString, filter);
        QFETCH(QStringList, shown);
        Open open(sample(), {});
        open.dialog.setFilter(filter);
        QCOMPARE(shownNames(open.dialog.categories()), shown);
        open.dialog.cancel();
        QCOMPARE(open.finish(), std::nullopt);
    }

    void ticksFollowTheWorkingSet() {
        Open open(sample(), {u"2"_qs});
        QAbstractItemModel* model = open.dialog.categories();
        QVERIFY(open.dialog.active());
        QCOMPARE(open.dialog.hiddenCount(), 1);
        QCOMPARE(open.dialog.categoryCount(), 5);
        QVERIFY(model->index(1, 0).data(HiddenCategoriesModel::HiddenRole).toBool());
        QCOMPARE(model->index(0, 0).data(HiddenCategoriesModel::CountRole).toInt(), 12);

        // A tick changes its row in place and the counter; the model is not rebuilt.
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // "not" leaves "NOTÍCIAS 24H" and "Notícias Regionais", so row 1 now means id "4" where it
        // meant id "2" before. Changing the filter is what resets the model, once here and once
        // more when it is cleared.
        open.dialog.setFilter(u"not"_qs);
        QCOMPARE(reset.count(), 1);
        open.dialog.setHidden(1, true); // "Notícias Regionais"
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QVERIFY(model->index(1, 0).data(HiddenCategoriesModel::HiddenRole).toBool());
        QCOMPARE(open.dialog.hiddenCount(), 2);
        open.dialog.setHidden(1, true); // already hidden: nothing
        QCOMPARE(changed.count(), 1);
        open.dialog.setFilter({});
        // With the filter gone row 1 is id "2" again. It was hidden from the start, so unticking
        // it leaves only "4", ticked under the filter.
        open.dialog.setHidden(1, false); // "Esportes"
        QCOMPARE(reset.count(), 2);
        open.dialog.save();
        QCOMPARE(open.finish(), QStringList{u"4"_qs});
    }

    // "select_all" under a filter still takes every category, in the given order; "deselect_all" empties
    // the set whatever the filter.
    void selectAllIgnoresTheFilter() {
        Open open(sample(), {u"5"_qs, u"gone"_qs});
        open.dialog.setFilter(u"xyz"_qs);
        QCOMPARE(open.dialog.categories()->rowCount(), 0);
        // The set is replaced, not extended: it began as "5" and "gone", and ends as the five
        // offered ids in their own order, without "gone".
        open.dialog.selectAll();
        QCOMPARE(open.dialog.hiddenCount(), 5);
        QCOMPARE(open.dialog.hiddenIds(), (QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs}));
        open.dialog.setFilter(u"esp"_qs);
        open.dialog.deselectAll();
        QCOMPARE(open.dialog.hiddenCount(), 0);
        open.dialog.setFilter({});
        QVERIFY(!open.dialog.categories()->index(0, 0).data(HiddenCategoriesModel::HiddenRole).toBool());
        open.dialog.save();
        // An empty list is a real answer, nothing hidden, and differs from the missing value that
        // cancel gives.
        QCOMPARE(open.finish(), QStringList());
    }

    // Ids of categories no longer offered stay in the set and in the counter, and come back on save.
    void idsNoLongerPresentAreKept() {
        Open open(sample(), {u"gone-1"_qs, u"3"_qs, u"gone-2"_qs});
        QCOMPARE(open.dialog.hiddenCount(), 3);
        open.dialog.setHidden(0, true);
        QCOMPARE(open.dialog.hiddenCount(), 4);
        open.dialog.save();
        // The ids handed in keep their places and the newly ticked "1" goes to the end, even
        // though its category is listed first.
        QCOMPARE(open.finish(), (QStringList{u"gone-1"_qs, u"3"_qs, u"gone-2"_qs, u"1"_qs}));
    }

    void saveWithoutChangeReturnsTheSameIds() {
        // Deliberately not in category order, so a save that sorted or rebuilt the list would fail
        // the comparison.
        const QStringList hidden{u"4"_qs, u"2"_qs};
        Open open(sample(), hidden);
        open.dialog.save();
        QCOMPARE(open.finish(), hidden);
        QVERIFY(!open.dialog.active());
        // Closed: the operations do nothing until the next request.
        open.dialog.selectAll();
        QCOMPARE(open.dialog.hiddenIds(), hidden);
    }

    // A second request waits for the first; each opens with its own categories, filter cleared.
    void requestsQueue() {
        Open first(sample(), {});
        HiddenCategoriesDialog& dialog = first.dialog;
        first.dialog.setFilter(u"esp"_qs);
        std::optional<std::optional<QStringList>> second;
        const QList<ContentCategory> series{test::category(u"9"_qs, u"Séries"_qs)};
        const QStringList hidden{u"9"_qs};
        // A named closure, since the suspended coroutine still needs its captures after the call
        // returns.
        auto ask = [&]() -> QCoro::Task<void> { second = co_await dialog.show(series, hidden); };
        auto task = ask();
        // The second request is already waiting, yet the dialog still shows the five categories of
        // the first.
        QCOMPARE(dialog.categoryCount(), 5);
        dialog.cancel();
        QCOMPARE(first.finish(), std::nullopt);
        QTRY_VERIFY(dialog.active());
        QCOMPARE(dialog.categoryCount(), 1);
        // A leftover "esp" would match nothing in the new list, whose one category is "Séries".
        QCOMPARE(dialog.filter(), QString());
        QCOMPARE(dialog.hiddenCount(), 1);
        dialog.save();
        QTRY_VERIFY(second.has_value());
        QCOMPARE(*second, QStringList{u"9"_qs});
    }
};

QTEST_GUILESS_MAIN(TestHiddenCategories)
#include "test_hidden_categories.moc"
