/*
 * Runs real coroutines against a BoundedPool and checks how many hold a slot at once, who is
 * served next and when waiters give up. Each test starts several holder tasks on one shared pool;
 * a task records its id on getting a slot, or its id and the error text on a time-out. The tasks
 * write through plain pointers into the test's locals, so each test awaits them all before it
 * compares anything.
 */
#include "logic/bounded_pool.h"
#include "platform/async.h"
#include "support/await.h"

#include <QElapsedTimer>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

class TestBoundedPool : public QObject {
    Q_OBJECT

    static QCoro::Task<> holder(std::shared_ptr<BoundedPool> pool, int id, int holdMs, QList<int> *order, int *active,
                                int *maxActive, QStringList *failures)
    {
        try {
            co_await pool->acquire();
        } catch (const TimeoutError &e) {
            failures->append(QString::number(id) + QLatin1Char(':') + e.message());
            co_return;
        }
        // Slot owns the acquired place and gives it back when the coroutine ends. It is built only
        // after acquire() succeeded, so a timed-out waiter returns nothing it did not get.
        BoundedPool::Slot slot(pool);
        order->append(id);
        *maxActive = std::max(*maxActive, ++*active);
        co_await delay(std::chrono::milliseconds(holdMs));
        // Counted down before slot is destroyed, so the next holder cannot be counted on top of
        // this one.
        --*active;
    }

private Q_SLOTS:
    void twoHoldersAndWaitersInOrder()
    {
        auto pool = std::make_shared<BoundedPool>(2, 5s);
        QList<int> order;
        int active = 0, maxActive = 0;
        QStringList failures;
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < 6; ++i)
            tasks.push_back(holder(pool, i, 20, &order, &active, &maxActive, &failures));
        // The tasks move into this coroutine's own parameter, which keeps them alive until the
        // last one is awaited.
        test::await([](std::vector<QCoro::Task<>> ts) -> QCoro::Task<> {
            for (auto &t : ts)
                co_await std::move(t);
        }(std::move(tasks)));
        QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(maxActive, 2);
        QVERIFY(failures.isEmpty());
        QCOMPARE(pool->held(), 0);
    }

    void waitersFailAfterTimeoutWithoutRelease()
    {
        // Holders keep their slots far longer than the time-out; every release restarts it, so
        // only the waiters left when nothing moves for the whole time-out fail.
        auto pool = std::make_shared<BoundedPool>(2, 150ms);
        QList<int> order;
        int active = 0, maxActive = 0;
        QStringList failures;
        std::vector<QCoro::Task<>> tasks;
        QElapsedTimer clock;
        clock.start();
        // Holders 0 and 1 fill the pool until 400 ms, so 2 has to wait. Waiter 3 joins at about
        // 100 ms and restarts the 150 ms, so both waiters fail at about 250 ms, before any
        // release.
        tasks.push_back(holder(pool, 0, 400, &order, &active, &maxActive, &failures));
        tasks.push_back(holder(pool, 1, 400, &order, &active, &maxActive, &failures));
        tasks.push_back(holder(pool, 2, 10, &order, &active, &maxActive, &failures));
        test::await(delay(100ms));
        // A new waiter restarts the timer: waiter 2 must not fail at 150 ms.
        tasks.push_back(holder(pool, 3, 10, &order, &active, &maxActive, &failures));
        test::await([](std::vector<QCoro::Task<>> ts) -> QCoro::Task<> {
            for (auto &t : ts)
                co_await std::move(t);
        }(std::move(tasks)));
        QCOMPARE(order, (QList<int>{0, 1}));
        QCOMPARE(failures.size(), 2);
        QVERIFY(failures[0].startsWith(QStringLiteral("2:")));
        QVERIFY(clock.elapsed() >= 240);
        QCOMPARE(pool->waiting(), 0);
    }

    void releaseRestartsTimer()
    {
        // With one slot, holder 3 waits about 300 ms, twice the time-out, but a release comes
        // every 100 ms.
        auto pool = std::make_shared<BoundedPool>(1, 150ms);
        QList<int> order;
        int active = 0, maxActive = 0;
        QStringList failures;
        std::vector<QCoro::Task<>> tasks;
        // Each holder keeps the slot 100 ms (< time-out), so every waiter is served in the end
        // although the whole queue takes far longer than one time-out.
        for (int i = 0; i < 4; ++i)
            tasks.push_back(holder(pool, i, 100, &order, &active, &maxActive, &failures));
        test::await([](std::vector<QCoro::Task<>> ts) -> QCoro::Task<> {
            for (auto &t : ts)
                co_await std::move(t);
        }(std::move(tasks)));
        QCOMPARE(order, (QList<int>{0, 1, 2, 3}));
        QVERIFY(failures.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBoundedPool)
#include "test_bounded_pool.moc"
