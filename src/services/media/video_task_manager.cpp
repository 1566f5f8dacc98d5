/*
 * Keeps the lists of running and failed video jobs, stores them as JSON after each change and asks
 * the service for each job's state until it ends. Loading reads the stored lists and job accounts
 * first and resumes polling last, so old jobs are asked with their own accounts. Each job has a
 * polling state whose loop number tells the current chain of polls from outdated ones. Records,
 * states and accounts are matched by job id, so renaming or removing a job has to treat them
 * together. Waits are followed by a check that the object and the job still exist.
 */
#include "services/media/video_task_manager.h"

#include "platform/async.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/store_work.h"
#include "platform/time_util.h"
#include "platform/timings.h"
#include "platform/unreadable_store_backup.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"
#include "services/media/generated_media_manager.h"

#include <QTimer>

#include <cmath>

namespace orv {

namespace {

const Setting<QString> &kActiveKey = settings::activeVideoTasks;
const Setting<QString> &kFailedKey = settings::failedVideoTasks;
// Grace for a job that reports its end before its video address is there.
constexpr qint64 kCompletedWithoutUrlSeconds = 30;
// This flag is saved with the record, so the next run can tell a placeholder from a real job.
constexpr const char *kAwaitingJobId = "awaitingJobId";

// A missing or non-string id gives an empty string instead of an exception, so lookups can pass
// over odd records.
QString idOf(const Json &record)
{
    return record.contains("id") && record["id"].is_string() ? toQ(record["id"].get<std::string>()) : QString();
}

QString textOf(const Json &record, const char *key)
{
    return record.contains(key) && record[key].is_string() ? toQ(record[key].get<std::string>()) : QString();
}

// Only a stored true counts; a record without the flag is an ordinary job.
bool awaitsJobId(const Json &record)
{
    return record.contains(kAwaitingJobId) && record[kAwaitingJobId].is_boolean() && record[kAwaitingJobId].get<bool>();
}

QString orNull(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("null");
}
QString orNull(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

// The list is built completely before it is returned, so one bad entry rejects the whole text and
// the caller's list stays as it was.
QList<Json> readList(const QString &text, const char *what)
{
    const Json list = parseJson(text.toUtf8());
    requireArray(list, what);
    QList<Json> out;
    for (const Json &item : list) {
        requireObject(item, what);
        out << item;
    }
    return out;
}

QString encodeList(const QList<Json> &list)
{
    Json array = Json::array();
    for (const Json &r : list)
        array.push_back(r);
    return QString::fromUtf8(dumpJson(array));
}

} // namespace

VideoTaskManager::VideoTaskManager(VideoQuery query, CurrentAccount current, JobKeys &keys,
                                   GeneratedMediaManager &media, LogService &log, Preferences &prefs, QObject *parent)
    : QObject(parent), m_query(std::move(query)), m_current(std::move(current)), m_keys(keys), m_media(media),
      m_log(log), m_prefs(prefs)
{
    // Reports the key references that the active records still name. The captured QPointer matters
    // because the callback may outlive this object.
    m_keys.addHolder([self = QPointer(this)]() -> std::optional<QSet<QString>> {
        if (!self)
            return QSet<QString>();
        // Before loading is done the records in memory may not be all the stored ones, so the
        // answer is "unknown" and not an empty set, which would mean that no key is in use.
        if (!self->m_loaded)
            return std::nullopt;
        QSet<QString> refs;
        for (const TaskRecord &r : std::as_const(self->m_activeTasks)) {
            if (const QString ref = textOf(r, "keyRef"); !ref.isEmpty())
                refs.insert(ref);
        }
        return refs;
    });
}

// A job is asked with the account it was made with, even after the settings have changed; without
// a stored account the current settings apply.
ApiConfig VideoTaskManager::accountOf(const QString &id) const
{
    const auto it = m_accounts.constFind(id);
    return it != m_accounts.constEnd() ? it->config : m_current();
}

// An id that is not active gives false, so callers that need an existing job must also ask
// isActive().
bool VideoTaskManager::isPlaceholder(const QString &id) const
{
    for (const TaskRecord &r : m_activeTasks) {
        if (idOf(r) == id)
            return awaitsJobId(r);
    }
    return false;
}

bool VideoTaskManager::isActive(const QString &id) const
{
    for (const TaskRecord &r : m_activeTasks) {
        if (idOf(r) == id)
            return true;
    }
    return false;
}

// Each stored list is read under its own error handling, so damage to one does not stop the other
// from loading. Polling is resumed only after the accounts are in.
QCoro::Task<> VideoTaskManager::loadTasks()
{
    try {
        if (const auto stored = kActiveKey.stored(m_prefs)) {
            m_activeTasks = readList(*stored, kActiveKey.label());
            Q_EMIT changed();
        }
    } catch (...) {
        m_log.error(QStringLiteral("加载视频任务失败"), errorText(std::current_exception()));
        // The next save of the active list would otherwise overwrite it.
        UnreadableStoreBackup::preserve(m_prefs, kActiveKey.name());
    }
    const QPointer self(this);
    co_await readAccounts();
    ORV_GUARD(self);
    co_await loadFailedTasks();
    ORV_GUARD(self);
    m_loaded = true;
    if (!m_activeTasks.isEmpty())
        resumePolling();
}

// Fetches keys one at a time and goes on after a failure. A record without a base address has no
// account of its own and is skipped.
QCoro::Task<> VideoTaskManager::readAccounts()
{
    const QPointer self(this);
    // A copy, because jobs may be added or removed while a key is awaited, which would upset
    // iteration over the member list.
    const QList<TaskRecord> records = m_activeTasks;
    for (const TaskRecord &r : records) {
        const QString id = idOf(r);
        const QString baseUrl = textOf(r, "baseUrl");
        if (baseUrl.isEmpty() || m_accounts.contains(id))
            continue;
        std::optional<QString> key;
        try {
            key = co_await m_keys.key(textOf(r, "keyRef"));
        } catch (...) {
            // The wait may also end by exception after this object is gone, so the guard is needed
            // here before the log is used.
            ORV_GUARD(self);
            m_log.warn(QStringLiteral("读取视频任务账户失败"),
                       QStringLiteral("任务") + id + QStringLiteral(": ") + errorText(std::current_exception()));
        }
        ORV_GUARD(self);
        // Without its key the job is asked with the settings of the moment, as before keys were kept.
        if (key)
            m_accounts.insert(id, {ApiConfig{*key, baseUrl}, std::nullopt, ++m_nextSerial});
    }
}

QCoro::Task<> VideoTaskManager::loadFailedTasks()
{
    try {
        if (const auto stored = kFailedKey.stored(m_prefs)) {
            m_failedTasks = readList(*stored, kFailedKey.label());
            Q_EMIT changed();
        }
    } catch (...) {
        m_log.error(QStringLiteral("加载失败视频任务失败"), errorText(std::current_exception()));
        UnreadableStoreBackup::preserve(m_prefs, kFailedKey.name());
    }
    co_return;
}

// Gives stored jobs a fresh state and starts their loops. Jobs that already have a state are left
// alone, since a second start would replace their loop and ask the service once more.
void VideoTaskManager::resumePolling()
{
    if (m_activeTasks.isEmpty())
        return;
    // A job added while the stored ones were read polls already; the stored ones still need their
    // states and loops.
    if (!m_isPolling) {
        m_isPolling = true;
        Q_EMIT changed();
    }
    m_log.info(QStringLiteral("恢复视频任务轮询"), QString::number(m_activeTasks.size()) + QStringLiteral(" 个任务"));
    // A copy, because removeTask() below changes the active list during the loop.
    const QList<TaskRecord> snapshot = m_activeTasks;
    for (const TaskRecord &record : snapshot) {
        const QString id = idOf(record);
        // Jobs of this run have their state and loop.
        if (m_states.contains(id))
            continue;
        if (awaitsJobId(record)) {
            // An earlier run ended before its submission answered: the placeholder names no job.
            m_log.warn(QStringLiteral("视频任务提交未完成"), QStringLiteral("任务") + id);
            removeTask(id, true, QStringLiteral("提交未完成：程序在收到任务ID之前已退出"));
            continue;
        }
        try {
            // The creation time is required, since the age limit is measured from it.
            const auto created = parseIsoLocal(record.contains("createdAt") && record["createdAt"].is_string()
                                                   ? toQ(record["createdAt"].get<std::string>())
                                                   : QString());
            if (!created)
                throw FormatError(QStringLiteral("Invalid date format: createdAt of ") + id);
            // The age continues from the stored time while the interval starts anew; the state
            // begins unanswered, so an old job is asked at least once before its age can end it.
            m_states.insert(id, {.createdAtMicros = *created, .intervalMs = timings().videoPollInitial.count()});
            startPollingForTask(id, true);
        } catch (...) {
            // One unreadable record must not keep the others from being polled.
            m_log.error(QStringLiteral("加载视频任务失败"), errorText(std::current_exception()));
        }
    }
}

void VideoTaskManager::addTask(const QString &id, const std::optional<QString> &imagePath, const QString &prompt,
                               std::optional<ApiConfig> account)
{
    add(id, imagePath, prompt, std::move(account), false);
}

// Takes no account: the one current at this moment is recorded, and it stays with the task when
// the job id arrives.
void VideoTaskManager::addPlaceholderTask(const QString &placeholder, const std::optional<QString> &imagePath,
                                          const QString &prompt)
{
    add(placeholder, imagePath, prompt, std::nullopt, true);
}

// Makes the record, state and account of a new task, saves the record and then starts polling. The
// key itself is not written into the record; keepKey() adds a reference to it later.
void VideoTaskManager::add(const QString &id, const std::optional<QString> &imagePath, const QString &prompt,
                           std::optional<ApiConfig> account, bool placeholder)
{
    // An id that is already listed is ignored, so its progress and state are not reset.
    if (isActive(id))
        return;
    const ApiConfig made = account.value_or(m_current());
    // An account that cannot be asked made no job: such a record follows the settings, as before.
    const bool own = !made.apiKey.isEmpty() && !made.baseUrl.isEmpty();
    // Taken for every task and never reused, so it still identifies the account after the job's id
    // has changed.
    const quint64 serial = ++m_nextSerial;
    if (own)
        m_accounts.insert(id, {made, std::nullopt, serial});
    const qint64 now = nowMicros();
    TaskRecord record = Json::object();
    record["id"] = toStd(id);
    record["progress"] = 0;
    record["status"] = "排队中";
    record["createdAt"] = toStd(formatIsoLocal(now));
    record["prompt"] = toStd(prompt);
    record["imagePath"] = imagePath ? Json(toStd(*imagePath)) : Json(nullptr);
    if (own)
        record["baseUrl"] = toStd(made.baseUrl);
    if (placeholder)
        record[kAwaitingJobId] = true;
    m_activeTasks.append(record);
    // State and account must be in place before polling starts, because the first poll begins at
    // once and reads them.
    m_states.insert(id, {.createdAtMicros = now, .intervalMs = timings().videoPollInitial.count()});
    Q_EMIT changed();
    saveTasks();
    // startPolling() returns at once when polling is on, so a task added then needs its own loop
    // started here. A placeholder gets none until its id is replaced.
    if (m_isPolling)
        startPollingForTask(id, true);
    else
        startPolling();
    if (own)
        startDetached(keepKey(serial, made.apiKey), [self = QPointer(this), id](std::exception_ptr e) {
            if (self)
                self->m_log.warn(QStringLiteral("保存视频任务账户失败"),
                                 QStringLiteral("任务") + id + QStringLiteral(": ") + errorText(e));
        });
}

// Stores the key through the job keys and writes the reference it gets into the job's record.
QCoro::Task<> VideoTaskManager::keepKey(quint64 serial, QString key)
{
    // The record names its key before the quit ends, so that the next run asks the same account.
    const PendingStoreWork pending(this);
    const QPointer self(this);
    const JobKeys::Kept kept = co_await m_keys.keep(key);
    ORV_GUARD(self);
    // Found by its serial: the job may have been re-keyed meanwhile, or be gone.
    for (auto it = m_accounts.begin(); it != m_accounts.end(); ++it) {
        if (it->serial != serial)
            continue;
        it->kept = kept;
        // The reference goes into the record as well as the account, since only the record is
        // saved for the next run.
        for (TaskRecord &r : m_activeTasks) {
            if (idOf(r) == it.key()) {
                r["keyRef"] = toStd(kept.ref);
                saveTasks();
                break;
            }
        }
        co_return;
    }
}

// Renames a task in place, so its position, prompt and creation time stay. Does nothing when the
// old id is no longer active.
void VideoTaskManager::replaceTaskId(const QString &oldId, const QString &newId)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_activeTasks.size() && index < 0; ++i) {
        if (idOf(m_activeTasks[i]) == oldId)
            index = i;
    }
    if (index < 0)
        return;
    m_activeTasks[index]["id"] = toStd(newId);
    // Must go before polling starts below, because startPollingForTask() refuses a record that
    // still carries this flag.
    m_activeTasks[index].erase(kAwaitingJobId);
    // The state moves along with its creation time, so the job's age counts from when the
    // placeholder was listed.
    if (m_states.contains(oldId))
        m_states.insert(newId, m_states.take(oldId));
    // The account keeps its serial when it moves, which lets a keepKey() still under way find it.
    if (m_accounts.contains(oldId))
        m_accounts.insert(newId, m_accounts.take(oldId));
    Q_EMIT changed();
    saveTasks();
    // This starts the job's first loop, since none ran under the placeholder.
    if (m_isPolling)
        startPollingForTask(newId, true);
}

