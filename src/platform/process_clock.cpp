#include "platform/process_clock.h"

#include <QElapsedTimer>
#include <QFile>

#include <ctime>
#if defined(Q_OS_LINUX)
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

} // namespace orv
