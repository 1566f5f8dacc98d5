/*
 * Runs the generation of several shots of a project, or of one, while ShotKind supplies what
 * differs between kinds. runShotBatch() takes a copy of the settings, marks the shots as queued,
 * starts a turn for each and waits for them all. Each runShotTurn() waits for a slot, sends the
 * request and adds its failure to the shared ShotBatch. The project can change at every wait, so
 * turns check the stop flag and their shot's token before they spend or report anything.
 */
#include "services/automode/auto_mode_batch.h"

#include "services/automode/bounded_pool.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/timings.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"

#include <vector>

namespace orv {

namespace {

void log(const QString &line)
{
    console::print(QStringLiteral("[AutoModeProvider] ") + line);
}

// The failure is known only by its text, so the status is recognised by its digits or the Chinese
// wording. A match makes runShotTurn() stop the rest of the batch.
bool isServerError(const QString &text)
{
    return text.contains(QLatin1String("500")) || text.contains(QStringLiteral("服务器错误"));
}

} // namespace

// Shared by the turns of one batch and kept alive by their shared_ptr, even if runShotBatch() has
// already left. tokens maps a shot's position to the token it was queued with.
struct AutoModeProvider::ShotBatch {
    ShotKind kind;
    std::shared_ptr<BoundedPool> pool;
    std::shared_ptr<const ShotSettings> settings;
    QStringList errors;
    QHash<int, quint64> tokens;
};

QCoro::Task<std::shared_ptr<const AutoModeProvider::ShotSettings>> AutoModeProvider::takeShotSettings(bool keepVideoKey)
{
    auto settings = std::make_shared<ShotSettings>();
    // Everything at once, before anything waits.
    settings->api = std::make_shared<ApiService>(m_config.createApiService());
    settings->imageModel = m_config.imageModel();
    settings->videoModel = m_config.videoModel();
    settings->videoSize = m_config.videoSize();
    settings->videoSeconds = m_config.videoSeconds();
    const ApiConfig video = settings->api->videoConfig();
    settings->videoAccount.baseUrl = video.baseUrl;
    // The copy of the settings is complete by now, so a failure to keep the key is only logged and
    // the generation goes on without a key reference.
    if (keepVideoKey) {
        const QPointer self(this);
        try {
            const JobKeys::Kept kept = co_await m_config.jobKeys().keep(video.apiKey);
            ORV_GUARD(self, settings);
            settings->videoAccount.keyRef = kept.ref;
            settings->keyHold = kept.hold;
        } catch (...) {
            log(QStringLiteral("保存视频任务账户失败，重启后将以当时的设置查询: ") +
                errorText(std::current_exception()));
        }
    }
    co_return settings;
}

QCoro::Task<> AutoModeProvider::runShotBatch(ShotKind kind, ProjectPtr p, QList<int> positions)
{
    const QPointer self(this);
    const QString projectId = p->id();
    auto batch = std::make_shared<ShotBatch>();
    batch->kind = std::move(kind);
    // Refers to the copy inside batch, because the kind parameter has just been moved from.
    const ShotKind &k = batch->kind;
    batch->settings = co_await takeShotSettings(k.keepsVideoKey);
    ORV_GUARD(self);
    // Deleted, or its shots replaced, while the key was kept.
    if (!isLive(p))
        co_return;
    // The list may be shorter than when the positions were chosen: with 3 scenes, {1, 3, 5}
    // becomes {1}. Only the upper end is tested, so positions must not be negative.
    positions.removeIf([&p](int i) { return i >= p->scenes.size(); });
    batch->pool = std::make_shared<BoundedPool>(2, timings().batchPoolTimeout);
    // Tokens are issued for the whole batch before any turn starts, so a shot regenerated while it
    // waits in the queue can be told from the one queued here.
    for (int i : positions) {
        batch->tokens.insert(i, newToken(p, k.token, i));
        updateScene(
            p, i,
            k.changes(true, 0.0, {.generationStatus = QStringLiteral("queueing"), .status = SceneStatus::queueing}));
    }
    safeNotifyListeners();
    // Turns start at once and run to their first wait, in order.
    std::vector<QCoro::Task<>> turns;
    for (int i : positions) {
        // Looked up for each shot, since a turn started earlier in this loop may already have set
        // the flag.
        if (k.idleWhenStoppedAtSetup && m_stopFlags.value(projectId)) {
            updateSceneIf(p, k.token, i, batch->tokens[i],
                          k.changes(false, 0.0, {.status = SceneStatus::idle, .errorMessage = k.stoppedText()}));
            continue;
        }
        // prepare() is evaluated here and not inside the turn, so the request describes the shot
        // as it is now, not as it may be once a slot comes free.
        turns.push_back(runShotTurn(batch, p, i, k.prepare(*p, p->scenes[i])));
    }
    // The turns are already running; this only waits for each to end. Their failures arrive
    // through batch->errors, so one failed shot does not keep the others from being awaited.
    for (auto &t : turns)
        co_await std::move(t);
    ORV_GUARD(self);
    // The exception carries one line per recorded failure. With the stop flag set nothing is
    // thrown and the results are saved; a server error sets that flag itself, so it ends this way
    // too.
    if (!batch->errors.isEmpty() && !m_stopFlags.value(projectId))
        throw Exception(k.partialFailure + batch->errors.join(QLatin1Char('\n')));
    co_await performSave(projectId);
}

QCoro::Task<> AutoModeProvider::runShotTurn(std::shared_ptr<ShotBatch> batch, ProjectPtr project, int position,
                                            ShotRequest request)
{
    const ShotKind &k = batch->kind;
    const QString projectId = project->id();
    const quint64 token = batch->tokens.value(position);
    const QPointer self(this);
    try {
        co_await batch->pool->acquire();
    } catch (...) {
        // The wait for a slot timed out.
        const auto error = std::current_exception();
        log(k.slotFailedLog.arg(position + 1) + errorText(error));
        ORV_GUARD(self);
        updateSceneIf(project, k.token, position, token,
                      k.changes(false, 0.0,
                                {.generationStatus = none,
                                 .status = SceneStatus::error,
                                 .errorMessage = QStringLiteral("处理失败: ") + errorText(error)}));
        batch->errors << QStringLiteral("场景 %1: 处理失败").arg(position + 1);
        safeNotifyListeners();
        co_return;
    }
    ORV_GUARD(self);
    // Made only after acquire() has succeeded, so a turn whose wait timed out has no slot to give
    // back.
    BoundedPool::Slot slot(batch->pool);
    try {
        // Stopped, deleted, replaced by a regeneration of the shot while it waited, or the quit has
        // begun: nothing more is bought.
        if (m_stopFlags.value(projectId) || m_quitting || !tokenCurrent(project, k.token, position, token)) {
            updateSceneIf(
                project, k.token, position, token,
                k.changes(false, 0.0,
                          {.generationStatus = none, .status = SceneStatus::idle, .errorMessage = k.stoppedText()}));
        } else {
            updateSceneIf(
                project, k.token, position, token,
                k.changes(std::nullopt, 0.1,
                          {.generationStatus = QStringLiteral("processing"), .status = SceneStatus::processing}));
            safeNotifyListeners();
            const auto result = co_await k.request(batch->settings, project, request, position, token);
            ORV_GUARD(self);
            if (result) {
                // An empty result is a failure without an exception, and its reason is read back
                // from the shot. That is done only while the token is current, as otherwise the
                // text could belong to a newer run.
                markDirty(projectId);
            } else if (tokenCurrent(project, k.token, position, token)) {
                const SceneModel shot = project->scenes.value(position);
                const QString text = shot.errorMessage.value_or(QString());
                if (isServerError(text)) {
                    // Turns still waiting see the flag once they get a slot and go idle without
                    // sending a request. A turn already past that check is not interrupted by it.
                    m_stopFlags.insert(projectId, true);
                    batch->errors << QStringLiteral("场景 %1: 服务器错误，已停止后续生成").arg(position + 1);
                } else if (k.countSilentFailures || !text.isEmpty() || shot.status == SceneStatus::error) {
                    batch->errors << QStringLiteral("场景 %1: ").arg(position + 1) + text;
                }
            }
        }
    } catch (...) {
        const auto error = std::current_exception();
        // Logged before the guard because log() is a free function and works without the provider,
        // while updateSceneIf() below needs it.
        log(k.turnFailedLog.arg(projectId).arg(position + 1) + errorText(error));
        log(QStringLiteral("堆栈: ") + errorTrace(error));
        ORV_GUARD(self);
        updateSceneIf(
            project, k.token, position, token,
            k.changes(false, 0.0,
                      {.generationStatus = none, .status = SceneStatus::error, .errorMessage = errorText(error)}));
        batch->errors << QStringLiteral("场景 %1: ").arg(position + 1) + errorText(error);
        safeNotifyListeners();
    }
}

// Takes one shot through the same steps, but catches nothing: a failed wait or request goes to the
// caller. The caller also supplies the token and a position that exists, as the scene is read
// without a check.
QCoro::Task<std::optional<QString>> AutoModeProvider::runSingleShot(ShotKind kind, ProjectPtr p, int position,
                                                                    quint64 token)
{
    const ShotRequest request = kind.prepare(*p, p->scenes[position]);
    const QPointer self(this);
    const auto settings = co_await takeShotSettings(kind.keepsVideoKey);
    ORV_GUARD(self, std::nullopt);
    // A pool of its own, so a single shot does not wait behind a batch that is running.
    auto pool = std::make_shared<BoundedPool>(2, timings().batchPoolTimeout);
    co_await pool->acquire();
    ORV_GUARD(self, std::nullopt);
    BoundedPool::Slot slot(pool);
    // Listeners are told only when the update was applied.
    if (updateSceneIf(p, kind.token, position, token,
                      kind.changes(std::nullopt, 0.1, {.generationStatus = QStringLiteral("processing")})))
        safeNotifyListeners();
    co_return co_await kind.request(settings, p, request, position, token);
}

// Shared ending for success and failure: a null failure skips the log, and a real one is logged
// but not rethrown. Listeners are notified last, so they see the project with its processing state
// already cleared.
void AutoModeProvider::endBatchStep(const ProjectPtr &p, const QString &failureLog, std::exception_ptr failure)
{
    if (failure) {
        log(failureLog + errorText(failure));
        log(QStringLiteral("堆栈: ") + errorTrace(failure));
    }
    p->isProcessing = false;
    p->generationStatus.reset();
    safeNotifyListeners();
}

} // namespace orv
