#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <exception>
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

} // namespace orv::test
