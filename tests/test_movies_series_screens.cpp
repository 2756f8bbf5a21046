// Renders the movies and series sections and their detail pages into PNGs under the build tree for a
// person to look at: the poster grid, a movie's page without and with a position to resume, the series
// grid, a series' page with its seasons and episodes, and a series whose details failed to load. Then the
// keyboard on the detail pages: every stop of the Tab chain is named, looks different while focused, and
// Enter and Space act on it. Runs with OpenGL under xvfb-run.
#include "support/app_under_test.h"

#include "support/provider_server.h"
#include "support/screen_test.h"
#include "support/test_env.h"

#include "blocs/catalog_cubit.h"
#include "movies_controller.h"
#include "movies_detail_controller.h"
#include "orbanix_app.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "root_gate_controller.h"
#include "screen_driver.h"
#include "series_controller.h"
#include "series_detail_controller.h"
#include "startup.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QKeySequence>
#include <QPainter>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QUrlQuery>

#include <clocale>
#include <functional>
#include <memory>

using namespace orbanix;
using Screen = ui::RootGateController::Screen;

namespace {

// A poster drawn for a request path: a coloured gradient with the first letters of its name.
QByteArray drawPoster(const QString& path) {
    QImage image(QSize(200, 300), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    const QByteArray d = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    QLinearGradient g(0, 0, 200, 300);
    g.setColorAt(0, QColor::fromHsvF((uchar(d[0]) % 360) / 360.0, 0.65, 0.85));
    g.setColorAt(1, QColor::fromHsvF((uchar(d[1]) % 360) / 360.0, 0.7, 0.35));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(64);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, name.right(2).toUpper());
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

Catalog showcase(const QString& host) {
    Catalog c;
    const char* const movies[] = {"Amanhecer", "Bravura",   "Cidade Alta", "Destino", "Eclipse", "Fronteira",
                                  "Garoa",     "Horizonte", "Ilha",        "Jornada", "Karma",   "Luar",
                                  "Maré",      "Névoa",     "Oásis",       "Prisma"};
    c.movieCategories = {ContentCategory{.categoryId = u"10"_qs, .categoryName = u"Ação"_qs},
                         ContentCategory{.categoryId = u"11"_qs, .categoryName = u"Drama"_qs}};
    for (int i = 0; i < 16; ++i) {
        const QString id = QString::number(500 + i);
        c.movies.append(
            test::movie(id, {.name = QString::fromUtf8(movies[i]),
                             .streamIcon = i == 6 ? QString() : host + u"/img/poster/m"_qs + id + u".png"_qs,
                             .categoryId = i % 2 ? u"11"_qs : u"10"_qs,
                             .rating = i % 5 == 0 ? 0 : 5.5 + (i % 4) * 0.8,
                             .added = 1700000000 + i * 1000}));
    }
    const char* const series[] = {"Casa de Praia", "Os Vizinhos", "Mistério", "Rota 66", "Sertão", "Vale"};
    c.seriesCategories = {ContentCategory{.categoryId = u"20"_qs, .categoryName = u"Novelas"_qs}};
    for (int i = 0; i < 6; ++i) {
        const QString id = QString::number(900 + i);
        c.series.append(test::series(id, {.name = QString::fromUtf8(series[i]),
                                          .cover = host + u"/img/cover/s"_qs + id + u".png"_qs,
                                          .categoryId = u"20"_qs,
                                          .rating = 6.0 + i * 0.5,
                                          .lastModified = 1700000000 + i * 1000}));
    }
    return c;
}

// The name a screen reader is given for `item`: its Accessible.name, or else a button's text (the
// controls fill in that fallback only while a screen reader is attached, and none is here).
QString accessibleName(QQuickItem* item) {
    const QString given = QQmlProperty(item, u"Accessible.name"_qs, qmlContext(item)).read().toString();
    if (!given.isEmpty() || !item->inherits("QQuickAbstractButton")) return given;
    return item->property("text").toString();
}

// Takes the addresses the application hands to the system's browser, so no browser starts.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

// The application in its window in English, past the intro, with `playlist`'s catalog open: where the
// keyboard tests start.
struct KeyboardScene {
    explicit KeyboardScene(test::RootFixture& fixture)
        : under(test::makeApp(fixture, AppStrings(QCoro::waitFor(AppStrings::load(u"en"_qs)))))
        , driver(QStringLiteral(ORBANIX_SCREENS_DIR)) {}
    bool start(const Playlist& playlist) {
        if (!driver.load(under->root, true)) {
            qWarning("%s", qPrintable(driver.error()));
            return false;
        }
        driver.finishIntro();
        if (!screens::ScreenDriver::waitFor([&] { return driver.home() != nullptr; }, 10000)) return false;
        QCoro::waitFor(under->facade.catalog().open(playlist, AutoUpdatePolicy::manual));
        // The pointer away from every control, so nothing is drawn as hovered.
        QQuickView& view = driver.view();
        QTest::mouseMove(&view, QPoint(view.width() - 3, view.height() - 3));
        return true;
    }
    QString t(const char* key) const { return under->root.localization().t(QString::fromLatin1(key)); }

    std::unique_ptr<test::AppUnderTest> under;
    screens::ScreenDriver driver;
};

class TestMoviesSeriesScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;

    template <typename T> T* topPage(ui::OrbanixApp& app) {
        return qobject_cast<T*>(app.navigator().controllerOf(app.navigator().topPageId()));
    }

    // The showcase catalog as the active playlist, with favourites, marks and watched titles.
    Playlist installShowcase() {
        const Playlist playlist = test::providerPlaylist(provider().host(), u"Casa"_qs);
        PlaylistState state;
        state.favoriteMovies = OrderedIdSet{u"503"_qs, u"509"_qs};
        state.watchedMovies = OrderedIdSet{u"512"_qs};
        const auto markOf = [&](const QString& key, int64_t position, int64_t duration, int minutesAgo,
                                std::optional<QString> seriesId = std::nullopt) {
            state.marks.insert(
                test::watchMark(key, {.playlistId = playlist.id,
                                      .label = u"x"_qs,
                                      .positionMs = position,
                                      .durationMs = duration,
                                      .updatedAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                                      .seriesId = std::move(seriesId)}));
        };
        markOf(u"movie:514"_qs, 40 * 60000, 100 * 60000, 10);
        markOf(u"movie:511"_qs, 70 * 60000, 100 * 60000, 20);
        // Episode 3 of season 2 of "Casa de Praia" (ids: series id + season * 1000 + episode).
        markOf(u"episode:9002003"_qs, 15 * 60000, 43 * 60000, 5, u"900"_qs);
        state.watchedEpisodes = OrderedIdSet{u"9002001"_qs, u"9002002"_qs};
        test::installPlaylist(fixture_->services(), playlist, showcase(provider().host()), state);

        return playlist;
    }

    // Tabs through the window from the item holding the focus until the chain comes round, checking
    // that every stop has an accessible name and is drawn differently while it has the focus than while
    // an item that draws nothing has it. The stops go to `stops`, in Tab order.
    // With `within`, stops outside that item are passed by without checks.
    void walkTabChain(QQuickView& view, QList<QPointer<QQuickItem>>& stops, QQuickItem* within = nullptr) {
        QQuickItem sink;
        sink.setParentItem(view.contentItem());
        QList<QQuickItem*> passed;
        for (int i = 0; i < 120; ++i) {
            QQuickItem* item = view.activeFocusItem();
            QVERIFY(item);
            if (stops.contains(item) || passed.contains(item)) return;
            if (within && !within->isAncestorOf(item)) {
                passed.append(item);
                QTest::keyClick(&view, Qt::Key_Tab);
                screens::ScreenDriver::settle(30);
                continue;
            }
            stops.append(item);
            const QString name = accessibleName(item);
            QVERIFY2(!name.isEmpty(), item->metaObject()->className());
            screens::ScreenDriver::settle(350);
            const QImage focused = view.grabWindow();
            sink.forceActiveFocus();
            screens::ScreenDriver::settle(350);
            const QImage unfocused = view.grabWindow();
            const QRect area =
                item->mapRectToScene(item->boundingRect()).toAlignedRect().adjusted(-6, -6, 6, 6);
            const int changed = test::differingPixels(focused, unfocused, area);
            QVERIFY2(
                changed >= area.width() + area.height(),
                qPrintable(name + u": only "_qs + QString::number(changed) + u" pixels show the focus"_qs));
            item->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&view, Qt::Key_Tab);
            screens::ScreenDriver::settle(50);
        }
        QFAIL("the Tab chain never came round");
    }

