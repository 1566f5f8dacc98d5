/*
 * Holds back text saves until typing pauses. schedule() stores the text and restarts the key's
 * timer, and the timeout goes through flush(), the one place that calls the save function. A key's
 * slot and timer stay in the map after a save or cancel, so `pending`, not the presence of a slot,
 * tells whether a text waits.
 */
#include "views/kit/debounced_saves.h"

#include "platform/timings.h"

#include <QTimer>

namespace orv {

DebouncedSaves::DebouncedSaves(Save save, QObject *parent) : QObject(parent), m_save(std::move(save)) {}

DebouncedSaves::~DebouncedSaves()
{
    // Runs while the map and the save function still exist, as members are destroyed after this
    // body.
    flushAll();
}

void DebouncedSaves::schedule(const QString &key, const QString &text)
{
    auto &slot = m_waiting[key];
    if (!slot) {
        slot = std::make_shared<Waiting>();
        slot->timer = std::make_unique<QTimer>();
        slot->timer->setSingleShot(true);
        connect(slot->timer.get(), &QTimer::timeout, this, [this, key] { flush(key); });
    }
    // Typing "a", "ab", "abc" within the delay leads to one save, of "abc".
    slot->text = text;
    slot->pending = true;
    slot->timer->start(timings().textSaveDebounce); // read each time: tests shorten it
}

bool DebouncedSaves::isPending(const QString &key) const
{
    const auto it = m_waiting.constFind(key);
    return it != m_waiting.cend() && (*it)->pending;
}

std::optional<QString> DebouncedSaves::waitingText(const QString &key) const
{
    const auto it = m_waiting.constFind(key);
    if (it == m_waiting.cend() || !(*it)->pending)
        return std::nullopt;
    return (*it)->text;
}

void DebouncedSaves::flush(const QString &key)
{
    const auto it = m_waiting.constFind(key);
    if (it == m_waiting.cend() || !(*it)->pending)
        return;
    const std::shared_ptr<Waiting> waiting = *it; // the save may schedule again or flush others
    // Cleared before the save: an edit scheduled from inside it sets the flag anew and keeps its
    // own delay.
    waiting->pending = false;
    waiting->timer->stop();
    m_save(key, waiting->text);
}

void DebouncedSaves::cancel(const QString &key)
{
    const auto it = m_waiting.constFind(key);
    if (it == m_waiting.cend())
        return;
    (*it)->pending = false;
    (*it)->timer->stop();
}

void DebouncedSaves::flushAll()
{
    // A copy of the keys, because a save may schedule a new key and change the map during the
    // loop.
    const QStringList keys = m_waiting.keys();
    for (const QString &key : keys)
        flush(key);
}

} // namespace orv
