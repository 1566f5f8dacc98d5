#include "platform/single_instance.h"
#include "platform/timings.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

using namespace orv;

class TestSingleInstance : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    // The icon pressed twice: the second start asks the first for its window and is told it is
    // shown; a peer that sends no request is cut off without one; another home is no concern.
    void aSecondStartOnTheHomeAsksTheFirstForItsWindow()
    {
        const QString home = env.makeDir(QStringLiteral("home"));
        SingleInstance first(home);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        QLocalSocket noise;
        noise.connectToServer(SingleInstance::serverName(home));
        QVERIFY(noise.waitForConnected(5000));
        noise.write(QByteArray(1000, 'x'));
        QTRY_COMPARE(noise.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(raised.size(), 0);

        SingleInstance second(home);
        QCOMPARE(second.claim(), SingleInstance::Claim::raised);
        QCOMPARE(raised.size(), 1);
        SingleInstance elsewhere(env.makeDir(QStringLiteral("another home")));
        QCOMPARE(elsewhere.claim(), SingleInstance::Claim::first);
        QCOMPARE(raised.size(), 1);
    }

    // A socket file a killed instance left does not keep the next one from answering.
    void aLeftoverSocketIsTakenOver()
    {
        const QString home = env.makeDir(QStringLiteral("leftover"));
        QDir().mkpath(home);
        QFile leftover(QDir::tempPath() + QLatin1Char('/') + SingleInstance::serverName(home));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        SingleInstance first(home);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        SingleInstance second(home);
        QCOMPARE(second.claim(), SingleInstance::Claim::raised);
    }

    // A holder that answers nobody (it is quitting, or hangs): the start says so after the
    // limit and takes nothing; once the holder has gone the home is free.
    void aHolderThatDoesNotAnswerIsReportedAndKept()
    {
        test::TimingsScope scope;
        timings().instanceReplyLimit = std::chrono::milliseconds(200);
        const QString home = env.makeDir(QStringLiteral("quitting"));
        auto holder = std::make_unique<SingleInstance>(home);
        QCOMPARE(holder->claim(), SingleInstance::Claim::first);
        holder->stopListening();
        SingleInstance second(home);
        QCOMPARE(second.claim(), SingleInstance::Claim::unanswered);
        holder.reset();
        QCOMPARE(second.claim(), SingleInstance::Claim::first);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
