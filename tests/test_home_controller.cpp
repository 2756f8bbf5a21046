// The home screen's decisions, headless: a playlist's catalog cached on disk (or served by a local
// provider), the real state holders over it, and the controller observed through its signals.

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/search_cubit.h"
#include "blocs/settings_cubit.h"
#include "home_controller.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/secret_box.h"
#include "repositories/xtream_client.h"
#include "support/page_recorder.h"
#include "support/provider_server.h"
#include "support/records.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace orbanix;
using orbanix::test::await;
using orbanix::test::PageRecorder;
using orbanix::test::TempHome;
using orbanix::ui::HomeController;

namespace {

// The one clock for the repository, the gate, the screen and the marks, so ages and clock texts
// come out the same on every run. An afternoon hour makes the 24-hour and 12-hour forms differ.
const QDateTime kNow(QDate(2026, 3, 10), QTime(15, 7, 30));

// The added time grows with the number, so a higher number is a newer movie: movie 40 leads the
// latest row and movie 21 is the twentieth.
Movie movie(int i) {
    return test::movie(QString::number(i), {.name = QStringLiteral("Filme %1").arg(i),
                                            .streamIcon = QStringLiteral("http://img.example/m%1.jpg").arg(i),
                                            .categoryId = QStringLiteral("10"),
                                            .rating = 7.5,
                                            .added = 1700000000 + i});
}

// Stopped at 20 of 100 minutes, which gives a progress of 0.2. The age in minutes decides the
// place in the resume row, smaller first. The poster differs from the movie's own icon, so a test
// can tell which of the two was used.
WatchMark movieMark(int i, int minutesAgo) {
    return test::watchMark(WatchMark::movieKey(QString::number(i)),
                           {.label = QStringLiteral("Filme %1").arg(i),
                            .positionMs = 20 * 60 * 1000,
                            .durationMs = 100 * 60 * 1000,
                            .updatedAt = kNow.addSecs(-60 * minutesAgo),
                            .poster = QStringLiteral("http://img.example/mark%1.jpg").arg(i)});
}

// A mark refers to its series only through seriesId, and passing no value makes an episode that
// cannot be traced to one. The poster address is "ep" followed by the id, so "e9" gives
// "epe9.jpg".
WatchMark episodeMark(const QString& episodeId, std::optional<QString> seriesId, int minutesAgo) {
    return test::watchMark(
        WatchMark::episodeKey(episodeId),
        {.label = QStringLiteral("Episódio ") + episodeId,
         .positionMs = 5 * 60 * 1000,
         .durationMs = 40 * 60 * 1000,
         .updatedAt = kNow.addSecs(-60 * minutesAgo),
         .poster = QStringLiteral("http://img.example/ep") + episodeId + QStringLiteral(".jpg"),
         .subtitle = QStringLiteral("T1 E2"),
         .seriesId = std::move(seriesId)});
}

// The state holders of one loaded configuration, over a private data directory and the English texts.
struct HomeFixture {
    // Members are built from top to bottom and destroyed in reverse, and later ones are given
    // earlier ones: the store needs the directory, both clients the network manager, the screen
    // the strings and the navigator. Keep that order when adding one.
    TempHome home;
    LocalStore store{home.path() + QStringLiteral("/data")};
    // The key lives in a file inside the temporary directory and the desktop's secret service is
    // left out, so a run neither needs a keyring nor touches the user's.
    SecretBox box{{.keyFilePath = home.path() + QStringLiteral("/secret.key"), .useSecretService = false}};
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    std::unique_ptr<ConfigRepository> config;
    std::unique_ptr<CatalogRepository> repository;
    std::unique_ptr<CatalogCubit> catalog;
    // This and settings stay null until activate() has run. controller() dereferences both, so a
    // test must call activate() or openCached() before it.
    std::unique_ptr<PlaylistCubit> playlists;
    std::unique_ptr<SettingsCubit> settings;
    AdultGateCubit gate{[] { return kNow; }};
    LocalizationCubit strings{test::stringsOf(QStringLiteral("en"))};
    PageRecorder pages;
    ScreenContext screen{strings, pages.navigator, [] { return kNow; }};
    // Tests that need another name or expiry change this before activate(), which is the step that
    // stores it in the configuration.
    Playlist playlist;

