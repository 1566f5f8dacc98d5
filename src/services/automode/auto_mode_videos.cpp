/*
 * Turns the scenes' images into video clips through jobs that a remote service bills, then follows
 * each job until it ends. generateAllVideos and regenerateVideo hand the videoShots recipe to the
 * shared shot runners, which lead to generateSingleVideoSafe: create the job, poll it, land the
 * outcome. resumeVideoJobs enters the same path with a stored job id, so creation is skipped. A
 * token per shot decides which job may write to it; a job whose token is out of date ends without
 * touching the shot. The job id is stored on the scene as soon as it is known, so that a restart
 * can go on asking.
 */
#include "services/automode/auto_mode_batch.h"
#include "services/automode/auto_mode_helpers.h"
#include "services/automode/auto_mode_provider.h"

#include "models/api_exception.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/store_work.h"
#include "platform/timings.h"
#include "services/base/http_client.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"
#include "services/media/video_task_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace orv {

namespace {

void log(const QString &line)
{
    console::print(QStringLiteral("[AutoModeProvider] ") + line);
}

// Passed with the project and position in the token calls, so that a video turn is told apart from
// other kinds of turn on the same shot.
const QString kVid = QStringLiteral("vid");

// The failure of a finished job, carried out of the polling loop.
class JobFailed : public ApiException {
public:
    using ApiException::ApiException;
};

} // namespace

// The recipe for one video shot, shared by the batch and by a single regeneration. The member
// pointers name the scene fields that belong to video, prepare builds the prompt, and request runs
// a job from creation to landing.
AutoModeProvider::ShotKind AutoModeProvider::videoShots()
{
    return {
        .token = kVid,
        .generating = &SceneModel::Changes::isGeneratingVideo,
        .progress = &SceneModel::Changes::videoGenerationProgress,
        .countSilentFailures = true,
        .keepsVideoKey = true,
        .slotFailedLog = QStringLiteral("场景 %1 视频处理失败: "),
        .turnFailedLog = QStringLiteral("项目 %1 场景 %2 视频生成失败: "),
        .partialFailure = QStringLiteral("部分视频生成失败:\n"),
        .prepare = [this](const AutoModeProject &, const SceneModel &scene) { return ShotRequest{videoPrompt(scene)}; },
        .request =
            [this](std::shared_ptr<const ShotSettings> settings, ProjectPtr project, ShotRequest request, int position,
                   quint64 token) {
                return generateSingleVideoSafe(settings, project, request.prompt, position, token);
            }};
}

QString AutoModeProvider::videoPrompt(const SceneModel &scene) const
{
    // Without a template source, or with a missing or empty template, the image prompt is used
    // alone. Otherwise the template "Slow pan" and the prompt "a harbour" give "Slow pan", a blank
    // line, then "a harbour".
    const auto tmpl = m_templates ? m_templates(QStringLiteral("video")) : std::nullopt;
    return tmpl && !tmpl->isEmpty() ? *tmpl + QStringLiteral("\n\n") + scene.imagePrompt : scene.imagePrompt;
}

