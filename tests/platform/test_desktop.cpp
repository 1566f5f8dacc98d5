// The desktop seam against a private session bus with a file manager of the test's own: showing a
// file in its folder asks the file manager without holding the event loop, and falls back to the
// folder when the file manager refuses or does not answer in time.
#include "platform/desktop.h"
#include "platform/timings.h"
#include "support/await.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

// Holds every ShowItems call until the test answers it.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QDBusMessage> held;
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &, const QDBusMessage &message)
    {
        shown << uris;
        message.setDelayedReply(true);
        held << message;
    }
};

// Where QDesktopServices was asked to go instead.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

class TestDesktop : public QObject {
    Q_OBJECT
    test::TestEnv env;
    QProcess bus;
    FakeFileManager fileManager;
    OpenedUrls opened;
    QString file;

    QDBusConnection managerBus() const { return QDBusConnection(QStringLiteral("fileManager")); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("no dbus-daemon to run a private session bus");
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY(bus.canReadLine());
        const QByteArray address = bus.readLine().trimmed();
        // Before anything asks for the session bus: it is read once per process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection manager =
            QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fileManager"));
        QVERIFY(manager.isConnected());
        QVERIFY(manager.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        QVERIFY(manager.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        file = env.makeDir(QStringLiteral("videos")) + QStringLiteral("/clip.mp4");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fileManager"));
        bus.kill();
        bus.waitForFinished();
    }
    void init()
    {
        fileManager.held.clear();
        fileManager.shown.clear();
        opened.urls.clear();
    }

    // The call is out while the loop goes on (the file manager, on this thread, receives it);
    // the answer, when it comes, says whether the file was shown.
    void theLoopGoesOnWhileTheFileManagerAnswers_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("shown") << false;
        QTest::newRow("refused: its folder instead") << true;
    }
    void theLoopGoesOnWhileTheFileManagerAnswers()
    {
        QFETCH(bool, refused);
        Desktop desktop;
        QCoro::Task<bool> shown = desktop.showInFolder(file);
        QTRY_COMPARE(fileManager.held.size(), 1);
        QCOMPARE(fileManager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
        QVERIFY(!shown.isReady());
        const QDBusMessage call = fileManager.held.takeFirst();
        managerBus().send(refused ? call.createErrorReply(QDBusError::Failed, QStringLiteral("no"))
                                  : call.createReply());
        QVERIFY(test::await(std::move(shown)));
        QCOMPARE(opened.urls,
                 refused ? QList<QUrl>{QUrl::fromLocalFile(QFileInfo(file).absolutePath())} : QList<QUrl>{});
    }

    // A file manager that never answers counts as none once its time is up.
    void noAnswerInTimeOpensTheFolder()
    {
        test::TimingsScope scope;
        timings().fileManagerReply = 200ms;
        Desktop desktop;
        QVERIFY(test::await(desktop.showInFolder(file)));
        QCOMPARE(fileManager.held.size(), 1);
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(file).absolutePath())});
    }
};

QTEST_GUILESS_MAIN(TestDesktop)
#include "test_desktop.moc"