    // The default host ends in a reserved domain that never resolves, so a test that leaves the
    // cache by mistake cannot reach a real server. Tests that want answers pass the address of a
    // local provider.
    explicit HomeFixture(const QString& host = QStringLiteral("http://provider.invalid")) {
        config = std::make_unique<ConfigRepository>(store, box);
        await(config->load());
        repository = std::make_unique<CatalogRepository>(store, xtream, m3u, [] { return kNow; });
        catalog = std::make_unique<CatalogCubit>(*repository, *config);
        playlist =
            test::xtreamPlaylist(host, {.name = QStringLiteral("Casa"), .createdAt = kNow.addDays(-30)});
    }

    // The playlist is added before it is made active by its id, and both cubits are created only
    // afterwards, so they start from a configuration that already has an active playlist.
    void activate() {
        await(config->addPlaylist(playlist));
        await(config->setActivePlaylist(playlist.id));
        playlists = std::make_unique<PlaylistCubit>(*config);
        settings = std::make_unique<SettingsCubit>(*config);
    }

    // The playlist active, with this catalog and viewing state cached on disk and opened.
    void openCached(const Catalog& cat, const PlaylistState& state = {}) {
        // Catalog and state are written under the playlist's id before the open, which then finds
        // them on disk. Reaching ready with a host that does not resolve shows that the cache
        // alone was enough.
        activate();
        await(store.writeCatalog(playlist.id, CatalogCache::encodeCatalog(cat)));
        await(store.writeState(playlist.id, QByteArray::fromStdString(state.toJson())));
        await(catalog->open(playlist, AutoUpdatePolicy::manual));
        QCOMPARE(catalog->state().status, CatalogStatus::ready);
    }

    // Tests declare the result after their fixture, so the controller is destroyed before the
    // state holders it was given. Each call builds a new controller over the same state.
    std::unique_ptr<HomeController> controller() {
        return std::make_unique<HomeController>(
            HomeController::Dependencies{*catalog, *playlists, *settings, gate, screen});
    }
};

// Tests rely on these exact contents: channels c1 to c3 numbered 1 to 3, movies 1 to 40, series 7
// with a cover and series 8 without one. Changing a count or an id here changes the expected texts
// and rows below.
Catalog sampleCatalog() {
    Catalog c;
    c.liveCategories = {
        ContentCategory{.categoryId = QStringLiteral("1"), .categoryName = QStringLiteral("Notícias")}};
    for (int num = 1; num <= 3; ++num) {
        const QString id = QStringLiteral("c%1").arg(num);
        c.channels.append(test::channel(
            id, {.name = QStringLiteral("Canal ") + id,
                 .num = num,
                 .streamIcon = QStringLiteral("http://logos.example/") + id + QStringLiteral(".png"),
                 .categoryId = QStringLiteral("1")}));
    }
    for (int i = 1; i <= 40; ++i)
        c.movies.append(movie(i));
    c.series = {test::series(QStringLiteral("7"), {.name = QStringLiteral("Série 7"),
                                                   .cover = QStringLiteral("http://img.example/s7.jpg"),
                                                   .categoryId = QStringLiteral("20"),
                                                   .lastModified = 1700000007}),
                test::series(QStringLiteral("8"), {.name = QStringLiteral("Série 8"),
                                                   .categoryId = QStringLiteral("20"),
                                                   .lastModified = 1700000008})};
    c.syncedAt = kNow.addSecs(-3600);
    return c;
}

} // namespace

