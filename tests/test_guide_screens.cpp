// Renders the TV guide grid into PNGs under the build tree for a person to look at: the channels down the
// side with their logos, numbers and names, the half-hour slots across, the programmes as cells, the now
// line, a channel without guide, and the details of a programme ahead. Runs with OpenGL under xvfb-run.
#include "support/app_under_test.h"

#include "support/provider_server.h"
#include "support/screen_test.h"
#include "support/test_env.h"

#include "blocs/catalog_cubit.h"
#include "guide_grid_controller.h"
#include "orbanix_app.h"
#include "repositories/catalog_repository.h"
#include "root_gate_controller.h"
#include "screen_driver.h"
#include "startup.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace orbanix;
using Screen = ui::RootGateController::Screen;

namespace {

Catalog showcase() {
    Catalog c;
    const char* const names[] = {"Globo HD", "SporTV", "CNN Brasil", "Discovery", "HBO",    "Cartoon",
                                 "ESPN",     "GNT",    "Multishow",  "TNT",       "Band",   "Record",
                                 "Viva",     "Warner", "Fox Sports", "National",  "Megapix"};
    c.liveCategories = {ContentCategory{.categoryId = u"1"_qs, .categoryName = u"Abertos"_qs}};
    for (int i = 0; i < 17; ++i) {
        Channel ch;
        ch.streamId = QString::number(100 + i);
        ch.name = QString::fromUtf8(names[i]);
        ch.num = i + 1;
        ch.categoryId = u"1"_qs;
        ch.tvArchive = i % 3 == 0;
        ch.tvArchiveDuration = ch.tvArchive ? 2 : 0;
        c.channels.append(ch);
    }
    return c;
}

// Programmes of 30 to 90 minutes from two days ago to tomorrow, around the real clock; channel 102 (CNN
// Brasil) has none.
QByteArray guideAnswer(const QString& streamId) {
    if (streamId == u"102"_qs) return R"({"epg_listings":[]})";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const int seed = streamId.toInt();
    qint64 start = now - 2 * 86400 - now % 1800;
    const char* const titles[] = {"Jornal da Manhã", "Futebol ao Vivo",   "Documentário: Oceanos",
                                  "Cinema em Casa",  "Revista da Semana", "Desenhos"};
    QByteArray out = R"({"epg_listings":[)";
    for (int i = 0; start < now + 86400; ++i) {
        const qint64 length = 1800 * (1 + (i + seed) % 3);
        const QString title = QString::fromUtf8(titles[(i + seed) % 6]);
        out += (i ? "," : "") +
               QStringLiteral(R"({"title":"%1","description":"%2","start_timestamp":%3,)"
                              R"("stop_timestamp":%4,"has_archive":1})")
                   .arg(QString::fromLatin1(title.toUtf8().toBase64()),
                        QString::fromLatin1(u"Reportagens e entrevistas."_qs.toUtf8().toBase64()))
                   .arg(start)
                   .arg(start + length)
                   .toUtf8();
        start += length;
    }
    return out + "]}";
}

} // namespace

class TestGuideScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RootFixture> fixture_;

    test::ProviderServer& provider() const { return fixture_->provider(); }

private slots:
    void initTestCase() {
        fixture_ = std::make_unique<test::RootFixture>(test::RootOptions{.provider = true});
        QVERIFY(fixture_->start());
        provider().setHandler([](const test::RecordedRequest& r) -> std::optional<test::ProviderReply> {
            if (r.action() != u"get_simple_data_table"_qs) return std::nullopt;
            return test::ProviderReply::json(guideAnswer(r.param(u"stream_id"_qs)));
        });
    }

    void cleanupTestCase() { fixture_.reset(); }

    void guideGrid() {
        const Playlist playlist = test::providerPlaylist(provider().host(), u"Casa"_qs);
        test::installPlaylist(fixture_->services(), playlist, showcase(), PlaylistState{});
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

        // Reached from the rail, by its name, once the window's layout has settled.
        screens::ScreenDriver::settle(1000);
        bool chosen = false;
        for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
            const QRectF railEntry = test::whereShown(window, t("tv_guide"));
            QVERIFY2(!railEntry.isNull(), qPrintable(test::describeShown(window)));
            QTest::mouseClick(&window, Qt::LeftButton, {}, railEntry.center().toPoint());
            chosen = screens::ScreenDriver::waitFor(
                [&] { return driver.home()->property("selectedSection").toInt() == 6; }, 2000);
        }
        QVERIFY2(chosen, qPrintable(driver.home()->property("selectedSection").toString()));
        ui::GuideGridController* grid = nullptr;
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] {
                grid = test::shownSection<ui::GuideGridController>(driver.home(), u"guideGridController"_qs);
                return grid != nullptr;
            },
            10000));
        QVERIFY(screens::ScreenDriver::waitFor(
            [&] { return grid->cells()->count() > 0 && !grid->guideLoading() && grid->focusIndex() >= 0; },
            10000));
        screens::ScreenDriver::settle(1500);
        QCOMPARE(grid->rows()->count(), 17);
        const QImage shown = driver.grab(u"guide-grid"_qs);
        QVERIFY(!shown.isNull());

        // The first rows by name, the programme on air of the first row by its accessible name, focused;
        // the channel without guide by its name across the row; the slot labels of the hours on screen.
        QVERIFY2(test::shows(window, u"Globo HD"_qs), qPrintable(test::describeShown(window)));
        QVERIFY(test::shows(window, u"SporTV"_qs));
        QCOMPARE(grid->focusRow(), 0);
        QVERIFY2(test::shows(window, grid->focusName()), qPrintable(grid->focusName()));
        QVERIFY(grid->focusName().endsWith(u", Globo HD"_qs));
        QVERIFY2(test::shows(window, u"CNN Brasil, no programme information"_qs),
                 qPrintable(test::describeShown(window)));
        const int nowSlot = int(grid->nowOffset()) / grid->slotSeconds();
        QVERIFY2(test::shows(window, grid->slotLabel(nowSlot)), qPrintable(grid->slotLabel(nowSlot)));
        QVERIFY(!test::shows(window, t("no_channels")));
        // The now line is drawn in the grid, in its colour, where the clock says.
        auto* line = driver.view().contentItem()->findChild<QQuickItem*>(u"guideNowLine"_qs);
        QVERIFY(line && line->isVisible());
        const QPointF lineAt = line->mapToScene(QPointF(1, 20));
        QVERIFY(window.contentItem()->contains(lineAt));
        const QColor drawn = shown.pixelColor(lineAt.toPoint() * shown.devicePixelRatio());
        QVERIFY2(drawn.red() > drawn.green() + 60, qPrintable(drawn.name()));

        // Keys: to the next programme and into its details.
        auto* gridItem = driver.view().contentItem()->findChild<QQuickItem*>(u"guideGrid"_qs);
        QVERIFY(gridItem);
        gridItem->forceActiveFocus();
        const QString before = grid->focusName();
        QTest::keyClick(&window, Qt::Key_Right);
        QVERIFY(grid->focusName() != before);
        QTest::keyClick(&window, Qt::Key_Right);
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(grid->detailOpen());
        screens::ScreenDriver::settle(500);
        driver.grab(u"guide-grid-detail"_qs);
        QVERIFY2(test::shows(window, grid->detailTitle()), qPrintable(test::describeShown(window)));
        QVERIFY(test::shows(window, u"Reportagens e entrevistas."_qs));
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!grid->detailOpen());
        QCOMPARE(app.navigator().depth(), 0);
    }
};

ORBANIX_SCREEN_TEST_MAIN(TestGuideScreens)

#include "test_guide_screens.moc"
