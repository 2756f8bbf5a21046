// The player as a desktop application: icons drawn from the font inside the program, the window's
// placement kept in config.json and fitted to the screens there are, and one player per data folder.
// Runs on an X server of its own, with a font configuration that holds no icon font (FONTCONFIG_FILE).
#include "icon_font.h"
#include "models/window_placement.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/secret_box.h"
#include "shared/json.h"
#include "single_instance.h"
#include "support/test_env.h"
#include "window_keeper.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLockFile>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <QCoro/QCoroTask>

#include <csignal>
#include <memory>

using namespace orbanix;
using namespace Qt::StringLiterals;

namespace {

// A word or an icon, drawn black on white in the icon family at 48 pixels.
QImage drawInIconFamily(const QString& text) {
    QFont font(QString::fromLatin1(ui::kIconFamily));
    font.setPixelSize(48);
    QImage image(480, 96, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// The smallest rectangle holding every pixel that is not white.
QRect ink(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) box |= QRect(x, y, 1, 1);
    return box;
}

// Whether the task failed (QCoro::waitFor would not return from a failure).
bool fails(QCoro::Task<void> task) {
    bool failed = false;
    bool done = false;
    QEventLoop loop;
    auto run = [&](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            failed = true;
        }
        done = true;
        loop.quit();
    };
    auto runner = run(std::move(task));
    if (!done) loop.exec();
    return failed;
}

QRect rectOf(const WindowPlacement& p) {
    return QRect(p.x, p.y, p.width, p.height);
}

// A repository over a data folder of a temporary home, as the program makes it.
struct ConfigFixture {
    test::TempHome home;
    QString root = home.dataHome() + u"/orbanix"_s;
    LocalStore store{root};
    SecretBox box{
        SecretBox::Options{.keyFilePath = home.configHome() + u"/secret.key"_s, .useSecretService = false}};

