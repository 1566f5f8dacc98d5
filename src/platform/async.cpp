#include "platform/async.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <utility>

namespace orv {

namespace {
std::atomic<int> g_workerJobs{0};
}

int workerJobsInFlight()
{
    return g_workerJobs.load();
}

namespace detail {
void workerJobStarted()
{
    ++g_workerJobs;
}

void workerJobEnded()
{
    --g_workerJobs;
}

QObject *threadAnchor()
{
    // One object per thread that awaits; it lives in, and is deleted with, that thread.
    thread_local QObject *anchor = new QObject;
    return anchor;
}

void OwnedDelay::await_suspend(std::coroutine_handle<> handle)
{
    m_handle = handle;
    m_receiver = std::make_unique<QObject>();
    auto *timer = new QTimer(m_receiver.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, m_receiver.get(), [this] { finish(); });
    // Direct: the owner's destructor is the last chance, an event loop may never run again.
    QObject::connect(
        m_owner.data(), &QObject::destroyed, m_receiver.get(), [this] { finish(); }, Qt::DirectConnection);
    timer->start(m_ms);
}

void OwnedDelay::finish()
{
    // Resuming may end the awaiting frame, this wait and its receiver with it.
    if (m_handle)
        std::exchange(m_handle, {}).resume();
}

QCoro::Task<> runDetached(QCoro::Task<> task, ErrorHandler onError)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (onError)
            onError(std::current_exception());
        else
            console::printCaught(QStringLiteral("后台任务失败: "), std::current_exception());
    }
}
} // namespace detail

void startDetached(QCoro::Task<> task, ErrorHandler onError)
{
    // The wrapper runs on after its Task handle is dropped here.
    detail::runDetached(std::move(task), std::move(onError));
}

bool runEventsUntil(const std::function<bool()> &done, QDeadlineTimer deadline)
{
    if (done())
        return true;
    if (!QCoreApplication::instance())
        return false;
    // Wakes the wait below when the time is up; armed again when it fired early (a coarse timer
    // may), or the wait would sleep on until some other event.
    QTimer limit;
    limit.setSingleShot(true);
    while (!done() && !deadline.hasExpired()) {
        if (!deadline.isForever() && !limit.isActive())
            limit.start(std::chrono::milliseconds(deadline.remainingTime()));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
}

} // namespace orv
