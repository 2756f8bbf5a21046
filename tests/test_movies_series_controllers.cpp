// The movies and series sections and their detail pages, headless: a playlist's catalog cached on disk, a
// local provider answering detail requests, the real state holders and navigator, the controllers
// observed through their signals and models.

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/settings_cubit.h"
#include "movies_controller.h"
#include "movies_detail_controller.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/secret_box.h"
#include "repositories/xtream_client.h"
#include "series_controller.h"
#include "series_detail_controller.h"
#include "support/provider_server.h"
#include "support/records.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace orbanix;
using namespace std::chrono_literals;
using orbanix::test::await;
using orbanix::test::ProviderReply;
using orbanix::test::ProviderServer;
using orbanix::test::TempHome;
using orbanix::ui::MovieDetailController;
using orbanix::ui::MoviesController;
using orbanix::ui::PosterModel;
using orbanix::ui::SeriesController;
using orbanix::ui::SeriesDetailController;

namespace {

// The clock of these tests. The adult gate and the catalog repository receive it as a function and
// the marks count back from it, so results do not depend on the day of the run.
const QDateTime kNow(QDate(2026, 3, 10), QTime(15, 7, 30));
const QString kSite = QStringLiteral("https://videos.example.com");

// The poster address comes from the id, and `added` decides the newest-first order; its small
// numbers matter just relative to each other.
Movie movie(const QString& id, const QString& name, const QString& category, double rating, int64_t added) {
    return test::movie(id, {.name = name,
                            .streamIcon = QStringLiteral("http://img.invalid/") + id + QStringLiteral(".jpg"),
                            .categoryId = category,
                            .containerExtension = QStringLiteral("mkv"),
                            .rating = rating,
                            .added = added});
}

// The cover is "s" plus the id, so series s1 has ".../ss1.jpg", the address playingAnEpisode()
// expects as the poster.
Series series(const QString& id, const QString& name) {
    return test::series(id, {.name = name,
                             .cover = QStringLiteral("http://img.invalid/s") + id + QStringLiteral(".jpg"),
                             .categoryId = QStringLiteral("20")});
}

// Tests reach into these lists by position, such as movies[1] for m2 and series[0] for s1, so new
// entries belong at the end. A new movie also changes the expected lists and counts of the grid
// tests.
Catalog sampleCatalog() {
    Catalog c;
    c.movieCategories = {
        ContentCategory{.categoryId = QStringLiteral("10"), .categoryName = QStringLiteral("Ação")},
        ContentCategory{.categoryId = QStringLiteral("11"), .categoryName = QStringLiteral("Drama")},
        ContentCategory{.categoryId = QStringLiteral("12"), .categoryName = QStringLiteral("Adultos XXX")}};
    // m4 has the highest `added` value but sits in the adult category. It would head the
    // newest-first list if the gate let it through, which makes a leak easy to see.
    c.movies = {movie(QStringLiteral("m1"), QStringLiteral("Zorro"), QStringLiteral("10"), 6.5, 1000),
                movie(QStringLiteral("m2"), QStringLiteral("Amanhecer"), QStringLiteral("11"), 8.1, 3000),
                movie(QStringLiteral("m3"), QStringLiteral("Bravura"), QStringLiteral("10"), 7.2, 2000),
                movie(QStringLiteral("m4"), QStringLiteral("Noite"), QStringLiteral("12"), 5.0, 4000)};
    c.seriesCategories = {
        ContentCategory{.categoryId = QStringLiteral("20"), .categoryName = QStringLiteral("Séries")}};
    c.series = {series(QStringLiteral("s1"), QStringLiteral("Casa")),
                series(QStringLiteral("s2"), QStringLiteral("Mar"))};
    c.syncedAt = kNow.addSecs(-3600);
    return c;
}

// Position and duration are in milliseconds. A larger minutesAgo makes an older mark. The playlist
// id is not set here, so a test that passes the mark to saveMark() fills it in first.
WatchMark mark(const QString& key, int64_t position, int64_t duration, int minutesAgo = 0,
               const std::optional<QString>& seriesId = std::nullopt) {
    return test::watchMark(key, {.label = QStringLiteral("x"),
                                 .positionMs = position,
                                 .durationMs = duration,
                                 .updatedAt = kNow.addSecs(-60 * minutesAgo),
                                 .seriesId = seriesId});
}

struct Ep {
    QString id;
    int num;
    QString title;
};

// What each episode of an answer says in its own `season` field: its group's number, nothing, or 1 (as
// panels that copy the first season's value do).
enum class SeasonField { group, missing, alwaysOne };

// A get_series_info answer with the seasons in the order given.
QByteArray seriesInfo(const QList<std::pair<int, QList<Ep>>>& seasons,
                      const QString& rating = QStringLiteral("7.4"), SeasonField field = SeasonField::group) {
    // The "seasons" array stays empty, so season numbers can come just from the keys of "episodes"
    // or from the episodes' own fields. The director holds two blanks to show that a blank value
    // gets no line.
    QByteArray out =
        R"({"seasons":[],"info":{"name":"Casa","plot":"Uma família.","genre":"Drama","director":"  ",)"
        R"("cast":"Ana","releaseDate":"2020-01-01","rating":")" +
        rating.toUtf8() + R"("},"episodes":{)";
    bool firstSeason = true;
    // Groups are written in the order given and not sorted, so a test can hand the page seasons
    // out of order.
    for (const auto& [number, episodes] : seasons) {
        out += (firstSeason ? "\"" : ",\"") + QByteArray::number(number) + "\":[";
        firstSeason = false;
        bool first = true;
        for (const Ep& e : episodes) {
            // The field brings its own trailing comma, so leaving it out still gives valid JSON.
            const QString season = field == SeasonField::missing ? QString()
                                   : field == SeasonField::alwaysOne
                                       ? QStringLiteral(R"("season":1,)")
                                       : QStringLiteral(R"("season":%1,)").arg(number);
            // "%3" stands twice, in the title and in the plot, and a single arg() call fills both.
            // The season text goes in last as "%4".
            out += (first ? "" : ",") + QStringLiteral(R"({"id":"%1","episode_num":%2,"title":"%3",)"
                                                       R"("container_extension":"mp4",%4)"
                                                       R"("info":{"plot":"Sobre %3"}})")
                                            .arg(e.id)
                                            .arg(e.num)
                                            .arg(e.title)
                                            .arg(season)
                                            .toUtf8();
            first = false;
        }
        out += ']';
    }
    // Closes the "episodes" object and then the whole answer. With no seasons the result is still
    // valid JSON with an empty "episodes".
    return out + "}}";
}

