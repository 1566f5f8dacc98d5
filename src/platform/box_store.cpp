/*
 * Keeps named key-value boxes in one SQLite file, each with a full copy of its table in memory.
 * Opening a box loads its rows; after that, reads are answered from memory, while changes update
 * memory first and then run their SQL on the writer's pool. The store owns the boxes and counts
 * the writes still under way by box and key.
 */
#include "platform/box_store.h"

#include "platform/async.h"
#include "platform/errors.h"
#include "platform/store_work.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace orv {

namespace {

// SQL parameters cannot stand for a table name, so it is put into the text in quotes: @T becomes
// "box_notes" for the box notes.
QByteArray tableSql(const QByteArray &table, const char *pattern)
{
    return QByteArray(pattern).replace("@T", "\"" + table + "\"");
}
} // namespace

Box::Box(BoxStore *store, QString name, QString table)
    : m_store(store), m_name(std::move(name)), m_table(table.toUtf8())
{
}

std::optional<QByteArray> Box::get(const QString &key) const
{
    auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<> Box::put(QString key, QByteArray value)
{
    return putMany({{std::move(key), std::move(value)}});
}

// The job runs on the pool with the database alone. The store may end during the wait, and this
// box with it, so after the co_await nothing is touched through `this`, and the store only behind
// its guard.
QCoro::Task<> Box::write(QStringList keys, std::function<void(SqliteDb &)> job)
{
    const PendingStoreWork pending;
    BoxStore *store = m_store;
    const QPointer self(store);
    for (QString &key : keys) {
        key = m_name + QLatin1Char('/') + key;
        // Counted rather than flagged: with two writes of one key in flight, the first to end
        // leaves 1 and the key stays listed until the second ends.
        ++store->m_underWay[key];
    }
    SqliteDb *db = &store->m_writer->db;
    std::exception_ptr failure;
    try {
        co_await runOnWorker([db, job = std::move(job)] { job(*db); }, &store->m_writer->pool);
    } catch (...) {
        // Held back so that the counts below are taken down after a failed write too.
        failure = std::current_exception();
    }
    if (self) {
        for (const QString &key : keys) {
            if (--self->m_underWay[key] <= 0)
                self->m_underWay.remove(key);
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Memory changes before the write starts, so get sees the new values at once; a failed write does
// not undo them. When a key comes twice, the later value wins in memory and in the table.
QCoro::Task<> Box::putMany(QList<QPair<QString, QByteArray>> entries)
{
    QStringList keys;
    for (const auto &[key, value] : entries) {
        m_entries.insert(key, value);
        keys << key;
    }
    const QByteArray sql = tableSql(m_table, "INSERT OR REPLACE INTO @T (key, value) VALUES (?1, ?2)");
    return write(std::move(keys), [sql, entries = std::move(entries)](SqliteDb &db) {
        // One transaction for the whole batch, so the entries are stored together or not at all.
        db.transaction([&] {
            auto q = db.prepare(sql.constData());
            for (const auto &[key, value] : entries) {
                q.bind(1, key).bind(2, value);
                q.step();
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                q.reset();
            }
        });
    });
}

QCoro::Task<> Box::remove(QString key)
{
    return removeMany({std::move(key)});
}

QCoro::Task<> Box::removeMany(QStringList keys)
{
    for (const auto &key : keys)
        m_entries.remove(key);
    const QByteArray sql = tableSql(m_table, "DELETE FROM @T WHERE key = ?1");
    // The keys are copied for both: write puts the box's name before its own copy, while the SQL
    // needs them bare.
    return write(keys, [sql, keys](SqliteDb &db) {
        db.transaction([&] {
            auto q = db.prepare(sql.constData());
            for (const auto &key : keys) {
                q.bind(1, key);
                q.step();
                q.reset();
            }
        });
    });
}

QCoro::Task<> Box::clear()
{
    m_entries.clear();
    const QByteArray sql = tableSql(m_table, "DELETE FROM @T");
    return write({QStringLiteral("*")}, [sql](SqliteDb &db) { db.exec(sql.constData()); });
}

QCoro::Task<> Box::flush()
{
    return m_store->flush();
}

BoxStore::BoxStore(const QString &folder, QObject *parent)
    : QObject(parent), m_path(folder + QStringLiteral("/orvane_boxes.sqlite"))
{
    SqliteDb &db = m_writer->db;
    openOrSetAside(db, m_path, QStringLiteral("BoxStore"), [&db] {
        // Reading every table proves the file is whole before anything is written to it.
        auto q = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
        QList<QByteArray> tables;
        while (q.step())
            tables << q.text(0).toUtf8();
        for (const auto &t : tables) {
            auto all = db.prepare(tableSql(t, "SELECT count(*) FROM @T").constData());
            all.step();
        }
    });
}

BoxStore::~BoxStore() = default;

QString BoxStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Null until openBox has finished loading the box.
Box *BoxStore::box(const QString &name) const
{
    auto it = m_boxes.find(name);
    return it == m_boxes.end() ? nullptr : it->second.get();
}

// Gives the same box for the same name each time, owned by the store; an invalid name throws
// before the database is touched.
QCoro::Task<Box *> BoxStore::openBox(QString name)
{
    if (Box *existing = box(name))
        co_return existing;
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    if (!valid.match(name).hasMatch())
        throw Exception(QStringLiteral("无效的存储盒名称: ") + name);
    const QString table = QStringLiteral("box_") + name;
    SqliteDb *db = &m_writer->db;
    const QByteArray tableName = table.toUtf8();
    // The store may end while the rows load; the caller then gets null.
    const QPointer self(this);
    auto rows = co_await runOnWorker(
        [db, tableName] {
            db->exec(tableSql(tableName, "CREATE TABLE IF NOT EXISTS @T (key TEXT PRIMARY KEY NOT NULL, value BLOB)")
                         .constData());
            QMap<QString, QByteArray> entries;
            auto q = db->prepare(tableSql(tableName, "SELECT key, value FROM @T").constData());
            while (q.step())
                entries.insert(q.text(0), q.bytes(1));
            return entries;
        },
        &m_writer->pool);
    ORV_GUARD(self, nullptr);
    // Two calls may both load the table. The one that resumes second drops its rows, since the box
    // already handed out may have newer entries.
    if (Box *existing = box(name)) // opened by a concurrent call meanwhile
        co_return existing;
    auto created = std::unique_ptr<Box>(new Box(this, name, table));
    created->m_entries = std::move(rows);
    Box *result = created.get();
    m_boxes.emplace(name, std::move(created));
    co_return result;
}

QCoro::Task<> BoxStore::flush()
{
    // An empty job on the writer's pool: it ends after the writes queued before it as long as the
    // pool runs one job at a time, in order.
    co_await runOnWorker([] {}, &m_writer->pool);
}

bool BoxStore::waitForWrites(QDeadlineTimer deadline)
{
    return m_writer.waitForDone(deadline);
}

// Names such as "notes/title", each listed once however many writes of it are in flight.
QStringList BoxStore::writesUnderWay() const
{
    QStringList keys = m_underWay.keys();
    keys.sort();
    return keys;
}

} // namespace orv