    std::unique_ptr<ConfigRepository> loaded() {
        auto repo = std::make_unique<ConfigRepository>(store, box);
        QCoro::waitFor(repo->load());
        return repo;
    }
    QString configPath() const { return root + u"/config.json"_s; }
    // The "window" entry of the file on disk.
    std::optional<WindowPlacement> onDisk() const {
        const std::optional<json::Document> doc = json::Document::parse(test::readFile(configPath()));
        return doc ? WindowPlacement::fromJson(doc->root()["window"]) : std::nullopt;
    }
};

// A window the tests place; raster, so no OpenGL is needed.
std::unique_ptr<QWindow> testWindow(const QString& title) {
    auto window = std::make_unique<QWindow>();
    window->setSurfaceType(QSurface::RasterSurface);
    window->setMinimumSize(QSize(400, 300));
    window->setTitle(title);
    return window;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    // First: nothing has loaded the bundled font yet.
    void iconsComeFromTheProgram() {
        // The font configuration given to this test holds no icon font, as on a machine without the
        // package: the icon names are then drawn as words.
        QVERIFY(!QFontDatabase::families().contains(QString::fromLatin1(ui::kIconFamily)));
        const QImage without = drawInIconFamily(u"skip_next"_s);
        QVERIFY(ink(without).width() > 150);

        QVERIFY(ui::loadIconFont());
        QVERIFY(QFontDatabase::families().contains(QString::fromLatin1(ui::kIconFamily)));
        QCOMPARE(QFontInfo(QFont(QString::fromLatin1(ui::kIconFamily))).family(),
                 QString::fromLatin1(ui::kIconFamily));
        for (const QString& name : {u"skip_next"_s, u"content_copy"_s, u"refresh"_s, u"play_arrow"_s}) {
            const QImage with = drawInIconFamily(name);
            const QRect glyph = ink(with);
            // One glyph of the icon's size where the word stood.
            QVERIFY2(!glyph.isEmpty() && glyph.width() <= 48 && glyph.height() <= 48, qPrintable(name));
            QVERIFY(with != drawInIconFamily(u"skip_previous"_s));
        }
        QVERIFY(drawInIconFamily(u"skip_next"_s) != without);
        QVERIFY(ui::loadIconFont()); // a second call is harmless
    }

    void placementFitsTheScreens_data() {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("shown");
        const QRect primary(0, 0, 1920, 1040);
        const QRect right(1920, 0, 1280, 1024);
        const QList<QRect> one{primary};
        const QList<QRect> two{primary, right};
        QTest::newRow("inside stays") << one << QRect(100, 80, 1200, 800) << QRect(100, 80, 1200, 800);
        QTest::newRow("partly off the right edge is moved in")
            << one << QRect(1500, 300, 1000, 700) << QRect(920, 300, 1000, 700);
        QTest::newRow("above the top is moved down")
            << one << QRect(50, -200, 1000, 700) << QRect(50, 0, 1000, 700);
        QTest::newRow("on a screen that is gone: centred on the primary")
            << one << QRect(2200, 100, 1000, 700) << QRect(460, 170, 1000, 700);
        QTest::newRow("on the second screen stays there")
            << two << QRect(2200, 100, 1000, 700) << QRect(2200, 100, 1000, 700);
        QTest::newRow("mostly on the second screen goes wholly onto it")
            << two << QRect(1800, 100, 1000, 700) << QRect(1920, 100, 1000, 700);
        QTest::newRow("larger than the screen is cut to it")
            << one << QRect(-10, -10, 3000, 2000) << QRect(0, 0, 1920, 1040);
        QTest::newRow("below the minimum grows to it")
            << one << QRect(100, 100, 200, 100) << QRect(100, 100, 940, 620);
        QTest::newRow("a screen smaller than the minimum bounds it")
            << QList<QRect>{QRect(0, 0, 800, 600)} << QRect(0, 0, 1360, 840) << QRect(0, 0, 800, 600);
    }
    void placementFitsTheScreens() {
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, stored);
        QFETCH(QRect, shown);
        const WindowPlacement in{.x = stored.x(),
                                 .y = stored.y(),
                                 .width = stored.width(),
                                 .height = stored.height(),
                                 .maximized = true,
                                 .fullScreen = false};
        const WindowPlacement out = ui::fitToScreens(in, screens, QSize(940, 620));
        QCOMPARE(rectOf(out), shown);
        QVERIFY(out.maximized && !out.fullScreen);
    }