QCoro::Task<> AutoModeProvider::generateAllVideos(QString projectId)
{
    const QString rule(55, QChar(0x2550));
    console::print(QString());
    console::print(rule);
    console::print(QStringLiteral("🎥 [Step: Video] 开始生成所有视频"));
    console::print(QStringLiteral("🎥 [Step Status] projectId: ") + projectId);
    console::print(rule);
    const auto p = m_projects.value(projectId);
    if (!p)
        throw Exception(QStringLiteral("项目不存在: ") + projectId);
    p->isProcessing = true;
    p->generationStatus = QStringLiteral("正在生成视频...");
    const QPointer self(this);
    co_await performSave(projectId);
    ORV_GUARD(self);
    if (std::optional<QString> missing = m_config.unconfiguredMessage(ApiRole::video)) {
        // endBatchStep is not reached on this path, so the marks set above are taken back by hand
        // before throwing.
        p->isProcessing = false;
        p->generationStatus.reset();
        throw Exception(*std::move(missing));
    }
    // A flag left over from an earlier stop would make generateSingleVideoSafe turn each shot away
    // before buying its job.
    m_stopFlags.insert(projectId, false);
    // Only shots with an image get a clip.
    QList<int> joined;
    // The list holds positions in the project, not a new numbering: of four scenes where the
    // second has no image, 0, 2 and 3 join.
    for (int i = 0; i < p->scenes.size(); ++i) {
        if (!p->scenes[i].hasImage())
            continue;
        joined << i;
    }
    if (joined.isEmpty()) {
        // With no shot to run, the step is closed as one without a failure, and nothing is sent.
        endBatchStep(p, QString(), nullptr);
        co_return;
    }
    // The exception is held back so that the step is closed and the closing log lines are written
    // on both paths; it is thrown again at the end.
    std::exception_ptr failure;
    try {
        co_await runShotBatch(videoShots(), p, joined);
    } catch (...) {
        failure = std::current_exception();
    }
    ORV_GUARD(self);
    endBatchStep(p, QStringLiteral("生成所有视频失败: "), failure);
    console::print(QStringLiteral("✅ [Step: Video] 所有视频生成流程完成"));
    console::print(QStringLiteral("✅ [Step Status] 总场景数: %1").arg(p->scenes.size()));
    console::print(rule);
    console::print(QString());
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

// What a shot that sends nothing, or a job that has gone, leaves on it.
const SceneModel::Changes kVideoIdle{.isGeneratingVideo = false,
                                     .videoGenerationProgress = 0.0,
                                     .generationStatus = none,
                                     .status = SceneStatus::idle,
                                     .errorMessage = none,
                                     .videoTaskId = none,
                                     .videoTaskAccount = none};

} // namespace

// True once the shot's token has moved on, which means that this turn no longer owns the shot.
bool AutoModeProvider::videoSuperseded(const VideoTurn &turn) const
{
    return !tokenCurrent(turn.project, kVid, turn.position, turn.token);
}

// Asked only before a job is bought. A project without an entry in m_stopFlags reads as not
// stopped.
bool AutoModeProvider::videoStopped(const VideoTurn &turn) const
{
    return m_stopFlags.value(turn.project->id()) || videoSuperseded(turn);
}

// Listeners are told only when the write was accepted, so a superseded turn changes nothing and
// causes no refresh.
void AutoModeProvider::updateVideoShot(const VideoTurn &turn, const SceneModel::Changes &changes)
{
    if (updateSceneIf(turn.project, kVid, turn.position, turn.token, changes))
        safeNotifyListeners();
}

QCoro::Task<std::optional<QString>>
AutoModeProvider::generateSingleVideoSafe(std::shared_ptr<const ShotSettings> settings, ProjectPtr project,
                                          QString prompt, int position, quint64 token,
                                          std::optional<QString> resumeTaskId)
{
    const QPointer self(this);
    // A newer job of the same shot (a regeneration) or a deleted project ends this one quietly.
    // A stop only keeps a job from being bought: one that exists is paid for and followed to its end.
    const VideoTurn turn{settings, project, position, token};
    // Once the quit has begun nothing is bought; a job already made is still followed.
    if (resumeTaskId ? videoSuperseded(turn) : (videoStopped(turn) || m_quitting)) {
        // This resets the shot after a stop or during the quit. For a superseded turn the token no
        // longer matches, and the state of the newer job stays as it is.
        updateSceneIf(project, kVid, position, token, kVideoIdle);
        co_return std::nullopt;
    }
    VideoPoll outcome;
    QString taskId = resumeTaskId.value_or(QString());
    if (!resumeTaskId) {
        // A failed creation is kept as the job's error, so landVideoJob reports it on the shot in
        // the same way as a job that failed later. An empty result is different: the turn has
        // ended quietly and there is nothing to land.
        try {
            const auto created = co_await createVideoJob(turn, prompt);
            ORV_GUARD(self, std::nullopt);
            if (!created)
                co_return std::nullopt;
            taskId = *created;
        } catch (...) {
            outcome.jobError = std::current_exception();
        }
    }
    ORV_GUARD(self, std::nullopt);
    // A job that ends lets go of its account's key once no other job names it.
    const auto sweep = qScopeGuard([&self, &taskId] {
        // Runs on every return below, including the quiet ones. After a failed creation taskId is
        // empty and there is no job whose key could be released; self is tested because the
        // provider may be gone by then.
        if (self && !taskId.isEmpty())
            self->m_config.jobKeys().sweepSoon();
    });
    if (!outcome.jobError) {
        auto polled = co_await pollVideoJob(turn, taskId);
        ORV_GUARD(self, std::nullopt);
        if (!polled)
            co_return std::nullopt;
        outcome = std::move(*polled);
    }
    co_return landVideoJob(turn, taskId, std::move(outcome));
}

