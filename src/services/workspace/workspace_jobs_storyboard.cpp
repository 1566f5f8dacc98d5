// The storyboard's jobs of WorkspaceJobs: the generation from a script, the shots' pictures and
// their video jobs.
#include "services/workspace/workspace_jobs.h"

#include "models/chat_completion_response.h"
#include "models/image_size.h"
#include "models/video_size.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "platform/store_work.h"
#include "platform/timings.h"
#include "platform/unreadable_store_backup.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"
#include "services/media/video_task_manager.h"
#include "services/workspace/legacy_template_map.h"
#include "services/workspace/storyboard_parser.h"
#include "services/workspace/storyboard_rules.h"
#include "services/workspace/storyboard_store.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace orv {

namespace {

constexpr WorkspaceArea kArea = WorkspaceArea::storyboard;

// The stored choice of one category's template; none when nothing (or "") is stored.
std::optional<QString> chosenTemplate(Preferences &prefs, const Setting<QString> &setting)
{
    std::optional<QString> chosen = readOrKeepAside(prefs, setting);
    if (chosen && chosen->isEmpty())
        chosen.reset();
    return chosen;
}

// The text of each category's chosen template as stored now: image first, then video.
std::pair<QString, QString> chosenTemplateTexts(Preferences &prefs)
{
    LegacyTemplateMap::Categories templates{{u"image"_s, {}}, {u"video"_s, {}}};
    try {
        templates = LegacyTemplateMap::read(prefs, {u"image"_s, u"video"_s});
    } catch (const std::exception &) {
        // Unreadable templates are no template; the panel says so when it reads them.
    }
    return {
        storyboard::chosenTemplateText(templates[0].second, chosenTemplate(prefs, settings::storyboardImageTemplate)),
        storyboard::chosenTemplateText(templates[1].second, chosenTemplate(prefs, settings::storyboardVideoTemplate))};
}

} // namespace

void WorkspaceJobs::generateStoryboard(const QString &script)
{
    ++m_storyboardRuns;
    Q_EMIT changed();
    startDetached(runStoryboard(script));
}

void WorkspaceJobs::prepareForQuit()
{
    m_quitting = true;
    // A generation's list is saved only at its end, which is not waited for: what it made so far is.
    if (m_storyboardRuns > 0)
        m_storyboard.save();
}

QCoro::Task<QString> WorkspaceJobs::shotPrompt(Json messages, QString failureLog)
{
    const QPointer<WorkspaceJobs> self(this);
    std::exception_ptr failure;
    try {
        ApiService service = m_config.createApiService();
        const ChatCompletionResponse reply =
            co_await service.chatCompletion(std::move(messages), m_config.llmModel(), storyboard::kPromptMaxTokens);
        co_return storyboard::trimmed(reply.firstContent());
    } catch (...) {
        failure = std::current_exception();
    }
    ORV_GUARD(self, QString());
    m_log.error(failureLog, errorText(failure));
    co_return QString();
}

