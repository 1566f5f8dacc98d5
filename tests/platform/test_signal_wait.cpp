#include "platform/async.h"
#include "platform/signal_wait.h"
#include "support/await.h"

#include <QTest>
#include <QTimer>

using namespace orv;
using namespace std::chrono_literals;

namespace {

class Emitter : public QObject {
    Q_OBJECT
public:
    void fire(int serial) { Q_EMIT fired(serial, QString::number(serial)); }
Q_SIGNALS:
    void fired(int serial, const QString &text);
};

using Fired = std::tuple<int, QString>;

struct Outcome {
    int resumes = 0;
    std::optional<Fired> got;
};

// Waits for an emission of at least `from`; the awaiting frame ends right after it resumes.
QCoro::Task<> waitFor(Emitter *emitter, int from, std::optional<std::chrono::milliseconds> timeout, Outcome *out)
{
    out->got = co_await awaitSignal(
        emitter, &Emitter::fired, [from](int serial, const QString &) { return serial >= from; }, timeout);
    ++out->resumes;
}

} // namespace

class TestSignalWait : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Emissions queued in one pass: one resumption, with the first accepted; the calls queued after
    // it, and later emissions, find nothing (under the sanitizers a resumed freed frame fails here).
    void resumesOnceAtTheFirstAcceptedEmission_data()
    {
        QTest::addColumn<QList<int>>("emitted");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("expected");
        QTest::newRow("two in one pass") << QList<int>{1, 2} << 0 << 1;
        QTest::newRow("the first accepted of three") << QList<int>{1, 2, 3} << 2 << 2;
    }
    void resumesOnceAtTheFirstAcceptedEmission()
    {
        QFETCH(QList<int>, emitted);
        QFETCH(int, from);
        QFETCH(int, expected);
        Emitter emitter;
        Outcome out;
        QCoro::Task<> wait = waitFor(&emitter, from, std::nullopt, &out);
        for (int serial : emitted)
            emitter.fire(serial);
        QCOMPARE(out.resumes, 0); // never inside the emission
        test::settle();
        QCOMPARE(out.resumes, 1);
        QCOMPARE(out.got, Fired(expected, QString::number(expected)));
        emitter.fire(9);
        test::settle();
        QCOMPARE(out.resumes, 1);
    }

    // A wait whose sender goes, or whose time passes, still ends, with nothing; an emission whose
    // call comes after its sender went is not taken (the filter may read the sender).
    void aWaitWithoutASenderOrTimeEndsWithNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("sender destroyed while waiting") << QStringLiteral("destroy");
        QTest::newRow("emitted, then destroyed in one pass") << QStringLiteral("fire, destroy");
        QTest::newRow("sender gone before the wait") << QStringLiteral("gone");
        QTest::newRow("time-out") << QStringLiteral("time-out");
    }
    void aWaitWithoutASenderOrTimeEndsWithNothing()
    {
        QFETCH(QString, how);
        auto emitter = std::make_unique<Emitter>();
        QPointer<Emitter> sender(emitter.get());
        if (how == QLatin1String("gone"))
            emitter.reset();
        Outcome out;
        const bool timed = how == QLatin1String("time-out");
        QCoro::Task<> wait = waitFor(sender, 0, timed ? std::optional(1ms) : std::nullopt, &out);
        if (how.startsWith(QLatin1String("fire")))
            emitter->fire(1);
        if (how.endsWith(QLatin1String("destroy")))
            emitter.reset();
        test::settle([&out] { return out.resumes == 0; });
        QCOMPARE(out.resumes, 1);
        QVERIFY(!out.got);
        if (emitter) {
            emitter->fire(2);
            test::settle();
        }
        QCOMPARE(out.resumes, 1);
    }

    // The blocking wait of the quit ends by its deadline on a quiet loop too: its wake-up timer
    // firing a little early (a coarse timer may) does not leave it asleep until some other event.
    void aBlockingWaitEndsByItsDeadline()
    {
        bool woken = false;
        QTimer other;
        other.setSingleShot(true);
        connect(&other, &QTimer::timeout, this, [&woken] { woken = true; });
        other.start(30s);
        for (const int ms : {37, 101, 263, 311, 419, 523}) {
            QVERIFY(!runEventsUntil([] { return false; }, QDeadlineTimer(ms)));
            QVERIFY2(!woken, qPrintable(QStringLiteral("a wait of %1 ms slept on").arg(ms)));
        }
        bool done = false;
        QTimer::singleShot(10ms, this, [&done] { done = true; });
        QVERIFY(runEventsUntil([&done] { return done; }, QDeadlineTimer(QDeadlineTimer::Forever)));
    }

    // A delay bound to its owner ends when its time has passed, or at once inside the owner's end,
    // with no event loop after it (a quit).
    void aDelayEndsWithItsOwner()
    {
        const auto sleep = [](const QObject *owner, std::chrono::milliseconds ms, bool *ended) -> QCoro::Task<> {
            co_await delay(ms, owner);
            *ended = true;
        };
        QObject kept;
        bool timed = false;
        test::await(sleep(&kept, 1ms, &timed));
        QVERIFY(timed);

        auto owner = std::make_unique<QObject>();
        bool ended = false;
        QCoro::Task<> sleeping = sleep(owner.get(), std::chrono::hours(1), &ended);
        QVERIFY(!ended);
        owner.reset();
        QVERIFY(ended);
        QVERIFY(sleeping.isReady());
    }

    // The guard is one statement: an `else` written after it belongs to the caller's `if`, and a
    // live owner goes on past it.
    void aGuardTakesNoElse_data()
    {
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<bool>("alive");
        QTest::addColumn<QString>("reached");
        QTest::newRow("guarded, owner alive") << true << true << QStringLiteral("after");
        QTest::newRow("guarded, owner gone") << true << false << QString();
        QTest::newRow("not guarded") << false << false << QStringLiteral("else after");
    }
    void aGuardTakesNoElse()
    {
        QFETCH(bool, guarded);
        QFETCH(bool, alive);
        QFETCH(QString, reached);
        const auto step = [](bool guarded, QPointer<QObject> owner, QString *out) -> QCoro::Task<> {
            if (guarded)
                ORV_GUARD(owner);
            else
                *out += QStringLiteral("else ");
            *out += QStringLiteral("after");
        };
        auto owner = std::make_unique<QObject>();
        const QPointer<QObject> pointer(owner.get());
        if (!alive)
            owner.reset();
        QString out;
        test::await(step(guarded, pointer, &out));
        QCOMPARE(out, reached);
    }
};

QTEST_MAIN(TestSignalWait)
#include "test_signal_wait.moc"
