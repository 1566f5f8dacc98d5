#include "platform/async.h"

#include <atomic>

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

} // namespace orv
