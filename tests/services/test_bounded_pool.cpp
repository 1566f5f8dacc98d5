#include "platform/async.h"
#include "platform/signal_wait.h"
#include "services/automode/bounded_pool.h"
#include "support/await.h"

#include <QElapsedTimer>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

// Opened by the test: holders behind it keep their slots until then.
class Gate : public QObject {
    Q_OBJECT
public:
    bool open = false;
    void release()
    {
        open = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

class TestBoundedPool : public QObject {
    Q_OBJECT

    // Takes a slot and keeps it until the gate opens. A failure is noted with the time it came.
    static QCoro::Task<> gatedHolder(std::shared_ptr<BoundedPool> pool, int id, Gate *gate, const QElapsedTimer *clock,
                                     QList<int> *order, QList<QPair<int, qint64>> *failures)
    {
        try {
            co_await pool->acquire();
        } catch (const TimeoutError &) {
            failures->append({id, clock->elapsed()});
            co_return;
        }
        BoundedPool::Slot slot(pool);
        order->append(id);
        if (!gate->open)
            co_await awaitSignal(gate, &Gate::opened);
    }

    static QCoro::Task<> holder(std::shared_ptr<BoundedPool> pool, int id, int holdMs, QList<int> *order, int *active,
                                int *maxActive, QStringList *failures)
    {
        try {
            co_await pool->acquire();
        } catch (const TimeoutError &e) {
            failures->append(QString::number(id) + QLatin1Char(':') + e.message());
            co_return;
        }
        BoundedPool::Slot slot(pool);
        order->append(id);
        *maxActive = std::max(*maxActive, ++*active);
        co_await delay(std::chrono::milliseconds(holdMs));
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
        // Holders keep their slots until the waiters have failed; a new waiter restarts the
        // time-out, so both waiters fail a whole time-out after the second one came.
        auto pool = std::make_shared<BoundedPool>(2, 1000ms);
        Gate gate;
        QList<int> order;
        QList<QPair<int, qint64>> failures;
        std::vector<QCoro::Task<>> tasks;
        QElapsedTimer clock;
        clock.start();
        for (int id : {0, 1, 2})
            tasks.push_back(gatedHolder(pool, id, &gate, &clock, &order, &failures));
        test::await(delay(300ms));
        const qint64 joined = clock.elapsed();
        tasks.push_back(gatedHolder(pool, 3, &gate, &clock, &order, &failures));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 2, 30000);
        gate.release();
        test::await([](std::vector<QCoro::Task<>> ts) -> QCoro::Task<> {
            for (auto &t : ts)
                co_await std::move(t);
        }(std::move(tasks)));
        QCOMPARE(order, (QList<int>{0, 1}));
        QCOMPARE(failures[0].first, 2);
        QCOMPARE(failures[1].first, 3);
        // A timer never ends early: had the second waiter not restarted it, the first would have
        // failed a time-out after its own arrival.
        QVERIFY2(failures[0].second >= joined + 1000, qPrintable(QString::number(failures[0].second - joined)));
        QCOMPARE(pool->waiting(), 0);
    }

    void releaseRestartsTimer()
    {
        auto pool = std::make_shared<BoundedPool>(1, 1000ms);
        QList<int> order;
        int active = 0, maxActive = 0;
        QStringList failures;
        std::vector<QCoro::Task<>> tasks;
        // Each holder keeps the slot 400 ms (well below the time-out, even on a busy machine), so
        // every waiter is served in the end although the whole queue takes longer than one time-out.
        for (int i = 0; i < 4; ++i)
            tasks.push_back(holder(pool, i, 400, &order, &active, &maxActive, &failures));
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
