// Renders the home screen and the shared browsing components into PNGs under the build tree for a person
// to look at: the home screen loading, the overview of a cached catalog with posters and logos served by a
// local provider, a section not built yet, the failure view, the empty overview, and a gallery of the
// browse layout with a poster grid. Runs with OpenGL under xvfb-run.
#include "support/app_under_test.h"

#include "support/portal_server.h"
#include "support/provider_server.h"
#include "support/screen_test.h"
#include "support/test_env.h"

#include "blocs/catalog_cubit.h"
#include "blocs/playlist_cubit.h"
#include "browse_models.h"
#include "home_controller.h"
#include "orbanix_app.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "root_gate_controller.h"
#include "screen_driver.h"
#include "startup.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <clocale>
#include <memory>

using namespace orbanix;
using Screen = ui::RootGateController::Screen;

namespace {

// Fifteen titles, and every lookup below takes the index modulo a literal 15, so adding or
// removing one means changing those literals too. The text is UTF-8 and has to go through fromUtf8
// to keep its accents.
const char* const kTitles[] = {"Aurora Boreal",      "O Último Farol", "Cidade Submersa",  "Rota 66",
                               "Noite Elétrica",     "Maré Alta",      "Vale do Silêncio", "Os Guardiões",
                               "Horizonte Vermelho", "Café Paris",     "Planeta Azul",     "Tempestade",
                               "Sombras do Norte",   "Verão Eterno",   "A Grande Fuga"};

// Gives the same seed the same colour on each run, so pictures from two runs can be compared. The
// first digest byte picks the hue: it is at most 255, so the result stays between 0 and 255/360,
// about 0.71. The uchar cast matters where char is signed, because a negative hue is not a valid
// colour.
QColor hueOf(const QString& seed, double s, double v) {
    const QByteArray d = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5);
    return QColor::fromHsvF((uchar(d[0]) % 360) / 360.0, s, v);
}

