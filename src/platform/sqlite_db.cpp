/*
 * Owns one SQLite connection and its prepared statements, and turns failing result codes into two
 * kinds of exception: StoreUnavailableError for trouble around the file, plain IoError for the
 * rest. openOrSetAside steers by that split, leaving an unavailable store where it is and moving a
 * damaged one away with its log before starting afresh. The log is kept on close until the
 * integrity check and the caller's set-up have both passed.
 */
#include "platform/sqlite_db.h"

#include "platform/checked_file.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/timings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>

#include <sqlite3.h>

namespace orv {

namespace {

// Failures of the file's surroundings rather than of its content.
bool isUnavailable(int rc)
{
    // The low byte is the primary code, so extended codes count with their family:
    // SQLITE_IOERR_READ is 266, and 266 & 0xff gives 10, SQLITE_IOERR.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void throwFor(int rc, const QString &message)
{
    if (isUnavailable(rc))
        throw StoreUnavailableError(message);
    throw IoError(message);
}

[[noreturn]] void fail(sqlite3 *db, const QString &what)
{
    // SQLite keeps only the latest error of a connection, so this has to run before another call
    // on it. Without a connection the code is SQLITE_MISUSE, which ends as a plain IoError.
    throwFor(db ? sqlite3_extended_errcode(db) : SQLITE_MISUSE,
             what + QStringLiteral(": ") + QString::fromUtf8(db ? sqlite3_errmsg(db) : "no database"));
}

const char *const kCompanions[] = {"-wal", "-shm"};

// Moves the store and its companion files to `aside` + the same suffix, all or none: the log
// beside a fresh store would be replayed into it. Throws with the reason, everything back in place.
void moveAside(const QString &path, const QString &aside)
{
    QList<QPair<QString, QString>> moved;
    try {
        moveToNewName(path, aside);
        moved.append({path, aside});
        for (const char *suffix : kCompanions) {
            if (!QFileInfo::exists(path + QLatin1String(suffix)))
                continue;
            moveToNewName(path + QLatin1String(suffix), aside + QLatin1String(suffix));
            moved.append({path + QLatin1String(suffix), aside + QLatin1String(suffix)});
        }
    } catch (...) {
        for (auto it = moved.crbegin(); it != moved.crend(); ++it) {
            try {
                moveToNewName(it->second, it->first);
            } catch (...) {
                // A file that cannot go back is reported and the loop carries on with the rest;
                // throwing here would hide the first failure.
                console::print(QStringLiteral("⚠️ [Store] 无法移回 ") + it->second + QStringLiteral(": ") +
                               errorText(std::current_exception()));
            }
        }
        throw;
    }
}

} // namespace

SqliteDb::~SqliteDb()
{
    close();
}

void SqliteDb::open(const QString &path)
{
    close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still hands back a handle, which carries the message and has to be
        // closed; it is null only when memory for it ran out, and closing null does nothing.
        QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throwFor(rc, QStringLiteral("无法打开数据库 ") + path + QStringLiteral(": ") + message);
    }
    m_db = db;
    // Until the file has proved sound, closing leaves its log and the log's index as they are (no
    // checkpoint into a damaged file, no removal): they go aside with it.
    keepLogOnClose(true);
    // Another connection's write waits this long before a statement gives up as busy.
    sqlite3_busy_timeout(m_db, int(std::min<qint64>(timings().storeBusyWait.count(), INT_MAX)));
    // The first statement to read the file: one that is no database fails here with SQLITE_NOTADB,
    // which counts as damage.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    auto check = prepare("PRAGMA quick_check");
    if (!check.step() || check.text(0) != QStringLiteral("ok"))
        throw IoError(QStringLiteral("数据库已损坏: ") + path);
}

void SqliteDb::keepLogOnClose(bool keep)
{
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep ? 1 : 0, nullptr);
}

void SqliteDb::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteDb::exec(const char *sql)
{
    char *err = nullptr;
    if (const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(err ? err : "unknown");
        sqlite3_free(err);
        throwFor(rc, QStringLiteral("SQL 执行失败: ") + message);
    }
}

