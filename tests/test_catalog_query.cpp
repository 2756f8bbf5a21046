// The category rail, the section lists and the home screen's short lists over a small catalog that has
// one of every awkward case: an adult-named category, an adult-flagged item, an item whose category is
// not in the list, accented and mixed-case names, equal ids. Also the search's title matcher.

#include "models/catalog_query.h"
#include "repositories/m3u_parser.h"
#include "shared/text_match.h"
#include "support/records.h"
#include "support/test_env.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

using namespace orbanix;

// Builds small catalogs in memory, wraps each in an IndexedCatalog and compares the ids that the
// query functions return, in order, with lists written out by hand or with a plain stable sort
// over the same data. Table-driven tests turn each row into a PlaylistState through stateFor, run
// one query and flatten the result with ids. The fixture index is built once before the tests and
// shared read-only, while tests about limits, repeated ids or large orderings build their own
// catalog first and index it afterwards. The matcher tests use Qt's own case-insensitive search as
// the reference.
Q_DECLARE_METATYPE(ContentSort)
Q_DECLARE_METATYPE(CatalogSection)

namespace {

// The expected lists in the tables below are worked out by hand from these values, so a change to
// a name, number, date, rating or category here has to be carried through to every affected row.
// The categories that the parental lock must drop are recognisable only by name: "Canais XXX",
// "Adulto" and "Séries +18" carry no flag of their own.
std::shared_ptr<const Catalog> fixtureCatalog() {
    auto c = std::make_shared<Catalog>();
    c->liveCategories = {test::category("c1", "Esportes"), test::category("c2", "Canais XXX"),
                         test::category("c3", "Notícias")};
    // Name, number and date each give a different order, and none is the catalog order, so a query
    // using the wrong key fails. By number the list starts ch2, ch3, ch1; by date it starts ch5,
    // ch2, ch3; by name it starts ch6, ch1, ch5.
    c->channels = {
        test::channel("ch1", {.name = "ESPN Brasil", .num = 3, .categoryId = "c1", .added = 100}),
        test::channel("ch2", {.name = "SporTV", .num = 1, .categoryId = "c1", .added = 300}),
        test::channel("ch3", {.name = "Hot Night", .num = 2, .categoryId = "c2", .added = 200}),
        test::channel("ch4", {.name = "Globo News", .num = 5, .categoryId = "c3", .added = 50}),
        test::channel("ch5",
                      {.name = "Flagged", .num = 4, .categoryId = "c3", .added = 400, .isAdult = true}),
        test::channel("ch6", {.name = "Ação Channel", .num = 6, .categoryId = "c3", .added = 10}),
        test::channel(
            "ch7",
            {.name = "zeta", .num = 7, .categoryId = "c9", .added = 20}), // category missing from the list
    };
    // Date, rating and name again give three different orders. mv4 has the best rating but sits in
    // the ordinary category m3, so under the lock it can drop out only through its own flag, while
    // mv3 drops out only through its category name.
    c->movieCategories = {test::category("m1", "Ação"), test::category("m2", "Adulto"),
                          test::category("m3", "Drama")};
    c->movies = {
        test::movie("mv1", {.name = "Matrix", .categoryId = "m1", .rating = 8.5, .added = 100}),
        test::movie("mv2", {.name = "alien", .categoryId = "m1", .rating = 7.0, .added = 300}),
        test::movie("mv3", {.name = "Noite Quente", .categoryId = "m2", .rating = 5.0, .added = 500}),
        test::movie(
            "mv4",
            {.name = "Flagged Film", .categoryId = "m3", .rating = 9.9, .added = 400, .isAdult = true}),
        test::movie("mv5", {.name = "Drama Bom", .categoryId = "m3", .rating = 6.0, .added = 200}),
    };
    c->seriesCategories = {test::category("s1", "Comédia"), test::category("s2", "Séries +18")};
    c->series = {
        test::series("sr1", {.name = "Friends", .categoryId = "s1", .rating = 9.0, .lastModified = 10}),
        test::series("sr2", {.name = "Adult Show", .categoryId = "s2", .rating = 8.0, .lastModified = 30}),
        test::series("sr3", {.name = "Chaves", .categoryId = "s1", .rating = 9.5, .lastModified = 20}),
    };
    return c;
}

// Filled by position in the tests, as in {hidden, favourites, recent, locked}. All four members
// have the same type, so swapping two of them still compiles and quietly tests something else.
struct StateRow {
    QStringList hidden, favourites, recent, locked;
};

// Puts one table row into the fields belonging to the section under test. Hidden categories are
// stored per section, so they are set first and copyWith then replaces just the named fields,
// leaving them in place.
PlaylistState stateFor(CatalogSection section, const StateRow& row) {
    PlaylistState s;
    s = s.withHiddenCategories(section, OrderedIdSet(row.hidden));
    switch (section) {
    // Only this section has a lock list. For movies and series row.locked is ignored, so those
    // tests pass it empty. Recents stay a plain list because their order is the recency order,
    // newest first.
    case CatalogSection::live:
        return s.copyWith({.favoriteChannels = OrderedIdSet(row.favourites),
                           .recentChannels = row.recent,
                           .lockedChannels = OrderedIdSet(row.locked)});
    case CatalogSection::movies:
        return s.copyWith({.favoriteMovies = OrderedIdSet(row.favourites), .recentMovies = row.recent});
    case CatalogSection::series:
        return s.copyWith({.favoriteSeries = OrderedIdSet(row.favourites), .recentSeries = row.recent});
    }
    // Each enumerator returns inside the switch, so this is reached only for a value outside the
    // enum; it also gives every path a return.
    return s;
}

// Reduces a result to its ids in result order, so a single QCOMPARE checks both which items came
// back and how they were sorted.
template <typename T> QStringList ids(const CatalogItems<T>& items) {
    QStringList out;
    for (const T& item : items) {
        // Series name their id field differently from channels and movies. The choice has to be
        // made at compile time, since the branch not taken names a member that T doesn't have.
        if constexpr (std::is_same_v<T, Series>)
            out << item.seriesId;
        else
            out << item.streamId;
    }
    return out;
}

// Reserved category ids that select a list across categories instead of one category.
// visibleCategories must put these same ids in the rail, because the tests pass them back to the
// queries as the category.
const QString kAll = QStringLiteral("__all__");
const QString kFav = QStringLiteral("__fav__");
const QString kRecent = QStringLiteral("__recent__");

} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test. A slot whose
// name ends in _data fills the table for the slot of the same name without the ending, so the two
// must be renamed together.
class TestCatalogQuery : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot by name before the first test, even when a single test is selected
    // on the command line, so index_ is set whenever a test body runs.
    void initTestCase() { index_ = std::make_shared<IndexedCatalog>(fixtureCatalog()); }

    void queryChannels_data() {
        // Rows are streamed in the order of these columns and must match their types. QFETCH in
        // the test body looks a column up by name, so the names here and the variables there have
        // to agree.
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<ContentSort>("sort");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("favourites");
        QTest::addColumn<QStringList>("recent");
        QTest::addColumn<QStringList>("locked");
        QTest::addColumn<QStringList>("expected");

        // Streaming needs a value with a type, so a bare {} can't stand for an empty list in a
        // row. String literals are turned into QString by Qt Test's own operator, which is why ""
        // fits the text columns.
        const QStringList none;
        // Sorts over every channel.
        QTest::newRow("name ascending, by code unit")
            << false << kAll << "" << ContentSort::nameAsc << none << none << none << none
            << QStringList{"ch6", "ch1", "ch5", "ch4", "ch3", "ch2", "ch7"};
        QTest::newRow("name descending")
            << false << kAll << "" << ContentSort::nameDesc << none << none << none << none
            << QStringList{"ch7", "ch2", "ch3", "ch4", "ch5", "ch1", "ch6"};
        QTest::newRow("number") << false << kAll << "" << ContentSort::number << none << none << none << none
                                << QStringList{"ch2", "ch3", "ch1", "ch5", "ch4", "ch6", "ch7"};
        // Channels have no rating to sort on, so the expected list is the same as for the number
        // sort.
        QTest::newRow("rating falls back to number")
            << false << kAll << "" << ContentSort::rating << none << none << none << none
            << QStringList{"ch2", "ch3", "ch1", "ch5", "ch4", "ch6", "ch7"};
        QTest::newRow("added, newest first")
            << false << kAll << "" << ContentSort::added << none << none << none << none
            << QStringList{"ch5", "ch2", "ch3", "ch1", "ch4", "ch7", "ch6"};

        // Parental lock.
        QTest::newRow("locked: adult category and adult flag out")
            << true << kAll << "" << ContentSort::number << none << none << none << none
            << QStringList{"ch2", "ch1", "ch4", "ch6", "ch7"};
        // Adds one locked id to the case above: ch4 goes as well, although neither its category
        // nor the channel itself is adult.
        QTest::newRow("locked: locked channel out")
            << true << kAll << "" << ContentSort::number << none << none << none << QStringList{"ch4"}
            << QStringList{"ch2", "ch1", "ch6", "ch7"};
        // The lock list counts only while blocked is true. Category c3 holds numbers 4, 5 and 6,
        // so ch5, ch4 and ch6 come back, the adult-flagged ch5 and the locked ch4 among them.
        QTest::newRow("unlocked: locked channel listed")
            << false << "c3"
            << "" << ContentSort::number << none << none << none << QStringList{"ch4"}
            << QStringList{"ch5", "ch4", "ch6"};
        QTest::newRow("locked: adult category lists nothing")
            << true << "c2"
            << "" << ContentSort::number << none << none << none << none << QStringList{};
        QTest::newRow("unlocked: adult category lists its channels")
            << false << "c2"
            << "" << ContentSort::number << none << none << none << none << QStringList{"ch3"};
        // Being a favourite does not get an item past the parental lock: ch3 is dropped for its
        // category and ch1 stays.
        QTest::newRow("locked: favourite in adult category out")
            << true << kFav << "" << ContentSort::number << none << QStringList{"ch3", "ch1"} << none << none
            << QStringList{"ch1"};
        QTest::newRow("unlocked: favourite in adult category listed")
            << false << kFav << "" << ContentSort::number << none << QStringList{"ch3", "ch1"} << none << none
            << QStringList{"ch3", "ch1"};

        // Hidden categories leave every list.
        QTest::newRow("hidden out of all")
            << false << kAll << "" << ContentSort::number << QStringList{"c1"} << none << none << none
            << QStringList{"ch3", "ch5", "ch4", "ch6", "ch7"};
        QTest::newRow("hidden out of favourites")
            << false << kFav << "" << ContentSort::number << QStringList{"c1"} << QStringList{"ch1", "ch4"}
            << none << none << QStringList{"ch4"};
        QTest::newRow("hidden out of recents")
            << false << kRecent << "" << ContentSort::number << QStringList{"c1"} << none
            << QStringList{"ch1", "ch4"} << none << QStringList{"ch4"};

        // Categories.
        QTest::newRow("one category")
            << false << "c1"
            << "" << ContentSort::nameAsc << none << none << none << none << QStringList{"ch1", "ch2"};
        // Items are found by their own category id, not through the category list, so ch7 can be
        // reached under c9 although the rail has no such entry.
        QTest::newRow("category missing from the list")
            << false << "c9"
            << "" << ContentSort::number << none << none << none << none << QStringList{"ch7"};
        QTest::newRow("unknown category")
            << false << "nope"
            << "" << ContentSort::number << none << none << none << none << QStringList{};
        // The id "gone" matches no channel and is skipped without leaving a gap. By name the order
        // would be ch1, ch4, ch2, so the result ch4, ch1, ch2 shows that the requested sort is not
        // applied to recents.
        QTest::newRow("recents by recency, whatever the sort")
            << false << kRecent << "" << ContentSort::nameAsc << none << none
            << QStringList{"ch4", "ch1", "gone", "ch2"} << none << QStringList{"ch4", "ch1", "ch2"};
        QTest::newRow("empty favourites")
            << false << kFav << "" << ContentSort::number << none << none << none << none << QStringList{};

        // Filter text.
        QTest::newRow("blank filter filters nothing")
            << false << "c1"
            << "   " << ContentSort::number << none << none << none << none << QStringList{"ch2", "ch1"};
        QTest::newRow("case-insensitive") << false << kAll << "NEWS" << ContentSort::number << none << none
                                          << none << none << QStringList{"ch4"};
        // Spaces around the filter are cut before matching: "  sport " finds SporTV, whose name
        // has no space at all.
        QTest::newRow("trimmed") << false << kAll << "  sport " << ContentSort::number << none << none << none
                                 << none << QStringList{"ch2"};
        // Only case is ignored. The plain letters in "acao" do not match "Ação Channel", while the
        // capitals in the next row do.
        QTest::newRow("accents not folded") << false << kAll << "acao" << ContentSort::number << none << none
                                            << none << none << QStringList{};
        QTest::newRow("accented capitals match") << false << kAll << "AÇÃO" << ContentSort::number << none
                                                 << none << none << none << QStringList{"ch6"};
        QTest::newRow("name only, not category") << false << kAll << "esportes" << ContentSort::number << none
                                                 << none << none << none << QStringList{};
        // The text filter applies to the recents too. ESPN Brasil has no "o", so ch1 drops out and
        // the other two keep their places.
        QTest::newRow("filter within recents")
            << false << kRecent << "o" << ContentSort::number << none << none
            << QStringList{"ch2", "ch4", "ch1"} << none << QStringList{"ch2", "ch4"};
    }

    void queryChannels() {
        QFETCH(bool, blocked);
        QFETCH(QString, category);
        QFETCH(QString, filter);
        QFETCH(ContentSort, sort);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, favourites);
        QFETCH(QStringList, recent);
        QFETCH(QStringList, locked);
        QFETCH(QStringList, expected);
        // The braces follow the member order of StateRow, which happens to match the column order
        // here; the other tests leave some members empty.
        const PlaylistState state = stateFor(CatalogSection::live, {hidden, favourites, recent, locked});
        // The orbanix:: prefix is needed: inside the class the plain name finds this test slot,
        // which hides the function being tested. The same holds for the other slots named after a
        // query.
        QCOMPARE(ids(orbanix::queryChannels(blocked, *index_, category, filter, sort, state)), expected);
    }

    void queryMovies_data() {
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("search");
        QTest::addColumn<ContentSort>("sort");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("favourites");
        QTest::addColumn<QStringList>("recent");
        QTest::addColumn<QStringList>("expected");

        const QStringList none;
        QTest::newRow("added") << false << kAll << "" << ContentSort::added << none << none << none
                               << QStringList{"mv3", "mv4", "mv2", "mv5", "mv1"};
        // Movies have no channel number, so this sort falls back to the date, newest first, and
        // the row expects exactly the list of the one above.
        QTest::newRow("number means added") << false << kAll << "" << ContentSort::number << none << none
                                            << none << QStringList{"mv3", "mv4", "mv2", "mv5", "mv1"};
        QTest::newRow("rating, best first") << false << kAll << "" << ContentSort::rating << none << none
                                            << none << QStringList{"mv4", "mv1", "mv2", "mv5", "mv3"};
        // Compared by raw code units, "alien" would come last because lower-case letters follow
        // capitals. Expecting mv2 first shows that names are lower-cased before they are compared.
        QTest::newRow("name ascending, case-insensitive")
            << false << kAll << "" << ContentSort::nameAsc << none << none << none
            << QStringList{"mv2", "mv5", "mv4", "mv1", "mv3"};
        QTest::newRow("name descending") << false << kAll << "" << ContentSort::nameDesc << none << none
                                         << none << QStringList{"mv3", "mv1", "mv4", "mv5", "mv2"};
        QTest::newRow("locked: adult category and flag out")
            << true << kAll << "" << ContentSort::added << none << none << none
            << QStringList{"mv2", "mv5", "mv1"};
        QTest::newRow("hidden category") << false << kAll << "" << ContentSort::added << QStringList{"m1"}
                                         << none << none << QStringList{"mv3", "mv4", "mv5"};
        QTest::newRow("search") << false << kAll << " MAT " << ContentSort::added << none << none << none
                                << QStringList{"mv1"};
        // Filtering and sorting combine: "a" occurs in Matrix, alien, Flagged Film and Drama Bom
        // but not in Noite Quente, so mv3 is missing and the rest come back by name.
        QTest::newRow("search with sort") << false << kAll << "a" << ContentSort::nameAsc << none << none
                                          << none << QStringList{"mv2", "mv5", "mv4", "mv1"};
        QTest::newRow("favourites") << false << kFav << "" << ContentSort::nameAsc << none
                                    << QStringList{"mv1", "mv3"} << none << QStringList{"mv1", "mv3"};
        QTest::newRow("locked: adult favourite out")
            << true << kFav << "" << ContentSort::nameAsc << none << QStringList{"mv1", "mv3"} << none
            << QStringList{"mv1"};
        // By rating the order would be mv1, mv2, mv5. The row expects the exact reverse, so
        // applying the sort to recents would fail here.
        QTest::newRow("recents by recency")
            << false << kRecent << "" << ContentSort::rating << none << none
            << QStringList{"mv5", "mv2", "mv1"} << QStringList{"mv5", "mv2", "mv1"};
        QTest::newRow("one category")
            << false << "m1"
            << "" << ContentSort::rating << none << none << none << QStringList{"mv1", "mv2"};
    }

    void queryMovies() {
        QFETCH(bool, blocked);
        QFETCH(QString, category);
        QFETCH(QString, search);
        QFETCH(ContentSort, sort);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, favourites);
        QFETCH(QStringList, recent);
        QFETCH(QStringList, expected);
        const PlaylistState state = stateFor(CatalogSection::movies, {hidden, favourites, recent, {}});
        // The argument order differs from queryChannels: the search text comes last and can be
        // left out, as later tests do.
        QCOMPARE(ids(orbanix::queryMovies(blocked, *index_, category, sort, state, search)), expected);
    }

    void querySeries_data() {
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("category");
        QTest::addColumn<ContentSort>("sort");
        QTest::addColumn<QStringList>("recent");
        QTest::addColumn<QStringList>("expected");

        // For series the date key is lastModified: 30, 20 and 10 give sr2, sr3, sr1.
        QTest::newRow("added means last modified")
            << false << kAll << ContentSort::added << QStringList{} << QStringList{"sr2", "sr3", "sr1"};
        QTest::newRow("number means last modified")
            << false << kAll << ContentSort::number << QStringList{} << QStringList{"sr2", "sr3", "sr1"};
        QTest::newRow("rating") << false << kAll << ContentSort::rating << QStringList{}
                                << QStringList{"sr3", "sr1", "sr2"};
        // sr2 is named "Adult Show", but it is its category, "Séries +18", that takes it out; the
        // remaining two sort as Chaves, then Friends.
        QTest::newRow("locked: +18 category out")
            << true << kAll << ContentSort::nameAsc << QStringList{} << QStringList{"sr3", "sr1"};
        QTest::newRow("recents") << false << kRecent << ContentSort::nameAsc << QStringList{"sr1", "sr2"}
                                 << QStringList{"sr1", "sr2"};
        QTest::newRow("locked recents")
            << true << kRecent << ContentSort::nameAsc << QStringList{"sr1", "sr2"} << QStringList{"sr1"};
    }

    void querySeries() {
        QFETCH(bool, blocked);
        QFETCH(QString, category);
        QFETCH(ContentSort, sort);
        QFETCH(QStringList, recent);
        QFETCH(QStringList, expected);
        const PlaylistState state = stateFor(CatalogSection::series, {{}, {}, recent, {}});
        QCOMPARE(ids(orbanix::querySeries(blocked, *index_, category, sort, state)), expected);
    }

    // A result refers to the items of the catalog and does not copy them, and it holds a shared
    // owner that keeps the catalog alive for as long as the list is in use.
    void resultsPointIntoTheSharedCatalog() {
        const ChannelList list = orbanix::queryChannels(false, *index_, kAll, {}, ContentSort::number, {});
        QCOMPARE(list.size(), 7);
        // The lowest number is 1, on ch2, which is the second entry of the catalog. Comparing
        // addresses instead of values is what tells a reference from an equal copy.
        QCOMPARE(&list[0], &index_->catalog().channels[1]);
        QCOMPARE(list.owner().get(), &index_->catalog());
    }

    void visibleCategories_data() {
        QTest::addColumn<CatalogSection>("section");
        QTest::addColumn<QStringList>("recent");
        QTest::addColumn<QStringList>("hidden");
        // Each rail entry is flattened to its id and count, so one list comparison covers the
        // order, the presence and the number shown. Only the recents entry is expected to carry a
        // count; the rest stay at 0.
        QTest::addColumn<QStringList>("expected"); // id=count
        QTest::newRow("no recents, adult category stays")
            << CatalogSection::live << QStringList{} << QStringList{}
            << QStringList{"__all__=0", "__fav__=0", "c1=0", "c2=0", "c3=0"};
        // The count is the length of the stored recents list: "ch1" and "gone" give 2, although a
        // query for the recents would list a single channel. With no recents the entry is left out
        // altogether, as in the row above.
        QTest::newRow("recents counted even when gone")
            << CatalogSection::live << QStringList{"ch1", "gone"} << QStringList{}
            << QStringList{"__all__=0", "__recent__=2", "__fav__=0", "c1=0", "c2=0", "c3=0"};
        QTest::newRow("hidden left out")
            << CatalogSection::movies << QStringList{"mv1"} << QStringList{"m2", "m3"}
            << QStringList{"__all__=0", "__recent__=1", "__fav__=0", "m1=0"};
        QTest::newRow("series section") << CatalogSection::series << QStringList{} << QStringList{"s1"}
                                        << QStringList{"__all__=0", "__fav__=0", "s2=0"};
    }

    void visibleCategories() {
        QFETCH(CatalogSection, section);
        QFETCH(QStringList, recent);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, expected);
        const PlaylistState state = stateFor(section, {hidden, {}, recent, {}});
        // The labels are passed as all, favourites, recents, while the rail shows recents before
        // favourites. Three strings in a row are easy to mix up, hence the name checks below.
        // There is no blocked argument, so adult categories stay in the rail.
        const QList<ContentCategory> rail =
            orbanix::visibleCategories("Todos", index_->catalog(), "Favoritos", "Recentes", section, state);
        QStringList got;
        for (const ContentCategory& c : rail)
            got << QStringLiteral("%1=%2").arg(c.categoryId).arg(c.count);
        QCOMPARE(got, expected);
        // The indexing is within range because the QCOMPARE above leaves the function when the
        // list differs, and each expected list has at least the all and favourites entries.
        QCOMPARE(rail[0].categoryName, QStringLiteral("Todos"));
        // Recents take position 1 when there are any and push favourites to position 2.
        QCOMPARE(rail[recent.isEmpty() ? 1 : 2].categoryName, QStringLiteral("Favoritos"));
        if (!recent.isEmpty()) QCOMPARE(rail[1].categoryName, QStringLiteral("Recentes"));
    }

    void homeLists_data() {
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("locked");
        QTest::addColumn<QStringList>("favourites");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("by number") << false << QStringList{} << QStringList{}
                                   << QStringList{"ch4", "ch2", "ch3"} << QStringList{"ch2", "ch3", "ch4"};
        // Unlike the queries for the kFav and kRecent lists, the home lists keep channels whose
        // category is hidden: ch2 is in c1 and ch4 in c3, and both remain.
        QTest::newRow("hidden category does not filter")
            << false << QStringList{"c1", "c3"} << QStringList{} << QStringList{"ch4", "ch2"}
            << QStringList{"ch2", "ch4"};
        // Four favourites, three reasons to drop one: ch1 is on the lock list, ch3 is in an adult
        // category and ch5 is flagged. Only ch2 is left.
        QTest::newRow("locked: adult category, flag and lock out")
            << true << QStringList{} << QStringList{"ch1"} << QStringList{"ch1", "ch2", "ch3", "ch5"}
            << QStringList{"ch2"};
        QTest::newRow("unlocked: all listed")
            << false << QStringList{} << QStringList{"ch1"} << QStringList{"ch1", "ch2", "ch3", "ch5"}
            << QStringList{"ch2", "ch3", "ch1", "ch5"};
    }

    void homeLists() {
        QFETCH(bool, blocked);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, locked);
        QFETCH(QStringList, favourites);
        QFETCH(QStringList, expected);
        // Each row is used twice: its ids serve first as favourites, expected by number, and then
        // as recents.
        const PlaylistState favState = stateFor(CatalogSection::live, {hidden, favourites, {}, locked});
        QCOMPARE(ids(orbanix::favoriteChannels(blocked, *index_, favState)), expected);

        // The recent list filters the same way but keeps recency order.
        const PlaylistState recentState = stateFor(CatalogSection::live, {hidden, {}, favourites, locked});
        // Derives the second expectation from the first by keeping the surviving ids in the order
        // they were given. In the row "by number" the favourites ch4, ch2, ch3 give ch2, ch3, ch4
        // by number but ch4, ch2, ch3 by recency.
        QStringList inRecencyOrder;
        for (const QString& id : favourites)
            if (expected.contains(id)) inRecencyOrder << id;
        QCOMPARE(ids(orbanix::recentChannels(blocked, *index_, recentState)), inRecencyOrder);
    }

    void recentChannelsTakesLastChannelOfAnIdAndStopsAtTwelve() {
        auto c = std::make_shared<Catalog>();
        c->liveCategories = {test::category("c1", "Geral")};
        for (int i = 0; i < 20; ++i)
            c->channels.append(test::channel(
                QString::number(i),
                {.name = QStringLiteral("Canal %1").arg(i), .num = i, .categoryId = "c1", .added = i}));
        // Repeats the id "3" at the end of the catalog with another name, so looking the id up has
        // two candidates and the later one must win.
        c->channels.append(test::channel("3", {.name = "Canal 3 (novo)", .num = 99, .categoryId = "c1"}));
        const IndexedCatalog index(c);

        QStringList recent;
        for (int i = 19; i >= 0; --i)
            recent << QString::number(i);
        // Puts an unknown id among the first twelve entries: 19, 18, gone, 17 and so on.
        recent.insert(2, "gone");
        const PlaylistState state = stateFor(CatalogSection::live, {{}, {}, recent, {}});
        const ChannelList list = orbanix::recentChannels(false, index, state);
        QCOMPARE(list.size(), 12);
        QCOMPARE(ids(list).first(), QStringLiteral("19"));
        // Twelve channels from 19 down end at 8. If the unknown id used up one of the twelve
        // places, the list would be shorter or end at 9, so the limit has to count channels found,
        // not ids read.
        QCOMPARE(ids(list).last(), QStringLiteral("8"));

        // The long list stops before it reaches id 3, so the repeated id needs a query of its own.
        const PlaylistState onlyThree = stateFor(CatalogSection::live, {{}, {}, {"3"}, {}});
        QCOMPARE(orbanix::recentChannels(false, index, onlyThree).first().name,
                 QStringLiteral("Canal 3 (novo)"));
    }

    void recentlyAddedStopsAtTwenty() {
        auto c = std::make_shared<Catalog>();
        c->movieCategories = {test::category("m1", "Filmes"), test::category("m2", "XXX")};
        c->seriesCategories = {test::category("s1", "Séries")};
        for (int i = 0; i < 30; ++i) {
            // Every third movie, ten of the thirty, goes into the adult category, which leaves
            // exactly twenty that may be listed under the lock.
            c->movies.append(test::movie(
                QString::number(i), {.name = "Filme", .categoryId = i % 3 == 0 ? "m2" : "m1", .added = i}));
            c->series.append(test::series(QString::number(i),
                                          {.name = "Série", .categoryId = "s1", .lastModified = 1000 - i}));
        }
        const IndexedCatalog index(c);
        // The filter must run before the limit. Taking the twenty newest first, ids 29 to 10, and
        // then dropping the six multiples of 3 among them would leave fourteen.
        const MovieList movies = orbanix::recentlyAddedMovies(true, index, {});
        QCOMPARE(movies.size(), 20);
        QCOMPARE(movies.first().streamId, QStringLiteral("29"));
        for (const Movie& m : movies)
            QCOMPARE_NE(m.categoryId, QStringLiteral("m2"));
        const SeriesList series = orbanix::recentlyAddedSeries(false, index, {});
        // All thirty series may be listed, so here it is the limit itself that is tested. Dates
        // fall as the id rises, which makes 0 the newest and 19 the twentieth.
        QCOMPARE(series.size(), 20);
        QCOMPARE(series.first().seriesId, QStringLiteral("0"));
        QCOMPARE(series.pointers().back()->seriesId, QStringLiteral("19"));
    }

    // An empty catalog with a default state must give empty results, not fail, for a filtered and
    // sorted query as well as for recents. The rail still has its two fixed entries, all and
    // favourites.
    void emptyCatalog() {
        const auto empty = IndexedCatalog::empty();
        QVERIFY(orbanix::queryChannels(true, *empty, kAll, "x", ContentSort::nameAsc, {}).isEmpty());
        QVERIFY(orbanix::queryMovies(false, *empty, kRecent, ContentSort::added, {}).isEmpty());
        QCOMPARE(
            orbanix::visibleCategories("a", empty->catalog(), "f", "r", CatalogSection::series, {}).size(),
            2);
    }

    // Sorting by name orders by the whole lower-cased name, code unit by code unit, equal names in catalog
    // order, however many names share a long start.
    void nameOrderAgreesWithWholeNameComparison_data() {
        QTest::addColumn<QStringList>("names");
        // Lower-cased, the names at positions 0 and 5 are equal and keep their catalog order, and
        // a name comes before the longer ones it starts. The expected order is 4, 3, 2, 0, 5, 6,
        // 1.
        QTest::newRow("shared long starts") << QStringList{"PT | RTP 1", "PT | RTP 2", "PT | RTP",   "PT | ",
                                                           "PT |",       "pt | rtp 1", "PT | RTP 10"};
        // Lengths run from 0 to 9 over one common start, so length alone decides the order: the
        // empty name first, the two equal eight-letter names in catalog order, and the nine-letter
        // one last.
        QTest::newRow("a name that starts others")
            << QStringList{"abcdefgh", "abcd", "abcdefg", "abcde", "abc", "", "abcdefghi", "abcdefgh"};
        QTest::newRow("equal names") << QStringList{"Same", "same", "SAME", "Same", "Other", "same"};
        QTest::newRow("accents and a lower case that grows")
            << QStringList{"İstanbul", "istanbul", "Ação", "AÇÃO", "Zeta", "émile", "Émile", "Ωmega"};
        // The lengths are passed explicitly because fromUtf16 would otherwise stop at the first
        // zero. A zero is an ordinary code unit here, so "ab" comes before "ab" with a zero after
        // it, and treating the shorter name as zero-padded would wrongly make them equal.
        QTest::newRow("zero code units")
            << QStringList{QString::fromUtf16(u"ab\0c", 4), u"ab"_qs, QString::fromUtf16(u"ab\0", 3),
                           QString::fromUtf16(u"ab\0\0\0\0x", 7), QString::fromUtf16(u"ab\0\0\0\0", 6)};
        QStringList generated;
        // A fixed seed makes every run use the same names, so a failure can be repeated. Five
        // characters and lengths from 0 to 14 give many equal names and shared starts.
        QRandomGenerator random(7);
        const QString alphabet = u"aAb |"_qs;
        // Enough of them that a catalog's movies are indexed on a thread beside the channels.
        for (int i = 0; i < 25000; ++i) {
            QString name;
            for (int n = int(random.bounded(15)); n > 0; --n)
                name += alphabet[random.bounded(int(alphabet.size()))];
            generated << name;
        }
        QTest::newRow("random names over a small alphabet") << generated;
        QStringList corpus;
        const QByteArray bytes = test::readFile(test::corpusDir() + u"/m3u/all-streams-concatenated.m3u"_qs);
        for (const Channel& c : M3uParser::parseM3u(bytes).channels)
            corpus << c.name;
        QTest::newRow("corpus channel names") << corpus;
    }
    void nameOrderAgreesWithWholeNameComparison() {
        QFETCH(QStringList, names);
        auto c = std::make_shared<Catalog>();
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The id is the position in the names list, so an id can be turned back into its name
            // and stable order can be read straight from the result. No category is declared for
            // these items; they are listed all the same, as ch7 is in the fixture.
            c->channels.append(
                test::channel(QString::number(i), {.name = names[i], .num = int(i), .categoryId = "c1"}));
            c->movies.append(test::movie(QString::number(i), {.name = names[i], .categoryId = "m1"}));
        }
        QStringList expected;
        for (qsizetype i = 0; i < names.size(); ++i)
            expected << QString::number(i);
        // Starts from catalog order and sorts stably, which is what defines the expected place of
        // equal names. It is slow, since it lower-cases both names at each comparison, but it
        // shares no shortcut with the code under test.
        std::stable_sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
            // The views carry their lengths, so zero code units take part in the comparison. The
            // lower-cased strings are named variables because the views point into them and need
            // them alive until the comparison is done.
            const QString ka = names[a.toInt()].toLower(), kb = names[b.toInt()].toLower();
            return std::u16string_view(reinterpret_cast<const char16_t*>(ka.utf16()), size_t(ka.size())) <
                   std::u16string_view(reinterpret_cast<const char16_t*>(kb.utf16()), size_t(kb.size()));
        });
        const IndexedCatalog index(c);
        // The names are being prepared in the background while the first queries want them.
        std::jthread preparing([&index] { index.prepareNames(); });
        QCOMPARE(ids(orbanix::queryChannels(false, index, kAll, "", ContentSort::nameAsc, {})), expected);
        QCOMPARE(ids(orbanix::queryMovies(false, index, kAll, ContentSort::nameAsc, {})), expected);
    }

    // Numbers, dates and ratings order as plain comparisons do (ratings best first with NaN last, dates
    // newest first, numbers ascending), equal values in catalog order, over values with many repeats and
    // the awkward ones: negative, zero and minus zero, infinities, the extremes of a 64-bit date.
    void numberDateAndRatingOrdersAgreeWithPlainComparison() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // NaN appears twice and both zeros are present. The zeros compare equal, so their items
        // must stay in catalog order and not be split by sign.
        const QList<double> ratings = {nan, -0.0, 0.0, 7.5, 7.5, -1.0, inf, -inf, 10.0, 0.1, 2.5, nan};
        // The smallest and largest 64-bit values catch an ordering that negates or subtracts
        // dates, where the result would overflow, and the negative ones catch a comparison of the
        // raw bits as unsigned.
        const QList<int64_t> dates = {0,
                                      -5,
                                      1700000000,
                                      1700000000,
                                      std::numeric_limits<int64_t>::max(),
                                      std::numeric_limits<int64_t>::min(),
                                      1,
                                      -1,
                                      42};
        const QList<int> numbers = {
            0, -3, 7, 7, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1, 2};
        auto c = std::make_shared<Catalog>();
        // With 2000 items drawn from at most twelve values, each value repeats often, so the order
        // among equal items is tested as heavily as the order between values.
        QRandomGenerator random(11);
        const int count = 2000;
        for (int i = 0; i < count; ++i) {
            const double rating = ratings[random.bounded(int(ratings.size()))];
            const int64_t date = dates[random.bounded(int(dates.size()))];
            c->channels.append(
                test::channel(QString::number(i), {.name = u"c"_qs,
                                                   .num = numbers[random.bounded(int(numbers.size()))],
                                                   .categoryId = "c1",
                                                   .added = date}));
            c->movies.append(test::movie(
                QString::number(i), {.name = u"m"_qs, .categoryId = "m1", .rating = rating, .added = date}));
        }
        // Sorts positions, not items, with a comparison that takes two positions. Beginning at 0,
        // 1, 2 and sorting stably leaves equal values in catalog order, and the positions are also
        // the ids.
        auto ordered = [&](auto less) {
            QList<int> order(count);
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), less);
            QStringList out;
            for (int i : order)
                out << QString::number(i);
            return out;
        };
        // NaN compares false with everything, which would break the consistent ordering that
        // stable_sort requires. Mapping it to minus infinity puts it at the end, tied with real
        // minus infinities, so those two kinds are expected mixed together in catalog order.
        const auto key = [inf](double r) { return std::isnan(r) ? -inf : r; };
        const IndexedCatalog index(c);
        QCOMPARE(ids(orbanix::queryMovies(false, index, kAll, ContentSort::rating, {})),
                 ordered([&](int a, int b) { return key(c->movies[a].rating) > key(c->movies[b].rating); }));
        QCOMPARE(ids(orbanix::queryMovies(false, index, kAll, ContentSort::added, {})),
                 ordered([&](int a, int b) { return c->movies[a].added > c->movies[b].added; }));
        QCOMPARE(ids(orbanix::queryChannels(false, index, kAll, "", ContentSort::number, {})),
                 ordered([&](int a, int b) { return c->channels[a].num < c->channels[b].num; }));
        QCOMPARE(ids(orbanix::queryChannels(false, index, kAll, "", ContentSort::added, {})),
                 ordered([&](int a, int b) { return c->channels[a].added > c->channels[b].added; }));
    }

    // The search's matcher answers exactly as Qt's case-insensitive search, on every corpus title.
    void titleMatchingAgreesWithQt_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("expected");
        // Beyond plain case, the rows cover a needle longer than the title, an empty title,
        // characters outside the basic plane that take two code units, and a restart: in "aaab"
        // the match for "aab" fails at position 0 and succeeds at 1. "hd " must not match, so the
        // matcher keeps a typed trailing space.
        const struct {
            const char16_t* title;
            const char16_t* typed;
            bool expected;
        } rows[] = {
            {u"Globo HD", u"glo", true},
            {u"Globo HD", u"GLOBO h", true},
            {u"Globo HD", u"hd ", false},
            {u"TV", u"TV Brasil", false},
            {u"São Paulo", u"SÃO", true},
            {u"SÃO PAULO", u"são p", true},
            {u"ESPAÇO", u"espaço", true},
            {u"\u212Aids Channel", u"kids", true},  // Kelvin sign folds to k
            {u"Cla\u017F\u017Fic", u"class", true}, // long s folds to s
            {u"\U0001F3AC Filmes", u"filmes", true},
            {u"\U0001F3AC Filmes", u"\U0001F3AC f", true},
            {u"ΣΟΦΙΑ", u"σοφια", true},
            {u"aaab", u"aab", true},
            {u"", u"ab", false},
        };
        for (const auto& r : rows)
            QTest::newRow(
                QString::fromUtf16(r.title).append(u" / ").append(QString::fromUtf16(r.typed)).toUtf8())
                << QString::fromUtf16(r.title) << QString::fromUtf16(r.typed) << r.expected;
    }
    void titleMatchingAgreesWithQt() {
        QFETCH(QString, title);
        QFETCH(QString, typed);
        QFETCH(bool, expected);
        // The matcher expects its needle already folded, so the typed text is folded once and can
        // then be used against many titles.
        const QString needle = foldedNeedle(typed);
        QCOMPARE(containsIgnoringCase(title, needle), expected);
        // Checks the reference as well as the matcher, so a row whose expected value disagrees
        // with Qt fails here.
        QCOMPARE(title.contains(needle, Qt::CaseInsensitive), expected);
    }
    void titleMatchingOverTheCorpus() {
        const QByteArray bytes = test::readFile(test::corpusDir() + u"/m3u/all-streams-concatenated.m3u"_qs);
        const M3uResult list = M3uParser::parseM3u(bytes);
        // Without this an unreadable or nearly empty corpus would pass, since the loops below
        // would have little or nothing to compare.
        QVERIFY(list.channels.size() > 10000);
        const QStringList typed = {u"hd"_qs, u"TV"_qs,    u"news"_qs,   u"Sport 2"_qs, u"fm"_qs, u"ção"_qs,
                                   u"é"_qs,  u"канал"_qs, u"(720p)"_qs, u"k"_qs,       u"1"_qs,  u"zzqx"_qs};
        int found = 0;
        for (const QString& t : typed) {
            const QString needle = foldedNeedle(t);
            for (const Channel& c : list.channels) {
                const bool want = c.name.contains(needle, Qt::CaseInsensitive);
                // Compared by hand so that a failure names the text and the title that disagree.
                // QFAIL returns from the test, so the first mismatch ends the run.
                if (containsIgnoringCase(c.name, needle) != want)
                    QFAIL(qPrintable(u"\"%1\" in \"%2\""_qs.arg(t, c.name)));
                found += want;
            }
        }
        // Two matchers that both found nothing would agree too. The count is over pairs of typed
        // text and title, so a title matched by three texts counts three times.
        QVERIFY(found > 1000);
    }

private:
    // Set once in initTestCase and const from then on, so no test can change what another sees.
    std::shared_ptr<const IndexedCatalog> index_;
};

QTEST_GUILESS_MAIN(TestCatalogQuery)
#include "test_catalog_query.moc"
