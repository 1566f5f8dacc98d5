#include "platform/folded_save.h"

#include "platform/async.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/store_work.h"

#include <QPointer>
#include <QTimer>

namespace orv {

bool SnapshotOrder::handOn(quint64 version)
{
    if (version <= m_handed)
        return false;
    m_handed = version;
    return true;
}

FoldedSave::FoldedSave(Preferences &prefs, Take take, RenderFailed renderFailed)
    : m_prefs(prefs), m_take(std::move(take)), m_renderFailed(std::move(renderFailed))
{
}

void FoldedSave::changed()
{
    m_order.next();
    if (m_saving)
        return; // the running save looks again when it has handed its value on
    m_saving = true;
    // After the current synchronous work, so that a burst of changes is one save; quitting
    // waits for it from here on.
    QTimer::singleShot(0, this, [this, pending = PendingStoreWork(this)] { startDetached(loop()); });
}

QCoro::Task<> FoldedSave::loop()
{
    const PendingStoreWork pending(this);
    QPointer<FoldedSave> self(this);
    Preferences &prefs = m_prefs;
    while (m_order.isBehind()) {
        const quint64 version = m_order.latest();
        Snapshot snapshot = m_take();
        QByteArray text;
        try {
            // On the store's writer, as the write itself and the freeing of the text it replaces:
            // texts of the value's size made and freed on several threads each stay in that
            // thread's memory pool.
            text = co_await prefs.onWriter(std::move(snapshot.render));
        } catch (...) {
            ORV_GUARD(self);
            m_order.handOn(version);
            renderFailed(std::current_exception(), version);
            continue;
        }
        ORV_GUARD(self);
        // flush() may have handed a newer value on meanwhile.
        if (m_order.handOn(version)) {
            // Changes meanwhile only mark the value: the newest is rendered once this write ended.
            co_await write(std::move(snapshot.write), std::move(text), version);
            ORV_GUARD(self);
        }
    }
    m_saving = false;
}

QCoro::Task<> FoldedSave::write(std::function<QCoro::Task<bool>(QByteArray, quint64)> write, QByteArray text,
                                quint64 version)
{
    QPointer<FoldedSave> self(this);
    const bool ok = co_await write(std::move(text), version);
    ORV_GUARD(self);
    // The store writes in order: the outcome of the newest write that ended tells what it holds.
    if (version >= m_ended) {
        m_ended = version;
        m_refused = !ok;
    }
}

void FoldedSave::renderFailed(std::exception_ptr error, quint64 version)
{
    // Nothing of that version reached the store: it counts as refused, so the quit's flush tries it
    // again.
    if (version >= m_ended) {
        m_ended = version;
        m_refused = true;
    }
    m_renderFailed(errorText(error), version);
}

void FoldedSave::flush()
{
    if (!isBehind())
        return;
    Snapshot snapshot = m_take();
    const quint64 version = m_order.latest();
    m_order.handOn(version);
    QByteArray text;
    try {
        text = snapshot.render();
    } catch (...) {
        renderFailed(std::current_exception(), version);
        return;
    }
    startDetached(write(std::move(snapshot.write), std::move(text), version));
}

} // namespace orv
