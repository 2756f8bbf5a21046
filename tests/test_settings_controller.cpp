// The settings section's controller over real state holders and files: every control reaches
// config.json, the language switch reloads the translations, the hidden categories, history and cache
// operations reach the open playlist, and failures are reported as such.

#include "app/navigator.h"
#include "app/pin_prompt.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/settings_cubit.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/secret_box.h"
#include "repositories/xtream_client.h"
#include "support/await_task.h"
#include "support/test_env.h"
#include "views/settings/hidden_categories_dialog.h"
#include "views/settings/settings_controller.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orbanix;
using orbanix::test::TempHome;
using orbanix::ui::HiddenCategoriesDialog;
using orbanix::ui::SettingsController;

namespace {

// The application's pieces over a private data directory, with a playlist whose catalog is cached.
struct Fixture {
    // Members are built in this order and destroyed in reverse, so the temporary home comes first:
    // the store and the key file both live under its path, and it goes away only after everything
    // that uses it.
    TempHome home;
    LocalStore store{home.path() + u"/data"_qs};
    // The key comes from a file in the temporary home and the Secret Service is off, so no test
    // depends on a keyring in the user's session.
    SecretBox box{{.keyFilePath = home.path() + u"/secret.key"_qs, .useSecretService = false}};
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    CatalogRepository repository{store, xtream, m3u};
    // These are pointers because they cannot be built in the member list: the configuration has to
    // be loaded in the constructor body before the cubits are made from it.
    std::unique_ptr<ConfigRepository> config;
    std::unique_ptr<SettingsCubit> settings;
    std::unique_ptr<PlaylistCubit> playlists;
    std::unique_ptr<CatalogCubit> catalog;
    // The test's clock. The gate and the screen context read it through lambdas that capture this,
    // so assigning to it moves time for both, and a Fixture must stay at the address where it was
    // built.
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(20, 0));
    AdultGateCubit gate{[this] { return now; }};
    std::unique_ptr<LocalizationCubit> strings;
    Navigator navigator;
    std::unique_ptr<ScreenContext> screen;
    PinPrompt prompt;
    // What the controller's findVlc returns. It is read again on each call, so a test can install
    // or remove the player between two detections; empty means none was found.
    std::optional<QString> installedVlc;
    std::unique_ptr<SettingsController> controller;
    // Messages the screen context emitted, oldest first. Tests compare the whole list, which also
    // catches a message too many.
    QStringList snacks;
    Playlist playlist;

    Fixture() {
        // The order matters: the load is awaited first, so the settings and playlist cubits start
        // from a loaded configuration, and the controller comes last because it is handed all the
        // others.
        config = std::make_unique<ConfigRepository>(store, box);
        await(config->load());
        settings = std::make_unique<SettingsCubit>(*config);
        playlists = std::make_unique<PlaylistCubit>(*config);
        catalog = std::make_unique<CatalogCubit>(repository, *config);
        strings = std::make_unique<LocalizationCubit>(await(AppStrings::load(u"pt"_qs)));
        screen = std::make_unique<ScreenContext>(*strings, navigator, [this] { return now; });
        controller = std::make_unique<SettingsController>(SettingsController::Dependencies{
            .settings = *settings,
            .catalog = *catalog,
            .playlists = *playlists,
            .adultGate = gate,
            .screen = *screen,
            .store = store,
            .pinPrompt = prompt,
            .findVlc = [this] { return installedVlc; },
        });
        QObject::connect(screen.get(), &ScreenContext::message, [this](const QString& s) { snacks << s; });
    }