// Saves on every call, so the stored list shows the last known progress after a restart. An
// unknown id changes nothing.
void VideoTaskManager::updateTaskProgress(const QString &id, int progress, const QString &status)
{
    for (TaskRecord &r : m_activeTasks) {
        if (idOf(r) == id) {
            r["progress"] = progress;
            r["status"] = toStd(status);
            Q_EMIT changed();
            saveTasks();
            return;
        }
    }
}

// Ends a task for any reason: success drops it, failure moves a copy to the failed list. The state
// goes too, so a poll that is still out finds the job gone and ignores its answer.
void VideoTaskManager::removeTask(const QString &id, bool isFailed, const QString &reason)
{
    // Copied before the removal, since the failed record and the key check below need its content.
    std::optional<TaskRecord> found;
    for (const TaskRecord &r : std::as_const(m_activeTasks)) {
        if (idOf(r) == id) {
            found = r;
            break;
        }
    }
    m_activeTasks.removeIf([&id](const TaskRecord &r) { return idOf(r) == id; });
    m_states.remove(id);
    m_accounts.remove(id);
    if (isFailed && found) {
        // The account matters only while the job runs.
        TaskRecord failed = *found;
        failed.erase("baseUrl");
        failed.erase("keyRef");
        failed.erase(kAwaitingJobId);
        failed["status"] = "生成失败";
        failed["progress"] = 0;
        failed["failedAt"] = toStd(formatIsoLocal(nowMicros()));
        // Without a reason the record simply has no "errorMessage" entry.
        if (!reason.isEmpty())
            failed["errorMessage"] = toStd(reason);
        m_failedTasks.append(failed);
        saveFailedTasks();
    }
    Q_EMIT changed();
    saveTasks();
    // The sweep is asked for only after the record has left the list, because the holder
    // registered in the constructor reports the keys of listed records.
    if (found && found->contains("keyRef"))
        m_keys.sweepSoon();
    // Polling is switched off with the last job, so that the next added task starts it again
    // through startPolling().
    if (m_activeTasks.isEmpty())
        stopPolling();
}

