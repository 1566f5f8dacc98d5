#pragma once

#include "platform/errors.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace orv {

// A store that cannot be used for a reason outside its content: another connection holds it
// (busy or locked past the busy wait), no room, no permission, a failed read. Not damage: nothing
// is moved or started afresh over it.
class StoreUnavailableError : public IoError {
public:
    using IoError::IoError;
};

// A thin owner of one SQLite connection. Every value goes through bound parameters.
class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // Opens (creating) the file and checks that it is a sound database; IoError otherwise
    // (StoreUnavailableError when the file is busy past timings().storeBusyWait, or out of reach).
    void open(const QString &path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // Whether closing the last connection leaves the write-ahead log and its index as they are
    // (open() sets it, for a file not yet known to be sound) or folds the log into the file and
    // removes both.
    void keepLogOnClose(bool keep);

    void exec(const char *sql);

    class Statement {
    public:
        Statement(sqlite3 *db, const char *sql);
        ~Statement();
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;
        Statement &bind(int index, const QString &text);
        Statement &bind(int index, const QByteArray &blob);
        // Text already in UTF-8, bound without a copy: `utf8` must outlive the statement's step.
        Statement &bindUtf8(int index, const QByteArray &utf8);
        Statement &bind(int index, qint64 value);
        // Steps once; true when a row is available.
        bool step();
        void reset();
        int columnType(int column) const;
        QString text(int column) const;
        QByteArray bytes(int column) const;
        qint64 integer(int column) const;

    private:
        sqlite3 *m_db;
        sqlite3_stmt *m_stmt = nullptr;
    };

    Statement prepare(const char *sql) { return Statement(m_db, sql); }
    // Runs `body` inside one transaction; rolls back when it throws.
    void transaction(const std::function<void()> &body);

private:
    sqlite3 *m_db = nullptr;
};

// Opens `path` into `db`. A file that cannot be used as a database is moved aside with its "-wal"
// and "-shm" (their names get ".damaged-<time>" before the suffix), one console line names where
// it went, and a fresh file is opened. `setUp` creates the schema and loads; a failure there
// counts as damage too. A store that is only unavailable (busy, out of reach) fails with
// StoreUnavailableError and nothing moves; a damaged one that cannot be moved whole fails with the
// reason, and whatever had moved goes back.
void openOrSetAside(SqliteDb &db, const QString &path, const QString &tag, const std::function<void()> &setUp);

} // namespace orv
