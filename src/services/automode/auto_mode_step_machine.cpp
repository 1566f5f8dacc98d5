/*
 * Decides what a line typed by the user does to a project, which walks through the steps script,
 * character, layout, image, video and finalize. processInput sends a "continue" word to
 * moveToNextStep, which checks that the current step is complete and starts the next one; other
 * text goes to processModification, which works on the current step. retryStep runs the current
 * step again. Both entry points go through runGuarded, which lets one step of a project run at a
 * time and turns a step's exception into the project's errorMessage.
 */
#include "services/automode/auto_mode_provider.h"

#include "platform/async.h"
#include "platform/console.h"

namespace orv {

bool AutoModeProvider::isContinueWord(const QString &text)
{
    // The whole text has to match, after trimming and lowering: " Next " advances, while "next
    // scene" is passed on as a modification.
    static const QStringList words{QStringLiteral("继续"), QStringLiteral("continue"), QStringLiteral("下一步"),
                                   QStringLiteral("next"), QStringLiteral("继续下一步")};
    return words.contains(text.trimmed().toLower());
}

QCoro::Task<> AutoModeProvider::processInput(QString projectId, QString text)
{
    const bool advance = isContinueWord(text);
    // The lambda is a plain function that returns the step's task, so its captures are read only
    // during the call; both steps take their strings by value and keep their own copies.
    co_await runGuarded(projectId, [this, projectId, text, advance]() -> QCoro::Task<> {
        if (advance)
            return moveToNextStep(projectId);
        return processModification(projectId, text);
    });
}

QCoro::Task<> AutoModeProvider::retryStep(QString projectId)
{
    co_await runGuarded(projectId, [this, projectId]() -> QCoro::Task<> {
        const auto p = m_projects.value(projectId);
        // runGuarded has thrown for an unknown id before it calls this, hence no null check.
        switch (p->currentStep) {
        case AutoModeStep::character:
            return generateCharacters(projectId, std::nullopt);
        case AutoModeStep::layout:
            return generateLayout(projectId, std::nullopt);
        case AutoModeStep::image:
            return generateAllImages(projectId);
        case AutoModeStep::video:
            return generateAllVideos(projectId);
        case AutoModeStep::finalize:
            return finalizeVideo(projectId);
        case AutoModeStep::script:
            break;
        }
        // The script step has no text to run again with, but runGuarded awaits whatever it gets,
        // so a task that ends at once is returned.
        return []() -> QCoro::Task<> { co_return; }();
    });
}

QCoro::Task<> AutoModeProvider::runGuarded(QString projectId, std::function<QCoro::Task<>()> work)
{
    const auto project = m_projects.value(projectId);
    if (!project)
        throw Exception(QStringLiteral("项目不存在: ") + projectId);
    // Input that arrives while a step runs is dropped, not queued, and the caller gets no error.
    if (project->isProcessing)
        co_return;
    const QPointer self(this);
    // Example: run 4 has cleared the mark but is still saving when the user starts run 5. When run
    // 4 returns, m_runSeq holds 5, so run 4 leaves the mark alone and run 5 clears it.
    const quint64 run = ++m_runSeq[projectId];
    project->isProcessing = true;
    project->errorMessage.reset();
    safeNotifyListeners();
    try {
        co_await work();
    } catch (...) {
        // The exception ends here: whoever awaits processInput or retryStep sees a normal return
        // and finds the failure in errorMessage.
        const auto error = std::current_exception();
        project->errorMessage = errorText(error);
        // The step is over; a status text such as "正在生成角色..." would claim it still runs.
        project->generationStatus.reset();
        console::printCaughtDetailed(QStringLiteral("processInput 处理输入失败"), error);
    }
    // The provider may have been destroyed while the step was suspended, so this stands before the
    // first use of a member.
    ORV_GUARD(self);
    // A step may end with its last save, after it has cleared its mark: the user can go on
    // meanwhile, and the step begun then keeps its mark.
    if (m_runSeq.value(projectId) == run)
        project->isProcessing = false;
    safeNotifyListeners();
}

QCoro::Task<> AutoModeProvider::moveToNextStep(QString projectId)
{
    const QPointer self(this);
    const auto p = m_projects.value(projectId);
    if (!p)
        throw Exception(QStringLiteral("项目不存在: ") + projectId);
    switch (p->currentStep) {
    case AutoModeStep::script:
        if (p->currentScript.isEmpty())
            throw Exception(QStringLiteral("请先输入故事创意"));
        // The step changes before its work starts. If generation fails, the project stays on the
        // new step, and retryStep repeats that one.
        p->currentStep = AutoModeStep::character;
        markDirty(projectId);
        co_await generateCharacters(projectId, std::nullopt);
        ORV_GUARD(self);
        break;
    case AutoModeStep::character:
        if (p->characters.isEmpty())
            throw Exception(QStringLiteral("请先生成角色"));
        for (const auto &c : std::as_const(p->characters)) {
            if (c.prompt.isEmpty())
                throw Exception(QStringLiteral("请等待所有角色提示词生成完成"));
        }
        p->currentStep = AutoModeStep::layout;
        markDirty(projectId);
        co_await generateLayout(projectId, std::nullopt);
        ORV_GUARD(self);
        break;
    case AutoModeStep::layout:
        if (p->scenes.isEmpty())
            throw Exception(QStringLiteral("请先生成分镜设计"));
        p->currentStep = AutoModeStep::image;
        markDirty(projectId);
        co_await generateAllImages(projectId);
        ORV_GUARD(self);
        break;
    case AutoModeStep::image: {
        int unfinished = 0, failed = 0;
        for (const auto &s : std::as_const(p->scenes)) {
            // A scene counts as open while it is busy or has no image. An error on a scene that
            // still has an image and is not busy does not block the way.
            const bool open = s.isGeneratingImage || s.status == SceneStatus::queueing ||
                              s.status == SceneStatus::processing || !s.hasImage();
            if (open) {
                ++unfinished;
                if (s.status == SceneStatus::error)
                    ++failed;
            }
        }
        // Failures are reported first, since waiting does not cure them: with two scenes lacking
        // an image, one of them in error, the message names 1 failed scene, not 2 unfinished ones.
        if (failed > 0)
            throw Exception(QStringLiteral("有 %1 个场景图片生成失败，请先重新生成失败的图片").arg(failed));
        if (unfinished > 0)
            throw Exception(QStringLiteral("请等待所有图片生成完成（还有 %1 个场景未完成）").arg(unfinished));
        p->currentStep = AutoModeStep::video;
        markDirty(projectId);
        co_await generateAllVideos(projectId);
        ORV_GUARD(self);
        break;
    }
    case AutoModeStep::video:
        for (const auto &s : std::as_const(p->scenes)) {
            if (!s.hasVideoUrl())
                throw Exception(QStringLiteral("请等待所有视频生成完成"));
        }
        p->currentStep = AutoModeStep::finalize;
        markDirty(projectId);
        co_await finalizeVideo(projectId);
        ORV_GUARD(self);
        break;
    case AutoModeStep::finalize:
        // There is no step after finalize, so a "continue" word here resets the project.
        resetProject(projectId);
        break;
    }
    safeNotifyListeners();
}

QCoro::Task<> AutoModeProvider::processModification(QString projectId, QString text)
{
    const QPointer self(this);
    const auto p = m_projects.value(projectId);
    if (!p)
        throw Exception(QStringLiteral("项目不存在: ") + projectId);
    // The text reaches the generator only in the script, character and layout steps. In the image
    // and video steps it just starts the whole batch again.
    switch (p->currentStep) {
    case AutoModeStep::script:
        co_await generateScript(projectId, text);
        ORV_GUARD(self);
        break;
    case AutoModeStep::character:
        co_await generateCharacters(projectId, text);
        ORV_GUARD(self);
        break;
    case AutoModeStep::layout:
        co_await generateLayout(projectId, text);
        ORV_GUARD(self);
        break;
    case AutoModeStep::image:
        co_await generateAllImages(projectId);
        ORV_GUARD(self);
        break;
    case AutoModeStep::video:
        co_await generateAllVideos(projectId);
        ORV_GUARD(self);
        break;
    case AutoModeStep::finalize:
        // After a failed merge any text tries the merge again instead of leaving a dead end.
        if (!p->finalVideoUrl || p->finalVideoUrl->isEmpty()) {
            co_await finalizeVideo(projectId);
            ORV_GUARD(self);
        }
        break;
    }
    safeNotifyListeners();
}

} // namespace orv