QCoro::Task<> WorkspaceJobs::runStoryboard(QString script)
{
    const QPointer<WorkspaceJobs> self(this);
    const auto ended = qScopeGuard([self] {
        if (self) {
            --self->m_storyboardRuns;
            Q_EMIT self->changed();
        }
    });
    const quint64 generation = m_storyboard.startGeneration();
    // A later generation has made the list: this one writes, saves and says nothing more.
    const auto superseded = [this, generation] { return m_storyboard.isSuperseded(generation); };
    const auto fail = [&](const QString &text) {
        m_log.error(u"生成分镜失败"_s, text);
        if (!superseded())
            tell(kArea, 0, {u"生成失败: "_s + text, NoticeTone::accent});
    };

    tell(kArea, 0, {u"正在生成分镜..."_s, NoticeTone::primary, 30s});
    QList<StoryboardShot> parsed;
    bool cut = false;
    std::optional<QString> failure;
    // The split is paid: the quit waits until its shots are in the list and saved.
    std::optional<PendingPaidAnswer> paid(std::in_place, this, u"分镜"_s);
    try {
        ApiService service = m_config.createApiService();
        const ChatCompletionResponse reply =
            co_await service.chatCompletion(storyboard::splitMessages(script), m_config.llmModel());
        parsed = storyboard::parseShots(reply.firstContent());
        cut = reply.wasCut();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    ORV_GUARD(self);
    if (failure) {
        fail(*failure);
        co_return;
    }
    if (superseded())
        co_return;
    if (parsed.isEmpty()) {
        // Saving an empty list under a success message would erase the storyboard for nothing.
        fail(u"未返回内容"_s);
        co_return;
    }

    m_storyboard.setListGeneration(generation);
    const QList<quint64> ids = m_storyboard.replaceShots(parsed);
    if (m_quitting)
        m_storyboard.save();
    paid.reset();
    tell(kArea, 0, {u"正在生成提示词... ("_s + QString::number(ids.size()) + u"个分镜)"_s, NoticeTone::primary, 60s});

    // Strictly one shot after the other; the shot's two requests side by side. The quit stops the
    // walk before its next shot.
    for (const quint64 id : ids) {
        if (m_quitting)
            break;
        const StoryboardEntry *shot = m_storyboard.findShot(id);
        if (!shot)
            continue; // deleted meanwhile
        const QString content = shot->record.content;
        // The choice and the templates of this moment: a change during the walk reaches later shots.
        const auto [imageTemplate, videoTemplate] = chosenTemplateTexts(m_prefs);
        paid.emplace(this, u"分镜提示词"_s);
        QCoro::Task<QString> imageRequest =
            shotPrompt(storyboard::imagePromptMessages(content, imageTemplate), u"生成图片提示词失败"_s);
        QCoro::Task<QString> videoRequest =
            shotPrompt(storyboard::videoPromptMessages(content, videoTemplate), u"生成视频提示词失败"_s);
        const QString imagePrompt = co_await std::move(imageRequest);
        const QString videoPrompt = co_await std::move(videoRequest);
        ORV_GUARD(self);
        if (superseded())
            co_return;
        // Only the two prompts, on the shot as it is now: an image stored meanwhile stays. They are
        // saved with the list at the walk's end, or at once when the quit has begun.
        m_storyboard.updateShot(
            id,
            [&](StoryboardShot &now) {
                now.imagePrompt = imagePrompt;
                now.videoPrompt = videoPrompt;
            },
            m_quitting);
        paid.reset();
        if (m_quitting)
            break;
        co_await delay(timings().storyboardWalkPause, this);
        ORV_GUARD(self);
        if (superseded())
            co_return;
    }

    const qsizetype count = m_storyboard.shots().size();
    const std::optional<QString> saveFailure = co_await m_storyboard.store();
    ORV_GUARD(self);
    if (saveFailure) {
        fail(*saveFailure);
        co_return;
    }
    const QString made = u"已生成 "_s + QString::number(count) + u" 个分镜及提示词"_s;
    // A split stopped at the model's limit misses its last shots or has them cut short.
    if (!superseded())
        tell(kArea, 0,
             cut ? Notice{cutAnswerText(made), NoticeTone::orange, 5s}
                 : Notice{u"分镜生成成功！"_s + made, NoticeTone::primary, 3s});
    m_log.action(u"分镜生成完成"_s, u"共"_s + QString::number(count) + u"个分镜"_s);
}

bool WorkspaceJobs::drawShot(quint64 id)
{
    const StoryboardEntry *shot = m_storyboard.findShot(id);
    if (!shot || isDrawingShot(id))
        return false;
    if (std::optional<QString> missing = m_config.unconfiguredMessage(ApiRole::image)) {
        tell(kArea, id, {*std::move(missing)});
        return false;
    }
    tell(kArea, id, {u"图片生成中..."_s});
    // The strip's choices, which it says are used at generation.
    const MediaSize &size =
        imageSizes().at(std::clamp<qsizetype>(m_workspace.imageSizeIndex, 0, imageSizes().size() - 1));
    const QString quality = imageQualityOptions().value(m_workspace.imageQualityIndex, imageQualityOptions().first());
    CreateImageArgs args{.model = m_config.imageModel(),
                         .prompt = storyboard::imageRequestPrompt(shot->record),
                         .size = size.sizeText(),
                         .quality = imageQualityParameter(quality),
                         .style = m_config.imageStyle()};
    m_drawingShots.insert(id);
    Q_EMIT changed();
    startDetached(runShotPicture(id, std::move(args)));
    return true;
}

QCoro::Task<> WorkspaceJobs::runShotPicture(quint64 id, CreateImageArgs args)
{
    const QPointer<WorkspaceJobs> self(this);
    // The picture is paid: the quit waits until it is on its shot.
    const PendingPaidAnswer paid(this, u"分镜图片"_s);
    std::optional<QString> picture;
    std::optional<QString> failure;
    try {
        ApiService service = m_config.createApiService();
        // An address, or a picture answered as base64 kept as a data URI.
        ImageResponse reply = co_await service.createImage(std::move(args));
        picture = co_await ApiService::firstImageOf(std::move(reply));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    ORV_GUARD(self);
    m_drawingShots.remove(id);
    std::optional<QString> shown;
    if (failure)
        shown = u"图片生成失败: "_s + *failure;
    else if (!picture)
        shown = u"图片生成失败：未返回图片URL"_s;
    if (shown) {
        // The log keeps what a closed panel could not show.
        m_log.error(u"分镜图片生成失败"_s, failure.value_or(u"未返回图片URL"_s));
        tell(kArea, id, {*shown});
    } else {
        // The shot it was started for, wherever it is now; dropped when it went meanwhile.
        m_storyboard.updateShot(id, [&](StoryboardShot &now) { now.imagePreview = std::move(picture); });
        tell(kArea, id, {u"图片生成成功！"_s});
    }
    Q_EMIT changed();
}

bool WorkspaceJobs::filmShot(quint64 id)
{
    const StoryboardEntry *shot = m_storyboard.findShot(id);
    if (!shot || isFilmingShot(id))
        return false;
    if (std::optional<QString> missing = m_config.unconfiguredMessage(ApiRole::video)) {
        tell(kArea, id, {*std::move(missing)});
        return false;
    }
    tell(kArea, id, {u"视频生成中..."_s});
    const MediaSize &size =
        videoSizes().at(std::clamp<qsizetype>(m_workspace.videoSizeIndex, 0, videoSizes().size() - 1));
    const QString duration = videoDurationOptions().value(m_workspace.videoDurationIndex, videoDurationOptions().at(1));
    const QString prompt = storyboard::videoRequestPrompt(shot->record);
    CreateVideoArgs args;
    args.model = m_config.videoModel();
    args.prompt = prompt;
    args.size = size.sizeText();
    args.seconds = videoDurationSeconds(duration);
    m_filmingShots.insert(id);
    Q_EMIT changed();
    startDetached(runShotVideo(id, std::move(args), prompt));
    return true;
}

QCoro::Task<> WorkspaceJobs::runShotVideo(quint64 id, CreateVideoArgs args, QString prompt)
{
    const QPointer<WorkspaceJobs> self(this);
    // The job is paid once created: the quit waits until its id is stored on the shot, from where
    // it is followed to its clip, in this run or a later one.
    const PendingPaidAnswer awaitingJobId(this, u"分镜视频任务"_s);
    // The job is followed on the account it is created with, whatever the settings say later.
    ApiService service = m_config.createApiService();
    const ApiConfig account = service.videoConfig();
    VideoResponse reply;
    std::optional<QString> failure;
    try {
        reply = co_await service.createVideo(std::move(args));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    ORV_GUARD(self);
    m_filmingShots.remove(id);
    if (failure) {
        m_log.error(u"分镜视频生成失败"_s, *failure);
        tell(kArea, id, {u"视频生成失败: "_s + *failure});
    } else if (reply.id.isEmpty()) {
        m_log.error(u"分镜视频生成失败"_s, u"未返回任务ID"_s);
        tell(kArea, id, {u"视频生成失败：未返回任务ID"_s});
    } else {
        // A paid job is followed to its end: its clip or its failure reaches the shot and the video
        // list.
        m_storyboard.updateShot(id, [&](StoryboardShot &now) {
            now.videoTaskId = reply.id;
            now.videoStatus = reply.status;
            now.videoError.reset();
        });
        m_tasks.addTask(reply.id, std::nullopt, prompt, account);
        m_log.info(u"分镜视频任务已提交"_s, u"任务ID: "_s + reply.id);
        tell(kArea, id, {u"视频生成任务已提交！任务ID: "_s + reply.id});
    }
    Q_EMIT changed();
}

} // namespace orv