// Seasons 2, 1 and 10 as the provider lists them.
QByteArray threeSeasons(SeasonField field = SeasonField::group) {
    // The order 2, 1, 10 is neither numeric nor alphabetical (1, 10, 2), so a page showing 1, 2,
    // 10 must have sorted by number. The title "S02E02" is a bare code, to test titles that say
    // nothing.
    return seriesInfo({{2, {{"e21", 1, "Volta"}, {"e22", 2, "S02E02"}}},
                       {1, {{"e11", 1, "Início"}, {"e12", 2, "Meio"}, {"e13", 3, "Fim"}}},
                       {10, {{"e101", 1, "Última"}}}},
                      QStringLiteral("7.4"), field);
}

// The state holders of one loaded configuration over a private data directory, the English texts, and a
// local provider for the details.
struct Fixture {
    // Declared first and so destroyed last: the store and the key file below live in this
    // directory.
    TempHome home;
    LocalStore store{home.path() + QStringLiteral("/data")};
    // The key is kept in a file of the private directory, so the test neither needs nor touches
    // the keyring of the user's desktop.
    SecretBox box{{.keyFilePath = home.path() + QStringLiteral("/secret.key"), .useSecretService = false}};
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    ProviderServer server;
    // Held by pointer because they are built in the constructor's body, one upon the other: the
    // catalog state holder needs both repositories.
    std::unique_ptr<ConfigRepository> config;
    std::unique_ptr<CatalogRepository> repository;
    std::unique_ptr<CatalogCubit> catalog;
    // Empty until open() has made a playlist active. deps() dereferences it, so open() has to come
    // first.
    std::unique_ptr<SettingsCubit> settings;
    AdultGateCubit gate{[] { return kNow; }};
    LocalizationCubit strings{test::stringsOf(QStringLiteral("en"))};
    Navigator navigator;
    ScreenContext screen{strings, navigator};
    Playlist playlist;
    // The page requests the navigator received, in order. Tests read from them what a controller
    // asked to open.
    QList<VodPlayerPage> vodPages;
    QList<MovieDetailPage> moviePages;
    QList<SeriesDetailPage> seriesPages;
    QList<QUrl> opened;

    // The server is started before its host is copied into the playlist, and the configuration is
    // loaded before anything is added to it.
    Fixture() {
        server.setCredentials(QStringLiteral("user1"), QStringLiteral("pass1"));
        server.start();
        config = std::make_unique<ConfigRepository>(store, box);
        await(config->load());
        repository = std::make_unique<CatalogRepository>(store, xtream, m3u, [] { return kNow; });
        catalog = std::make_unique<CatalogCubit>(*repository, *config);
        playlist.kind = PlaylistKind::xtream;
        playlist.host = server.host();
        playlist.username = QStringLiteral("user1");
        playlist.password = QStringLiteral("pass1");
        playlist.name = QStringLiteral("Casa");
        playlist.createdAt = kNow.addDays(-30);
        // The id comes from kind, host and user name, so those must be set before. Tests also use
        // it to write files for this playlist before open().
        playlist.id =
            Playlist::deriveId(playlist.kind, {.host = playlist.host, .username = playlist.username});
        // Each route records its request and returns a bare QObject in place of a page controller.
        // The functions hold `this`, so a Fixture must stay where it was built.
        navigator.setRoute(PageKind::vodPlayer, PageRoute{QUrl(QStringLiteral("qrc:/vod.qml")),
                                                          [this](const PageRequest& r) -> QObject* {
                                                              vodPages.append(std::get<VodPlayerPage>(r));
                                                              return new QObject;
                                                          }});
        navigator.setRoute(
            PageKind::movieDetail,
            PageRoute{QUrl(QStringLiteral("qrc:/movie.qml")), [this](const PageRequest& r) -> QObject* {
                          moviePages.append(std::get<MovieDetailPage>(r));
                          return new QObject;
                      }});
        navigator.setRoute(
            PageKind::seriesDetail,
            PageRoute{QUrl(QStringLiteral("qrc:/series.qml")), [this](const PageRequest& r) -> QObject* {
                          seriesPages.append(std::get<SeriesDetailPage>(r));
                          return new QObject;
                      }});
    }

    // The order matters: the playlist becomes active, its catalog and state are written to disk,
    // and then the catalog is opened and finds them. The manual policy keeps an automatic update
    // from replacing the sample. A failed check at the end returns from here alone, not from the
    // test.
    void open(const PlaylistState& state = {}, const Catalog& cat = sampleCatalog()) {
        await(config->addPlaylist(playlist));
        await(config->setActivePlaylist(playlist.id));
        settings = std::make_unique<SettingsCubit>(*config);
        await(store.writeCatalog(playlist.id, CatalogCache::encodeCatalog(cat)));
        await(store.writeState(playlist.id, QByteArray::fromStdString(state.toJson())));
        await(catalog->open(playlist, AutoUpdatePolicy::manual));
        QVERIFY(catalog->state().status == CatalogStatus::ready);
    }

    // These are references into the fixture, so a controller built from them must end before it.
    // No adult unlock is given; the test that needs one adds it.
    ui::PosterSectionController::Dependencies deps() {
        return {.catalog = *catalog, .settings = *settings, .adultGate = gate, .screen = screen};
    }

    std::unique_ptr<MovieDetailController> movieDetail(const Movie& m) {
        return std::make_unique<MovieDetailController>(
            MovieDetailController::Dependencies{.catalog = *catalog,
                                                .screen = screen,
                                                .openUrl =
                                                    [this](const QUrl& url) {
                                                        // Records the address and reports success in place
                                                        // of starting a browser.
                                                        opened.append(url);
                                                        return true;
                                                    },
                                                .videoSite = kSite},
            m);
    }

    std::unique_ptr<SeriesDetailController> seriesDetail(const Series& s) {
        return std::make_unique<SeriesDetailController>(
            SeriesDetailController::Dependencies{.catalog = *catalog, .screen = screen}, s);
    }

    // A series page whose first load has ended.
    std::unique_ptr<SeriesDetailController> loadedSeries(const Series& s) {
        auto page = seriesDetail(s);
        QSignalSpy loaded(page.get(), &SeriesDetailController::loaded);
        // The load may have ended inside the constructor, and waiting then would last the full
        // five seconds for a signal already gone. A timeout is not reported here; the caller's
        // checks show it.
        if (page->loading()) loaded.wait(5000);
        return page;
    }

