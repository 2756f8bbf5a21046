// Renders the channels section and the catch-up page into PNGs under the build tree for a person to look
// at: the channel list beside the detail panel with its guide, the empty state of a filter that matches
// nothing, and a channel's archive by day. Runs with OpenGL under xvfb-run.
#include "support/app_under_test.h"

#include "support/provider_server.h"
#include "support/screen_test.h"
#include "support/test_env.h"

#include "blocs/catalog_cubit.h"
#include "catchup_controller.h"
#include "channels_controller.h"
#include "orbanix_app.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "root_gate_controller.h"
#include "screen_driver.h"
#include "startup.h"

#include <QBuffer>
#include <QCryptographicHash>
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

// A square logo drawn for a request path, so the rows show real images.
QByteArray drawLogo(const QString& path) {
    // The pixel format needs an alpha channel, because the corners outside the rounded square stay
    // transparent and the row behind shows through.
    QImage image(QSize(160, 160), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Last path segment up to its first dot: "/img/logo/Glo.png" gives "Glo", whose first two
    // letters "GL" are then drawn on the square.
    const QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    // The colour comes from a hash of the name, so the same path gives the same picture in every
    // run. The cast to uchar keeps bytes above 127 from turning into negative hues; a first byte
    // of 180 gives hue 0.5.
    const QByteArray d = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    p.setBrush(QColor::fromHsvF((uchar(d[0]) % 360) / 360.0, 0.6, 0.85));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(8, 8, 144, 144), 28, 28);
    p.setPen(Qt::white);
    // Sized in pixels rather than points, so the letters fill the 160-pixel image equally at any
    // screen resolution setting.
    QFont font;
    font.setPixelSize(54);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, name.left(2).toUpper());
    // Painting has to end before the image is encoded below.
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Builds 18 channels with ids "100" to "117" and numbers 1 to 18. The test below counts on these
// positions: index 3 is id "103", number 4, "Discovery".
Catalog showcase(const QString& host) {
    Catalog c;
    const char* const names[] = {"Globo HD", "SporTV", "CNN Brasil", "Discovery", "HBO",     "Cartoon",
                                 "ESPN",     "GNT",    "Multishow",  "TNT",       "Band",    "Record",
                                 "Viva",     "Warner", "Fox Sports", "National",  "Megapix", "Canal Brasil"};
    // No channel below is given category "3", so that category stays empty.
    c.liveCategories = {ContentCategory{.categoryId = u"1"_qs, .categoryName = u"Abertos"_qs},
                        ContentCategory{.categoryId = u"2"_qs, .categoryName = u"Esportes"_qs},
                        ContentCategory{.categoryId = u"3"_qs, .categoryName = u"Adultos XXX"_qs}};
    for (int i = 0; i < 18; ++i) {
        const QString name = QString::fromUtf8(names[i]);
        // Indexes 0, 3, 6, 9, 12 and 15 have an archive. Discovery at index 3 must be among them,
        // since the catch-up part of the test opens its archive.
        const bool archive = i % 3 == 0;
        // Index 5, "Cartoon", has no icon address, so one visible row is drawn without a logo. The
        // others ask for a file named after their first three letters, "Globo HD" for "Glo.png".
        c.channels.append(test::channel(
            QString::number(100 + i),
            {.name = name,
             .num = i + 1,
             .streamIcon = i == 5 ? QString() : host + u"/img/logo/"_qs + name.left(3) + u".png"_qs,
             .categoryId = i % 4 == 1 ? u"2"_qs : u"1"_qs,
             .tvArchive = archive,
             .tvArchiveDuration = archive ? 7 : 0}));
    }
    return c;
}

// Programmes every 45 minutes from two days ago to tomorrow, around the real clock.
QByteArray guideAnswer() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Taking off now % 2700 puts the start on a 45-minute boundary. Two days are 64 slots of 2700
    // seconds, so slot 64 is the one running now, and the 96 slots end one day after it began.
    const qint64 first = now - 2 * 86400 - now % 2700;
    const char* const titles[] = {"Jornal da Manhã", "Futebol ao Vivo",   "Documentário: Oceanos",
                                  "Cinema em Casa",  "Revista da Semana", "Desenhos"};
    QByteArray out = R"({"epg_listings":[)";
    for (int i = 0; i < 96; ++i) {
        const qint64 start = first + qint64(i) * 2700;
        const QString title = QString::fromUtf8(titles[i % 6]);
        // Odd entries carry an empty description, so the guide data has programmes both with and
        // without text.
        const QString about = i % 2 ? u"Reportagens, entrevistas e os destaques do dia."_qs : QString();
        // Titles and descriptions travel in Base64, as this kind of provider sends them. The two
        // texts are filled in by one arg call and the numbers after it; Base64 has no percent
        // sign, so a text can't be mistaken for a later placeholder. The comma goes before every
        // entry but the first.
        out += (i ? "," : "") + QStringLiteral(R"({"title":"%1","description":"%2","start_timestamp":%3,)"
                                               R"("stop_timestamp":%4,"has_archive":1})")
                                    .arg(QString::fromLatin1(title.toUtf8().toBase64()),
                                         QString::fromLatin1(about.toUtf8().toBase64()))
                                    .arg(start)
                                    .arg(start + 2700)
                                    .toUtf8();
    }
    return out + "]}";
}

} // namespace