void VideoTaskManager::removeFailedTask(const QString &id)
{
    m_failedTasks.removeIf([&id](const TaskRecord &r) { return idOf(r) == id; });
    saveFailedTasks();
    Q_EMIT changed();
}

// Clears the active jobs without recording them as failed; the failed list stays. stopPolling()
// drops their states, so scheduled polls end without a query.
void VideoTaskManager::removeAllTasks()
{
    m_activeTasks.clear();
    m_accounts.clear();
    Q_EMIT changed();
    saveTasks();
    m_keys.sweepSoon();
    stopPolling();
}

void VideoTaskManager::removeAllFailedTasks()
{
    m_failedTasks.clear();
    saveFailedTasks();
    Q_EMIT changed();
}

// Starts a loop for each listed task. Does nothing while polling is on or when there is no task,
// so repeated calls do not double the queries.
void VideoTaskManager::startPolling()
{
    if (m_isPolling || m_activeTasks.isEmpty())
        return;
    m_isPolling = true;
    Q_EMIT changed();
    m_log.info(QStringLiteral("开始视频任务轮询"), QString::number(m_activeTasks.size()) + QStringLiteral(" 个任务"));
    // A copy, because polls started in the loop may change the active list.
    const QList<TaskRecord> snapshot = m_activeTasks;
    for (const TaskRecord &r : snapshot)
        startPollingForTask(idOf(r), true);
}

