/*
 * Keeps a bounded list of log entries in memory, announces each new one through the event loop,
 * and writes the list as one JSON array to the preferences on request. The level helpers all go
 * through log(), which numbers, stores and announces an entry.
 */
#include "services/app/log_service.h"

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/time_util.h"
#include "platform/unreadable_store_backup.h"
#include "services/base/settings.h"

#include <QMetaObject>

namespace orv {

namespace {
Json entryJson(const LogEntry &e)
{
    Json j = Json::object();
    j["timestamp"] = toStd(formatIsoLocal(e.timestampMicros));
    j["level"] = toStd(e.level);
    j["message"] = toStd(e.message);
    j["details"] = e.details ? Json(toStd(*e.details)) : Json(nullptr);
    return j;
}
} // namespace

QByteArray LogEntry::toJson() const
{
    return dumpJson(entryJson(*this));
}

LogService::LogService(Preferences &prefs, QObject *parent) : QObject(parent), m_prefs(prefs)
{
    qRegisterMetaType<LogEntry>();
}

void LogService::log(const QString &level, const QString &message, std::optional<QString> details)
{
    // The number keeps rising when entries are trimmed or cleared, so it is never an index into
    // the list.
    LogEntry entry{nowMicros(), level, message, std::move(details), ++m_sequence};
    m_logs.append(entry);
    // The lambda holds its own copy, so the signal still carries the entry if the list has since
    // dropped it.
    QMetaObject::invokeMethod(
        this, [this, entry] { Q_EMIT entryAdded(entry); }, Qt::QueuedConnection);
    // One append is matched by at most one removal: at a limit of 1000, the 1001st entry pushes
    // out the oldest.
    if (m_logs.size() > m_maxEntries)
        m_logs.removeFirst();
}

void LogService::info(const QString &m, std::optional<QString> d)
{
    log(QStringLiteral("INFO"), m, std::move(d));
}
void LogService::warn(const QString &m, std::optional<QString> d)
{
    log(QStringLiteral("WARN"), m, std::move(d));
}
void LogService::error(const QString &m, std::optional<QString> d)
{
    log(QStringLiteral("ERROR"), m, std::move(d));
}
void LogService::action(const QString &m, std::optional<QString> d)
{
    log(QStringLiteral("ACTION"), m, std::move(d));
}

QCoro::Task<SaveOutcome> LogService::saveLogs()
{
    SaveOutcome outcome;
    try {
        // The list is built in full before the co_await, so entries logged while the write is
        // pending wait for the next save.
        Json list = Json::array();
        for (const auto &e : m_logs)
            list.push_back(entryJson(e));
        // What an earlier run stored is replaced unread: once per run, what no list is goes aside.
        if (!std::exchange(m_storedFormChecked, true))
            UnreadableStoreBackup::preserveUnlessJsonList(m_prefs, settings::systemLogs);
        outcome = co_await settings::systemLogs.set(m_prefs, QString::fromUtf8(dumpJson(list)));
    } catch (...) {
        outcome = SaveOutcome::failure(std::current_exception());
    }
    // Failures reported by the setting and exceptions caught above both arrive here as an outcome.
    if (!outcome.ok)
        console::print(QStringLiteral("保存日志失败: ") + outcome.error);
    co_return outcome;
}

} // namespace orv
