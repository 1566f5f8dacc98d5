#pragma once

#include "models/notice.h"
#include "models/video_size.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace orv {

class ApiConfigManager;
class LogService;
class VideoTaskManager;

namespace spaces {

// Placeholder ids of submitted videos: "temp_" + milliseconds + "_" + position. The milliseconds
// never repeat for one issuer (a run in the same millisecond as the last one takes the next), so
// two quick runs cannot issue one id twice.
class PlaceholderIds {
public:
    QString next(qint64 nowMillis, int position);

private:
    qint64 m_last = 0;
};

// What one submission sends, by the first case that applies: no start image (the typed prompt,
// no file); a material registered as a character (its name before the prompt, no file); a
// material that is not (its file); a local upload (its file).
enum class StartImage { none, character, libraryFile, localFile };
struct VideoSubmission {
    StartImage source = StartImage::none;
    QString prompt;
    std::optional<QString> inputReference;
    bool operator==(const VideoSubmission &) const = default;
};
VideoSubmission videoSubmissionFor(const std::optional<QString> &imagePath, bool fromLibrary,
                                   const std::optional<QString> &characterId,
                                   const std::optional<QString> &materialName, const QString &typedPrompt);

} // namespace spaces

// One press of the video space: its count, size, seconds, and the start image and prompt as they
// were at the press.
struct VideoRunRequest {
    int count = 1;
    MediaSize size;
    int seconds = 0;
    QString prompt;
    std::optional<QString> imagePath;
    std::optional<QString> materialName;
    std::optional<QString> characterId;
    bool fromLibrary = false;
};

// The video space's submissions: every video of a run is listed with the task manager at once
// under a placeholder, then submitted on its own, side by side with the others; its answer's job
// id replaces the placeholder, and the quit waits for it, since the service bills a job once it
// took the request. They go on whatever page is open; a run's outcome messages go to the one
// that is.
class VideoSubmissions : public QObject {
    Q_OBJECT
public:
    VideoSubmissions(ApiConfigManager &config, VideoTaskManager &tasks, LogService &log, QObject *parent = nullptr);

    void submit(VideoRunRequest request);
    // Placeholders whose submission has not ended.
    bool isSubmitting(const QString &placeholder) const { return m_underWay.contains(placeholder); }
    qsizetype submissionsUnderWay() const { return m_underWay.size(); }

Q_SIGNALS:
    void changed();
    // An outcome for the video space open now.
    void notice(const Notice &notice);

private:
    struct Run;
    QCoro::Task<> submitOne(std::shared_ptr<Run> run, int position);

    ApiConfigManager &m_config;
    VideoTaskManager &m_tasks;
    LogService &m_log;
    spaces::PlaceholderIds m_ids;
    QSet<QString> m_underWay;
};

} // namespace orv
