// The shared browsing pieces that hold logic: the list models over a shared catalog, the category
// rail's filter, and the disk-backed image cache fetching from a local server.

#include "browse_models.h"
#include "remote_image.h"
#include "support/provider_server.h"
#include "support/records.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace orbanix;
using orbanix::test::TempHome;
using orbanix::ui::CategoryListModel;
using orbanix::ui::ChannelListModel;
using orbanix::ui::ImageCache;
using orbanix::ui::PosterModel;

namespace {

// Builds the test pictures in memory, so no image file has to be shipped. QBuffer writes straight
// into bytes and must be open for writing before save runs. The size is the only thing callers
// vary: 300 by 450 for the scaling check, smaller ones where just the transfer matters.
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs one fetch to its end and returns the bytes it gave.
QByteArray fetchNow(ImageCache& cache, const QUrl& url) {
    // Both locals are captured by reference in the callback. The flag is atomic because nothing
    // here fixes which thread the callback runs on, and it is set after the bytes are moved in, so
    // whoever sees true can read result.
    QByteArray result;
    std::atomic<bool> done = false;
    // A fresh false flag means this fetch is not cancelled. The cancellation test passes its own
    // flag, already true, instead of using this helper.
    cache.fetch(url, std::make_shared<std::atomic<bool>>(false), [&](QByteArray bytes) {
        result = std::move(bytes);
        done = true;
    });
    // qWaitFor keeps the event loop turning, which QNetworkAccessManager needs to deliver replies;
    // a plain blocking wait would stop the download it waits for. A fetch that outlasts 30 seconds
    // is logged, and the caller then sees empty bytes.
    if (!QTest::qWaitFor([&] { return done.load(); }, 30000)) qWarning("fetch did not finish");
    return result;
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot whose name ends in _data
// supplies the rows for its partner. Every test builds its own catalog, model or cache, so no
// order between them matters. Nearly all model tests attach QAbstractItemModelTester, which fails
// the test when row signals and row contents disagree.
class TestHomeWidgets : public QObject {
    Q_OBJECT

private slots:
    // Checks that a list of 150,000 films is shown without copying the records, then that
    // progress, favourite and rating are worked out per row from the playlist state handed in
    // beside the list.
    void posterModelPointsIntoALargeCatalog() {
        auto catalog = std::make_shared<Catalog>();
        catalog->movies.reserve(150000);
        for (int i = 0; i < 150000; ++i)
            catalog->movies.append(test::movie(
                QString::number(i), {.name = QStringLiteral("Filme %1").arg(i), .rating = double(i % 10)}));
        std::shared_ptr<const Catalog> shared = catalog;
        // The pointers are taken only once the catalog is completely filled. Appending afterwards
        // could move the records and leave the pointers dangling, which is also why the catalog is
        // held as const from here on.
        std::vector<const Movie*> items;
        for (const Movie& m : shared->movies)
            items.push_back(&m);
        PlaylistState state;
        MarkMap marks;
        WatchMark mark;
        // The key must be built by movieKey from the stream id for the model to find the mark. 30
        // of 120 minutes watched gives the 0.25 expected from the last row below.
        mark.key = WatchMark::movieKey(QStringLiteral("149999"));
        mark.positionMs = 30 * 60000;
        mark.durationMs = 120 * 60000;
        marks.insert(mark);
        // copyWith returns a new state and leaves its source alone, so the result has to be
        // assigned back. Only film 3 is a favourite and only film 149999 has a mark, which gives
        // each role one positive and one negative row to test.
        state = state.copyWith({.favoriteMovies = OrderedIdSet{QStringLiteral("3")}, .marks = marks});

        PosterModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&model, &PosterModel::countChanged);
        model.setMovies(MovieList(shared, std::move(items)), state, true);
        // One signal for the whole list, not one per row: with 150,000 rows a signal each would
        // swamp the views listening.
        QCOMPARE(count.count(), 1);
        QCOMPARE(model.rowCount(), 150000);
        // The model reads the shared records themselves.
        QCOMPARE(&(*model.movies())[42], &shared->movies[42]);
        QCOMPARE(model.index(149999).data(PosterModel::ProgressRole).toDouble(), 0.25);
        // A film nobody started has an invalid value here rather than 0, so a delegate can tell
        // "no progress bar" from "a bar at the very start".
        QVERIFY(!model.index(0).data(PosterModel::ProgressRole).isValid());
        QCOMPARE(model.index(3).data(PosterModel::FavoriteRole).toBool(), true);
        QCOMPARE(model.index(4).data(PosterModel::FavoriteRole).toBool(), false);
        // Ratings were filled in as i % 10, so row 7 must read 7.0. A shift between rows and
        // records would show up here.
        QCOMPARE(model.index(7).data(PosterModel::RatingRole).toDouble(), 7.0);

        // Favourites hidden when the owner says so.
        model.setMovies(*model.movies(), state, false);
        QCOMPARE(model.index(3).data(PosterModel::FavoriteRole).toBool(), false);
    }

    // A new list changes rows, never resets the model: views keep their scroll position and delegates.
    void listsChangeInPlace_data() {
        // Each row gives the ids shown first, the ids shown next, and whether the second list is a
        // pure reordering. The signals expected are derived from these three values in the test
        // body, so a new case needs only a new row.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("moves"); // the same items in another order
        QTest::newRow("same items, new state")
            << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << false;
        QTest::newRow("favourite added in the middle")
            << QStringList{"a", "c"} << QStringList{"a", "b", "c"} << false;
        QTest::newRow("favourite removed at the end")
            << QStringList{"a", "b", "c"} << QStringList{"a", "b"} << false;
        QTest::newRow("resumed item to the front")
            << QStringList{"a", "b", "c", "d"} << QStringList{"c", "a", "b", "d"} << true;
        QTest::newRow("middle replaced")
            << QStringList{"a", "b", "c", "d"} << QStringList{"a", "x", "y", "z", "d"} << false;
        QTest::newRow("from nothing") << QStringList{} << QStringList{"a", "b"} << false;
        QTest::newRow("to nothing") << QStringList{"a", "b"} << QStringList{} << false;
    }
    void listsChangeInPlace() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, moves);
        auto catalog = std::make_shared<Catalog>();
        // One catalog holds the ids of both lists, without repeats, so an id found in both
        // resolves to the very same record. For "middle replaced" the catalog is a, b, c, d, x, y,
        // z.
        QStringList all = before + after;
        all.removeDuplicates();
        for (const QString& id : all)
            catalog->movies.append(test::movie(id, {.name = id}));
        std::shared_ptr<const Catalog> shared = catalog;
        // The outer loop runs over the ids and the inner one over the catalog, so the list follows
        // the order asked for and not the catalog's. That is what lets c, a, b, d be built from a
        // catalog stored as a, b, c, d.
        const auto list = [&shared](const QStringList& ids) {
            std::vector<const Movie*> items;
            for (const QString& id : ids)
                for (const Movie& m : shared->movies)
                    if (m.streamId == id) items.push_back(&m);
            return MovieList(shared, std::move(items));
        };
        PosterModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMovies(list(before), {}, true);
        // The spies are attached after the first list is in place, so they count only what the
        // second call emits. Attached earlier, they would mix in the signals of the initial
        // filling.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy counts(&model, &PosterModel::countChanged);
        // The last item of `after` becomes a favourite: its card must show it.
        PlaylistState state;
        // last() may not be called on an empty list, so the "to nothing" case keeps the default
        // state. Its favourite check at the end is skipped for the same reason.
        if (!after.isEmpty()) state = state.copyWith({.favoriteMovies = OrderedIdSet{after.last()}});
        model.setMovies(list(after), state, true);

