#pragma once

#include "platform/json.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the drawing space, the video space, its video list, the materials and the log view decide:
// pure rules, kept out of the widgets.
namespace orv::spaces {

// --- Drawing space -------------------------------------------------------------------------------

inline constexpr int kMaxReferenceImages = 9;
inline constexpr int kMinBatchCount = 1;
inline constexpr int kMaxBatchCount = 50;

// The idle generate button: "生成图片" for one image, else "批量生成 N 张".
QString drawingButtonText(int batchCount);
// While a batch runs: "生成中 i/N..." with the running batch's own count.
QString drawingBusyText(int current, int batchTotal);

// The paths a chooser's answer adds: in its order, as many as still fit beside `present`.
QStringList referencesToAdd(qsizetype present, const QStringList &chosen);

// --- Video list ----------------------------------------------------------------------------------

enum class VideoEntryKind { active, failed, completed };

struct VideoListEntry {
    VideoEntryKind kind = VideoEntryKind::active;
    Json record;
    // The time the entry is ordered by, as text, and as read: a number that orders like the local
    // time (none when it is no date-time).
    QString time;
    std::optional<qint64> when;
    // The card's identity: kind and id (finished videos: id, else url, else "video_" + position).
    QString key;
};

// Running jobs, failed jobs and finished videos as one list, newest first. Each time is read
// once ("T" or a blank between date and time, 0 to 6 fraction digits); an entry without a time
// takes `nowMicros`; entries whose time cannot be read come last. The sort is stable, so equal
// times keep the order running, failed, finished, each as its manager holds them.
QList<VideoListEntry> videoListEntries(const QList<Json> &active, const QList<Json> &failed, const QList<Json> &videos,
                                       qint64 nowMicros);

// The same list without copies of the records: where each entry's record is (its kind names the
// list, `index` its position there).
struct VideoListPlace {
    VideoEntryKind kind = VideoEntryKind::active;
    qsizetype index = 0;
    QString time;
    std::optional<qint64> when;
    QString key;
};
QList<VideoListPlace> videoListOrder(const QList<Json> &active, const QList<Json> &failed, const QList<Json> &videos,
                                     qint64 nowMicros);

// A running job's card: its progress (0 when absent) and status text ("准备中" when absent).
int taskProgress(const Json &record);
QString taskStatus(const Json &record);
// A text member of a record, none when absent, null or not text.
std::optional<QString> textOf(const Json &record, std::string_view key);

// Only an existing regular file with a video extension (.mp4, .mov, .webm, .mkv), itself and
// where it leads, is opened or shown: a tampered record must not start a program.
bool isPlayableVideoFile(const std::optional<QString> &path);

// --- Materials -----------------------------------------------------------------------------------

// A new art style's id: its name in lower case with each space replaced by "_".
QString styleIdFor(const QString &name);

// --- Log view ------------------------------------------------------------------------------------

// The entry's local time as "HH:mm:ss" (24-hour clock, two digits each).
QString logTimeText(qint64 micros);
// INFO green, WARN orange, ERROR red, ACTION the theme's primary colour, others white at 54 %.
QColor logLevelColor(const QString &level, const QColor &primary);

} // namespace orv::spaces
