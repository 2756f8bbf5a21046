// The TV guide grid, headless: a playlist's catalog cached on disk, its guide served by a local provider
// (an M3U list's XMLTV file read whole, or an Xtream account's guide asked channel by channel), the real
// state holders and navigator, the controller observed through its models and the pages it pushes.

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/settings_cubit.h"
#include "guide_grid_controller.h"
#include "repositories/catalog_cache.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/secret_box.h"
#include "repositories/sources/m3u_source.h"
#include "repositories/xmltv_guide.h"
#include "repositories/xtream_client.h"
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
using orbanix::test::ProviderReply;
using orbanix::test::ProviderServer;
using orbanix::test::TempHome;
using orbanix::ui::GuideCellsModel;
using orbanix::ui::GuideGridController;

namespace {

const QDateTime kNow(QDate(2026, 3, 10), QTime(15, 7, 30));

Channel channel(const QString& id, int num, const QString& category, const QString& name,
                const QString& tvgId = {}) {
    return test::channel(id, {.name = name,
                              .num = num,
                              .categoryId = category,
                              .epgChannelId = tvgId.isEmpty() ? std::nullopt : std::optional(tvgId),
                              .added = 1700000000 + num});
}

// News: Um (a three-day archive), Dois, Três (no guide), Quatro (a gap in its guide), Cinco (flagged
// adult), Seis (locked by the user); an adult-named category (Noite) and a hidden one (Oculto).
Catalog sampleCatalog() {
    Catalog c;
    c.liveCategories = {
        ContentCategory{.categoryId = QStringLiteral("1"), .categoryName = QStringLiteral("Notícias")},
        ContentCategory{.categoryId = QStringLiteral("3"), .categoryName = QStringLiteral("Adultos XXX")},
        ContentCategory{.categoryId = QStringLiteral("4"), .categoryName = QStringLiteral("Oculto")}};
    c.channels = {channel("1", 1, "1", "Um", "um.br"),
                  channel("2", 2, "1", "Dois", "dois.br"),
                  channel("3", 3, "1", "Três"),
                  channel("4", 4, "1", "Quatro", "quatro.br"),
                  channel("5", 5, "1", "Cinco", "cinco.br"),
                  channel("6", 6, "1", "Seis", "seis.br"),
                  channel("7", 7, "3", "Noite", "noite.br"),
                  channel("8", 8, "4", "Escondido", "oculto.br")};
    c.channels[0].tvArchive = true;
    c.channels[0].tvArchiveDuration = 3;
    c.channels[4].isAdult = true;
    c.syncedAt = kNow.addSecs(-3600);
    return c;
}

PlaylistState sampleState() {
    PlaylistState s;
    s.lockedChannels = OrderedIdSet{QStringLiteral("6")};
    s.hiddenLiveCategories = OrderedIdSet{QStringLiteral("4")};
    return s;
}

struct Programme {
    QString channel; // tvg-id
    int from;        // minutes from now
    int to;
    QString title;
};

// Each listed channel's programmes: Um A1..A4, Dois B1..B3, Quatro D1 and D2 with a gap between, and
// programmes for the adult and hidden channels too.
QList<Programme> samplePlan() {
    return {{"um.br", -90, -30, "A1"},   {"um.br", -30, 30, "A2"},     {"um.br", 30, 90, "A3"},
            {"um.br", 90, 210, "A4"},    {"dois.br", -60, 0, "B1"},    {"dois.br", 0, 120, "B2"},
            {"dois.br", 120, 180, "B3"}, {"quatro.br", -20, 40, "D1"}, {"quatro.br", 100, 160, "D2"},
            {"cinco.br", -30, 30, "C1"}, {"seis.br", -30, 30, "S1"},   {"noite.br", -30, 30, "N1"},
            {"oculto.br", -30, 30, "O1"}};
}

QByteArray xmltv(const QList<Programme>& plan) {
    const auto t = [](int minutes) {
        return kNow.addSecs(minutes * 60LL).toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
               " +0000";
    };
    QByteArray out = "<?xml version=\"1.0\"?>\n<tv>\n";
    for (const Programme& p : plan)
        out += "<programme start=\"" + t(p.from) + "\" stop=\"" + t(p.to) + "\" channel=\"" +
               p.channel.toUtf8() + "\"><title>" + p.title.toUtf8() + "</title><desc>About " +
               p.title.toUtf8() + "</desc></programme>\n";
    return out + "</tv>\n";
}

// An Xtream guide answer for one channel: (minutes from now to start, length in minutes, title).
QByteArray guideJson(const QList<std::tuple<int, int, QString>>& programmes) {
    QByteArray out = R"({"epg_listings":[)";
    bool first = true;
    for (const auto& [from, minutes, title] : programmes) {
        const qint64 start = kNow.toSecsSinceEpoch() + qint64(from) * 60;
        out += (first ? "" : ",") +
               QStringLiteral(R"({"title":"%1","description":"%2","start_timestamp":%3,"stop_timestamp":%4})")
                   .arg(QString::fromLatin1(title.toUtf8().toBase64()),
                        QString::fromLatin1((QStringLiteral("About ") + title).toUtf8().toBase64()))
                   .arg(start)
                   .arg(start + qint64(minutes) * 60)
                   .toUtf8();
        first = false;
    }
    return out + "]}";
}

struct Fixture {
    TempHome home;
    LocalStore store{home.path() + QStringLiteral("/data")};
    SecretBox box{{.keyFilePath = home.path() + QStringLiteral("/secret.key"), .useSecretService = false}};
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    ProviderServer server;
    std::unique_ptr<ConfigRepository> config;
    std::unique_ptr<CatalogRepository> repository;
    std::unique_ptr<CatalogCubit> catalog;
    std::unique_ptr<SettingsCubit> settings;
    AdultGateCubit gate{[] { return kNow; }};
    LocalizationCubit strings{test::stringsOf(QStringLiteral("en"))};
    Navigator navigator;
    QDateTime clock = kNow;
    ScreenContext screen{strings, navigator, [this] { return clock; }};
    Playlist playlist;
    QList<LivePlayerPage> livePages;
    QList<VodPlayerPage> vodPages;