    std::unique_ptr<MovieDetailController> loadedMovie(const Movie& m) {
        auto page = movieDetail(m);
        QSignalSpy loaded(page.get(), &MovieDetailController::loadingChanged);
        // A failed request ends the loading as well, so this also serves the tests in which the
        // server answers 404 or 500.
        if (page->loading()) loaded.wait(5000);
        return page;
    }
};

QStringList ids(const MovieList& list) {
    QStringList out;
    for (const Movie& m : list)
        out.append(m.streamId);
    return out;
}

QStringList episodeIds(const QList<Episode>& list) {
    QStringList out;
    for (const Episode& e : list)
        out.append(e.id);
    return out;
}

} // namespace

// The macro specialises a template and has to stand outside any namespace. Qt Test needs the type
// known for the SeasonField column of theSeasonComesFromTheGroup_data().
Q_DECLARE_METATYPE(SeasonField)

class TestMoviesSeriesControllers : public QObject {
    Q_OBJECT

private slots:
    // Texts with numbers in them follow the default locale, so it is fixed here and does not
    // depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // ---- movies grid ----

    // Steps: "cat:<id>", "query:<text>", "sort:<ContentSort>". Then the listed ids.
    void moviesGrid_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("listed");
        // By `added` the order is m2 (3000), m3 (2000), m1 (1000); m4 with 4000 is missing because
        // its category is adult.
        QTest::newRow("newest first, the adult category left out")
            << QStringList{} << QStringList{"m2", "m3", "m1"};
        QTest::newRow("by name") << QStringList{"sort:" + QString::number(int(ContentSort::nameAsc))}
                                 << QStringList{"m2", "m3", "m1"};
        QTest::newRow("by name descending")
            << QStringList{"sort:" + QString::number(int(ContentSort::nameDesc))}
            << QStringList{"m1", "m3", "m2"};
        QTest::newRow("by rating") << QStringList{"sort:" + QString::number(int(ContentSort::rating))}
                                   << QStringList{"m2", "m3", "m1"};
        // Category 10 holds m1 and m3, and the newest-first order applies within it too.
        QTest::newRow("a category") << QStringList{"cat:10"} << QStringList{"m3", "m1"};
        // The blank before "zor" and the lower case must not keep the filter from finding "Zorro".
        QTest::newRow("a filter") << QStringList{"query: zor"} << QStringList{"m1"};
        // With no unlock function given, the choice is refused and the full list stays.
        QTest::newRow("the blocked adult category stays closed")
            << QStringList{"cat:12"} << QStringList{"m2", "m3", "m1"};
        // Movies have no number: asking for that order keeps the one chosen before (by name, descending
        // here, which differs from the newest-first order the number sort would fall back to).
        QTest::newRow("the number sort is not offered")
            << QStringList{"sort:" + QString::number(int(ContentSort::nameDesc)),
                           "sort:" + QString::number(int(ContentSort::number))}
            << QStringList{"m1", "m3", "m2"};
    }
    void moviesGrid() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, listed);
        Fixture f;
        f.open();
        MoviesController view(f.deps());
        // Checks the rules of a Qt model at each change the grid makes and fails the test on a
        // violation, also where the test itself compares nothing.
        QAbstractItemModelTester tester(view.posters(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString& s : steps) {
            // Everything after the first colon, kept as it is, so the blank in "query: zor"
            // reaches the controller.
            const QString arg = s.section(u':', 1);
            if (s.startsWith(u"cat:"))
                view.selectCategory(arg);
            else if (s.startsWith(u"query:"))
                view.setQuery(arg);
            else if (s.startsWith(u"sort:"))
                view.setSort(arg.toInt());
        }
        QCOMPARE(ids(view.listed()), listed);
        QCOMPARE(view.countText(), QString::number(listed.size()) + QStringLiteral(" movies"));
    }

    // A blocked adult category asks for the parental PIN once, through the section's own unlock, and
    // opens only when the unlock succeeded.
    void aBlockedCategoryAsksOnceAndOpensOnlyWhenUnlocked_data() {
        QTest::addColumn<bool>("right");
        QTest::newRow("wrong PIN or cancelled") << false;
        QTest::newRow("right PIN") << true;
    }
    void aBlockedCategoryAsksOnceAndOpensOnlyWhenUnlocked() {
        QFETCH(bool, right);
        Fixture f;
        f.open();
        int asked = 0;
        ui::PosterSectionController::Dependencies deps = f.deps();
        // Stands in for the PIN dialog. A right PIN does two things, opening the gate and
        // returning true; a wrong or cancelled one leaves the gate closed and returns false.
        deps.unlockAdult = [&f, &asked, right]() -> QCoro::Task<bool> {
            ++asked;
            if (right) f.gate.unlock();
            co_return right;
        };
        MoviesController view(deps);
        QSignalSpy category(&view, &MoviesController::categoryChanged);
        view.selectCategory(QStringLiteral("12"));
        // The unlock is a coroutine, so the test waits for the question and does not expect it at
        // once.
        QTRY_COMPARE(asked, 1);
        // "__all__" is the category the section starts with. After a refusal it has to be
        // unchanged, and the signal count of 0 shows that it was not left and restored either.
        QCOMPARE(view.category(), right ? QStringLiteral("12") : QStringLiteral("__all__"));
        QCOMPARE(category.count(), right ? 1 : 0);
        // A category for everyone asks nothing.
        view.selectCategory(QStringLiteral("10"));
        QCOMPARE(asked, 1);
        QCOMPARE(view.category(), QStringLiteral("10"));
    }

    // A favourite or a finished viewing repaints the cards in place: no reset, no rows removed or added.
    void aFavoriteAndAProgressSaveRepaintInPlace() {
        Fixture f;
        f.open();
        MoviesController view(f.deps());
        QAbstractItemModelTester tester(view.posters(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies are in place before the first change, so a reset or a row change during any of
        // the three saves would be counted.
        QSignalSpy reset(view.posters(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(view.posters(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(view.posters(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(view.posters(), &QAbstractItemModel::dataChanged);
        QSignalSpy count(view.posters(), &PosterModel::countChanged);
        await(f.catalog->toggleFavoriteMovie(QStringLiteral("m3")));
        // Rows follow the newest-first order: m2 is row 0, m3 row 1 and m1 row 2.
        const QModelIndex m3 = view.posters()->index(1);
        QVERIFY(m3.data(PosterModel::FavoriteRole).toBool());
        // 30 of 100 minutes gives the progress of 0.3 checked below.
        WatchMark half = mark(QStringLiteral("movie:m2"), 30 * 60000, 100 * 60000);
        half.playlistId = f.playlist.id;
        await(f.catalog->saveMark(half));
        QCOMPARE(view.posters()->index(0).data(PosterModel::ProgressRole).toDouble(), 0.3);
        // 97 of 100 minutes counts as finished: the card gets its watched mark and its progress
        // becomes an invalid value, not 0.97.
        WatchMark done = mark(QStringLiteral("movie:m1"), 97 * 60000, 100 * 60000);
        done.playlistId = f.playlist.id;
        await(f.catalog->saveMark(done));
        QVERIFY(view.posters()->index(2).data(PosterModel::WatchedRole).toBool());
        QVERIFY(!view.posters()->index(2).data(PosterModel::ProgressRole).isValid());
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(count.count(), 0);
        // Three changes were made and each has to repaint something. More signals are allowed, as
        // one change may touch several roles.
        QVERIFY(changed.count() >= 3);
    }

    // Another order moves the cards (a card keeps its identity at its new row); the same movies from a
    // reloaded catalog change no row. Neither resets the grid.
    void postersFollowTheirMovies() {
        // Each call builds a catalog of its own, so `first` and `reloaded` hold equal movies at
        // different addresses, as after a reload.
        const auto indexed = [] {
            return std::make_shared<const IndexedCatalog>(std::make_shared<const Catalog>(sampleCatalog()));
        };
        const auto first = indexed();
        const auto reloaded = indexed();
        const PlaylistState state;
        const auto listOf = [&](const IndexedCatalog& c, ContentSort sort) {
            return queryMovies(false, c, QStringLiteral("__all__"), sort, state, QString());
        };
        PosterModel posters;
        QAbstractItemModelTester tester(&posters, QAbstractItemModelTester::FailureReportingMode::QtTest);
        posters.setMovies(listOf(*first, ContentSort::nameAsc), state, true);
        const QStringList ascending = ids(*posters.movies());
        QVERIFY(ascending.size() >= 3);
        QSignalSpy reset(&posters, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&posters, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&posters, &QAbstractItemModel::rowsInserted);
        QSignalSpy layout(&posters, &QAbstractItemModel::layoutChanged);
        // A persistent index follows its item when the model moves it correctly. It starts on the
        // last row by name, m1 "Zorro", and must be on row 0 once the order is reversed.
        const QPersistentModelIndex last(posters.index(int(ascending.size()) - 1));

        posters.setMovies(listOf(*first, ContentSort::nameDesc), state, true);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(ids(*posters.movies()), descending);
        // One layout change and no reset is what lets a view keep its selection and place while
        // the cards move.
        QCOMPARE(layout.count(), 1);
        QCOMPARE(last.row(), 0);
        QCOMPARE(last.data(PosterModel::ItemIdRole).toString(), descending.first());

        posters.setMovies(listOf(*reloaded, ContentSort::nameDesc), state, true);
        // The rows stay the same, but the grid has to refer to the new catalog from now on and not
        // hold on to the old one.
        QCOMPARE(posters.movies()->owner(), reloaded->catalogPtr());
        QCOMPARE(ids(*posters.movies()), descending);
        QCOMPARE(layout.count(), 1);
        QCOMPARE(last.row(), 0);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 0);
    }

    void openingAPosterPushesItsPage() {
        Fixture f;
        f.open();
        MoviesController movies(f.deps());
        movies.open(1);
        // The grid has three rows, so row 7 must push nothing and the count below stays at 1.
        movies.open(7); // outside the grid
        QCOMPARE(f.moviePages.size(), 1);
        QCOMPARE(f.moviePages[0].movie.streamId, QStringLiteral("m3"));
        SeriesController shows(f.deps());
        QCOMPARE(shows.countText(), QStringLiteral("2 series"));
        // Without a mark the progress is an invalid value, which differs from a progress of 0.
        QCOMPARE(shows.posters()->index(0).data(PosterModel::ProgressRole), QVariant());
        shows.open(1);
        QCOMPARE(f.seriesPages.size(), 1);
        // Compared with the controller's own list, so the check holds whatever order the series
        // are shown in.
        QCOMPARE(f.seriesPages[0].series.seriesId, shows.listed()[1].seriesId);
    }

    // ---- movie detail ----

    void formatRemaining_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // Below 60,000 ms the text is in whole seconds, rounded down: 59,999 gives "59s", and one
        // millisecond more gives "1 min".
        QTest::newRow("just under a minute") << qint64(59999) << "59s";
        QTest::newRow("a minute") << qint64(60000) << "1 min";
        // 179,999 ms is just under three minutes and shows as 2, so the text never promises more
        // time than is left.
        QTest::newRow("minutes round down") << qint64(179999) << "2 min";
        QTest::newRow("nothing left") << qint64(0) << "0s";
        // There is no step to hours: an hour and a half stays "90 min".
        QTest::newRow("ninety minutes") << qint64(90 * 60000) << "90 min";
    }
    void formatRemaining() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(MovieDetailController::formatRemaining(std::chrono::milliseconds(ms)), text);
    }

    // The mark decides the buttons; each button starts the player where it says.
    void resumeRules_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("resumable");
        QTest::addColumn<QString>("firstButton");
        QTest::addColumn<qint64>("resumeAt"); // -1: from the start
        // A position of -1 tells the test to store no mark at all, which is not the same as a mark
        // at 0.
        QTest::newRow("no mark") << qint64(-1) << qint64(0) << false << "Play" << qint64(-1);
        QTest::newRow("30 s in") << qint64(30000) << qint64(6000000) << false << "Play" << qint64(-1);
        // The limit itself does not count: at 60,000 ms the movie still starts over, while 61,000
        // in the last row resumes.
        QTest::newRow("exactly one minute")
            << qint64(60000) << qint64(6000000) << false << "Play" << qint64(-1);
        // 5,760,000 of 6,000,000 ms is 96 per cent, near enough to the end to count as seen, so
        // the button offers a fresh start.
        QTest::newRow("96 per cent") << qint64(5760000) << qint64(6000000) << false << "Play" << qint64(-1);
        QTest::newRow("10 of 100 minutes")
            << qint64(600000) << qint64(6000000) << true << "Resume · 90 min" << qint64(600000);
        // 541 of 600 seconds is about 90 per cent, so it can still be resumed, and the 59 seconds
        // left are shown in seconds.
        QTest::newRow("under a minute left")
            << qint64(541000) << qint64(600000) << true << "Resume · 59s" << qint64(541000);
        // A stream that never told its length: resumable, with nothing to say about what is left.
        QTest::newRow("length unknown") << qint64(61000) << qint64(0) << true << "Resume" << qint64(61000);
    }
    void resumeRules() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, resumable);
        QFETCH(QString, firstButton);
        QFETCH(qint64, resumeAt);
        PlaylistState state;
        if (position >= 0) state.marks.insert(mark(QStringLiteral("movie:m2"), position, duration));
        Fixture f;
        // With the details failing, the page works from the catalog's data alone, so the address
        // and title checked below come from there.
        f.server.setDetail(QStringLiteral("get_vod_info"), QStringLiteral("m2"),
                           ProviderReply::withStatus(500));
        f.open(state);
        // movies[1] is m2, the id used for both the mark and the server's answer. The three have
        // to change together.
        auto page = f.loadedMovie(f.catalog->state().catalog->movies[1]);
        QCOMPARE(page->resumable(), resumable);
        QCOMPARE(page->resumeText(), firstButton);
        if (resumable)
            page->resume();
        else
            page->play();
        QCOMPARE(f.vodPages.size(), 1);
        // This reference points into vodPages. The play() further down appends a page and may move
        // the list, so `p` must not be read after it.
        const VodPlayback& p = f.vodPages[0].playback;
        QCOMPARE(p.resumeAt ? qint64(p.resumeAt->count()) : qint64(-1), resumeAt);
        QCOMPARE(p.key, QStringLiteral("movie:m2"));
        QCOMPARE(p.title, QStringLiteral("Amanhecer"));
        QCOMPARE(p.url, f.playlist.movieStreamUrl(QStringLiteral("m2"), QStringLiteral("mkv")));
        QVERIFY(!p.subtitle && !p.seriesId);
        // A movie has nothing to follow it, so the player is given no function for a next title.
        QVERIFY(!f.vodPages[0].nextPlayback);
        if (resumable) {
            // "Play from start" beside "resume" starts over.
            page->play();
            QCOMPARE(f.vodPages.size(), 2);
            QVERIFY(!f.vodPages[1].playback.resumeAt);
        }
        // Playing records the movie as recently watched.
        QTRY_COMPARE(f.catalog->state().userState.recentMovies.value(0), QStringLiteral("m2"));
    }

    // The provider's details replace the catalog's data in place; a blank value hides its line.
    void detailsLoadInPlace() {
        Fixture f;
        QByteArray info = test::generateVodInfo(QStringLiteral("m3"));
        // Blanks out the release date. The replacement depends on the generated text containing
        // exactly this date; if that changes, nothing is replaced and the label list below no
        // longer fits.
        info.replace(R"("releasedate":"2021-09-15")", R"("releasedate":"   ")");
        // The delay of 100 ms leaves time to check the page while it still shows the catalog's
        // data.
        f.server.setDetail(QStringLiteral("get_vod_info"), QStringLiteral("m3"),
                           ProviderReply{.body = info, .delayMs = 100});
        f.open();
        auto page = f.movieDetail(f.catalog->state().catalog->movies[2]);
        QVERIFY(page->loading());
        QCOMPARE(page->name(), QStringLiteral("Bravura"));
        // The catalog's movie has no trailer; it comes with the details, so the button must appear
        // after the load.
        QVERIFY(!page->hasTrailer());
        QSignalSpy loaded(page.get(), &MovieDetailController::loadingChanged);
        QVERIFY(loaded.wait(5000));
        QVERIFY(!page->loading());
        QCOMPARE(page->plot(), QStringLiteral("Sinopse do filme m3."));
        QVERIFY(page->hasTrailer());
        QStringList labels;
        for (int i = 0; i < page->details()->count(); ++i)
            labels.append(page->details()->value(i, "label").toString());
        // Four lines and none for the release date, because its value was nothing but blanks.
        QCOMPARE(labels, (QStringList{"Duration", "Genre", "Director", "Cast"}));
        // The trailer id opens the site's watch page.
        page->openTrailer();
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened[0].toString(), kSite + QStringLiteral("/watch?v=trailerm3"));
    }

    void favoriteFollowsTheState() {
        Fixture f;
        f.server.setDetail(QStringLiteral("get_vod_info"), QStringLiteral("m1"),
                           ProviderReply::withStatus(404));
        f.open();
        auto page = f.loadedMovie(f.catalog->state().catalog->movies[0]);
        // The favourite has no signal of its own here; the page announces it through
        // progressChanged.
        QSignalSpy changed(page.get(), &MovieDetailController::progressChanged);
        QVERIFY(!page->favorite());
        page->toggleFavorite();
        // The page shows what the stored state says, so the change appears after the save and not
        // inside toggleFavorite().
        QTRY_VERIFY(page->favorite());
        QVERIFY(changed.count() >= 1);
        QVERIFY(f.catalog->state().userState.favoriteMovies.contains(QStringLiteral("m1")));
    }

    // Only an http(s) address with a host is opened as given; a bare id becomes the site's watch page with
    // the id encoded as the "v" value; anything else is "no trailer".
    void trailerAddress_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("address"); // empty: "no_trailer"
        QTest::newRow("https address")
            << "https://cdn.example.org/t.mp4" << kSite << "https://cdn.example.org/t.mp4";
        // QUrl writes the scheme in lower case, so "HTTP" is accepted and comes back as "http".
        QTest::newRow("http address, upper-case scheme")
            << "HTTP://cdn.example.org/t?x=1" << kSite << "http://cdn.example.org/t?x=1";
        // The scheme has to be compared as a whole; a test for text beginning with "http" would
        // let this one through.
        QTest::newRow("a scheme that only starts with http") << "httpfoo://evil.example" << kSite << "";
        // With a single slash, "watch" is a path and the host is empty, so there is nowhere to go.
        QTest::newRow("http without a host") << "http:/watch" << kSite << "";
        QTest::newRow("script") << "javascript:alert(1)" << kSite << "";
        QTest::newRow("local file") << "file:///etc/passwd" << kSite << "";
        QTest::newRow("an id") << "dQw4w9WgXcQ" << kSite << kSite + "/watch?v=dQw4w9WgXcQ";
        QTest::newRow("an id with blanks around") << "  abc123 " << kSite << kSite + "/watch?v=abc123";
        // "&", "=" and "#" become %26, %3D and %23. Left as they are, "list" would be a second
        // parameter and "top" a fragment.
        QTest::newRow("an id cannot add parameters")
            << "abc&list=x#top" << kSite << kSite + "/watch?v=abc%26list%3Dx%23top";
        QTest::newRow("empty") << "" << kSite << "";
        QTest::newRow("blank") << "   " << kSite << "";
        // The site is checked like a given address, so a good id does not help when the site is
        // not http or https.
        QTest::newRow("a site that is not a web address") << "abc"
                                                          << "ftp://videos.example.com"
                                                          << "";
    }
    void trailerAddress() {
        QFETCH(QString, value);
        QFETCH(QString, site);
        QFETCH(QString, address);
        const std::optional<QUrl> url = MovieDetailController::trailerAddress(value, site);
        // No address becomes an empty string, which matches the empty expectation in the table.
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), address);
        // For ids, reading "v" back decoded must give the trimmed input. This shows that the
        // encoding loses nothing and that the id ends up in one parameter.
        if (url && address.contains(u"/watch"))
            QCOMPARE(QUrlQuery(*url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded),
                     value.trimmed());
    }

    void anEmptyTrailerIsReported() {
        Fixture f;
        f.server.setDetail(QStringLiteral("get_vod_info"), QStringLiteral("m1"),
                           ProviderReply::withStatus(404));
        f.open();
        Movie given = f.catalog->state().catalog->movies[0];
        // The field is set but empty, which differs from not set: the button is shown, and
        // pressing it leads to the message. `given` is a copy, so the catalog's movie stays
        // unchanged.
        given.youtubeTrailer = QString();
        auto page = f.loadedMovie(given);
        QVERIFY(page->hasTrailer());
        QSignalSpy snack(&f.screen, &ScreenContext::message);
        page->openTrailer();
        QCOMPARE(snack.count(), 1);
        QCOMPARE(snack[0][0].toString(), f.strings.t(QStringLiteral("no_trailer")));
        // The message replaces the browser, so no address may have been opened as well.
        QVERIFY(f.opened.isEmpty());
    }

    // ---- series detail ----

    void seasonsAreOrderedNumerically() {
        Fixture f;
        f.server.setDetail(QStringLiteral("get_series_info"), QStringLiteral("s1"),
                           ProviderReply::json(threeSeasons()));
        f.open();
        auto page = f.loadedSeries(f.catalog->state().catalog->series[0]);
        QVERIFY(!page->loading());
        QCOMPARE(page->error(), QString());
        // The provider sent 2, 1, 10. Sorted as text, 10 would come before 2.
        QCOMPARE(page->seasonNumbers(), (QList<int>{1, 2, 10}));
        QCOMPARE(page->seasons()->value(2, "label").toString(), QStringLiteral("Season 10"));
        QCOMPARE(page->seasons()->value(0, "countText").toString(), QStringLiteral("3 episodes"));
        // Without marks the page opens on the lowest season number, not on the first one the
        // provider listed.
        QCOMPARE(page->selectedSeason(), 1);
        QVERIFY(!page->hasPrevious());
        QVERIFY(page->hasNext());
        QCOMPARE(page->nextTip(), QStringLiteral("Season 2"));
        QCOMPARE(episodeIds(page->shownEpisodes()), (QStringList{"e11", "e12", "e13"}));
        // The six episodes are those of all seasons, 3 + 2 + 1, while the list above holds the
        // selected season alone.
        QCOMPARE(page->countsText(), QStringLiteral("3 seasons  ·  6 episodes"));
        // The blank director is left out.
        QCOMPARE(page->info()->count(), 3);
        QSignalSpy season(page.get(), &SeriesDetailController::seasonChanged);
        page->selectSeason(2);
        QCOMPARE(page->episodes()->value(1, "title").toString(), QStringLiteral("Episode 2")); // a bare code
        QCOMPARE(page->episodes()->value(0, "title").toString(), QStringLiteral("1. Volta"));
        // A step goes to the neighbour in the sorted list and not to the next number: after season
        // 2 comes 10.
        page->step(1);
        QCOMPARE(page->selectedSeason(), 10);
        QVERIFY(!page->hasNext());
        QCOMPARE(page->previousTip(), QStringLiteral("Season 2"));
        page->step(1);         // past the end: ignored
        page->selectSeason(7); // no such season
        QCOMPARE(page->selectedSeason(), 10);
        // One signal for selectSeason(2) and one for the step to 10; the two ignored requests must
        // not announce anything.
        QCOMPARE(season.count(), 2);
    }

    // Given an episode key, the following episode with its own resume position.
    void nextEpisode_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("next"); // empty: none
        QTest::addColumn<qint64>("resumeAt");
        QTest::newRow("within a season") << "episode:e11"
                                         << "e12" << qint64(-1);
        // e13 ends season 1, so e21 follows, and the mark at 120,000 ms goes along as its resume
        // position.
        QTest::newRow("the last of season 1 continues in season 2 at its mark") << "episode:e13"
                                                                                << "e21" << qint64(120000);
        // The missing seasons 3 to 9 are no obstacle, as the next season in the list is taken.
        QTest::newRow("season 2 into season 10") << "episode:e22"
                                                 << "e101" << qint64(-1);
        QTest::newRow("the last of the last season") << "episode:e101"
                                                     << "" << qint64(-1);
        // An episode that is not in the list has no place to count from, so nothing follows, not
        // even the first episode.
        QTest::newRow("an episode no longer listed") << "episode:e99"
                                                     << "" << qint64(-1);
        // The id e11 exists, but the prefix says movie, so the id alone must not be enough for a
        // match.
        QTest::newRow("a movie key") << "movie:e11"
                                     << "" << qint64(-1);
    }
    void nextEpisode() {
        QFETCH(QString, key);
        QFETCH(QString, next);
        QFETCH(qint64, resumeAt);
        PlaylistState state;
        // Two minutes into a 40-minute episode, long enough to be resumed. It belongs to the
        // episode that comes next, not to the one being played.
        state.marks.insert(mark(QStringLiteral("episode:e21"), 120000, 2400000, 5, QStringLiteral("s1")));
        Fixture f;
        f.server.setDetail(QStringLiteral("get_series_info"), QStringLiteral("s1"),
                           ProviderReply::json(threeSeasons()));
        f.open(state);
        auto page = f.loadedSeries(f.catalog->state().catalog->series[0]);
        // Any episode will do: playing is how the test gets hold of the function that the player
        // receives for finding the next one.
        page->play(0);
        QCOMPARE(f.vodPages.size(), 1);
        NextPlayback nextOf = f.vodPages[0].nextPlayback;
        QVERIFY(nextOf);
        // A copy whose key is replaced, so one function can be asked about each episode of the
        // table without playing it.
        VodPlayback current = f.vodPages[0].playback;
        current.key = key;
        const std::optional<VodPlayback> after = nextOf(current);
        QCOMPARE(after ? after->key : QString(),
                 next.isEmpty() ? QString() : QStringLiteral("episode:") + next);
        // Rows that expect nothing are complete here; the checks below need a next playback.
        if (!after) return;
        QCOMPARE(after->resumeAt ? qint64(after->resumeAt->count()) : qint64(-1), resumeAt);
        // The title is the name of the series; the episode itself is named in the subtitle.
        QCOMPARE(after->title, QStringLiteral("Casa"));
        QCOMPARE(after->seriesId, std::optional<QString>(QStringLiteral("s1")));
        QCOMPARE(after->url, f.playlist.episodeStreamUrl(next, QStringLiteral("mp4")));
        // The page going away leaves the player's function working.
        page.reset();
        // The page is gone by now, so the function must own what it needs and not point back into
        // the page.
        QCOMPARE(nextOf(current)->key, after->key);
    }

    // The answer groups episodes by season; what each episode says of its own season does not count, in
    // the details as they arrive or as they were kept on disk before.
    void theSeasonComesFromTheGroup_data() {
        QTest::addColumn<SeasonField>("field");
        QTest::addColumn<bool>("keptBefore");
        QTest::newRow("no season field") << SeasonField::missing << false;
        QTest::newRow("every episode says season 1") << SeasonField::alwaysOne << false;
        QTest::newRow("kept on disk saying season 1") << SeasonField::alwaysOne << true;
    }
    void theSeasonComesFromTheGroup() {
        QFETCH(SeasonField, field);
        QFETCH(bool, keptBefore);
        PlaylistState state;
        // The mark on e22 shows which season the page believes in: the continue button and the
        // season opened first both depend on it.
        state.marks.insert(mark(QStringLiteral("episode:e22"), 600000, 2400000, 30, QStringLiteral("s1")));
        Fixture f;
        if (keptBefore) {
            // A detail file written as the episodes themselves said.
            f.server.setDetail(QStringLiteral("get_series_info"), QStringLiteral("s1"),
                               ProviderReply::withStatus(500));
            const QByteArray answer = threeSeasons(field);
            const std::optional<json::Document> doc = json::Document::parse(answer.toStdString());
            QVERIFY(doc);
            SeriesDetail kept;
            kept.series = Series{.seriesId = QStringLiteral("s1"), .name = QStringLiteral("Casa")};
            doc->root()["episodes"].forEachMember([&](std::string_view key, json::Ref list) {
                // The key is a view into the JSON text, so it is converted by its length and not
                // as a null-terminated string.
                SeasonEpisodes s{.season = QString::fromUtf8(key.data(), qsizetype(key.size())).toInt(),
                                 .episodes = {}};
                // Episode::fromJson takes the season from the episode's own field, which
                // reproduces the file content this row is about.
                list.forEachElement([&](json::Ref e) { s.episodes.append(Episode::fromJson(e)); });
                kept.episodes.append(s);
            });
            // The first group is season 2, but its first episode must not say so. Otherwise the
            // row would prove nothing.
            QVERIFY(kept.episodes[0].episodes[0].season != 2);
            // Written before open() and the page, so the file is there when the details are asked
            // for. The playlist id is known since the fixture was built.
            test::await(f.store.writeSeriesDetail(f.playlist.id, QStringLiteral("s1"),
                                                  QByteArray::fromStdString(kept.toJson())));
        } else {
            f.server.setDetail(QStringLiteral("get_series_info"), QStringLiteral("s1"),
                               ProviderReply::json(threeSeasons(field)));
        }
        f.open(state);
        auto page = f.loadedSeries(f.catalog->state().catalog->series[0]);
        QCOMPARE(page->error(), QString());
        QCOMPARE(page->seasonNumbers(), (QList<int>{1, 2, 10}));
        // The episodes say season 1 or nothing, so "S2" can come just from the group's number.
        QCOMPARE(page->continueText(), QStringLiteral("Continue S2 E2"));
        QCOMPARE(page->selectedSeason(), 2);
        // The page opened on season 2 because of the mark, so row 0 is e21.
        page->play(0);
        QCOMPARE(f.vodPages.size(), 1);
        QCOMPARE(f.vodPages[0].playback.subtitle, std::optional<QString>(QStringLiteral("T2 E1 · Volta")));
        const NextPlayback nextOf = f.vodPages[0].nextPlayback;
        QVERIFY(nextOf);
        const auto nextOfKey = [&](const QString& id) {
            VodPlayback current = f.vodPages[0].playback;
            current.key = QStringLiteral("episode:") + id;
            const std::optional<VodPlayback> after = nextOf(current);
            // A missing next playback becomes an empty key, which the last check expects after
            // e101.
            return after ? after->key : QString();
        };
        // Crosses from season 1 to season 2. With each episode filed under its own field, the
        // order across groups would be lost.
        QCOMPARE(nextOfKey(QStringLiteral("e13")), QStringLiteral("episode:e21"));
        QCOMPARE(nextOfKey(QStringLiteral("e21")), QStringLiteral("episode:e22"));
        QCOMPARE(nextOfKey(QStringLiteral("e22")), QStringLiteral("episode:e101"));
        QCOMPARE(nextOfKey(QStringLiteral("e101")), QString());
    }

    void playingAnEpisode() {
        Fixture f;
        f.server.setDetail(QStringLiteral("get_series_info"), QStringLiteral("s1"),
                           ProviderReply::json(threeSeasons()));
        f.open();
        auto page = f.loadedSeries(f.catalog->state().catalog->series[0]);
        page->selectSeason(2);
        // The row counts within the selected season, so row 1 of season 2 is e22.
        page->play(1);
        QCOMPARE(f.vodPages.size(), 1);
        const VodPlayback& p = f.vodPages[0].playback;
        QCOMPARE(p.key, QStringLiteral("episode:e22"));
        // The title of e22 is the bare code "S02E02", which repeats the season and number, so the
        // subtitle stops after them. The e21 subtitle further down keeps its title.
        QCOMPARE(p.subtitle, std::optional<QString>(QStringLiteral("T2 E2")));
        // The answer has no pictures for its episodes; the address is the cover from the catalog.
        QCOMPARE(p.poster, std::optional<QString>(QStringLiteral("http://img.invalid/ss1.jpg")));
        QVERIFY(!p.resumeAt);
        page->play(0);
        QCOMPARE(f.vodPages[1].playback.subtitle, std::optional<QString>(QStringLiteral("T2 E1 · Volta")));
        // The series is recorded as recent, not the episode, and after the call has returned,
        // hence the wait.
        QTRY_COMPARE(f.catalog->state().userState.recentSeries.value(0), QStringLiteral("s1"));
    }

    // The continue button offers the newest resumable mark of an episode still listed; the page opens on
    // its season; a finished episode shows its check and no progress.
    void continueWatching() {
        PlaylistState state;
        // 300,000 of 2,400,000 ms is 0.125. It could be resumed, but at 60 minutes old it loses to
        // the mark on e22.
        state.marks.insert(mark(QStringLiteral("episode:e12"), 300000, 2400000, 60, QStringLiteral("s1")));
        // The expected winner: 600,000 of 2,400,000 ms is 0.25, saved 30 minutes ago. The four
        // marks below are newer, and each has one reason to be passed over.
        state.marks.insert(mark(QStringLiteral("episode:e22"), 600000, 2400000, 30, QStringLiteral("s1")));
        // Newer, but gone from the detail, or finished, or too early, or of another series.
        state.marks.insert(mark(QStringLiteral("episode:e77"), 600000, 2400000, 1, QStringLiteral("s1")));
        // 97.5 per cent, so finished.
        state.marks.insert(mark(QStringLiteral("episode:e11"), 2340000, 2400000, 2, QStringLiteral("s1")));
        // 50 seconds in, below the minute that resuming needs.
        state.marks.insert(mark(QStringLiteral("episode:e13"), 50000, 2400000, 3, QStringLiteral("s1")));
        // e21 is listed on this page, but the mark names series s2, so the continue button must
        // leave it out.
        state.marks.insert(mark(QStringLiteral("episode:e21"), 600000, 2400000, 4, QStringLiteral("s2")));
        // The check on a row comes from this set, so a finished episode needs its entry here
        // beside the mark.
        state.watchedEpisodes = OrderedIdSet{QStringLiteral("e11")};
        Fixture f;
        f.server.setDetail(QStringLiteral("get_series_info"), QStringLiteral("s1"),
                           ProviderReply::json(threeSeasons()));
        f.open(state);
        auto page = f.loadedSeries(f.catalog->state().catalog->series[0]);
        QVERIFY(page->hasResume());
        QCOMPARE(page->continueText(), QStringLiteral("Continue S2 E2"));
        QCOMPARE(page->selectedSeason(), 2);
        // The row of the episode to resume within the season shown, so e22 is row 1 of season 2.
        QCOMPARE(page->resumeRow(), 1);
        QCOMPARE(page->episodes()->value(1, "progress").toDouble(), 0.25);
        // A row shows the mark stored under its key, whichever series the mark names.
        QCOMPARE(page->episodes()->value(0, "progress").toDouble(), 0.25);
        page->selectSeason(1);
        // The button still offers e22, but that episode is not in season 1, so no row is pointed
        // out.
        QCOMPARE(page->resumeRow(), -1);
        QVERIFY(page->episodes()->value(0, "watched").toBool());
        // -1 stands for no progress bar. The finished e11 has one mark at 97.5 per cent, which
        // must not be drawn.
        QCOMPARE(page->episodes()->value(0, "progress").toDouble(), -1.0);
        QCOMPARE(page->episodes()->value(1, "progress").toDouble(), 0.125);
        // The 50-second mark on e13 is too early for a bar as well, so rows follow the same lower
        // limit as the button.
        QCOMPARE(page->episodes()->value(2, "progress").toDouble(), -1.0);
        // Season 1 is on screen, yet e22 of season 2 must start: the button does not depend on the
        // season shown.
        page->continueWatching();
        QCOMPARE(f.vodPages.size(), 1);
        QCOMPARE(f.vodPages[0].playback.key, QStringLiteral("episode:e22"));
        QCOMPARE(f.vodPages[0].playback.resumeAt, std::optional<std::chrono::milliseconds>(600000ms));
    }

    // A failure shows the message alone; a retry that succeeds replaces it by the details.
    void aFailedLoadAndItsRetry() {
        Fixture f;
        f.server.setDetail(QStringLiteral("get_series_info"), QStringLiteral("s1"),
                           ProviderReply::withStatus(503));
        f.open();
        auto page = f.loadedSeries(f.catalog->state().catalog->series[0]);
        QVERIFY(!page->loading());
        QVERIFY(!page->error().isEmpty());
        // The message is meant for the viewer, so it must not carry the name of an exception.
        QVERIFY2(!page->error().contains(QStringLiteral("Exception")), qPrintable(page->error()));
        QVERIFY(!page->hasSeasons());
        // Replaces the failing answer before the retry, so the second request succeeds.
        f.server.setDetail(QStringLiteral("get_series_info"), QStringLiteral("s1"),
                           ProviderReply::json(threeSeasons()));
        QSignalSpy loaded(page.get(), &SeriesDetailController::loaded);
        page->retry();
        QVERIFY(!page->error().isEmpty()); // the error stays until the answer
        QVERIFY(!page->loading());
        // A retry does not put the page back into its loading state, so the `loaded` signal is
        // what tells that the answer has come.
        QVERIFY(loaded.wait(5000));
        QCOMPARE(page->error(), QString());
        QVERIFY(page->hasSeasons());
        // The season is chosen again after the retry, just as on a first load that succeeds.
        QCOMPARE(page->selectedSeason(), 1);
    }

    void aSeriesWithoutRatingOrSeasons() {
        Fixture f;
        // A valid answer without a single episode. It has to count as a successful load with
        // nothing to list, not as an error.
        f.server.setDetail(QStringLiteral("get_series_info"), QStringLiteral("s2"),
                           ProviderReply::json(seriesInfo({}, QStringLiteral("0"))));
        f.open();
        auto page = f.loadedSeries(f.catalog->state().catalog->series[1]);
        QCOMPARE(page->error(), QString());
        QVERIFY(!page->hasSeasons());
        // A rating of "0" is treated as no rating and gets no place on the page.
        QVERIFY(!page->ratingShown());
        // -1 means that no season is selected. Both play calls below must notice this and not
        // reach into an empty list.
        QCOMPARE(page->selectedSeason(), -1);
        page->play(0);
        page->continueWatching();
        QVERIFY(f.vodPages.isEmpty());
    }
};

QTEST_MAIN(TestMoviesSeriesControllers)
#include "test_movies_series_controllers.moc"
