#pragma once

#include "platform/sqlite_db.h"

#include <QDeadlineTimer>
#include <QThreadPool>

#include <utility>

namespace orv {

// The writing side of a store: its connection and the one thread that writes through it (and
// whatever else only that thread touches, in a store's own subclass). Jobs capture what they use
// from here, never from the store, so a writer let go at quit still finds it.
struct StoreWriter {
    StoreWriter();
    // Waits for the jobs still queued, then closes the connection.
    virtual ~StoreWriter();
    StoreWriter(const StoreWriter &) = delete;
    StoreWriter &operator=(const StoreWriter &) = delete;

    // Waits until every job started has ended, or `deadline` passes; true when they ended.
    bool waitForDone(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    SqliteDb db;
    QThreadPool pool;
};

// Keeps a writer that did not end in time for the rest of the process, never waited for and
// never freed: a disk that does not answer cannot hold the quit, and the write still running
// keeps its connection.
void letWriterGo(StoreWriter *writer);

// A store's own writer: ended (waited for) with the store, unless it was let go first.
template <typename W> class OwnedWriter {
public:
    OwnedWriter() : m_writer(new W) {}
    ~OwnedWriter()
    {
        if (!m_letGo)
            delete m_writer;
    }
    OwnedWriter(const OwnedWriter &) = delete;
    OwnedWriter &operator=(const OwnedWriter &) = delete;

    W *operator->() const { return m_writer; }
    // False at once for a writer let go.
    bool waitForDone(QDeadlineTimer deadline) { return !m_letGo && m_writer->waitForDone(deadline); }
    void letGo()
    {
        if (!std::exchange(m_letGo, true))
            letWriterGo(m_writer);
    }
    bool isLetGo() const { return m_letGo; }

private:
    W *m_writer;
    bool m_letGo = false;
};

} // namespace orv
