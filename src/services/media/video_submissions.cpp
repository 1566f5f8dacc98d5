/*
 * Turns one request for several videos into separate submissions that share a single
 * configuration. A press first lists a placeholder task for each video, then queues the
 * submissions on the event loop, where each builds its arguments, awaits the service and either
 * swaps its placeholder for the job id or moves it to the failed tasks. The shared run holds the
 * placeholders by position and counts failures, so one message can be given when none succeeded. A
 * placeholder stays in the under-way set until its submission has ended.
 */
#include "services/media/video_submissions.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/store_work.h"
#include "platform/time_util.h"
#include "services/app/log_service.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"
#include "services/media/video_task_manager.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace spaces {

QString PlaceholderIds::next(qint64 nowMillis, int position)
{
    // Takes the clock or one more than the last value, whichever is greater, so a clock set back
    // cannot repeat an id. Two calls at 1000 give "temp_1000_0" and then "temp_1001_1".
    m_last = std::max(nowMillis, m_last + 1);
    return u"temp_"_s + QString::number(m_last) + QLatin1Char('_') + QString::number(position);
}

VideoSubmission videoSubmissionFor(const std::optional<QString> &imagePath, bool fromLibrary,
                                   const std::optional<QString> &characterId,
                                   const std::optional<QString> &materialName, const QString &typedPrompt)
{
    if (!imagePath || imagePath->isEmpty())
        return {StartImage::none, typedPrompt, std::nullopt};
    // A library material without a character id falls through to the file case below.
    if (fromLibrary && characterId && !characterId->isEmpty()) {
        QString prompt = typedPrompt;
        // The name "@a" and the prompt "runs" give "@a, runs"; an empty prompt gives "@a" alone,
        // without a trailing comma.
        if (materialName && !materialName->isEmpty())
            prompt = typedPrompt.isEmpty() ? *materialName : *materialName + u", "_s + typedPrompt;
        return {StartImage::character, prompt, std::nullopt};
    }
    return {fromLibrary ? StartImage::libraryFile : StartImage::localFile, typedPrompt, *imagePath};
}

} // namespace spaces

namespace {

constexpr std::chrono::milliseconds kSubmittedNotice{3000};
constexpr std::chrono::milliseconds kAllFailedNotice{5000};
const QString kLog = u"[VideoSpace] "_s;

} // namespace

// One whole configuration per run: a settings save meanwhile changes none of its requests.
struct VideoSubmissions::Run {
    ApiService api;
    QString model;
    VideoRunRequest request;
    QStringList placeholders;
    int failures = 0;
};

// The references are kept, not owned, so the three services must outlive this object.
VideoSubmissions::VideoSubmissions(ApiConfigManager &config, VideoTaskManager &tasks, LogService &log, QObject *parent)
    : QObject(parent), m_config(config), m_tasks(tasks), m_log(log)
{
}

// Placeholders for the whole run exist before its first submission starts, so each submission
// finds its own by position. An exception on the way, such as one from creating the service, ends
// in a notice and not at the caller.
void VideoSubmissions::submit(VideoRunRequest request)
{
    m_log.action(u"开始批量生成视频"_s, u"数量: "_s + QString::number(request.count));
    try {
        auto run =
            std::make_shared<Run>(Run{m_config.createApiService(), m_config.videoModel(), std::move(request), {}, 0});
        const int count = run->request.count;
        for (int i = 0; i < count; ++i) {
            const QString id = m_ids.next(nowMillis(), i);
            run->placeholders << id;
            // Marked before the task is listed, because listing it emits the manager's change
            // signal and a listener may ask isSubmitting() right then.
            m_underWay.insert(id);
            m_tasks.addPlaceholderTask(id, run->request.imagePath, run->request.prompt);
        }
        Q_EMIT changed();
        Q_EMIT notice(Notice{u"已提交 "_s + QString::number(count) + u" 个视频生成任务，正在后台处理..."_s,
                             NoticeTone::primary, kSubmittedNotice});
        // Each submission on its own, started once the press has been handled; none is awaited.
        for (int i = 0; i < count; ++i)
            QTimer::singleShot(0, this, [this, run, i] { startDetached(submitOne(run, i)); });
        m_tasks.startPolling();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        m_log.error(u"批量生成视频失败"_s, error);
        Q_EMIT notice(Notice{u"生成失败: "_s + error, NoticeTone::accent});
    }
}

