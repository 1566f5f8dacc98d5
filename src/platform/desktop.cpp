/*
 * Passes requests on to the desktop: opening addresses, showing a file in its folder, and using
 * the clipboard. showInFolder takes its route by platform, and only the D-Bus one waits for an
 * answer. The choosers and rememberIn are defaults for subclasses to override; here they finish at
 * once with nothing chosen or kept.
 */
#include "platform/desktop.h"

#include "platform/timings.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

namespace orv {

void Desktop::rememberIn(Preferences &) {}

bool Desktop::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

QCoro::Task<bool> Desktop::showInFolder(QString path)
{
    const QFileInfo info(path);
#if defined(Q_OS_WIN)
    // True here means that Explorer was started, not that it found the file. It needs backslashes
    // in the path, hence the native separators.
    co_return QProcess::startDetached(QStringLiteral("explorer.exe"),
                                      {QStringLiteral("/select,"), QDir::toNativeSeparators(info.absoluteFilePath())});
#elif defined(Q_OS_MACOS)
    co_return QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), info.absoluteFilePath()});
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        QDBusPendingCallWatcher answer(bus.asyncCall(call, int(timings().fileManagerReply.count())));
        // An answer that is already in needs no wait on the signal.
        if (!answer.isFinished())
            co_await qCoro(&answer, &QDBusPendingCallWatcher::finished);
        // A reply that takes longer than fileManagerReply arrives as an error too, so a silent
        // file manager also ends in opening the folder.
        if (!answer.isError())
            co_return true;
    }
    // No file manager that selects files: its folder is the next best thing.
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
#endif
}

// Without a window toolkit there is nothing to choose with; the views install dialogs.
QCoro::Task<QStringList> Desktop::chooseImageFiles(QString, bool)
{
    co_return QStringList{};
}
QCoro::Task<QString> Desktop::chooseFolder(QString)
{
    co_return QString{};
}

void Desktop::setClipboardText(const QString &text)
{
    // The cast gives null under a plain QCoreApplication, which has no clipboard, or with no
    // application at all; the text is then dropped.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(text);
}

QString Desktop::clipboardText()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return app->clipboard()->text();
    // Callers cannot tell a missing clipboard from an empty one.
    return {};
}

void Desktop::setClipboardImage(const QImage &image)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setImage(image);
}

} // namespace orv
