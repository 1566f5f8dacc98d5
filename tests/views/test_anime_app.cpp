#include "context/app_context.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "platform/quit_signals.h"
#include "rig/app_rig.h"
#include "services/app/settings.h"
#include "services/app/theme_manager.h"
#include "support/await.h"
#include "support/test_env.h"
#include "support/timings_scope.h"
#include "views/anime_app.h"
#include "views/kit/debounced_saves.h"
#include "views/kit/theme_styler.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace orv;

namespace {

// Set in the environment of a child run of this program: the folder of its stores.
constexpr char kQuitChildFolder[] = "ORVANE_TEST_QUIT_CHILD";
const QString kWaitingEdit = QStringLiteral("写到一半的故事");

// A whole run in a process of its own, as main runs it: a root holding an edit still waiting for
// its delay, the event loop until something ends it, then the quit path.
int runQuitChild(QApplication &app, const QString &folder)
{
    test::TestEnv env;
    test::TimingsScope scope;
    timings().textSaveDebounce = std::chrono::hours(1);
    AppContextOptions options;
    options.dataFolder = folder;
    options.documentsFolder = folder;
    options.secrets = std::make_unique<MemorySecretStore>();
    AppContext context(std::move(options));
    context.install();
    quitOnTerminationSignals();
    auto root = std::make_unique<AnimeApp>(context);
    auto *saves = new DebouncedSaves(
        [&context](const QString &, const QString &text) {
            startDetached(settings::storyInput.write(context.preferences(), text),
                          [](std::exception_ptr e) { console::print(errorText(e)); });
        },
        root.get());
    saves->schedule(QStringLiteral("story"), kWaitingEdit);
    root->show();
    QTimer::singleShot(0, [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    });
    const int rc = app.exec();
    finishRun(std::move(root), context);
    return rc;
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

    // Ctrl+C, a logout or `kill`: the run ends as a closed window ends it, with the waiting edit
    // stored and a clean exit code.
    void aTerminationSignalEndsTheRunAndStoresWhatWaits()
    {
        for (const int signal : {SIGTERM, SIGINT}) {
            QTemporaryDir folder;
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QLatin1String(kQuitChildFolder), folder.path());
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            QByteArray out;
            while (!out.contains("ready\n")) {
                QVERIFY2(child.waitForReadyRead(120000), child.readAllStandardError().constData());
                out += child.readAllStandardOutput();
            }
            QCOMPARE(::kill(pid_t(child.processId()), signal), 0);
            QVERIFY(child.waitForFinished(120000));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(QStringLiteral("signal %1").arg(signal)));
            QCOMPARE(child.exitCode(), 0);
            Preferences stored(folder.path() + QStringLiteral("/preferences.sqlite"));
            QCOMPARE(settings::storyInput.get(stored), kWaitingEdit);
        }
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (const QString folder = qEnvironmentVariable(kQuitChildFolder); !folder.isEmpty())
        return runQuitChild(app, folder);
    TestAnimeApp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_anime_app.moc"