    // A configured playlist with a cached catalog, opened without syncing.
    void openPlaylist() {
        // The host is a loopback address, so even an unexpected request would not reach a real
        // server. What the tests see comes from the cache file written below.
        playlist.kind = PlaylistKind::xtream;
        playlist.host = u"http://127.0.0.1:9"_qs;
        playlist.username = u"user"_qs;
        playlist.password = u"pass"_qs;
        playlist.name = u"Casa"_qs;
        playlist.createdAt = now;
        // The id is derived from the kind, host and user name, so those are set first. It must be
        // in place before the playlist is added and the catalog written, because the cache is
        // filed under it and opening looks it up there.
        playlist.id =
            Playlist::deriveId(playlist.kind, {.host = playlist.host, .username = playlist.username});
        await(config->addPlaylist(playlist));
        Catalog c;
        // Only live and movie categories are filled in. The tests rely on there being no series
        // categories, and on the movie order: positions 0, 1 and 2 are ids 10, 11 and 12.
        c.liveCategories = {ContentCategory{.categoryId = u"1"_qs, .categoryName = u"Notícias"_qs},
                            ContentCategory{.categoryId = u"2"_qs, .categoryName = u"Esportes"_qs}};
        c.movieCategories = {ContentCategory{.categoryId = u"10"_qs, .categoryName = u"Ação"_qs},
                             ContentCategory{.categoryId = u"11"_qs, .categoryName = u"Drama"_qs},
                             ContentCategory{.categoryId = u"12"_qs, .categoryName = u"Comédia"_qs}};
        Channel ch;
        ch.streamId = u"100"_qs;
        ch.name = u"Canal"_qs;
        ch.categoryId = u"1"_qs;
        c.channels = {ch};
        // The cache has to be on disk before the catalog is opened: with the manual policy, it is
        // what makes the status ready.
        await(store.writeCatalog(playlist.id, CatalogCache::encodeCatalog(c)));
        await(catalog->open(playlist, AutoUpdatePolicy::manual));
        QCOMPARE(catalog->state().status, CatalogStatus::ready);
    }

    // A value of "settings" in config.json as written.
    QVariant written(const QString& key) {
        // Reads the file again on each call, so it shows what was really written and not what a
        // cubit holds in memory. A file that cannot be opened and a key that is absent both give
        // an invalid QVariant.
        QFile file(store.rootPath() + u"/config.json"_qs);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll())
            .object()
            .value(u"settings"_qs)
            .toObject()
            .value(key)
            .toVariant();
    }

    QString t(const QString& key) const { return strings->t(key); }

    // Nothing can be renamed over a folder, not even by root: every write of config.json fails.
    void breakConfigWrites() {
        // The file has to go first, since a folder cannot be made where a file stands. The result
        // of the removal is not checked because there may be no file yet. Afterwards written()
        // finds nothing to read either.
        QFile::remove(store.rootPath() + u"/config.json"_qs);
        QVERIFY(QDir().mkpath(store.rootPath() + u"/config.json/x"_qs));
    }
};

using Control = std::function<void(SettingsController&)>;

} // namespace

// Test data columns store their values through Qt's meta-type system, so the function type has to
// be declared to it. The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Control)

