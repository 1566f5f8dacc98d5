#pragma once

#include <QDeadlineTimer>
#include <QMetaObject>

#include <memory>

class QObject;

namespace orv {

// Counts the store work under way in the process while it lives (each copy counts once): a write
// on its way to a store, or a save whose next write waits for an earlier step (a render on a
// worker, a turn of the event loop, the change queued before it). The quit path runs the event
// loop until none is left, so a chain of writes is stored however its steps follow each other.
// Given an owner, it counts only while the owner lives: work waiting on an object that is gone
// never ends.
class PendingStoreWork {
public:
    explicit PendingStoreWork(const QObject *owner = nullptr);
    PendingStoreWork(const PendingStoreWork &other);
    PendingStoreWork &operator=(const PendingStoreWork &) = delete;
    ~PendingStoreWork();

private:
    void count(const QObject *owner);

    const QObject *m_owner = nullptr;
    // Shared with the owner's destruction handler, which may end the count first.
    std::shared_ptr<bool> m_counting;
    QMetaObject::Connection m_ownerGone;
};

// How much store work is counted now.
int pendingStoreWork();

// Runs the event loop (user input aside) until no store work is pending or `deadline` passes;
// false when it passed with work still pending. Without an application object it only reports.
bool drainStoreWork(QDeadlineTimer deadline);

} // namespace orv
