#pragma once

#include <QString>
#include <QStringList>

namespace orv {

// The duration choices of the video requests, in their order: "5秒", "10秒", "15秒".
const QStringList &videoDurationOptions();
// A duration choice's seconds: its text without "秒" (0 when that is no whole number).
int durationSeconds(const QString &option);

// The image quality choices, in their order: "标准", "1K", "2K", "4K".
const QStringList &imageQualityOptions();
// What the image services are sent for a choice: "standard" for "标准", "hd" for the others.
QString imageQualityParameter(const QString &option);

} // namespace orv
