// The channels section and the catch-up page, headless: a playlist's catalog cached on disk, a local
// provider answering guide requests, the real state holders and navigator, the controllers observed
// through their signals and models.

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/settings_cubit.h"
#include "browse_format.h"
#include "catchup_controller.h"
#include "channels_controller.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/secret_box.h"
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
using orbanix::ui::CatchupController;
using orbanix::ui::CategoryListModel;
using orbanix::ui::ChannelListModel;
using orbanix::ui::ChannelsController;

namespace {

// The instant that the fake clocks and the guide offsets below are built on. Without a time spec
// the QDateTime is local time, so expected texts hold in any zone the machine runs in: a programme
// starting 20 minutes earlier begins at 14:47:30 and is shown as 14:47. Changing this value shifts
// the expected times, weekday labels and day groups throughout the tests.
const QDateTime kNow(QDate(2026, 3, 10), QTime(15, 7, 30));

// News (n1..n3, n3 is flagged adult by its provider, n2 locked by the user), sports (s1, s2 with a
// seven-day archive) and an adult-named category (x1).
Catalog sampleCatalog() {
    // Tests address these channels by position as well as by id: index 2 is s1 and index 3 is s2.
    // The num values rise in the same order, so sorting by number gives the order written here.
    // Insert new channels at the end, or update those indexes and the expected lists.
    Catalog c;
    c.liveCategories = {
        ContentCategory{.categoryId = QStringLiteral("1"), .categoryName = QStringLiteral("Notícias")},
        ContentCategory{.categoryId = QStringLiteral("2"), .categoryName = QStringLiteral("Esportes")},
        ContentCategory{.categoryId = QStringLiteral("3"), .categoryName = QStringLiteral("Adultos XXX")}};
    // The names are chosen so that sorting by name differs from sorting by number: descending, the
    // unblocked ones run Zeta News, Gol, Bola, which is n1, s2, s1 instead of n1, s1, s2.
    c.channels = {
        test::channel(u"n1"_qs,
                      {.name = u"Zeta News"_qs, .num = 1, .categoryId = u"1"_qs, .added = 1700000001}),
        test::channel(u"n2"_qs,
                      {.name = u"Alfa News"_qs, .num = 2, .categoryId = u"1"_qs, .added = 1700000002}),
        test::channel(u"s1"_qs, {.name = u"Bola"_qs, .num = 3, .categoryId = u"2"_qs, .added = 1700000003}),
        test::channel(u"s2"_qs, {.name = u"Gol"_qs,
                                 .num = 4,
                                 .categoryId = u"2"_qs,
                                 .tvArchive = true,
                                 .tvArchiveDuration = 7,
                                 .added = 1700000004}),
        test::channel(u"x1"_qs, {.name = u"Noite"_qs, .num = 5, .categoryId = u"3"_qs, .added = 1700000005}),
        test::channel(u"n3"_qs, {.name = u"Madrugada"_qs,
                                 .num = 6,
                                 .categoryId = u"1"_qs,
                                 .added = 1700000006,
                                 .isAdult = true})};
    // One hour before the fixed clock, so the cached catalog has a sync time in the past.
    c.syncedAt = kNow.addSecs(-3600);
    return c;
}

// Each list mixes allowed and blocked channels on purpose. Of the favourites, x1 sits in the adult
// category; of the recent ones, n3 is flagged adult, which leaves s1 alone in that category while
// the gate is closed. The favourites are also stored out of number order, so a list showing n1
// before s2 has been sorted and does not simply repeat the stored order.
PlaylistState sampleState() {
    PlaylistState s;
    s.favoriteChannels = OrderedIdSet{QStringLiteral("s2"), QStringLiteral("x1"), QStringLiteral("n1")};
    s.lockedChannels = OrderedIdSet{QStringLiteral("n2")};
    s.recentChannels = {QStringLiteral("n3"), QStringLiteral("s1")};
    return s;
}

// A guide answer: programmes as (minutes from now to start, length in minutes, title).
QByteArray guideJson(const QList<std::tuple<int, int, QString>>& programmes) {
    // Builds the JSON by hand. Titles and descriptions travel as base64 of their UTF-8 bytes,
    // which also means that quotes or percent signs in a title can neither break the JSON nor be
    // taken for a placeholder by the later arg calls.
    QByteArray out = R"({"epg_listings":[)";
    bool first = true;
    for (const auto& [from, minutes, title] : programmes) {
        // Minutes become epoch seconds, widened to 64 bits before multiplying. An entry of (-20,
        // 60) therefore starts 1200 seconds before the fixed clock and stops 2400 seconds after
        // it, which puts it on air.
        const qint64 start = kNow.toSecsSinceEpoch() + qint64(from) * 60;
        // The two texts are filled in by one arg call, which replaces both placeholders at once;
        // the two numbers then take the placeholders that remain, start first and stop second.
        out += (first ? "" : ",") +
               QStringLiteral(R"({"title":"%1","description":"%2","start_timestamp":%3,"stop_timestamp":%4})")
                   .arg(QString::fromLatin1(title.toUtf8().toBase64()),
                        QString::fromLatin1((QStringLiteral("Sobre ") + title).toUtf8().toBase64()))
                   .arg(start)
                   .arg(start + qint64(minutes) * 60)
                   .toUtf8();
        // From the second entry on, a comma goes in front. An empty list yields an empty listings
        // array, which is still valid JSON.
        first = false;
    }
    return out + "]}";
}

// The state holders of one loaded configuration over a private data directory, the English texts, and a
// local provider for the guides.
struct Fixture {
    // Declaration order matters in this struct: members are destroyed in reverse, so the holders
    // that keep references to the store, the clients or the navigator must stay below them. Tests
    // create their controllers after the fixture for the same reason, so the controllers go first.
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
    // Null until open() has run, because the cubit is built once the playlist is active. The
    // channels() and catchup() factories dereference it, so a test must call open() before either
    // of them.
    std::unique_ptr<SettingsCubit> settings;
    // The gate and the repository read the fixed instant directly; moving the clock member does
    // not affect them.
    AdultGateCubit gate{[] { return kNow; }};
    LocalizationCubit strings{test::stringsOf(QStringLiteral("en"))};
    Navigator navigator;
    // The one clock a test can move. The screen context reads it again at each call through the
    // lambda below, so assigning a new value here is how a test lets time pass for the
    // controllers.
    QDateTime clock = kNow;
    ScreenContext screen{strings, navigator, [this] { return clock; }};
    Playlist playlist;
    // What the live player and the on-demand player were asked to open.
    QList<LivePlayerPage> livePages;
    QList<VodPlayerPage> vodPages;

