// Awaiting a signal from a coroutine: one resume per wait, whatever happens before the event loop runs.

#include "shared/signal_wait.h"
#include "support/await_task.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

using namespace orbanix;

namespace {

class Beacon : public QObject {
    Q_OBJECT
signals:
    void pinged();
    void counted(int n);
    void named(QString name, int n);
};

} // namespace

class TestSignalWait : public QObject {
    Q_OBJECT

private slots:
    // A lane of waiters re-checks its condition after each wake-up. Several emissions before the loop
    // runs must wake the wait once, and a wait begun after them must not see them.
    void emissionsBeforeTheLoopRunsWakeOneWaitOnce() {
        Beacon beacon;
        int wakeUps = 0;
        bool secondWaitEnded = false;
        auto waiter = [](Beacon* b, int& wakes, bool& ended) -> QCoro::Task<void> {
            co_await nextEmission(b, &Beacon::pinged);
            ++wakes;
            co_await nextEmission(b, &Beacon::pinged);
            ended = true;
        };
        auto task = waiter(&beacon, wakeUps, secondWaitEnded);
        emit beacon.pinged();
        emit beacon.pinged();
        emit beacon.pinged();
        QTRY_COMPARE(wakeUps, 1);
        QTest::qWait(50);
        QVERIFY(!secondWaitEnded);
        emit beacon.pinged();
        QTRY_VERIFY(secondWaitEnded);
        QCOMPARE(wakeUps, 1);
        await(std::move(task));
    }

    void theFirstEmissionsArgumentsArrive() {
        Beacon beacon;
        auto one = [](Beacon* b) -> QCoro::Task<int> {
            co_return co_await nextEmission(b, &Beacon::counted);
        };
        auto two = [](Beacon* b) -> QCoro::Task<std::tuple<QString, int>> {
            co_return co_await nextEmission(b, &Beacon::named);
        };
        auto counted = one(&beacon);
        auto named = two(&beacon);
        emit beacon.counted(7);
        emit beacon.counted(8);
        emit beacon.named(u"first"_qs, 1);
        emit beacon.named(u"second"_qs, 2);
        QCOMPARE(await(std::move(counted)), 7);
        QCOMPARE(await(std::move(named)), std::make_tuple(u"first"_qs, 1));
    }

    // A sender that goes away ends the wait: the coroutine resumes with a default value and can look.
    void aDestroyedSenderEndsTheWait() {
        auto beacon = std::make_unique<Beacon>();
        auto wait = [](Beacon* b) -> QCoro::Task<std::optional<int>> {
            QPointer<Beacon> alive(b);
            const int n = co_await nextEmission(b, &Beacon::counted);
            co_return alive ? std::optional(n) : std::nullopt;
        };
        auto task = wait(beacon.get());
        beacon.reset();
        QCOMPARE(await(std::move(task)), std::nullopt);
    }

    // Waits that overlap each get the same emission, once.
    void everyWaiterWakesForOneEmission() {
        Beacon beacon;
        std::vector<int> seen;
        auto wait = [](Beacon* b, std::vector<int>& out) -> QCoro::Task<void> {
            out.push_back(co_await nextEmission(b, &Beacon::counted));
        };
        auto a = wait(&beacon, seen);
        auto b = wait(&beacon, seen);
        emit beacon.counted(3);
        await(std::move(a));
        await(std::move(b));
        QCOMPARE(seen, (std::vector<int>{3, 3}));
    }
};

QTEST_GUILESS_MAIN(TestSignalWait)
#include "test_signal_wait.moc"
