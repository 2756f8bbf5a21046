// Player helpers that talk to the system: loading the media engine's library, the external player launch,
// the wake lock over a private D-Bus session bus, and the subtitle style as the engine takes it.

#include "models/app_settings.h"
#include "player/mpv_library.h"
#include "player/subtitle_config.h"
#include "shared/platform/external_player.h"
#include "shared/platform/wake_lock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <mpv/client.h>

#include <clocale>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

using namespace orbanix;

// Stands in for the desktop's screen saver on the private bus.
class ScreenSaverPeer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // The peer records calls in arrival order, and the wake lock test compares these lists whole,
    // so an extra or repeated call fails it as surely as one that is absent.
    QStringList inhibitedBy;
    QList<uint> released;
    // Raised before it is handed out, so the first cookie is 42 and the second 43, the numbers the
    // wake lock test expects back.
    uint nextCookie = 41;
public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        Q_UNUSED(reason);
        inhibitedBy << application;
        return ++nextCookie;
    }
    void UnInhibit(uint cookie) { released << cookie; }
};

// The bus daemon started in initTestCase serves the whole run; every other test builds what it
// needs itself. The slots run in the order they are declared, which the engine loading test
// depends on.
class TestPlayerPlatform : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A private session bus for the wake lock, started before anything opens the session bus.
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_qs);
        // Returning early leaves busAddress_ empty. Only the wake lock test reads it, and it skips
        // itself then, so the other tests still run.
        if (daemon.isEmpty()) return;
        // With --nofork the daemon stays this process's child, so cleanupTestCase can kill it.
        // --print-address=1 writes the address to standard output, where readLine picks it up.
        bus_.start(daemon, {u"--session"_qs, u"--nofork"_qs, u"--print-address=1"_qs});
        if (!bus_.waitForStarted(10000) || !bus_.waitForReadyRead(10000)) return;
        busAddress_ = QString::fromUtf8(bus_.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.toUtf8());
    }
    void cleanupTestCase() {
        if (bus_.state() != QProcess::NotRunning) {
            bus_.kill();
            bus_.waitForFinished(5000);
        }
    }

    // Runs first, before any other test touches the engine: the library is not loaded with the program,
    // and once loaded it stays in a scope of its own, out of every other symbol look-up.
    void mediaEngineLoadsWhenFirstNeeded() {
        // Walks the objects mapped into the process. The callback is a plain function pointer and
        // cannot capture, so the result travels through the void pointer.
        const auto engineLoaded = [] {
            bool found = false;
            dl_iterate_phdr(
                [](dl_phdr_info* info, size_t, void* out) {
                    if (info->dlpi_name && std::strstr(info->dlpi_name, "/libmpv.so"))
                        *static_cast<bool*>(out) = true;
                    // Zero lets the walk go on to the next object; any other value would end it.
                    return 0;
                },
                &found);
            return found;
        };
        QVERIFY(!engineLoaded());
        preloadMediaEngine();
        preloadMediaEngine(); // a second request starts nothing more
        QVERIFY(mediaEngineAvailable());
        QVERIFY(engineLoaded());
        // RTLD_DEFAULT searches the global scope only, so null here together with engineLoaded()
        // being true shows that the library is mapped but its symbols are kept out of that scope.
        QCOMPARE(dlsym(RTLD_DEFAULT, "mpv_client_api_version"), nullptr);
        // A full create, initialize and destroy round shows that the engine can be called although
        // its symbols are not global.
        mpv_handle* h = mpv_create();
        QVERIFY(h);
        QCOMPARE(mpv_initialize(h), 0);
        mpv_terminate_destroy(h);
    }

    void vlcCandidates() {
#ifdef Q_OS_WIN
        QCOMPARE(defaultVlcCandidates(),
                 (QStringList{u"C:\\Program Files\\VideoLAN\\VLC\\vlc.exe"_qs,
                              u"C:\\Program Files (x86)\\VideoLAN\\VLC\\vlc.exe"_qs}));
#else
        QCOMPARE(defaultVlcCandidates(),
                 (QStringList{u"/usr/bin/vlc"_qs, u"/usr/local/bin/vlc"_qs, u"/snap/bin/vlc"_qs,
                              u"/var/lib/flatpak/exports/bin/org.videolan.VLC"_qs}));
        // Whatever is installed here, the answer is the first candidate that is a file.
        std::optional<QString> expected;
        for (const QString& c : defaultVlcCandidates())
            if (QFileInfo(c).isFile()) {
                expected = c;
                break;
            }
        // With nothing installed, expected stays empty, and the comparison then demands an empty
        // answer as well.
        QCOMPARE(findInstalledVlc(), expected);
#endif
    }

