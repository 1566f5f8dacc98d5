/*
 * Turns the state of an auto-mode project and its scenes into what the screen shows: colours,
 * labels, banners, which buttons are offered, and the question asked before a paid batch is
 * repeated. Small predicates on one scene (busy, finished, has an image, failed) form the base.
 * The banners count them over a list, videoCell ranks them for one card, and paidReplacement
 * combines them with the typed text and the current step. Arguments are taken by const reference
 * or by value, so a result describes the state at the moment of the call and has to be asked for
 * again after a change.
 */
#include "logic/auto_mode_view_rules.h"

#include "services/automode/auto_mode_helpers.h"
#include "services/automode/auto_mode_provider.h"

#include <cmath>

namespace orv::automode {

namespace {
bool nonEmpty(const std::optional<QString> &text)
{
    // An absent text and an empty one count the same, so a path that was cleared to "" does not
    // pass for an image.
    return text && !text->isEmpty();
}
bool statusBusy(SceneStatus status)
{
    return status == SceneStatus::processing || status == SceneStatus::queueing;
}
} // namespace

QColor stepColor(AutoModeStep step)
{
    switch (step) {
    case AutoModeStep::script:
        return QColor(0xFF00D4FF);
    case AutoModeStep::character:
        return QColor(0xFFFF9800);
    case AutoModeStep::layout:
        return QColor(0xFF6C5CE7);
    case AutoModeStep::image:
        return QColor(0xFFFF6B9D);
    case AutoModeStep::video:
        return QColor(0xFFFFB74D);
    case AutoModeStep::finalize:
        return QColor(0xFF00E676);
    }
    // Reached only by a value outside the enumerators above. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point here when a step is added.
    return QColor(0xFF00D4FF);
}

int stepPosition(AutoModeStep step)
{
    // The position is the enumerator's own value, so reordering AutoModeStep changes what this
    // returns.
    return int(step);
}

int percentOf(double progress)
{
    // NaN and infinity have no int value, so they are caught before the cast and shown as 0, like
    // negative progress.
    if (!std::isfinite(progress) || progress <= 0)
        return 0;
    // The small addend makes up for binary rounding: 0.29 * 100.0 comes out just below 29 and
    // would be cut to 28 without it. There is no upper limit, so 1.5 gives 150.
    return int(std::floor(progress * 100.0 + 1e-9));
}

bool isVideoBusy(const SceneModel &scene)
{
    // Work under way can show in any of three places: the flag, the scene's status or the
    // generationStatus text. One of them is enough, and an absent text matches neither word.
    const QString g = scene.generationStatus.value_or(QString());
    return scene.isGeneratingVideo || statusBusy(scene.status) || g == QLatin1String("processing") ||
           g == QLatin1String("queueing");
}

bool isVideoFinished(const SceneModel &scene)
{
    return hasVideo(scene) && !scene.isGeneratingVideo && !statusBusy(scene.status);
}

bool hasImage(const SceneModel &scene)
{
    return nonEmpty(scene.imageUrl) || nonEmpty(scene.localImagePath);
}

bool isImageComplete(const SceneModel &scene)
{
    // An image alone is not enough: during a redraw the old picture is still there, and the flag
    // or the status keeps the shot from counting as done. An error status does not count as busy,
    // so a failed shot that kept its picture is complete here and failed in hasFailed.
    return hasImage(scene) && !scene.isGeneratingImage && !statusBusy(scene.status);
}

bool hasFailed(const SceneModel &scene)
{
    return scene.status == SceneStatus::error;
}

bool isImageStopped(const SceneModel &scene)
{
    // The note is what tells a stopped shot from one never started, as both are idle without an
    // image. The comparison is exact, so the code that stops a batch has to store the same
    // stoppedShotNote() text.
    return scene.status == SceneStatus::idle && !hasImage(scene) && !scene.isGeneratingImage &&
           scene.errorMessage == stoppedShotNote();
}

Banner imageBanner(const QList<SceneModel> &scenes)
{
    int done = 0;
    int failed = 0;
    for (const SceneModel &s : scenes) {
        done += isImageComplete(s) ? 1 : 0;
        failed += hasFailed(s) ? 1 : 0;
    }
    // Both conditions are needed because one shot can raise both counts: a picture kept from
    // before plus an error status. With no scenes, 0 equals 0 and the success text is returned.
    if (done == scenes.size() && failed == 0)
        return {BannerKind::success, QStringLiteral("✓ 所有图片已生成完成！可以输入\"继续\"进入视频生成步骤。")};
    // A failure outranks progress: with 5 shots, 2 complete and 1 failed, the banner reports the 1
    // failure and not 2 / 5.
    if (failed > 0)
        return {BannerKind::failure,
                QStringLiteral("有 %1 个场景图片生成失败，请先点击\"重新生成\"按钮修复失败的场景。").arg(failed)};
    return {BannerKind::progress, QStringLiteral("图片生成进度: %1 / %2 已完成").arg(done).arg(scenes.size())};
}

Banner videoBanner(const QList<SceneModel> &scenes)
{
    int done = 0;
    int failed = 0;
    for (const SceneModel &s : scenes) {
        done += isVideoFinished(s) ? 1 : 0;
        failed += hasFailed(s) ? 1 : 0;
    }
    if (done == scenes.size() && failed == 0)
        return {BannerKind::success, QStringLiteral("✓ 所有视频已生成完成！可以输入\"继续\"进入最终合并步骤。")};
    if (failed == 0)
        return {BannerKind::progress, QStringLiteral("视频生成进度: %1 / %2 已完成").arg(done).arg(scenes.size())};
    return {BannerKind::failure,
            QStringLiteral("有 %1 个场景视频生成失败，请先点击\"重新生成\"按钮修复失败的场景。").arg(failed)};
}

VideoCell videoCell(const SceneModel &scene)
{
    // The order of these tests is the ranking. An existing clip wins over everything, so a shot
    // whose clip is being made again still shows the old one.
    if (hasVideo(scene))
        return VideoCell::tile;
    const bool busy = isVideoBusy(scene);
    // A shot that is being retried may still carry its error status; while it is busy it shows its
    // progress instead of the failure.
    if (hasFailed(scene) && !busy)
        return VideoCell::failed;
    // Queued needs a progress of exactly 0. Once a queued job reports progress, the card moves on
    // to the ring, and videoProgressChip makes the same distinction.
    if (busy && scene.generationStatus == QLatin1String("queueing") && scene.videoGenerationProgress == 0.0)
        return VideoCell::queued;
    if (busy)
        return VideoCell::progress;
    return VideoCell::none;
}

QString videoNoneText(const SceneModel &scene)
{
    if (!hasImage(scene))
        return QStringLiteral("没有图片，无法生成视频");
    return QStringLiteral("尚未生成视频，请点击\"重新生成\"");
}

QString videoProgressChip(const SceneModel &scene)
{
    const QString g = scene.generationStatus.value_or(QString());
    const double p = scene.videoGenerationProgress;
    // A queued job that already reports progress reads as processing: "queueing" with 0.3 gives
    // "处理中... 30%". A shot busy only by its flag or status has no such text and gets the general
    // wording.
    if (g == QLatin1String("processing") || (g == QLatin1String("queueing") && p > 0))
        return QStringLiteral("处理中... %1%").arg(percentOf(p));
    return QStringLiteral("生成中...");
}

QString imageProgressText(const std::optional<QString> &generationStatus, double progress)
{
    if (generationStatus == QLatin1String("queueing"))
        return QStringLiteral("队列中...");
    if (generationStatus == QLatin1String("processing"))
        return QStringLiteral("处理中... %1%").arg(percentOf(progress));
    return QStringLiteral("生成中...");
}

std::optional<int> taggedCharacter(const QList<CharacterModel> &characters, const SceneModel &scene)
{
    for (int i = 0; i < characters.size(); ++i) {
        const QString &name = characters.at(i).name;
        // An empty name is contained in every text: it would tag every shot.
        if (name.isEmpty())
            continue;
        // The order of the character list decides, not the place in the text: if the prompt names
        // the second character and the script the first, the result is 0. This is a case-sensitive
        // substring match, so a name also matches inside a longer one.
        if (scene.imagePrompt.contains(name) || scene.script.contains(name))
            return i;
    }
    return std::nullopt;
}

bool continueOffered(const AutoModeProject &project)
{
    if (project.isProcessing)
        return false;
    switch (project.currentStep) {
    case AutoModeStep::script:
        return !project.currentScript.isEmpty();
    case AutoModeStep::character:
        // all_of is true for an empty list, so the emptiness test is what withholds the button
        // before there are characters. One character without a prompt withholds it as well.
        return !project.characters.isEmpty() &&
               std::all_of(project.characters.begin(), project.characters.end(),
                           [](const CharacterModel &c) { return !c.prompt.isEmpty(); });
    case AutoModeStep::layout:
        return !project.currentLayout.isEmpty();
    default:
        return false;
    }
}

bool inputAreaShown(AutoModeStep step)
{
    return step == AutoModeStep::script || step == AutoModeStep::layout || step == AutoModeStep::image ||
           step == AutoModeStep::video;
}

QString inputHint(AutoModeStep step)
{
    switch (step) {
    case AutoModeStep::script:
        return QStringLiteral("告诉我你想创作的故事...");
    case AutoModeStep::image:
        return QStringLiteral("输入修改意见或描述想要调整的内容...");
    default:
        return QStringLiteral("输入修改意见或回复\"继续\"...");
    }
}

QString progressLabel(AutoModeStep step)
{
    switch (step) {
    case AutoModeStep::character:
        return QStringLiteral("角色生成");
    case AutoModeStep::layout:
        return QStringLiteral("分镜生成");
    default:
        return QStringLiteral("剧本生成");
    }
}

bool characterRetryOffered(const AutoModeProject &project)
{
    // continueOffered is also false while the project is processing, so that case is excluded
    // separately. What remains is an empty character list or a character without a prompt.
    return project.currentStep == AutoModeStep::character && !project.isProcessing && !continueOffered(project);
}

bool storyboardRetryOffered(const AutoModeProject &project)
{
    // This looks at the scenes, while continueOffered looks at the layout text. A layout that
    // yielded no scenes therefore offers both ways on.
    return project.currentStep == AutoModeStep::layout && !project.isProcessing && project.scenes.isEmpty();
}

bool characterListNoticeShown(const AutoModeProject &project)
{
    return project.currentStep == AutoModeStep::character && project.isProcessing && project.characters.isEmpty();
}

std::optional<PaidReplacement> paidReplacement(const AutoModeProject &project, const QString &text)
{
    // A continue word moves on to the next step instead of running the batch again, so there is
    // nothing to ask.
    if (AutoModeProvider::isContinueWord(text))
        return std::nullopt;
    // `unit` counts the things: "张" pictures, "个" clips.
    const auto batch = [](const QString &title, const QString &unit, const QString &noun, const QString &job,
                          const QString &nextStep, int bought, int finished,
                          int running) -> std::optional<PaidReplacement> {
        // No question when the batch would make nothing, or when no shot has a result or a running
        // job that could be lost.
        if (bought == 0 || finished + running == 0)
            return std::nullopt;
        // The first arg fills %1 with the count, then the two-text arg fills %2 and %3 together.
        // Five shots with 3 finished and 1 running give "将重新生成全部 5 张图片", followed by both the
        // replaced and the abandoned clause.
        QString message = QStringLiteral("将重新生成全部 %1 %2%3").arg(bought).arg(unit, noun);
        if (finished > 0)
            message += QStringLiteral("，已完成的%1会被替换").arg(noun);
        if (running > 0)
            message += QStringLiteral("，进行中的%1会被放弃").arg(job);
        // A text meant as "go on" lands here too: say which words do that.
        message += QStringLiteral("。\n\n要进入%1，请点击\"取消\"，再输入\"继续\"或\"下一步\"。").arg(nextStep);
        return PaidReplacement{title, message};
    };
    if (project.currentStep == AutoModeStep::image) {
        // The batch draws every shot again.
        int finished = 0, running = 0;
        for (const SceneModel &s : project.scenes) {
            // Busy is tested first and excludes finished, so a shot that has a picture and is
            // being redrawn counts once, as running.
            const bool busy = s.isGeneratingImage || statusBusy(s.status);
            running += busy ? 1 : 0;
            finished += !busy && hasImage(s) ? 1 : 0;
        }
        return batch(QStringLiteral("重新生成图片"), QStringLiteral("张"), QStringLiteral("图片"),
                     QStringLiteral("图片"), QStringLiteral("视频生成步骤"), int(project.scenes.size()), finished,
                     running);
    }
    if (project.currentStep == AutoModeStep::video) {
        // The batch buys a clip for every shot with an image.
        int bought = 0, finished = 0, running = 0;
        for (const SceneModel &s : project.scenes) {
            // Shots without an image get no clip from the batch, so they stay out of all three
            // counts even if they hold one. Of 4 shots, one without an image, 2 with clips and 1
            // busy, the counts are 3, 2 and 1.
            if (!hasImage(s))
                continue;
            ++bought;
            const bool busy = isVideoBusy(s);
            running += busy ? 1 : 0;
            finished += !busy && hasVideo(s) ? 1 : 0;
        }
        return batch(QStringLiteral("重新生成视频"), QStringLiteral("个"), QStringLiteral("视频"),
                     QStringLiteral("视频任务"), QStringLiteral("最终合并步骤"), bought, finished, running);
    }
    // The steps before are revised by text on purpose, and the last one buys nothing.
    return std::nullopt;
}

QString cleanProjectId(const QString &id)
{
    static const QString prefix = QStringLiteral("project_");
    // Only one leading prefix is removed, so "project_project_1" becomes "project_1". An id
    // without the prefix comes back unchanged.
    return id.startsWith(prefix) ? id.mid(prefix.size()) : id;
}

} // namespace orv::automode