// Handles one video from arguments to outcome. The coroutine holds the run by shared pointer, so
// the request it refers to stays alive across the wait, whatever the other submissions do. A
// failure touches only this position's placeholder.
QCoro::Task<> VideoSubmissions::submitOne(std::shared_ptr<Run> run, int position)
{
    // The object may be destroyed during the wait, so the guard after it comes before any member
    // is used.
    const QPointer self(this);
    const QString placeholder = run->placeholders.value(position);
    const VideoRunRequest &start = run->request;
    // The service starts (and bills) the job when it takes the request: a quit waits for its id,
    // within its limit, so the next run follows the job instead of the placeholder.
    const PendingPaidAnswer awaitingJobId(this, u"视频空间视频任务"_s);
    try {
        const spaces::VideoSubmission what = spaces::videoSubmissionFor(
            start.imagePath, start.fromLibrary, start.characterId, start.materialName, start.prompt);
        switch (what.source) {
        case spaces::StartImage::character:
            console::print(kLog + u"使用已上传角色，角色名称: "_s + start.materialName.value_or(QString()));
            console::print(kLog + u"完整提示词（包含角色名称）: "_s + what.prompt);
            console::print(kLog + u"注意：不传递 characterUrl 或 inputReference"_s);
            break;
        case spaces::StartImage::libraryFile:
            console::print(kLog + u"素材库图片未上传，使用本地文件: "_s + what.inputReference.value_or(QString()));
            break;
        case spaces::StartImage::localFile:
            console::print(kLog + u"使用本地图片文件: "_s + what.inputReference.value_or(QString()));
            break;
        case spaces::StartImage::none:
            break;
        }
        CreateVideoArgs args;
        args.model = run->model;
        args.prompt = what.prompt;
        args.size = start.size.sizeText();
        args.seconds = start.seconds;
        // Empty for a registered character, so its name in the prompt is all that refers to it.
        args.inputReference = what.inputReference;
        const VideoResponse answer = co_await run->api.createVideo(std::move(args));
        ORV_GUARD(self);
        // Without a job id there is nothing to follow: polling ".../videos/" would only wait out
        // the ten minutes.
        if (answer.id.isEmpty())
            throw Exception(u"视频服务未返回任务ID"_s);
        // The placeholder's record is renamed in place, and this is where polling of the job can
        // begin. If the task was removed meanwhile, the call finds nothing and does nothing.
        m_tasks.replaceTaskId(placeholder, answer.id);
        m_underWay.remove(placeholder);
        Q_EMIT changed();
        m_log.info(u"视频生成任务已提交 "_s + QString::number(position + 1) + QLatin1Char('/') +
                       QString::number(start.count),
                   u"任务ID: "_s + answer.id);
    } catch (...) {
        ORV_GUARD(self);
        const QString error = errorText(std::current_exception());
        m_log.error(u"提交视频任务失败"_s, error);
        // Moves the record to the failed list with its reason, which keeps the prompt and image
        // path there.
        m_tasks.removeTask(placeholder, true, error);
        m_underWay.remove(placeholder);
        Q_EMIT changed();
        // Reached only when every submission has failed: in a run of 3, one success keeps the
        // counter at 2 or below and no such notice is sent.
        if (++run->failures == start.count)
            Q_EMIT notice(Notice{u"所有视频任务提交失败"_s, NoticeTone::accent, kAllFailedNotice});
    }
}

} // namespace orv
