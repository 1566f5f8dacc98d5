#include "context/app_context.h"
#include "models/auto_mode_project.h"
#include "platform/async.h"
#include "platform/box_store.h"
#include "platform/console.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/single_instance.h"
#include "platform/sqlite_db.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/settings.h"
#include "support/await.h"
#include "support/test_env.h"
#include "support/timings_scope.h"
#include "views/anime_app.h"
#include "views/app_run.h"
#include "views/kit/debounced_saves.h"
#include "views/kit/first_paint.h"
#include "views/kit/plain_label.h"
#include "views/kit/theme_styler.h"
#include "views/start_refusal_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

using namespace orv;

namespace {

const QString kWaitingEdit = QStringLiteral("写到一半的故事");
const QString kProjectKey = QStringLiteral("project_launch1");

// A home for the application as a user starts it: its own standard folders, no session bus, and
// one auto-mode project stored indented (the application writes records compact, so a save at
// quit shows in the store). `tempLength` pads its temporary folder's path to that many bytes.
class LaunchedHome {
public:
    explicit LaunchedHome(int tempLength = 0)
    {
        m_temp = home() + QStringLiteral("/tmp");
        m_temp += QString(std::max<qsizetype>(0, tempLength - m_temp.size()), QLatin1Char('t'));
        for (const QString &folder : {home(), documents(), m_temp})
            QDir().mkpath(folder);
        BoxStore store(documents());
        Box *box = test::await(store.openBox(QString::fromLatin1(AutoModeProvider::boxName)));
        test::await(box->put(kProjectKey, seeded()));
    }

    QString home() const { return m_root.path() + QStringLiteral("/home"); }
    QString documents() const { return home() + QStringLiteral("/Documents"); }
    QString dataFolder() const { return home() + QStringLiteral("/.local/share/OrvaneAI"); }
    static QByteArray seeded()
    {
        return QByteArray::fromStdString(
            AutoModeProject(QStringLiteral("launch1"), QStringLiteral("退出测试")).toJson().dump(2));
    }
    std::optional<QByteArray> storedProject() const
    {
        BoxStore store(documents());
        return test::await(store.openBox(QString::fromLatin1(AutoModeProvider::boxName)))->get(kProjectKey);
    }

    // `dataHome`: another data folder's parent, the documents folder staying this home's.
    QProcessEnvironment environment(const QString &dataHome = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "ORVANE_EXIT_AFTER_SHOWN"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_DATA_HOME"),
                   dataHome.isEmpty() ? home() + QStringLiteral("/.local/share") : dataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), documents());
        env.insert(QStringLiteral("TMPDIR"), m_temp);
        return env;
    }

private:
    QTemporaryDir m_root;
    QString m_temp;
};

// Reads the process's output into `out` until it holds `text`; false when the process ends first
// or stays silent for minutes.
bool waitForOutput(QProcess &app, QByteArray &out, const char *text)
{
    while (!out.contains(text)) {
        if (!app.waitForReadyRead(120000))
            return false;
        out += app.readAll();
    }
    return true;
}

// Starts the application on the home and waits until it is up: the root shown and its projects
// loaded. Its output so far goes to `out`.
bool launchUntilUp(QProcess &app, const LaunchedHome &home, QByteArray &out)
{
    app.setProcessEnvironment(home.environment());
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(ORVANE_LAUNCHED_APP), {});
    return app.waitForStarted() && waitForOutput(app, out, "已加载 1 个项目");
}

// Another connection holding a store's write lock: a writer waiting on it (for an hour of busy
// wait) is a disk that does not answer. A thread of its own lets go after a minute at the latest,
// so a quit that waits for the writer ends, late, and is caught.
class HeldStore {
public:
    explicit HeldStore(const QString &path)
    {
        m_db.open(path);
        m_db.exec("BEGIN IMMEDIATE");
        m_releaser = std::thread([this] {
            std::unique_lock lock(m_mutex);
            m_lateRelease = !m_wake.wait_for(lock, std::chrono::minutes(1), [this] { return m_released; });
            m_db.exec("ROLLBACK");
        });
    }
    ~HeldStore() { release(); }

    // Lets go now; false when the minute had run out before.
    bool release()
    {
        if (m_releaser.joinable()) {
            {
                const std::lock_guard lock(m_mutex);
                m_released = true;
            }
            m_wake.notify_one();
            m_releaser.join();
        }
        return !m_lateRelease;
    }

private:
    SqliteDb m_db;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    bool m_lateRelease = false;
    std::thread m_releaser;
};

