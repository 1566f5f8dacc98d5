#pragma once

#include "models/notice.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace orv {

class ApiConfigManager;
class GeneratedMediaManager;
class LogService;

namespace spaces {
// The one message at the end of a batch; none when nothing was tried. A batch with failures names
// the first one's reason, cut for the message.
std::optional<Notice> drawingBatchEnd(int successes, int failures, const QString &firstFailure = {});
// The message of a batch stopped before it asked for every image: what came back and how many
// were never asked for.
Notice drawingBatchStopped(int successes, int failures, int missing);
} // namespace spaces

// What a drawing batch asks for, taken when it starts: edits made on the page meanwhile reach
// only the next batch.
struct DrawingBatchRequest {
    QString prompt;
    int width = 0;
    int height = 0;
    // One of imageQualityOptions().
    QString quality;
    int count = 1;
    QStringList references;
};

// The drawing space's batches: the images of one batch asked for strictly one after the other,
// each added to the generated media. One batch runs at a time, whichever page is open, and a page
// made again shows it. It ends after the image in flight once the page that started it has gone,
// or the quit has begun; that image still lands, and the quit waits for it until it is listed.
class DrawingBatches : public QObject {
    Q_OBJECT
public:
    struct Progress {
        // 1-based number of the image asked for now; 0 before the first.
        int current = 0;
        int count = 0;
    };

    DrawingBatches(ApiConfigManager &config, GeneratedMediaManager &media, LogService &log, QObject *parent = nullptr);

    // The batch under way, none when idle.
    const std::optional<Progress> &running() const { return m_running; }
    bool isRunning() const { return m_running.has_value(); }

    // Starts a batch for `page`, whose end stops it after the image in flight. While one runs,
    // this only logs that it does and returns false.
    bool start(DrawingBatchRequest request, const QObject *page);
    // The quit: the batch under way ends after the image in flight.
    void stopAfterCurrent();
    // The message of a batch that stopped once its page had gone, for the next drawing page shown;
    // none once taken, or when a new batch starts.
    std::optional<Notice> takeStoppedNotice() { return std::exchange(m_stopped, std::nullopt); }

Q_SIGNALS:
    void changed();
    // An outcome for the page that started the batch, told only while that page lives.
    void notice(const Notice &notice);

private:
    QCoro::Task<> run(DrawingBatchRequest batch);
    void finish();

    ApiConfigManager &m_config;
    GeneratedMediaManager &m_media;
    LogService &m_log;
    std::optional<Progress> m_running;
    QPointer<const QObject> m_page;
    bool m_stopping = false;
    std::optional<Notice> m_stopped;
};

} // namespace orv
