#include "platform/process_clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace orv {

double millisSinceProcessStart()
{
#if defined(Q_OS_LINUX)
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command name, which is in parentheses and may hold blanks.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        timespec now{};
        if (fields.size() > 19 && clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
            const double startMs = fields[19].toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK));
            return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 - startMs;
        }
    }
#endif
    static QElapsedTimer fallback = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(fallback.nsecsElapsed()) / 1e6;
}

bool olderThanThisProcess(const QFileInfo &entry)
{
    // Two seconds of room: the start is known to a clock tick, a file's time to its file system.
    const QDateTime started = QDateTime::currentDateTime().addMSecs(-qint64(millisSinceProcessStart()) - 2000);
    return entry.lastModified() < started;
}

bool isLeftoverOfProcess(qint64 pid, const QFileInfo &entry)
{
    if (pid == QCoreApplication::applicationPid())
        return olderThanThisProcess(entry);
#ifdef Q_OS_UNIX
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return true;
    return ::kill(pid_t(pid), 0) != 0 && errno != EPERM;
#else
    return entry.lastModified().msecsTo(QDateTime::currentDateTime()) > qint64(24) * 3600 * 1000;
#endif
}

} // namespace orv
