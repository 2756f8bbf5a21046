// The desktop's media controls as a desktop panel meets them, on a private session bus (a dbus-daemon of
// the test's own): the names and interfaces, what is read with no player page open, the changes sent (and
// not sent), and the edges of seeking and volume that the protocol sets. The session a page offers is
// played here by a small scripted one; the journey checks the real pages through the real window.
#include "desktop/mpris_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orbanix::desktop;
using namespace Qt::StringLiterals;

namespace {

// One second in microseconds, the unit in which positions, lengths and seek offsets travel here:
// 600 * kSecond is 600,000,000.
constexpr qint64 kSecond = 1'000'000;

// A page's session whose state the test sets and whose controls it records.
class ScriptedSession : public MediaSession {
public:
    // The tests write these fields directly, and a write tells nobody. A test that wants the
    // service to notice has to emit the matching signal itself, as with statusChanged() after a
    // pause.
    Status status_ = Status::playing;
    // The id is what MprisService::trackPath() turns into the object path of mpris:trackid, and
    // the 600 seconds are the end that the seeking rows run into.
    Track track_{.id = u"movie:7"_s,
                 .title = u"Ilha"_s,
                 .artUrl = u"http://img/ilha.jpg"_s,
                 .lengthUs = 600 * kSecond};
    Abilities abilities_{.play = true, .pause = true, .seek = true, .next = true};
    // At 100 of 600 seconds there is room on both sides: 30 more gives 130, 500 less falls before
    // the start, 600 more passes the end.
    qint64 position_ = 100 * kSecond;
    double volume_ = 0.5;
    // The controls in the order they arrived. They are recorded and not carried out, so play()
    // leaves status_ as it was and setVolume() leaves volume_ at 0.5.
    QStringList calls;

    Status status() const override { return status_; }
    Track track() const override { return track_; }
    Abilities abilities() const override { return abilities_; }
    qint64 positionUs() const override { return position_; }
    double volume() const override { return volume_; }
    void play() override { calls << u"play"_s; }
    void pause() override { calls << u"pause"_s; }
    void stop() override { calls << u"stop"_s; }
    void next() override { calls << u"next"_s; }
    void previous() override { calls << u"previous"_s; }
    // The division drops fractions of a second: 130,000,000 is recorded as "seekTo 130".
    void seekTo(qint64 positionUs) override { calls << u"seekTo %1"_s.arg(positionUs / kSecond); }
    // QString::arg writes whole doubles without decimals, so 1.0 reads "volume 1" and 0.0 reads
    // "volume 0".
    void setVolume(double volume) override { calls << u"volume %1"_s.arg(volume); }
};

} // namespace

class TestMediaControls : public QObject {
    Q_OBJECT

    QProcess daemon_;
    // Kept after the setup because a later test opens one more connection to the same daemon.
    QString address_;
    // Player and desktop have a connection each, so the calls and signals between them really pass
    // through the daemon although both ends live in this process.
    std::unique_ptr<QDBusConnection> playerBus_;
    std::unique_ptr<QDBusConnection> desktopBus_;
    // The service is given a plain pointer to session_, which stays owned here; cleanup()
    // therefore ends the service first.
    std::unique_ptr<MprisService> service_;
    std::unique_ptr<ScriptedSession> session_;
    // One map for each change message of the player interface, in order of arrival, so that tests
    // can check both how many were sent and what each contained.
    QList<QVariantMap> announced_;

    // The player answers on this same thread: a call waits with the events running.
    QDBusMessage ask(const QDBusMessage& call) { return desktopBus_->call(call, QDBus::BlockWithGui); }

    // Get answers with a variant, which QDBusReply<QVariant> unpacks. After an error the value is
    // an invalid QVariant, and its empty string or false fails the caller's comparison.
    QVariant rootProperty(const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(MprisService::kServiceName),
                                                           QString::fromLatin1(MprisService::kObjectPath),
                                                           u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        call << u"org.mpris.MediaPlayer2"_s << name;
        const QDBusReply<QVariant> reply = ask(call);
        return reply.value();
    }

