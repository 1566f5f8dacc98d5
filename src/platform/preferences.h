#pragma once

#include "platform/async.h"
#include "platform/sqlite_db.h"
#include "platform/store_writer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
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
    // A text written as UTF-8 (setUtf8): memory keeps these bytes and the file gets them as they
    // are, so a text of megabytes is neither doubled into UTF-16 nor converted back to be bound.
    struct Utf8Text {
        QByteArray bytes;
        friend bool operator==(const Utf8Text &, const Utf8Text &) = default;
    };
    using Value = std::variant<QString, bool, qint64, UnknownKind, Utf8Text>;
    // One key of a write of several (writeTogether); no value removes it.
    struct Write {
        QString key;
        std::optional<Value> value;
    };

    // Opens the store at `path`; a damaged file is moved aside and a fresh one started. Throws
    // StoreUnavailableError when the file is busy or out of reach, IoError when a damaged file
    // cannot be moved aside.
    explicit Preferences(const QString &path, QObject *parent = nullptr);
    ~Preferences() override;

    static QString defaultPath();

    // A text written as UTF-8 is converted at each call.
    std::optional<QString> getString(const QString &key) const;
    // A text as memory holds it (a QString, or Utf8Text), shared and not converted; TypeError for
    // a value of another type, as getString.
    std::optional<Value> getText(const QString &key) const;
    // The UTF-8 form of a text getText gave: the very bytes of a Utf8Text, else converted (at its
    // exact size; call it off the event loop for a long text).
    static QByteArray utf8Of(const Value &text);
    // Whether two values are one text in memory (not merely equal): what was read is still stored.
    static bool isSameText(const Value &a, const Value &b);
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    bool contains(const QString &key) const { return m_values.contains(key); }
    QStringList keys() const;

    // Each completes when its write is on disk; a failed write throws there. Memory changes at once;
    // after a failed write it holds what the file holds again (unless a later write of the key waits).
    QCoro::Task<> setString(const QString &key, const QString &value);
    QCoro::Task<> setUtf8(const QString &key, QByteArray utf8);
    QCoro::Task<> setBool(const QString &key, bool value);
    QCoro::Task<> setInt(const QString &key, qint64 value);
    QCoro::Task<> remove(const QString &key);
    // Several keys in one transaction: all of them reach the file, or none does (a value and another
    // that points into it). Memory as for each single write.
    QCoro::Task<> writeTogether(QList<Write> writes);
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
    // Runs `fn` on the writer thread, in order with the writes. Work on a text of megabytes that the
    // store writes or has read (rendering, parsing and freeing it) goes here, so that it all stays on
    // one thread, whose allocator reuses that memory, instead of each worker keeping a copy's worth.
    template <typename Fn> auto onWriter(Fn fn) { return runOnWorker(std::move(fn), writerPool()); }

private:
    QThreadPool *writerPool() const;
    // `copyOf`: the key whose unreadable value this write keeps aside (a write of one key).
    QCoro::Task<> write(QList<Write> writes, QString copyOf = {});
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