    static QString namesOf(const QList<QPointer<QQuickItem>>& stops) {
        QStringList names;
        for (const QPointer<QQuickItem>& stop : stops)
            names.append(stop ? accessibleName(stop) : QString());
        return names.join(u" | "_qs);
    }

    static QPointer<QQuickItem> stopNamed(const QList<QPointer<QQuickItem>>& stops, const QString& name) {
        for (const QPointer<QQuickItem>& stop : stops)
            if (stop && accessibleName(stop) == name) return stop;
        return nullptr;
    }

    test::ProviderServer& provider() const { return fixture_->provider(); }

private slots:
    void initTestCase() {
        fixture_ = std::make_unique<test::RootFixture>(test::RootOptions{.provider = true});
        QVERIFY(fixture_->start());
        const QByteArray host = provider().host().toUtf8().replace("/", "\\/");
        provider().setHandler([host](const test::RecordedRequest& r) -> std::optional<test::ProviderReply> {
            if (r.path.startsWith(u"/img/"_qs))
                return test::ProviderReply::text(drawPoster(r.path), "image/png");
            // The generated details with their pictures on this server.
            if (r.action() == u"get_vod_info"_qs)
                return test::ProviderReply::json(
                    test::generateVodInfo(r.param(u"vod_id"_qs))
                        .replace("https:\\/\\/image.tmdb.invalid", host + "\\/img"));
            if (r.action() == u"get_series_info"_qs) {
                const QString id = r.param(u"series_id"_qs);
                if (id == u"905"_qs) return test::ProviderReply::withStatus(503);
                return test::ProviderReply::json(test::generateSeriesInfo(id, 3, 8).replace(
                    "https:\\/\\/image.tmdb.invalid", host + "\\/img"));
            }
            return std::nullopt;
        });
    }