void SqliteDb::transaction(const std::function<void()> &body)
{
    // Takes the write lock before the body runs, so a busy store fails here and not halfway
    // through. It stands outside the try because a failed BEGIN, such as that of a nested call,
    // has opened nothing to roll back.
    exec("BEGIN IMMEDIATE");
    try {
        body();
        exec("COMMIT");
    } catch (...) {
        // Called directly because exec() would throw on a failed rollback and replace the error
        // being passed on. A failed COMMIT lands here too.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

SqliteDb::Statement::Statement(sqlite3 *db, const char *sql) : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        fail(db, QStringLiteral("SQL 准备失败"));
}

SqliteDb::Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

SqliteDb::Statement &SqliteDb::Statement::bind(int index, const QString &text)
{
    // At its size: toUtf8 takes three bytes a character, tens of megabytes for a long list.
    const QByteArray utf8 = toUtf8Exact(text);
    if (sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(m_db, QStringLiteral("SQL 绑定失败"));
    return *this;
}

SqliteDb::Statement &SqliteDb::Statement::bindUtf8(int index, const QByteArray &utf8)
{
    if (sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8) !=
        SQLITE_OK)
        fail(m_db, QStringLiteral("SQL 绑定失败"));
    return *this;
}

SqliteDb::Statement &SqliteDb::Statement::bind(int index, const QByteArray &blob)
{
    if (sqlite3_bind_blob64(m_stmt, index, blob.constData(), sqlite3_uint64(blob.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail(m_db, QStringLiteral("SQL 绑定失败"));
    return *this;
}

SqliteDb::Statement &SqliteDb::Statement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail(m_db, QStringLiteral("SQL 绑定失败"));
    return *this;
}

bool SqliteDb::Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(m_db, QStringLiteral("SQL 执行失败"));
}

void SqliteDb::Statement::reset()
{
    // A reset alone keeps the old bindings; clearing them makes a parameter that is not bound
    // again NULL instead of its previous value.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int SqliteDb::Statement::columnType(int column) const
{
    // Ask before text(), bytes() or integer(): SQLite leaves the type undefined once a read has
    // converted the value.
    return sqlite3_column_type(m_stmt, column);
}

QString SqliteDb::Statement::text(int column) const
{
    // The text is fetched before its length, since the fetch may convert the value and change the
    // byte count. NULL gives a null QString.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
}

QByteArray SqliteDb::Statement::bytes(int column) const
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    // A zero-length blob also comes back as a null pointer, so it reads the same as NULL;
    // columnType() tells them apart.
    return p ? QByteArray(p, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

qint64 SqliteDb::Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

void openOrSetAside(SqliteDb &db, const QString &path, const QString &tag, const std::function<void()> &setUp)
{
    try {
        db.open(path);
        setUp();
        db.keepLogOnClose(false);
        return;
    } catch (const StoreUnavailableError &e) {
        // Busy or out of reach is no damage: the file and its log stay as they are.
        db.close();
        throw StoreUnavailableError(
            QStringLiteral("[%1] 存储文件暂时无法使用，未做任何改动: %2").arg(tag, e.message()));
    } catch (const std::exception &e) {
        // Closed before the move while the log is still kept, so no checkpoint changes the damaged
        // file on its way out.
        db.close();
        const QString reason = errorText(e);
        // The companions' suffix follows this whole name, so SQLite still pairs the moved log with
        // the moved file.
        const QString aside = path + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        try {
            moveAside(path, aside);
        } catch (const std::exception &moveFailure) {
            throw IoError(QStringLiteral("[%1] 存储文件无法读取 (%2)，也无法移走，未做任何改动: %3")
                              .arg(tag, reason, errorText(moveFailure)));
        }
        console::print(
            QStringLiteral("⚠️ [%1] 存储文件无法读取 (%2)，原文件已移至 %3，已新建存储").arg(tag, reason, aside));
    }
    // Outside the try, so a second failure goes to the caller and nothing more is moved. setUp may
    // run twice, so it must not rely on what a failed first run left behind.
    db.open(path);
    setUp();
    db.keepLogOnClose(false);
}

} // namespace orv
