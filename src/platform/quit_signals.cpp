#include "platform/quit_signals.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv {

namespace {

int g_signalFds[2] = {-1, -1};
// Read on the GUI thread only.
quint64 g_signalsRead = 0;

// Async-signal-safe: one byte into the socket, errno kept for the interrupted code.
void onSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalFds[0], &byte, 1);
    errno = saved;
}

} // namespace

quint64 terminationSignalsReceived()
{
    return g_signalsRead;
}

void quitOnTerminationSignals()
{
    if (g_signalFds[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) {
        console::print(QStringLiteral("[App] 无法接收终止信号: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // A burst of signals never blocks the handler: a full socket only drops bytes.
    ::fcntl(g_signalFds[0], F_SETFL, ::fcntl(g_signalFds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(g_signalFds[1], F_SETFL, ::fcntl(g_signalFds[1], F_GETFL) | O_NONBLOCK);

    auto *notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        const ssize_t got = ::read(g_signalFds[1], bytes, sizeof bytes);
        if (got <= 0)
            return;
        g_signalsRead += quint64(got);
        console::print(QStringLiteral("[App] 收到终止信号 %1，保存后退出").arg(int(bytes[0])));
        // As closing the window: the loop ends and main's quit path runs. Outside the loop (the
        // quit path's own waits) a later signal changes nothing.
        QCoreApplication::quit();
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored at start stays ignored: a background start leaves Ctrl+C to the
        // foreground job, and nohup keeps the run going when the terminal closes.
        struct sigaction inherited = {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace orv