    Fixture() {
        server.setCredentials(QStringLiteral("user1"), QStringLiteral("pass1"));
        // The server has to be running before its host is read for the playlist further down.
        server.start();
        // The default answer is an empty guide, so tests that do not care about programmes still
        // get a valid reply. A test that needs programmes replaces it, and does so before creating
        // the controller that will ask.
        server.setActionJson(QStringLiteral("get_simple_data_table"), R"({"epg_listings":[]})");
        config = std::make_unique<ConfigRepository>(store, box);
        // Waits for the stored configuration before the catalog cubit is built on top of it.
        await(config->load());
        repository = std::make_unique<CatalogRepository>(store, xtream, m3u, [] { return kNow; });
        catalog = std::make_unique<CatalogCubit>(*repository, *config);
        playlist.kind = PlaylistKind::xtream;
        playlist.host = server.host();
        playlist.username = QStringLiteral("user1");
        playlist.password = QStringLiteral("pass1");
        playlist.name = QStringLiteral("Casa");
        playlist.createdAt = kNow.addDays(-30);
        // The id is derived from kind, host and user name, so it can be computed only after those
        // fields are set. The cached files are written under this id later on, and a change to the
        // host or user name afterwards would leave it out of step.
        playlist.id =
            Playlist::deriveId(playlist.kind, {.host = playlist.host, .username = playlist.username});
    }

