/*
 * Asks for the images of one batch in turn from a single detached coroutine and words the result
 * for the page. start() claims m_running, which doubles as the lock that refuses a second batch,
 * and finish() gives it back. In between, run() makes a request, hands the answer to the media
 * manager, pauses and goes round again; a failed image is counted and the loop carries on. A
 * closed page or a stop request is noticed only at the top of a round, so an image in flight is
 * finished first. This object may be destroyed during any wait, so run() tests a QPointer before
 * it touches members again.
 */
#include "services/media/drawing_batches.h"

#include "models/image_size.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "platform/store_work.h"
#include "platform/text_bound.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"
#include "services/media/generated_media_manager.h"

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace spaces {

std::optional<Notice> drawingBatchEnd(int successes, int failures, const QString &firstFailure)
{
    // The colon belongs to the reason, so a batch without a recorded failure text ends its message
    // without stray punctuation.
    const QString reason = firstFailure.isEmpty() ? QString() : u"："_s + cutForMessage(firstFailure);
    if (successes > 0 && failures == 0)
        return Notice{u"全部 "_s + QString::number(successes) + u" 张图片生成成功!"_s, NoticeTone::primary};
    if (successes == 0 && failures > 0)
        return Notice{u"全部 "_s + QString::number(failures) + u" 张图片生成失败"_s + reason, NoticeTone::accent};
    if (successes > 0 && failures > 0)
        return Notice{QString::number(successes) + u" 张成功，"_s + QString::number(failures) + u" 张失败"_s + reason,
                      NoticeTone::orange};
    // Reached with both counts at zero, as after a batch whose count is 0 and whose loop body
    // never ran.
    return std::nullopt;
}

// The missing count is added without a test, so the message has at least one part. For 2, 0 and 3
// it lists "2 张成功" and "3 张未生成" and leaves the failures out.
Notice drawingBatchStopped(int successes, int failures, int missing)
{
    QStringList parts;
    if (successes > 0)
        parts << QString::number(successes) + u" 张成功"_s;
    if (failures > 0)
        parts << QString::number(failures) + u" 张失败"_s;
    parts << QString::number(missing) + u" 张未生成"_s;
    return Notice{u"批量生成已停止："_s + parts.join(u"，"_s), NoticeTone::orange};
}

} // namespace spaces

DrawingBatches::DrawingBatches(ApiConfigManager &config, GeneratedMediaManager &media, LogService &log, QObject *parent)
    : QObject(parent), m_config(config), m_media(media), m_log(log)
{
}

bool DrawingBatches::start(DrawingBatchRequest request, const QObject *page)
{
    if (m_running) {
        m_log.warn(u"图片生成正在进行中，请勿重复操作"_s);
        return false;
    }
    // Set before changed() goes out, so a listener already sees the batch as running and a start()
    // made from its slot is refused.
    m_running = Progress{0, request.count};
    m_page = page;
    m_stopping = false;
    // A message kept from an earlier batch would mislead once a new one runs.
    m_stopped.reset();
    Q_EMIT changed();
    m_log.action(u"开始批量生成图片"_s,
                 u"数量: "_s + QString::number(request.count) + u", 提示词: "_s + request.prompt);
    const QPointer self(this);
    // The request is moved only after the log line above has read it; the coroutine then owns it
    // for its whole life.
    startDetached(run(std::move(request)), [self](std::exception_ptr e) {
        if (!self)
            return;
        self->m_log.error(u"生成图片异常"_s, errorText(e));
        // An exception that escapes run() has skipped finish(). Without this reset m_running would
        // stay set and later calls to start() would be refused.
        self->m_running.reset();
        Q_EMIT self->changed();
    });
    return true;
}

// Cancels nothing by itself: run() reads the flag before its next request, and start() clears it
// for the next batch.
void DrawingBatches::stopAfterCurrent()
{
    m_stopping = true;
}

