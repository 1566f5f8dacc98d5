#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace orv {

class Preferences;

// The versions of one stored value, numbered as they are taken (a change, or a save's own copy).
// Of the versions on their way to the store, one is written only when it is newer than every one
// handed on before it: an older one that reaches its write late is folded into the newer one.
class SnapshotOrder {
public:
    // Numbers a newer version.
    quint64 next() { return ++m_latest; }
    quint64 latest() const { return m_latest; }
    // Whether `version` is newer than every one handed on so far; if so it counts as handed on.
    bool handOn(quint64 version);
    // A version newer than the last one handed on waits.
    bool isBehind() const { return m_handed < m_latest; }

private:
    quint64 m_latest = 0;
    quint64 m_handed = 0;
};

// A value saved folded: changes only mark it; one save at a time renders the newest value on the
// store's writer, hands it to the store and waits until it is written, then looks again. So at most
// one write runs, and of the changes meanwhile only the newest value is rendered and written. The
// quit waits (PendingStoreWork) from the first change until the save has handed on the last one.
class FoldedSave : public QObject {
public:
    // One write of the value as it is when taken (on the event loop): what renders it (UTF-8), and
    // what hands that text to the store and ends when it is written, with whether it landed.
    struct Snapshot {
        std::function<QByteArray()> render;
        std::function<QCoro::Task<bool>(QByteArray text, quint64 version)> write;
    };
    using Take = std::function<Snapshot()>;
    // A render that failed: that version is not written.
    using RenderFailed = std::function<void(const QString &error, quint64 version)>;

    FoldedSave(Preferences &prefs, Take take, RenderFailed renderFailed);

    // Counts a change; the save starts after the current synchronous work, so a burst is one save.
    void changed();
    // Renders and hands the newest value to the store now, if a change waits or the last write was
    // refused (the quit).
    void flush();

    // The newest change's version.
    quint64 version() const { return m_order.latest(); }
    bool isSaving() const { return m_saving; }
    // Memory is newer than the store: a change waits, or the write (or render) that ended last was
    // refused.
    bool isBehind() const { return m_order.isBehind() || m_refused; }

private:
    QCoro::Task<> loop();
    QCoro::Task<> write(std::function<QCoro::Task<bool>(QByteArray, quint64)> write, QByteArray text, quint64 version);
    void renderFailed(std::exception_ptr error, quint64 version);

    Preferences &m_prefs;
    Take m_take;
    RenderFailed m_renderFailed;
    SnapshotOrder m_order;
    // The last version whose write ended.
    quint64 m_ended = 0;
    bool m_saving = false;
    bool m_refused = false;
};

} // namespace orv
