#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <concepts>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace orv {

namespace detail {

template <typename Signal> struct SignalShape;
template <typename C, typename... A> struct SignalShape<void (C::*)(A...)> {
    using Sender = C;
    using Args = std::tuple<std::remove_cvref_t<A>...>;
};

// What a wait gives: an empty tuple for a signal without arguments, the value of one, a tuple of several.
template <typename Args> struct SignalValue {
    using type = Args;
};
template <typename T> struct SignalValue<std::tuple<T>> {
    using type = T;
};

struct AcceptAny {
    template <typename... A> bool operator()(const A &...) const { return true; }
};

template <typename Signal, typename Accept> class SignalAwaiter {
    using Shape = SignalShape<Signal>;

public:
    using Value = typename SignalValue<typename Shape::Args>::type;

    SignalAwaiter(const typename Shape::Sender *sender, Signal signal, Accept accept,
                  std::optional<std::chrono::milliseconds> timeout)
        : m_sender(sender), m_signal(signal), m_accept(std::move(accept)), m_timeout(timeout)
    {
    }
    SignalAwaiter(const SignalAwaiter &) = delete;
    SignalAwaiter &operator=(const SignalAwaiter &) = delete;

    bool await_ready() const noexcept { return !m_sender; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        // Lives in the awaiting thread and dies with this awaiter: a call queued for a wait that
        // has ended (a second emission, the sender's end, the time-out) is dropped with it.
        m_receiver = std::make_unique<QObject>();
        connectSignal(static_cast<typename Shape::Args *>(nullptr));
        QObject::connect(
            m_sender.data(), &QObject::destroyed, m_receiver.get(), [this] { finish(); }, Qt::QueuedConnection);
        if (m_timeout) {
            auto *timer = new QTimer(m_receiver.get());
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, m_receiver.get(), [this] { finish(); });
            timer->start(*m_timeout);
        }
    }
    std::optional<Value> await_resume() { return std::move(m_value); }

private:
    template <typename... A> void connectSignal(std::tuple<A...> *)
    {
        // Queued: the awaiting coroutine never resumes inside the sender's emission.
        QObject::connect(
            m_sender.data(), m_signal, m_receiver.get(),
            [this](const A &...args) {
                // A sender gone meanwhile ends the wait with nothing (its own call follows):
                // `accept` may read the sender's state.
                if (m_done || !m_sender || !m_accept(args...))
                    return;
                if constexpr (sizeof...(A) == 1)
                    m_value.emplace(args...);
                else
                    m_value.emplace(std::tuple<A...>(args...));
                finish();
            },
            Qt::QueuedConnection);
    }
    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        // Resuming may end the awaiting frame, this awaiter and its receiver with it.
        std::exchange(m_handle, {}).resume();
    }

    QPointer<const typename Shape::Sender> m_sender;
    Signal m_signal;
    Accept m_accept;
    std::optional<std::chrono::milliseconds> m_timeout;
    std::optional<Value> m_value;
    std::coroutine_handle<> m_handle;
    bool m_done = false;
    std::unique_ptr<QObject> m_receiver;
};

// Asked through is_invocable, not by calling std::apply, whose deduced return type would make a
// timeout passed in the filter's place a hard error instead of a rejected overload.
template <typename Accept, typename Args> struct AcceptsArgs : std::false_type {};
template <typename Accept, typename... A>
struct AcceptsArgs<Accept, std::tuple<A...>> : std::bool_constant<std::is_invocable_r_v<bool, Accept &, const A &...>> {
};

template <typename Signal, typename Accept>
concept SignalFilter = AcceptsArgs<Accept, typename SignalShape<Signal>::Args>::value;

} // namespace detail

// The one way to wait for a signal: `co_await awaitSignal(sender, &Class::signal)` resumes once,
// from the event loop, after the next emission, with its argument (one), a tuple (several) or an
// empty tuple (none). It gives std::nullopt when the sender is gone (or already was, or went
// before an emission's call was delivered) or the time-out passed. Nothing is left behind when
// the wait ends: later emissions and calls already queued find nothing to resume.
template <typename Signal>
auto awaitSignal(const typename detail::SignalShape<Signal>::Sender *sender, Signal signal,
                 std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    return detail::SignalAwaiter<Signal, detail::AcceptAny>(sender, signal, {}, timeout);
}

// The same, resuming at the first emission whose arguments `accept` takes. It is asked when the
// queued call runs, so a condition on state sees the state of that moment.
template <typename Signal, typename Accept>
    requires detail::SignalFilter<Signal, Accept>
auto awaitSignal(const typename detail::SignalShape<Signal>::Sender *sender, Signal signal, Accept accept,
                 std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    return detail::SignalAwaiter<Signal, Accept>(sender, signal, std::move(accept), timeout);
}

} // namespace orv