    // An error reply becomes an empty map, so a caller expecting a value such as "Stopped" fails
    // on its own comparison.
    QVariantMap readAll() {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(MprisService::kServiceName),
                                                           QString::fromLatin1(MprisService::kObjectPath),
                                                           u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s);
        call << QString::fromLatin1(MprisService::kPlayerInterface);
        const QDBusReply<QVariantMap> reply = ask(call);
        return reply.isValid() ? reply.value() : QVariantMap{};
    }

    // The map nested inside the GetAll answer arrives still packed as a QDBusArgument, so it needs
    // a cast of its own. Each call asks the player again and sees the current track.
    QVariantMap metadata() {
        return qdbus_cast<QVariantMap>(readAll().value(u"Metadata"_s).value<QDBusArgument>());
    }

    // Returns once the player has replied, so tests read session_->calls right afterwards without
    // waiting. A failed check here marks the test as failed but leaves just this helper; the test
    // body goes on.
    void callPlayer(const QString& method, const QVariantList& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(MprisService::kServiceName), QString::fromLatin1(MprisService::kObjectPath),
            QString::fromLatin1(MprisService::kPlayerInterface), method);
        call.setArguments(args);
        QCOMPARE(ask(call).type(), QDBusMessage::ReplyMessage);
    }

    void setVolumeOverBus(double volume) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(MprisService::kServiceName),
                                                           QString::fromLatin1(MprisService::kObjectPath),
                                                           u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
        // Set expects a variant as its third argument. Without the QDBusVariant wrapper the
        // message would carry a bare double and have another signature.
        call << QString::fromLatin1(MprisService::kPlayerInterface) << u"Volume"_s
             << QVariant::fromValue(QDBusVariant(volume));
        QCOMPARE(ask(call).type(), QDBusMessage::ReplyMessage);
    }

