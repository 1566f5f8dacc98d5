/*
 * Hands out a fixed number of slots to coroutines in the order they ask. A caller either takes a
 * free slot at once or queues a shared waiter and suspends; release() passes freed slots to the
 * front of the queue, and expire() fails the whole queue. Both wake waiters through resumeLater(),
 * and one single-shot timer serves everybody who waits.
 */
#include "services/automode/bounded_pool.h"

#include "platform/errors.h"

namespace orv {

BoundedPool::BoundedPool(int capacity, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), m_capacity(capacity), m_timeout(timeout)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: a waiter must wait its whole time-out.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &BoundedPool::expire);
}

BoundedPool::~BoundedPool() = default;

QCoro::Task<> BoundedPool::acquire()
{
    // A newcomer takes a free slot only when nobody is queued, which keeps the arrival order.
    if (m_held < m_capacity && m_waiters.empty()) {
        ++m_held;
        co_return;
    }
    auto waiter = std::make_shared<Waiter>();
    m_waiters.push_back(waiter);
    restartTimer();
    co_await Awaiter{waiter};
    if (waiter->error)
        std::rethrow_exception(waiter->error);
}

void BoundedPool::release()
{
    if (m_held > 0)
        --m_held;
    while (m_held < m_capacity && !m_waiters.empty()) {
        auto next = m_waiters.front();
        m_waiters.pop_front();
        // Counted before the waiter resumes, so an acquire() that runs in between can't take the
        // same slot.
        ++m_held;
        next->granted = true;
        resumeLater(next);
    }
    restartTimer();
}

void BoundedPool::restartTimer()
{
    if (m_waiters.empty())
        m_timer.stop();
    else
        m_timer.start(m_timeout);
}

void BoundedPool::expire()
{
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    const QString seconds = QString::number(m_timeout.count() / 1000.0);
    for (auto &w : waiters) {
        w->error = std::make_exception_ptr(TimeoutError(QStringLiteral("等待并发槽位超时（%1 秒）").arg(seconds)));
        resumeLater(w);
    }
}

void BoundedPool::resumeLater(std::shared_ptr<Waiter> waiter)
{
    // Resumed from the event loop, never inside release(): the releasing coroutine finishes first.
    QMetaObject::invokeMethod(
        this,
        [waiter] {
            if (waiter->handle)
                waiter->handle.resume();
        },
        Qt::QueuedConnection);
}

} // namespace orv
