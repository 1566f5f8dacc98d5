/*
 * Keeps two process-wide tallies for the quit to wait on: an atomic count of store work and a list
 * of paid answers in sending order. Objects enter on construction and leave on destruction or when
 * their owner is destroyed, whichever comes first. Each drain function runs the event loop until
 * its tally is empty or its time is up.
 */
#include "platform/store_work.h"

#include "platform/async.h"
#include "platform/timings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

namespace orv {

namespace {

std::atomic<int> g_pending{0};

void stopCounting(bool &counting)
{
    // Both the destructor and the owner's handler come through here; the flag lets only the first
    // of them lower the count.
    if (counting) {
        counting = false;
        --g_pending;
    }
}

} // namespace

struct PendingPaidAnswer::Entry {
    QString what;
    std::chrono::milliseconds limit;
    qint64 sentAt;
};

namespace {

QElapsedTimer &clock()
{
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started;
}

std::vector<std::shared_ptr<PendingPaidAnswer::Entry>> &paidAnswers()
{
    static std::vector<std::shared_ptr<PendingPaidAnswer::Entry>> all;
    return all;
}

void forget(const std::shared_ptr<PendingPaidAnswer::Entry> &entry)
{
    // Compares pointers, not names, so two answers with the same name stay separate; an entry
    // already removed is no error.
    std::erase(paidAnswers(), entry);
}

} // namespace

PendingPaidAnswer::PendingPaidAnswer(const QObject *owner, QString what, std::chrono::milliseconds limit)
    : m_entry(std::make_shared<Entry>(Entry{std::move(what), limit, clock().elapsed()}))
{
    paidAnswers().push_back(m_entry);
    if (owner)
        m_ownerGone = QObject::connect(owner, &QObject::destroyed, [entry = std::weak_ptr(m_entry)] {
            // The weak pointer keeps the handler from prolonging the entry's life.
            if (const auto e = entry.lock())
                forget(e);
        });
}

PendingPaidAnswer::PendingPaidAnswer(const QObject *owner, QString what)
    : PendingPaidAnswer(owner, std::move(what), timings().replyStall)
{
}

PendingPaidAnswer::~PendingPaidAnswer()
{
    QObject::disconnect(m_ownerGone);
    forget(m_entry);
}

QStringList paidAnswersUnderWay()
{
    QStringList names;
    for (const auto &entry : paidAnswers())
        names << entry->what;
    return names;
}

bool drainPaidAnswers(const std::function<bool()> &leave, bool userInput)
{
    const qint64 begun = clock().elapsed();
    // The time left for the one waited for longest; 0 when every answer has had its limit.
    const auto remaining = [begun] {
        qint64 longest = 0;
        // With a limit of 60000 ms, begun at 20000 and now 50000, an answer sent at 5000 has 20000
        // + 60000 - 50000 = 30000 left, and one sent at 30000 has 40000, which is returned.
        for (const auto &entry : paidAnswers())
            longest =
                std::max(longest, std::max(begun, entry->sentAt) + qint64(entry->limit.count()) - clock().elapsed());
        return longest;
    };
    if (!QCoreApplication::instance())
        return paidAnswers().empty();
    const auto flags = userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    QTimer wake;
    wake.setSingleShot(true);
    while (!paidAnswers().empty() && !(leave && leave())) {
        const qint64 left = remaining();
        if (left <= 0)
            break;
        // Gives WaitForMoreEvents something to return on when no other event comes; the time left
        // is then worked out anew.
        if (!wake.isActive())
            wake.start(std::chrono::milliseconds(left));
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
    }
    return paidAnswers().empty();
}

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
    // The handler captures the shared flag and not this object, so it touches no member.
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