// Gets the reference picture, asks once more whether to go on, then buys the job and stores its
// id. Returns nullopt when nothing was bought or the turn no longer owns the shot; a refusal by
// the service is thrown to generateSingleVideoSafe. The turn is taken by value because the
// coroutine needs it after it has been suspended.
QCoro::Task<std::optional<QString>> AutoModeProvider::createVideoJob(VideoTurn turn, QString prompt)
{
    const QPointer self(this);
    // A picture downloaded as the reference is needed only until the job is created.
    std::optional<QString> downloaded;
    const auto removeDownloaded = qScopeGuard([&downloaded] {
        if (downloaded)
            QFile::remove(*downloaded);
    });
    updateVideoShot(turn, {.videoGenerationProgress = 0.0, .status = SceneStatus::processing, .errorMessage = none});
    // A copy, since the scene in the project can be replaced while the download below is awaited.
    const SceneModel shot = turn.project->scenes.value(turn.position);
    std::optional<QString> reference;
    // The picture's own file when it is one the application saved, else its web address.
    if (shot.localImagePath && QFileInfo::exists(*shot.localImagePath) && isOwnFile(*shot.localImagePath)) {
        reference = *shot.localImagePath;
        log(QStringLiteral("使用场景图片作为视频生成参考: ") + *reference);
    } else if (shot.imageUrl && automode::isWebUrl(*shot.imageUrl)) {
        // Position and time together keep the files of shots that download at the same moment
        // apart.
        const QString name =
            QDir(QDir::tempPath())
                .filePath(QStringLiteral("video_ref_%1_%2.png").arg(turn.position).arg(automode::uniqueMillis()));
        // The picture is optional: when its download fails, the job is still created, from the
        // prompt alone.
        try {
            downloaded = co_await m_http.download(*shot.imageUrl, name, timings().downloadStall, Landing::newFile);
            ORV_GUARD(self, std::nullopt);
            reference = downloaded;
            log(QStringLiteral("已下载场景图片作为视频生成参考: ") + *downloaded);
        } catch (...) {
            console::printCaughtDetailed(QStringLiteral("下载场景图片失败"), std::current_exception());
            log(QStringLiteral("将不使用图片参考"));
        }
    }
    // The download may have taken a while, so a stop, a newer job or the quit is looked for again
    // at the last point before money is spent.
    if (videoStopped(turn) || m_quitting) {
        updateSceneIf(turn.project, kVid, turn.position, turn.token, kVideoIdle);
        co_return std::nullopt;
    }
    CreateVideoArgs args;
    args.model = turn.settings->videoModel;
    args.prompt = prompt;
    args.size = turn.settings->videoSize;
    args.seconds = turn.settings->videoSeconds;
    args.inputReference = reference;
    // The service bills the job once it took the request: the quit waits for its id.
    const PendingPaidAnswer awaitingJobId(this, QStringLiteral("分镜视频任务"));
    const auto created = co_await turn.settings->api->createVideo(args);
    ORV_GUARD(self, std::nullopt);
    // A job made after a stop is paid for all the same: its id is kept. Only a newer job of
    // the shot, or a deleted project, drops it.
    if (videoSuperseded(turn))
        co_return std::nullopt;
    // Stored at once, with its account: a restart follows the job again instead of buying a
    // new one.
    updateVideoShot(
        turn,
        {.videoGenerationProgress = 0.0, .videoTaskId = created.id, .videoTaskAccount = turn.settings->videoAccount});
    // The id is on the shot by now. This is the moment up to which the call of regenerateVideo
    // counts as in flight.
    videoJobStored(turn.project, turn.position, turn.token);
    markDirty(turn.project->id());
    co_return created.id;
}