// A poster (2:3) or a logo (square) drawn for a request path, so the screens show real images.
QByteArray drawImage(const QString& path) {
    // Only a path with /logo/ in it gives a square logo; anything else is drawn as a poster.
    const bool logo = path.contains(QLatin1String("/logo/"));
    QImage image(logo ? QSize(160, 160) : QSize(300, 450), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the logo branch leaves the area around its
    // rounded box unpainted, so the clearing is what makes that area transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Takes the last path segment up to its first dot: "/img/poster/m17.png" gives "m17" and
    // "/img/logo/Glo.png" gives "Glo".
    const QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    if (logo) {
        p.setBrush(hueOf(name, 0.55, 0.9));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(14, 34, 132, 92), 22, 22);
        p.setPen(Qt::white);
        QFont f(QStringLiteral("DejaVu Sans"), 30, QFont::Black);
        p.setFont(f);
        p.drawText(QRectF(14, 34, 132, 92), Qt::AlignCenter, name.left(3).toUpper());
    } else {
        QLinearGradient g(0, 0, 300, 450);
        g.setColorAt(0, hueOf(name, 0.65, 0.75));
        // The extra letter changes the digest, so the lower end of the gradient gets a hue of its
        // own instead of a darker shade of the upper one.
        g.setColorAt(1, hueOf(name + QLatin1Char('x'), 0.8, 0.25));
        p.fillRect(image.rect(), g);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawEllipse(QPointF(220, 120), 110, 110);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawRect(QRectF(0, 320, 300, 130));
        p.setPen(Qt::white);
        QFont f(QStringLiteral("DejaVu Serif"), 26, QFont::Bold);
        p.setFont(f);
        // Drops the leading letter and reads the rest as the title number: "m17" gives 17, and 17
        // % 15 picks title 2, "Cidade Submersa". The catalog below uses the same numbering, so the
        // words on a poster agree with the name listed for it. A name without a number reads as 0
        // and gets the first title.
        const int i = name.mid(1).toInt();
        p.drawText(QRectF(18, 330, 264, 110), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   QString::fromUtf8(kTitles[i % 15]));
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix from which Qt could derive it.
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a catalog whose ids are fixed: channels 100 to 113, movies 0 to 23, series 500 to 511.
// showcaseState refers to these ids, so a change here has to be carried over there. The host is
// put in front of each image path, which sends the image requests to the handler set in
// initTestCase.
Catalog showcase(const QString& host) {
    Catalog c;
    const char* const channels[] = {"Globo HD", "SporTV", "CNN Brasil", "Discovery", "HBO",
                                    "Cartoon",  "ESPN",   "GNT",        "Multishow", "TNT",
                                    "Band",     "Record", "Viva",       "Warner"};
    c.liveCategories = {ContentCategory{.categoryId = u"1"_qs, .categoryName = u"Abertos"_qs}};
    for (int i = 0; i < 14; ++i) {
        const QString name = QString::fromUtf8(channels[i]);
        // Channel 105 gets no icon, and showcaseState lists it among the recent channels, so the
        // case of a channel without a logo is covered too.
        c.channels.append(test::channel(
            QString::number(100 + i),
            {.name = name,
             .num = i + 1,
             .streamIcon = i == 5 ? QString() : host + u"/img/logo/"_qs + name.left(3) + u".png"_qs,
             .categoryId = u"1"_qs}));
    }
    c.movieCategories = {ContentCategory{.categoryId = u"10"_qs, .categoryName = u"Ação"_qs}};
    for (int i = 0; i < 24; ++i) {
        // Titles repeat after fifteen movies, so later ones get a " 2": movie 17 is "Cidade
        // Submersa 2". Every fourth movie has rating 0 and the others range from 5.5 to 8.5; movie
        // 6, for instance, gets 5.5 + 6 * 0.5 = 8.5. The added times rise with the id, which gives
        // sorting by date a definite order.
        c.movies.append(
            test::movie(QString::number(i),
                        {.name = QString::fromUtf8(kTitles[i % 15]) + (i >= 15 ? u" 2"_qs : QString()),
                         .streamIcon = host + u"/img/poster/m"_qs + QString::number(i) + u".png"_qs,
                         .categoryId = u"10"_qs,
                         .rating = i % 4 == 3 ? 0 : 5.5 + (i % 7) * 0.5,
                         .added = 1700000000 + i}));
    }
    c.seriesCategories = {ContentCategory{.categoryId = u"20"_qs, .categoryName = u"Drama"_qs}};
    for (int i = 0; i < 12; ++i) {
        // Titles start five places further on than the movies, and the cover number is shifted by
        // the same five. Series 511 has title 16 % 15 = 1 and cover s16, which drawImage also
        // turns into title 1.
        c.series.append(
            test::series(QString::number(500 + i),
                         {.name = QString::fromUtf8(kTitles[(i + 5) % 15]),
                          .cover = host + u"/img/poster/s"_qs + QString::number(i + 5) + u".png"_qs,
                          .categoryId = u"20"_qs,
                          .rating = 6 + (i % 5) * 0.5,
                          .lastModified = 1700000000 + i}));
    }
    return c;
}

// User data to go with showcase: recent and favourite channels plus seven watch marks, all but the
// two episode keys naming ids that exist in that catalog.
PlaylistState showcaseState(const QString& host) {
    PlaylistState state;
    state.recentChannels = {u"102"_qs, u"100"_qs, u"104"_qs, u"105"_qs, u"101"_qs, u"109"_qs};
    state.favoriteChannels = OrderedIdSet{u"100"_qs, u"101"_qs, u"103"_qs, u"106"_qs, u"107"_qs, u"110"_qs,
                                          u"111"_qs, u"112"_qs, u"113"_qs, u"108"_qs, u"104"_qs};
    MarkMap marks;
    for (int i = 0; i < 7; ++i) {
        // True for i = 1 and 4, which become episodes 901 and 904 of series 501 and 504. The other
        // five are movies 0, 6, 9, 15 and 18, all below the 24 that showcase creates.
        const bool episode = i % 3 == 1;
        // Label and poster both come from i * 3, so they show the same title. Progress grows from
        // 10 of 110 minutes to 64 of 110, giving bars of different lengths. The update times run
        // from 10 to 70 minutes before now, so the first mark is the most recent.
        WatchMark m =
            test::watchMark(episode ? WatchMark::episodeKey(QString::number(900 + i))
                                    : WatchMark::movieKey(QString::number(i * 3)),
                            {.label = QString::fromUtf8(kTitles[(i * 3) % 15]),
                             .positionMs = (10 + i * 9) * 60000,
                             .durationMs = 110 * 60000,
                             .updatedAt = QDateTime::currentDateTime().addSecs(-600 * (i + 1)),
                             .poster = host + u"/img/poster/m"_qs + QString::number(i * 3) + u".png"_qs});
        if (episode) {
            m.subtitle = u"T1 E%1"_qs.arg(i + 2);
            m.seriesId = QString::number(500 + i);
        }
        marks.insert(m);
    }
    return state.copyWith({.marks = marks});
}

} // namespace

// All pictures come from one slot that leads a single app through its states in turn. Each stage
// builds on what the one before left in the store, the provider and the window, so the stages
// can't be reordered freely. A failed check leaves the slot at once, and the later pictures are
// then not made.
class TestHomeScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;

    test::ProviderServer& provider() const { return fixture_->provider(); }

private slots:
    void initTestCase() {
        fixture_ = std::make_unique<test::RootFixture>(test::RootOptions{.provider = true});
        QVERIFY(fixture_->start());
        // Answers image paths only. For any other path it returns nothing, so account and catalog
        // requests don't get a picture as their reply.
        provider().setHandler([](const test::RecordedRequest& r) -> std::optional<test::ProviderReply> {
            if (!r.path.startsWith(u"/img/"_qs)) return std::nullopt;
            return test::ProviderReply::text(drawImage(r.path), "image/png");
        });
    }

    // Frees the fixture while the test application still exists, not later with the test object.
    void cleanupTestCase() { fixture_.reset(); }

    void homeScreens() {
        const Playlist playlist = test::providerPlaylist(provider().host(), u"Casa · Fibra 500"_qs);
        // Has to happen before the app is made: with a playlist installed, start-up leads to the
        // home screen, as checked below.
        test::installPlaylist(fixture_->services(), playlist, showcase(provider().host()),
                              showcaseState(provider().host()));
        LocalStore& store = fixture_->store();

        // The language is fixed to English so the pictures don't depend on the machine's locale.
        auto under = test::makeApp(*fixture_, AppStrings(QCoro::waitFor(AppStrings::load(u"en"_qs))));
        ui::OrbanixApp& app = under->facade;
        screens::ScreenDriver driver(QStringLiteral(ORBANIX_SCREENS_DIR));
        QVERIFY2(driver.load(under->root, true), qPrintable(driver.error()));
        driver.finishIntro();
        QCOMPARE(driver.gate()->screen(), Screen::Home);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return driver.home() != nullptr; }, 10000));
        auto* controller = driver.view().rootObject()->findChild<ui::HomeController*>(u"homeController"_qs);
        QVERIFY(controller);
        screens::ScreenDriver::settle(400);
        // Must be taken before the open() below, which ends the loading state.
        QVERIFY(!driver.grab(u"home-loading"_qs).isNull());

        // waitFor returns once the coroutine is finished, so the controller can be checked right
        // after it.
        QCoro::waitFor(app.catalog().open(playlist, AutoUpdatePolicy::manual));
        QCOMPARE(controller->body(), ui::HomeController::Body::Ready);
        QVERIFY(!controller->overviewEmpty());
        // Longer than the other waits because the posters and logos are fetched over HTTP and
        // decoded before they can appear.
        screens::ScreenDriver::settle(2500);
        QVERIFY(!driver.grab(u"home-overview"_qs).isNull());

        // The name must match the property declared in QML: setProperty with an unknown name only
        // adds a dynamic property, and the section would stay as it was.
        driver.home()->setProperty("selectedSection", 2);
        screens::ScreenDriver::settle(300);
        QVERIFY(!driver.grab(u"home-movies"_qs).isNull());
        driver.home()->setProperty("selectedSection", 0);

        // A sync refused by the provider: the failure view with its retry.
        provider().setAccountStatus(u"Banned"_qs);
        // With the cached catalog gone, the refused sync has no earlier content to show in place
        // of the failure. The check also notices if the file is no longer kept under this path.
        QVERIFY(QFile::remove(store.rootPath() + u"/listas/"_qs + playlist.id + u"/catalogo.json.gz"_qs));
        QCoro::waitFor(app.catalog().open(playlist, AutoUpdatePolicy::manual, true));
        QCOMPARE(controller->body(), ui::HomeController::Body::Failure);
        screens::ScreenDriver::settle(400);
        QVERIFY(!driver.grab(u"home-error"_qs).isNull());

        // A provider with nothing in it: the overview's invitation.
        provider().setAccountStatus(u"Active"_qs);
        provider().useGenerated({.channels = 0,
                                 .movies = 0,
                                 .series = 0,
                                 .liveCategories = 1,
                                 .movieCategories = 1,
                                 .seriesCategories = 1});
        // Replaces the recents, favourites and marks saved from showcaseState, since the overview
        // is expected to be empty below.
        QCoro::waitFor(store.writeState(playlist.id, QByteArray("{}")));
        QCoro::waitFor(app.catalog().open(playlist, AutoUpdatePolicy::manual, true));
        // An empty catalog still counts as loaded: Ready here, not Failure.
        QCOMPARE(controller->body(), ui::HomeController::Body::Ready);
        QVERIFY(controller->overviewEmpty());
        screens::ScreenDriver::settle(400);
        QVERIFY(!driver.grab(u"home-empty"_qs).isNull());

        // The browse layout with a poster grid, in the same engine (so it shares the image provider).
        const Catalog catalog = showcase(provider().host());
        auto shared = std::make_shared<const Catalog>(catalog);
        std::vector<const Movie*> movies;
        // The pointers must lead into the catalog that shared owns, since it is handed to
        // MovieList along with them. That catalog is const, so the loop can't make the list detach
        // and move its elements.
        for (const Movie& m : shared->movies)
            movies.push_back(&m);
        // Both models are declared before the view that uses them, so they are destroyed after it.
        ui::PosterModel posters;
        PlaylistState state = showcaseState(provider().host());
        state = state.copyWith({.favoriteMovies = OrderedIdSet{u"2"_qs, u"5"_qs}});
        posters.setMovies(MovieList(shared, movies), state, true);
        ui::CategoryListModel categories;
        // These counts are typed in, not computed: 12 + 8 + 4 makes the 24 of "All", and the 2
        // favourites match the two ids marked above.
        categories.setCategories(
            {ContentCategory{.categoryId = u"__all__"_qs, .categoryName = u"All"_qs, .count = 24},
             ContentCategory{
                 .categoryId = u"__recent__"_qs, .categoryName = u"Recently viewed"_qs, .count = 3},
             ContentCategory{.categoryId = u"__fav__"_qs, .categoryName = u"Favorites"_qs, .count = 2},
             ContentCategory{.categoryId = u"10"_qs, .categoryName = u"Ação"_qs, .count = 12},
             ContentCategory{.categoryId = u"11"_qs, .categoryName = u"Comédia"_qs, .count = 8},
             ContentCategory{.categoryId = u"12"_qs, .categoryName = u"Documentários"_qs, .count = 4},
             ContentCategory{.categoryId = u"13"_qs, .categoryName = u"Adultos XXX"_qs, .count = 0}});
        categories.setAdultBlocked(true);
        // The view doesn't own an engine passed to it, so the driver, declared earlier, has to
        // outlive the gallery.
        QQuickView gallery(driver.view().engine(), nullptr);
        gallery.setColor(QColor::fromRgba(0xFF080D1A));
        gallery.resize(1360, 840);
        gallery.setResizeMode(QQuickView::SizeRootObjectToView);
        // Initial properties are applied while the root object is created, so they have to be set
        // before setSource.
        gallery.setInitialProperties(
            {{u"categories"_qs, QVariant::fromValue(&categories)},
             {u"posters"_qs, QVariant::fromValue(&posters)},
             {u"sortChoices"_qs, ui::sortChoiceList({ContentSort::added, ContentSort::nameAsc,
                                                     ContentSort::nameDesc, ContentSort::rating})}});
        gallery.setSource(QUrl::fromLocalFile(QStringLiteral(ORBANIX_TEST_QML_DIR "/WidgetsGallery.qml")));
        // A local file is loaded synchronously, so the status is already final. The message may be
        // built even on success, when there are no errors and first() would have nothing to
        // return.
        QVERIFY2(gallery.status() == QQuickView::Ready,
                 qPrintable(gallery.errors().isEmpty() ? QString() : gallery.errors().first().toString()));
        gallery.show();
        screens::ScreenDriver::settle(2500);
        const QImage shot = gallery.grabWindow();
        QVERIFY(!shot.isNull());
        // Saved by hand because this is a window of its own, not the one driver.grab pictures.
        QVERIFY(shot.save(driver.pathOf(u"widgets-browse"_qs)));
    }
};

ORBANIX_SCREEN_TEST_MAIN(TestHomeScreens)
#include "test_home_screens.moc"