#ifndef Q_OS_WIN
    void externalPlayerGetsTheAddressAsOneArgument_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << u"http://provider.example:8080/live/u/p/1.ts"_qs;
        // Passed through a shell, this text would be split at the blank and the semicolon and its
        // substitutions run. It holds no line break, so the script's output still has one line per
        // argument.
        QTest::newRow("shell characters stay text") << u"http://h/a b;touch pwned$(id)&x=`y`"_qs;
    }
    void externalPlayerGetsTheAddressAsOneArgument() {
        QFETCH(QString, url);
        QTemporaryDir dir;
        const QString out = dir.filePath(u"args"_qs);
        const QString script = dir.filePath(u"player"_qs);
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script writes its argument count and then each argument on a line of its own. It
        // fills a .tmp file and renames it, so the wait below cannot see a half-written result.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                    .arg(out)
                    .toUtf8());
        // Closing flushes the script and ends the write access; Linux refuses to execute a file
        // that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QVERIFY(openInExternalPlayer(script, url));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        // The leading 1 is the argument count: an address split at its blank would give 2 or more.
        QCOMPARE(QString::fromUtf8(result.readAll()), u"1\n"_qs + url + u"\n"_qs);
        QVERIFY(!QFile::exists(dir.filePath(u"pwned"_qs)));
    }
