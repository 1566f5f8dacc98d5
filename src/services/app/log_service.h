#pragma once

#include "platform/save_outcome.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace orv {

class Preferences;

struct LogEntry {
    qint64 timestampMicros = 0; // local time when made, to the microsecond
    QString level;              // "INFO", "WARN", "ERROR" or "ACTION"
    QString message;
    std::optional<QString> details;
    // Counts the log's entries from 1, so a reader can tell one it holds from a new one.
    quint64 sequence = 0;

    QByteArray toJson() const;
};

// The in-memory log of user-visible events: the newest 1000 entries and a stream of new ones.
class LogService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 1000;

    explicit LogService(Preferences &prefs, QObject *parent = nullptr);

    void log(const QString &level, const QString &message, std::optional<QString> details = std::nullopt);
    void info(const QString &message, std::optional<QString> details = std::nullopt);
    void warn(const QString &message, std::optional<QString> details = std::nullopt);
    void error(const QString &message, std::optional<QString> details = std::nullopt);
    void action(const QString &message, std::optional<QString> details = std::nullopt);

    // How many entries it holds at most (kMaxEntries; the benchmark holds more).
    int maxEntries() const { return m_maxEntries; }
    void setMaxEntries(int entries) { m_maxEntries = entries; }
    // A copy of the entries held now, oldest first.
    QList<LogEntry> logs() const { return m_logs; }
    void clear() { m_logs.clear(); }
    // The sequence number of the newest entry made so far (0 before the first).
    quint64 lastSequence() const { return m_sequence; }
    // Writes settings::systemLogs; a failure is printed and reported, never thrown.
    QCoro::Task<SaveOutcome> saveLogs();

Q_SIGNALS:
    // Each new entry, delivered after the call that made it has returned.
    void entryAdded(const orv::LogEntry &entry);

private:
    Preferences &m_prefs;
    QList<LogEntry> m_logs;
    quint64 m_sequence = 0;
    int m_maxEntries = kMaxEntries;
    bool m_storedFormChecked = false;
};

} // namespace orv

Q_DECLARE_METATYPE(orv::LogEntry)
