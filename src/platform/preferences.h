#pragma once

#include "platform/sqlite_db.h"
#include "platform/store_writer.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <optional>
#include <variant>

namespace orv {

// The per-user key-value preferences: text, bool and whole-number values. Reads come from memory;
// each write updates memory at once and is made durable in order on a writer thread, so the event
// loop never waits for the disk. Reading a key as another type than it holds throws TypeError.
class Preferences : public QObject {
    Q_OBJECT
public:
    // A row of a kind this version does not know (another program wrote it): it reads as no type,
    // and its value is kept as text for the copy kept aside.
    struct UnknownKind {
        qint64 kind = 0;
        QString text;
        friend bool operator==(const UnknownKind &, const UnknownKind &) = default;
    };
    using Value = std::variant<QString, bool, qint64, UnknownKind>;

    // Opens the store at `path`; a damaged file is moved aside and a fresh one started. Throws
    // StoreUnavailableError when the file is busy or out of reach, IoError when a damaged file
    // cannot be moved aside.
    explicit Preferences(const QString &path, QObject *parent = nullptr);
    ~Preferences() override;

    static QString defaultPath();

    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    bool contains(const QString &key) const { return m_values.contains(key); }
    QStringList keys() const;

    // Each completes when its write is on disk; a failed write throws there. Memory changes at once;
    // after a failed write it holds what the file holds again (unless a later write of the key waits).
    QCoro::Task<> setString(const QString &key, const QString &value);
    QCoro::Task<> setBool(const QString &key, bool value);
    QCoro::Task<> setInt(const QString &key, qint64 value);
    QCoro::Task<> remove(const QString &key);
    // Removes the key and leaves no copy of its value on disk: deleted content is overwritten and
    // the write-ahead log is folded into the file and emptied. For values that must not linger.
    QCoro::Task<> purge(const QString &key);

    // Keeps the stored value of `key` aside under "<key>_unreadable_<epoch ms>" as text, once per
    // value (one kept already is found again), and gives that key; "" when nothing is stored. Every
    // later write of `key` reaches the file only after the copy did: while the copy fails, it is
    // tried again first and that write fails with the reason. A value of one type written over a
    // stored one of another is kept aside the same way. Never throws.
    QString keepAside(const QString &key);

    // Waits for every write started before it.
    QCoro::Task<> flush();
    // Blocks until every write has ended, or `deadline` passes; true when they ended. For the last
    // moments of the process.
    bool waitForWrites(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The keys whose writes are still on their way, in order.
    QStringList writesUnderWay() const;
    // Stops waiting for the writer (a quit past its time limit): this store's end no longer waits
    // for it, and what it still holds lands if the disk ever answers, or never.
    void letWritesGo();
    bool writesLetGo() const { return m_writer.isLetGo(); }

private:
    // `copyOf`: the key whose unreadable value this write keeps aside.
    QCoro::Task<> write(QString key, std::optional<Value> value, QString copyOf = {});
    void load();
    static Value rowValue(const SqliteDb::Statement &q, const QString &key, int first);

    QString m_path;
    QHash<QString, Value> m_values;
    // The number of the last write started for each key with a write on its way.
    QHash<QString, quint64> m_lastWrite;
    quint64 m_writes = 0;
    struct Writer;
    OwnedWriter<Writer> m_writer;
};

} // namespace orv
