#pragma once

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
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

// A paid request whose answer is to be stored, counted from its sending until the answer is
// stored (the writes it starts then count as store work of their own). The quit waits for these
// apart from the writes and beyond the writes' limit, since the answer of a large model often
// comes tens of seconds after the window closed: each up to `limit`, its request's own time
// limit, from the quit's start. `what` names it where the quit says what it waits for. Given an
// owner, it counts only while the owner lives. Made and ended on the event loop's thread.
class PendingPaidAnswer {
public:
    PendingPaidAnswer(const QObject *owner, QString what, std::chrono::milliseconds limit);
    PendingPaidAnswer(const QObject *owner, QString what);
    PendingPaidAnswer(const PendingPaidAnswer &) = delete;
    PendingPaidAnswer &operator=(const PendingPaidAnswer &) = delete;
    ~PendingPaidAnswer();

    struct Entry;

private:
    std::shared_ptr<Entry> m_entry;
    QMetaObject::Connection m_ownerGone;
};

// The paid answers under way now, by their names (one per answer, in the order they were sent).
QStringList paidAnswersUnderWay();

// Runs the event loop until no paid answer is under way, each has been waited for its limit
// (counted from this call, or from its sending when that came later), or `leave` (asked every
// turn) says to stop; false when some were left. `userInput` lets clicks and keys through (a
// window that offers to leave at once).
bool drainPaidAnswers(const std::function<bool()> &leave = {}, bool userInput = false);

} // namespace orv
