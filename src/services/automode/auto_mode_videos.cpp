#include "services/automode/auto_mode_batch.h"
#include "services/automode/auto_mode_helpers.h"
#include "services/automode/auto_mode_provider.h"

#include "models/api_exception.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/store_work.h"
#include "platform/timings.h"
#include "services/app/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"
#include "services/generation/http_client.h"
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

const QString kVid = QStringLiteral("vid");

// The failure of a finished job, carried out of the polling loop.
class JobFailed : public ApiException {
public:
    using ApiException::ApiException;
};

} // namespace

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
        p->isProcessing = false;
        p->generationStatus.reset();
        throw Exception(*std::move(missing));
    }
    m_stopFlags.insert(projectId, false);
    // Only shots with an image get a clip.
    QList<int> joined;
    for (int i = 0; i < p->scenes.size(); ++i) {
        if (!p->scenes[i].hasImage())
            continue;
        joined << i;
    }
    if (joined.isEmpty()) {
        endBatchStep(p, QString(), nullptr);
        co_return;
    }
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

QCoro::Task<std::optional<QString>>
AutoModeProvider::generateSingleVideoSafe(std::shared_ptr<const ShotSettings> settings, ProjectPtr project,
                                          QString prompt, int position, quint64 token,
                                          std::optional<QString> resumeTaskId)
{
    const QString projectId = project->id();
    const int n = position + 1;
    const QPointer self(this);
    // A newer job of the same shot (a regeneration) or a deleted project ends this one quietly.
    // A stop only keeps a job from being bought: one that exists is paid for and followed to its end.
    auto superseded = [&] { return !tokenCurrent(project, kVid, position, token); };
    auto stopped = [&] { return m_stopFlags.value(projectId) || superseded(); };
    const SceneModel::Changes idle{.isGeneratingVideo = false,
                                   .videoGenerationProgress = 0.0,
                                   .generationStatus = none,
                                   .status = SceneStatus::idle,
                                   .errorMessage = none,
                                   .videoTaskId = none,
                                   .videoTaskAccount = none};
    auto update = [&](const SceneModel::Changes &c) {
        if (updateSceneIf(project, kVid, position, token, c))
            safeNotifyListeners();
    };
    // Once the quit has begun nothing is bought; a job already made is still followed.
    if (resumeTaskId ? superseded() : (stopped() || m_quitting)) {
        updateSceneIf(project, kVid, position, token, idle);
        co_return std::nullopt;
    }
    std::exception_ptr jobError;
    QString taskId = resumeTaskId.value_or(QString());
    if (!resumeTaskId) {
        // A picture downloaded as the reference is needed only until the job is created.
        std::optional<QString> downloaded;
        const auto removeDownloaded = qScopeGuard([&downloaded] {
            if (downloaded)
                QFile::remove(*downloaded);
        });
        try {
            update({.videoGenerationProgress = 0.0, .status = SceneStatus::processing, .errorMessage = none});
            const SceneModel shot = project->scenes.value(position);
            std::optional<QString> reference;
            // The picture's own file when it is one the application saved, else its web address.
            if (shot.localImagePath && QFileInfo::exists(*shot.localImagePath) && isOwnFile(*shot.localImagePath)) {
                reference = *shot.localImagePath;
                log(QStringLiteral("使用场景图片作为视频生成参考: ") + *reference);
            } else if (shot.imageUrl && automode::isWebUrl(*shot.imageUrl)) {
                const QString name =
                    QDir(QDir::tempPath())
                        .filePath(QStringLiteral("video_ref_%1_%2.png").arg(position).arg(automode::uniqueMillis()));
                try {
                    downloaded =
                        co_await m_http.download(*shot.imageUrl, name, timings().downloadStall, Landing::newFile);
                    ORV_GUARD(self, std::nullopt);
                    reference = downloaded;
                    log(QStringLiteral("已下载场景图片作为视频生成参考: ") + *downloaded);
                } catch (...) {
                    console::printCaughtDetailed(QStringLiteral("下载场景图片失败"), std::current_exception());
                    log(QStringLiteral("将不使用图片参考"));
                }
            }
            if (stopped() || m_quitting) {
                updateSceneIf(project, kVid, position, token, idle);
                co_return std::nullopt;
            }
            CreateVideoArgs args;
            args.model = settings->videoModel;
            args.prompt = prompt;
            args.size = settings->videoSize;
            args.seconds = settings->videoSeconds;
            args.inputReference = reference;
            // The service bills the job once it took the request: the quit waits for its id.
            const PendingPaidAnswer awaitingJobId(this, QStringLiteral("分镜视频任务"));
            const auto created = co_await settings->api->createVideo(args);
            ORV_GUARD(self, std::nullopt);
            // A job made after a stop is paid for all the same: its id is kept. Only a newer job of
            // the shot, or a deleted project, drops it.
            if (superseded())
                co_return std::nullopt;
            taskId = created.id;
            // Stored at once, with its account: a restart follows the job again instead of buying a
            // new one.
            update({.videoGenerationProgress = 0.0, .videoTaskId = taskId, .videoTaskAccount = settings->videoAccount});
            markDirty(projectId);
        } catch (...) {
            jobError = std::current_exception();
        }
    }
    ORV_GUARD(self, std::nullopt);
    // A job that ends lets go of its account's key once no other job names it.
    const auto sweep = qScopeGuard([&self, &taskId] {
        if (self && !taskId.isEmpty())
            self->m_config.jobKeys().sweepSoon();
    });

    bool reported = false;
    // Some query of this job was answered: its status, not an outage, decides whether it ends.
    bool answered = false;
    std::optional<QString> address;
    bool copying = false;
    std::optional<QString> lastQueryFailure;
    // The job's time is that of its attempts at one wait each. A failed query is asked again after
    // a wait grown as the video list's, and that time counts too.
    const qint64 interval = timings().autoModePollInterval.count();
    const qint64 limit = qint64(timings().autoModePollMaxAttempts) * interval;
    qint64 wait = interval;
    qint64 waited = 0;
    for (int attempt = 1; !jobError && !address && waited < limit; ++attempt) {
        co_await delay(std::chrono::milliseconds(wait), this);
        ORV_GUARD(self, std::nullopt);
        waited += wait;
        if (superseded())
            co_return std::nullopt;
        try {
            const auto reply = co_await settings->api->getVideoTask(taskId);
            ORV_GUARD(self, std::nullopt);
            if (superseded())
                co_return std::nullopt;
            wait = interval;
            answered = true;
            lastQueryFailure.reset();
            log(QStringLiteral("场景 %1 API返回: status=%2, progress=%3, videoUrl=%4")
                    .arg(n)
                    .arg(reply.status)
                    .arg(reply.progress)
                    .arg(reply.videoUrl.value_or(QStringLiteral("null"))));
            const int pct = std::clamp(reply.progress, 0, 100);
            const double fraction = std::clamp(pct / 100.0, 0.0, 1.0);
            const QString lower = reply.status.toLower();
            const auto failText = [&](const QString &fallback) {
                return reply.error ? reply.error->message + QStringLiteral(" (") + reply.error->code + QLatin1Char(')')
                                   : fallback;
            };
            if (reply.status == QLatin1String("completed") && reply.videoUrl && !reply.videoUrl->isEmpty()) {
                // Only a web address is taken as the clip.
                if (!automode::isWebUrl(*reply.videoUrl))
                    throw JobFailed(QStringLiteral("视频地址无效"));
                address = *reply.videoUrl;
                // The clip is stored at once; a copy saved of an earlier clip is not this one's.
                copying = saveFolder(settings::autoSaveVideos, settings::videoSavePath).has_value();
                update({.videoUrl = *address,
                        .localVideoPath = none,
                        .isGeneratingVideo = false,
                        .videoGenerationProgress = 1.0,
                        .generationStatus = none,
                        .status = SceneStatus::success,
                        .errorMessage = none,
                        .videoTaskId = none,
                        .videoTaskAccount = none,
                        .localVideoPending = copying});
                markDirty(projectId);
            } else if (reply.status == QLatin1String("failed") || reply.status == QLatin1String("error")) {
                const QString text = failText(QStringLiteral("视频生成失败"));
                log(QStringLiteral("场景 %1 视频生成失败: status=%2, error=%3").arg(n).arg(reply.status, text));
                throw JobFailed(text);
            } else if (QStringList{QStringLiteral("processing"), QStringLiteral("pending"), QStringLiteral("queued"),
                                   QStringLiteral("in_progress")}
                           .contains(reply.status)) {
                const QString gs = reply.status == QLatin1String("queued") && pct == 0 ? QStringLiteral("queueing")
                                                                                       : QStringLiteral("processing");
                if (reply.status == QLatin1String("queued") && pct > 0)
                    log(QStringLiteral("场景 %1 状态为queued但progress=%2%，更新为processing状态").arg(n).arg(pct));
                update(
                    {.videoGenerationProgress = fraction, .generationStatus = gs, .status = SceneStatus::processing});
                log(QStringLiteral(
                        "场景 %1 视频生成进度: %2% (status: %3, generationStatus: %4, normalizedProgress: %5)")
                        .arg(n)
                        .arg(pct)
                        .arg(reply.status, gs)
                        .arg(fraction));
                reported = true;
            } else if (lower.contains(QLatin1String("fail")) || lower.contains(QLatin1String("error")) ||
                       lower.contains(QLatin1String("cancel"))) {
                log(QStringLiteral("场景 %1 检测到失败状态: ").arg(n) + reply.status);
                throw JobFailed(failText(QStringLiteral("视频生成失败: ") + reply.status));
            } else {
                log(QStringLiteral("场景 %1 视频状态未知: %2, progress=%3, 继续轮询...")
                        .arg(n)
                        .arg(reply.status)
                        .arg(reply.progress));
                update({.videoGenerationProgress = fraction,
                        .generationStatus = QStringLiteral("processing"),
                        .status = SceneStatus::processing});
                log(QStringLiteral("场景 %1 已更新进度: %2% (normalized: %3)").arg(n).arg(pct).arg(fraction));
            }
        } catch (...) {
            const auto error = std::current_exception();
            console::printCaughtDetailed(QStringLiteral("API 轮询调用失败"), error);
            ORV_GUARD(self, std::nullopt);
            try {
                std::rethrow_exception(error);
            } catch (const JobFailed &e) {
                // Only the job's own failure ends it.
                log(QStringLiteral("场景 %1 捕获到失败异常: ").arg(n) + errorText(error));
                jobError = error;
            } catch (...) {
                // A query that failed (the connection, the service's gateway, a refusal) says
                // nothing about the job, which goes on and is billed: asked again, after a longer wait.
                wait = VideoTaskManager::lengthened(wait);
                try {
                    std::rethrow_exception(error);
                } catch (const ApiException &e) {
                    lastQueryFailure = e.message();
                } catch (...) {
                    lastQueryFailure = errorText(error);
                }
                if (reported)
                    update({.generationStatus = QStringLiteral("processing"),
                            .errorMessage = QStringLiteral("网络错误，正在重试...（任务仍在进行中）")});
                else if (attempt >= 7)
                    update({.generationStatus = QStringLiteral("processing"),
                            .errorMessage = QStringLiteral("网络错误，正在重试...")});
                log(QStringLiteral("场景 %1 视频查询失败（第%2次）: %3，继续重试...")
                        .arg(n)
                        .arg(attempt)
                        .arg(errorText(error)));
            }
        }
    }
    if (!jobError && !address) {
        if (!reported) {
            QString text = QStringLiteral("视频生成超时：未收到进度信息，请检查网络连接或重新生成");
            if (lastQueryFailure)
                text += QStringLiteral("（最后一次查询: ") + *lastQueryFailure + QStringLiteral("）");
            jobError = std::make_exception_ptr(ApiException(text));
        } else {
            update({.isGeneratingVideo = false,
                    .generationStatus = QStringLiteral("processing"),
                    .status = SceneStatus::processing,
                    .errorMessage = QStringLiteral("视频生成时间较长，请稍候或点击\"重新生成\"检查状态")});
            log(QStringLiteral("场景 %1 视频生成超时，但任务仍在进行中，建议用户继续等待或重新生成").arg(n));
            co_return std::nullopt;
        }
    }
    // A job whose every query failed may still finish and is billed: its id stays stored, so the
    // next start asks again instead of the clip being bought twice.
    const bool keepJob = !answered && !taskId.isEmpty();
    if (jobError) {
        log(QStringLiteral("场景 %1 视频生成失败: ").arg(n) + errorText(jobError));
        log(QStringLiteral("堆栈: ") + errorTrace(jobError));
        QString text;
        try {
            std::rethrow_exception(jobError);
        } catch (const ApiException &e) {
            text = e.message();
        } catch (...) {
            text = errorText(jobError);
        }
        SceneModel::Changes failed{.isGeneratingVideo = false,
                                   .videoGenerationProgress = 0.0,
                                   .generationStatus = none,
                                   .status = SceneStatus::error,
                                   .errorMessage = text};
        if (!keepJob) {
            failed.videoTaskId = none;
            failed.videoTaskAccount = none;
        }
        update(failed);
        co_return std::nullopt;
    }
    // The local copy follows without holding the job up, marked on the shot until it has landed.
    if (copying)
        startDetached(makeLocalCopy(project, *address, shotCopy(position, true, *address)),
                      [](std::exception_ptr e) { log(QStringLiteral("保存视频到本地失败: ") + errorText(e)); });
    co_return address;
}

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
        const QString taskId = *s.videoTaskId;
        const std::optional<JobAccount> account = s.videoTaskAccount;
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

