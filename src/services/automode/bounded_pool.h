#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>

namespace orv {

// At most `capacity` holders at a time; the others wait in the order they asked. While anybody
// waits, a timer runs that restarts at every new waiter and every release; when it fires, every
// waiter fails with a TimeoutError.
class BoundedPool : public QObject {
public:
    explicit BoundedPool(int capacity, std::chrono::milliseconds timeout, QObject *parent = nullptr);
    ~BoundedPool() override;

    // Completes when a slot is held; give it back with release().
    QCoro::Task<> acquire();
    void release();

    int held() const { return m_held; }
    int waiting() const { return int(m_waiters.size()); }

    // Gives the slot back when it goes, whatever happens in between.
    class Slot {
    public:
        explicit Slot(std::shared_ptr<BoundedPool> pool) : m_pool(std::move(pool)) {}
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        ~Slot()
        {
            if (m_pool)
                m_pool->release();
        }

    private:
        std::shared_ptr<BoundedPool> m_pool;
    };

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        std::exception_ptr error;
        bool granted = false;
    };
    struct Awaiter {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { waiter->handle = h; }
        void await_resume() const noexcept {}
    };
    void resumeLater(std::shared_ptr<Waiter> waiter);
    void restartTimer();
    void expire();

    int m_capacity;
    int m_held = 0;
    std::chrono::milliseconds m_timeout;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
    QTimer m_timer;
};

} // namespace orv
