#pragma once

#include "platform/console.h"
#include "platform/errors.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>

namespace orv {

namespace detail {
// Resumes the awaiting coroutine on the thread that awaited, through that thread's event loop.
QObject *threadAnchor();
void workerJobStarted();
void workerJobEnded();

struct WorkerAwaiter {
    QThreadPool *pool;
    std::function<void()> job;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QPointer<QObject> anchor = threadAnchor();
        workerJobStarted();
        pool->start([job = std::move(job), handle, anchor]() mutable {
            job();
            if (!anchor) {
                workerJobEnded();
                return;
            }
            QMetaObject::invokeMethod(
                anchor.data(),
                [handle] {
                    workerJobEnded();
                    handle.resume();
                },
                Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}
};
} // namespace detail

// Jobs of runOnWorker whose coroutine has not resumed yet, on every pool: tests wait for none.
int workerJobsInFlight();

// Runs `fn` on a worker of `pool` (the global pool by default) and resumes the awaiting coroutine
// on its own thread with the result; a failure inside `fn` is rethrown there.
template <typename Fn> auto runOnWorker(Fn fn, QThreadPool *pool = nullptr) -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using R = std::invoke_result_t<Fn>;
    if (!pool)
        pool = QThreadPool::globalInstance();
    if constexpr (std::is_void_v<R>) {
        auto error = std::make_shared<std::exception_ptr>();
        // Named, not a temporary: GCC 12 mishandles temporaries with captures in co_await.
        detail::WorkerAwaiter awaiter{pool, [fn = std::move(fn), error]() mutable {
                                          try {
                                              fn();
                                          } catch (...) {
                                              *error = std::current_exception();
                                          }
                                      }};
        co_await awaiter;
        if (*error)
            std::rethrow_exception(*error);
    } else {
        auto out = std::make_shared<std::variant<std::monostate, R, std::exception_ptr>>();
        detail::WorkerAwaiter awaiter{pool, [fn = std::move(fn), out]() mutable {
                                          try {
                                              out->template emplace<1>(fn());
                                          } catch (...) {
                                              out->template emplace<2>(std::current_exception());
                                          }
                                      }};
        co_await awaiter;
        if (out->index() == 2)
            std::rethrow_exception(std::get<2>(*out));
        co_return std::move(std::get<1>(*out));
    }
}

using ErrorHandler = std::function<void(std::exception_ptr)>;

namespace detail {
QCoro::Task<> runDetached(QCoro::Task<> task, ErrorHandler onError);
}

// Starts a task without waiting for it; its failure goes to `onError`, or to the console when none
// is given. Never lets a failure vanish.
void startDetached(QCoro::Task<> task, ErrorHandler onError = {});

// For the moments outside the running event loop (before it starts, after it has ended): runs its
// events, user input aside, until `done` holds or `deadline` passes; false when time ran out first.
// Without an application object it only asks `done`.
bool runEventsUntil(const std::function<bool()> &done, QDeadlineTimer deadline);

// Sleeps on the event loop.
inline QCoro::Task<> delay(std::chrono::milliseconds ms)
{
    co_await QCoro::sleepFor(ms);
}

namespace detail {
// Resumes after `ms`, or at once when `owner` is destroyed (its guard then reads null).
class OwnedDelay {
public:
    OwnedDelay(std::chrono::milliseconds ms, const QObject *owner) : m_ms(ms), m_owner(owner) {}
    OwnedDelay(const OwnedDelay &) = delete;
    OwnedDelay &operator=(const OwnedDelay &) = delete;

    bool await_ready() const noexcept { return !m_owner; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}

private:
    void finish();

    std::chrono::milliseconds m_ms;
    QPointer<const QObject> m_owner;
    std::coroutine_handle<> m_handle;
    // Dies with the wait: a time-out or an end that comes later finds nothing.
    std::unique_ptr<QObject> m_receiver;
};
} // namespace detail

// Sleeps on the event loop until `ms` have passed or `owner` ends, whichever comes first: a
// coroutine of `owner` waiting across its end (a quit) resumes to its guard instead of being left
// suspended for good.
inline QCoro::Task<> delay(std::chrono::milliseconds ms, const QObject *owner)
{
    detail::OwnedDelay wait(ms, owner);
    co_await wait;
}

} // namespace orv

// After a co_await, stop when the owner is gone: `pointer` is a QPointer to the screen or service
// whose members the coroutine goes on to touch (workers, timers and store writes resume a
// coroutine whatever has ended meanwhile). A coroutine with a result gives the value named after
// it, for example ORV_GUARD(self, std::nullopt); its caller checks its own guard before using it.
// One statement: an `else` after it belongs to the caller's own `if`.
#define ORV_GUARD(pointer, ...)                                                                                        \
    do {                                                                                                               \
        if (!(pointer))                                                                                                \
            co_return __VA_ARGS__;                                                                                     \
    } while (false)