        QCOMPARE(resets.count(), 0);
        // A layout change is reserved for reordering, where rows survive but move; added or
        // removed items must not cause one. The count signal follows the size alone: "middle
        // replaced" goes from 4 to 5 and emits once, while "resumed item to the front" stays at 4
        // and emits nothing.
        QCOMPARE(layouts.count(), moves ? 1 : 0);
        QCOMPARE(counts.count(), before.size() != after.size() ? 1 : 0);
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(model.index(row).data(PosterModel::ItemIdRole).toString());
        QCOMPARE(shown, after);
        // In "same items, new state" the rows stay as they are, so this shows that a changed state
        // reaches a card even when the list itself did not change.
        if (!after.isEmpty())
            QVERIFY(model.index(model.rowCount() - 1).data(PosterModel::FavoriteRole).toBool());
    }

    // The one channel list model changes rows in place either way. Run by run (the player's side list),
    // every row both lists hold survives (its persistent index, so its delegate and the view's place) and
    // the marked row follows its channel; as one span (a keystroke over a section), one removal and one
    // insertion between the common start and end. Another order moves rows in both.
    void channelEdits_data() {
        // Removals and insertions count signals, not rows, because one signal can cover several
        // neighbouring rows. That number is what tells the two edit modes apart.
        QTest::addColumn<bool>("byRuns");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("removals");
        QTest::addColumn<int>("insertions");
        QTest::addColumn<bool>("moves");
        // b leaves as one run and d, e as another, while a, c and f stay: three rows go in two
        // removals.
        QTest::newRow("runs: two runs leave") << true << "a b c d e f"
                                              << "a c f" << 2 << 0 << false;
        QTest::newRow("runs: two runs come back") << true << "a c f"
                                                  << "a b c d e f" << 0 << 2 << false;
        // Here a and c leave separately, then x arrives in front and y at the end, so two removals
        // and two insertions. The surviving b and d are never touched.
        QTest::newRow("runs: both ends and the middle") << true << "a b c d"
                                                        << "x b d y" << 2 << 2 << false;
        QTest::newRow("runs: another order") << true << "a b c"
                                             << "c a b" << 0 << 0 << true;
        // The same lists as the first case, but a is the common start and f the common end, so
        // everything between is swapped at once: b, c, d, e go in one removal and c comes back in
        // one insertion.
        QTest::newRow("span: two runs leave") << false << "a b c d e f"
                                              << "a c f" << 1 << 1 << false;
        QTest::newRow("span: another order") << false << "a b c"
                                             << "c a b" << 0 << 0 << true;
    }
    void channelEdits() {
        QFETCH(bool, byRuns);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, removals);
        QFETCH(int, insertions);
        QFETCH(bool, moves);
        const QStringList from = before.split(u' ');
        const QStringList to = after.split(u' ');
        auto catalog = std::make_shared<Catalog>();
        QStringList all = from + to;
        all.removeDuplicates();
        for (const QString& id : all)
            catalog->channels.append(Channel{.streamId = id, .name = id});
        std::shared_ptr<const Catalog> shared = catalog;
        const auto list = [&shared](const QStringList& ids) {
            std::vector<const Channel*> items;
            for (const QString& id : ids)
                for (const Channel& c : shared->channels)
                    if (c.streamId == id) items.push_back(&c);
            return ChannelList(shared, std::move(items));
        };
        // The edit mode is given at construction, so each row of the table needs a model of its
        // own; the same setChannels call then behaves in either way.
        ChannelListModel model(byRuns ? ChannelListModel::Edits::runs : ChannelListModel::Edits::span);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChannels(list(from));
        // Persistent indexes follow their row through insertions, removals and moves, and turn
        // invalid when the row is removed. Taken before the second list, they show afterwards
        // which rows really survived.
        QHash<QString, QPersistentModelIndex> rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows.insert(from[row], model.index(row));
        // The last channel both lists hold is the marked one.
        QString marked;
        // Each hit overwrites the one before, so the last common channel in the old order wins.
        // For "a b c d" against "x b d y" that is d, at row 3 before and row 2 after.
        for (const QString& id : from)
            if (to.contains(id)) marked = id;
        // The mark has to be set before the lists are exchanged, since the test is about the model
        // carrying it to the channel's new row without being told again.
        model.setSelectedRow(int(from.indexOf(marked)));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);

        model.setChannels(list(to));
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row) {
            shown << model.index(row).data(ChannelListModel::StreamIdRole).toString();
            // Compares every row, so it catches a mark left behind on the old row number as well
            // as one that got lost.
            QCOMPARE(model.index(row).data(ChannelListModel::SelectedRole).toBool(), shown.last() == marked);
        }
        QCOMPARE(shown.join(u' '), after);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), removals);
        QCOMPARE(inserted.count(), insertions);
        QCOMPARE(layouts.count(), moves ? 1 : 0);
        // In span mode without a reorder, a channel in the middle may be removed and inserted
        // again, as c is in "two runs leave", and its persistent index does not survive that.
        // Survival is therefore asked for only by runs or when rows are moved.
        if (byRuns || moves) {
            for (const QString& id : from)
                if (to.contains(id))
                    QCOMPARE(rows.value(id).data(ChannelListModel::StreamIdRole).toString(), id);
            QCOMPARE(model.selectedRow(), int(to.indexOf(marked)));
        }
    }

    // What a channel row says: the names QML delegates read, the marks of the viewing state (repainting
    // only the rows whose mark changed) and none of them on a list shown without marks.
    void channelRoles() {
        auto catalog = std::make_shared<Catalog>();
        // The channels differ on purpose: only c has an archive, of 3 days, and names are the
        // upper-case ids, so a role that returned the id in place of the name would fail.
        for (const QString& id : {u"a"_qs, u"b"_qs, u"c"_qs})
            catalog->channels.append(Channel{.streamId = id,
                                             .name = id.toUpper(),
                                             .num = 7,
                                             .streamIcon = u"logo-"_qs + id,
                                             .tvArchive = id == u"c"_qs,
                                             .tvArchiveDuration = id == u"c"_qs ? 3 : 0});
        std::shared_ptr<const Catalog> shared = catalog;
        std::vector<const Channel*> items;
        for (const Channel& c : shared->channels)
            items.push_back(&c);
        const ChannelList channels(shared, items);
        ChannelListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList names;
        // roleNames returns a hash, whose order is not fixed, so the names are sorted before
        // comparing. QML delegates bind to these strings, and a renamed role would break them
        // without any compile error.
        for (const QByteArray& name : model.roleNames())
            names << QString::fromLatin1(name);
        names.sort();
        QCOMPARE(names, QStringList({"archive", "archiveDays", "favorite", "locked", "logo", "name",
                                     "nowTitle", "number", "selected", "streamId"}));
        const PlaylistState marks = PlaylistState().copyWith(
            {.favoriteChannels = OrderedIdSet{u"a"_qs}, .lockedChannels = OrderedIdSet{u"b"_qs}});
        model.setChannels(channels, marks);
        const QModelIndex c = model.index(2);
        QCOMPARE(c.data(ChannelListModel::NameRole).toString(), u"C"_qs);
        QCOMPARE(c.data(ChannelListModel::LogoRole).toString(), u"logo-c"_qs);
        QCOMPARE(c.data(ChannelListModel::NumberRole).toInt(), 7);
        QVERIFY(c.data(ChannelListModel::ArchiveRole).toBool());
        QCOMPARE(c.data(ChannelListModel::ArchiveDaysRole).toInt(), 3);
        QVERIFY(model.index(0).data(ChannelListModel::FavoriteRole).toBool());
        QVERIFY(model.index(1).data(ChannelListModel::LockedRole).toBool());

        // Attached after the first marks are in, so the counts below start from zero with a as
        // favourite and b as locked.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setChannels(channels,
                          PlaylistState().copyWith({.favoriteChannels = OrderedIdSet{u"a"_qs, u"c"_qs},
                                                    .lockedChannels = OrderedIdSet{u"b"_qs}}));
        // Only c gains a mark; a and b keep theirs, so a single repaint for row 2 is expected and
        // not one for the whole list.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 2);
        QVERIFY(c.data(ChannelListModel::FavoriteRole).toBool());
        model.setChannels(channels);
        // Without a state, all marks go: a and c stop being favourites and b stops being locked.
        // That is three changed rows with one signal each, on top of the one counted before.
        QCOMPARE(changed.count(), 4);
        for (int row = 0; row < model.rowCount(); ++row) {
            QVERIFY(!model.index(row).data(ChannelListModel::FavoriteRole).toBool());
            QVERIFY(!model.index(row).data(ChannelListModel::LockedRole).toBool());
        }
    }

    // The three ids with double underscores are expected in every row, whatever the filter says;
    // only the entries 1, 2 and 3 are matched by name.
    void categoryFilter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("empty filter lists everything")
            << "" << QStringList{"__all__", "__recent__", "__fav__", "1", "2", "3"};
        QTest::newRow("capitals find lower case")
            << "ESPORTE" << QStringList{"__all__", "__recent__", "__fav__", "1"};
        QTest::newRow("no match keeps the synthetic entries")
            << "xyz" << QStringList{"__all__", "__recent__", "__fav__"};
        // The match is inside "Notícias", after the accented letter, so neither a prefix
        // comparison nor one that stumbles over the accent would find it.
        QTest::newRow("accents and middle of the name")
            << "cias" << QStringList{"__all__", "__recent__", "__fav__", "2"};
    }
    void categoryFilter() {
        QFETCH(QString, filter);
        QFETCH(QStringList, ids);
        CategoryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCategories(
            {test::category(QStringLiteral("__all__"), QStringLiteral("Todos"), {.count = 30}),
             test::category(QStringLiteral("__recent__"), QStringLiteral("Recentes"), {.count = 2}),
             test::category(QStringLiteral("__fav__"), QStringLiteral("Favoritos")),
             test::category(QStringLiteral("1"), QStringLiteral("esportes"), {.count = 10}),
             test::category(QStringLiteral("2"), QStringLiteral("Notícias"), {.count = 20}),
             test::category(QStringLiteral("3"), QStringLiteral("Adultos XXX"))});
        // Applied after the categories are set, so the model has to narrow rows it already shows.
        // idAt is then asked by visible row, not by position in the full list.
        model.setFilter(filter);
        QStringList shown;
        for (int i = 0; i < model.rowCount(); ++i)
            shown << model.idAt(i);
        QCOMPARE(shown, ids);
    }

    // A new count on the "recently watched" entry (after a play) repaints that row; a recent list that
    // appears inserts one row: the rail is never reset, so it keeps its scroll and keyboard place.
    void categoryRailUpdatesInPlace() {
        CategoryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Builds the rail with or without the recent entry. When present it sits at row 1, between
        // "all" and the favourites, which is the position the insertion check relies on.
        const auto rail = [](std::optional<int> recent) {
            QList<ContentCategory> out{
                test::category(QStringLiteral("__all__"), QStringLiteral("Todos"), {.count = 30})};
            if (recent)
                out << test::category(QStringLiteral("__recent__"), QStringLiteral("Recentes"),
                                      {.count = *recent});
            out << test::category(QStringLiteral("__fav__"), QStringLiteral("Favoritos"))
                << test::category(QStringLiteral("1"), QStringLiteral("Esportes"), {.count = 10});
            return out;
        };
        model.setCategories(rail(std::nullopt));
        // Without the recent entry the rows are all, favourites, sports, so sports starts at 2.
        // The persistent index must read 3 once a row is inserted above it; a reset would have
        // made it invalid.
        QPersistentModelIndex sports = model.index(2);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.setCategories(rail(1));
        QCOMPARE(inserted.count(), 1);
        // The second argument of rowsInserted is the first new row, so this pins the place of the
        // insertion and not only that there was one.
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(sports.row(), 3);
        model.setCategories(rail(2));
        QCOMPARE(model.index(1).data(CategoryListModel::ItemCountRole).toInt(), 2);
        QCOMPARE(sports.row(), 3);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(reset.count(), 0);
        // Only a lower bound, since the test asks that changed entries are repainted but does not
        // fix how many signals the model uses for it.
        QVERIFY(changed.count() >= 2);
        // Typing a filter takes rows out without a reset either.
        model.setFilter(QStringLiteral("esp"));
        QCOMPARE(reset.count(), 0);
        // The synthetic entries stay in front, and "esp" leaves only Esportes after them, so the
        // last visible row must be category 1.
        QCOMPARE(model.idAt(model.rowCount() - 1), QStringLiteral("1"));
    }

    // Each entry says which icon it shows and whether it is locked: a category that looks adult, only while
    // adult content is blocked (a change repaints the rows, never resets them), and never a synthetic one.
    void categoryRoles() {
        // The recent entry carries a name that looks adult on purpose. It must still be unlocked
        // while blocking is on, which shows that the synthetic id counts before the name.
        CategoryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCategories(
            {test::category(QStringLiteral("__all__"), QStringLiteral("Todos"), {.count = 30}),
             test::category(QStringLiteral("__fav__"), QStringLiteral("Favoritos")),
             test::category(QStringLiteral("__recent__"), QStringLiteral("Adultos recentes")),
             test::category(QStringLiteral("9"), QStringLiteral("Adultos XXX")),
             test::category(QStringLiteral("10"), QStringLiteral("Esportes"), {.count = 4})});
        // Reads one role over all rows as text, so a whole column fits in one comparison. Booleans
        // become "true" or "false", and an entry made without a count is expected as "0".
        const auto column = [&model](int role) {
            QStringList out;
            for (int row = 0; row < model.rowCount(); ++row)
                out << model.index(row).data(role).toString();
            return out;
        };
        QCOMPARE(column(CategoryListModel::IconNameRole),
                 QStringList({"apps", "favorite", "history", "", ""}));
        QCOMPARE(column(CategoryListModel::LockedRole),
                 QStringList({"false", "false", "false", "false", "false"}));
        QCOMPARE(column(CategoryListModel::ItemCountRole), QStringList({"30", "0", "0", "0", "4"}));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setAdultBlocked(true);
        QCOMPARE(column(CategoryListModel::LockedRole),
                 QStringList({"false", "false", "false", "true", "false"}));
        // Setting the value it already has must emit nothing, so the count stays at 1 after two
        // calls and reaches 2 only when blocking is turned off again.
        model.setAdultBlocked(true);
        QCOMPARE(changed.count(), 1);
        model.setAdultBlocked(false);
        QCOMPARE(column(CategoryListModel::LockedRole),
                 QStringList({"false", "false", "false", "false", "false"}));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(resets.count(), 0);
        QStringList names;
        for (const QByteArray& name : model.roleNames())
            names << QString::fromLatin1(name);
        names.sort();
        QCOMPARE(names, QStringList({"categoryId", "iconName", "itemCount", "locked", "name"}));
        CategoryListModel none;
        QCOMPARE(none.rowCount(), 0);
    }

    // An empty expected address stands for a refusal. Only http and https addresses get through,
    // with blanks around them removed.
    void remoteAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "http://a.example/x.png"
                               << "http://a.example/x.png";
        QTest::newRow("secure, blanks around") << "  https://a.example/x.jpg \n"
                                               << "https://a.example/x.jpg";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("not http") << "ftp://a.example/x.png"
                                  << "";
        QTest::newRow("local file") << "file:///etc/passwd"
                                    << "";
        // Begins with the right letters but has no scheme separator or host, so a check of the
        // first four characters alone would let it in.
        QTest::newRow("starts with http but is no address") << "httpfoo"
                                                            << "";
    }
    void remoteAddresses() {
        QFETCH(QString, address);
        QFETCH(QString, url);
        const std::optional<QUrl> got = ImageCache::remoteUrl(address);
        // A refusal is compared as a null string, which Qt treats as equal to the empty one in the
        // table. Accepted addresses must also survive the way through the provider's id and back,
        // because the id is how an image address reaches the provider.
        QCOMPARE(got ? got->toString() : QString(), url);
        if (got) QCOMPARE(ui::RemoteImageProvider::urlFor(ui::RemoteImageProvider::idFor(*got)), *got);
    }

    void imagesAreFetchedOnceThenReadFromDisk() {
        TempHome home;
        test::ProviderServer server;
        QVERIFY(server.start());
        server.setPath(QStringLiteral("/p.png"), test::ProviderReply::text(png(300, 450), "image/png"));
        server.setPath(QStringLiteral("/broken.png"), test::ProviderReply::text("not an image", "image/png"));
        server.setPath(QStringLiteral("/missing.png"), test::ProviderReply::withStatus(404));
        QNetworkAccessManager network;
        const QString dir = home.path() + QStringLiteral("/imagens");
        {
            // The block ends this cache's life before another one is opened on the same folder, so
            // the second can know the image only from what was written to disk.
            ImageCache cache(network, dir);
            const QUrl url(server.url(QStringLiteral("/p.png")));
            const QByteArray first = fetchNow(cache, url);
            QVERIFY(!first.isEmpty());
            QVERIFY(QFile::exists(cache.filePath(url)));
            // The second fetch must give identical bytes while the request counter stays at 1,
            // which shows it was answered from the stored file.
            QCOMPARE(fetchNow(cache, url), first);
            QCOMPARE(cache.networkRequests(), 1);
            // The size asked for is a box to cover, keeping proportions: 300 by 450 needs a factor
            // of 1/3 for the width and 2/9 for the height, and the larger one gives 100 by 150.
            QCOMPARE(ImageCache::decode(first, QSize(100, 100)).size(), QSize(100, 150));

            // Failures give nothing and leave nothing on disk.
            for (const QString& path : {QStringLiteral("/broken.png"), QStringLiteral("/missing.png")}) {
                // One reply has a body that is no image despite its declared type, the other is a
                // 404. Storing either would make the failure permanent, since later fetches read
                // the disk first.
                const QUrl bad(server.url(path));
                QVERIFY(fetchNow(cache, bad).isEmpty());
                QVERIFY(!QFile::exists(cache.filePath(bad)));
            }
        }
        // A new cache over the same folder (the next start) needs no network for a stored image.
        ImageCache again(network, dir);
        // Empties the server's record of earlier requests, so the check at the end sees only what
        // the new cache sends. The cache's own counter and the server's list then confirm each
        // other.
        server.clearRequests();
        QVERIFY(!fetchNow(again, QUrl(server.url(QStringLiteral("/p.png")))).isEmpty());
        QCOMPARE(again.networkRequests(), 0);
        QCOMPARE(server.requests().size(), 0);
    }

    // Posters come from their own workers: with every catalog worker busy, images still load from the
    // network and from disk.
    void imagesLoadWhileCatalogWorkersAreBusy() {
        TempHome home;
        test::ProviderServer server;
        QVERIFY(server.start());
        server.setPath(QStringLiteral("/p.png"), test::ProviderReply::text(png(30, 45), "image/png"));
        QNetworkAccessManager network;
        ImageCache cache(network, home.path() + QStringLiteral("/imagens"));
        const QUrl url(server.url(QStringLiteral("/p.png")));

        QThreadPool* workers = QThreadPool::globalInstance();
        std::atomic<bool> release = false;
        std::atomic<int> busy = 0;
        // One blocking task per thread fills the global pool completely. If the image cache did
        // its disk or decoding work there, its fetches would queue behind these tasks and time
        // out.
        for (int i = 0; i < workers->maxThreadCount(); ++i)
            workers->start([&] {
                ++busy;
                while (!release)
                    QThread::msleep(5);
            });
        // start only queues a task, so the test waits until each thread has reported itself busy.
        // Fetching sooner could find a free thread and prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return busy.load() == workers->maxThreadCount(); }, 10000));
        const QByteArray fromNetwork = fetchNow(cache, url);
        const QByteArray fromDisk = fetchNow(cache, url);
        // The workers loop until this flag is set, so it must come before waitForDone, which would
        // otherwise not return. The results are checked only afterwards, because a failed check
        // leaves the function at once while the tasks still refer to its locals.
        release = true;
        workers->waitForDone();
        QVERIFY(!fromNetwork.isEmpty());
        QCOMPARE(fromDisk, fromNetwork);
        QCOMPARE(cache.networkRequests(), 1);
    }

    void cancelledFetchesAreNotDownloaded() {
        TempHome home;
        test::ProviderServer server;
        QVERIFY(server.start());
        server.setPath(QStringLiteral("/p.png"), test::ProviderReply::text(png(10, 10), "image/png"));
        QNetworkAccessManager network;
        ImageCache cache(network, home.path() + QStringLiteral("/imagens"));
        // The flag is already true when the fetch starts, so this covers a request given up before
        // any work was done, such as a card scrolled out of view.
        auto cancelled = std::make_shared<std::atomic<bool>>(true);
        std::atomic<bool> done = false;
        // Starts non-empty, so the empty result below can only come from the callback. A cancelled
        // fetch still has to call back, or its caller would wait for ever.
        QByteArray got = "x";
        cache.fetch(QUrl(server.url(QStringLiteral("/p.png"))), cancelled, [&](QByteArray b) {
            got = b;
            done = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 30000));
        QVERIFY(got.isEmpty());
        QCOMPARE(cache.networkRequests(), 0);
    }
};

// Creates the application object that the event loop, the network classes and the image code need.
// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestHomeWidgets)
#include "test_widgets.moc"
