#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orv {

// One video size choice offered to the user.
struct VideoSize {
    QString label;
    int width = 0;
    int height = 0;
    QString ratio;

    // label + " (" + width + "×" + height + ")"
    QString display() const;
    // What the services are sent: width "x" height.
    QString sizeText() const { return QString::number(width) + QLatin1Char('x') + QString::number(height); }
};

// The five rows, in their order.
const QList<VideoSize> &videoSizes();

// The video duration choices, in their order: "5秒", "10秒", "15秒".
const QStringList &videoDurationOptions();
// A duration choice's seconds: its text without "秒", read as a whole number (0 when it is none).
int videoDurationSeconds(const QString &option);

} // namespace orv
