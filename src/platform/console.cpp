/*
 * Sends lines to standard output or an installed sink, and prints caught exceptions as such lines.
 * One mutex guards both the sink and the output, so single lines stay whole across threads. The
 * printCaught functions call print() once per line, so another thread's line may fall between
 * theirs.
 */
#include "platform/console.h"

#include "platform/errors.h"

#include <QMutex>

#include <cstdio>

namespace orv::console {

namespace {
QMutex &sinkMutex()
{
    static QMutex mutex;
    return mutex;
}
Sink &currentSink()
{
    static Sink sink;
    return sink;
}
} // namespace

void print(const QString &line)
{
    QMutexLocker lock(&sinkMutex());
    // The sink runs with the mutex held, so it must not call print() or setSink() itself: it would
    // deadlock.
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex());
    currentSink() = std::move(sink);
}

void printCaught(const QString &headline, const std::exception_ptr &error)
{
    print(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] ") + headline + errorDetails(error));
    print(QStringLiteral("📍 [Stack Trace]: ") + errorTrace(error));
}

void printCaughtDetailed(const QString &headline, const std::exception_ptr &error)
{
    print(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] ") + headline);
    print(QStringLiteral("❌ [Error Details]: ") + errorDetails(error));
    print(QStringLiteral("📍 [Stack Trace]: ") + errorTrace(error));
}

} // namespace orv::console
