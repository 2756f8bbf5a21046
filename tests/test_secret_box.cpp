// Secrets at rest and the PIN digest.

#include "repositories/secret_box.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace orbanix;
using orbanix::test::TempHome;

namespace {

SecretBox::Options fileOnly(const QString& keyFile = {}) {
    return {.keyFilePath = keyFile, .useSecretService = false};
}

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

} // namespace

class TestSecretBox : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;

    QString expectedKeyFile() const { return home->configHome() + u"/Orbanix/Orbanix Player/secret.key"_qs; }

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void protectedSecretsRoundTrip_data() {
        QTest::addColumn<QString>("secret");
        QTest::newRow("ascii") << u"hunter2"_qs;
        QTest::newRow("non-ascii") << u"sênha çã 🎬 пароль"_qs;
        QTest::newRow("m3u address")
            << u"http://iptv.example:8080/get.php?username=joao&password=s3cr3t&type=m3u_plus"_qs;
        QTest::newRow("one char") << u"ç"_qs;
        QTest::newRow("long") << QString(5000, u'ç');
    }
    void protectedSecretsRoundTrip() {
        QFETCH(QString, secret);
        SecretBox box(fileOnly());
        const QString stored = box.protect(secret);
        QVERIFY(stored.startsWith(u"sbox:"));
        // Nothing of the secret shows in the stored text, in clear or in Base64.
        QVERIFY(!stored.contains(secret));
        QVERIFY(!stored.contains(QString::fromLatin1(secret.toUtf8().toBase64())));
        QVERIFY(!stored.contains(QString::fromLatin1(secret.toUtf8().toBase64().left(8))));
        QCOMPARE(box.reveal(stored), secret);

        // A fresh nonce each time.
        QVERIFY(box.protect(secret) != stored);
        // Another process of the same user reads it back through the key file.
        SecretBox later(fileOnly());
        QCOMPARE(later.reveal(stored), secret);
    }

    void emptySecretStaysEmpty() {
        SecretBox box(fileOnly());
        QCOMPARE(box.protect(QString()), QString());
        QCOMPARE(box.reveal(QString()), QString());
        // Nothing to protect makes no key.
        QVERIFY(!QFile::exists(expectedKeyFile()));
    }

    void keyFileIsPrivateAndOutsideTheDataDirectory() {
        SecretBox box(fileOnly());
        box.protect(u"segredo"_qs);
        QCOMPARE(SecretBox::defaultKeyFilePath(), expectedKeyFile());
        QVERIFY(QFile::exists(expectedKeyFile()));
        QCOMPARE(modeOf(expectedKeyFile()), 0600);
        QCOMPARE(modeOf(QFileInfo(expectedKeyFile()).absolutePath()), 0700);
        QCOMPARE(QFileInfo(expectedKeyFile()).size(), qint64(32));
        QVERIFY(!expectedKeyFile().startsWith(home->dataHome()));
        // The key file does not change once made.
        const QByteArray key = test::readFile(expectedKeyFile());
        SecretBox(fileOnly()).protect(u"outro"_qs);
        QCOMPARE(test::readFile(expectedKeyFile()), key);
    }

    void anotherKeyCannotReveal() {
        SecretBox mine(fileOnly(home->path() + u"/mine.key"_qs));
        SecretBox theirs(fileOnly(home->path() + u"/theirs.key"_qs));
        const QString stored = mine.protect(u"senha-do-joao"_qs);
        theirs.protect(u"qualquer"_qs);
        QCOMPARE(theirs.reveal(stored), QString());

        // No key at all: nothing to reveal with, and revealing makes none.
        SecretBox none(fileOnly(home->path() + u"/none.key"_qs));
        QCOMPARE(none.reveal(stored), QString());
        QVERIFY(!QFile::exists(home->path() + u"/none.key"_qs));
    }

    void tamperedStoredTextRevealsNothing_data() {
        QTest::addColumn<int>("position");
        QTest::newRow("nonce") << 8;
        QTest::newRow("tag") << 30;
        QTest::newRow("body") << -3;
    }
    void tamperedStoredTextRevealsNothing() {
        QFETCH(int, position);
        SecretBox box(fileOnly());
        const QString stored = box.protect(u"senha longa o bastante"_qs);
        QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());
        const int at = position < 0 ? int(raw.size()) + position : position;
        raw[at] = char(raw[at] ^ 0x01);
        QCOMPARE(box.reveal(u"sbox:"_qs + QString::fromLatin1(raw.toBase64())), QString());
    }

    void storedFormsFromEarlierVersions_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("secret");
        QTest::newRow("plain base64")
            << u"plain:"_qs + QString::fromLatin1(u"sênha 🎬"_qs.toUtf8().toBase64()) << u"sênha 🎬"_qs;
        QTest::newRow("plain invalid base64") << u"plain:@@not base64@@"_qs << QString();
        QTest::newRow("plain malformed utf8") << u"plain:"_qs + QString::fromLatin1(QByteArray("a\xff"
                                                                                               "b")
                                                                                        .toBase64())
                                              << u"a\uFFFDb"_qs;
        QTest::newRow("clear text") << u"minhasenha"_qs << u"minhasenha"_qs;
        QTest::newRow("clear url") << u"http://host/list.m3u"_qs << u"http://host/list.m3u"_qs;
        QTest::newRow("windows protected") << u"dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+s="_qs << QString();
        QTest::newRow("sealed garbage") << u"sbox:AAAA"_qs << QString();
        QTest::newRow("sealed invalid base64") << u"sbox:***"_qs << QString();
    }
    void storedFormsFromEarlierVersions() {
        QFETCH(QString, stored);
        QFETCH(QString, secret);
        SecretBox box(fileOnly());
        box.protect(u"makes a key"_qs);
        QCOMPARE(box.reveal(stored), secret);
    }

    void protectFailsRatherThanWritingInClear() {
        // The key file cannot be made: its folder would have to be inside a regular file.
        QFile blocker(home->path() + u"/blocker"_qs);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SecretBox box(fileOnly(home->path() + u"/blocker/secret.key"_qs));
        QVERIFY_THROWS_EXCEPTION(SecretBoxException, box.protect(u"segredo"_qs));
        QCOMPARE(box.protect(QString()), QString());
    }

    void damagedKeyFileIsNeitherUsedNorReplaced() {
        const QString keyFile = home->path() + u"/short.key"_qs;
        QFile f(keyFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("too short");
        f.close();
        SecretBox box(fileOnly(keyFile));
        QVERIFY_THROWS_EXCEPTION(SecretBoxException, box.protect(u"segredo"_qs));
        QCOMPARE(test::readFile(keyFile), QByteArray("too short"));
    }

    void defaultBoxWorksWithoutSessionBus() {
        // No D-Bus session: the Secret Service is skipped at once and the key file serves.
        const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        SecretBox box;
        const QString stored = box.protect(u"senha"_qs);
        QCOMPARE(box.reveal(stored), u"senha"_qs);
        QVERIFY(QFile::exists(expectedKeyFile()));
        if (!oldBus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
    }

    void keyringOutOfReachIsNotALostKey() {
        // Sealed while a keyring answered and held the key (a key this user's key file does not have).
        SecretBox keyring(fileOnly(home->path() + u"/keyring.key"_qs));
        const QString stored = keyring.protect(u"senha"_qs);

        // The keyring does not answer now (no session bus): the secret may come back, so it is not "lost".
        const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        SecretBox silent(SecretBox::Options{.keyFilePath = expectedKeyFile(), .useSecretService = true});
        QCOMPARE(silent.tryReveal(stored), std::nullopt);
        QCOMPARE(silent.reveal(stored), QString());
        // What never needed a key still reads.
        QCOMPARE(silent.tryReveal(QString()), std::optional<QString>(QString()));
        QCOMPARE(silent.tryReveal(u"clear"_qs), std::optional<QString>(u"clear"_qs));
        QCOMPARE(silent.tryReveal(u"sbox:***"_qs), std::optional<QString>(QString()));
        // Looking made no key.
        QVERIFY(!QFile::exists(expectedKeyFile()));
        if (!oldBus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);

        // With no keyring in the picture the same text is simply sealed under someone else's key.
        SecretBox fileOnlyBox(fileOnly());
        QCOMPARE(fileOnlyBox.tryReveal(stored), std::optional<QString>(QString()));
        // And the key that sealed it opens it, wherever it is kept.
        QCOMPARE(keyring.tryReveal(stored), std::optional<QString>(u"senha"_qs));
    }

    void sessionBusWithoutSecretServiceFallsBackToKeyFile() {
        // A session bus that nobody answers the Secret Service on, as in a bare desktop session.
        QProcess bus;
        bus.start(u"dbus-daemon"_qs,
                  {u"--session"_qs, u"--nofork"_qs, u"--nopidfile"_qs, u"--print-address=1"_qs});
        if (!bus.waitForStarted(10000)) QSKIP("dbus-daemon is not installed");
        QVERIFY(bus.waitForReadyRead(30000));
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        SecretBox box;
        const QString stored = box.protect(u"senha ç"_qs);
        QCOMPARE(box.reveal(stored), u"senha ç"_qs);
        QVERIFY(QFile::exists(expectedKeyFile()));
        // The bus said there is no keyring at all: what no key at hand opens is lost, not merely out of
        // reach.
        SecretBox foreign(fileOnly(home->path() + u"/foreign.key"_qs));
        QCOMPARE(box.tryReveal(foreign.protect(u"de outro"_qs)), std::optional<QString>(QString()));

        if (oldBus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
        bus.kill();
        bus.waitForFinished(10000);
    }

    void hashPinDigests_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("digest");
        QTest::newRow("1234") << u"1234"_qs
                              << u"5d774d3af423a3bd984eca0f293b26583fced6cdd3cf7ab9186a1ef29189f3f9"_qs;
        QTest::newRow("trailing space")
            << u"1234 "_qs << u"67e61694a63896a1073284ab3f21a390dcfed6d00106ee1e63d42fd0b69f222a"_qs;
        QTest::newRow("non-ascii") << u"ñ1"_qs
                                   << u"f4f3b1a9a241a701beeac6ea6adfe2f6bd05f0b3d68fe6345c2091c527cc7455"_qs;
        QTest::newRow("empty") << QString()
                               << u"737ce724f27d31de619dafe3ab5cba0313ba78597ee4bd597a723caab59e64c7"_qs;
    }
    void hashPinDigests() {
        QFETCH(QString, pin);
        QFETCH(QString, digest);
        QCOMPARE(hashPin(pin), digest);
        QCOMPARE(hashPin(pin), hashPin(pin));
    }
};

QTEST_GUILESS_MAIN(TestSecretBox)
#include "test_secret_box.moc"