// Asks for the job's state until it has a clip, has failed or its time is used up. A returned poll
// with neither address nor jobError means that the time ran out; nullopt means that the turn was
// superseded or the provider is gone.
QCoro::Task<std::optional<AutoModeProvider::VideoPoll>> AutoModeProvider::pollVideoJob(VideoTurn turn, QString taskId)
{
    const QPointer self(this);
    const int n = turn.position + 1;
    VideoPoll poll;
    // The job's time is that of its attempts at one wait each. A failed query is asked again after
    // a wait grown as the video list's, and that time counts too.
    const qint64 interval = timings().autoModePollInterval.count();
    // Example: 60 attempts at 5 s give 300 s. If failed queries have lengthened the wait to 10 s,
    // each such round uses up two attempts' worth. Only the waits are counted, not the time a
    // query itself takes.
    const qint64 limit = qint64(timings().autoModePollMaxAttempts) * interval;
    qint64 wait = interval;
    qint64 waited = 0;
    // The wait comes before the query, so a new job is first asked about one interval after its
    // creation. The limit is tested before each wait, so the last one may run past it.
    for (int attempt = 1; !poll.jobError && !poll.address && waited < limit; ++attempt) {
        co_await delay(std::chrono::milliseconds(wait), this);
        ORV_GUARD(self, std::nullopt);
        waited += wait;
        // The token is tested on both sides of the query, because a regeneration can begin during
        // the wait as well as during the request.
        if (videoSuperseded(turn))
            co_return std::nullopt;
        try {
            const auto reply = co_await turn.settings->api->getVideoTask(taskId);
            ORV_GUARD(self, std::nullopt);
            if (videoSuperseded(turn))
                co_return std::nullopt;
            // One answer brings the wait back to its normal length and forgets the failures before
            // it, so lastQueryFailure can only come from a query after the last answer.
            wait = interval;
            // Set before the reply is read, because takeVideoReply throws when the job has failed.
            // Such a job has still been answered for, and landVideoJob may drop its id.
            poll.answered = true;
            poll.lastQueryFailure.reset();
            takeVideoReply(turn, reply, poll);
        } catch (...) {
            const auto error = std::current_exception();
            console::printCaughtDetailed(QStringLiteral("API 轮询调用失败"), error);
            ORV_GUARD(self, std::nullopt);
            // The type decides between ending and asking again. JobFailed is itself an
            // ApiException, so it has a handler of its own here, while an ordinary ApiException
            // from the query falls through to the retry.
            try {
                std::rethrow_exception(error);
            } catch (const JobFailed &e) {
                // Only the job's own failure ends it.
                log(QStringLiteral("场景 %1 捕获到失败异常: ").arg(n) + errorText(error));
                poll.jobError = error;
            } catch (...) {
                // A query that failed (the connection, the service's gateway, a refusal) says
                // nothing about the job, which goes on and is billed: asked again, after a longer wait.
                wait = VideoTaskManager::lengthened(wait);
                try {
                    std::rethrow_exception(error);
                } catch (const ApiException &e) {
                    poll.lastQueryFailure = e.message();
                } catch (...) {
                    poll.lastQueryFailure = errorText(error);
                }
                // Once progress has been shown, a failed query is announced at once. Before that,
                // failures during the first six attempts are only logged, and from the seventh on
                // the shot shows the message. The count is of all attempts, not of failures in a
                // row.
                if (poll.reported)
                    updateVideoShot(turn, {.generationStatus = QStringLiteral("processing"),
                                           .errorMessage = QStringLiteral("网络错误，正在重试...（任务仍在进行中）")});
                else if (attempt >= 7)
                    updateVideoShot(turn, {.generationStatus = QStringLiteral("processing"),
                                           .errorMessage = QStringLiteral("网络错误，正在重试...")});
                log(QStringLiteral("场景 %1 视频查询失败（第%2次）: %3，继续重试...")
                        .arg(n)
                        .arg(attempt)
                        .arg(errorText(error)));
            }
        }
    }
    co_return poll;
}