    void placementJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("all fields")
            << R"({"x":-5,"y":40,"width":1200,"height":700,"maximized":true,"full_screen":false})"_ba << true
            << QRect(-5, 40, 1200, 700) << true << false;
        QTest::newRow("numbers as text, states missing")
            << R"({"x":"10","y":"20","width":"900","height":"650"})"_ba << true << QRect(10, 20, 900, 650)
            << false << false;
        QTest::newRow("no size") << R"({"x":10,"y":20})"_ba << false << QRect() << false << false;
        QTest::newRow("zero width") << R"({"x":1,"y":2,"width":0,"height":600})"_ba << false << QRect()
                                    << false << false;
        QTest::newRow("absurd size") << R"({"x":1,"y":2,"width":99999999,"height":600})"_ba << false
                                     << QRect() << false << false;
        QTest::newRow("not an object") << R"("maximized")"_ba << false << QRect() << false << false;
    }
    void placementJson() {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        const std::optional<json::Document> doc = json::Document::parse(json);
        QVERIFY(doc);
        const std::optional<WindowPlacement> read = WindowPlacement::fromJson(doc->root());
        QCOMPARE(read.has_value(), present);
        if (!present) return;
        QFETCH(QRect, rect);
        QFETCH(bool, maximized);
        QFETCH(bool, fullScreen);
        QCOMPARE(rectOf(*read), rect);
        QCOMPARE(read->maximized, maximized);
        QCOMPARE(read->fullScreen, fullScreen);
        const std::optional<json::Document> again = json::Document::parse(read->toJson());
        QCOMPARE(WindowPlacement::fromJson(again->root()), read);
    }

    // A file from before the window was remembered reads without one and is written without one; once
    // kept, the placement survives the other writers of config.json.
    void windowFieldInConfig() {
        ConfigFixture fx;
        QVERIFY(!fx.loaded()->window());
        QVERIFY(QFile::exists(fx.configPath()));
        QVERIFY(!test::readFile(fx.configPath()).contains("\"window\""));
        auto repo = fx.loaded();
        QVERIFY(!repo->window());
        QCoro::waitFor(
            repo->updateSettings([](const AppSettings& s) { return s.copyWith({.volume = 40.0}); }));
        QVERIFY(!test::readFile(fx.configPath()).contains("\"window\""));

        const WindowPlacement placed{.x = 30, .y = 40, .width = 1000, .height = 700, .fullScreen = true};
        QCoro::waitFor(repo->saveWindow(placed));
        QCOMPARE(repo->window(), placed);
        QCOMPARE(fx.onDisk(), placed);
        QCoro::waitFor(
            repo->updateSettings([](const AppSettings& s) { return s.copyWith({.volume = 60.0}); }));
        QCoro::waitFor(repo->confirmarTrocaDeChave());
        QCOMPARE(fx.onDisk(), placed);
        auto next = fx.loaded();
        QCOMPARE(next->window(), placed);
        QCOMPARE(next->settings().volume, 60.0);
    }

    void failedWindowWriteIsTakenBack() {
        ConfigFixture fx;
        auto repo = fx.loaded();
        const WindowPlacement first{.x = 1, .y = 2, .width = 1000, .height = 700};
        QCoro::waitFor(repo->saveWindow(first));
        // No file can grow past 16 bytes, as on a full disk.
        const QByteArray before = test::readFile(fx.configPath());
        {
            test::FileSizeLimit full(16);
            const WindowPlacement second{.x = 5, .y = 6, .width = 1100, .height = 800, .maximized = true};
            QVERIFY(fails(repo->saveWindow(second)));
        }
        QCOMPARE(repo->window(), first);
        QCOMPARE(test::readFile(fx.configPath()), before);
    }

    // The window is followed through moves, sizes and states, then shown the same way from the file.
    void windowRoundTrip() {
        ConfigFixture fx;
        auto repo = fx.loaded();
        auto window = testWindow(u"first"_s);
        ui::showPlaced(*window, repo->window());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ui::WindowKeeper keeper(*window, *repo);
        QSignalSpy saved(&keeper, &ui::WindowKeeper::saved);

        const auto stored = [&fx] { return fx.onDisk().value_or(WindowPlacement{}); };
        const QRect normal(120, 90, 900, 640);
        window->setGeometry(normal);
        QTRY_COMPARE_WITH_TIMEOUT(rectOf(stored()), normal, 10000);
        QCOMPARE(window->geometry(), normal);
        QVERIFY(!stored().maximized && !stored().fullScreen);
        QTRY_VERIFY(!saved.isEmpty());
        QCOMPARE(saved.first().at(0).toBool(), true);

        // Maximised, the normal geometry is kept to come back to.
        window->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(stored().maximized, 10000);
        QCOMPARE(rectOf(stored()), normal);

        // Minimising is not remembered.
        const WindowPlacement maximized = stored();
        window->showMinimized();
        QTest::qWait(ui::WindowKeeper::kSettleMs * 3);
        QCOMPARE(stored(), maximized);
        QCOMPARE(keeper.current(), maximized);

        window->showFullScreen();
        QTRY_VERIFY_WITH_TIMEOUT(stored().fullScreen, 10000);
        QCOMPARE(rectOf(stored()), normal);
        QVERIFY(!stored().maximized);

        const QRect moved = normal.translated(10, 0);
        window->showNormal();
        window->setGeometry(moved);
        // Maximised once the window system has moved it.
        QTRY_COMPARE(rectOf(keeper.current()), moved);
        window->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(stored().maximized && rectOf(stored()) == moved, 10000);
        const WindowPlacement last = stored();
        QVERIFY(!last.fullScreen);
        window.reset();

        // The next start reads it and shows the window as it was.
        auto next = fx.loaded();
        QCOMPARE(next->window(), last);
        auto again = testWindow(u"again"_s);
        ui::showPlaced(*again, next->window());
        QVERIFY(QTest::qWaitForWindowExposed(again.get()));
        QVERIFY(again->windowStates() & Qt::WindowMaximized);
        again->showNormal();
        QTRY_COMPARE(again->geometry(), moved);
    }

    // A placement on a screen that is no longer there comes back on the screen there is.
    void placementOffTheScreens() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        auto window = testWindow(u"away"_s);
        ui::showPlaced(*window,
                       WindowPlacement{.x = area.right() + 2000, .y = 50, .width = 700, .height = 500});
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(area.contains(window->geometry()));
        QCOMPARE(window->size(), QSize(700, 500));
    }

    // A second start of the program on the same data folder raises the first one's window and ends
    // without writing anything there.
    void secondLaunchRaisesTheFirst() {
        test::TempHome home;
        const QString dataDir = LocalStore::defaultRootPath();
        QVERIFY(dataDir.startsWith(home.dataHome()));
        ui::SingleInstance first(dataDir);
        QVERIFY(first.isPrimary());
        QVERIFY(!ui::SingleInstance(dataDir).isPrimary());

        auto main = testWindow(u"main"_s);
        auto other = testWindow(u"other"_s);
        main->show();
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        QVERIFY(QTest::qWaitForWindowExposed(other.get()));
        other->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), other.get());
        QSignalSpy asked(&first, &ui::SingleInstance::raiseRequested);
        connect(&first, &ui::SingleInstance::raiseRequested, main.get(),
                [&main](const QByteArray& token) { ui::raiseWindow(*main, token); });

        QProcess second;
        second.start(QStringLiteral(ORBANIX_PLAYER_PROGRAM), {});
        QVERIFY(second.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(asked.count(), 1);
        QTRY_COMPARE(QGuiApplication::focusWindow(), main.get());
        QVERIFY(!QFile::exists(dataDir + u"/config.json"_s));
        QVERIFY(!QDir(dataDir).exists(u"listas"_s));
    }

    // A start that finds the folder held by a player that does not answer gives up and writes nothing.
    void heldFolderWithoutAnswerIsLeftAlone() {
        test::TempHome home;
        const QString dataDir = LocalStore::defaultRootPath();
        QDir().mkpath(dataDir);
        QLockFile held(dataDir + u"/.orbanix-player.lock"_s);
        QVERIFY(held.tryLock(0));
        QProcess second;
        second.start(QStringLiteral(ORBANIX_PLAYER_PROGRAM), {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY(second.exitCode() != 0);
        QCOMPARE(QDir(dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u".orbanix-player.lock"_s});
    }

    // Where no lock can be made at all, the start goes on and says itself why the folder cannot be used.
    void folderThatCannotHoldALock() {
        test::TempHome home;
        const QString notAFolder = home.path() + u"/file"_s;
        test::writeFile(notAFolder, "x");
        QVERIFY(ui::SingleInstance(notAFolder + u"/data"_s).isPrimary());
    }

    // The lock and the socket of a player that was killed are taken over by the next start.
    void killedPlayerIsTakenOver() {
        test::TempHome home;
        const QString dataDir = LocalStore::defaultRootPath();
        QProcess crashed;
        crashed.start(QStringLiteral(ORBANIX_PLAYER_PROGRAM), {});
        QVERIFY(crashed.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dataDir + u"/config.json"_s), 30000);
        QVERIFY(QFile::exists(ui::SingleInstance::socketPath(dataDir)));
        ::kill(pid_t(crashed.processId()), SIGKILL);
        QVERIFY(crashed.waitForFinished(10000));
        QVERIFY(QFile::exists(dataDir + u"/.orbanix-player.lock"_s));

        ui::SingleInstance next(dataDir);
        QVERIFY(next.isPrimary());
        QSignalSpy asked(&next, &ui::SingleInstance::raiseRequested);
        QProcess second;
        second.start(QStringLiteral(ORBANIX_PLAYER_PROGRAM), {});
        QVERIFY(second.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(asked.count(), 1);
    }
};

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