// Timers are not cancelled one by one: with the states cleared, each finds no state when it fires
// and its loop ends.
void VideoTaskManager::stopPolling()
{
    m_isPolling = false;
    m_states.clear();
    Q_EMIT changed();
    m_log.info(QStringLiteral("停止视频任务轮询"));
}

// Plans the next poll of a task. An immediate call opens a new loop and asks now; otherwise the
// call continues the given loop after the current interval, and only if that loop is still the
// valid one.
void VideoTaskManager::startPollingForTask(const QString &id, bool immediate, quint64 loop)
{
    // A placeholder names no job yet: asking the service for it could only fail the task.
    if (!isActive(id) || !m_states.contains(id) || isPlaceholder(id))
        return;
    PollingState &state = m_states[id];
    if (immediate)
        state.loop = ++m_nextLoop; // a new loop; any older one for this task ends
    else if (state.loop != loop)
        return;
    // Its age ends a job only once this run has heard that it is still not done: a job of the last
    // run may have finished meanwhile, and a query that fails says nothing about it.
    const qint64 ageMicros = nowMicros() - state.createdAtMicros;
    // The limit is in milliseconds and the age in microseconds, hence the factor: 600000 ms are
    // compared as 600000000. Past the limit, a job without an answer in this run is still polled.
    if (ageMicros < qint64(timings().videoTaskGiveUp.count()) * 1000 || !state.answered) {
        // Loop and wait are copied out, because a slot or the poll started below may remove the
        // state that the reference points to.
        const quint64 current = state.loop;
        const qint64 wait = immediate ? 0 : state.intervalMs;
        Q_EMIT pollScheduled(id, wait);
        if (immediate)
            startDetached(executePoll(id, current));
        else
            QTimer::singleShot(std::chrono::milliseconds(wait), Qt::PreciseTimer, this,
                               [this, id, current] { startDetached(executePoll(id, current)); });
        return;
    }
    m_log.warn(QStringLiteral("视频任务轮询超时"), QStringLiteral("任务") + id + QStringLiteral(" 已轮询超过10分钟"));
    updateTaskProgress(id, 0, QStringLiteral("轮询超时"));
    removeTask(id, true, QStringLiteral("轮询超时: 已轮询超过10分钟"));
}

