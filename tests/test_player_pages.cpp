// The player pages as the navigator shows them, rendered with OpenGL into PNGs under the build tree for a
// person to look at: a live channel with its guide and the side list, the diagnostics panel, the error
// overlay of a channel that does not answer, and an episode ending into the next one's countdown card.
// Each picture is checked not to be blank.

#include "app/app_root.h"
#include "blocs/catalog_cubit.h"
#include "blocs/settings_cubit.h"
#include "movies_detail_controller.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "screen_driver.h"
#include "shared/json.h"
#include "startup.h"
#include "support/app_under_test.h"
#include "support/media_server.h"
#include "support/provider_server.h"
#include "support/screen_test.h"
#include "support/test_env.h"
#include "views/player/live_player_controller.h"
#include "views/player/vod_player_controller.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QtTest>

#include <clocale>

using namespace orbanix;
using namespace std::chrono_literals;

namespace {

// Share of sampled pixels that are clearly not black.
double litShare(const QImage& image, int threshold = 40) {
    qint64 lit = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            ++all;
            if (qGray(image.pixel(x, y)) > threshold) ++lit;
        }
    return all ? double(lit) / double(all) : 0.0;
}

QByteArray guideAnswer() {
    const qint64 start = QDateTime::currentDateTime().addSecs(-20 * 60).toSecsSinceEpoch();
    const auto entry = [](const char* title, qint64 from, qint64 to) {
        return QByteArray(R"({"title":")") + QByteArray(title).toBase64() + R"(","start_timestamp":")" +
               QByteArray::number(from) + R"(","stop_timestamp":")" + QByteArray::number(to) + R"("})";
    };
    return "{\"epg_listings\":[" + entry("Jornal da Noite", start, start + 3600) + "," +
           entry("Futebol ao Vivo", start + 3600, start + 7200) + "]}";
}

// The page's own item, shown: a page whose QML failed to load leaves the home screen in its place, which
// is not black either.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

QQuickItem* shownItem(screens::ScreenDriver& driver, const char* name) {
    QQuickItem* item = findItem(driver.view().contentItem(), QString::fromLatin1(name));
    return item && item->isVisible() && item->width() > 0 ? item : nullptr;
}

template <typename T> T* topController(AppRoot& root) {
    return qobject_cast<T*>(root.navigator().controllerOf(root.navigator().topPageId()));
}

} // namespace

class TestPlayerPages : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;
    std::unique_ptr<test::MediaServer> media_;
    Playlist playlist_;

    test::ProviderServer& provider() const { return fixture_->provider(); }

