/*
 * Holds the fixed tables of video frame sizes and durations, each built on first use and shared by
 * reference afterwards, and turns a duration choice back into seconds.
 */
#include "models/video_size.h"

namespace orv {

const QList<MediaSize> &videoSizes()
{
    static const QList<MediaSize> rows{
        {QStringLiteral("16:9 横屏"), 1280, 720, QStringLiteral("16:9")},
        {QStringLiteral("9:16 竖屏"), 720, 1280, QStringLiteral("9:16")},
        {QStringLiteral("1:1 方形"), 720, 720, QStringLiteral("1:1")},
        {QStringLiteral("4:3 标准"), 960, 720, QStringLiteral("4:3")},
        {QStringLiteral("3:4 竖版"), 720, 960, QStringLiteral("3:4")},
    };
    return rows;
}

const QStringList &videoDurationOptions()
{
    static const QStringList options{QStringLiteral("5秒"), QStringLiteral("10秒"), QStringLiteral("15秒")};
    return options;
}

int videoDurationSeconds(const QString &option)
{
    QString digits = option;
    // "10秒" becomes "10" and gives 10.
    digits.remove(QStringLiteral("秒"));
    return digits.toInt();
}

} // namespace orv
