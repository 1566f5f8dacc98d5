#include "platform/store_work.h"

#include "platform/async.h"

#include <atomic>

namespace orv {

namespace {

std::atomic<int> g_pending{0};

void stopCounting(bool &counting)
{
    if (counting) {
        counting = false;
        --g_pending;
    }
}

} // namespace

PendingStoreWork::PendingStoreWork(const QObject *owner)
{
    count(owner);
}

PendingStoreWork::PendingStoreWork(const PendingStoreWork &other)
{
    // A copy of work whose owner has gone counts no more than the original.
    if (!other.m_owner || *other.m_counting)
        count(other.m_owner);
    else
        m_counting = std::make_shared<bool>(false);
}

void PendingStoreWork::count(const QObject *owner)
{
    m_owner = owner;
    m_counting = std::make_shared<bool>(true);
    ++g_pending;
    if (owner)
        m_ownerGone =
            QObject::connect(owner, &QObject::destroyed, [counting = m_counting] { stopCounting(*counting); });
}

PendingStoreWork::~PendingStoreWork()
{
    QObject::disconnect(m_ownerGone);
    stopCounting(*m_counting);
}

int pendingStoreWork()
{
    return g_pending.load();
}

bool drainStoreWork(QDeadlineTimer deadline)
{
    return runEventsUntil([] { return g_pending.load() == 0; }, deadline);
}

} // namespace orv