class TestSettingsController : public QObject {
    Q_OBJECT
private slots:
    // Every control of the section, and what it leaves in config.json.
    void controlReachesConfig_data() {
        QTest::addColumn<Control>("control");
        QTest::addColumn<QString>("key");
        // An invalid QVariant here means the control must be refused: the file keeps its value and
        // nothing is announced.
        QTest::addColumn<QVariant>("expected");
        // How often the controller announces the change: once, or for the two switches also at once when
        // toggled (they show the new value while the write runs).
        QTest::addColumn<int>("announcements");
        // Takes one announcement as the usual case, so only the two switches pass a number.
        const auto row = [](const char* name, Control c, const char* key, QVariant v, int announcements = 1) {
            QTest::newRow(name) << c << QString::fromUtf8(key) << v << announcements;
        };
        using C = SettingsController;
        row(
            "theme light", [](C& c) { c.setThemeChoice(1); }, "theme", u"light"_qs);
        row(
            "theme system", [](C& c) { c.setThemeChoice(0); }, "theme", u"system"_qs);
        // 0xFF7C3AED is 4286331629 in decimal. That is beyond a signed 32-bit integer, so a colour
        // squeezed into an int on the way to the file would fail this row.
        row(
            "accent", [](C& c) { c.setSeedColor(0xFF7C3AED); }, "seed_color", 4286331629.0);
        row(
            "language", [](C& c) { c.setLanguage(u"en"_qs); }, "language_code", u"en"_qs);
        // With "es" the expected value is left invalid, which sends the row through the early
        // return of the test.
        row(
            "unsupported language", [](C& c) { c.setLanguage(u"es"_qs); }, "language_code", QVariant());
        row(
            "clock 12 h", [](C& c) { c.setClockFormat(1); }, "clock_format", u"h12"_qs);
        row(
            "stream hls", [](C& c) { c.setStreamFormat(0); }, "stream_format", u"hls"_qs);
        // The argument is a position in a list of choices, while the file holds a word: 1 is
        // written as "cover" and 2 as "fill".
        row(
            "fill screen", [](C& c) { c.setVideoFit(1); }, "video_fit", u"cover"_qs);
        row(
            "original size", [](C& c) { c.setVideoFit(2); }, "video_fit", u"fill"_qs);
        row(
            "subtitles off", [](C& c) { c.setSubtitlesEnabled(false); }, "subtitles_enabled", false, 2);
        row(
            "subtitle size", [](C& c) { c.setSubtitleSize(44); }, "subtitle_size", 44.0);
        // 100 is above the largest size accepted, so 72 is stored rather than the call being
        // refused.
        row(
            "subtitle size clamped", [](C& c) { c.setSubtitleSize(100); }, "subtitle_size", 72.0);
        row(
            "subtitle background", [](C& c) { c.setSubtitleBackgroundOpacity(0.3); }, "subtitle_bg_opacity",
            0.3);
        row(
            "subtitle colour", [](C& c) { c.setSubtitleColor(0xFFFFEB3B); }, "subtitle_color", 4294961979.0);
        row(
            "diagnostics", [](C& c) { c.setShowDiagnostics(true); }, "show_diagnostics", true, 2);
        // The choices are positions again: 3 is written as "manual" and 0 as "everyLaunch".
        row(
            "auto update manual", [](C& c) { c.setAutoUpdate(3); }, "auto_update", u"manual"_qs);
        row(
            "auto update every launch", [](C& c) { c.setAutoUpdate(0); }, "auto_update", u"everyLaunch"_qs);
        // The path is not passed in. It is the one the test body puts in installedVlc before
        // running the control.
        row(
            "external player", [](C& c) { c.detectVlc(); }, "external_player_path", u"/usr/bin/vlc"_qs);
    }
    // Runs one control against a fresh fixture, then checks the value in the file and the number
    // of announcements. The spy is made after the baseline save, so it counts only what the
    // control caused.
    void controlReachesConfig() {
        QFETCH(Control, control);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        QFETCH(int, announcements);
        Fixture f;
        f.installedVlc = u"/usr/bin/vlc"_qs;
        await(f.config->saveSettings(f.settings->state())); // config.json as it stands before the change
        const QVariant before = f.written(key);
        QSignalSpy changed(f.controller.get(), &SettingsController::settingsChanged);
        control(*f.controller);
        // Nothing signals that a change did not happen, so the test gives a wrong write 50 ms to
        // show up before comparing with the earlier value.
        if (!expected.isValid()) {
            QTest::qWait(50);
            QCOMPARE(f.written(key), before);
            QCOMPARE(changed.count(), 0);
            return;
        }
        // The file is seen before the write's end reaches the controller (the rename finishes on a worker).
        QTRY_COMPARE_WITH_TIMEOUT(f.written(key), expected, 15000);
        QTRY_COMPARE(changed.count(), announcements);
        // The count was reached above; this short wait lets a surplus announcement arrive, so that
        // the second comparison proves the number exact.
        QTest::qWait(20);
        QCOMPARE(changed.count(), announcements);
        QCOMPARE(f.snacks.filter(u"update_failed"_qs).size(), 0);
    }