private slots:
    void initTestCase() {
        // --nofork keeps the daemon as our child, so kill() reaches it at the end;
        // --print-address=1 writes the address of the new bus to its standard output.
        daemon_.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY2(daemon_.waitForStarted(), "dbus-daemon did not start");
        // The address is complete only when its line has ended, and reading earlier could return a
        // part of it.
        QTRY_VERIFY_WITH_TIMEOUT(daemon_.canReadLine(), 10000);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        // "player" and "desktop" are Qt's local names for the two connections, the ones
        // disconnectFromBus() takes later. They are not names on the bus.
        playerBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, u"player"_s));
        desktopBus_ =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, u"desktop"_s));
        QVERIFY(playerBus_->isConnected() && desktopBus_->isConnected());
        // The empty service name accepts the signal from any sender. The slot is found by its
        // signature text, which has to stay in step with onPropertiesChanged().
        QVERIFY(desktopBus_->connect(QString(), QString::fromLatin1(MprisService::kObjectPath),
                                     u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s, this,
                                     SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    }

    // Runs before each test and each data row, so a row never sees the session, the calls or the
    // messages of the row before.
    void init() {
        service_ = std::make_unique<MprisService>(*playerBus_, [] {});
        QVERIFY(service_->registered());
        session_ = std::make_unique<ScriptedSession>();
        announced_.clear();
    }

    void cleanup() {
        // The service goes before the session it may still point to. The reverse order, a page
        // closing under a live service, is tried on purpose in
        // changesAreSentOnceAndOnlyWhatChanged().
        service_.reset();
        session_.reset();
    }

    void cleanupTestCase() {
        service_.reset();
        QDBusConnection::disconnectFromBus(u"player"_s);
        QDBusConnection::disconnectFromBus(u"desktop"_s);
        // The connections are closed while the daemon still runs. Waiting for its end keeps the
        // QProcess from being destroyed with a running child.
        daemon_.kill();
        daemon_.waitForFinished();
    }

    // Qt Test runs slots without parameters, so this one is not taken for a test. Changes of other
    // interfaces are dropped and do not disturb the counts.
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == QString::fromLatin1(MprisService::kPlayerInterface)) announced_ << changed;
    }

    void namesInterfacesAndNothingPlaying() {
        QDBusMessage introspect = QDBusMessage::createMethodCall(
            QString::fromLatin1(MprisService::kServiceName), QString::fromLatin1(MprisService::kObjectPath),
            u"org.freedesktop.DBus.Introspectable"_s, u"Introspect"_s);
        const QDBusReply<QString> xml = ask(introspect);
        QVERIFY(xml.isValid());
        QVERIFY(xml.value().contains(u"interface name=\"org.mpris.MediaPlayer2\""_s));
        QVERIFY(xml.value().contains(u"interface name=\"org.mpris.MediaPlayer2.Player\""_s));

        QCOMPARE(rootProperty(u"Identity"_s).toString(), u"Orbanix Player"_s);
        QCOMPARE(rootProperty(u"DesktopEntry"_s).toString(), u"app.orbanix.Player"_s);
        QCOMPARE(rootProperty(u"CanRaise"_s).toBool(), true);

        const QVariantMap idle = readAll();
        QCOMPARE(idle.value(u"PlaybackStatus"_s).toString(), u"Stopped"_s);
        QVERIFY(metadata().isEmpty());
        for (const char* can : {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"})
            QVERIFY2(!idle.value(QLatin1String(can)).toBool(), can);
        // Controls with nothing open do nothing, and say nothing.
        callPlayer(u"PlayPause"_s);
        callPlayer(u"Next"_s);
        // A message that must not come cannot be waited for, so the test gives a stray one 100 ms
        // to arrive before it looks.
        QTest::qWait(100);
        QVERIFY(announced_.isEmpty());

        // A second player on the same desktop takes a name of its own.
        {
            // service_ still holds the plain name, so this one has to register with ".instance"
            // added. The inner block ends it before its connection is closed.
            MprisService other(QDBusConnection::connectToBus(address_, u"second player"_s), [] {});
            QVERIFY(other.registered());
            QVERIFY(other.serviceName().startsWith(QString::fromLatin1(MprisService::kServiceName) +
                                                   u".instance"_s));
        }
        QDBusConnection::disconnectFromBus(u"second player"_s);
    }

    void changesAreSentOnceAndOnlyWhatChanged() {
        service_->setSession(session_.get());
        // Setting a session sends its status and metadata together, in one message. The later
        // counts of 2 and 3 build on this first one.
        QTRY_COMPARE(announced_.size(), 1);
        QCOMPARE(announced_[0].value(u"PlaybackStatus"_s).toString(), u"Playing"_s);
        QVERIFY(announced_[0].contains(u"Metadata"_s));
        QVERIFY(!announced_[0].contains(u"Position"_s)); // the position is read, never sent
        const QVariantMap meta = metadata();
        QCOMPARE(meta.value(u"xesam:title"_s).toString(), u"Ilha"_s);
        QCOMPARE(meta.value(u"mpris:length"_s).toLongLong(), 600 * kSecond);
        QCOMPARE(meta.value(u"mpris:artUrl"_s).toString(), u"http://img/ilha.jpg"_s);
        // The track id travels as an object path, not as a string, hence the separate type in the
        // comparison.
        QCOMPARE(meta.value(u"mpris:trackid"_s).value<QDBusObjectPath>().path(),
                 MprisService::trackPath(session_->track_));
        QCOMPARE(readAll().value(u"Position"_s).toLongLong(), 100 * kSecond);

        // A signal without a change sends nothing; a pause sends the status alone.
        emit session_->statusChanged();
        QTest::qWait(100);
        QCOMPARE(announced_.size(), 1);
        session_->status_ = MediaSession::Status::paused;
        emit session_->statusChanged();
        QTRY_COMPARE(announced_.size(), 2);
        // Comparing the whole key list also proves that the unchanged metadata and volume were not
        // sent again.
        QCOMPARE(announced_[1].keys(), QStringList{u"PlaybackStatus"_s});
        QCOMPARE(announced_[1].value(u"PlaybackStatus"_s).toString(), u"Paused"_s);

        // PlayPause follows the status it reads.
        callPlayer(u"PlayPause"_s);
        // The session says paused, so PlayPause has to become play. The recorder keeps the status
        // at paused.
        QCOMPARE(session_->calls, QStringList{u"play"_s});

        // The page goes: nothing plays, and the desktop is told.
        session_.reset();
        // Nobody called setSession() again: the service has to notice by itself that the session
        // was destroyed.
        QTRY_COMPARE(announced_.size(), 3);
        QCOMPARE(announced_[2].value(u"PlaybackStatus"_s).toString(), u"Stopped"_s);
        QVERIFY(metadata().isEmpty());
    }

    void seekingAndVolumeKeepToTheirBounds_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<qint64>("argument");
        QTest::addColumn<bool>("otherTrack");
        QTest::addColumn<bool>("canSeek");
        QTest::addColumn<QStringList>("calls");
        const QStringList none;
        QTest::newRow("seek forward")
            << u"Seek"_s << 30 * kSecond << false << true << QStringList{u"seekTo 130"_s};
        QTest::newRow("seek back before the start lands on it")
            << u"Seek"_s << -500 * kSecond << false << true << QStringList{u"seekTo 0"_s};
        // From 100 seconds, 600 more would be 700 of 600, which asks for the next title and does
        // not stop at the end.
        QTest::newRow("seek past the end is next")
            << u"Seek"_s << 600 * kSecond << false << true << QStringList{u"next"_s};
        QTest::newRow("seek where seeking is not offered")
            << u"Seek"_s << 30 * kSecond << false << false << none;
        QTest::newRow("set position")
            << u"SetPosition"_s << 42 * kSecond << false << true << QStringList{u"seekTo 42"_s};
        // The path sent belongs to movie:8 while movie:7 plays, so a late request for an earlier
        // title must not move the current one.
        QTest::newRow("set position of a title gone")
            << u"SetPosition"_s << 42 * kSecond << true << true << none;
        // Past the end the two methods differ: Seek goes to the next title, SetPosition with 601
        // of 600 seconds is ignored.
        QTest::newRow("set position past the length")
            << u"SetPosition"_s << 601 * kSecond << false << true << none;
        // One microsecond before the start is already refused, whereas Seek lands on 0.
        QTest::newRow("set position before the start")
            << u"SetPosition"_s << qint64(-1) << false << true << none;
    }

    void seekingAndVolumeKeepToTheirBounds() {
        QFETCH(QString, method);
        QFETCH(qint64, argument);
        QFETCH(bool, otherTrack);
        QFETCH(bool, canSeek);
        QFETCH(QStringList, calls);
        // Set before the session is handed over, so no signal is needed for the service to learn
        // of it.
        session_->abilities_.seek = canSeek;
        service_->setSession(session_.get());
        if (method == u"Seek"_s) {
            // The protocol declares offsets and positions as 64-bit integers, hence qlonglong.
            // Seek takes the offset alone; SetPosition takes the track path first.
            callPlayer(method, {QVariant::fromValue(qlonglong(argument))});
        } else {
            MediaSession::Track asked = session_->track_;
            if (otherTrack) asked.id = u"movie:8"_s;
            callPlayer(method, {QVariant::fromValue(QDBusObjectPath(MprisService::trackPath(asked))),
                                QVariant::fromValue(qlonglong(argument))});
        }
        QCOMPARE(session_->calls, calls);
    }

    void volumeIsClampedAndFollowed() {
        service_->setSession(session_.get());
        setVolumeOverBus(1.7);
        setVolumeOverBus(-0.2);
        // 1.7 is cut to 1 and -0.2 raised to 0 before the session hears of them, and both calls
        // still succeed.
        QCOMPARE(session_->calls, (QStringList{u"volume 1"_s, u"volume 0"_s}));
        session_->volume_ = 0.25;
        emit session_->volumeChanged();
        // The message sent for the new session may come first, so the test waits for the latest
        // one to hold 0.25 and does not count.
        QTRY_VERIFY(!announced_.isEmpty() && announced_.last().value(u"Volume"_s).toDouble() == 0.25);
    }
};

// No window is needed, so the test runs on a plain core application and works without a display.
QTEST_GUILESS_MAIN(TestMediaControls)
#include "test_media_controls.moc"