    void cleanupTestCase() { fixture_.reset(); }

    void moviesAndSeries() {
        const Playlist playlist = installShowcase();

        auto under = test::makeApp(*fixture_, AppStrings(QCoro::waitFor(AppStrings::load(u"en"_qs))));
        ui::OrbanixApp& app = under->facade;
        screens::ScreenDriver driver(QStringLiteral(ORBANIX_SCREENS_DIR));
        QVERIFY2(driver.load(under->root, true), qPrintable(driver.error()));
        driver.finishIntro();
        QCOMPARE(driver.gate()->screen(), Screen::Home);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return driver.home() != nullptr; }, 10000));
        QCoro::waitFor(app.catalog().open(playlist, AutoUpdatePolicy::manual));
        QQuickWindow& window = driver.view();
        const auto t = [&](const char* key) { return app.localization().t(QString::fromLatin1(key)); };
        const auto shows = [&](const QString& text) { return test::shows(window, text); };
        const auto shown = [&] { return test::describeShown(window).toUtf8(); };

        // The movies grid.
        driver.home()->setProperty("selectedSection", 2);
        ui::MoviesController* movies = nullptr;
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] {
                movies = test::shownSection<ui::MoviesController>(driver.home(), u"moviesController"_qs);
                return movies != nullptr;
            },
            10000));
        QCOMPARE(movies->posters()->count(), 16);
        screens::ScreenDriver::settle(2000);
        QVERIFY(!driver.grab(u"movies-view"_qs).isNull());
        // The posters by title (a favourite says so), not the empty state.
        QVERIFY2(shows(movies->listed()[0].name), shown().constData());
        QVERIFY2(shows(movies->listed()[1].name), shown().constData());
        QVERIFY(shows(u"Garoa"_qs)); // the poster without a picture keeps its title
        QVERIFY(!shows(t("no_movies")));

        // By keyboard: the arrows move through the grid, Enter opens, Backspace closes.
        auto* grid = driver.home()->findChild<QQuickItem*>(u"movieGrid"_qs);
        QVERIFY(grid);
        // The watched title shows its check and a favourite its heart (503 may lie beyond the made rows);
        // no other poster shows either.
        const std::function<int(QQuickItem*, const QString&)> shownMarks = [&](QQuickItem* item,
                                                                               const QString& icon) {
            int n = item->isVisible() && item->property("iconName").toString() == icon ? 1 : 0;
            for (QQuickItem* child : item->childItems())
                n += shownMarks(child, icon);
            return n;
        };
        QCOMPARE(shownMarks(grid, u"check_circle"_qs), 1);
        QVERIFY(shownMarks(grid, u"favorite"_qs) >= 1);
        QVERIFY(shownMarks(grid, u"favorite"_qs) <= 2);
        grid->forceActiveFocus();
        QTest::keyClick(&driver.view(), Qt::Key_Right);
        QTest::keyClick(&driver.view(), Qt::Key_Right);
        QTest::keyClick(&driver.view(), Qt::Key_Left);
        QTest::keyClick(&driver.view(), Qt::Key_Return);
        QCOMPARE(app.navigator().depth(), 1);
        auto* opened = topPage<ui::MovieDetailController>(app);
        QVERIFY(opened);
        QCOMPARE(opened->movie().streamId, movies->listed()[1].streamId);
        screens::ScreenDriver::settle(300);
        QTest::keyClick(&driver.view(), Qt::Key_Backspace);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return app.navigator().depth() == 0; }, 3000));

        // A movie never played, then one to resume.
        movies->open(0);
        auto* movie = topPage<ui::MovieDetailController>(app);
        QVERIFY(movie);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !movie->loading(); }, 10000));
        QVERIFY(!movie->resumable());
        QVERIFY(movie->details()->count() > 0);
        screens::ScreenDriver::settle(1500);
        QVERIFY(!driver.grab(u"movie-detail"_qs).isNull());
        // Its name, its details as loaded, and play; nothing to resume.
        QVERIFY2(shows(movie->name()), shown().constData());
        QVERIFY2(shows(movie->details()->value(0, "label").toString() + u": "_qs +
                       movie->details()->value(0, "value").toString()),
                 shown().constData());
        QVERIFY(test::shows(window, t("play")));
        QVERIFY(!shows(t("play_from_start")));
        app.navigator().pop();
        const int resumeRow = int(std::find_if(movies->listed().begin(), movies->listed().end(),
                                               [](const Movie& m) { return m.streamId == u"514"_qs; }) -
                                  movies->listed().begin());
        movies->open(resumeRow);
        movie = topPage<ui::MovieDetailController>(app);
        QVERIFY(movie);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !movie->loading(); }, 10000));
        QVERIFY(movie->resumable());
        screens::ScreenDriver::settle(1500);
        QVERIFY(!driver.grab(u"movie-detail-resume"_qs).isNull());
        QVERIFY2(shows(movie->name()), shown().constData());
        QVERIFY2(shows(movie->resumeText()), shown().constData());
        QVERIFY(shows(t("play_from_start")));
        app.navigator().pop();
        QCOMPARE(app.navigator().depth(), 0);

        // The series grid and a series opened on the season of its interrupted episode.
        driver.home()->setProperty("selectedSection", 3);
        ui::SeriesController* series = nullptr;
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] {
                series = test::shownSection<ui::SeriesController>(driver.home(), u"seriesController"_qs);
                return series != nullptr;
            },
            10000));
        QCOMPARE(series->posters()->count(), 6);
        screens::ScreenDriver::settle(1500);
        QVERIFY(!driver.grab(u"series-view"_qs).isNull());
        for (const Series& shownSeries : series->listed())
            QVERIFY2(shows(shownSeries.name), shown().constData());
        QVERIFY(!shows(t("no_series")));

        const auto rowOf = [&](const QString& id) {
            for (int i = 0; i < series->listed().size(); ++i)
                if (series->listed()[i].seriesId == id) return i;
            return -1;
        };
        series->open(rowOf(u"900"_qs));
        auto* detail = topPage<ui::SeriesDetailController>(app);
        QVERIFY(detail);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !detail->loading(); }, 10000));
        QCOMPARE(detail->seasonNumbers(), (QList<int>{1, 2, 3}));
        QCOMPARE(detail->selectedSeason(), 2);
        QCOMPARE(detail->resumeRow(), 2);
        screens::ScreenDriver::settle(1500);
        QVERIFY(!driver.grab(u"series-detail"_qs).isNull());
        // The series, the season chosen and its episodes, from the first on.
        QVERIFY2(shows(detail->name()), shown().constData());
        QVERIFY2(shows(t("season") + u" 2"_qs), shown().constData());
        QVERIFY2(shows(detail->episodes()->value(0, "title").toString()), shown().constData());
        QVERIFY(shows(detail->continueText()));
        QVERIFY(!shows(t("playlist_is_not_working")));
        app.navigator().pop();

        series->open(rowOf(u"905"_qs));
        detail = topPage<ui::SeriesDetailController>(app);
        QVERIFY(detail);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !detail->loading(); }, 10000));
        QVERIFY(!detail->error().isEmpty());
        screens::ScreenDriver::settle(600);
        const QImage failed = driver.grab(u"series-error"_qs);
        QVERIFY(!failed.isNull());
        // The error view under the title bar: what failed, the provider's answer and a way to try again; no
        // seasons or episodes.
        QVERIFY2(shows(detail->name()), shown().constData());
        QVERIFY2(shows(t("playlist_is_not_working")), shown().constData());
        QVERIFY2(shows(detail->error()), shown().constData());
        const QRectF retry = test::whereShown(window, t("retry"));
        QVERIFY2(!retry.isNull(), shown().constData());
        QVERIFY(!shows(t("episodes")));
        QVERIFY(!shows(t("season") + u" 1"_qs));
        // And it is drawn: its retry button stands out from the page colour (taken from the window's corner).
        QImage plainPage(failed.size(), failed.format());
        plainPage.fill(failed.pixel(failed.width() - 4, failed.height() - 4));
        const QRect button = retry.toAlignedRect();
        QVERIFY2(test::differingPixels(failed, plainPage, button) > button.width() * button.height() / 3,
                 "the retry button is not drawn");
        app.navigator().pop();
        QCOMPARE(app.navigator().depth(), 0);
    }

    // The keyboard on a movie's page, a series' page and a series whose details failed: every control is
    // a stop of the Tab chain with a name and a visible focus, and Enter and Space both act on it.
    void keyboardOnDetailPages() {
        const Playlist playlist = installShowcase();
        const Catalog shown = showcase(provider().host());
        KeyboardScene scene(*fixture_);
        QVERIFY(scene.start(playlist));
        ui::OrbanixApp& app = scene.under->facade;
        Navigator& navigator = app.navigator();
        const auto t = [&](const char* key) { return scene.t(key); };
        screens::ScreenDriver& driver = scene.driver;
        QQuickView& view = driver.view();
        UrlCatcher browser;
        QDesktopServices::setUrlHandler(u"https"_qs, &browser, "open");
        QDesktopServices::setUrlHandler(u"http"_qs, &browser, "open");
        const auto unsetHandlers = qScopeGuard([] {
            QDesktopServices::unsetUrlHandler(u"https"_qs);
            QDesktopServices::unsetUrlHandler(u"http"_qs);
        });
        const auto press = [&](QQuickItem* stop, Qt::Key key, const std::function<bool()>& acted) {
            stop->forceActiveFocus(Qt::TabFocusReason);
            screens::ScreenDriver::settle(30);
            const int depth = navigator.depth();
            QTest::keyClick(&view, key);
            const bool ok =
                screens::ScreenDriver::waitFor([&] { return navigator.depth() != depth || acted(); }, 3000);
            // A player that opened goes again; the focus comes back to the page.
            if (navigator.depth() > depth) {
                navigator.pop();
                screens::ScreenDriver::waitFor([&] { return navigator.depth() == depth; }, 3000);
            }
            return ok;
        };
        const auto keyName = [](Qt::Key key) { return QKeySequence(key).toString(); };

        // A movie with a position to resume and a trailer: resume, play from the start, favourite, trailer
        // and back.
        const Movie toResume = *std::find_if(shown.movies.begin(), shown.movies.end(),
                                             [](const Movie& m) { return m.streamId == u"514"_qs; });
        navigator.push(MovieDetailPage{toResume});
        auto* movie = topPage<ui::MovieDetailController>(app);
        QVERIFY(movie);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !movie->loading(); }, 10000));
        QVERIFY(movie->resumable());
        QVERIFY(movie->hasTrailer());
        screens::ScreenDriver::settle(800);
        QList<QPointer<QQuickItem>> stops;
        walkTabChain(view, stops);
        if (QTest::currentTestFailed()) return;
        const QStringList movieControls = {movie->resumeText(), t("play_from_start"), t("add_to_favorite"),
                                           t("watch_trailer"), t("back")};
        QList<QPointer<QQuickItem>> actions;
        for (const QString& name : movieControls) {
            actions.append(stopNamed(stops, name));
            QVERIFY2(actions.last(), qPrintable(name + u" is not reached by Tab"_qs));
        }
        for (int i = 0; i < 4; ++i) {
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
                QVERIFY(actions[i]);
                const bool favourite = movie->favorite();
                const qsizetype opened = browser.opened.size();
                QVERIFY2(
                    press(actions[i], key,
                          [&] { return movie->favorite() != favourite || browser.opened.size() != opened; }),
                    qPrintable(movieControls[i] + u" does nothing on "_qs + keyName(key)));
            }
        }
        QCOMPARE(browser.opened.size(), 2);
        QCOMPARE(QUrlQuery(browser.opened[0]).queryItemValue(u"v"_qs), u"trailer514"_qs);
        QVERIFY(!movie->favorite()); // toggled twice
        press(actions[4], Qt::Key_Return, [] { return false; });
        QCOMPARE(navigator.depth(), 0);

        // A series opened on season 2 of its interrupted episode: back, favourite, the season drop-down,
        // previous and next season, continue, and the episode list.
        const Series withResume = shown.series[0];
        navigator.push(SeriesDetailPage{withResume});
        auto* series = topPage<ui::SeriesDetailController>(app);
        QVERIFY(series);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !series->loading(); }, 10000));
        QCOMPARE(series->selectedSeason(), 2);
        QVERIFY(series->hasResume());
        screens::ScreenDriver::settle(800);
        stops.clear();
        walkTabChain(view, stops);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(stops.size(), 7);
        // The episode list is entered at its current row, the episode to continue, named by its title.
        const QString resumeEpisode = series->episodes()
                                          ->index(series->resumeRow())
                                          .data(series->episodes()->roleNames().key("title"))
                                          .toString();
        QVERIFY(!resumeEpisode.isEmpty());
        for (const QString& name : {t("back"), t("add_to_favorite"), series->previousTip(), series->nextTip(),
                                    series->continueText(), resumeEpisode})
            QVERIFY2(stopNamed(stops, name),
                     qPrintable(name + u" is not reached by Tab: "_qs + namesOf(stops)));
        for (const QPointer<QQuickItem>& stop : stops) {
            const QString name = accessibleName(stop);
            if (name == t("back")) continue;
            if (stop->inherits("QQuickComboBox")) {
                // The arrows choose the season; Space opens the list, Escape closes it and leaves the page.
                series->selectSeasonAt(1);
                QVERIFY(press(stop, Qt::Key_Down, [&] { return series->selectedSeason() == 3; }));
                QVERIFY(press(stop, Qt::Key_Up, [&] { return series->selectedSeason() == 2; }));
                auto* popup = stop->property("popup").value<QObject*>();
                QVERIFY(popup);
                QVERIFY(press(stop, Qt::Key_Space, [&] { return popup->property("visible").toBool(); }));
                QTest::keyClick(&view, Qt::Key_Escape);
                QVERIFY(screens::ScreenDriver::waitFor([&] { return !popup->property("visible").toBool(); },
                                                       3000));
                QCOMPARE(navigator.depth(), 1);
                continue;
            }
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
                // From the middle season, where both neighbours exist.
                series->selectSeasonAt(1);
                const bool favourite = series->favorite();
                QVERIFY2(
                    press(stop, key,
                          [&] { return series->favorite() != favourite || series->selectedSeason() != 2; }),
                    qPrintable(name + u" does nothing on "_qs + keyName(key)));
            }
        }
        press(stopNamed(stops, t("back")), Qt::Key_Space, [] { return false; });
        QCOMPARE(navigator.depth(), 0);

        // Details that failed: back, favourite and retry, which asks the provider again.
        navigator.push(SeriesDetailPage{shown.series[5]});
        series = topPage<ui::SeriesDetailController>(app);
        QVERIFY(series);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !series->loading(); }, 10000));
        QVERIFY(!series->error().isEmpty());
        screens::ScreenDriver::settle(600);
        stops.clear();
        walkTabChain(view, stops);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(stops.size(), 3);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            const QPointer<QQuickItem> retry = stopNamed(stops, t("retry"));
            QVERIFY2(retry, "retry is not reached by Tab");
            const int asked = provider().countAction(u"get_series_info"_qs);
            QVERIFY2(press(retry, key,
                           [&] {
                               return provider().countAction(u"get_series_info"_qs) > asked &&
                                      !series->loading();
                           }),
                     qPrintable(u"retry does nothing on "_qs + keyName(key)));
        }
        navigator.pop();
        QCOMPARE(navigator.depth(), 0);
    }
    // A series' page opens with its episode list on the episode to continue, whether its details arrive
    // after the page is made or are already in (read from disk while the page was still being made).
    void seriesPageOpensOnTheEpisodeToContinue_data() {
        QTest::addColumn<bool>("detailsFirst");
        QTest::newRow("page first") << false;
        QTest::newRow("details first") << true;
    }
    void seriesPageOpensOnTheEpisodeToContinue() {
        QFETCH(bool, detailsFirst);
        const Playlist playlist = installShowcase();
        const Catalog shown = showcase(provider().host());
        KeyboardScene scene(*fixture_);
        QVERIFY(scene.start(playlist));
        ui::OrbanixApp& app = scene.under->facade;
        Navigator& navigator = app.navigator();
        if (detailsFirst) {
            AppRoot& root = scene.under->root;
            navigator.setRoute(PageKind::seriesDetail,
                               PageRoute{QUrl(u"qrc:/qt/qml/Orbanix/Browse/SeriesDetailScreen.qml"_qs),
                                         [&root](const PageRequest& request) -> QObject* {
                                             auto* made = new ui::SeriesDetailController(
                                                 {.catalog = root.catalog(), .screen = root.screen()},
                                                 std::get<SeriesDetailPage>(request).series);
                                             screens::ScreenDriver::waitFor([&] { return !made->loading(); },
                                                                            10000);
                                             return made;
                                         }});
        }
        navigator.push(SeriesDetailPage{shown.series[0]});
        auto* series = topPage<ui::SeriesDetailController>(app);
        QVERIFY(series);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !series->loading(); }, 10000));
        QCOMPARE(series->selectedSeason(), 2);
        QCOMPARE(series->resumeRow(), 2);
        QQuickItem* list = nullptr;
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] {
                list = test::itemNamed(scene.driver.view().rootObject(), u"episodeList"_qs);
                return list && list->property("currentIndex").toInt() == 2;
            },
            5000));
        screens::ScreenDriver::settle(300);
        QCOMPARE(list->property("currentIndex").toInt(), 2);
        navigator.pop();
    }

    // The movies and series sections by keyboard: the rail's search field, the rail, the filter, the sort
    // button and the grid are each a stop of the Tab chain, named, with a visible focus; the arrows move
    // along the rail; Enter and Space pick a category, open the sort menu and open the current poster.
    void keyboardOnSections() {
        const Playlist playlist = installShowcase();
        KeyboardScene scene(*fixture_);
        QVERIFY(scene.start(playlist));
        ui::OrbanixApp& app = scene.under->facade;
        Navigator& navigator = app.navigator();
        const auto t = [&](const char* key) { return scene.t(key); };
        screens::ScreenDriver& driver = scene.driver;
        QQuickView& view = driver.view();

        struct Section {
            int number;
            const char* controllerName;
            const char* gridName;
            const char* filterHint;
        };
        for (const Section& section : {Section{2, "moviesController", "movieGrid", "search_movies"},
                                       Section{3, "seriesController", "seriesGrid", "search_series"}}) {
            driver.home()->setProperty("selectedSection", section.number);
            ui::PosterSectionController* controller = nullptr;
            QVERIFY(screens::ScreenDriver::waitFor(
                [&] {
                    controller = test::shownSection<ui::PosterSectionController>(
                        driver.home(), QString::fromLatin1(section.controllerName));
                    return controller != nullptr;
                },
                10000));
            QQuickItem* sectionItem = test::viewOf(controller);
            QVERIFY(sectionItem);
            auto* grid = sectionItem->findChild<QQuickItem*>(QString::fromLatin1(section.gridName));
            QVERIFY(grid);
            screens::ScreenDriver::settle(1000);
            grid->forceActiveFocus(Qt::TabFocusReason);
            QList<QPointer<QQuickItem>> stops;
            walkTabChain(view, stops, sectionItem);
            if (QTest::currentTestFailed()) return;
            const QString firstTitle =
                controller->posters()->index(0).data(ui::PosterModel::TitleRole).toString();
            // The rail is entered at its current row.
            for (const QString& name :
                 {t("search_category"), t("all"), t(section.filterHint), t("order_by_added"), firstTitle})
                QVERIFY2(stopNamed(stops, name),
                         qPrintable(name + u" is not reached by Tab: "_qs + namesOf(stops)));

            const auto pressOn = [&](const QString& name, Qt::Key key) {
                const QPointer<QQuickItem> stop = stopNamed(stops, name);
                QVERIFY(stop);
                stop->forceActiveFocus(Qt::TabFocusReason);
                screens::ScreenDriver::settle(30);
                QTest::keyClick(&view, key);
            };
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
                // The arrows move along the rail, showing the focus on the row they reach.
                pressOn(t("all"), Qt::Key_Down);
                QQuickItem* next = view.activeFocusItem();
                QVERIFY(next);
                QVERIFY(accessibleName(next) != t("all"));
                QVERIFY(next->property("focusReason").toInt() != Qt::MouseFocusReason);
                QTest::keyClick(&view, key);
                QTRY_VERIFY(controller->category() != u"__all__"_qs);
                QTest::keyClick(&view, Qt::Key_Up);
                QCOMPARE(accessibleName(view.activeFocusItem()), t("all"));
                QTest::keyClick(&view, key);
                QTRY_COMPARE(controller->category(), u"__all__"_qs);

                pressOn(t("order_by_added"), key);
                QObject* menu = nullptr;
                QVERIFY(screens::ScreenDriver::waitFor(
                    [&] {
                        for (QObject* popup : sectionItem->findChildren<QObject*>())
                            if (popup->inherits("QQuickMenu") && popup->property("opened").toBool())
                                menu = popup;
                        return menu != nullptr;
                    },
                    3000));
                QTest::keyClick(&view, Qt::Key_Escape);
                QVERIFY(screens::ScreenDriver::waitFor([&] { return !menu->property("visible").toBool(); },
                                                       3000));

                // The cards were rebuilt with the category: back into the grid, at its current poster.
                grid->forceActiveFocus(Qt::TabFocusReason);
                QTRY_COMPARE(accessibleName(view.activeFocusItem()),
                             controller->posters()->index(0).data(ui::PosterModel::TitleRole).toString());
                QTest::keyClick(&view, key);
                QTRY_COMPARE(navigator.depth(), 1);
                navigator.pop();
                QTRY_COMPARE(navigator.depth(), 0);
            }
        }
    }
};

ORBANIX_SCREEN_TEST_MAIN(TestMoviesSeriesScreens)

#include "test_movies_series_screens.moc"