// Sorts one reply into clip, failure or still running. A clip goes into poll.address, a failure
// leaves as JobFailed, and anything else updates the shot and lets the loop go on. The exact
// status words are tried first, then parts of words.
void AutoModeProvider::takeVideoReply(const VideoTurn &turn, const VideoDetailResponse &reply, VideoPoll &poll)
{
    const int n = turn.position + 1;
    log(QStringLiteral("场景 %1 API返回: status=%2, progress=%3, videoUrl=%4")
            .arg(n)
            .arg(reply.status)
            .arg(reply.progress)
            .arg(reply.videoUrl.value_or(QStringLiteral("null"))));
    // A progress outside the range is pulled in before it is shown: 130 becomes 100 and a fraction
    // of 1.0, and -5 becomes 0.
    const int pct = std::clamp(reply.progress, 0, 100);
    const double fraction = std::clamp(pct / 100.0, 0.0, 1.0);
    // Used only for the search by part of a word: "FAILED" misses the exact comparison but is
    // caught as "fail", and "cancelled" is caught as "cancel".
    const QString lower = reply.status.toLower();
    // With an error in the reply the text is its message followed by the code in brackets, as in
    // "too long (E1)"; otherwise the fallback is used.
    const auto failText = [&](const QString &fallback) {
        return reply.error ? reply.error->message + QStringLiteral(" (") + reply.error->code + QLatin1Char(')')
                           : fallback;
    };
    // A "completed" without an address matches none of the branches for running or failed jobs. It
    // ends in the last one and is asked about again until the address comes or the time runs out.
    if (reply.status == QLatin1String("completed") && reply.videoUrl && !reply.videoUrl->isEmpty()) {
        // Only a web address is taken as the clip.
        if (!automode::isWebUrl(*reply.videoUrl))
            throw JobFailed(QStringLiteral("视频地址无效"));
        poll.address = *reply.videoUrl;
        // The clip is stored at once; a copy saved of an earlier clip is not this one's.
        poll.copying = saveFolder(settings::autoSaveVideos, settings::videoSavePath).has_value();
        // The address goes in and the job id goes out in one change, so the shot is never seen
        // with a finished clip and a job still to follow. The pending mark is set along with them,
        // before the copy starts.
        updateVideoShot(turn, {.videoUrl = *poll.address,
                               .localVideoPath = none,
                               .isGeneratingVideo = false,
                               .videoGenerationProgress = 1.0,
                               .generationStatus = none,
                               .status = SceneStatus::success,
                               .errorMessage = none,
                               .videoTaskId = none,
                               .videoTaskAccount = none,
                               .localVideoPending = poll.copying});
        markDirty(turn.project->id());
    } else if (reply.status == QLatin1String("failed") || reply.status == QLatin1String("error")) {
        const QString text = failText(QStringLiteral("视频生成失败"));
        log(QStringLiteral("场景 %1 视频生成失败: status=%2, error=%3").arg(n).arg(reply.status, text));
        throw JobFailed(text);
    } else if (QStringList{QStringLiteral("processing"), QStringLiteral("pending"), QStringLiteral("queued"),
                           QStringLiteral("in_progress")}
                   .contains(reply.status)) {
        // "queued" with 0 percent shows as queueing, but "queued" with 20 percent shows as
        // processing with a fraction of 0.2, since progress means that work has begun.
        const QString gs = reply.status == QLatin1String("queued") && pct == 0 ? QStringLiteral("queueing")
                                                                               : QStringLiteral("processing");
        if (reply.status == QLatin1String("queued") && pct > 0)
            log(QStringLiteral("场景 %1 状态为queued但progress=%2%，更新为processing状态").arg(n).arg(pct));
        updateVideoShot(
            turn, {.videoGenerationProgress = fraction, .generationStatus = gs, .status = SceneStatus::processing});
        log(QStringLiteral("场景 %1 视频生成进度: %2% (status: %3, generationStatus: %4, normalizedProgress: %5)")
                .arg(n)
                .arg(pct)
                .arg(reply.status, gs)
                .arg(fraction));
        // Only a known running status counts as reported. A job that has sent nothing but unknown
        // statuses is therefore treated as failed when its time runs out.
        poll.reported = true;
    } else if (lower.contains(QLatin1String("fail")) || lower.contains(QLatin1String("error")) ||
               lower.contains(QLatin1String("cancel"))) {
        log(QStringLiteral("场景 %1 检测到失败状态: ").arg(n) + reply.status);
        throw JobFailed(failText(QStringLiteral("视频生成失败: ") + reply.status));
    } else {
        log(QStringLiteral("场景 %1 视频状态未知: %2, progress=%3, 继续轮询...")
                .arg(n)
                .arg(reply.status)
                .arg(reply.progress));
        updateVideoShot(turn, {.videoGenerationProgress = fraction,
                               .generationStatus = QStringLiteral("processing"),
                               .status = SceneStatus::processing});
        log(QStringLiteral("场景 %1 已更新进度: %2% (normalized: %3)").arg(n).arg(pct).arg(fraction));
    }
}

