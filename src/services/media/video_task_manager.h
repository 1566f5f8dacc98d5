#pragma once

#include "models/video_detail_response.h"
#include "platform/json.h"
#include "services/generation/api_config.h"
#include "services/generation/job_keys.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orv {

class GeneratedMediaManager;
class LogService;
class Preferences;

// The video space's jobs: the active ones, polled each at an interval of its own until they
// finish, fail or are given up ten minutes after creation (once a query of this run said they
// still run), and the failed ones. Stored in settings::activeVideoTasks and failedVideoTasks.
// Records: {"id", "progress", "status", "createdAt", "prompt", "imagePath"} and, in active ones,
// the account the job was created with: "baseUrl" and "keyRef" (the key's name in JobKeys, once it
// is kept there), and "awaitingJobId" while the id is a placeholder whose submission has not
// answered; in failed copies "failedAt" and, when a reason is known (the service's error,
// "任务状态: " and the status it failed with, a failed submission), "errorMessage".
// Every job is asked on its own account, whatever the settings say meanwhile; a record without
// one (an older version's, or one whose key is gone) is asked with the settings of the moment.
class VideoTaskManager : public QObject {
    Q_OBJECT
public:
    using TaskRecord = Json;
    // Queries one job at the video service, on the given account.
    using VideoQuery = std::function<QCoro::Task<VideoDetailResponse>(QString taskId, ApiConfig account)>;
    // The video key and base address the settings hold right now.
    using CurrentAccount = std::function<ApiConfig()>;

    VideoTaskManager(VideoQuery query, CurrentAccount current, JobKeys &keys, GeneratedMediaManager &media,
                     LogService &log, Preferences &prefs, QObject *parent = nullptr);

    QList<TaskRecord> activeTasks() const { return m_activeTasks; }
    QList<TaskRecord> failedTasks() const { return m_failedTasks; }
    bool isPolling() const { return m_isPolling; }

    // Start-up: both lists, then the polling of every stored active job. Never fails to the caller.
    QCoro::Task<> loadTasks();
    QCoro::Task<> loadFailedTasks();

    // `account`: the key and base address the job was created with; none means those of this moment.
    void addTask(const QString &id, const std::optional<QString> &imagePath, const QString &prompt,
                 std::optional<ApiConfig> account = std::nullopt);
    // A job still being submitted, listed under a placeholder that is never asked at the service:
    // it is polled once replaceTaskId gives it the job's id.
    void addPlaceholderTask(const QString &placeholder, const std::optional<QString> &imagePath, const QString &prompt);
    void replaceTaskId(const QString &oldId, const QString &newId);
    void updateTaskProgress(const QString &id, int progress, const QString &status);
    // With isFailed the record is kept as failed, with `reason` as its "errorMessage" when given.
    void removeTask(const QString &id, bool isFailed = false, const QString &reason = {});
    void removeFailedTask(const QString &id);
    void removeAllTasks();
    void removeAllFailedTasks();
    void startPolling();
    void stopPolling();

    static QString statusText(const QString &status, int progress);
    // The wait after a failed query, from the one before it: grown by the schedule's factor, up to
    // its cap. Everyone who follows jobs waits so.
    static qint64 lengthened(qint64 ms);

Q_SIGNALS:
    void changed();
    // Each poll of a job as it is planned: 0 for one at once, else the wait before it.
    void pollScheduled(const QString &id, qint64 delayMs);

private:
    struct PollingState {
        qint64 createdAtMicros = 0;
        qint64 intervalMs = 0;
        // A query of this run answered that the job is not done: only then may its age end it.
        bool answered = false;
        // Bumped when a loop starts, so at most one loop runs per task.
        quint64 loop = 0;
    };

    // A job's account in memory; the record names its key once `kept` is set.
    struct Account {
        ApiConfig config;
        std::optional<JobKeys::Kept> kept;
        quint64 serial = 0;
    };

    // The accounts of the stored jobs, their keys read from the secret store.
    QCoro::Task<> readAccounts();
    QCoro::Task<> keepKey(quint64 serial, QString key);
    ApiConfig accountOf(const QString &id) const;
    void add(const QString &id, const std::optional<QString> &imagePath, const QString &prompt,
             std::optional<ApiConfig> account, bool placeholder);
    bool isPlaceholder(const QString &id) const;
    void resumePolling();
    void startPollingForTask(const QString &id, bool immediate, quint64 loop = 0);
    QCoro::Task<> executePoll(QString id, quint64 loop);
    QCoro::Task<> pollSingleTask(QString id);
    void lengthenInterval(const QString &id);
    bool isActive(const QString &id) const;
    void saveTasks();
    void saveFailedTasks();

    VideoQuery m_query;
    CurrentAccount m_current;
    JobKeys &m_keys;
    GeneratedMediaManager &m_media;
    LogService &m_log;
    Preferences &m_prefs;
    QList<TaskRecord> m_activeTasks;
    QList<TaskRecord> m_failedTasks;
    bool m_isPolling = false;
    QHash<QString, PollingState> m_states;
    quint64 m_nextLoop = 0;
    // By job id; kept across stopPolling, which drops only the polling states.
    QHash<QString, Account> m_accounts;
    quint64 m_nextSerial = 0;
    // The stored lists have been read: until then the keys they name are not this one's to judge.
    bool m_loaded = false;
};

} // namespace orv
