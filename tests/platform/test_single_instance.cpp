#include "platform/single_instance.h"
#include "platform/timings.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

using namespace orv;

namespace {

// Sets an environment variable (unset when `value` is null) until it goes.
class EnvScope {
public:
    EnvScope(const char *name, const QString &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_saved = qgetenv(name);
        value.isNull() ? qunsetenv(name) : qputenv(name, QFile::encodeName(value));
    }
    ~EnvScope() { m_had ? qputenv(m_name, m_saved) : qunsetenv(m_name); }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

int modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    // The icon pressed twice: the second start asks the first for its window and is told it is
    // shown; so does a start with another data folder but the same documents folder (both hold a
    // store). A peer that sends no request is cut off without one; another home is no concern.
    void aSecondStartOnTheHomeAsksTheFirstForItsWindow()
    {
        const QString home = env.makeDir(QStringLiteral("home"));
        const QString documents = env.makeDir(QStringLiteral("documents"));
        SingleInstance first({home, documents});
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        first.listen();
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        QLocalSocket noise;
        noise.connectToServer(SingleInstance::socketPath(home));
        QVERIFY(noise.waitForConnected(5000));
        noise.write(QByteArray(1000, 'x'));
        QTRY_COMPARE(noise.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(raised.size(), 0);

        SingleInstance second({home, env.makeDir(QStringLiteral("documents 2"))});
        QCOMPARE(second.claim(), SingleInstance::Claim::raised);
        QCOMPARE(raised.size(), 1);
        SingleInstance sharing({env.makeDir(QStringLiteral("home 2")), documents});
        QCOMPARE(sharing.claim(), SingleInstance::Claim::raised);
        QCOMPARE(raised.size(), 2);
        SingleInstance elsewhere({env.makeDir(QStringLiteral("another home")), env.makeDir(QStringLiteral("docs 3"))});
        QCOMPARE(elsewhere.claim(), SingleInstance::Claim::first);
        QCOMPARE(raised.size(), 2);
    }

    // A socket file a killed instance left does not keep the next one from answering.
    void aLeftoverSocketIsTakenOver()
    {
        const QString home = env.makeDir(QStringLiteral("leftover"));
        QFile leftover(SingleInstance::socketPath(home));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        SingleInstance first({home});
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        first.listen();
        SingleInstance second({home});
        QCOMPARE(second.claim(), SingleInstance::Claim::raised);
    }

    // A lock file that no running instance holds never keeps a start out, whatever it says: it is
    // taken over at once and names the new holder.
    void aLockFileNobodyHoldsIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("damaged") << QByteArray("\x00\xff\x13garbage\n\n\x7f", 12);
        QTest::newRow("another computer") << QByteArray("4242\nOrvaneAI\nbackup-host-of-last-year\n");
        QTest::newRow("longer than ours") << QByteArray("4242\nOrvaneAI\n") + QByteArray(6000, 'x') + '\n';
        // A live process of the name the file gives (the pid used again since).
        const qint64 other = ::getppid();
        const QString name = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(other))).fileName();
        QTest::newRow("pid now of another process")
            << QByteArray::number(other) + '\n' + name.toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    }
    void aLockFileNobodyHoldsIsTakenOver()
    {
        QFETCH(QByteArray, text);
        test::TimingsScope scope;
        timings().instanceReplyLimit = std::chrono::milliseconds(200);
        timings().quitWriteLimit = std::chrono::milliseconds(200);
        const QString home = env.makeDir(QStringLiteral("stale %1").arg(QTest::currentDataTag()));
        QFile lock(home + QStringLiteral("/orvane.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(text);
        lock.close();
        SingleInstance start({home});
        QCOMPARE(start.claim(), SingleInstance::Claim::first);
        QVERIFY(lock.open(QIODevice::ReadOnly));
        const QByteArray now = lock.readAll();
        QCOMPARE(now.left(now.indexOf('\n')), QByteArray::number(qint64(::getpid())));
        // Ours alone, nothing of what was there before: six lines, the socket's last.
        QCOMPARE(now.count('\n'), 6);
        QVERIFY(!now.contains("xxx"));
    }

    // A holder that answers nobody: one that is closing (it still writes, for longer than the reply
    // limit) is waited for as long as its quit may take, and then the home is the new start's; one
    // that neither answers nor ends within that (it hangs) is reported, with who holds which folder,
    // and keeps the home until it has gone.
    void aHolderThatDoesNotAnswerIsWaitedForAsLongAsAQuit_data()
    {
        QTest::addColumn<bool>("closes");
        QTest::newRow("closing") << true;
        QTest::newRow("hanging") << false;
    }
    void aHolderThatDoesNotAnswerIsWaitedForAsLongAsAQuit()
    {
        QFETCH(bool, closes);
        test::TimingsScope scope;
        timings().instanceReplyLimit = std::chrono::milliseconds(100);
        timings().quitWriteLimit = closes ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(100);
        const QString home = env.makeDir(QStringLiteral("holder %1").arg(QTest::currentDataTag()));
        auto holder = std::make_unique<SingleInstance>(QStringList{home});
        QCOMPARE(holder->claim(), SingleInstance::Claim::first);
        holder->stopListening();
        if (closes)
            QTimer::singleShot(std::chrono::milliseconds(500), this, [&holder] { holder.reset(); });
        SingleInstance start({home});
        if (closes) {
            QCOMPARE(start.claim(), SingleInstance::Claim::first);
            QVERIFY(!holder);
            return;
        }
        QCOMPARE(start.claim(), SingleInstance::Claim::unanswered);
        QCOMPARE(start.heldFolder(), QDir(home).canonicalPath());
        QVERIFY2(start.holder().contains(QString::number(::getpid())), qPrintable(start.holder()));
        holder.reset();
        QCOMPARE(start.claim(), SingleInstance::Claim::first);
    }

    // A holder whose quit waits for paid answers (longer than a start waits for an answer): the
    // start is shown its window once, waits while it says it is still quitting, and opens when it
    // has gone; the no-answer limit counts from its last answer.
    void aHolderThatWaitsForPaidAnswersIsWaitedForWhileItSaysSo()
    {
        test::TimingsScope scope;
        timings().instanceReplyLimit = std::chrono::milliseconds(100);
        timings().quitWriteLimit = std::chrono::milliseconds(200);
        const QString home = env.makeDir(QStringLiteral("quitting"));
        auto holder = std::make_unique<SingleInstance>(QStringList{home});
        QCOMPARE(holder->claim(), SingleInstance::Claim::first);
        holder->listen();
        holder->setQuitting();
        QSignalSpy raised(holder.get(), &SingleInstance::raiseRequested);
        // The paid answers take three times the start's whole limit, then the writes part of it.
        QTimer::singleShot(std::chrono::milliseconds(900), this, [&holder] { holder->stopListening(); });
        QTimer::singleShot(std::chrono::milliseconds(1000), this, [&holder, &raised] {
            QCOMPARE(raised.size(), 1);
            holder.reset();
        });
        SingleInstance start({home});
        QCOMPARE(start.claim(), SingleInstance::Claim::first);
        QVERIFY(!holder);
    }

    // The socket lives where its path is short and no other user can take its name: the session's
    // runtime folder when it is the user's alone, else a folder of the user's own (mode 0700) under
    // the temporary folder, or under /tmp when that path would be too long for a socket; a runtime
    // folder open to others, a link or a folder too long is passed over. The instance then answers.
    void theSocketIsShortAndPrivateToTheUser_data()
    {
        QTest::addColumn<int>("runtimeMode"); // -1: no runtime folder
        QTest::addColumn<int>("tempLength");
        QTest::addColumn<QString>("own"); // what is at <temp>/orvane-<uid> before: "", "open", "link"
        QTest::addColumn<QString>("expectedIn");
        QTest::newRow("runtime folder") << 0700 << 20 << QString() << QStringLiteral("runtime");
        QTest::newRow("runtime folder open to others") << 0755 << 20 << QString() << QStringLiteral("temp");
        QTest::newRow("no runtime folder") << -1 << 20 << QString() << QStringLiteral("temp");
        QTest::newRow("own folder left open") << -1 << 20 << QStringLiteral("open") << QStringLiteral("temp");
        QTest::newRow("a link in its place") << -1 << 20 << QStringLiteral("link") << QStringLiteral("/tmp");
        QTest::newRow("long temporary folder") << -1 << 120 << QString() << QStringLiteral("/tmp");
    }
    void theSocketIsShortAndPrivateToTheUser()
    {
        QFETCH(int, runtimeMode);
        QFETCH(int, tempLength);
        QFETCH(QString, own);
        QFETCH(QString, expectedIn);
        const QString base = env.makeDir(QStringLiteral("socket %1").arg(QTest::currentDataTag()));
        const QString runtime = base + QStringLiteral("/run");
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), mode_t(std::max(runtimeMode, 0)));
        QString temp = base + QStringLiteral("/t");
        temp += QString(std::max<qsizetype>(0, tempLength - temp.size()), QLatin1Char('x'));
        QDir().mkpath(temp);
        const QString ownFolder = temp + QStringLiteral("/orvane-%1").arg(::getuid());
        if (own == QStringLiteral("open")) {
            QDir().mkpath(ownFolder);
            ::chmod(QFile::encodeName(ownFolder).constData(), 0777);
        } else if (own == QStringLiteral("link")) {
            QVERIFY(QFile::link(base, ownFolder));
        }
        const EnvScope runtimeScope("XDG_RUNTIME_DIR", runtimeMode < 0 ? QString() : runtime);
        const EnvScope tempScope("TMPDIR", temp);

        const QString home = env.makeDir(QStringLiteral("home of %1").arg(QTest::currentDataTag()));
        const QString socket = SingleInstance::socketPath(home);
        QVERIFY2(QFile::encodeName(socket).size() <= 107, qPrintable(socket));
        const QString folder = QFileInfo(socket).path();
        const QString expected = expectedIn == QStringLiteral("runtime") ? runtime
                                 : expectedIn == QStringLiteral("temp")
                                     ? ownFolder
                                     : QStringLiteral("/tmp/orvane-%1").arg(::getuid());
        QCOMPARE(folder, expected);
        if (expectedIn != QStringLiteral("runtime"))
            QCOMPARE(modeOf(folder), 0700);

        SingleInstance first({home});
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        first.listen();
        SingleInstance second({home});
        QCOMPARE(second.claim(), SingleInstance::Claim::raised);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