// Writes the end of a job to its shot and returns the clip's address, or nullopt if there is none.
// The success itself was already stored by takeVideoReply, so only the local copy is left to start
// for it.
std::optional<QString> AutoModeProvider::landVideoJob(const VideoTurn &turn, const QString &taskId, VideoPoll poll)
{
    const int n = turn.position + 1;
    if (!poll.jobError && !poll.address) {
        // A timeout with no progress ever reported is turned into an error and handled below, with
        // the last failed query added to the text if there was one.
        if (!poll.reported) {
            QString text = QStringLiteral("视频生成超时：未收到进度信息，请检查网络连接或重新生成");
            if (poll.lastQueryFailure)
                text += QStringLiteral("（最后一次查询: ") + *poll.lastQueryFailure + QStringLiteral("）");
            poll.jobError = std::make_exception_ptr(ApiException(text));
        } else {
            // The job was seen running, so it is not called failed. Its id is left out of this
            // change and so stays on the shot, where resumeVideoJobs can find it.
            updateVideoShot(turn,
                            {.isGeneratingVideo = false,
                             .generationStatus = QStringLiteral("processing"),
                             .status = SceneStatus::processing,
                             .errorMessage = QStringLiteral("视频生成时间较长，请稍候或点击\"重新生成\"检查状态")});
            log(QStringLiteral("场景 %1 视频生成超时，但任务仍在进行中，建议用户继续等待或重新生成").arg(n));
            return std::nullopt;
        }
    }
    // A job whose every query failed may still finish and is billed: its id stays stored, so the
    // next start asks again instead of the clip being bought twice.
    const bool keepJob = !poll.answered && !taskId.isEmpty();
    if (poll.jobError) {
        log(QStringLiteral("场景 %1 视频生成失败: ").arg(n) + errorText(poll.jobError));
        log(QStringLiteral("堆栈: ") + errorTrace(poll.jobError));
        QString text;
        // The stored exception can only be examined by throwing it again. An ApiException gives
        // its own message; other types go through errorText.
        try {
            std::rethrow_exception(poll.jobError);
        } catch (const ApiException &e) {
            text = e.message();
        } catch (...) {
            text = errorText(poll.jobError);
        }
        SceneModel::Changes failed{.isGeneratingVideo = false,
                                   .videoGenerationProgress = 0.0,
                                   .generationStatus = none,
                                   .status = SceneStatus::error,
                                   .errorMessage = text};
        // The id is cleared when the service has answered at least once, and also when creation
        // failed and there is no job. It stays only for a job that exists but was never heard of
        // in any query.
        if (!keepJob) {
            failed.videoTaskId = none;
            failed.videoTaskAccount = none;
        }
        updateVideoShot(turn, failed);
        return std::nullopt;
    }
    // The local copy follows without holding the job up, marked on the shot until it has landed.
    if (poll.copying)
        startDetached(makeLocalCopy(turn.project, *poll.address, shotCopy(turn.position, true, *poll.address)),
                      [](std::exception_ptr e) { log(QStringLiteral("保存视频到本地失败: ") + errorText(e)); });
    return poll.address;
}