// One test method walks through the screens in order, and each step builds on the one before: the
// picked channel gives the guide, the filter empties the list, and clearing the filter leads on to
// the archive page.
class TestBrowseScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;

    test::ProviderServer& provider() const { return fixture_->provider(); }

private slots:
    void initTestCase() {
        fixture_ = std::make_unique<test::RootFixture>(test::RootOptions{.provider = true});
        QVERIFY(fixture_->start());
        // Answers the image requests with a drawn logo. Returning nullopt for any other path means
        // this handler has no answer for it.
        provider().setHandler([](const test::RecordedRequest& r) -> std::optional<test::ProviderReply> {
            if (!r.path.startsWith(u"/img/"_qs)) return std::nullopt;
            return test::ProviderReply::text(drawLogo(r.path), "image/png");
        });
        // The guide is built once, here, so its times are relative to the start of the run and the
        // same listings serve the detail panel and the archive page.
        provider().setActionJson(u"get_simple_data_table"_qs, guideAnswer());
    }

    // The fixture is dropped at the end of the run instead of with the test object.
    void cleanupTestCase() { fixture_.reset(); }

    void channelScreens() {
        const Playlist playlist = test::providerPlaylist(provider().host(), u"Casa"_qs);
        PlaylistState state;
        // Ids follow showcase(): the favourites are Globo HD, Discovery and ESPN, and the locked
        // channel is HBO.
        state.favoriteChannels = OrderedIdSet{u"100"_qs, u"103"_qs, u"106"_qs};
        state.lockedChannels = OrderedIdSet{u"104"_qs};
        state.recentChannels = {u"101"_qs, u"103"_qs};
        test::installPlaylist(fixture_->services(), playlist, showcase(provider().host()), state);

        auto under = test::makeApp(*fixture_, AppStrings(QCoro::waitFor(AppStrings::load(u"en"_qs))));
        ui::OrbanixApp& app = under->facade;
        screens::ScreenDriver driver(QStringLiteral(ORBANIX_SCREENS_DIR));
        QVERIFY2(driver.load(under->root, true), qPrintable(driver.error()));
        driver.finishIntro();
        QCOMPARE(driver.gate()->screen(), Screen::Home);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return driver.home() != nullptr; }, 10000));
        QCoro::waitFor(app.catalog().open(playlist, AutoUpdatePolicy::manual));
        // Section 1 is the channels section. Its controller may take a while to appear, so the
        // wait below asks for it repeatedly.
        driver.home()->setProperty("selectedSection", 1);
        ui::ChannelsController* channels = nullptr;
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] {
                channels =
                    test::shownSection<ui::ChannelsController>(driver.home(), u"channelsController"_qs);
                return channels != nullptr;
            },
            10000));
        QCOMPARE(channels->channels()->count(), 17); // the locked one is left out
        // Index 3 counts within the list without the locked channel. HBO would have come right
        // after Discovery, so leaving it out doesn't shift this index.
        channels->pick(3);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !channels->guideLoading(); }, 10000));
        QVERIFY(channels->guide()->count() > 0);
        // Leaves time for the logos and the guide to be drawn before the picture is taken.
        screens::ScreenDriver::settle(2000);
        QQuickWindow& window = driver.view();
        const auto t = [&](const char* key) { return app.localization().t(QString::fromLatin1(key)); };
        const QImage list = driver.grab(u"channels-view"_qs);
        // The list shows the channels by number and name from the selected one on, the detail panel (the
        // right 340 pixels) the selected channel and its guide: not the empty state, not the guide's own
        // empty state.
        const QRectF panel(window.width() - 340, 0, 340, window.height());
        const QRectF rows(0, 0, window.width() - 340, window.height());
        // The rectangle is kept, not just tested: its top edge later marks where the two pictures
        // are compared.
        const QRectF firstRow = test::whereShown(window, u"4 Discovery"_qs, rows);
        QVERIFY2(!firstRow.isNull(), qPrintable(test::describeShown(window)));
        QVERIFY2(test::shows(window, u"6 Cartoon"_qs, rows), qPrintable(test::describeShown(window)));
        QVERIFY(test::shows(window, channels->selectedName(), panel));
        QVERIFY(test::shows(window, t("play"), panel));
        // The expected text is read from the controller, so the check holds in whatever time zone
        // the test runs.
        const QString firstEntry = channels->guide()->value(0, "time").toString() + u' ' +
                                   channels->guide()->value(0, "title").toString();
        QVERIFY2(test::shows(window, firstEntry, panel), qPrintable(test::describeShown(window)));
        QVERIFY(!test::shows(window, t("no_epg_available")));
        QVERIFY(!test::shows(window, t("no_channels")));

        // No name in showcase() contains this text, so the filter leaves nothing.
        channels->setQuery(u"zzzz"_qs);
        QCOMPARE(channels->channels()->count(), 0);
        screens::ScreenDriver::settle(400);
        const QImage empty = driver.grab(u"channels-empty"_qs);
        // The empty state says so and lists nothing.
        QVERIFY2(test::shows(window, t("no_channels")), qPrintable(test::describeShown(window)));
        QVERIFY(!test::shows(window, u"4 Discovery"_qs));
        QVERIFY(!test::shows(window, firstEntry));
        // And the pictures differ where the rows and the guide were drawn.
        const int top = int(firstRow.top()); // under the filter bar, which both show
        // From the first row's top down to 20 pixels above the bottom of the window, as wide as
        // that row.
        const QRect rowsDrawn(int(firstRow.left()), top, int(firstRow.width()), window.height() - top - 20);
        const QRect panelDrawn(window.width() - 340, top, 340, window.height() - top - 20);
        // More than four full lines of pixels must differ, so a few stray pixels don't count as a
        // change. For the 340-pixel panel below that means more than 1360.
        QVERIFY2(test::differingPixels(list, empty, rowsDrawn) > rowsDrawn.width() * 4,
                 "the channel rows look like the empty state");
        QVERIFY2(test::differingPixels(list, empty, panelDrawn) > panelDrawn.width() * 4,
                 "the detail panel looks like the empty state");
        // Takes the filter away before the archive is opened from the selected channel.
        channels->setQuery(QString());

        // The catch-up page of the selected channel, through the navigator as the panel opens it.
        QVERIFY(channels->selectedHasCatchup());
        channels->openCatchup();
        QCOMPARE(app.navigator().depth(), 1);
        auto* page =
            qobject_cast<ui::CatchupController*>(app.navigator().controllerOf(app.navigator().topPageId()));
        QVERIFY(page);
        QVERIFY(screens::ScreenDriver::waitFor([&] { return !page->loading(); }, 10000));
        // The guide reaches two days back, so at whatever hour the test runs there is more than
        // one day to list.
        QVERIFY(page->days()->count() >= 2);
        QCOMPARE(page->selectedDay(), 0);
        screens::ScreenDriver::settle(800);
        const QImage archive = driver.grab(u"catchup"_qs);
        QVERIFY(!archive.isNull());
        // The page names the channel, lists its days and the chosen day's programmes from the archive.
        QVERIFY(test::shows(window, page->title()));
        QVERIFY(page->programmes()->count() > 0);
        // The comma after the label makes the match require the place where the day is followed by
        // more text; the label alone in the day list isn't enough.
        QVERIFY2(test::shows(window, page->days()->value(0, "label").toString() + u", "_qs),
                 qPrintable(test::describeShown(window)));
        const QString firstProgramme = page->programmes()->value(0, "time").toString() + u' ' +
                                       page->programmes()->value(0, "title").toString();
        QVERIFY2(test::shows(window, firstProgramme), qPrintable(test::describeShown(window)));
        QVERIFY(!test::shows(window, t("no_catchup_available")));
        // Backspace closes it, as it closes the other pages.
        QTest::keyClick(&driver.view(), Qt::Key_Backspace);
        // Closing the page may not be finished when the key click returns, so the depth is polled
        // for up to three seconds.
        QVERIFY(screens::ScreenDriver::waitFor([&] { return app.navigator().depth() == 0; }, 3000));
    }
};

ORBANIX_SCREEN_TEST_MAIN(TestBrowseScreens)

#include "test_channels_screens.moc"