// Each test builds its own fixture with its own data directory, so tests do not depend on their
// order. The one thing they share is the process-wide default locale, set before the first test
// and put back by the test that changes it.
class TestHomeController : public QObject {
    Q_OBJECT

private slots:
    // The rail lists every section once, the guide beside Live, each under its translated label with an
    // icon and the section it shows.
    void railEntriesListEverySectionOnce() {
        HomeFixture f;
        QStringList labels;
        QList<int> sections;
        // The entries are asked of the class itself, without a controller. The fixture is here
        // only to turn the label keys into English.
        for (const QVariant& e : HomeController::railEntries()) {
            const QVariantMap entry = e.toMap();
            QVERIFY(!entry.value(u"icon"_qs).toString().isEmpty());
            labels << f.screen.t(entry.value(u"labelKey"_qs).toString());
            sections << entry.value(u"section"_qs).toInt();
        }
        // Whole lists are compared, so a missing, repeated or moved entry fails. Labels and
        // sections are collected in the same pass, which ties each label to the section at the
        // same position.
        QCOMPARE(labels,
                 (QStringList{"Home", "Live TV", "TV guide", "Movies", "Series", "Search", "Settings"}));
        QCOMPARE(sections, (QList<int>{HomeController::Overview, HomeController::Live, HomeController::Guide,
                                       HomeController::Movies, HomeController::Series, HomeController::Search,
                                       HomeController::Settings}));
    }