// A process's signal mask from its status line in the kernel's status file ("SigCgt:", "SigIgn:").
quint64 signalMask(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

// The three signals that end a run, each handled or ignored as a starting shell leaves it.
int g_ignoredAtStart = 0;
void setStartDispositions()
{
    sigset_t unblock;
    sigemptyset(&unblock);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(signal, signal == g_ignoredAtStart ? SIG_IGN : SIG_DFL);
        sigaddset(&unblock, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

} // namespace

class TestAnimeApp : public QObject {
    Q_OBJECT
    test::AppRig rig;

private Q_SLOTS:

    void onlyPausedInactiveAndDetachedSave()
    {
        AnimeApp root(rig.context());
        test::ConsoleCapture console;
        for (const char *state : {"inactive", "hidden", "paused", "resumed"})
            root._handleAppLifecycleChange(QString::fromLatin1(state));
        QStringList started;
        for (const auto &line : console.lines()) {
            if (line.startsWith(QStringLiteral("[AnimeApp] 应用生命周期变化: ")))
                started << line;
        }
        QCOMPARE(started, (QStringList{QStringLiteral("[AnimeApp] 应用生命周期变化: inactive，开始保存所有项目..."),
                                       QStringLiteral("[AnimeApp] 应用生命周期变化: paused，开始保存所有项目...")}));
        QTRY_VERIFY(!console.contains(QStringLiteral("保存所有项目失败")));
    }

    void themeChangeRestylesTheRunningWindow()
    {
        AnimeApp root(rig.context());
        root.resize(800, 600);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QCOMPARE(root.windowTitle(), QStringLiteral("OrvaneAI动漫制作"));
        // The first frame needs the palette only; the fonts and the sheet follow right after it.
        QTRY_COMPARE(qApp->styleSheet(), styleSheetFor(rig.context().theme().colors()));
        test::await(rig.context().theme().setTheme(QStringLiteral("ocean")));
        QCOMPARE(qApp->palette().color(QPalette::Window).rgba(), 0xFF0A1420u);
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("rgba(30,144,255,255)")));
        test::await(rig.context().theme().setTheme(QStringLiteral("default")));
        QCOMPARE(qApp->palette().color(QPalette::Window).rgba(), 0xFF0A0A14u);
    }

    // Ctrl+C, a logout, `kill` or the terminal closing: the application itself, launched on a home
    // of its own, ends its run as a closed window ends it (every project saved, a clean exit code);
    // a signal ignored at start stays ignored.
    void aTerminationSignalEndsTheRealRun_data()
    {
        QTest::addColumn<int>("ignoredAtStart");
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<int>("endedBy");
        QTest::newRow("SIGTERM") << 0 << QList<int>{SIGTERM} << int(SIGTERM);
        QTest::newRow("SIGINT") << 0 << QList<int>{SIGINT} << int(SIGINT);
        QTest::newRow("SIGHUP") << 0 << QList<int>{SIGHUP} << int(SIGHUP);
        QTest::newRow("background start") << int(SIGINT) << QList<int>{SIGINT, SIGTERM} << int(SIGTERM);
        QTest::newRow("nohup") << int(SIGHUP) << QList<int>{SIGHUP, SIGTERM} << int(SIGTERM);
    }
    void aTerminationSignalEndsTheRealRun()
    {
        QFETCH(int, ignoredAtStart);
        QFETCH(QList<int>, sent);
        QFETCH(int, endedBy);
        const LaunchedHome home;
        QProcess app;
        g_ignoredAtStart = ignoredAtStart;
        app.setChildProcessModifier(setStartDispositions);
        QByteArray out;
        QVERIFY2(launchUntilUp(app, home, out), out.constData());
        // Each signal is caught, but one ignored at start stays ignored.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            const quint64 bit = quint64(1) << (signal - 1);
            QCOMPARE(bool(signalMask(app.processId(), "SigCgt:") & bit), signal != ignoredAtStart);
            QCOMPARE(bool(signalMask(app.processId(), "SigIgn:") & bit), signal == ignoredAtStart);
        }
        for (const int signal : sent)
            QCOMPARE(::kill(pid_t(app.processId()), signal), 0);
        QVERIFY(app.waitForFinished(120000));
        out += app.readAll();
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, out.constData());
        QCOMPARE(app.exitCode(), 0);
        const QString said = QString::fromUtf8(out);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            QCOMPARE(said.contains(QStringLiteral("收到终止信号 %1，").arg(signal)), signal == endedBy);
        const auto stored = home.storedProject();
        QVERIFY(stored);
        QVERIFY2(*stored != LaunchedHome::seeded(), "the project was not saved at quit");
        QCOMPARE(parseJson(*stored).value("title", std::string()), std::string("退出测试"));
    }

    // The icon pressed twice: the second start on a home in use opens no store, asks the running
    // instance for its window and ends; the first keeps running. So does a start with another data
    // folder and the same documents folder, and one whose temporary folder is too long a path for
    // a socket. After a kill of the first, its locks and socket lock nobody out: a new start opens.
    void aSecondStartShowsTheRunningWindowAndEnds_data()
    {
        QTest::addColumn<int>("tempLength");
        QTest::addColumn<bool>("otherData");
        QTest::newRow("the same home") << 0 << false;
        QTest::newRow("another data folder, the same documents") << 0 << true;
        QTest::newRow("a temporary folder of 120 bytes") << 120 << false;
    }
    void aSecondStartShowsTheRunningWindowAndEnds()
    {
        QFETCH(int, tempLength);
        QFETCH(bool, otherData);
        const LaunchedHome home(tempLength);
        QProcess first;
        QByteArray firstOut;
        QVERIFY2(launchUntilUp(first, home, firstOut), firstOut.constData());

        QProcess second;
        second.setProcessEnvironment(home.environment(otherData ? home.home() + QStringLiteral("/other") : QString()));
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(ORVANE_LAUNCHED_APP), {});
        QVERIFY(second.waitForFinished(120000));
        const QString said = QString::fromUtf8(second.readAll());
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("已在运行")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("[AutoModeProvider]")), qPrintable(said));
        QVERIFY2(waitForOutput(first, firstOut, "再次启动的请求"), firstOut.constData());
        QVERIFY2(!firstOut.contains("无法监听"), firstOut.constData());
        QCOMPARE(first.state(), QProcess::Running);

        QCOMPARE(::kill(pid_t(first.processId()), SIGKILL), 0);
        QVERIFY(first.waitForFinished(120000));
        QProcess third;
        QByteArray thirdOut;
        QVERIFY2(launchUntilUp(third, home, thirdOut), thirdOut.constData());
        QCOMPARE(::kill(pid_t(third.processId()), SIGTERM), 0);
        QVERIFY(third.waitForFinished(120000));
        QCOMPARE(third.exitCode(), 0);
    }

    // A lock file no running instance holds (here one written on another computer, as in a home
    // restored from a backup) never keeps the user out: the start opens at once.
    void aLockNoInstanceHoldsLetsTheStartOpen()
    {
        const LaunchedHome home;
        for (const QString &folder : {home.dataFolder(), home.documents()}) {
            QDir().mkpath(folder);
            QFile lock(folder + QStringLiteral("/orvane.lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("4242\nOrvaneAI\nthe-old-computer\n");
        }
        QProcess app;
        QByteArray out;
        QVERIFY2(launchUntilUp(app, home, out), out.constData());
        QVERIFY2(!out.contains("等待"), out.constData());
        QCOMPARE(::kill(pid_t(app.processId()), SIGTERM), 0);
        QVERIFY(app.waitForFinished(120000));
        QCOMPARE(app.exitCode(), 0);
    }

    // A start right after a close: while the closing instance still writes (here its store is
    // held and the process stopped, for as long as the test needs), the new start waits for it
    // rather than give up, and opens once it has ended.
    void aStartRightAfterACloseOpensOnceTheCloseHasEnded()
    {
        const LaunchedHome home;
        QProcess closing;
        QByteArray closingOut;
        QVERIFY2(launchUntilUp(closing, home, closingOut), closingOut.constData());
        {
            // The quit's save waits on the store: the instance has stopped answering before it
            // saves, and then stops.
            HeldStore held(home.documents() + QStringLiteral("/orvane_boxes.sqlite"));
            QCOMPARE(::kill(pid_t(closing.processId()), SIGTERM), 0);
            QVERIFY2(waitForOutput(closing, closingOut, "开始保存所有项目"), closingOut.constData());
            QCOMPARE(::kill(pid_t(closing.processId()), SIGSTOP), 0);
        }
        QProcess next;
        next.setProcessEnvironment(home.environment());
        next.setProcessChannelMode(QProcess::MergedChannels);
        next.start(QStringLiteral(ORVANE_LAUNCHED_APP), {});
        QByteArray nextOut;
        const bool waited = next.waitForStarted() && waitForOutput(next, nextOut, "等待它结束");
        QCOMPARE(::kill(pid_t(closing.processId()), SIGCONT), 0);
        QVERIFY2(waited, nextOut.constData());
        QVERIFY(closing.waitForFinished(120000));
        QCOMPARE(closing.exitCode(), 0);
        QVERIFY2(waitForOutput(next, nextOut, "已加载 1 个项目"), nextOut.constData());
        QCOMPARE(::kill(pid_t(next.processId()), SIGTERM), 0);
        QVERIFY(next.waitForFinished(120000));
        QCOMPARE(next.exitCode(), 0);
    }

    // A start that cannot open (its home held by an instance that never answers, here this test
    // holding the locks; a data folder that cannot be made) ends with 1 and says why on the
    // console and, where there is a display, in a window: a start from the desktop has no console.
    void aStartThatCannotOpenSaysWhyInAWindow_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("display");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the holder does not answer")
            << true << true << QStringLiteral("它既没有回应也没有在 13 秒内退出");
        QTest::newRow("no data folder") << false << true << QStringLiteral("无法启动: 无法创建数据目录 ");
        QTest::newRow("no data folder, no display") << false << false << QStringLiteral("无法创建数据目录 ");
    }
    void aStartThatCannotOpenSaysWhyInAWindow()
    {
        QFETCH(bool, held);
        QFETCH(bool, display);
        QFETCH(QString, reason);
        const LaunchedHome home;
        SingleInstance holder({home.dataFolder(), home.documents()});
        // A file where the data folder's parent would be.
        const QString notAFolder = home.home() + QStringLiteral("/not-a-folder");
        if (held) {
            QCOMPARE(holder.claim(), SingleInstance::Claim::first);
        } else {
            QFile file(notAFolder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env = home.environment(held ? QString() : notAFolder);
        env.insert(QStringLiteral("ORVANE_EXIT_AFTER_SHOWN"), QStringLiteral("1"));
        if (!display) {
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QLatin1String(name));
        }
        QProcess start;
        start.setProcessEnvironment(env);
        start.setProcessChannelMode(QProcess::MergedChannels);
        start.start(QStringLiteral(ORVANE_LAUNCHED_APP), {});
        QVERIFY(start.waitForFinished(120000));
        const QString said = QString::fromUtf8(start.readAll());
        QVERIFY2(start.exitStatus() == QProcess::NormalExit && start.exitCode() == 1, qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("❌ [App] ")) && said.contains(reason), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("first window shown")) == display, qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("[AutoModeProvider]")), qPrintable(said));
    }

    // The window of a start that cannot open shows the reason whole, as plain text, until closed.
    void theStartRefusalWindowShowsTheReasonUntilClosed()
    {
        const QString reason =
            QStringLiteral("/home/<b>用户</b>/.local/share/OrvaneAI 正被另一个 OrvaneAI（进程 42）使用");
        StartRefusalWindow window(reason);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.reason()->text(), reason);
        ORV_VERIFY_ACCESSIBLE(&window);
        QTest::mouseClick(window.closeButton(), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    // A store whose writer never answers (the disk hangs): the quit waits for nothing past its
    // limit, not for the projects' save, the chains of writes or the writers, and says what it
    // left unwritten; the context's end does not wait either.
    void aStoreThatDoesNotAnswerCutsTheQuitAtItsLimit_data()
    {
        QTest::addColumn<bool>("boxes");
        QTest::newRow("preferences") << false;
        QTest::newRow("box store, the projects' save") << true;
    }
    void aStoreThatDoesNotAnswerCutsTheQuitAtItsLimit()
    {
        QFETCH(bool, boxes);
        test::TimingsScope scope;
        timings().storeBusyWait = std::chrono::hours(1);
        timings().quitWriteLimit = std::chrono::milliseconds(300);
        const QString folder = rig.env().makeDir(boxes ? QStringLiteral("held-boxes") : QStringLiteral("held-prefs"));
        AppContextOptions options;
        options.dataFolder = folder;
        options.documentsFolder = folder;
        options.secrets = std::make_unique<MemorySecretStore>();
        auto context = std::make_unique<AppContext>(std::move(options));
        test::await(context->autoMode().initialize());
        const QString id = test::await(context->autoMode().createNewProject(QStringLiteral("退出时的项目")));
        auto root = std::make_unique<AnimeApp>(*context);
        test::settle();
        HeldStore held(boxes ? context->boxes().path() : folder + QStringLiteral("/preferences.sqlite"));
        if (!boxes)
            startDetached(settings::storyInput.write(context->preferences(), kWaitingEdit));
        test::ConsoleCapture console;
        QVERIFY(!finishRun(std::move(root), *context));
        context.reset();
        QVERIFY2(held.release(), "the quit waited for the store");
        QVERIFY2(console.contains(QStringLiteral("未写入磁盘")), qPrintable(console.text()));
        QVERIFY2(
            console.contains(boxes ? QStringLiteral("lumora_auto_mode_v2/project_") + id : settings::storyInput.name()),
            qPrintable(console.text()));
        QCOMPARE(console.contains(QStringLiteral("退出前保存所有项目未能在时限内完成")), boxes);
        // Once the store answers, the writer let go ends its write into nothing.
        test::settle();
    }

    // After the loop, the quit path ends the root before the context: its screens pass on the
    // edits still waiting for their delay.
    void finishRunPassesOnTheRootsWaitingEdits()
    {
        test::TimingsScope scope;
        timings().textSaveDebounce = std::chrono::hours(1);
        auto root = std::make_unique<AnimeApp>(rig.context());
        auto *saves = new DebouncedSaves(
            [this](const QString &, const QString &text) {
                startDetached(settings::storyInput.write(rig.context().preferences(), text));
            },
            root.get());
        saves->schedule(QStringLiteral("story"), kWaitingEdit);
        finishRun(std::move(root), rig.context());
        QCOMPARE(settings::storyInput.get(rig.context().preferences()), kWaitingEdit);
    }

    // A quit right after the landing column's first paint, the auto mode still loading its
    // projects: the quit lets the loads come back and end; none is left waiting for a loop that no
    // longer runs.
    void aQuitDuringTheLoadsLetsThemEnd()
    {
        const QString folder = rig.env().makeDir(QStringLiteral("quit-during-loads"));
        {
            BoxStore store(folder);
            Box *box = test::await(store.openBox(QString::fromLatin1(AutoModeProvider::boxName)));
            test::await(box->put(kProjectKey, LaunchedHome::seeded()));
        }
        AppContextOptions options;
        options.dataFolder = folder;
        options.documentsFolder = folder;
        options.secrets = std::make_unique<MemorySecretStore>();
        auto context = std::make_unique<AppContext>(std::move(options));
        auto root = std::make_unique<AnimeApp>(*context);
        root->resize(1280, 800);
        root->show();
        bool columnPainted = false;
        afterFirstPaintOf(root.get(), QStringLiteral("enterGallery"), [&columnPainted] { columnPainted = true; });
        QVERIFY(QTest::qWaitFor([&columnPainted] { return columnPainted; }));
        QVERIFY(finishRun(std::move(root), *context));
        QCOMPARE(workerJobsInFlight(), 0);
        QVERIFY(context->autoMode().allProjects().size() == 1);
        context.reset();
        test::settle();
    }

    // A quit during start-up: the quit path's waits finish the loads, and start-up builds no window
    // over the services that are ending.
    void startUpGoesNoFurtherOnceTheRunHasEnded()
    {
        const QString folder = rig.env().makeDir(QStringLiteral("quit-during-start-up"));
        AppContextOptions options;
        options.dataFolder = folder;
        options.documentsFolder = folder;
        options.secrets = std::make_unique<MemorySecretStore>();
        auto context = std::make_unique<AppContext>(std::move(options));
        AppRun run(*context);
        run.start();
        std::unique_ptr<AnimeApp> root = run.end();
        QVERIFY(!root);
        finishRun(std::move(root), *context);
        context.reset();
        test::settle();
        QVERIFY(!run.root());
        for (QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<AnimeApp *>(widget));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestAnimeApp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_anime_app.moc"