    explicit Fixture(PlaylistKind kind) {
        server.setCredentials(QStringLiteral("user1"), QStringLiteral("pass1"));
        server.start();
        server.setActionJson(QStringLiteral("get_simple_data_table"), R"({"epg_listings":[]})");
        server.setPath(QStringLiteral("/guide.xml"), ProviderReply::text(xmltv(samplePlan()), "text/xml"));
        config = std::make_unique<ConfigRepository>(store, box);
        await(config->load());
        repository = std::make_unique<CatalogRepository>(store, xtream, m3u, [this] { return clock; });
        catalog = std::make_unique<CatalogCubit>(*repository, *config);
        playlist.kind = kind;
        playlist.name = QStringLiteral("Casa");
        playlist.createdAt = kNow.addDays(-30);
        if (kind == PlaylistKind::xtream) {
            playlist.host = server.host();
            playlist.username = QStringLiteral("user1");
            playlist.password = QStringLiteral("pass1");
            playlist.id =
                Playlist::deriveId(playlist.kind, {.host = playlist.host, .username = playlist.username});
        } else {
            playlist.m3uUrl = server.url(QStringLiteral("/lista.m3u"));
            playlist.id = QStringLiteral("pl_00000000000000bb");
        }
        navigator.setRoute(PageKind::livePlayer, PageRoute{QUrl(QStringLiteral("qrc:/live.qml")),
                                                           [this](const PageRequest& r) -> QObject* {
                                                               livePages.append(std::get<LivePlayerPage>(r));
                                                               return new QObject;
                                                           }});
        navigator.setRoute(PageKind::vodPlayer, PageRoute{QUrl(QStringLiteral("qrc:/vod.qml")),
                                                          [this](const PageRequest& r) -> QObject* {
                                                              vodPages.append(std::get<VodPlayerPage>(r));
                                                              return new QObject;
                                                          }});
    }

    void open(const Catalog& cat = sampleCatalog(), const PlaylistState& state = sampleState()) {
        await(config->addPlaylist(playlist));
        await(config->setActivePlaylist(playlist.id));
        settings = std::make_unique<SettingsCubit>(*config);
        await(store.writeCatalog(playlist.id, CatalogCache::encodeCatalog(cat)));
        await(store.writeState(playlist.id, QByteArray::fromStdString(state.toJson())));
        if (playlist.kind == PlaylistKind::m3u)
            await(store.writeJson(
                M3uSource::guideSourcesPath(playlist.id),
                R"({"urls":[")" + server.url(QStringLiteral("/guide.xml")).toUtf8() + R"("]})", false));
        await(catalog->open(playlist, AutoUpdatePolicy::manual));
        QCOMPARE(catalog->state().status, CatalogStatus::ready);
    }