    void routePlayers() {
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

    // Brings the fixture to a ready catalog without a sync: the playlist is stored and made
    // active, the catalog and the user's state are written to disk, and only then does the cubit
    // open the playlist. The files must be there before the open, because that is where the
    // content under test comes from. Tests pass their own catalog or state to change the starting
    // point.
    void open(const Catalog& cat = sampleCatalog(), const PlaylistState& state = sampleState()) {
        await(config->addPlaylist(playlist));
        await(config->setActivePlaylist(playlist.id));
        settings = std::make_unique<SettingsCubit>(*config);
        await(store.writeCatalog(playlist.id, CatalogCache::encodeCatalog(cat)));
        await(store.writeState(playlist.id, QByteArray::fromStdString(state.toJson())));
        await(catalog->open(playlist, AutoUpdatePolicy::manual));
        QCOMPARE(catalog->state().status, CatalogStatus::ready);
    }

    // Builds a channels controller over the fixture's holders. With no unlock argument the
    // controller has no way to ask for an unlock, a case with its own test; the tick can be
    // shortened so that a test need not wait for the normal refresh of the clock.
    std::unique_ptr<ChannelsController>
    channels(ChannelsController::UnlockAdult unlock = {},
             std::chrono::milliseconds clockTick = ChannelsController::kClockTick) {
        return std::make_unique<ChannelsController>(ChannelsController::Dependencies{
            .catalog = *catalog,
            .settings = *settings,
            .adultGate = gate,
            .screen = screen,
            .unlockAdult = std::move(unlock),
            .clockTick = clockTick,
        });
    }

    // Builds the catch-up page for one channel. Its guide is requested from the local server, so
    // tests wait for loading to end before reading days or programmes.
    std::unique_ptr<CatchupController> catchup(const Channel& c) {
        return std::make_unique<CatchupController>(
            CatchupController::Dependencies{.catalog = *catalog, .settings = *settings, .screen = screen}, c);
    }

    // Counts the guide calls that have reached the server, which lets tests prove that a request
    // was not made as well as that it was.
    int guideRequests() const { return server.countAction(QStringLiteral("get_simple_data_table")); }
};

// Reduces the list to stream ids in display order, so one comparison covers filtering and sorting
// together.
QStringList listedIds(const ChannelsController& c) {
    QStringList ids;
    for (const Channel& ch : c.listed())
        ids.append(ch.streamId);
    return ids;
}

// Gives a null string when the panel shows no channel, so the no-selection case can be compared
// like any other.
QString shownId(const ChannelsController& c) {
    return c.selectedChannel() ? c.selectedChannel()->streamId : QString();
}

} // namespace

// Qt Test runs each private slot as a test; a slot with the _data suffix supplies rows for the
// slot of the same name, which then runs once per row. Each test builds its own fixture with its
// own data directory and server, so no state passes from one to the next except the default
// locale, which is set once before all of them and must be restored by a test that changes it.
class TestBrowseControllers : public QObject {
    Q_OBJECT

private slots:
    // Fixes the process-wide locale so that results do not depend on the language of the machine
    // running the tests.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void firstDisplay() {
        Fixture f;
        f.open();
        auto view = f.channels();
        // The model tester listens to the model's signals and fails the test when they contradict
        // its contents, so it guards steps that have no assertion of their own.
        QAbstractItemModelTester t1(view->channels(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(view->category(), QStringLiteral("__all__"));
        QCOMPARE(view->query(), QString());
        QCOMPARE(view->sort(), int(ContentSort::number));
        // Blocked: the locked n2, the adult-flagged n3 and the adult category's x1 are left out.
        QCOMPARE(listedIds(*view), (QStringList{"n1", "s1", "s2"}));
        QCOMPARE(view->selectedRow(), 0);
        QCOMPARE(shownId(*view), QStringLiteral("n1"));
        QCOMPARE(view->countText(), QStringLiteral("3 channels"));
        // Synthetic entries first (recent only while it has items), every category after them.
        QStringList rail;
        for (int i = 0; i < view->categories()->count(); ++i)
            rail.append(view->categories()->idAt(i));
        // The recent entry is present because the sample state has recent channels. The adult
        // category keeps its place in the rail even while closed; only its channels are withheld.
        QCOMPARE(rail, (QStringList{"__all__", "__recent__", "__fav__", "1", "2", "3"}));
        // While blocked the rail shows the adult category locked; the filter bar's sorts carry their labels.
        QStringList locked;
        // Rows of the model and entries of the rail list run in parallel, so the index of a locked
        // row also finds its id.
        for (int i = 0; i < view->categories()->count(); ++i)
            if (view->categories()->index(i).data(CategoryListModel::LockedRole).toBool()) locked << rail[i];
        QCOMPARE(locked, QStringList{"3"});
        QStringList sorts;
        // The choices carry text keys, not finished labels, so they are translated here before
        // comparing.
        for (const QVariant& choice : view->sortChoices())
            sorts << f.screen.t(choice.toMap().value(u"labelKey"_qs).toString());
        QCOMPARE(sorts, (QStringList{"Channel number", "Name (A–Z)", "Name (Z–A)", "Recently added"}));
        // Row 0 is n1, which is both a favourite and the first channel listed. Being first, it is
        // selected without any pick having been made.
        const QModelIndex fav = view->channels()->index(0);
        QCOMPARE(fav.data(ChannelListModel::FavoriteRole).toBool(), true);
        QCOMPARE(fav.data(ChannelListModel::SelectedRole).toBool(), true);
        // Row 2 is s2, the one sample channel with an archive; the role must pass on its seven
        // days.
        QCOMPARE(view->channels()->index(2).data(ChannelListModel::ArchiveDaysRole).toInt(), 7);
        QVERIFY(view->channels()->index(2).data(ChannelListModel::ArchiveRole).toBool());
    }

    // Steps: "pick:<id>", "cat:<id>", "query:<text>", "sort:<ContentSort>", "reload" (the same catalog
    // synced again). Then what is listed and which channel the panel shows.
    void selectionRules_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("shown");
        // Row 1 is not the default selection, so showing s1 proves that the pick took effect.
        QTest::newRow("a pick is shown") << QStringList{"pick:s1"} << QStringList{"n1", "s1", "s2"} << "s1";
        // A pick that the filter hides is not shown, but it is not forgotten either, as the next
        // row checks.
        QTest::newRow("no match empties the list")
            << QStringList{"pick:s1", "query:xyz"} << QStringList{} << QString();
        QTest::newRow("clearing the query brings the pick back")
            << QStringList{"pick:s1", "query:xyz", "query:"} << QStringList{"n1", "s1", "s2"} << "s1";
        // News holds n1, n2 and n3, but n2 is locked and n3 is adult, so n1 is the only channel
        // left to show once the pick s2 falls outside the category.
        QTest::newRow("a category without the pick shows its first")
            << QStringList{"pick:s2", "cat:1"} << QStringList{"n1"} << "n1";
        QTest::newRow("switching back shows the earlier pick")
            << QStringList{"pick:s2", "cat:1", "cat:__all__"} << QStringList{"n1", "s1", "s2"} << "s2";
        // The later pick of n1 among the favourites must not overwrite the pick of s2 made in
        // category 2: the picks are kept per category, not as one global value.
        QTest::newRow("each category keeps its own pick")
            << QStringList{"cat:2", "pick:s2", "cat:__fav__", "pick:n1", "cat:2"} << QStringList{"s1", "s2"}
            << "s2";
        // Without the memory of the last pick the favourites would open on their first row, n1.
        // Since s2 is listed there too, it stays shown.
        QTest::newRow("the last pick where the category has none of its own")
            << QStringList{"cat:2", "pick:s2", "cat:__fav__"} << QStringList{"n1", "s2"} << "s2";
        // The selected channel moves from row 1 to row 2 when the order turns to n1, s2, s1. The
        // selection follows the channel and not the row number.
        QTest::newRow("sorting keeps the pick")
            << QStringList{"pick:s1", "sort:" + QString::number(int(ContentSort::nameDesc))}
            << QStringList{"n1", "s2", "s1"} << "s1";
        // Spaces around the text are ignored and letter case does not count, so this filter still
        // finds the channel named Gol.
        QTest::newRow("a filter matching part of the names")
            << QStringList{"query:  GOL "} << QStringList{"s2"} << "s2";
        QTest::newRow("a refresh keeps the pick by stream id")
            << QStringList{"pick:s2", "reload"} << QStringList{"n1", "s1", "s2"} << "s2";
        // The most recent entry, n3, is adult and left out, so the list begins with the next one,
        // s1.
        QTest::newRow("recent lists by recency")
            << QStringList{"cat:__recent__"} << QStringList{"s1"} << "s1";
    }
    void selectionRules() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, listed);
        QFETCH(QString, shown);
        Fixture f;
        f.open();
        auto view = f.channels();
        QAbstractItemModelTester tester(view->channels(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString& step : steps) {
            // Takes everything after the first colon. The reload step has no colon and does not
            // use the argument.
            const QString arg = step.section(u':', 1);
            if (step.startsWith(u"pick:")) {
                // Rows are looked up at the moment of the step, because earlier steps may have
                // filtered or reordered the list.
                view->pick(view->channels()->rowOf(arg));
            } else if (step.startsWith(u"cat:")) {
                view->selectCategory(arg);
            } else if (step.startsWith(u"query:")) {
                view->setQuery(arg);
            } else if (step.startsWith(u"sort:")) {
                view->setSort(arg.toInt());
            } else if (step == u"reload") {
                const auto before = f.catalog->state().catalog;
                await(f.catalog->open(f.playlist, AutoUpdatePolicy::manual));
                // Confirms that opening again really replaced the catalog. If the same one were
                // still in place, the pick would survive trivially and the row would prove
                // nothing.
                QVERIFY(f.catalog->state().catalog != before);
            }
        }
        QCOMPARE(listedIds(*view), listed);
        QCOMPARE(shownId(*view), shown);
        // Checks the row number against the channel, so the highlighted row and the panel cannot
        // drift apart. Where nothing is shown, the lookup is made with an empty id.
        QCOMPARE(view->selectedRow(), view->channels()->rowOf(shown));
        // Exactly the shown channel's row may report itself selected; a stale highlight on a
        // previous row fails here.
        for (int row = 0; row < view->channels()->count(); ++row)
            QCOMPARE(view->channels()->index(row).data(ChannelListModel::SelectedRole).toBool(),
                     view->listed()[row].streamId == shown);
    }

