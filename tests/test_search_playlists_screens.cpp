// Renders the search section (hits of the open playlist, then of every playlist with their names) and the
// playlists page (an active, an expired and a protected playlist) into PNGs under the build tree for a
// person to look at. Runs with OpenGL under xvfb-run.
#include "support/app_under_test.h"

#include "support/provider_server.h"
#include "support/screen_test.h"
#include "support/test_env.h"

#include "app/navigator.h"
#include "blocs/catalog_cubit.h"
#include "blocs/search_cubit.h"
#include "orbanix_app.h"
#include "playlists_controller.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/secret_box.h"
#include "root_gate_controller.h"
#include "screen_driver.h"
#include "search_controller.h"
#include "startup.h"

#include <QBuffer>
#include <QPainter>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

#include <clocale>
#include <memory>

using namespace orbanix;
using Screen = ui::RootGateController::Screen;

namespace {

// A poster drawn for a request path, so the rows show real images.
QByteArray drawPoster(const QString& path) {
    // The hue comes from a hash of the path, taken modulo 360 to stay in the range fromHsv
    // accepts. A title thus keeps its colour between requests, and different titles mostly differ.
    QImage image(QSize(120, 160), QImage::Format_ARGB32_Premultiplied);
    const uint hue = qHash(path) % 360;
    image.fill(QColor::fromHsv(int(hue), 150, 200));
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    // Writes the first two letters of the file name: "/img/C0.png" gives "C0" and "/img/Cm0.png"
    // gives "CM".
    p.drawText(image.rect(), Qt::AlignCenter, path.section(u'/', -1).left(2).toUpper());
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Makes n channels, movies and series whose names all contain "Estrela", so a single query finds
// hits in every section. The tag is part of each id and name, which keeps image paths apart
// between playlists and shows on screen where a title belongs.
Catalog titles(const QString& host, const QString& tag, int n) {
    Catalog c;
    c.liveCategories = {ContentCategory{.categoryId = u"1"_qs, .categoryName = u"Abertos"_qs}};
    c.movieCategories = {ContentCategory{.categoryId = u"2"_qs, .categoryName = u"Filmes"_qs}};
    c.seriesCategories = {ContentCategory{.categoryId = u"3"_qs, .categoryName = u"Séries"_qs}};
    for (int i = 0; i < n; ++i) {
        const QString channelId = tag + QString::number(i);
        // Ids count from 0 and names from 1. With the tag C the first channel has the id C0 and
        // the name "Estrela C TV 1", the text the checks below look for.
        c.channels.append(
            test::channel(channelId, {.name = QStringLiteral("Estrela %1 TV %2").arg(tag).arg(i + 1),
                                      .streamIcon = host + u"/img/"_qs + channelId + u".png"_qs,
                                      .categoryId = u"1"_qs}));
        const QString movieId = tag + u"m"_qs + QString::number(i);
        c.movies.append(
            test::movie(movieId, {.name = QStringLiteral("A Estrela Perdida %1 (%2)").arg(i + 1).arg(tag),
                                  .streamIcon = host + u"/img/"_qs + movieId + u".png"_qs,
                                  .categoryId = u"2"_qs}));
        const QString seriesId = tag + u"s"_qs + QString::number(i);
        c.series.append(
            test::series(seriesId, {.name = QStringLiteral("Estrelas do Mar %1 %2").arg(tag).arg(i + 1),
                                    .cover = host + u"/img/"_qs + seriesId + u".png"_qs,
                                    .categoryId = u"3"_qs}));
    }
    return c;
}

} // namespace

// The single test walks through one running app, and each step builds on the one before: prompt,
// local hits, global hits, playlists page, and finally a page over a catalog that has just been
// opened.
class TestSearchPlaylistsScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;

    Playlist account(const QString& name, const QString& user) const {
        Playlist p = test::providerPlaylist(provider().host(), name);
        p.username = user;
        // The id depends on the username, so it is derived again after the username is set. The
        // cached catalogs are stored under this id and must not share one.
        p.id = Playlist::deriveId(p.kind, {.host = p.host, .username = p.username});
        p.lastSyncAt = QDateTime::currentDateTime().addSecs(-3 * 3600);
        return p;
    }

    test::ProviderServer& provider() const { return fixture_->provider(); }

private slots:
    void initTestCase() {
        fixture_ = std::make_unique<test::RootFixture>(test::RootOptions{.provider = true});
        QVERIFY(fixture_->start());
        // Answers only the image paths. For everything else the handler returns nothing, so it
        // gives no reply of its own.
        provider().setHandler([](const test::RecordedRequest& r) -> std::optional<test::ProviderReply> {
            if (!r.path.startsWith(u"/img/"_qs)) return std::nullopt;
            return test::ProviderReply::text(drawPoster(r.path), "image/png");
        });
    }

