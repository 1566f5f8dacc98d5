#include "platform/preferences.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/store_work.h"
#include "platform/time_util.h"

#include <QPointer>
#include <QStandardPaths>

#include <sqlite3.h>

namespace orv {

namespace {
enum Kind : qint64 { KindText = 0, KindBool = 1, KindInt = 2 };

QString kindName(const Preferences::Value &v)
{
    switch (v.index()) {
    case 0:
        return QStringLiteral("String");
    case 1:
        return QStringLiteral("bool");
    case 2:
        return QStringLiteral("int");
    default:
        return QStringLiteral("kind ") + QString::number(std::get<Preferences::UnknownKind>(v).kind);
    }
}

// What a copy kept aside holds: the value as text, whatever its kind.
QString textForm(const Preferences::Value &v)
{
    if (const auto *s = std::get_if<QString>(&v))
        return *s;
    if (const auto *b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto *i = std::get_if<qint64>(&v))
        return QString::number(*i);
    return std::get<Preferences::UnknownKind>(v).text;
}

template <typename T>
std::optional<T> typed(const QHash<QString, Preferences::Value> &values, const QString &key, const char *wanted)
{
    auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    if (auto *v = std::get_if<T>(&*it))
        return *v;
    throw TypeError(QStringLiteral("type '%1' is not a subtype of type '%2?' in preference '%3'")
                        .arg(kindName(*it), QLatin1String(wanted), key));
}
} // namespace

struct Preferences::Writer : StoreWriter {
    // Keys whose copy kept aside has not landed, with that copy.
    QHash<QString, std::pair<QString, QString>> copiesDue;
};

Preferences::Preferences(const QString &path, QObject *parent) : QObject(parent), m_path(path)
{
    openOrSetAside(m_writer->db, m_path, QStringLiteral("Preferences"), [this] { load(); });
}

Preferences::~Preferences() = default;

QString Preferences::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.sqlite");
}

// The value of a row (key, kind, value) from column `first` on.
Preferences::Value Preferences::rowValue(const SqliteDb::Statement &q, const QString &key, int first)
{
    switch (q.integer(first)) {
    case KindText:
        return q.text(first + 1);
    case KindBool:
        return q.integer(first + 1) != 0;
    case KindInt:
        return q.integer(first + 1);
    default:
        // Kept as it is: only this row is unreadable, not the store.
        Q_UNUSED(key);
        return UnknownKind{q.integer(first), q.text(first + 1)};
    }
}

void Preferences::load()
{
    m_values.clear();
    SqliteDb &db = m_writer->db;
    // Deleted and replaced values are overwritten with zeros, not left in free space.
    db.exec("PRAGMA secure_delete=ON");
    db.exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)");
    auto q = db.prepare("SELECT key, kind, value FROM prefs");
    while (q.step()) {
        const QString key = q.text(0);
        m_values.insert(key, rowValue(q, key, 1));
    }
}

std::optional<QString> Preferences::getString(const QString &key) const
{
    return typed<QString>(m_values, key, "String");
}
std::optional<bool> Preferences::getBool(const QString &key) const
{
    return typed<bool>(m_values, key, "bool");
}
std::optional<qint64> Preferences::getInt(const QString &key) const
{
    return typed<qint64>(m_values, key, "int");
}

QStringList Preferences::keys() const
{
    QStringList list = m_values.keys();
    list.sort();
    return list;
}

QCoro::Task<> Preferences::setString(const QString &key, const QString &value)
{
    return write(key, Value(value));
}
QCoro::Task<> Preferences::setBool(const QString &key, bool value)
{
    return write(key, Value(value));
}
QCoro::Task<> Preferences::setInt(const QString &key, qint64 value)
{
    return write(key, Value(value));
}
QCoro::Task<> Preferences::remove(const QString &key)
{
    return write(key, std::nullopt);
}

QString Preferences::keepAside(const QString &key)
{
    try {
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            return {};
        const QString text = textForm(*it);
        // The same value met again (a dialog opened twice over it) is kept once.
        const QString prefix = key + QStringLiteral("_unreadable_");
        for (auto other = m_values.constBegin(); other != m_values.constEnd(); ++other) {
            const auto *kept = std::get_if<QString>(&*other);
            if (kept && other.key().startsWith(prefix) && *kept == text)
                return other.key();
        }
        qint64 stamp = nowMillis();
        while (m_values.contains(prefix + QString::number(stamp)))
            ++stamp;
        const QString copyKey = prefix + QString::number(stamp);
        startDetached(
            [](Preferences *self, QString key, QString copyKey, QString text) -> QCoro::Task<> {
                co_await self->write(copyKey, Value(std::move(text)), key);
                console::print(QStringLiteral("[Store] 无法读取的 ") + key + QStringLiteral(" 已备份到 ") + copyKey);
            }(this, key, copyKey, text),
            [copyKey](std::exception_ptr e) {
                console::print(QStringLiteral("[Store] 备份无法读取的数据失败: ") + copyKey + QStringLiteral(" ") +
                               errorText(e));
            });
        return copyKey;
    } catch (...) {
        console::print(QStringLiteral("[Store] 备份无法读取的数据失败: ") + key + QStringLiteral(" ") +
                       errorText(std::current_exception()));
        return {};
    }
}

