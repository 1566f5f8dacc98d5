/*
 * Makes a preference store refuse or delay writes from outside, through another connection to its
 * SQLite file. The refusals are triggers saved in that file, so they act on every connection and
 * last until dropped; HeldWrites instead keeps a write transaction open. The triggers need the
 * prefs table, which makeRefusingPreferences provides by opening a Preferences first.
 */
#include "support/refusing_preferences.h"

#include "platform/preferences.h"
#include "platform/sqlite_db.h"

namespace orv::test {

namespace {

// Triggers that abort every insert, update and delete, of the one key when given.
void addRefusal(const QString &path, const char *reason, const QString &key = {})
{
    SqliteDb db;
    db.open(path);
    QByteArray quoted = key.toUtf8();
    // Doubling turns a key such as it's into it''s, which SQLite reads back as one quote.
    quoted.replace('\'', "''");
    const QByteArray raise = "BEGIN SELECT RAISE(ABORT, '" + QByteArray(reason) + "'); END";
    for (const QByteArray event : {"INSERT", "UPDATE", "DELETE"}) {
        const QByteArray row = event == "DELETE" ? "OLD" : "NEW";
        const QByteArray when = key.isEmpty() ? QByteArray() : "WHEN " + row + ".key = '" + quoted + "' ";
        // Refusals of one key have other names than those of all writes, so both can stand
        // together; a second key would meet a name already taken.
        const QByteArray name = "refuse_" + QByteArray(key.isEmpty() ? "" : "key_") + event.toLower();
        const QByteArray sql = "CREATE TRIGGER " + name + " BEFORE " + event + " ON prefs " + when + raise;
        db.exec(sql.constData());
    }
}

} // namespace

void makeRefusingPreferences(const QString &path, const char *reason)
{
    {
        Preferences schema(path);
    } // the store makes its own table
    refuseWrites(path, reason);
}

void refuseWrites(const QString &path, const char *reason)
{
    addRefusal(path, reason);
}

void refuseLongWrites(const QString &path, int maxLength, const char *reason)
{
    SqliteDb db;
    db.open(path);
    for (const QByteArray event : {"INSERT", "UPDATE"}) {
        // A value of exactly maxLength still passes: with 10, eleven characters are the first
        // refused.
        const QByteArray sql = "CREATE TRIGGER refuse_long_" + event.toLower() + " BEFORE " + event +
                               " ON prefs WHEN length(NEW.value) > " + QByteArray::number(maxLength) +
                               " BEGIN SELECT RAISE(ABORT, '" + QByteArray(reason) + "'); END";
        db.exec(sql.constData());
    }
}

void dropLongWriteRefusal(const QString &path)
{
    SqliteDb db;
    db.open(path);
    db.exec("DROP TRIGGER refuse_long_insert");
    db.exec("DROP TRIGGER refuse_long_update");
}

void refuseWritesOf(const QString &path, const QString &key, const char *reason)
{
    addRefusal(path, reason, key);
}

void acceptWrites(const QString &path)
{
    SqliteDb db;
    db.open(path);
    // The refuse_long_ triggers stay in place; dropLongWriteRefusal removes those.
    for (const char *prefix : {"refuse_", "refuse_key_"}) {
        for (const QByteArray event : {"insert", "update", "delete"})
            db.exec(("DROP TRIGGER IF EXISTS " + QByteArray(prefix) + event).constData());
    }
}

HeldWrites::HeldWrites(const QString &path)
{
    m_db.open(path);
    // IMMEDIATE takes the write lock now, where a plain BEGIN would wait for the first write.
    m_db.exec("BEGIN IMMEDIATE");
}

void HeldWrites::release()
{
    // An early release closes the connection, so the destructor's call finds nothing to do.
    if (m_db.isOpen()) {
        m_db.exec("COMMIT");
        m_db.close();
    }
}

} // namespace orv::test