// Goes on with jobs whose ids were stored on the scenes. Shots that already have a video are
// passed over. Each job is followed in a detached task, so the loop starts them all without
// waiting for one to finish.
void AutoModeProvider::resumeVideoJobs(const ProjectPtr &project)
{
    for (int i = 0; i < project->scenes.size(); ++i) {
        const SceneModel &s = project->scenes[i];
        if (!s.videoTaskId || s.videoTaskId->isEmpty() || automode::hasVideo(s))
            continue;
        // A job stored without its account (an older version's) is asked with the settings of the
        // moment; without a video service there is nobody to ask, and it is kept for a later start.
        if (!s.videoTaskAccount && !m_config.hasVideoConfig()) {
            log(QStringLiteral("未配置视频生成 API，暂不继续查询项目 %1 场景 %2 的视频任务")
                    .arg(project->id())
                    .arg(i + 1));
            continue;
        }
        // The id and account are copied out first, because s refers to the scene in the list and
        // updateScene changes that entry.
        const QString taskId = *s.videoTaskId;
        const std::optional<JobAccount> account = s.videoTaskAccount;
        // The token is taken before the follower starts, so its writes are accepted until a later
        // job of this shot takes a new one.
        const quint64 token = newToken(project, kVid, i);
        updateScene(project, i,
                    {.isGeneratingVideo = true,
                     .videoGenerationProgress = 0.0,
                     .generationStatus = QStringLiteral("processing"),
                     .status = SceneStatus::processing,
                     .errorMessage = none});
        log(QStringLiteral("场景 %1 继续查询视频任务: ").arg(i + 1) + taskId);
        startDetached(followVideoJob(project, i, token, taskId, account),
                      [](std::exception_ptr e) { log(QStringLiteral("继续查询视频任务失败: ") + errorText(e)); });
    }
}

// Chooses whom to ask about a stored job, then hands it to generateSingleVideoSafe. The account
// that the job was made with comes first, so a change of the settings does not send the question
// to another service; the present settings are the second choice.
QCoro::Task<> AutoModeProvider::followVideoJob(ProjectPtr project, int position, quint64 token, QString taskId,
                                               std::optional<JobAccount> account)
{
    QPointer<AutoModeProvider> self(this);
    auto settings = std::make_shared<ShotSettings>();
    std::optional<QString> key;
    if (account) {
        try {
            // A key that cannot be read is treated like one that does not exist: the error is
            // logged and the present settings are tried.
            key = co_await m_config.jobKeys().key(account->keyRef);
        } catch (...) {
            log(QStringLiteral("读取视频任务账户失败: ") + errorText(std::current_exception()));
        }
        ORV_GUARD(self);
    }
    if (key && !key->isEmpty()) {
        settings->api = std::make_shared<ApiService>(m_config.videoJobService({*key, account->baseUrl}));
        settings->videoAccount = *account;
    } else if (m_config.hasVideoConfig()) {
        if (account)
            log(QStringLiteral("场景 %1 的视频任务账户密钥不存在，以当前设置查询").arg(position + 1));
        settings->api = std::make_shared<ApiService>(m_config.createApiService());
    } else {
        // Nobody to ask now: the job stays stored for a later start.
        if (updateSceneIf(project, kVid, position, token,
                          {.isGeneratingVideo = false,
                           .videoGenerationProgress = 0.0,
                           .generationStatus = none,
                           .status = SceneStatus::idle}))
            safeNotifyListeners();
        log(QStringLiteral("未配置视频生成 API，暂不继续查询视频任务: ") + taskId);
        co_return;
    }
    // The prompt is empty because it is used only to create a job, and with a task id given no job
    // is created.
    co_await generateSingleVideoSafe(settings, project, QString(), position, token, taskId);
    ORV_GUARD(self);
    // The clip or the failure is stored, so the job is not followed once more at the next start.
    if (tokenCurrent(project, kVid, position, token))
        markDirty(project->id());
}

// Collects the key references of jobs that are still stored on a shot. Landing a job clears its
// account unless the job is kept for a later start, and with that the shot stops holding the key.
std::optional<QSet<QString>> AutoModeProvider::jobKeysInUse() const
{
    // Before the projects are loaded the answer is unknown, which nullopt says. An empty set would
    // claim that no key is in use.
    if (!m_initialized || !m_box)
        return std::nullopt;
    QSet<QString> refs;
    for (const ProjectPtr &p : m_projects) {
        for (const SceneModel &s : p->scenes) {
            if (s.videoTaskAccount && !s.videoTaskAccount->keyRef.isEmpty())
                refs.insert(s.videoTaskAccount->keyRef);
        }
    }
    return refs;
}