    std::unique_ptr<GuideGridController> grid(GuideGridController::UnlockAdult unlock = {}) {
        return std::make_unique<GuideGridController>(GuideGridController::Dependencies{
            .catalog = *catalog,
            .settings = *settings,
            .adultGate = gate,
            .screen = screen,
            .unlockAdult = std::move(unlock),
        });
    }

    int guideRequests() const { return server.countAction(QStringLiteral("get_simple_data_table")); }
};

QStringList listedIds(const GuideGridController& g) {
    QStringList ids;
    for (const Channel& c : g.listed())
        ids.append(c.streamId);
    return ids;
}

// The whole guide read: the controller has stopped loading.
void waitForGuide(const GuideGridController& g) {
    QTRY_VERIFY_WITH_TIMEOUT(!g.guideLoading(), 5000);
}

// Seconds from the grid's start of a time given in minutes from now.
double offsetOf(const GuideGridController& g, int minutes) {
    return double(kNow.toSecsSinceEpoch() + minutes * 60 - g.origin());
}

// The cells on screen as "row:title" in row and time order.
QStringList cellNames(const GuideCellsModel& cells) {
    QList<GuideCellsModel::Cell> list = cells.cells();
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::pair(a.row, a.start) < std::pair(b.row, b.start);
    });
    QStringList out;
    for (const auto& c : list)
        out.append(QString::number(c.row) + u':' + c.title);
    return out;
}

} // namespace

