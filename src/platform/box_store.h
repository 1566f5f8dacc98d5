#pragma once

#include "platform/sqlite_db.h"
#include "platform/store_writer.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orv {

class BoxStore;

// One named box: string keys to JSON texts. Reads come from memory; writes change memory at once
// and reach the disk in order on the store's writer thread.
class Box {
public:
    const QString &name() const { return m_name; }
    std::optional<QByteArray> get(const QString &key) const;
    bool contains(const QString &key) const { return m_entries.contains(key); }
    // Ascending.
    QStringList keys() const { return m_entries.keys(); }
    int size() const { return int(m_entries.size()); }

    QCoro::Task<> put(QString key, QByteArray value);
    QCoro::Task<> putMany(QList<QPair<QString, QByteArray>> entries);
    QCoro::Task<> remove(QString key);
    QCoro::Task<> removeMany(QStringList keys);
    QCoro::Task<> clear();
    QCoro::Task<> flush();

private:
    friend class BoxStore;
    Box(BoxStore *store, QString name, QString table);
    // Runs `job` on the store's writer, counted under `keys` as under way until it has ended.
    QCoro::Task<> write(QStringList keys, std::function<void(SqliteDb &)> job);

    BoxStore *m_store;
    QString m_name;
    QByteArray m_table;
    QMap<QString, QByteArray> m_entries;
};

// The box store: one SQLite file in a folder (the user's documents folder in the product), one
// table per box. A damaged file is moved aside and a fresh store started; a busy or unreachable
// one fails the constructor (StoreUnavailableError) and stays as it is.
class BoxStore : public QObject {
    Q_OBJECT
public:
    explicit BoxStore(const QString &folder, QObject *parent = nullptr);
    ~BoxStore() override;

    static QString defaultFolder();

    // Opens (creating) a box. Names are letters, digits and "_"; anything else is refused.
    QCoro::Task<Box *> openBox(QString name);
    Box *box(const QString &name) const;

    QCoro::Task<> flush();
    // Blocks until every write has ended, or `deadline` passes; true when they ended.
    bool waitForWrites(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // "<box>/<key>" of every write still on its way ("<box>/*" for a clear), in order.
    QStringList writesUnderWay() const;
    // As Preferences::letWritesGo: this store's end no longer waits for its writer.
    void letWritesGo() { m_writer.letGo(); }
    bool writesLetGo() const { return m_writer.isLetGo(); }
    const QString &path() const { return m_path; }

private:
    friend class Box;
    QString m_path;
    OwnedWriter<StoreWriter> m_writer;
    QHash<QString, int> m_underWay;
    std::map<QString, std::unique_ptr<Box>> m_boxes;
};

} // namespace orv