// One turn of a loop: poll, then plan the next turn. It takes the id by value, since the caller's
// string may be gone while the query is out.
QCoro::Task<> VideoTaskManager::executePoll(QString id, quint64 loop)
{
    // Checked before and after the poll: a job that ended, or was given a newer loop during the
    // query, must not be planned again from here.
    auto current = [&] { return isActive(id) && m_states.contains(id) && m_states[id].loop == loop; };
    if (!current())
        co_return;
    const QPointer self(this);
    co_await pollSingleTask(id);
    ORV_GUARD(self);
    if (current())
        startPollingForTask(id, false, loop);
}

// Does nothing without a state; indexing would otherwise create an empty one for a job that has
// ended.
void VideoTaskManager::lengthenInterval(const QString &id)
{
    if (!m_states.contains(id))
        return;
    PollingState &state = m_states[id];
    state.intervalMs = lengthened(state.intervalMs);
}

// Grows the wait by a factor up to a ceiling. With a factor of 1.5 and a ceiling of 10000, 3000
// becomes 4500, then 6750, and 10125 is cut to 10000.
qint64 VideoTaskManager::lengthened(qint64 ms)
{
    return qMin<qint64>(std::llround(double(ms) * timings().videoPollGrowth), timings().videoPollMax.count());
}