    // While blocked, no category lists an adult-flagged, locked or adult-category channel, and the
    // adult category itself opens only after an unlock.
    void adultContentIsBlockedInEveryCategory() {
        Fixture f;
        f.open();
        int asked = 0;
        bool answer = false;
        // Stands in for the unlock dialog: it counts the calls and opens the gate only when told
        // to succeed. It never suspends, so the outcome is known by the time selectCategory
        // returns and the checks can follow directly. It captures locals by reference, which must
        // therefore outlive the controller.
        auto view = f.channels([&]() -> QCoro::Task<bool> {
            ++asked;
            if (answer) f.gate.unlock();
            co_return answer;
        });
        QSignalSpy snacks(&f.screen, &ScreenContext::message);
        const QStringList forbidden{"n2", "n3", "x1"};
        // Categories 1 and 2 contain or could contain blocked channels but are not adult
        // themselves, so they open without asking. The loop ends on category 2, which is the one a
        // refusal must return to.
        for (const QString& category : {"__all__", "__fav__", "__recent__", "1", "2"}) {
            view->selectCategory(category);
            QCOMPARE(view->category(), category);
            for (const QString& id : listedIds(*view))
                QVERIFY2(!forbidden.contains(id), qPrintable(category + QStringLiteral(": ") + id));
        }
        QCOMPARE(asked, 0);

        // Refused: the category stays as it was.
        view->selectCategory(QStringLiteral("3"));
        QCOMPARE(asked, 1);
        QCOMPARE(view->category(), QStringLiteral("2"));
        // A refusal given through the unlock flow stays silent; the message is for the case where
        // there is no flow to ask through.
        QCOMPARE(snacks.count(), 0);

        // Unlocked: it opens, and every category lists adult and locked channels again.
        answer = true;
        view->selectCategory(QStringLiteral("3"));
        QCOMPARE(asked, 2);
        QCOMPARE(view->category(), QStringLiteral("3"));
        QCOMPARE(listedIds(*view), QStringList{"x1"});
        view->selectCategory(QStringLiteral("__all__"));
        // With the gate open all six channels appear in number order, so n3 comes last with number
        // 6 although it belongs to the first category.
        QCOMPARE(listedIds(*view), (QStringList{"n1", "n2", "s1", "s2", "x1", "n3"}));

        // Locked again: back to the filtered list, and the adult category is not shown any more.
        view->selectCategory(QStringLiteral("3"));
        // Locking happens while the adult category is open, the case where staying put would leave
        // its channels on screen. The controller has to react to the gate by itself, since no
        // category is selected after this.
        f.gate.lock();
        QCOMPARE(view->category(), QStringLiteral("__all__"));
        QCOMPARE(listedIds(*view), (QStringList{"n1", "s1", "s2"}));
    }

    void withoutAnUnlockFlowAdultCategoriesStayClosed() {
        Fixture f;
        f.open();
        auto view = f.channels();
        QSignalSpy snacks(&f.screen, &ScreenContext::message);
        view->selectCategory(QStringLiteral("3"));
        QCOMPARE(view->category(), QStringLiteral("__all__"));
        // Here the user gets one message that explains why nothing opened; its text comes from the
        // English strings loaded by the fixture.
        QCOMPARE(snacks.count(), 1);
        QCOMPARE(snacks[0][0].toString(), QStringLiteral("Adult content locked"));
        QVERIFY(!f.gate.unlocked());
    }