private slots:
    void initTestCase() {
        fixture_ = std::make_unique<test::RootFixture>(test::RootOptions{.provider = true});
        QVERIFY(fixture_->start());
        media_ = std::make_unique<test::MediaServer>();
        provider().setAction(u"get_simple_data_table"_qs, test::ProviderReply::json(guideAnswer()));
        test::vodClip();
        test::liveClip();

        playlist_ = test::providerPlaylist(provider().host(), u"Casa"_qs);
        Catalog catalog;
        for (int i = 1; i <= 40; ++i) {
            catalog.channels << test::channel(QString::number(i),
                                              {.name = u"Canal %1"_qs.arg(i),
                                               .num = i,
                                               .categoryId = u"1"_qs,
                                               .directSource = media_->url(u"/live.ts?ch=%1"_qs.arg(i))});
        }
        catalog.channels[4].directSource = media_->url(u"/missing.ts"_qs);
        // A movie as the provider's list gives it: an MP4 by the list.
        const auto listed = json::Document::parse(QByteArray(
            R"({"num":1,"name":"Filme Longo","stream_type":"movie","stream_id":77,"stream_icon":"",)"
            R"("rating":"7.0","added":"1700000000","category_id":"1","container_extension":"mp4",)"
            R"("custom_sid":"","direct_source":""})"));
        QVERIFY(listed);
        catalog.movies << Movie::fromJson(listed->root());
        catalog.movieCategories = {{.categoryId = u"1"_qs, .categoryName = u"Filmes"_qs}};
        test::installPlaylist(fixture_->services(), playlist_, catalog);
    }

    void cleanupTestCase() {
        media_.reset();
        fixture_.reset();
    }

    void playerPages() {
        auto under = test::makeApp(*fixture_, AppStrings(QCoro::waitFor(AppStrings::load(u"pt"_qs))));
        AppRoot& root = under->root;
        screens::ScreenDriver driver(QStringLiteral(ORBANIX_SCREENS_DIR));
        QVERIFY2(driver.load(root, true), qPrintable(driver.error()));
        driver.finishIntro();
        QCoro::waitFor(root.catalog().open(playlist_, AutoUpdatePolicy::manual));
        QCOMPARE(root.catalog().state().status, CatalogStatus::ready);
        const ChannelList channels = queryChannels(false, *root.catalog().state().index, u"__all__"_qs, {},
                                                   ContentSort::number, root.catalog().state().userState);
        QCOMPARE(channels.size(), 40);

        // Live, with the guide and the side list scrolled to channel 23.
        root.navigator().push(LivePlayerPage{channels, 22});
        auto* live = topController<LivePlayerController>(root);
        QVERIFY(live);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return live->engine()->position() > 1.0; }, 30000));
        QVERIFY(screens::ScreenDriver::waitFor([&] { return live->hasProgram(); }, 10000));
        live->toggleSideList();
        screens::ScreenDriver::settle(800);
        QVERIFY(shownItem(driver, "livePlayerScreen"));
        QImage image = driver.grab(u"player-live"_qs);
        QVERIFY(!image.isNull());
        QVERIFY2(litShare(image) > 0.3, qPrintable(QString::number(litShare(image))));

        QCoro::waitFor(root.settings().setShowDiagnostics(true));
        live->closeSideList();
        screens::ScreenDriver::waitFor([&] { return live->engine()->diagnostics().sampleRate > 0; }, 10000);
        screens::ScreenDriver::settle(600);
        image = driver.grab(u"player-diagnostics"_qs);
        QVERIFY(litShare(image) > 0.3);
        QCoro::waitFor(root.settings().setShowDiagnostics(false));

        // A channel that does not answer.
        QCoro::waitFor(live->jumpTo(4));
        QVERIFY(screens::ScreenDriver::waitFor([&] { return live->hasError(); }, 20000));
        screens::ScreenDriver::settle(400);
        QVERIFY(shownItem(driver, "errorOverlay"));
        // Its Retry takes the keyboard focus by Tab and answers Enter.
        QQuickItem* retry = findItem(driver.view().contentItem(), u"retryButton"_qs);
        QVERIFY(retry && retry->isVisible());
        QCOMPARE(retry->property("focusPolicy").toInt(), int(Qt::StrongFocus));
        image = driver.grab(u"player-error"_qs);
        // The dimmed picture under the message.
        QVERIFY2(litShare(image, 12) > 0.2, qPrintable(QString::number(litShare(image, 12))));
        QTest::keyClick(&driver.view(), Qt::Key_Escape);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return root.navigator().depth() == 0; }, 5000));

        // An episode near its end, then the card of the next one.
        const QString url = media_->url(u"/vod.mp4"_qs);
        NextPlayback next = [url](const VodPlayback& current) -> std::optional<VodPlayback> {
            if (current.key != u"episode:1") return std::nullopt;
            return VodPlayback{.title = u"Aurora Boreal"_qs,
                               .url = url,
                               .key = u"episode:2"_qs,
                               .subtitle = u"T1 E2 · O Farol"_qs};
        };
        root.navigator().push(VodPlayerPage{VodPlayback{.title = u"Aurora Boreal"_qs,
                                                        .url = url,
                                                        .key = u"episode:1"_qs,
                                                        .subtitle = u"T1 E1 · A Chegada"_qs,
                                                        .resumeAt = 9s},
                                            next});
        auto* vod = topController<VodPlayerController>(root);
        QVERIFY(vod);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return vod->countdown() > 0; }, 40000));
        vod->pointerMoved();
        screens::ScreenDriver::settle(500);
        QVERIFY(shownItem(driver, "vodPlayerScreen"));
        // The card stays inside the window, above the seek bar's times.
        QQuickItem* card = shownItem(driver, "countdownCard");
        QVERIFY(card);
        const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        QVERIFY2(cardRect.right() <= driver.view().width() &&
                     cardRect.bottom() <= driver.view().height() - 120,
                 qPrintable(u"%1,%2"_qs.arg(cardRect.right()).arg(cardRect.bottom())));
        image = driver.grab(u"player-vod-countdown"_qs);
        QVERIFY(litShare(image) > 0.3);
        vod->cancelCountdown();
        root.navigator().closeAll();
        screens::ScreenDriver::settle(300);
    }

    // A provider whose details disagree with its list: the list says mp4, the details say mkv and a length
    // of 1 h 42 min for a 90-s file, which comes as a stream that tells no length and is still arriving
    // while it plays (the engine's length grows with what it has read). Played from the movie's page in
    // the window past the first minute, its mark is on disk from the periodic saves on, keeps no length
    // and is not taken for finished, and is saved again after Escape.
    void movieMarkWhenDetailsDisagree() {
        provider().setDetail(
            u"get_vod_info"_qs, u"77"_qs,
            test::ProviderReply::json(R"({"info":{"name":"Filme Longo","duration":"01:42:00"},)"
                                      R"("movie_data":{"stream_id":77,"name":"Filme Longo",)"
                                      R"("container_extension":"mkv"}})"));
        const QString address = playlist_.movieStreamUrl(u"77"_qs, u"mkv"_qs);
        // The whole file in about 80 s, a little faster than it plays.
        const QByteArray& file = test::lengthlessMovieClip().data;
        test::ProviderReply stream = test::ProviderReply::text(file, "video/x-matroska");
        stream.chunkIntervalMs = 500;
        stream.chunkBytes = int(file.size() / 160) + 1;
        provider().setPath(QUrl(address).path(), stream);

        auto under = test::makeApp(*fixture_, AppStrings(QCoro::waitFor(AppStrings::load(u"pt"_qs))));
        AppRoot& root = under->root;
        screens::ScreenDriver driver(QStringLiteral(ORBANIX_SCREENS_DIR));
        // Pages go before the window, however the test ends.
        const auto closePages = qScopeGuard([&root] {
            root.navigator().closeAll();
            screens::ScreenDriver::settle(300);
        });
        QVERIFY2(driver.load(root, true), qPrintable(driver.error()));
        driver.finishIntro();
        QCoro::waitFor(root.catalog().open(playlist_, AutoUpdatePolicy::manual));
        QCOMPARE(root.catalog().state().status, CatalogStatus::ready);
        const QList<Movie>& movies = root.catalog().state().catalog->movies;
        const auto listed =
            std::find_if(movies.begin(), movies.end(), [](const Movie& m) { return m.streamId == u"77"_qs; });
        QVERIFY(listed != movies.end());
        QCOMPARE(listed->containerExtension, u"mp4"_qs);

        root.navigator().push(MovieDetailPage{*listed});
        auto* page = topController<ui::MovieDetailController>(root);
        QVERIFY(page);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !page->loading(); }, 10000));
        QMetaObject::invokeMethod(page, "play");
        auto* vod = topController<VodPlayerController>(root);
        QVERIFY(vod);
        QCOMPARE(vod->current().url, address);
        PlaybackEngine* engine = vod->engine();

        const QString stateFile =
            LocalStore::instance().rootPath() + u"/listas/"_qs + playlist_.id + u"/estado.json"_qs;
        const auto stored = [&] {
            const auto doc = json::Document::parse(test::readFile(stateFile));
            return doc ? PlaylistState::fromJson(doc->root()) : PlaylistState{};
        };
        const auto storedMark = [&]() -> std::optional<WatchMark> {
            const PlaylistState state = stored();
            const WatchMark* m = state.marks.find(u"movie:77"_qs);
            return m ? std::optional(*m) : std::nullopt;
        };
        QVERIFY(screens::ScreenDriver::waitFor([&] { return engine->position() > 61.0; }, 150000));
        QVERIFY2(screens::ScreenDriver::waitFor([&] { return storedMark().has_value(); }, 7000),
                 "no periodic save after the first minute");
        const WatchMark periodic = *storedMark();
        QVERIFY(periodic.positionMs > 60000);
        QVERIFY(periodic.isResumable());
        QCOMPARE(periodic.durationMs, qint64(0));
        QTest::qWait(1000);
        QTest::keyClick(&driver.view(), Qt::Key_Escape);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return root.navigator().depth() == 1; }, 5000));
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] { return storedMark() && storedMark()->positionMs > periodic.positionMs; }, 5000));
        QVERIFY(storedMark()->isResumable());
        QVERIFY(!stored().watchedMovies.contains(u"77"_qs));
        // The movie's page offers to resume it.
        QVERIFY(screens::ScreenDriver::waitFor([&] { return page->resumable(); }, 5000));
    }
};

ORBANIX_SCREEN_TEST_MAIN(TestPlayerPages)
#include "test_player_pages.moc"