// Asks once for a job's state and acts on the answer: a finished job with an address is stored and
// removed, a failed one moves to the failed list, and others stay with an interval for the next
// turn. Planning that turn is left to executePoll().
QCoro::Task<> VideoTaskManager::pollSingleTask(QString id)
{
    // Held by value, so the query's account does not change when the job is removed or the
    // settings are saved meanwhile.
    const ApiConfig account = accountOf(id);
    // Without a usable account no query is sent. The job stays active and the loop goes on, so it
    // is asked once the settings are filled in.
    if (account.apiKey.isEmpty() || account.baseUrl.isEmpty() || !m_states.contains(id))
        co_return;
    const QPointer self(this);
    try {
        const VideoDetailResponse detail = co_await m_query(id, account);
        ORV_GUARD(self);
        // Removed, re-keyed or given up while the query was out: nothing of this answer applies.
        if (!isActive(id) || !m_states.contains(id))
            co_return;
        const int progress = detail.progress;
        const QString &status = detail.status;
        // Set only after a real answer; from now on the age limit may end the job.
        m_states[id].answered = true;
        updateTaskProgress(id, progress, statusText(status, progress));
        m_log.info(QStringLiteral("视频生成进度"),
                   QStringLiteral("任务") + id + QStringLiteral(": ") + QString::number(progress) +
                       QStringLiteral("%, 状态: ") + status + QStringLiteral(", completedAt: ") +
                       orNull(detail.completedAt) + QStringLiteral(", videoUrl: ") + orNull(detail.videoUrl));

        const QString s = status.toLower();
        // A completion time or full progress also counts as finished, whatever the wording:
        // "processing" at 100 is finished, while "failed" at 100 without a completion time is not.
        const bool finished = s == QLatin1String("completed") || detail.completedAt ||
                              (progress >= 100 && s != QLatin1String("failed") && s != QLatin1String("error"));
        const bool hasUrl = detail.videoUrl && !detail.videoUrl->isEmpty();
        const QString progressText = QString::number(progress);

        // Tested before the failure words, so a finished answer that carries an address is stored
        // as a video.
        if (finished && hasUrl) {
            Json video = Json::object();
            video["id"] = toStd(id);
            video["url"] = toStd(*detail.videoUrl);
            video["createdAt"] = toStd(formatIsoLocal(nowMicros(), QLatin1Char(' ')));
            // The video is added before the task is removed: if adding it throws, the job is still
            // listed and a later poll tries again.
            co_await m_media.addVideo(video);
            ORV_GUARD(self);
            m_log.info(QStringLiteral("视频生成成功"), QStringLiteral("任务") + id + QStringLiteral(": ") +
                                                           *detail.videoUrl + QStringLiteral(", status=") + status +
                                                           QStringLiteral(", progress=") + progressText);
            removeTask(id);
            co_return;
        }
        if (finished) {
            const std::optional<qint64> completedAt = detail.completedAtSeconds();
            // Whole seconds are compared: completed at 1000 s, the time 1030999 ms gives 30 and
            // polling goes on, while 1031000 ms gives 31 and the job fails. Without a completion
            // time this limit does not apply.
            if (completedAt && (nowMillis() - *completedAt * 1000) / 1000 > kCompletedWithoutUrlSeconds) {
                m_log.warn(QStringLiteral("任务完成超过30秒但无视频URL，可能失败"),
                           QStringLiteral("任务") + id + QStringLiteral(": status=") + status +
                               QStringLiteral(", progress=") + progressText + QStringLiteral(", completedAt=") +
                               orNull(detail.completedAt));
                removeTask(id, true, QStringLiteral("任务完成超过30秒但无视频URL"));
                co_return;
            }
            m_log.warn(QStringLiteral("任务标记为完成但无视频URL，继续轮询"),
                       QStringLiteral("任务") + id + QStringLiteral(": status=") + status +
                           QStringLiteral(", progress=") + progressText);
        }

        // Looks for parts of words as well, so "content_violation" or "rejected" counts as a
        // failure; an error object alone is enough too.
        const bool failed = s == QLatin1String("failed") || s == QLatin1String("error") ||
                            s.contains(QLatin1String("fail")) || s.contains(QLatin1String("error")) ||
                            s.contains(QLatin1String("violat")) || s.contains(QLatin1String("reject")) ||
                            detail.error.has_value();
        if (failed) {
            // The cause alone: whoever shows it says that the job failed.
            const QString reason =
                detail.error ? detail.error->message + QStringLiteral(" (") + detail.error->code + QStringLiteral(")")
                             : QStringLiteral("任务状态: ") + status;
            m_log.error(QStringLiteral("视频生成失败"), QStringLiteral("任务") + id + QStringLiteral(": ") + reason +
                                                            QStringLiteral(", status=") + status +
                                                            QStringLiteral(", progress=") + progressText);
            removeTask(id, true, reason);
            co_return;
        }

        static const QStringList known{QStringLiteral("processing"), QStringLiteral("queued"),
                                       QStringLiteral("pending"), QStringLiteral("in_progress")};
        // Compared with the status as received, not in lower case. "completed" is not in the list,
        // so a completed job at 100 without an address also comes here.
        if (!known.contains(status) && progress >= 100) {
            m_log.warn(QStringLiteral("未知任务状态"), QStringLiteral("任务") + id + QStringLiteral(": status=") +
                                                           status + QStringLiteral(", progress=") + progressText +
                                                           QStringLiteral(", completedAt=") +
                                                           orNull(detail.completedAt) + QStringLiteral(", error=null"));
            if (!hasUrl)
                m_log.warn(QStringLiteral("进度100%但无视频URL，可能失败"), QStringLiteral("任务") + id);
            // Leaves the interval as it is, so the next poll comes after the same wait as this
            // one.
            co_return;
        }

        // Near the end the wait is set to a fixed value, not lengthened further, even if it had
        // already grown to the ceiling.
        if (progress >= 90) {
            m_states[id].intervalMs = timings().videoPollNearDone.count();
        } else {
            lengthenInterval(id);
        }
        m_log.info(QStringLiteral("调整轮询间隔"), QStringLiteral("任务") + id + QStringLiteral(": ") +
                                                       QString::number(m_states[id].intervalMs / 1000) +
                                                       QStringLiteral("秒, progress=") + progressText +
                                                       QStringLiteral("%"));
    } catch (...) {
        ORV_GUARD(self);
        m_log.error(QStringLiteral("查询视频状态失败"),
                    QStringLiteral("任务") + id + QStringLiteral(": ") + errorText(std::current_exception()));
        // A failed query does not fail the job: it stays listed and is asked again after a longer
        // wait.
        lengthenInterval(id);
    }
}

