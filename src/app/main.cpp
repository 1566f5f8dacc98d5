#include "context/app_context.h"
#include "context/app_startup.h"
#include "platform/box_store.h"
#include "platform/console.h"
#include "platform/env_file.h"
#include "platform/errors.h"
#include "platform/process_clock.h"
#include "platform/quit_signals.h"
#include "platform/single_instance.h"
#include "services/app/theme_manager.h"
#include "views/anime_app.h"
#include "views/app_run.h"
#include "views/kit/first_paint.h"
#include "views/kit/font_config.h"
#include "views/kit/theme_styler.h"
#include "views/kit/window_desktop.h"
#include "views/start_refusal_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Resident memory of this process (VmRSS now, VmHWM at its peak), from the kernel's status file;
// 0 where there is none.
qint64 residentKiB(const char *field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// What the idle process holds after the start-up work has settled, then the end of the run.
void leaveOrReportIdle()
{
    if (!qEnvironmentVariableIsSet("ORVANE_REPORT_IDLE_MEMORY")) {
        qApp->quit();
        return;
    }
    QTimer::singleShot(1500, qApp, [] {
        orv::console::print(
            QStringLiteral("[Startup] idle memory %1 KiB, peak %2 KiB").arg(residentKiB()).arg(residentKiB("VmHWM:")));
        qApp->quit();
    });
}

// For the benchmark and the tests that launch the program: report when the first frame of the
// window is painted, then leave; with ORVANE_EXIT_AFTER_SHOWN=column, leave once the landing
// column (its button) has been painted too.
void reportFirstFrame(QWidget &root)
{
    const bool toColumn = qEnvironmentVariable("ORVANE_EXIT_AFTER_SHOWN") == QLatin1String("column");
    orv::afterFirstPaint(&root, [toColumn] {
        orv::console::print(
            QStringLiteral("[Startup] first window shown after %1 ms").arg(qRound(orv::millisSinceProcessStart())));
        if (!toColumn)
            leaveOrReportIdle();
    });
    if (toColumn) {
        orv::afterFirstPaintOf(&root, QStringLiteral("enterGallery"), [] {
            orv::console::print(QStringLiteral("[Startup] landing column painted after %1 ms")
                                    .arg(qRound(orv::millisSinceProcessStart())));
            leaveOrReportIdle();
        });
    }
}

// Whether a window can be shown: a start from a terminal without one says why there alone.
bool hasDisplay()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("DISPLAY");
}

// A start that ends before opening anything says why on the console and in a small window until
// the user closes it: a start from the desktop has no console to read. The stores stay closed, so
// the window has the first theme's colours.
int refuseStart(int &argc, char **argv, const QString &consoleLine, const QString &reason)
{
    orv::console::print(consoleLine);
    if (!hasDisplay())
        return 1;
    QApplication app(argc, argv);
    orv::quitOnTerminationSignals();
    QApplication::setApplicationDisplayName(QStringLiteral("OrvaneAI动漫制作"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    orv::applyTheme(app, orv::AnimeColorScheme::forTheme({}));
    orv::StartRefusalWindow window(reason);
    window.show();
    if (qEnvironmentVariableIsSet("ORVANE_EXIT_AFTER_SHOWN"))
        reportFirstFrame(window);
    app.exec();
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The standard folders are named after the application.
    QApplication::setApplicationName(QStringLiteral("OrvaneAI"));
    // One instance per home, settled before anything else: a second one would write back what it
    // read at start over the first one's work, and a start that only brings the running window
    // forward sets up no toolkit.
    orv::AppContextOptions options;
    options.dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    options.documentsFolder = orv::BoxStore::defaultFolder();
    orv::SingleInstance instance({options.dataFolder, options.documentsFolder});
    const orv::SingleInstance::Claim claim = instance.claim();
    switch (claim) {
    case orv::SingleInstance::Claim::first:
        break;
    case orv::SingleInstance::Claim::raised:
        orv::console::print(
            QStringLiteral("[App] OrvaneAI 已在运行 (使用 %1)，已显示已打开的窗口").arg(instance.heldFolder()));
        return 0;
    case orv::SingleInstance::Claim::unanswered:
    case orv::SingleInstance::Claim::failed: {
        const QString reason = instance.refusal(claim);
        return refuseStart(argc, argv, QStringLiteral("❌ [App] ") + reason, reason);
    }
    }

    // The font configuration takes about 10 ms to read and the root's sheet waits for it before the
    // first frame: read beside the toolkit's and the stores' set-up.
    orv::startReadingFontConfig();
    QApplication app(argc, argv);
    // Ctrl+C, a logout, `kill` or the terminal closing end the run as closing the window does.
    orv::quitOnTerminationSignals();
    QApplication::setApplicationDisplayName(QStringLiteral("OrvaneAI动漫制作"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    instance.listen();

    QApplication::setStyle(QStringLiteral("Fusion"));
    // The file and folder dialogs speak the interface's language.
    if (!orv::loadToolkitTranslations())
        orv::console::print(QStringLiteral("[App] 未找到 Qt 的中文翻译，系统对话框将显示英文"));
    // Every service, on the standard folders; they end in reverse order when main returns. A store
    // that is busy or damaged beyond moving aside stops the start with its reason.
    options.desktop = std::make_unique<orv::WindowDesktop>();
    std::unique_ptr<orv::AppContext> context;
    try {
        context = std::make_unique<orv::AppContext>(std::move(options));
    } catch (...) {
        orv::console::print(QStringLiteral("❌ [App Init] 无法启动: ") + orv::errorText(std::current_exception()));
        return 1;
    }
    context->install();
    orv::applyPalette(app, context->theme().colors());

    try {
        orv::AppStartup::loadEnvironment(*context, orv::AppStartup::envFilePath());
    } catch (...) {
        // Without the back end's address and key the application cannot run: say so and leave.
        orv::console::print(QStringLiteral("❌ [App Init] 无法启动: ") + orv::errorText(std::current_exception()));
        return 1;
    }

    int rc = 0;
    bool written = true;
    {
        // The root lives in the run, which ends before the context and the application object.
        orv::AppRun run(*context);
        QObject::connect(&instance, &orv::SingleInstance::raiseRequested, &run, &orv::AppRun::showWindowAgain);
        run.start(qEnvironmentVariableIsSet("ORVANE_EXIT_AFTER_SHOWN") ? reportFirstFrame
                                                                       : std::function<void(orv::AnimeApp &)>());
        rc = app.exec();
        // A start while the quit waits for paid answers is shown the waiting window and then waits
        // for the lock; once the writes begin it waits without being answered.
        instance.setQuitting();
        written = orv::finishRun(run.end(), *context, [&instance] { instance.stopListening(); });
    }
    const QDeadlineTimer deadline = context->quitDeadline();
    context.reset();
    // The application object's end waits for the worker pool, where a write to a folder that
    // never answers may still be running: past the quit's limit the process ends without it.
    if (!written || !QThreadPool::globalInstance()->waitForDone(int(qMax<qint64>(0, deadline.remainingTime())))) {
        // A store's writer or a worker did not answer in time: the rest of the teardown could
        // wait on it too.
        std::fflush(stdout);
        std::_Exit(rc);
    }
    return rc;
}