    // The language is written, then its translations are loaded: every binding on the strings redraws.
    void languageSwitchLoadsTranslations() {
        Fixture f;
        QSignalSpy redraw(f.strings.get(), &LocalizationCubit::stateChanged);
        const QString before = f.t(u"live_tv"_qs);
        // The underscored method returns a task, which await runs to its end, so the results can
        // be checked directly afterwards. Tests of the plain setters have to poll instead.
        await(f.controller->_setLanguage(u"en"_qs));
        QCOMPARE(redraw.count(), 1);
        QCOMPARE(f.strings->languageCode(), u"en"_qs);
        QCOMPARE(f.t(u"live_tv"_qs), u"Live TV"_qs);
        QVERIFY(before != f.t(u"live_tv"_qs));
        QCOMPARE(f.controller->languageCode(), u"en"_qs);

        // A failed write leaves the language and its translations as they were.
        f.breakConfigWrites();
        // The language stays "en", so the expected message below is looked up in English, the same
        // language the controller reported it in.
        await(f.controller->_setLanguage(u"pt"_qs));
        QCOMPARE(f.strings->languageCode(), u"en"_qs);
        QCOMPARE(f.snacks, QStringList{f.t(u"update_failed"_qs)});
    }

    // Goes through the plain setter, as a control on the screen does. There is no task to await,
    // so the failure is noticed only through the message, which is polled for.
    void failedWriteIsReported() {
        Fixture f;
        f.breakConfigWrites();
        f.controller->setThemeChoice(1);
        QTRY_COMPARE(f.snacks, QStringList{f.t(u"update_failed"_qs)});
    }

    // The subtitles and diagnostics switches keep the value they were toggled to while the write runs, and
    // go back only when it fails.
    void switchesKeepTheirValueUntilTheWriteFails_data() {
        // Two switches times two outcomes give four rows; the first column picks the switch and
        // the second whether the write is made to fail.
        QTest::addColumn<bool>("subtitles");
        QTest::addColumn<bool>("fails");
        QTest::newRow("subtitles, written") << true << false;
        QTest::newRow("subtitles, failed") << true << true;
        QTest::newRow("diagnostics, written") << false << false;
        QTest::newRow("diagnostics, failed") << false << true;
    }
    void switchesKeepTheirValueUntilTheWriteFails() {
        QFETCH(bool, subtitles);
        QFETCH(bool, fails);
        Fixture f;
        if (fails) f.breakConfigWrites();
        SettingsController& c = *f.controller;
        const auto shown = [&] { return subtitles ? c.subtitlesEnabled() : c.showDiagnostics(); };
        // The starting value is read rather than assumed, so the test holds whatever the default
        // of either switch is.
        const bool before = shown();
        QSignalSpy changed(&c, &SettingsController::settingsChanged);
        if (subtitles)
            c.setSubtitlesEnabled(!before);
        else
            c.setShowDiagnostics(!before);
        // At once, before the write has landed.
        QCOMPARE(shown(), !before);
        // The first announcement must already have been made when the setter returns. The one that
        // follows the write may come later, so this is a lower bound.
        QVERIFY(changed.count() >= 1);
        // Waits for the end of the write. If it fails, that is the arrival of a message; otherwise
        // it is the settings cubit's own value differing from the starting one. The comparison
        // with before belongs to the second case only.
        QTRY_VERIFY(fails ? !f.snacks.isEmpty()
                          : (subtitles ? f.settings->state().subtitlesEnabled
                                       : f.settings->state().showDiagnostics) != before);
        QTRY_COMPARE(shown(), fails ? before : !before);
        QCOMPARE(f.snacks, fails ? QStringList{f.t(u"update_failed"_qs)} : QStringList{});
    }

