// The PIN dialog's request and the parental PIN flows over a real configuration in a private data
// directory: the dialog's user is played by a script, and the clocks are moved by hand.

#include "app/parental_control.h"
#include "app/pin_prompt.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/settings_cubit.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/secret_box.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <optional>

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace orbanix;
using orbanix::test::TempHome;

namespace {

// One answer of the scripted user: the PIN typed (and typed again when asked to confirm), or none to
// cancel.
struct Answer {
    std::optional<QString> pin;
    std::optional<QString> confirmation = {}; // the PIN itself unless given
};

// Plays the user in front of the PIN dialog: answers each request with the next scripted answer and notes
// what was asked.
class ScriptedUser : public QObject {
public:
    struct Asked {
        QString title, description;
        bool confirmTwice;
    };

    explicit ScriptedUser(PinPrompt& prompt)
        : prompt_(prompt) {
        connect(&prompt, &PinPrompt::requestChanged, this, [this] {
            if (!prompt_.active()) return;
            asked.push_back({prompt_.title(), prompt_.description(), prompt_.confirmTwice()});
            // Answer from the event loop, as a person would, not from inside the request.
            QTimer::singleShot(0, this, [this] { answer(); });
        });
    }

    void script(QList<Answer> answers) { answers_ = std::move(answers); }
    QList<Asked> asked;

private:
    void answer() {
        if (!prompt_.active()) return;
        if (answers_.isEmpty()) QFAIL("the dialog asked once more than scripted");
        const Answer next = answers_.takeFirst();
        if (!next.pin) {
            prompt_.cancel();
            return;
        }
        if (!prompt_.submit(*next.pin, next.confirmation.value_or(*next.pin)))
            QFAIL(qPrintable(u"refused: "_qs + prompt_.error()));
    }

    PinPrompt& prompt_;
    QList<Answer> answers_;
};

// A fresh configuration, the two state holders, the prompt and a clock shared by the gate and the prompt.
struct Fixture {
    TempHome home;
    LocalStore store{home.path() + u"/data"_qs};
    SecretBox box{{.keyFilePath = home.path() + u"/secret.key"_qs, .useSecretService = false}};
    std::unique_ptr<ConfigRepository> config;
    std::unique_ptr<SettingsCubit> settings;
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(20, 0));
    AdultGateCubit gate{[this] { return now; }};
    PinPrompt prompt{[this] { return now; }};
    ScriptedUser user{prompt};
    QStringList reports;

    Fixture() {
        config = std::make_unique<ConfigRepository>(store, box);
        await(config->load());
        settings = std::make_unique<SettingsCubit>(*config);
    }

    ParentalContext context() {
        return ParentalContext{.prompt = prompt,
                               .settings = *settings,
                               .gate = gate,
                               .report = [this](const QString& key) { reports << key; }};
    }

    // The settings as written in config.json.
    AppSettings onDisk() {
        ConfigRepository fresh(store, box);
        await(fresh.load());
        return fresh.settings();
    }

    void choosePin(const QString& pin) { await(settings->setPin(pin)); }

    // Makes the next write of config.json fail: its temporary file's name is taken by a folder.
    // A disk with no room for a whole config.json: every write fails, the file stays readable.
    std::optional<test::FileSizeLimit> fullDisk;
    void breakConfigWrites() { fullDisk.emplace(64); }
};

} // namespace

