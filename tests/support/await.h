#pragma once

#include "platform/async.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace orv::test {

// Runs the event loop until `task` ends and gives its result, rethrowing its failure.
// (QCoro::waitFor swallows failures and then never returns.) Aborts after `timeoutMs`.
template <typename T> T await(QCoro::Task<T> task, int timeoutMs = 60000)
{
    struct State {
        QEventLoop loop;
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    } state;
    auto runner = [](QCoro::Task<T> t, State *s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        s->loop.quit();
    };
    runner(std::move(task), &state);
    if (!state.done) {
        QTimer::singleShot(timeoutMs, &state.loop, [&state] {
            if (!state.done)
                qFatal("test::await: task did not finish in time");
        });
        state.loop.exec();
    }
    if (state.error)
        std::rethrow_exception(state.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state.value);
}

// The text of the failure `task` ends with, or an empty text when it succeeds.
template <typename T> QString failureText(QCoro::Task<T> task, int timeoutMs = 120000)
{
    try {
        await(std::move(task), timeoutMs);
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}

// Runs the event loop until the work in flight has ended, all at once and twice in a row: no job
// of runOnWorker waiting to resume (on any pool, the stores' writers included), `working` (when
// given) false, and every event posted so far delivered. Delays still to come are not waited for.
// Aborts after `timeoutMs`.
inline void settle(const std::function<bool()> &working = {}, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Bounds each wait for the next event, so the deadline is looked at.
    QTimer wake;
    wake.start(10);
    int quietRounds = 0;
    while (quietRounds < 2) {
        if (deadline.hasExpired())
            qFatal("test::settle: work still running after %d ms", timeoutMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Events are delivered in the order they were posted: when this one arrives, all before it have.
        bool delivered = false;
        QMetaObject::invokeMethod(
            &wake, [&delivered] { delivered = true; }, Qt::QueuedConnection);
        while (!delivered)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (workerJobsInFlight() > 0 || (working && working())) {
            quietRounds = 0;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } else {
            ++quietRounds;
        }
    }
}

} // namespace orv::test