    // Detection with no player, with one, and with one that has gone, then clearing. Success is
    // reported by showing the path itself, failure by a request to install a player.
    void externalPlayerDetectionAndClearing() {
        Fixture f;
        await(f.controller->_detectVlc());
        QCOMPARE(f.snacks, QStringList{f.t(u"install_external_player"_qs)});
        QCOMPARE(f.controller->externalPlayerPath(), QString());

        f.installedVlc = u"/snap/bin/vlc"_qs;
        await(f.controller->_detectVlc());
        QCOMPARE(f.snacks.last(), u"/snap/bin/vlc"_qs);
        QCOMPARE(f.controller->externalPlayerPath(), u"/snap/bin/vlc"_qs);

        // Not found again: the stored path stays.
        f.installedVlc.reset();
        await(f.controller->_detectVlc());
        QCOMPARE(f.controller->externalPlayerPath(), u"/snap/bin/vlc"_qs);

        f.controller->clearExternalPlayer();
        QTRY_COMPARE(f.controller->externalPlayerPath(), QString());
        // A second repository over the same store and box loads from disk, which proves the path
        // was cleared in the file and not just in memory. A missing path is nullopt here, while
        // the controller shows it as an empty string.
        ConfigRepository fresh(f.store, f.box);
        await(fresh.load());
        QCOMPARE(fresh.settings().externalPlayerPath, std::nullopt);
    }

    // The "lock now" row shows only while parental control is on and adult content is unlocked.
    void lockNowRowFollowsTheGate() {
        Fixture f;
        QSignalSpy row(f.controller.get(), &SettingsController::adultUnlockedChanged);
        QVERIFY(!f.controller->adultUnlocked());
        f.gate.unlock();
        QVERIFY(f.controller->adultUnlocked());
        f.controller->lockAdultNow();
        QVERIFY(!f.controller->adultUnlocked());
        QCOMPARE(f.snacks, QStringList{f.t(u"adult_locked_again"_qs)});
        // One change for unlocking and one for locking. The same pair happens again below, which
        // gives the total of 4.
        QCOMPARE(row.count(), 2);

        // The row goes when the half hour runs out and the gate says so.
        f.gate.unlock();
        QVERIFY(f.controller->adultUnlocked());
        // 1801 seconds is one past the half hour, taking the clock from 20:00:00 to 20:30:01.
        // Moving the clock triggers nothing by itself, so the gate is told to look at it.
        f.now = f.now.addSecs(1801);
        f.gate.checkExpiry();
        QVERIFY(!f.controller->adultUnlocked());
        QCOMPARE(row.count(), 4);

        // Opened again so that the row is showing before parental control is switched off, and its
        // absence afterwards is due to the switch.
        f.gate.unlock();
        await(f.settings->setPin(u"2468"_qs));
        f.prompt.reportRightPin(PinPrompt::parentalTarget());
        // Answers the PIN request that the toggle raises while it is being awaited, so it has to
        // be connected beforehand. The zero timer submits from the event loop, after the prompt
        // has finished emitting its signal, and the active() test ignores changes that leave no
        // request open.
        QObject::connect(&f.prompt, &PinPrompt::requestChanged, [&] {
            if (f.prompt.active()) QTimer::singleShot(0, [&] { f.prompt.submit(u"2468"_qs); });
        });
        await(f.controller->_toggleParental(false));
        QVERIFY(!f.settings->state().parentalEnabled);
        QVERIFY(!f.controller->adultUnlocked());
        // Switching parental control back on must not bring back an earlier unlock: the gate
        // itself is checked, not just the row.
        await(f.controller->_toggleParental(true));
        QVERIFY(!f.gate.unlocked());
    }

    void hiddenCategoriesNeedAnOpenCatalog() {
        Fixture f;
        // Can be awaited to the end because no dialog opens; with one open the task would wait for
        // an answer.
        await(f.controller->_editHiddenCategories(SettingsController::HiddenLive));
        QCOMPARE(f.snacks, QStringList{f.t(u"no_information"_qs)});
        QVERIFY(!f.controller->hiddenCategoriesDialog().active());

        // An open catalog without series categories gives the same answer for that section.
        f.openPlaylist();
        // Emptied so that the comparison below sees only the message of the second call, which has
        // the same text as the first.
        f.snacks.clear();
        await(f.controller->_editHiddenCategories(SettingsController::HiddenSeries));
        QCOMPARE(f.snacks, QStringList{f.t(u"no_information"_qs)});
    }