QCoro::Task<> DrawingBatches::run(DrawingBatchRequest batch)
{
    const QPointer self(this);
    // Service and model are fetched once, outside the try block: all images of the batch go to the
    // same model, and a failure here ends in the handler that start() passed.
    ApiService api = m_config.createApiService();
    const QString model = m_config.imageModel();
    const QString sizeText = QString::number(batch.width) + QLatin1Char('x') + QString::number(batch.height);
    m_log.info(u"生成参数"_s, u"尺寸: "_s + sizeText + u", 模型: "_s + model);
    int successes = 0;
    int failures = 0;
    QString firstFailure;
    bool left = false;
    try {
        for (int i = 1; i <= batch.count; ++i) {
            // m_page turns null by itself when the page is destroyed. The test stands before the
            // request, so no further image is asked for after that.
            if (!m_page || m_stopping) {
                m_log.warn(u"组件已卸载，停止生成"_s);
                left = true;
                break;
            }
            m_running->current = i;
            Q_EMIT changed();
            const QString nOfN = QString::number(i) + QLatin1Char('/') + QString::number(batch.count);
            try {
                m_log.info(u"开始生成第 "_s + nOfN + u" 张图片"_s);
                GenerateImageArgs args;
                args.prompt = batch.prompt;
                args.model = model;
                args.width = batch.width;
                args.height = batch.height;
                args.quality = imageQualityParameter(batch.quality);
                if (!batch.references.isEmpty())
                    args.referenceImages = batch.references;
                // The image is paid for once the service took the request: the quit waits for
                // the answer until the picture is listed.
                const PendingPaidAnswer answerOnItsWay(this, u"绘图空间图片"_s);
                // answerOnItsWay lives to the end of this try block, so it also covers the pause
                // and addImage(), and is released before the pause between images.
                const ImageGenerateResponse answer = co_await api.generateImage(std::move(args));
                ORV_GUARD(self);
                m_log.info(u"API返回成功，准备添加到列表"_s);
                co_await delay(timings().drawingAddPause, this);
                ORV_GUARD(self);
                co_await m_media.addImage(answer.imageUrl);
                ORV_GUARD(self);
                m_log.info(u"图片已添加到列表"_s);
                // Counted only after the picture was handed to the media manager; an exception
                // from any earlier step counts the image as failed instead.
                ++successes;
                m_log.info(u"图片生成成功 "_s + nOfN, u"尺寸: "_s + sizeText);
            } catch (...) {
                // The exception may arrive after this object has gone, so the guard comes before
                // the counters and the log.
                ORV_GUARD(self);
                ++failures;
                const QString error = errorText(std::current_exception());
                // The first reason is the one the end message shows; later ones appear in the log
                // alone.
                if (firstFailure.isEmpty())
                    firstFailure = error;
                m_log.error(u"图片生成失败 "_s + nOfN, error);
            }
            // Runs after a failure and after the last image too, so the end message comes once
            // this pause is over.
            co_await delay(timings().drawingImagePause, this);
            ORV_GUARD(self);
        }
        if (left) {
            // The images never asked for are said, not left for the user to count.
            const Notice stopped = spaces::drawingBatchStopped(successes, failures, batch.count - successes - failures);
            m_log.warn(stopped.text);
            // Left because the page closed: the message waits in m_stopped for
            // takeStoppedNotice(). Left because of a stop request with the page still open: it is
            // told at once. For a count of 5 with 2 successes and 1 failure it names 2 missing
            // images.
            if (m_page)
                Q_EMIT notice(stopped);
            else
                m_stopped = stopped;
        } else if (m_page) {
            if (const auto end = spaces::drawingBatchEnd(successes, failures, firstFailure))
                Q_EMIT notice(*end);
        }
    } catch (...) {
        const QString error = errorText(std::current_exception());
        ORV_GUARD(self);
        m_log.error(u"批量生成图片失败"_s, error);
        if (m_page)
            Q_EMIT notice(Notice{u"生成失败: "_s + error, NoticeTone::accent});
    }
    // Reached after a full batch, a stopped one and one that failed as a whole; only the guards
    // bypass it, when there is no object left to reset.
    finish();
}

// Must come after the notices, which need m_page. m_running is cleared before changed(), so
// listeners read the idle state.
void DrawingBatches::finish()
{
    m_log.info(u"生成任务结束，重置状态"_s);
    m_running.reset();
    m_page = nullptr;
    Q_EMIT changed();
    m_log.info(u"状态已重置"_s, u"_isGenerating: false"_s);
}

} // namespace orv