// The text shown for a status, compared exactly as the service wrote it; other words, such as
// "in_progress", fall to the general text with the percentage.
QString VideoTaskManager::statusText(const QString &status, int progress)
{
    if (status == QLatin1String("queued"))
        return QStringLiteral("排队中...");
    if (status == QLatin1String("processing"))
        return QStringLiteral("生成中 ") + QString::number(progress) + QStringLiteral("%");
    if (status == QLatin1String("completed"))
        return QStringLiteral("生成完成");
    if (status == QLatin1String("failed"))
        return QStringLiteral("生成失败");
    return QStringLiteral("处理中 ") + QString::number(progress) + QStringLiteral("%");
}

// Writes the whole list each time. A failed write is only logged, and memory keeps the tasks for
// the next save.
void VideoTaskManager::saveTasks()
{
    // Memory of the store changes now and the durable write is queued in order, so the last
    // write holds the latest list and Preferences::waitForWrites covers it at quit.
    startDetached(kActiveKey.write(m_prefs, encodeList(m_activeTasks)), [self = QPointer(this)](std::exception_ptr e) {
        if (self)
            self->m_log.error(QStringLiteral("保存视频任务失败"), errorText(e));
    });
}

// A separate setting from the active list, so removeTask() has to save the two of them when a job
// fails.
void VideoTaskManager::saveFailedTasks()
{
    startDetached(kFailedKey.write(m_prefs, encodeList(m_failedTasks)), [self = QPointer(this)](std::exception_ptr e) {
        if (self)
            self->m_log.error(QStringLiteral("保存失败视频任务失败"), errorText(e));
    });
}

} // namespace orv