QCoro::Task<> AutoModeProvider::followVideoJob(ProjectPtr project, int position, quint64 token, QString taskId,
                                               std::optional<JobAccount> account)
{
    QPointer<AutoModeProvider> self(this);
    auto settings = std::make_shared<ShotSettings>();
    std::optional<QString> key;
    if (account) {
        try {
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
    co_await generateSingleVideoSafe(settings, project, QString(), position, token, taskId);
    ORV_GUARD(self);
    // The clip or the failure is stored, so the job is not followed once more at the next start.
    if (tokenCurrent(project, kVid, position, token))
        markDirty(project->id());
}

std::optional<QSet<QString>> AutoModeProvider::jobKeysInUse() const
{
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

QCoro::Task<> AutoModeProvider::regenerateVideo(QString projectId, int position)
{
    const auto p = m_projects.value(projectId);
    if (!p || position < 0 || position >= p->scenes.size())
        co_return;
    if (!p->scenes[position].hasImage())
        throw Exception(QStringLiteral("场景 %1 没有图片，无法生成视频").arg(position + 1));
    const QPointer self(this);
    m_stopFlags.insert(projectId, false);
    // A new token: a job of this shot still being polled can no longer touch it.
    const quint64 token = newToken(p, kVid, position);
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
        m_config.requireConfigured(ApiRole::video);
        const auto result = co_await runSingleShot(videoShots(), p, position, token);
        ORV_GUARD(self);
        if (!result) {
            if (!tokenCurrent(p, kVid, position, token))
                co_return;
            throw Exception(p->scenes.value(position).errorMessage.value_or(QStringLiteral("视频生成失败")));
        }
    } catch (...) {
        ORV_GUARD(self);
        const auto error = std::current_exception();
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