class TestGuideGrid : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The rows are what the channels view lists: no hidden category, no adult category, no adult-flagged
    // or locked channel while adult content is blocked; all of them once it is unlocked, and the
    // filtered list again when it locks.
    void rowsFollowTheHiddenAndAdultRules() {
        Fixture f(PlaylistKind::m3u);
        f.open();
        bool answer = false;
        auto grid = f.grid([&]() -> QCoro::Task<bool> {
            if (answer) f.gate.unlock();
            co_return answer;
        });
        QAbstractItemModelTester rowsTester(grid->rows(),
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester cellsTester(grid->cells(),
                                             QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(listedIds(*grid), (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(grid->rows()->count(), 4);
        QCOMPARE(grid->rows()->index(0).data(ui::ChannelListModel::NameRole).toString(),
                 QStringLiteral("Um"));
        QCOMPARE(grid->rows()->index(0).data(ui::ChannelListModel::NumberRole).toInt(), 1);
        QStringList rail;
        for (int i = 0; i < grid->categories()->count(); ++i)
            rail.append(grid->categories()->idAt(i));
        QCOMPARE(rail, (QStringList{"__all__", "__fav__", "1", "3"}));

        // Refused: the adult category stays closed.
        grid->selectCategory(QStringLiteral("3"));
        QCOMPARE(grid->category(), QStringLiteral("__all__"));
        answer = true;
        grid->selectCategory(QStringLiteral("3"));
        QCOMPARE(grid->category(), QStringLiteral("3"));
        QCOMPARE(listedIds(*grid), QStringList{"7"});
        grid->selectCategory(QStringLiteral("__all__"));
        QCOMPARE(listedIds(*grid), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));

        // The cells of the adult rows exist only while they are listed.
        waitForGuide(*grid);
        grid->setViewport(0, 7, offsetOf(*grid, -10), offsetOf(*grid, 20));
        QVERIFY(cellNames(*grid->cells()).contains(QStringLiteral("6:N1")));
        f.gate.lock();
        QCOMPARE(grid->category(), QStringLiteral("__all__"));
        QCOMPARE(listedIds(*grid), (QStringList{"1", "2", "3", "4"}));
        for (const QString& name : cellNames(*grid->cells()))
            QVERIFY2(name.section(u':', 0, 0).toInt() < 4, qPrintable(name));
        for (const QString& title : {"C1", "S1", "N1", "O1"})
            QVERIFY(!cellNames(*grid->cells()).join(u',').contains(title));
    }

    // Only the cells of the rows and times on screen (with a margin) exist, sized by their programme and
    // clipped to the grid; a channel without guide is one cell with its name across the row.
    void cellsOfAWindow() {
        Fixture f(PlaylistKind::m3u);
        f.open();
        auto grid = f.grid();
        waitForGuide(*grid);
        QVERIFY(grid->data().wholeGuide());
        // Um offers three days of archive: the span starts at the beginning of the oldest of them.
        QCOMPARE(grid->origin(), kNow.date().addDays(-3).startOfDay().toSecsSinceEpoch());
        QCOMPARE(grid->slotSeconds(), 1800);
        // As far as the guide reaches, whole slots.
        QCOMPARE(grid->end(), kNow.date().addDays(1).startOfDay().toSecsSinceEpoch());
        QCOMPARE(grid->slotCount(), int((grid->end() - grid->origin()) / 1800));
        QCOMPARE(grid->nowOffset(), offsetOf(*grid, 0));
        QCOMPARE(grid->slotLabel(0), QStringLiteral("00:00"));
        QCOMPARE(grid->slotLabel(grid->slotCount() - 1), QStringLiteral("23:30"));

        // Rows 0 and 1 on screen, from ten minutes ago to twenty ahead: three rows and an hour either
        // side are made too.
        grid->setViewport(0, 2, offsetOf(*grid, -10), offsetOf(*grid, 20));
        QCOMPARE(cellNames(*grid->cells()),
                 (QStringList{"0:A1", "0:A2", "0:A3", "1:B1", "1:B2", "2:Três", "3:D1"}));
        for (const GuideCellsModel::Cell& c : grid->cells()->cells()) {
            if (c.title == QStringLiteral("A2")) {
                QCOMPARE(double(c.start), offsetOf(*grid, -30));
                QCOMPARE(c.length, qint64(3600));
                QCOMPARE(c.phase, int(GuideCellsModel::Live));
                QCOMPARE(c.time, QStringLiteral("14:37 to 15:37"));
                QCOMPARE(c.accessibleName, QStringLiteral("A2, 14:37 to 15:37, Um"));
                QVERIFY(c.focused);
            }
            if (c.title == QStringLiteral("A1")) QCOMPARE(c.phase, int(GuideCellsModel::Past));
            if (c.title == QStringLiteral("A3")) QCOMPARE(c.phase, int(GuideCellsModel::Future));
            if (c.title == QStringLiteral("Três")) {
                QCOMPARE(c.index, -1);
                QCOMPARE(c.start, qint64(0));
                QCOMPARE(double(c.length), grid->spanSeconds());
                QCOMPARE(c.accessibleName, QStringLiteral("Três, no programme information"));
                QVERIFY(grid->cells()
                            ->index(grid->cells()->cells().indexOf(c))
                            .data(GuideCellsModel::NoGuideRole)
                            .toBool());
            }
        }
        // A small scroll inside the margin keeps every cell; a scroll of a screen moves them into the
        // same slots (repainted, not made again) and leaves the rest.
        QSignalSpy inserted(grid->cells(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(grid->cells(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(grid->cells(), &QAbstractItemModel::dataChanged);
        grid->setViewport(0, 2, offsetOf(*grid, -5), offsetOf(*grid, 25));
        QCOMPARE(changed.count(), 0);
        grid->setViewport(0, 2, offsetOf(*grid, 60), offsetOf(*grid, 90));
        QCOMPARE(cellNames(*grid->cells()),
                 (QStringList{"0:A2", "0:A3", "0:A4", "1:B2", "1:B3", "2:Três", "3:D1", "3:D2"}));
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 1); // one cell more than before, at the end
        QVERIFY(changed.count() > 0);

        // The clock format of the app, not the locale's.
        await(f.settings->setClockFormat(ClockFormat::h12));
        QCOMPARE(grid->slotLabel(1), QStringLiteral("12:30 AM"));
        QCOMPARE(grid->focusName(), QStringLiteral("A2, 2:37 PM to 3:37 PM, Um"));
    }

    // Keys from the programme on air in the first row: the programme reached, by title.
    void keyboardMoves_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("title");
        QTest::newRow("start") << QStringList{} << 0 << "A2";
        QTest::newRow("right") << QStringList{"right"} << 0 << "A3";
        QTest::newRow("right past the last") << QStringList{"right", "right", "right"} << 0 << "A4";
        QTest::newRow("left") << QStringList{"left"} << 0 << "A1";
        QTest::newRow("left past the first") << QStringList{"left", "left"} << 0 << "A1";
        QTest::newRow("down keeps now") << QStringList{"down"} << 1 << "B2";
        QTest::newRow("down keeps the time moved to")
            << QStringList{"right", "right", "down", "right"} << 1 << "B3";
        QTest::newRow("left then down keeps the earlier time") << QStringList{"left", "down"} << 1 << "B1";
        QTest::newRow("a row without guide") << QStringList{"down", "down"} << 2 << "Três";
        QTest::newRow("left and right stay in it")
            << QStringList{"down", "down", "right", "left"} << 2 << "Três";
        QTest::newRow("through it keeping the time")
            << QStringList{"left", "down", "down", "down"} << 3 << "D1";
        QTest::newRow("into a gap: the next programme")
            << QStringList{"right", "right", "down", "down", "down"} << 3 << "D2";
        QTest::newRow("up at the top") << QStringList{"up"} << 0 << "A2";
        QTest::newRow("down at the bottom") << QStringList{"down", "down", "down", "down"} << 3 << "D1";
        QTest::newRow("page down by a screen") << QStringList{"pagedown"} << 2 << "Três";
        QTest::newRow("page up back") << QStringList{"pagedown", "pagedown", "pageup"} << 1 << "B2";
        QTest::newRow("home back to now") << QStringList{"right", "right", "home"} << 0 << "A2";
    }
    void keyboardMoves() {
        QFETCH(QStringList, keys);
        QFETCH(int, row);
        QFETCH(QString, title);
        Fixture f(PlaylistKind::m3u);
        f.open();
        auto grid = f.grid();
        waitForGuide(*grid);
        // Three rows on screen: a page is two.
        grid->setViewport(0, 3, offsetOf(*grid, -60), offsetOf(*grid, 60));
        QSignalSpy byKey(grid.get(), &GuideGridController::focusMovedByKey);
        const int moving =
            int(std::count_if(keys.cbegin(), keys.cend(), [](const QString& k) { return k != "home"; }));
        QSignalSpy now(grid.get(), &GuideGridController::nowRequested);
        for (const QString& key : keys) {
            if (key == "left") grid->moveLeft();
            if (key == "right") grid->moveRight();
            if (key == "up") grid->moveUp();
            if (key == "down") grid->moveDown();
            if (key == "pageup") grid->pageUp();
            if (key == "pagedown") grid->pageDown();
            if (key == "home") grid->jumpToNow();
        }
        QCOMPARE(grid->focusRow(), row);
        QCOMPARE(grid->focusTitle(), title);
        QCOMPARE(now.count(), int(keys.count("home")));
        // The focused cell is on screen, marked, and its name is the one announced.
        int focused = 0;
        for (const GuideCellsModel::Cell& c : grid->cells()->cells())
            if (c.focused) {
                ++focused;
                QCOMPARE(c.row, row);
                QCOMPARE(c.accessibleName, grid->focusName());
            }
        QCOMPARE(focused, 1);
        QVERIFY(grid->focusName().startsWith(title + u','));
        // Every key but Home asks the view to bring the focus into sight (Home brings now instead).
        QVERIFY(byKey.count() <= moving);
    }

    // Enter: on air plays the channel live with the rows as listed; archived on a channel with catch-up
    // plays the archive; ahead (or past without archive) shows the details. A click does the same.
    void choosingAProgramme() {
        Fixture f(PlaylistKind::xtream);
        f.server.setHandler([](const test::RecordedRequest& r) -> std::optional<ProviderReply> {
            if (r.action() != QStringLiteral("get_simple_data_table")) return std::nullopt;
            const QString id = r.param(QStringLiteral("stream_id"));
            if (id == QStringLiteral("1"))
                return ProviderReply::json(guideJson({{-2 * 1440, 60, "Two days ago"},
                                                      {-60, 45, "Earlier"},
                                                      {-15, 60, "On air"},
                                                      {45, 30, "Later"}}));
            if (id == QStringLiteral("2"))
                return ProviderReply::json(guideJson({{-60, 45, "Old news"}, {-15, 60, "News"}}));
            return ProviderReply::json(R"({"epg_listings":[]})");
        });
        f.open();
        auto grid = f.grid();
        grid->setViewport(0, 4, offsetOf(*grid, -60), offsetOf(*grid, 60));
        QTRY_COMPARE(grid->focusTitle(), QStringLiteral("On air"));
        waitForGuide(*grid);
        // Three days of archive: the span starts three days back.
        QCOMPARE(grid->origin(), kNow.date().addDays(-3).startOfDay().toSecsSinceEpoch());

        grid->activate();
        QCOMPARE(f.livePages.size(), 1);
        QCOMPARE(f.livePages[0].channels.size(), 4);
        QCOMPARE(f.livePages[0].index, 0);

        grid->moveLeft();
        QCOMPARE(grid->focusTitle(), QStringLiteral("Earlier"));
        grid->activate();
        QCOMPARE(f.vodPages.size(), 1);
        const QDateTime start = kNow.addSecs(-60 * 60);
        QCOMPARE(f.vodPages[0].playback.url, f.playlist.catchUpUrl(45, start, QStringLiteral("1")));
        QCOMPARE(f.vodPages[0].playback.title, QStringLiteral("Earlier"));
        QCOMPARE(f.vodPages[0].playback.key,
                 QStringLiteral("catchup:1:") + QString::number(start.toMSecsSinceEpoch()));

        grid->moveLeft();
        QCOMPARE(grid->focusTitle(), QStringLiteral("Two days ago"));
        grid->activate();
        QCOMPARE(f.vodPages.size(), 2);

        // Ahead: its details, no page.
        grid->jumpToNow();
        grid->moveRight();
        QCOMPARE(grid->focusTitle(), QStringLiteral("Later"));
        QSignalSpy detail(grid.get(), &GuideGridController::detailChanged);
        grid->activate();
        QVERIFY(grid->detailOpen());
        QCOMPARE(grid->detailTitle(), QStringLiteral("Later"));
        QCOMPARE(grid->detailChannel(), QStringLiteral("Um"));
        QCOMPARE(grid->detailDescription(), QStringLiteral("About Later"));
        QCOMPARE(grid->detailWhen(), QStringLiteral("Tue, 10/03 · 15:52 to 16:22"));
        grid->closeDetail();
        QVERIFY(!grid->detailOpen());
        QCOMPARE(detail.count(), 2);

        // A past programme of a channel without catch-up: details too.
        grid->moveDown();
        grid->moveLeft();
        QCOMPARE(grid->focusTitle(), QStringLiteral("Old news"));
        grid->activate();
        QVERIFY(grid->detailOpen());
        grid->closeDetail();

        // A row without guide plays its channel; a click on a cell chooses it as Enter does.
        const int slot = [&] {
            for (int s = 0; s < grid->cells()->count(); ++s)
                if (grid->cells()->cells()[s].row == 2) return s;
            return -1;
        }();
        QVERIFY(slot >= 0);
        grid->focusSlot(slot);
        QCOMPARE(grid->focusTitle(), QStringLiteral("Três"));
        grid->activate();
        QCOMPARE(f.livePages.size(), 2);
        QCOMPARE(f.livePages[1].index, 2);
        QCOMPARE(f.vodPages.size(), 2);
    }

    // Without a whole guide, guides are asked one channel at a time for the rows on screen only, never
    // more than four at once; rows scrolled past before their turn are not asked.
    void perChannelGuidesForTheRowsOnScreenOnly() {
        Fixture f(PlaylistKind::xtream);
        Catalog many = sampleCatalog();
        many.channels.clear();
        for (int i = 1; i <= 40; ++i)
            many.channels.append(channel(QString::number(i), i, "1", QStringLiteral("Canal %1").arg(i)));
        // Every answer waits 200 ms: a fifth request can only come after a first answer, so no five
        // arrive within 200 ms of each other.
        constexpr int kDelay = 200;
        QElapsedTimer clock;
        clock.start();
        QList<qint64> arrivals;
        f.server.setHandler([&](const test::RecordedRequest& r) -> std::optional<ProviderReply> {
            if (r.action() != QStringLiteral("get_simple_data_table")) return std::nullopt;
            arrivals.append(clock.elapsed());
            ProviderReply reply = ProviderReply::json(guideJson({{-15, 60, "On air"}}));
            reply.delayMs = kDelay;
            return reply;
        });
        f.open(many, PlaylistState{});
        auto grid = f.grid();
        QTest::qWait(50);
        QCOMPARE(f.guideRequests(), 0); // nothing is asked before the screen is known
        grid->setViewport(0, 10, offsetOf(*grid, -60), offsetOf(*grid, 60));
        QCOMPARE(grid->inFlight(), GuideGridController::kParallelGuides);
        QTRY_COMPARE(f.guideRequests(), 10);
        waitForGuide(*grid);
        for (int i = 0; i + GuideGridController::kParallelGuides < arrivals.size(); ++i)
            QVERIFY2(arrivals[i + GuideGridController::kParallelGuides] - arrivals[i] >= kDelay - 5,
                     qPrintable(QString::number(i)));
        QCOMPARE(cellNames(*grid->cells()).count(QStringLiteral("9:On air")), 1);
        // Scrolled fast past rows 10..29: only the rows where it rests are asked.
        for (int first = 10; first < 30; first += 2)
            grid->setViewport(first, 10, offsetOf(*grid, -60), offsetOf(*grid, 60));
        waitForGuide(*grid);
        QCOMPARE(f.guideRequests(), 10 + 4 + 10);
        // Rows already answered are not asked again.
        grid->setViewport(0, 10, offsetOf(*grid, -60), offsetOf(*grid, 60));
        waitForGuide(*grid);
        QCOMPARE(f.guideRequests(), 24);
        // Ten minutes on, the rows on screen are asked again (the source's copy has aged out too).
        f.clock = kNow.addSecs(GuideGridController::kGuideRefresh);
        grid->setViewport(0, 10, offsetOf(*grid, -60), offsetOf(*grid, 60));
        waitForGuide(*grid);
        QCOMPARE(f.guideRequests(), 34);
    }

    // The now line and the cells' phases follow the clock.
    void theClockMovesTheNowLine() {
        Fixture f(PlaylistKind::m3u);
        f.open();
        auto grid = std::make_unique<GuideGridController>(GuideGridController::Dependencies{
            .catalog = *f.catalog,
            .settings = *f.settings,
            .adultGate = f.gate,
            .screen = f.screen,
            .unlockAdult = {},
            .clockTick = std::chrono::milliseconds(20),
        });
        waitForGuide(*grid);
        grid->setViewport(0, 2, offsetOf(*grid, -10), offsetOf(*grid, 20));
        const double before = grid->nowOffset();
        QSignalSpy moved(grid.get(), &GuideGridController::clockMoved);
        f.clock = kNow.addSecs(31 * 60);
        moved.clear();
        QTRY_VERIFY(moved.count() > 0);
        QCOMPARE(grid->nowOffset(), before + 31 * 60);
        for (const GuideCellsModel::Cell& c : grid->cells()->cells()) {
            if (c.title == QStringLiteral("A2")) QCOMPARE(c.phase, int(GuideCellsModel::Past));
            if (c.title == QStringLiteral("A3")) QCOMPARE(c.phase, int(GuideCellsModel::Live));
        }
    }

    // The grid's own table beside the guide it reads: a position per row, nothing per programme.
    void theGridDoesNotCopyTheGuide() {
        const XmltvResult read = XmltvReader::readBytes(
            xmltv(samplePlan()).toStdString(),
            XmltvOptions{.now = kNow.toSecsSinceEpoch(), .language = QStringLiteral("en")});
        QVERIFY(read.guide);
        auto catalog = std::make_shared<const Catalog>(sampleCatalog());
        IndexedCatalog index(catalog);
        const ChannelList all =
            queryChannels(false, index, QStringLiteral("__all__"), {}, ContentSort::number, {});
        ui::GuideGridData data;
        data.setChannels(all);
        data.setWholeGuide(read.guide);
        QCOMPARE(data.count(0), 4);
        QCOMPARE(data.programme(0, 1).title, QStringLiteral("A2"));
        QCOMPARE(data.count(2), 0);
        QCOMPARE(data.at(3, kNow.toSecsSinceEpoch() + 60 * 60), -1); // the gap
        QCOMPARE(data.at(3, kNow.toSecsSinceEpoch()), 0);
        QVERIFY(data.memoryBytes() < 512 + size_t(all.size()) * 16);
    }
};

QTEST_MAIN(TestGuideGrid)
#include "test_guide_grid.moc"