    // Test names and texts must not vary with the machine's language. Qt Test calls this before
    // all the other tests wherever it is declared.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void freshCatalogShowsOnlyTheEmptyState() {
        HomeFixture f;
        // Channels, but nothing watched, no favourites and no movies or series.
        Catalog fresh = sampleCatalog();
        // Only movies and series are removed. The three channels stay, so the overview counts as
        // empty although the catalog is not: channels alone fill no row until one is watched or
        // made a favourite.
        fresh.movies.clear();
        fresh.series.clear();
        f.openCached(fresh);
        auto home = f.controller();
        QCOMPARE(home->body(), HomeController::Body::Ready);
        QVERIFY(home->overviewEmpty());
        QCOMPARE(home->resume()->count(), 0);
        QCOMPARE(home->recentChannels()->count(), 0);
        QCOMPARE(home->latestMovies()->count(), 0);
        QCOMPARE(home->countsText(), QStringLiteral("3 channels  ·  0 movies  ·  0 series"));
    }

    void overviewRowsComeFromTheViewingState() {
        HomeFixture f;
        PlaylistState state;
        state.recentChannels = {QStringLiteral("c2"), QStringLiteral("c1")};
        // Given as c3, c1, against the channel numbers, so the order of the favourites row can be
        // told apart from the order they were stored in.
        state.favoriteChannels = OrderedIdSet{QStringLiteral("c3"), QStringLiteral("c1")};
        MarkMap marks;
        for (int i = 1; i <= 30; ++i)
            marks.insert(movieMark(i, i)); // movie 1 is the most recent
        state = state.copyWith({.marks = marks});
        f.openCached(sampleCatalog(), state);
        auto home = f.controller();
        // The testers check each model's structure as soon as they are constructed, here with the
        // rows already filled.
        QAbstractItemModelTester t1(home->resume(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester t2(home->recentChannels(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester t3(home->latestMovies(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);

        QVERIFY(!home->overviewEmpty());
        // Only the 12 newest of 30 resumable marks, newest first.
        QCOMPARE(home->resume()->count(), 12);
        QCOMPARE(home->resume()->cards().first().mark.key, QStringLiteral("movie:1"));
        // Mark i is i minutes old, so the row holds movies 1 to 12, and the marks of 13 to 30 are
        // cut off.
        QCOMPARE(home->resume()->cards().last().mark.key, QStringLiteral("movie:12"));
        QCOMPARE(home->recentChannels()->channels().first().streamId, QStringLiteral("c2"));
        QCOMPARE(home->favoriteChannels()->count(), 2);
        // The row stops at 20 of the 40 movies, running from 40 down to 21. Series stay below the
        // limit, so both are listed.
        QCOMPARE(home->latestMovies()->count(), 20);
        QCOMPARE(home->latestSeries()->count(), 2);
        // The newest movie first; progress comes from the movie's mark; favourites are never flagged here.
        const QModelIndex newest = home->latestMovies()->index(0);
        QCOMPARE(newest.data(ui::PosterModel::ItemIdRole).toString(), QStringLiteral("40"));
        // Marks exist for movies 1 to 30 only. Movie 40 has none, and its progress is then no
        // value at all instead of zero.
        QVERIFY(!newest.data(ui::PosterModel::ProgressRole).isValid());
        // Row 19 is the last of the twenty, movie 40 - 19 = 21. It is in the row and also has a
        // mark, so its progress is 20 of 100 minutes, 0.2.
        const QModelIndex withMark = home->latestMovies()->index(19);
        QCOMPARE(withMark.data(ui::PosterModel::ItemIdRole).toString(), QStringLiteral("21"));
        QCOMPARE(withMark.data(ui::PosterModel::ProgressRole).toDouble(), 0.2);
        QCOMPARE(withMark.data(ui::PosterModel::FavoriteRole).toBool(), false);
        QCOMPARE(home->countsText(), QStringLiteral("3 channels  ·  40 movies  ·  2 series"));
        QCOMPARE(home->title(), QStringLiteral("Casa"));
    }

    void aChannelPlaysWithItsRowAsTheZappingList() {
        HomeFixture f;
        PlaylistState state;
        state.recentChannels = {QStringLiteral("c2"), QStringLiteral("c1")};
        state.favoriteChannels = OrderedIdSet{QStringLiteral("c3"), QStringLiteral("c1")};
        f.openCached(sampleCatalog(), state);
        auto home = f.controller();
        const auto& pages = f.pages.opened;

        // Row 1 of the recent channels c2, c1 is c1. The page gets the entire row plus the index,
        // so the player can step to the neighbours the viewer saw.
        home->playChannel(HomeController::ChannelRow::Recent, 1);
        QCOMPARE(pages.size(), 1);
        auto live = f.pages.last<LivePlayerPage>();
        QVERIFY(live);
        QCOMPARE(live->index, 1);
        QCOMPARE(live->channels.size(), 2);
        QCOMPARE(live->channels[0].streamId, QStringLiteral("c2"));
        QCOMPARE(live->channels[live->index].streamId, QStringLiteral("c1"));

        // The same channel among the favourites (listed by number) zaps through the favourites.
        home->playChannel(HomeController::ChannelRow::Favorite, 0);
        QCOMPARE(pages.size(), 2);
        live = f.pages.last<LivePlayerPage>();
        QCOMPARE(live->index, 0);
        QCOMPARE(live->channels[live->index].streamId, QStringLiteral("c1"));
        QCOMPARE(live->channels[1].streamId, QStringLiteral("c3"));

        // Two favourites give rows 0 and 1. A row past the end opens nothing, and the page count
        // stays at 2.
        home->playChannel(HomeController::ChannelRow::Favorite, 2); // no such tile
        QCOMPARE(pages.size(), 2);
    }

    void resumeCardOpensItsMovieOrSeries_data() {
        QTest::addColumn<QString>("markKey");
        // The page kind is stored as an int so that -1 can stand for no page at all, a case the
        // enum would not express.
        QTest::addColumn<int>("page"); // -1: nothing opens and "no_information" is shown
        QTest::addColumn<QString>("itemId");
        QTest::newRow("movie in the catalog") << "movie:5" << int(PageKind::movieDetail) << "5";
        QTest::newRow("movie gone from the catalog") << "movie:999" << -1 << "";
        QTest::newRow("episode of a known series") << "episode:e1" << int(PageKind::seriesDetail) << "7";
        QTest::newRow("episode without series") << "episode:e2" << -1 << "";
        QTest::newRow("episode of a gone series") << "episode:e3" << -1 << "";
    }
    void resumeCardOpensItsMovieOrSeries() {
        QFETCH(QString, markKey);
        QFETCH(int, page);
        QFETCH(QString, itemId);
        HomeFixture f;
        MarkMap marks;
        marks.insert(movieMark(5, 1));
        marks.insert(movieMark(999, 2));
        marks.insert(episodeMark(QStringLiteral("e1"), QStringLiteral("7"), 3));
        marks.insert(episodeMark(QStringLiteral("e2"), std::nullopt, 4));
        // No series in the sample catalog has this id, while "e2" above has no series id whatever.
        // Both must end in the same message, though they fail at different points.
        marks.insert(episodeMark(QStringLiteral("e3"), QStringLiteral("404"), 5));
        f.openCached(sampleCatalog(), PlaylistState{}.copyWith({.marks = marks}));
        auto home = f.controller();
        const auto& pages = f.pages.opened;
        QSignalSpy snacks(&f.screen, &ScreenContext::message);

        // The card is looked up by its key, so the test does not depend on where the ages put it.
        // Finding it also shows that a mark whose movie or series is gone still gets a card, and
        // is turned away only when opened.
        int row = -1;
        for (int i = 0; i < home->resume()->count(); ++i)
            if (home->resume()->cards()[i].mark.key == markKey) row = i;
        QVERIFY(row >= 0);
        home->openResume(row);
        if (page < 0) {
            QCOMPARE(pages.size(), 0);
            QCOMPARE(snacks.count(), 1);
            QCOMPARE(snacks.at(0).at(0).toString(), QStringLiteral("No information available"));
        } else {
            // A successful open must be silent, and must open exactly one page.
            QCOMPARE(snacks.count(), 0);
            QCOMPARE(pages.size(), 1);
            QCOMPARE(int(kindOf(pages[0])), page);
            const auto* movie = std::get_if<MovieDetailPage>(&pages[0]);
            const auto* series = std::get_if<SeriesDetailPage>(&pages[0]);
            // One of the two pointers is null. The kind was compared just before and a mismatch
            // ends the test there, so when movie is null the page is known to be a series.
            QCOMPARE(movie ? movie->movie.streamId : series->series.seriesId, itemId);
        }
    }

    // Continue watching leaves out adult movies and episodes of adult series while adult content is
    // locked, and opens none of them, even from a row drawn while it was unlocked.
    void continueWatchingKeepsTheLock() {
        HomeFixture f;
        Catalog cat = sampleCatalog();
        // The categories need names here because the lock also judges by them: movie 3 and series
        // 8 carry no adult flag and are caught only through "Adulto" and "+18".
        cat.movieCategories = {
            ContentCategory{.categoryId = QStringLiteral("10"), .categoryName = QStringLiteral("Drama")},
            ContentCategory{.categoryId = QStringLiteral("16"), .categoryName = QStringLiteral("Adulto")}};
        // Ids start at 1 and list positions at 0, so position 1 is movie 2 and position 2 is movie
        // 3. Movie 1 stays in "Drama" as the one that must never disappear.
        cat.movies[1].isAdult = true;                    // movie 2: flagged by the provider
        cat.movies[2].categoryId = QStringLiteral("16"); // movie 3: in an adult-named category
        cat.seriesCategories = {
            ContentCategory{.categoryId = QStringLiteral("20"), .categoryName = QStringLiteral("Comédia")},
            ContentCategory{.categoryId = QStringLiteral("21"),
                            .categoryName = QStringLiteral("Séries +18")}};
        cat.series[1].categoryId = QStringLiteral("21"); // series 8
        MarkMap marks;
        marks.insert(movieMark(1, 1));
        marks.insert(movieMark(2, 2));
        marks.insert(movieMark(3, 3));
        marks.insert(episodeMark(QStringLiteral("e7"), QStringLiteral("7"), 4));
        marks.insert(episodeMark(QStringLiteral("e8"), QStringLiteral("8"), 5));
        f.openCached(cat, PlaylistState{}.copyWith({.marks = marks}));
        auto home = f.controller();
        // Reads the cards afresh at every call, so the same check can be repeated after the gate
        // changes.
        const auto keys = [&] {
            QStringList out;
            for (const auto& card : home->resume()->cards())
                out << card.mark.key;
            return out;
        };
        // Of the five marks, movies 2 and 3 and the episode of series 8 are left out. The others
        // keep their order by age.
        QCOMPARE(keys(), (QStringList{"movie:1", "episode:e7"}));

        // Nothing is reopened or rebuilt by the test: the existing controller has to update its
        // row when the gate changes, here and again after lock().
        f.gate.unlock();
        QCOMPARE(keys(), (QStringList{"movie:1", "movie:2", "movie:3", "episode:e7", "episode:e8"}));

        // Unlocked, an adult card opens; once the lock is back it has left the row.
        home->openResume(int(keys().indexOf(QStringLiteral("movie:2"))));
        QCOMPARE(f.pages.opened.size(), 1);
        QCOMPARE(f.pages.last<MovieDetailPage>()->movie.streamId, QStringLiteral("2"));
        f.gate.lock();
        QCOMPARE(keys(), (QStringList{"movie:1", "episode:e7"}));
    }

    // A replayed programme's mark resumes in the on-demand player while its channel's archive still
    // holds the programme; marks it can no longer replay are left out of the row.
    void catchupMarksResumeWhileTheArchiveHoldsThem() {
        HomeFixture f;
        Catalog cat = sampleCatalog();
        // The archive flag and a number of days are both needed. c1 gets the two, with three days;
        // c2 gets only the flag.
        cat.channels[0].tvArchive = true;
        cat.channels[0].tvArchiveDuration = 3;
        cat.channels[1].tvArchive = true; // c2: flagged, but no days
        // The key is made from the channel id and the programme's start, so two programmes of one
        // channel have separate marks. The mark is updated half an hour after the start: for 120
        // minutes ago, it starts at 13:07:30 and is updated at 13:37:30.
        auto catchupMark = [](const QString& id, int minutesAgo, int64_t durationMs) {
            WatchMark m;
            m.key = WatchMark::catchupKey(id, kNow.addSecs(-60 * minutesAgo));
            m.label = QStringLiteral("Jornal ") + id + QString::number(minutesAgo);
            m.subtitle = QStringLiteral("Canal ") + id + QStringLiteral(" · 10/03 13:07");
            m.positionMs = 20 * 60 * 1000;
            m.durationMs = durationMs;
            m.updatedAt = kNow.addSecs(-60 * minutesAgo + 1800);
            return m;
        };
        // The one mark that passes every condition: it started two hours ago, lasts 60 minutes,
        // and its channel keeps three days. Each catch-up mark below breaks one of them.
        const WatchMark kept = catchupMark(QStringLiteral("c1"), 120, 60 * 60 * 1000);
        MarkMap marks;
        marks.insert(kept);
        // 5 * 24 * 60 is 7200 minutes, five days back against the three that c1 keeps.
        marks.insert(catchupMark(QStringLiteral("c1"), 5 * 24 * 60, 60 * 60 * 1000)); // out of the archive
        marks.insert(catchupMark(QStringLiteral("c1"), 100, 0));                      // length unknown
        marks.insert(catchupMark(QStringLiteral("c2"), 120, 60 * 60 * 1000));         // no archive days
        marks.insert(catchupMark(QStringLiteral("c9"), 120, 60 * 60 * 1000));         // channel gone
        // An ordinary movie mark, one minute old, to show that both kinds share the row.
        marks.insert(movieMark(5, 1));
        f.openCached(cat, PlaylistState{}.copyWith({.marks = marks}));
        auto home = f.controller();
        QSignalSpy snacks(&f.screen, &ScreenContext::message);
        // Movie 5 was updated a minute ago and the programme 90 minutes ago, so the programme is
        // the second card, row 1.
        QCOMPARE(home->resume()->count(), 2);
        QCOMPARE(home->resume()->cards()[1].mark.key, kept.key);
        home->openResume(1);
        QCOMPARE(snacks.count(), 0);
        QCOMPARE(f.pages.opened.size(), 1);
        const VodPlayback p = f.pages.last<VodPlayerPage>()->playback;
        QCOMPARE(p.key, kept.key);
        QCOMPARE(p.title, kept.label);
        QCOMPARE(p.subtitle, kept.subtitle);
        // The address asks for the whole programme from its start: 60 minutes is the mark's length
        // of 3,600,000 ms, and 120 minutes before the clock is when it began. The saved position
        // is not part of it and goes to the player separately.
        QCOMPARE(p.url, f.playlist.catchUpUrl(60, kNow.addSecs(-120 * 60), QStringLiteral("c1")));
        // 20 minutes, that is 1,200,000 ms into the programme.
        QCOMPARE(p.resumeAt, std::optional(std::chrono::milliseconds(kept.positionMs)));
    }

    void resumeCoverPrefersTheSeriesCover() {
        HomeFixture f;
        MarkMap marks;
        marks.insert(episodeMark(QStringLiteral("e1"), QStringLiteral("7"), 1)); // series 7 has a cover
        marks.insert(episodeMark(QStringLiteral("e9"), QStringLiteral("8"), 2)); // series 8 has none
        f.openCached(sampleCatalog(), PlaylistState{}.copyWith({.marks = marks}));
        auto home = f.controller();
        QCOMPARE(home->resume()->count(), 2);
        // The mark has a poster of its own too, "epe1.jpg", and the cover of series 7 wins over
        // it.
        QCOMPARE(home->resume()->index(0).data(ui::ResumeModel::CoverRole).toString(),
                 QStringLiteral("http://img.example/s7.jpg"));
        // Series 8 has no cover, so the card falls back to the poster stored in the mark.
        QCOMPARE(home->resume()->index(1).data(ui::ResumeModel::CoverRole).toString(),
                 QStringLiteral("http://img.example/epe9.jpg"));
        QCOMPARE(home->resume()->index(1).data(ui::ResumeModel::TooltipRole).toString(),
                 QStringLiteral("Episódio e9\nT1 E2"));
    }

    // In the app's language, not the system's (here Korean, whose AM/PM differ).
    void clockFollowsTheChosenFormat() {
        // The destructor puts the English locale back even when a failed comparison returns from
        // the test early, so later tests do not run in Korean. It is created before the fixture,
        // so everything in this test is built under the Korean default.
        struct SystemLocale {
            SystemLocale() { QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea)); }
            ~SystemLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
        } koreanSystem;
        HomeFixture f;
        f.openCached(sampleCatalog());
        auto home = f.controller();
        // The clock shows minutes, so a check every 20 seconds keeps the text from lagging a new
        // minute by much more than that.
        QCOMPARE(home->clockTimer().interval(), 20000);
        QVERIFY(home->clockTimer().isActive());
        QCOMPARE(home->clockText(), QStringLiteral("15:07"));
        // The time itself stands still in this test, so the one signal can only come from the
        // changed format, which the controller has to pick up from the settings without waiting
        // for its timer.
        QSignalSpy clock(home.get(), &HomeController::clockChanged);
        await(f.settings->setClockFormat(ClockFormat::h12));
        QCOMPARE(clock.count(), 1);
        QCOMPARE(home->clockText(), QStringLiteral("3:07 PM"));
    }

    void expiredAccountIsFlaggedEvenWhenReady() {
        HomeFixture f;
        // Changed before openCached(), which stores the playlist. The expiry is one day before the
        // test clock, not the real one.
        f.playlist = f.playlist.copyWith({.expiresAt = kNow.addDays(-1)});
        f.openCached(sampleCatalog());
        auto home = f.controller();
        // Expiry is reported beside the body and does not replace it: a cached catalog stays
        // usable on an expired account.
        QCOMPARE(home->body(), HomeController::Body::Ready);
        QVERIFY(home->expired());
    }

    void refreshWithoutAnErrorTextSaysUpdateFailed() {
        HomeFixture f;
        // The playlist is active but its catalog is never opened, so the body stays at Loading.
        f.activate();
        auto home = f.controller(); // nothing opened: the refresh is refused without a message of its own
        QCOMPARE(home->body(), HomeController::Body::Loading);
        QSignalSpy snacks(&f.screen, &ScreenContext::message);
        // Awaits the coroutine itself, so the message has been sent by the time the next line
        // counts it. The other refresh test calls refresh() and has to poll.
        await(home->_refresh());
        QCOMPARE(snacks.count(), 1);
        QCOMPARE(snacks.at(0).at(0).toString(), QStringLiteral("Something went wrong. Please try again."));
    }

    void refreshAndRetryAgainstAProvider() {
        // Declared before the fixture, so the server is still there while the fixture and its
        // network manager are destroyed.
        test::ProviderServer server;
        QVERIFY(server.start());
        server.useGenerated({.channels = 30,
                             .movies = 50,
                             .series = 10,
                             .liveCategories = 3,
                             .movieCategories = 3,
                             .seriesCategories = 2});
        // The account is refused at first, and with nothing cached for the playlist the open has
        // no catalog to fall back on, so it must end in Failure.
        server.setAccountStatus(QStringLiteral("Banned"));
        HomeFixture f(server.host());
        f.activate();
        // Created before the open, so the controller has to follow the catalog from its first
        // state to the failure instead of finding it there.
        auto home = f.controller();
        await(f.catalog->open(f.playlist, AutoUpdatePolicy::manual));
        QCOMPARE(home->body(), HomeController::Body::Failure);
        QVERIFY(!home->errorText().isEmpty());

        // Retry forces a fresh sync of the failed playlist.
        server.setAccountStatus(QStringLiteral("Active"));
        // Returns before the sync is done, hence the wait of up to 60 seconds for the body to
        // become Ready.
        home->retry();
        QTRY_COMPARE_WITH_TIMEOUT(home->body(), HomeController::Body::Ready, 60000);
        QCOMPARE(home->countsText(), QStringLiteral("30 channels  ·  50 movies  ·  10 series"));

        QSignalSpy snacks(&f.screen, &ScreenContext::message);
        QSignalSpy topBar(home.get(), &HomeController::topBarChanged);
        home->refresh();
        // Must hold as soon as refresh() returns, before the event loop runs again, so that the
        // top bar can show the sync straight away.
        QVERIFY(home->syncing());
        // The message marks the end of the refresh, so it is what the test waits for before it
        // looks at syncing() again.
        QTRY_COMPARE_WITH_TIMEOUT(snacks.count(), 1, 60000);
        QCOMPARE(snacks.at(0).at(0).toString(), QStringLiteral("Catalog updated"));
        QVERIFY(!home->syncing());
        // One change when syncing starts and one when it ends. More are allowed, since other parts
        // of the bar may change as well.
        QVERIFY(topBar.count() >= 2);
    }

    void sectionStaysWithinTheRail() {
        HomeFixture f;
        f.activate();
        auto home = f.controller();
        QSignalSpy spy(home.get(), &HomeController::sectionChanged);
        // SectionCount is one past the last valid section.
        const int last = HomeController::SectionCount - 1;
        home->setSection(last);
        home->setSection(last + 1);
        // Ignored, not moved to the nearest valid section: otherwise -1 would select section 0 and
        // give a second signal. Only the first of the three calls changes anything.
        home->setSection(-1);
        QCOMPARE(home->section(), last);
        QCOMPARE(spy.count(), 1);
    }

    void titleFallsBackToTheAppName() {
        HomeFixture f;
        // The name is emptied before activate(), because the title is read from the stored
        // playlist.
        f.playlist = f.playlist.copyWith({.name = QString()});
        f.activate();
        auto home = f.controller();
        QCOMPARE(home->title(), QStringLiteral("Orbanix Player"));
    }
};

// Runs with a core application only, so no display is needed, while await() and the QTRY checks
// still have an event loop.
QTEST_GUILESS_MAIN(TestHomeController)
#include "test_home_controller.moc"