class TestParental : public QObject {
    Q_OBJECT
private slots:
    // What a PIN field keeps of typed or pasted text.
    void fieldKeepsFourAsciiDigits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("digits") << u"1234"_qs << u"1234"_qs;
        QTest::newRow("letters") << u"12ab"_qs << u"12"_qs;
        QTest::newRow("signs") << u"+1-2.3 4"_qs << u"1234"_qs;
        QTest::newRow("arabic-indic digits") << u"\u0661\u0662\u0663\u0664"_qs << QString();
        QTest::newRow("full-width digits") << u"\uFF11\uFF12\uFF13\uFF14"_qs << QString();
        QTest::newRow("five pasted") << u"12345"_qs << u"1234"_qs;
        QTest::newRow("pasted with blanks") << u" 98 76 5"_qs << u"9876"_qs;
        QTest::newRow("empty") << QString() << QString();
    }
    void fieldKeepsFourAsciiDigits() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(PinPrompt::filterInput(typed), kept);
    }

    // Submitting: the dialog closes only with exactly four ASCII digits, confirmed when asked twice.
    void submitRules_data() {
        QTest::addColumn<bool>("confirmTwice");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error"); // empty: the dialog closes with the PIN
        QTest::newRow("four digits") << false << u"0420"_qs << QString() << QString();
        QTest::newRow("blanks around are trimmed") << false << u" 0420 "_qs << QString() << QString();
        QTest::newRow("empty") << false << QString() << QString() << u"pin_must_be_4"_qs;
        QTest::newRow("three digits") << false << u"123"_qs << QString() << u"pin_must_be_4"_qs;
        QTest::newRow("five digits") << false << u"12345"_qs << QString() << u"pin_must_be_4"_qs;
        QTest::newRow("a letter") << false << u"12a4"_qs << QString() << u"pin_must_be_4"_qs;
        QTest::newRow("non-ascii digits")
            << false << u"\u0661\u0662\u0663\u0664"_qs << QString() << u"pin_must_be_4"_qs;
        QTest::newRow("confirmed") << true << u"0420"_qs << u"0420"_qs << QString();
        QTest::newRow("mismatched confirmation") << true << u"0420"_qs << u"0421"_qs << u"pin_incorrect"_qs;
        QTest::newRow("empty confirmation") << true << u"0420"_qs << QString() << u"pin_incorrect"_qs;
        QTest::newRow("short pin before confirmation") << true << u"04"_qs << u"04"_qs << u"pin_must_be_4"_qs;
    }
    void submitRules() {
        QFETCH(bool, confirmTwice);
        QFETCH(QString, pin);
        QFETCH(QString, confirmation);
        QFETCH(QString, error);
        PinPrompt prompt;
        std::optional<std::optional<QString>> result;
        // The lambda outlives its coroutine: the coroutine reads the captures through it.
        auto ask = [&]() -> QCoro::Task<void> {
            result = co_await prompt.askPin(u"new_pin"_qs, {}, confirmTwice);
        };
        auto asking = ask();
        QVERIFY(prompt.active());
        QCOMPARE(prompt.confirmTwice(), confirmTwice);
        QSignalSpy finished(&prompt, &PinPrompt::finished);
        const bool closed = prompt.submit(pin, confirmation);
        QCOMPARE(closed, error.isEmpty());
        QCOMPARE(prompt.error(), error);
        QCOMPARE(prompt.active(), !closed);
        if (closed) {
            QTRY_VERIFY(result.has_value());
            QCOMPARE(*result, std::optional<QString>(u"0420"_qs));
        } else {
            // The error stays until the next submit replaces it; cancelling ends the request with none.
            QCOMPARE(finished.count(), 0);
            prompt.cancel();
            QTRY_VERIFY(result.has_value());
            QCOMPARE(*result, std::nullopt);
            QCOMPARE(prompt.error(), QString());
        }
    }

    // Without a confirmation field the fourth digit completes the dialog; with one it never does.
    void completesOnTheFourthDigit() {
        PinPrompt prompt;
        QVERIFY(!prompt.completesOnInput(u"1234"_qs)); // nothing asked
        auto single = prompt.askPin(u"adult_locked"_qs);
        QVERIFY(!prompt.completesOnInput(u"123"_qs));
        QVERIFY(prompt.completesOnInput(u"1234"_qs));
        prompt.cancel();
        QTRY_VERIFY(!prompt.active());
        auto twice = prompt.askPin(u"new_pin"_qs, {}, true);
        QTRY_VERIFY(prompt.active());
        QVERIFY(!prompt.completesOnInput(u"1234"_qs));
        prompt.cancel();
    }

    // A second request waits for the showing one; each caller gets its own answer.
    void requestsQueueOneAfterAnother() {
        PinPrompt prompt;
        std::optional<std::optional<QString>> first, second;
        auto askFirst = [&]() -> QCoro::Task<void> { first = co_await prompt.askPin(u"current_pin"_qs); };
        auto askSecond = [&]() -> QCoro::Task<void> { second = co_await prompt.askPin(u"put_pin_code"_qs); };
        auto a = askFirst();
        auto b = askSecond();
        QCOMPARE(prompt.title(), u"current_pin"_qs);
        QVERIFY(prompt.submit(u"1111"_qs));
        QTRY_COMPARE(prompt.title(), u"put_pin_code"_qs);
        QVERIFY(prompt.active());
        QCOMPARE(*first, std::optional<QString>(u"1111"_qs));
        QVERIFY(!second);
        prompt.cancel();
        QTRY_VERIFY(second.has_value());
        QCOMPARE(*second, std::nullopt);
    }

    // Wrong PINs in a row: the first few are free, then each try waits a little longer; a right PIN
    // lifts the pause.
    void wrongPinsSlowTheNextTry() {
        QDateTime now(QDate(2025, 3, 1), QTime(20, 0));
        PinPrompt prompt([&] { return now; });
        const QString parental = PinPrompt::parentalTarget();
        for (int i = 0; i < PinPrompt::kFreeTries - 1; ++i)
            prompt.reportWrongPin(parental);
        QCOMPARE(prompt.waitSecondsFor(parental), 0);
        prompt.reportWrongPin(parental);
        QCOMPARE(prompt.waitSecondsFor(parental), 5);
        auto asking = prompt.askPin(u"adult_locked"_qs, {}, false, parental);
        QCOMPARE(prompt.waitSeconds(), 5);
        QVERIFY(!prompt.submit(u"1234"_qs));
        QCOMPARE(prompt.error(), u"pin_wait"_qs);
        now = now.addSecs(5);
        QCOMPARE(prompt.waitSeconds(), 0);
        QVERIFY(prompt.submit(u"1234"_qs));
        prompt.reportWrongPin(parental);
        QCOMPARE(prompt.waitSecondsFor(parental), 10);
        for (int i = 0; i < 10; ++i)
            prompt.reportWrongPin(parental);
        QCOMPARE(prompt.waitSecondsFor(parental), 30);
        prompt.reportRightPin(parental);
        QCOMPARE(prompt.waitSecondsFor(parental), 0);
        prompt.reportWrongPin(parental);
        QCOMPARE(prompt.waitSecondsFor(parental), 0);
    }

    // Each PIN has its own count: guessing the parental PIN is not reset by a playlist's right PIN (nor by
    // choosing a new one), and a paused target does not hold back another.
    void eachPinCountsItsOwnWrongTries() {
        QDateTime now(QDate(2025, 3, 1), QTime(20, 0));
        PinPrompt prompt([&] { return now; });
        const QString parental = PinPrompt::parentalTarget();
        const QString playlist = PinPrompt::playlistTarget(u"pl_1"_qs);
        for (int i = 0; i < PinPrompt::kFreeTries; ++i)
            prompt.reportWrongPin(parental);
        QCOMPARE(prompt.waitSecondsFor(parental), 5);
        prompt.reportRightPin(playlist);
        QCOMPARE(prompt.waitSecondsFor(parental), 5);
        QCOMPARE(prompt.waitSecondsFor(playlist), 0);

        // Choosing a playlist PIN (no target) asks nothing to wait and lifts nothing.
        auto choosing = prompt.askPin(u"protect_with_pin"_qs, {}, true);
        QCOMPARE(prompt.waitSeconds(), 0);
        QVERIFY(prompt.submit(u"4321"_qs, u"4321"_qs));
        QCOMPARE(prompt.waitSecondsFor(parental), 5);

        // The playlist's PIN may be tried while the parental one is paused.
        auto asking = prompt.askPin(u"playlist_protected"_qs, {}, false, playlist);
        QVERIFY(prompt.submit(u"4321"_qs));
        auto again = prompt.askPin(u"adult_locked"_qs, {}, false, parental);
        QVERIFY(!prompt.submit(u"4321"_qs));
        QCOMPARE(prompt.error(), u"pin_wait"_qs);
        prompt.cancel();
    }

    // Unlocking with a chosen PIN holds for 1800 seconds, then the PIN is asked again.
    void unlockHoldsForHalfAnHour() {
        Fixture f;
        f.choosePin(u"2468"_qs);
        QVERIFY(adultBlocked(*f.settings, f.gate));

        f.user.script({{u"2468"_qs}});
        QVERIFY(await(unlockAdultContent(f.context())));
        QCOMPARE(f.user.asked.size(), 1);
        QCOMPARE(f.user.asked[0].title, u"adult_locked"_qs);
        QCOMPARE(f.user.asked[0].description, u"adult_locked_hint"_qs);
        QVERIFY(!f.user.asked[0].confirmTwice);
        QVERIFY(!adultBlocked(*f.settings, f.gate));

        f.now = f.now.addSecs(1799);
        QVERIFY(await(unlockAdultContent(f.context())));
        QCOMPARE(f.user.asked.size(), 1); // not asked again

        f.now = f.now.addSecs(2);
        QVERIFY(adultBlocked(*f.settings, f.gate));
        f.user.script({{u"1357"_qs}});
        QVERIFY(!await(unlockAdultContent(f.context())));
        QCOMPARE(f.user.asked.size(), 2);
        QCOMPARE(f.reports, QStringList{u"pin_incorrect"_qs});
        QVERIFY(adultBlocked(*f.settings, f.gate));

        f.user.script({{std::nullopt}});
        QVERIFY(!await(unlockAdultContent(f.context())));
        QCOMPARE(f.reports.size(), 1); // cancelling reports nothing
        QVERIFY(adultBlocked(*f.settings, f.gate));
    }

    void unlockWithParentalControlOffAsksNothing() {
        Fixture f;
        f.choosePin(u"2468"_qs);
        await(f.settings->setParentalEnabled(false));
        QVERIFY(await(unlockAdultContent(f.context())));
        QVERIFY(f.user.asked.isEmpty());
        QVERIFY(f.reports.isEmpty());
    }

    // From a fresh configuration no PIN is chosen yet: changing it asks only for the new PIN, twice.
    void changePinFromTheDefault() {
        Fixture f;
        QVERIFY(f.settings->state().usingDefaultPin());
        f.gate.unlock();
        f.user.script({{u"7391"_qs}});
        QVERIFY(await(changeParentalPin(f.context())));
        QCOMPARE(f.user.asked.size(), 1);
        QCOMPARE(f.user.asked[0].title, u"new_pin"_qs);
        QVERIFY(f.user.asked[0].confirmTwice);
        QCOMPARE(f.reports, QStringList{u"pin_changed"_qs});
        QVERIFY(!f.gate.unlocked());
        QCOMPARE(f.onDisk().parentalPinHash, hashPin(u"7391"_qs));
        QVERIFY(!f.settings->state().usingDefaultPin());

        // The chosen PIN now unlocks, and changing it asks for it first.
        f.user.script({{u"7391"_qs}});
        QVERIFY(await(unlockAdultContent(f.context())));
        QCOMPARE(f.user.asked.last().title, u"adult_locked"_qs);
        f.user.script({{u"0000"_qs}});
        QVERIFY(!await(changeParentalPin(f.context())));
        QCOMPARE(f.user.asked.last().title, u"current_pin"_qs);
        QCOMPARE(f.reports.last(), u"pin_incorrect"_qs);
        f.user.script({{u"7391"_qs}, {u"1590"_qs}});
        QVERIFY(await(changeParentalPin(f.context())));
        QCOMPARE(f.user.asked.last().title, u"new_pin"_qs);
        QCOMPARE(f.onDisk().parentalPinHash, hashPin(u"1590"_qs));
    }

    // From the default state, turning parental control off has the user choose a PIN first.
    void turnOffFromTheDefault() {
        Fixture f;
        f.user.script({{u"5500"_qs}});
        QVERIFY(await(setParentalControl(f.context(), false)));
        QCOMPARE(f.user.asked.size(), 1);
        QCOMPARE(f.user.asked[0].title, u"new_pin"_qs);
        QCOMPARE(f.user.asked[0].description, u"choose_pin_first"_qs);
        QVERIFY(f.user.asked[0].confirmTwice);
        const AppSettings disk = f.onDisk();
        QVERIFY(!disk.parentalEnabled);
        QCOMPARE(disk.parentalPinHash, hashPin(u"5500"_qs));

        // On again: no PIN asked, the gate locks; off again: the chosen PIN is asked.
        f.gate.unlock();
        QVERIFY(await(setParentalControl(f.context(), true)));
        QCOMPARE(f.user.asked.size(), 1);
        QVERIFY(!f.gate.unlocked());
        QVERIFY(f.onDisk().parentalEnabled);
        f.user.script({{u"5501"_qs}});
        QVERIFY(!await(setParentalControl(f.context(), false)));
        QCOMPARE(f.user.asked.last().title, u"current_pin"_qs);
        QCOMPARE(f.reports, QStringList{u"pin_incorrect"_qs});
        QVERIFY(f.settings->state().parentalEnabled);
        f.user.script({{u"5500"_qs}});
        QVERIFY(await(setParentalControl(f.context(), false)));
        QVERIFY(!f.onDisk().parentalEnabled);
    }

    // From the default state, the adult unlock has the user choose a PIN, then unlocks.
    void unlockFromTheDefault() {
        Fixture f;
        f.user.script({{u"8080"_qs}});
        QVERIFY(await(unlockAdultContent(f.context())));
        QCOMPARE(f.user.asked.size(), 1);
        QCOMPARE(f.user.asked[0].title, u"new_pin"_qs);
        QVERIFY(f.user.asked[0].confirmTwice);
        QVERIFY(f.gate.unlocked());
        QCOMPARE(f.onDisk().parentalPinHash, hashPin(u"8080"_qs));

        // Cancelling the choice leaves everything as it was.
        Fixture g;
        g.user.script({{std::nullopt}});
        QVERIFY(!await(unlockAdultContent(g.context())));
        QVERIFY(!g.gate.unlocked());
        QVERIFY(g.onDisk().usingDefaultPin());
    }

    // A failed write is reported as such, never as success, and what is shown matches the file.
    void failedWritesAreReported() {
        Fixture f;
        f.choosePin(u"2468"_qs);
        f.breakConfigWrites();

        f.user.script({{u"2468"_qs}, {u"1357"_qs}});
        QVERIFY(!await(changeParentalPin(f.context())));
        QCOMPARE(f.reports, QStringList{u"update_failed"_qs});
        QCOMPARE(f.settings->state(), f.onDisk());
        QVERIFY(f.settings->verifyPin(u"2468"_qs));

        f.reports.clear();
        f.user.script({{u"2468"_qs}});
        QVERIFY(!await(setParentalControl(f.context(), false)));
        QCOMPARE(f.reports, QStringList{u"update_failed"_qs});
        QVERIFY(f.settings->state().parentalEnabled);
        QCOMPARE(f.settings->state(), f.onDisk());

        // Choosing the first PIN fails the same way and unlocks nothing. (The full disk is the whole
        // process's: the first fixture's goes before the second one writes its configuration.)
        f.fullDisk.reset();
        Fixture g;
        g.breakConfigWrites();
        g.user.script({{u"8080"_qs}});
        QVERIFY(!await(unlockAdultContent(g.context())));
        QCOMPARE(g.reports, QStringList{u"update_failed"_qs});
        QVERIFY(!g.gate.unlocked());
        QCOMPARE(g.settings->state(), g.onDisk());
    }
};

QTEST_GUILESS_MAIN(TestParental)
#include "test_parental_control.moc"