// Returns the path of the saved file, or nullopt when automatic saving has no folder or the
// download fails. Such a failure is logged, not thrown.
QCoro::Task<std::optional<QString>> AutoModeProvider::saveVideoToLocal(QString videoUrl)
{
    const auto folder = saveFolder(settings::autoSaveVideos, settings::videoSavePath);
    if (!folder)
        co_return std::nullopt;
    try {
        QDir().mkpath(*folder);
        rememberSaveFolder(*folder);
        log(QStringLiteral("开始下载视频: ") + HttpClient::redactUrl(videoUrl));
        // Named by the millisecond, but never over an older clip of that name.
        QString path = QDir(*folder).filePath(QStringLiteral("auto_mode_video_%1.mp4").arg(automode::uniqueMillis()));
        // A network failure gets one short log line; other exceptions pass to the outer handler,
        // which logs them in detail. The path is taken from the download's answer, since the file
        // may land under another name than the one proposed.
        try {
            path = co_await m_http.download(videoUrl, path, timings().downloadStall, Landing::newFile);
        } catch (const NetworkError &e) {
            log(QStringLiteral("下载视频失败: ") + e.toString());
            co_return std::nullopt;
        }
        log(QStringLiteral("视频已保存到本地: ") + path);
        co_return path;
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("保存视频到本地失败"), std::current_exception());
    }
    co_return std::nullopt;
}

// Makes the clip of one shot anew. A failure is both written to the shot and thrown to the caller,
// while a job replaced by a newer one returns quietly. An unknown project or a position outside
// the list is ignored.
QCoro::Task<> AutoModeProvider::regenerateVideo(QString projectId, int position, std::optional<QString> prompt)
{
    if (const auto p = m_projects.value(projectId); !p || position < 0 || position >= p->scenes.size())
        co_return;
    const QPointer self(this);
    // One regeneration per shot may be under way up to the storing of its job id; a second call in
    // that time returns without buying anything.
    CallMark call(*this, {projectId, PaidCall::shotVideo, position});
    if (!call.taken())
        co_return;
    if (prompt) {
        co_await updateScenePrompt(projectId, position, *prompt);
        ORV_GUARD(self);
    }
    // Looked up again, since the project can be deleted or lose scenes while the prompt is being
    // updated. A negative position was ruled out above and cannot come back.
    const auto p = m_projects.value(projectId);
    if (!p || position >= p->scenes.size())
        co_return;
    if (!p->scenes[position].hasImage())
        throw Exception(QStringLiteral("场景 %1 没有图片，无法生成视频").arg(position + 1));
    m_stopFlags.insert(projectId, false);
    // A new token: a job of this shot still being polled can no longer touch it.
    const quint64 token = newToken(p, kVid, position);
    // The call is in flight until this job's id is stored, not for the minutes the job runs.
    call.followVideoJob(token);
    // The old job id has to go together with the old clip: if it stayed, a restart before the new
    // id is stored would follow the earlier job.
    updateSceneIf(p, kVid, position, token,
                  {.videoUrl = none,
                   .localVideoPath = none,
                   .isGeneratingVideo = true,
                   .videoGenerationProgress = 0.0,
                   .generationStatus = QStringLiteral("queueing"),
                   .status = SceneStatus::queueing,
                   .errorMessage = none,
                   .videoTaskId = none,
                   .videoTaskAccount = none});
    safeNotifyListeners();
    try {
        // Stands inside the try block so that a missing configuration also ends up as an error on
        // the shot, which has just been marked as queueing.
        m_config.requireConfigured(ApiRole::video);
        const auto result = co_await runSingleShot(videoShots(), p, position, token);
        ORV_GUARD(self);
        // An empty result does not say why. If the token has moved on, a newer job owns the shot
        // and there is nothing to report; otherwise the reason is read from the message left on
        // the shot.
        if (!result) {
            if (!tokenCurrent(p, kVid, position, token))
                co_return;
            throw Exception(p->scenes.value(position).errorMessage.value_or(QStringLiteral("视频生成失败")));
        }
    } catch (...) {
        ORV_GUARD(self);
        const auto error = std::current_exception();
        // landVideoJob may have stored this error already; the write here also covers failures
        // from before a job was started. The token keeps it off a shot that a newer job has taken
        // over.
        if (updateSceneIf(p, kVid, position, token,
                          {.isGeneratingVideo = false,
                           .videoGenerationProgress = 0.0,
                           .generationStatus = none,
                           .status = SceneStatus::error,
                           .errorMessage = errorText(error)}))
            safeNotifyListeners();
        throw;
    }
}

} // namespace orv