    // A favourite toggle repaints its row only: no reset, no rows moved, every other row untouched.
    void aFavoriteToggleRepaintsOneRow() {
        Fixture f;
        f.open();
        auto view = f.channels();
        ChannelListModel* rows = view->channels();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies tell a targeted repaint from a rebuild. A reset or a layout change could leave
        // the same data behind, so comparing the contents alone would not notice the difference.
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy layout(rows, &QAbstractItemModel::layoutChanged);
        QCOMPARE(rows->index(1).data(ChannelListModel::FavoriteRole).toBool(), false);
        view->toggleFavorite(1);
        // Waits with the event loop running, because the toggle may take effect after the call
        // returns. The two arguments checked next are the first and last changed index, and both
        // must be row 1.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 1);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 1);
        QCOMPARE(rows->index(1).data(ChannelListModel::FavoriteRole).toBool(), true);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(layout.count(), 0);
        QVERIFY(f.catalog->isFavoriteChannel(QStringLiteral("s1")));

        // In the favourites category the row goes, and only that row.
        view->selectCategory(QStringLiteral("__fav__"));
        // The channel just added, s1, appears between the others because the list is sorted by
        // number and not by the time it became a favourite.
        QCOMPARE(listedIds(*view), (QStringList{"n1", "s1", "s2"}));
        // Switching category is allowed to reset the model, so that count is cleared before the
        // removal is measured. The removal spy is not cleared: its total of one below also covers
        // the switch.
        reset.clear();
        view->toggleFavorite(1);
        QTRY_COMPARE(removed.count(), 1);
        // After the parent index, rowsRemoved carries the first and last row removed; both being 1
        // means that a single row went.
        QCOMPARE(removed[0][1].toInt(), 1);
        QCOMPARE(removed[0][2].toInt(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(listedIds(*view), (QStringList{"n1", "s2"}));
    }

    void playingHandsTheListAsShown() {
        Fixture f;
        f.open();
        auto view = f.channels();
        QSignalSpy snacks(&f.screen, &ScreenContext::message);
        // Needed before play, so that the request ends up in the recorded list.
        f.routePlayers();
        view->selectCategory(QStringLiteral("__fav__"));
        view->setSort(int(ContentSort::nameDesc));
        view->play(1);
        QCOMPARE(f.livePages.size(), 1);
        QStringList zapped;
        for (const Channel& c : f.livePages[0].channels)
            zapped.append(c.streamId);
        // Favourites only (x1 is adult, so not listed), in the order listed.
        QCOMPARE(zapped, (QStringList{"n1", "s2"}));
        // The index counts within the list handed over, not within the whole catalog: s2 is fourth
        // in the catalog but second here. Playing a row also makes it the selected one, as the
        // next check shows.
        QCOMPARE(f.livePages[0].index, 1);
        QCOMPARE(shownId(*view), QStringLiteral("s2"));
        QCOMPARE(snacks.count(), 0);
        // The list has two rows, so row 7 does not exist: nothing opens and the number of recorded
        // pages stays at one.
        view->play(7);
        QCOMPARE(f.livePages.size(), 1);
    }

    // Arrow keys passing over rows ask for no guide; the one the selection rests on is asked once, and
    // the panel shows its next 14 programmes from the one on air.
    void theGuideLoadsOnceTheSelectionRests() {
        Fixture f;
        // One programme already ended, one on air for 20 of its 60 minutes, and twenty more that
        // follow without a gap from minute 40 on: more than the panel can hold, so both ends of
        // the list are put to the test.
        QList<std::tuple<int, int, QString>> programmes{{-120, 60, QStringLiteral("Ended")},
                                                        {-20, 60, QStringLiteral("On air")}};
        for (int i = 0; i < 20; ++i)
            programmes.append({40 + 30 * i, 30, QStringLiteral("Next %1").arg(i)});
        f.server.setActionJson(QStringLiteral("get_simple_data_table"), guideJson(programmes));
        f.open();
        auto view = f.channels();
        QAbstractItemModelTester tester(view->guide(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The panel reports loading from the start, before any request has gone out, so the wait
        // for a resting selection counts as loading too.
        QVERIFY(view->guideLoading());
        // Three picks in a row without returning to the event loop, like a key held down. The zero
        // count after it shows that picking alone sends nothing.
        for (int row = 0; row < 3; ++row)
            view->pick(row);
        QCOMPARE(f.guideRequests(), 0);
        QTRY_VERIFY(!view->guideLoading());
        QCOMPARE(f.guideRequests(), 1);
        // The single request is for s2, the last row picked. The two rows passed over on the way
        // were never asked for.
        QCOMPARE(f.server.requests().last().param(QStringLiteral("stream_id")), QStringLiteral("s2"));
        QCOMPARE(view->guide()->count(), ChannelsController::kGuideRows);
        QCOMPARE(view->guide()->value(0, "title").toString(), QStringLiteral("On air"));
        QCOMPARE(view->guide()->value(0, "live").toBool(), true);
        QCOMPARE(view->guide()->value(0, "time").toString(), QStringLiteral("14:47"));
        // 20 minutes gone of 60 is one third; the tolerance allows for rounding in the division.
        QVERIFY(qAbs(view->guide()->value(0, "progress").toDouble() - (1.0 / 3.0)) < 0.001);
        QCOMPARE(view->guide()->value(1, "live").toBool(), false);
        // The ended programme is dropped, so row 0 is the one on air and row 13 is the thirteenth
        // that follows, counted from zero as Next 12.
        QCOMPARE(view->guide()->value(13, "title").toString(), QStringLiteral("Next 12"));
        // The row of that channel now tells what is on air.
        QCOMPARE(view->channels()->index(2).data(ChannelListModel::NowTitleRole).toString(),
                 QStringLiteral("On air"));
        // The guide of n1 was never fetched, as its row was only passed over, so it has no title
        // to show.
        QCOMPARE(view->channels()->index(0).data(ChannelListModel::NowTitleRole).toString(), QString());

        // A guide that arrives for a channel no longer shown feeds its row but not the panel.
        f.server.setActionJson(QStringLiteral("get_simple_data_table"),
                               guideJson({{-180, 60, QStringLiteral("Old")}}));
        // The queued reply serves the next request, the one for s1, while the default set just
        // above serves the later one for n1. The half-second delay keeps the answer for s1 under
        // way long enough for the selection to move on.
        f.server.enqueue(
            QStringLiteral("get_simple_data_table"),
            ProviderReply{.body = guideJson({{-10, 60, QStringLiteral("S1 live")}}), .delayMs = 500});
        view->pick(1);
        // The request for s1 must have reached the server before the next pick. Moving on sooner
        // would cancel the wait on s1, as with the rows passed over earlier, and no late answer
        // would exist to test.
        QTRY_COMPARE(f.guideRequests(), 2);
        view->pick(0);
        QTRY_COMPARE(view->channels()->index(1).data(ChannelListModel::NowTitleRole).toString(),
                     QStringLiteral("S1 live"));
        QTRY_VERIFY(!view->guideLoading());
        // One request each for s2, s1 and n1.
        QCOMPARE(f.guideRequests(), 3);
        // Every programme of n1 ended: nothing to show, and nothing of s1's.
        QCOMPARE(view->guide()->count(), 0);
        QCOMPARE(shownId(*view), QStringLiteral("n1"));
    }

    void theGuideFollowsTheClockAndItsFormat() {
        Fixture f;
        f.server.setActionJson(
            QStringLiteral("get_simple_data_table"),
            guideJson({{-20, 60, QStringLiteral("On air")}, {40, 30, QStringLiteral("Later")}}));
        f.open();
        // A 20-millisecond tick replaces the normal one, so that the waits below see a clock
        // change well within their time limit.
        auto view = f.channels({}, std::chrono::milliseconds(20));
        view->pick(2);
        QTRY_VERIFY(!view->guideLoading());
        QVERIFY(qAbs(view->guide()->value(0, "progress").toDouble() - (1.0 / 3.0)) < 0.001);
        // Ten minutes on, the bar has moved without a new selection or a new request.
        f.clock = kNow.addSecs(10 * 60);
        // Now 30 of 60 minutes have passed, so the bar stands at one half. Only the clock was
        // moved, so the new value must come from the tick.
        QTRY_VERIFY(qAbs(view->guide()->value(0, "progress").toDouble() - 0.5) < 0.001);
        // Once the programme ends the next one is on air, in the panel and in the channel's row.
        f.clock = kNow.addSecs(45 * 60);
        // At minute 45 the first programme, which ended at minute 40, is gone, and the second,
        // running from minute 40 to 70, takes its place. With nothing after it the panel holds one
        // row.
        QTRY_COMPARE(view->guide()->value(0, "title").toString(), QStringLiteral("Later"));
        QCOMPARE(view->guide()->value(0, "live").toBool(), true);
        QCOMPARE(view->guide()->count(), 1);
        QCOMPARE(view->channels()->index(2).data(ChannelListModel::NowTitleRole).toString(),
                 QStringLiteral("Later"));
        // Everything up to here came from the guide already loaded; the passing of time must not
        // send another request.
        QCOMPARE(f.guideRequests(), 1);
        // A new clock format redraws the times shown.
        QCOMPARE(view->guide()->value(0, "time").toString(), QStringLiteral("15:47"));
        // The second programme starts at 15:47:30, so the same row changes from 15:47 to 3:47 PM
        // once the setting is stored.
        await(f.settings->setClockFormat(ClockFormat::h12));
        QTRY_COMPARE(view->guide()->value(0, "time").toString(), QStringLiteral("3:47 PM"));
    }

    // The timeshift address writes the start in the provider's zone, while the guide shows it on the
    // device's clock (here São Paulo), across both daylight-saving edges of the providers' zones. A zone
    // that is unknown, missing or no zone at all leaves the device's.
    void catchupStartInTheProvidersZone_data() {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QString>("providerZone"); // empty: none reported
        QTest::addColumn<QString>("startText");
        QTest::addColumn<QString>("shown24");
        QTest::addColumn<QString>("shown12");
        // The starts are given in UTC, so each row names an exact instant even in hours that local
        // clocks skip or repeat.
        const auto utc = [](int y, int mo, int d, int h, int mi) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
        };
        struct Row {
            const char* name;
            QDateTime start;
            const char* zone;
            const char* text;
            const char* shown24;
            const char* shown12;
        };
        // Each row holds the instant, the provider's zone, the start as written in the address,
        // and the device's time in both formats. London after spring: 01:30 UTC is 02:30 there in
        // summer time, so the address says 02-30, while São Paulo, three hours behind UTC, shows
        // 22:30 of the evening before. In autumn the rows before and after the change share one
        // text, since the local hour occurs twice.
        const Row rows[] = {
            // Europe springs forward at 01:00 UTC on 30 March 2025.
            {"London before spring", utc(2025, 3, 30, 0, 30), "Europe/London", "2025-03-30:00-30", "21:30",
             "9:30 PM"},
            {"London after spring", utc(2025, 3, 30, 1, 30), "Europe/London", "2025-03-30:02-30", "22:30",
             "10:30 PM"},
            {"Berlin before spring", utc(2025, 3, 30, 0, 30), "Europe/Berlin", "2025-03-30:01-30", "21:30",
             "9:30 PM"},
            {"Berlin after spring", utc(2025, 3, 30, 1, 30), "Europe/Berlin", "2025-03-30:03-30", "22:30",
             "10:30 PM"},
            // ...and falls back at 01:00 UTC on 26 October 2025.
            {"London before autumn", utc(2025, 10, 26, 0, 30), "Europe/London", "2025-10-26:01-30", "21:30",
             "9:30 PM"},
            {"London after autumn", utc(2025, 10, 26, 1, 30), "Europe/London", "2025-10-26:01-30", "22:30",
             "10:30 PM"},
            {"Berlin before autumn", utc(2025, 10, 26, 0, 30), "Europe/Berlin", "2025-10-26:02-30", "21:30",
             "9:30 PM"},
            {"Berlin after autumn", utc(2025, 10, 26, 1, 30), "Europe/Berlin", "2025-10-26:02-30", "22:30",
             "10:30 PM"},
            // New York springs forward at 07:00 UTC on 9 March 2025 and falls back at 06:00 UTC on 2
            // November.
            {"New York before spring", utc(2025, 3, 9, 6, 30), "America/New_York", "2025-03-09:01-30",
             "03:30", "3:30 AM"},
            {"New York after spring", utc(2025, 3, 9, 7, 30), "America/New_York", "2025-03-09:03-30", "04:30",
             "4:30 AM"},
            {"New York before autumn", utc(2025, 11, 2, 5, 30), "America/New_York", "2025-11-02:01-30",
             "02:30", "2:30 AM"},
            {"New York after autumn", utc(2025, 11, 2, 6, 30), "America/New_York", "2025-11-02:01-30",
             "03:30", "3:30 AM"},
            {"UTC", utc(2025, 6, 1, 23, 15), "UTC", "2025-06-01:23-15", "20:15", "8:15 PM"},
            {"UTC across midnight", utc(2025, 6, 2, 1, 0), "UTC", "2025-06-02:01-00", "22:00", "10:00 PM"},
            // The device's own zone when the provider's is not known.
            {"no zone reported", utc(2025, 3, 30, 1, 30), "", "2025-03-29:22-30", "22:30", "10:30 PM"},
            {"a zone nobody knows", utc(2025, 3, 30, 1, 30), "Mars/Olympus", "2025-03-29:22-30", "22:30",
             "10:30 PM"},
            // São Paulo's own last summer time began at 03:00 UTC on 4 November 2018.
            {"device before its spring", utc(2018, 11, 4, 2, 30), "", "2018-11-03:23-30", "23:30",
             "11:30 PM"},
            {"device after its spring", utc(2018, 11, 4, 3, 30), "", "2018-11-04:01-30", "01:30", "1:30 AM"},
            {"device after its spring, provider in UTC", utc(2018, 11, 4, 3, 30), "UTC", "2018-11-04:03-30",
             "01:30", "1:30 AM"},
        };
        // The row names and texts are plain ASCII, so converting them as Latin-1 loses nothing.
        for (const Row& r : rows)
            QTest::newRow(r.name) << r.start << QString::fromLatin1(r.zone) << QString::fromLatin1(r.text)
                                  << QString::fromLatin1(r.shown24) << QString::fromLatin1(r.shown12);
    }
    void catchupStartInTheProvidersZone() {
        QFETCH(QDateTime, start);
        QFETCH(QString, providerZone);
        QFETCH(QString, startText);
        QFETCH(QString, shown24);
        QFETCH(QString, shown12);
        // The device zone is passed explicitly, so the machine running the test does not have to
        // be in São Paulo. The validity check stops the test early where the system's zone
        // database lacks it, before a wrong zone could produce confusing differences.
        const QTimeZone device("America/Sao_Paulo");
        QVERIFY(device.isValid());
        Playlist p;
        p.host = QStringLiteral("http://tv.example");
        p.username = QStringLiteral("u");
        p.password = QStringLiteral("p");
        // The zone is optional in the playlist. Leaving it unset stands for a provider that
        // reported none, and the address then uses the device zone given in the call.
        if (!providerZone.isEmpty()) p.timezone = providerZone;
        QCOMPARE(p.catchUpUrl(60, start, QStringLiteral("9"), device),
                 QStringLiteral(
                     "http://tv.example/streaming/timeshift.php?username=u&password=p&stream=9&start=") +
                     startText + QStringLiteral("&duration=60"));
        // The same programme as the guide holds it (the device's local time) gives the same address.
        QCOMPARE(p.catchUpUrl(60, start.toLocalTime(), QStringLiteral("9"), device),
                 p.catchUpUrl(60, start, QStringLiteral("9"), device));
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // The flag selects the 12-hour format. The second line starts from the local-time form of
        // the same instant, so the result must depend on the instant and the zone passed in, not
        // on how the QDateTime was expressed.
        QCOMPARE(ui::formatTime(start, false, english, device), shown24);
        QCOMPARE(ui::formatTime(start.toLocalTime(), true, english, device), shown12);
    }

    // What a sync learns of the provider's zone: a name replaces the one known, nothing keeps it.
    void theProvidersZoneFromItsAccountCheck() {
        Playlist p;
        // Dereferences the parse result, so the texts given here must be valid JSON. The temporary
        // document lives until the end of the full expression, which is long enough for the root
        // passed to the call.
        const auto info = [](const QByteArray& text) { return *json::Document::parse(text); };
        // The method returns a changed copy, so the result is assigned back and each step starts
        // from the zone the previous one left. The escaped slash in the JSON must arrive as a
        // plain one.
        p = p.withServerTimezone(info(R"({"timezone":"Europe\/Berlin"})").root());
        QCOMPARE(p.timezone, std::optional<QString>(QStringLiteral("Europe/Berlin")));
        p = p.withServerTimezone(info(R"({"timezone":""})").root());
        QCOMPARE(p.timezone, std::optional<QString>(QStringLiteral("Europe/Berlin")));
        p = p.withServerTimezone(info(R"({})").root());
        QCOMPARE(p.timezone, std::optional<QString>(QStringLiteral("Europe/Berlin")));
        p = p.withServerTimezone(info(R"({"timezone":"America\/New_York"})").root());
        QCOMPARE(p.timezone, std::optional<QString>(QStringLiteral("America/New_York")));
    }

    void catchupPlayback_data() {
        QTest::addColumn<int>("startMinutes");
        QTest::addColumn<int>("lengthSeconds");
        QTest::addColumn<int>("duration");
        // Durations are whole minutes held between 1 and 1440. An end at or before the start, or
        // less than a minute after it, still asks for one minute, while 30 hours, or 1800 minutes,
        // is cut to a full day. That row starts 2000 minutes back, so the programme has ended by
        // the fixed clock like the others.
        QTest::newRow("3 hours") << -600 << 3 * 3600 << 180;
        QTest::newRow("end at start") << -600 << 0 << 1;
        QTest::newRow("end before start") << -600 << -3600 << 1;
        QTest::newRow("under a minute") << -600 << 59 << 1;
        QTest::newRow("30 hours") << -2000 << 30 * 3600 << 1440;
    }
    void catchupPlayback() {
        QFETCH(int, startMinutes);
        QFETCH(int, lengthSeconds);
        QFETCH(int, duration);
        const Playlist p =
            test::xtreamPlaylist(u"http://tv.example"_qs, {.username = u"u"_qs, .password = u"p"_qs});
        const Channel c = test::channel(u"77"_qs, {.name = u"Globo"_qs, .num = 1, .categoryId = u"1"_qs});
        EpgEntry e;
        e.title = QStringLiteral("Jornal");
        e.start = kNow.addSecs(startMinutes * 60);
        e.end = e.start.addSecs(lengthSeconds);
        // Called without a controller or fixture, as the function needs just the playlist,
        // channel, programme and saved mark. No mark is passed, hence no resume point below.
        const VodPlayback pb = CatchupController::playbackFor(p, c, e, std::nullopt);
        QCOMPARE(pb.url, p.catchUpUrl(duration, e.start, QStringLiteral("77")));
        // The address check above relies on the same function that builds the address, so the
        // duration is also looked for as text. It has to stand at the end or be followed by
        // another parameter; otherwise a 1 would also match inside 180 or 1440.
        QVERIFY(pb.url.endsWith(QStringLiteral("&duration=%1").arg(duration)) ||
                pb.url.contains(QStringLiteral("&duration=%1&").arg(duration)));
        // The key joins the channel id with the start in milliseconds, which tells apart two
        // showings of the same title.
        QCOMPARE(pb.key, QStringLiteral("catchup:77:") + QString::number(e.start.toMSecsSinceEpoch()));
        QCOMPARE(pb.title, QStringLiteral("Jornal"));
        QCOMPARE(pb.subtitle.value_or(QString()),
                 QStringLiteral("Globo · ") + e.start.toString(QStringLiteral("dd/MM HH:mm")));
        QVERIFY(!pb.resumeAt);
        QVERIFY(!pb.poster);
        QVERIFY(!pb.seriesId);
    }

    // Replaying goes on from the saved mark, unless the programme was watched to the end.
    void catchupResumesFromItsMark_data() {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<qint64>("resumeMs");
        // Half an hour into a one-hour programme resumes there, and a mark without a known length
        // resumes as well. With 10 seconds left of the hour the programme counts as watched, and
        // -1 stands for no resume point.
        QTest::newRow("half watched") << qint64(1800000) << qint64(3600000) << qint64(1800000);
        QTest::newRow("length unknown") << qint64(600000) << qint64(0) << qint64(600000);
        QTest::newRow("watched to the end") << qint64(3590000) << qint64(3600000) << qint64(-1);
    }
    void catchupResumesFromItsMark() {
        QFETCH(qint64, positionMs);
        QFETCH(qint64, durationMs);
        QFETCH(qint64, resumeMs);
        Fixture f;
        f.server.setActionJson(QStringLiteral("get_simple_data_table"),
                               guideJson({{-24 * 60 - 90, 60, QStringLiteral("Yesterday")},
                                          {-200, 60, QStringLiteral("Early")},
                                          {-120, 60, QStringLiteral("Later")},
                                          {-20, 60, QStringLiteral("On air")}}));
        const Channel gol = sampleCatalog().channels[3];
        // Computed from epoch seconds just as the guide answer is, because the start is part of
        // the mark's key; a difference of one millisecond would make the mark unfindable.
        const QDateTime later = QDateTime::fromSecsSinceEpoch(kNow.toSecsSinceEpoch() - 120 * 60);
        PlaylistState state = sampleState();
        WatchMark mark;
        mark.key = WatchMark::catchupKey(gol.streamId, later);
        mark.label = QStringLiteral("Later");
        mark.positionMs = positionMs;
        mark.durationMs = durationMs;
        mark.updatedAt = kNow.addSecs(-60);
        MarkMap marks;
        marks.insert(mark);
        state = state.copyWith({.marks = marks});
        // The mark is already in the state passed here, since open() writes that state to disk and
        // the cubit reads it from there.
        f.open(sampleCatalog(), state);
        f.routePlayers();

        auto page = f.catchup(gol);
        QAbstractItemModelTester t1(page->days(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester t2(page->programmes(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Nothing about days or programmes can be read until the guide answer has arrived.
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->subtitle(), QStringLiteral("Gol · 7 days"));
        // Today first, newest programme first; the one on air is not archived yet.
        QCOMPARE(page->days()->count(), 2);
        QCOMPARE(page->selectedDay(), 0);
        QCOMPARE(page->days()->value(0, "label").toString(), QStringLiteral("Tue, 10/03"));
        QCOMPARE(page->days()->value(0, "count").toInt(), 2);
        QCOMPARE(page->days()->value(1, "label").toString(), QStringLiteral("Mon, 09/03"));
        QCOMPARE(page->programmes()->value(0, "title").toString(), QStringLiteral("Later"));
        QCOMPARE(page->programmes()->value(0, "duration").toString(), QStringLiteral("60 min"));
        QCOMPARE(page->programmes()->value(0, "time").toString(), QStringLiteral("13:07"));
        QCOMPARE(page->programmes()->value(0, "description").toString(), QStringLiteral("Sobre Later"));

        // Row 0 of today is the newest archived programme, Later, the one the saved mark belongs
        // to.
        page->play(0);
        QCOMPARE(f.vodPages.size(), 1);
        // A reference into the recorded list: it must not be read after the next play, because
        // appending can move the elements.
        const VodPlayback& pb = f.vodPages[0].playback;
        QCOMPARE(pb.key, mark.key);
        QVERIFY(!f.vodPages[0].nextPlayback);
        if (resumeMs < 0)
            QVERIFY(!pb.resumeAt);
        else
            QCOMPARE(pb.resumeAt, std::optional(std::chrono::milliseconds(resumeMs)));

        // Row numbers count within the chosen day, so the same play(0) now means yesterday's
        // programme. That one has no mark and must start from the beginning, even when the other
        // showing resumes.
        page->selectDay(1);
        QCOMPARE(page->programmes()->count(), 1);
        page->play(0);
        QCOMPARE(f.vodPages.size(), 2);
        QVERIFY(!f.vodPages[1].playback.resumeAt);
        QCOMPARE(f.vodPages[1].playback.title, QStringLiteral("Yesterday"));
    }

    // Weekdays and AM/PM are written in the app's language whatever the system's (here Portuguese), and
    // the open page follows a change of clock format or language at once.
    void catchupFollowsTheAppLanguageAndClock() {
        // Restores the English default in its destructor, so the locale is put back even when a
        // failed check returns from the test early. Declared before the fixture, it is destroyed
        // after it, and the page lives its whole life under the Portuguese system locale.
        struct SystemLocale {
            SystemLocale() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
            ~SystemLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
        } portugueseSystem;
        Fixture f;
        f.server.setActionJson(QStringLiteral("get_simple_data_table"),
                               guideJson({{-120, 60, QStringLiteral("Later")}}));
        f.open();
        await(f.settings->setClockFormat(ClockFormat::h12));
        auto page = f.catchup(sampleCatalog().channels[3]);
        QTRY_VERIFY(!page->loading());
        // An English weekday under a Portuguese default locale shows that the label follows the
        // app's strings and not the system.
        QCOMPARE(page->days()->value(0, "label").toString(), QStringLiteral("Tue, 10/03"));
        QCOMPARE(page->programmes()->value(0, "time").toString(), QStringLiteral("1:07 PM"));

        // With a single programme listed, the change of format must arrive as one repaint. There
        // is no retrying wait here: once the setting is stored, the open page has to show the new
        // time already.
        QSignalSpy changed(page->programmes(), &QAbstractItemModel::dataChanged);
        await(f.settings->setClockFormat(ClockFormat::h24));
        QCOMPARE(page->programmes()->value(0, "time").toString(), QStringLiteral("13:07"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(page->selectedDay(), 0);

        await(f.strings.load(QStringLiteral("pt")));
        // The expected text is taken from QLocale and not written out, because the abbreviation of
        // a weekday depends on Qt's locale data. The check after it rules out that the label
        // simply stayed English.
        QCOMPARE(page->days()->value(0, "label").toString(),
                 QLocale(QLocale::Portuguese, QLocale::Brazil)
                     .toString(kNow.date(), QStringLiteral("ddd, dd/MM")));
        QVERIFY(!page->days()->value(0, "label").toString().startsWith(u"Tue"));
        QCOMPARE(page->programmes()->value(0, "time").toString(), QStringLiteral("13:07"));
    }

    void aChannelWithoutGuideHasNoCatchup() {
        Fixture f;
        f.open();
        auto page = f.catchup(sampleCatalog().channels[3]);
        QSignalSpy loaded(page.get(), &CatchupController::loaded);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->days()->count(), 0);
        // With no days there is no valid selection, and -1 says so. Playing row 0 must then do
        // nothing, which the navigator's depth of zero confirms.
        QCOMPARE(page->selectedDay(), -1);
        page->play(0);
        QCOMPARE(f.navigator.depth(), 0);
    }

    void catchupOpensOnlyForAnArchive() {
        Fixture f;
        Catalog cat = sampleCatalog();
        // Separates the flag from the number of days: s1 now claims an archive but offers no day
        // to go back to.
        cat.channels[2].tvArchive = true; // s1: an archive flag with 0 days
        f.open(cat);
        auto view = f.channels();
        QSignalSpy snacks(&f.screen, &ScreenContext::message);
        view->pick(1);
        // The row still carries the archive mark, which follows the flag alone, while catch-up
        // itself also needs at least one day. The request to open is then ignored without a
        // message.
        QVERIFY(!view->selectedHasCatchup());
        QVERIFY(view->channels()->index(1).data(ChannelListModel::ArchiveRole).toBool());
        view->openCatchup();
        QCOMPARE(snacks.count(), 0);
        view->pick(2);
        QVERIFY(view->selectedHasCatchup());
        // Set by the route's factory, so it shows both that the page was requested and for which
        // channel, whose id is stored as the object name.
        QObject* made = nullptr;
        f.navigator.setRoute(
            PageKind::catchup,
            PageRoute{QUrl(QStringLiteral("qrc:/c.qml")), [&](const PageRequest& r) -> QObject* {
                          made = new QObject;
                          made->setObjectName(std::get<CatchupPage>(r).channel.streamId);
                          return made;
                      }});
        view->openCatchup();
        // Checked right after the call, so the factory has to run before openCatchup returns;
        // reading the object name would otherwise use a null pointer.
        QVERIFY(made);
        QCOMPARE(made->objectName(), QStringLiteral("s2"));
        QCOMPARE(f.navigator.depth(), 1);
    }
};

// Supplies main with an application object, which the signals, timers and network calls in these
// tests rely on. The include after it brings in the moc output, needed here because the test class
// with its Q_OBJECT macro is declared in a source file and not in a header.
QTEST_MAIN(TestBrowseControllers)
#include "test_channels_controllers.moc"