    void hiddenCategoriesAreSavedForTheSection() {
        Fixture f;
        f.openPlaylist();
        QSignalSpy counts(f.controller.get(), &SettingsController::hiddenCountsChanged);
        QCOMPARE(f.controller->hiddenMovieCount(), 0);
        // Not awaited, since the task finishes only once the dialog is answered, and the answer is
        // given below. The dialog is already active when the call returns, and the task is kept in
        // a variable while it is pending.
        auto editing = f.controller->_editHiddenCategories(SettingsController::HiddenMovies);
        QVERIFY(f.controller->hiddenCategoriesDialog().active());
        QCOMPARE(f.controller->hiddenCategoriesDialog().categoryCount(), 3);
        // Positions 0 and 2 are Ação and Comédia, so ids 10 and 12 are hidden and 11 stays
        // visible.
        f.controller->hiddenCategoriesDialog().setHidden(0, true);
        f.controller->hiddenCategoriesDialog().setHidden(2, true);
        f.controller->hiddenCategoriesDialog().save();
        QTRY_COMPARE(f.controller->hiddenMovieCount(), 2);
        QVERIFY(counts.count() >= 1);
        QCOMPARE(f.catalog->state().userState.hiddenMovieCategories, (OrderedIdSet{u"10"_qs, u"12"_qs}));
        QCOMPARE(f.controller->hiddenLiveCount(), 0);

        // Cancelling leaves them as they were.
        auto again = f.controller->_editHiddenCategories(SettingsController::HiddenMovies);
        // A reopened dialog starts from the saved choice, so two entries are already marked.
        QCOMPARE(f.controller->hiddenCategoriesDialog().hiddenCount(), 2);
        f.controller->hiddenCategoriesDialog().deselectAll();
        f.controller->hiddenCategoriesDialog().cancel();
        // Leaves time for a mistaken save to take effect, since an unchanged count straight after
        // the cancel would prove little.
        QTest::qWait(20);
        QCOMPARE(f.controller->hiddenMovieCount(), 2);
    }

    void clearingHistoryAndCache() {
        Fixture f;
        f.openPlaylist();
        // The same channel is made both recent and favourite, so the checks can tell clearing the
        // history from clearing everything kept about it.
        await(f.catalog->touchChannel(u"100"_qs));
        await(f.catalog->toggleFavoriteChannel(u"100"_qs));
        await(f.controller->_clearHistory(SettingsController::ChannelsHistory));
        QCOMPARE(f.snacks, QStringList{f.t(u"clear_history"_qs)});
        QVERIFY(f.catalog->state().userState.recentChannels.isEmpty());
        QVERIFY(f.catalog->state().userState.favoriteChannels.contains(u"100"_qs));

        // The ellipsis stands in until the storage text is ready. Waiting for it here keeps that
        // first update from being counted by the spy made below.
        QTRY_VERIFY(f.controller->storageText() != u"…"_qs);
        // The file written by openPlaylist. It is checked before the clearing too, so that its
        // absence afterwards means it was deleted.
        const QString cacheFile = f.store.playlistDir(f.playlist.id) + u"/catalogo.json.gz"_qs;
        QVERIFY(QFile::exists(cacheFile));
        QSignalSpy storage(f.controller.get(), &SettingsController::storageChanged);
        await(f.controller->_clearCache());
        QCOMPARE(f.snacks.last(), f.t(u"cache_cleared"_qs));
        QVERIFY(!QFile::exists(cacheFile));
        QCOMPARE(storage.count(), 1);
        // The viewing state stays.
        QVERIFY(QFile::exists(f.store.playlistDir(f.playlist.id) + u"/estado.json"_qs));
    }
};

// Runs under a QCoreApplication, which gives the timers, network objects and awaited tasks their
// event loop without needing a display. The moc file is included after it because the Q_OBJECT
// class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestSettingsController)
#include "test_settings_controller.moc"