    void cleanupTestCase() { fixture_.reset(); }

    void searchAndPlaylistsScreens() {
        // Three accounts, one for each look of a tile: active with a future expiry, expired five
        // days ago, and protected by a PIN. They are added in this order, which the tile rows 1
        // and 2 rely on further down.
        Playlist home = account(u"Casa"_qs, u"user1"_qs);
        home.expiresAt = QDateTime::currentDateTime().addDays(40);
        home.maxConnections = 2;
        Playlist old = account(u"Sala (antiga)"_qs, u"user2"_qs);
        old.expiresAt = QDateTime::currentDateTime().addDays(-5);
        old.maxConnections = 1;
        Playlist kids = account(u"Quarto"_qs, u"user3"_qs);
        kids.pinHash = hashPin(u"1234"_qs);
        ConfigRepository& config = fixture_->config();
        LocalStore& store = fixture_->store();
        for (const Playlist& p : {home, old, kids}) {
            QCoro::waitFor(config.addPlaylist(p));
            // The first letter of the name becomes the tag: C for Casa, S for Sala and Q for
            // Quarto. Each catalog holds 6 channels, 6 movies and 6 series.
            QCoro::waitFor(store.writeCatalog(
                p.id, CatalogCache::encodeCatalog(titles(provider().host(), p.name.left(1), 6))));
        }
        QCoro::waitFor(config.setActivePlaylist(home.id));

        auto under = test::makeApp(*fixture_, AppStrings(QCoro::waitFor(AppStrings::load(u"pt"_qs))));
        ui::OrbanixApp& app = under->facade;
        // Keeps a sync from replacing the cached titles the checks look for.
        QCoro::waitFor(app.settings().setAutoUpdate(AutoUpdatePolicy::manual));
        screens::ScreenDriver driver(QStringLiteral(ORBANIX_SCREENS_DIR));
        QVERIFY2(driver.load(under->root, true), qPrintable(driver.error()));
        driver.finishIntro();
        QCOMPARE(driver.gate()->screen(), Screen::Home);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return driver.home() != nullptr; }, 10000));
        // Awaited here so that the sections are chosen over a catalog that is certainly loaded.
        QCoro::waitFor(app.catalog().open(home, AutoUpdatePolicy::manual));
        QCOMPARE(app.catalog().state().status, CatalogStatus::ready);

        driver.home()->setProperty("selectedSection", 4);
        // The section is made some time after it is selected, so each poll looks the controller up
        // again until it is there.
        ui::SearchController* search = nullptr;
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] {
                search = test::shownSection<ui::SearchController>(driver.home(), u"searchController"_qs);
                return search != nullptr;
            },
            10000));
        // The query field has the keyboard on arrival.
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] {
                QQuickItem* focus = driver.view().activeFocusItem();
                return focus && focus->objectName() == u"searchField"_qs;
            },
            5000));
        QQuickWindow& window = driver.view();
        // Expected texts go through the app's own translations, so the checks hold for whichever
        // language was loaded. The last helper describes what is on screen and serves only as the
        // failure message.
        const auto t = [&](const char* key) { return app.localization().t(QString::fromLatin1(key)); };
        const auto shows = [&](const QString& text) { return test::shows(window, text); };
        const auto shown = [&] { return test::describeShown(window).toUtf8(); };
        screens::ScreenDriver::settle(300);
        QVERIFY(!driver.grab(u"search-prompt"_qs).isNull());
        // Before a query: the prompt that says what can be found, no hits.
        QVERIFY2(shows(t("global_search_description")), shown().constData());
        QVERIFY(!shows(u"Estrela C TV 1"_qs));

        search->setQuery(u"estrela"_qs);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !app.search().state().searching; }, 10000));
        QCOMPARE(search->body(), ui::SearchController::Body::Results);
        // Longer than the wait before the first picture, to give the posters time to be fetched
        // and drawn.
        screens::ScreenDriver::settle(1500);
        QVERIFY(!driver.grab(u"search-local"_qs).isNull());
        // The hits of the open playlist under their sections' headings, without playlist names.
        QVERIFY2(shows(t("live_tv").toUpper()), shown().constData());
        QVERIFY2(shows(u"Estrela C TV 1"_qs), shown().constData());
        // A row that names its playlist reads "title, playlist". The comma and space after the
        // title must therefore be missing while only the open playlist is searched.
        QVERIFY(!shows(u"Estrela C TV 1, "_qs));
        QVERIFY(!shows(t("global_search_description")));
        QVERIFY(!shows(t("no_results")));

        search->setGlobal(true);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !app.search().state().searching; }, 10000));
        // The protected playlist is left out: hits of two playlists, each row naming its own.
        QSet<QString> names;
        for (const SearchHit& h : search->listed())
            names.insert(h.playlistName);
        QCOMPARE(names, (QSet<QString>{home.name, old.name}));
        screens::ScreenDriver::settle(1500);
        QVERIFY(!driver.grab(u"search-global"_qs).isNull());
        // Each row names its playlist; nothing of the protected one.
        const auto showsHitOf = [&](const Playlist& p) {
            for (const SearchHit& h : search->listed())
                if (h.playlistName == p.name && shows(h.title + u", "_qs + p.name)) return true;
            return false;
        };
        QVERIFY2(showsHitOf(home), shown().constData());
        QVERIFY2(showsHitOf(old), shown().constData());
        QVERIFY(!shows(u"Estrela Q TV"_qs));

        // The playlists page, as the rail's button opens it.
        app.navigator().push(PlaylistsPage{});
        auto* page =
            qobject_cast<ui::PlaylistsController*>(app.navigator().controllerOf(app.navigator().topPageId()));
        QVERIFY(page);
        QCOMPARE(page->tiles()->count(), 3);
        // Row 1 is the expired playlist. The model holds the text as translated, while the page
        // shows it in capitals, which is why the check on the screen below uses toUpper.
        QCOMPARE(page->tiles()->value(1, "tag").toString(), app.localization().t(u"account_expired"_qs));
        QVERIFY(page->tiles()->value(2, "isProtected").toBool());
        // The page's QML loaded and lists every tile.
        QQuickItem* tiles = nullptr;
        // Checks the QML list itself as well: the model could hold three rows while the page
        // failed to load.
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] {
                tiles = test::itemNamed(driver.view().rootObject(), u"playlistTiles"_qs);
                return tiles && tiles->property("count").toInt() == 3;
            },
            5000));
        screens::ScreenDriver::settle(1200);
        QVERIFY(!driver.grab(u"playlists"_qs).isNull());
        // A tile for each playlist, the expired one tagged so.
        for (const Playlist& p : {home, old, kids})
            QVERIFY2(shows(p.name), shown().constData());
        QVERIFY2(shows(t("account_expired").toUpper()), shown().constData());

        // Escape closes it.
        QTest::keyClick(&driver.view(), Qt::Key_Escape);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return app.navigator().depth() == 0; }, 5000));

        // A page opened while the sections of a newly opened catalog are still being made keeps the
        // keyboard when the search section arrives under it (a hit of another playlist opens the player
        // exactly so): Escape still reaches the page.
        QCoro::waitFor(app.catalog().open(old, AutoUpdatePolicy::manual));
        QCOMPARE(app.catalog().state().status, CatalogStatus::ready);
        QObject* sections = driver.home()->findChild<QObject*>(u"homeSections"_qs);
        QVERIFY(sections);
        // The page must be pushed while the sections are still missing. If they were already
        // there, the search field could no longer arrive late and the rest would prove nothing, so
        // the test fails here instead.
        QVERIFY2(sections->property("status").toInt() != 1, "the sections were made at once");
        app.navigator().push(PlaylistsPage{});
        // Waits for both the sections and the search controller, since the focus can only be
        // judged once the search section has arrived under the page.
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] {
                return sections->property("status").toInt() == 1 &&
                       test::shownSection<ui::SearchController>(driver.home(), u"searchController"_qs);
            },
            10000));
        screens::ScreenDriver::settle(300);
        QQuickItem* focus = driver.view().activeFocusItem();
        QVERIFY(focus);
        // The search field takes the keyboard when its section is shown normally, as checked at
        // the start. Here a page lies over it, so it must leave the focus alone.
        QVERIFY2(focus->objectName() != u"searchField"_qs,
                 "the search field took the keyboard from the page");
        // Confirms the focus check by its effect: the key has to reach the page and close it.
        QTest::keyClick(&driver.view(), Qt::Key_Escape);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return app.navigator().depth() == 0; }, 5000));
    }
};

ORBANIX_SCREEN_TEST_MAIN(TestSearchPlaylistsScreens)

#include "test_search_playlists_screens.moc"