#endif

    void externalPlayerRefuses_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::newRow("blank path") << u"   "_qs << u"http://h/1.ts"_qs;
        QTest::newRow("empty path") << QString() << u"http://h/1.ts"_qs;
        QTest::newRow("path that no longer exists") << u"/nonexistent/vlc"_qs << u"http://h/1.ts"_qs;
        // /bin/true can be run, so in this row and the next the refusal has to come from the
        // address; in the rows above the address is fine and the path is at fault.
        QTest::newRow("address read as an option") << u"/bin/true"_qs << u"--extraintf=http"_qs;
        QTest::newRow("address without a scheme") << u"/bin/true"_qs << u"some/file.ts"_qs;
    }
    void externalPlayerRefuses() {
        QFETCH(QString, path);
        QFETCH(QString, url);
        QVERIFY(!openInExternalPlayer(path, url));
    }

    void wakeLockInhibitsWhileHeld() {
        if (busAddress_.isEmpty()) QSKIP("dbus-daemon is not available");
        // The peer gets a named connection of its own, so it is a separate client on the bus and
        // can be dropped at the end without touching the default session connection.
        QDBusConnection peerBus = QDBusConnection::connectToBus(busAddress_, u"screensaver-peer"_qs);
        QVERIFY(peerBus.isConnected());
        ScreenSaverPeer peer;
        // The object is registered before the service name, so whoever sees the name finds the
        // object already there.
        QVERIFY(peerBus.registerObject(u"/org/freedesktop/ScreenSaver"_qs, &peer,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(peerBus.registerService(u"org.freedesktop.ScreenSaver"_qs));

        {
            WakeLock lock;
            // The peer lives in this same thread, so its slots run only while the event loop does.
            // The retrying comparison keeps the loop turning; a plain one would find the list
            // empty.
            QTRY_COMPARE_WITH_TIMEOUT(peer.inhibitedBy, QStringList{u"Orbanix Player"_qs}, 10000);
            QTest::qWait(200);
            QVERIFY(peer.released.isEmpty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(peer.released, QList<uint>{42}, 10000);

        // Released before the screen saver answered: the cookie is handed back when it arrives.
        { WakeLock shortLived; }
        QTRY_COMPARE_WITH_TIMEOUT(peer.released, (QList<uint>{42, 43}), 10000);

        peerBus.unregisterService(u"org.freedesktop.ScreenSaver"_qs);
        QDBusConnection::disconnectFromBus(u"screensaver-peer"_qs);
        // Nobody answers now: taking and releasing the lock stays silent.
        { WakeLock orphan; }
        // Gives late replies or errors time to arrive while the event loop runs. Nothing is
        // compared afterwards: the step passes if the process survives it.
        QTest::qWait(300);
    }

    void subtitleConfigFromSettings_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("size");
        QTest::addColumn<uint>("color");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("backgroundAlpha");
        // Half opacity is 0.5 × 255 = 127.5, and the expected 128 fixes the rounding as upward.
        QTest::newRow("defaults") << true << 32.0 << 0xFFFFFFFFu << 0.5 << 128;
        QTest::newRow("yellow, large, opaque box") << true << 72.0 << 0xFFFFEB3Bu << 1.0 << 255;
        QTest::newRow("hidden, no box") << false << 16.0 << 0xFF00FF00u << 0.0 << 0;
    }
    void subtitleConfigFromSettings() {
        QFETCH(bool, enabled);
        QFETCH(double, size);
        QFETCH(uint, color);
        QFETCH(double, opacity);
        QFETCH(int, backgroundAlpha);
        const AppSettings settings = AppSettings{}.copyWith({.subtitlesEnabled = enabled,
                                                             .subtitleSize = size,
                                                             .subtitleColor = color,
                                                             .subtitleBackgroundOpacity = opacity});
        const SubtitleConfig c = subtitleConfigFrom(settings);
        QCOMPARE(c.visible, enabled);
        QCOMPARE(c.fontSize, size);
        QCOMPARE(c.textColor.rgba(), QRgb(color));
        QCOMPARE(c.backgroundColor, QColor(0, 0, 0, backgroundAlpha));
        QCOMPARE(c.fontWeight, 500);
        QCOMPARE(c.lineHeight, 1.35);
        QCOMPARE(c.shadowColor.alpha(), 222); // 87 %
        QCOMPARE(c.shadowBlurRadius, 6.0);
        QCOMPARE(c.shadowOffsetX, 0.0);
        QCOMPARE(c.shadowOffsetY, 0.0);
        QCOMPARE(c.alignment, Qt::AlignHCenter | Qt::AlignBottom);
        QCOMPARE(c.marginLeft, 24);
        QCOMPARE(c.marginRight, 24);
        QCOMPARE(c.marginBottom, 48);

        // The engine takes every option and reads back what was meant.
        std::setlocale(LC_NUMERIC, "C");
        mpv_handle* h = mpv_create();
        QVERIFY(h);
        // Null outputs need no display or sound device, and config=no keeps a user's own mpv
        // configuration from changing the values read back below.
        mpv_set_option_string(h, "vo", "null");
        mpv_set_option_string(h, "ao", "null");
        mpv_set_option_string(h, "config", "no");
        QCOMPARE(mpv_initialize(h), 0);
        // mpv answers 0 for success and a negative code for an unknown name or a value it cannot
        // parse, so one misspelt option fails here with its name and value shown.
        for (const auto& [name, value] : mpvSubtitleOptions(c))
            QVERIFY2(mpv_set_property_string(h, name.toUtf8().constData(), value.toUtf8().constData()) == 0,
                     qPrintable(name + u"="_qs + value));
        const auto read = [h](const char* name) {
            char* v = mpv_get_property_string(h, name);
            const QString s = QString::fromUtf8(v);
            mpv_free(v);
            return s;
        };
        QCOMPARE(read("sub-visibility"), enabled ? u"yes"_qs : u"no"_qs);
        QCOMPARE(read("sub-font-size").toDouble(), size);
        QCOMPARE(read("sub-margin-y").toInt(), 48);
        QCOMPARE(read("sub-align-x"), u"center"_qs);
        // The expected text has the alpha first and is padded to eight digits: 0xFFFFEB3B becomes
        // #FFFFEB3B.
        QCOMPARE(mpvColor(c.textColor), u"#%1"_qs.arg(color, 8, 16, QLatin1Char('0')).toUpper());
        mpv_terminate_destroy(h);
    }

private:
    QProcess bus_;
    // Empty when no private bus came up; the wake lock test takes that as its sign to skip.
    QString busAddress_;
};

QTEST_GUILESS_MAIN(TestPlayerPlatform)
#include "test_player_platform.moc"