QCoro::Task<> Preferences::write(QString key, std::optional<Value> value, QString copyOf)
{
    const PendingStoreWork pending;
    // The value replaced may be a text of megabytes whose memory goes back to the system when it
    // is freed, which takes milliseconds: it is let go on the writer, not on the event loop.
    std::optional<Value> replaced;
    if (const auto it = m_values.constFind(key); it != m_values.constEnd())
        replaced = *it;
    // A value of another kind cannot be what the writer read: it is kept before it goes.
    if (replaced && value && copyOf.isEmpty() && replaced->index() != value->index())
        keepAside(key);
    if (value)
        m_values.insert(key, *value);
    else
        m_values.remove(key);
    const quint64 ticket = ++m_writes;
    m_lastWrite.insert(key, ticket);
    struct Outcome {
        std::exception_ptr failure;
        // What the file holds for the key after a failure, when it could be read.
        std::optional<std::optional<Value>> stored;
        // A copy kept aside that landed only now, ahead of this write.
        std::optional<std::pair<QString, QString>> landedCopy;
    };
    SqliteDb *db = &m_writer->db;
    auto *copiesDue = &m_writer->copiesDue;
    QPointer<Preferences> self(this);
    const Outcome outcome = co_await runOnWorker(
        [db, copiesDue, key, copyOf, value = std::move(value), replaced = std::move(replaced)]() mutable {
            replaced.reset();
            Outcome out;
            const auto upsert = [db](const QString &key, const Value &value) {
                auto q = db->prepare("INSERT INTO prefs (key, kind, value) VALUES (?1, ?2, ?3) "
                                     "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value");
                q.bind(1, key);
                if (auto *s = std::get_if<QString>(&value))
                    q.bind(2, qint64(KindText)).bind(3, *s);
                else if (auto *b = std::get_if<bool>(&value))
                    q.bind(2, qint64(KindBool)).bind(3, qint64(*b ? 1 : 0));
                else
                    q.bind(2, qint64(KindInt)).bind(3, std::get<qint64>(value));
                q.step();
            };
            try {
                // An unreadable value goes only once its copy is on disk.
                if (const auto due = copiesDue->constFind(key); due != copiesDue->constEnd()) {
                    try {
                        upsert(due->first, Value(due->second));
                    } catch (...) {
                        throw IoError(QStringLiteral("无法读取的 %1 未能备份，未覆盖: %2")
                                          .arg(key, errorText(std::current_exception())));
                    }
                    out.landedCopy = *due;
                    copiesDue->erase(due);
                }
                if (!value)
                    db->prepare("DELETE FROM prefs WHERE key = ?1").bind(1, key).step();
                else
                    upsert(key, *value);
                if (!copyOf.isEmpty())
                    copiesDue->remove(copyOf);
            } catch (...) {
                out.failure = std::current_exception();
                if (!copyOf.isEmpty() && value)
                    copiesDue->insert(copyOf, {key, std::get<QString>(*value)});
                try {
                    auto q = db->prepare("SELECT kind, value FROM prefs WHERE key = ?1");
                    q.bind(1, key);
                    if (q.step())
                        out.stored.emplace(rowValue(q, key, 0));
                    else
                        out.stored.emplace(std::nullopt);
                } catch (...) {
                    // Memory keeps the value; the failure below still reaches the caller.
                }
            }
            return out;
        },
        &m_writer->pool);
    if (self && outcome.landedCopy && !self->m_lastWrite.contains(outcome.landedCopy->first))
        self->m_values.insert(outcome.landedCopy->first, outcome.landedCopy->second);
    if (self && self->m_lastWrite.value(key) == ticket) {
        self->m_lastWrite.remove(key);
        // A refused write leaves memory as the file holds it, unless a later write of the key
        // is still on its way: that one decides.
        if (outcome.failure && outcome.stored) {
            if (*outcome.stored)
                self->m_values.insert(key, **outcome.stored);
            else
                self->m_values.remove(key);
        }
    }
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

QCoro::Task<> Preferences::purge(const QString &key)
{
    const PendingStoreWork pending;
    const QPointer self(this);
    co_await write(key, std::nullopt);
    ORV_GUARD(self);
    SqliteDb *db = &m_writer->db;
    // Earlier versions of the page stay in the log until a checkpoint copies the latest back.
    co_await runOnWorker([db] { db->exec("PRAGMA wal_checkpoint(TRUNCATE)"); }, &m_writer->pool);
}

QCoro::Task<> Preferences::flush()
{
    co_await runOnWorker([] {}, &m_writer->pool);
}

bool Preferences::waitForWrites(QDeadlineTimer deadline)
{
    return m_writer.waitForDone(deadline);
}

void Preferences::letWritesGo()
{
    m_writer.letGo();
}

QStringList Preferences::writesUnderWay() const
{
    QStringList keys = m_lastWrite.keys();
    keys.sort();
    return keys;
}

} // namespace orv
