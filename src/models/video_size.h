#pragma once

#include "models/media_size.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orv {

// The five rows, in their order.
const QList<MediaSize> &videoSizes();

// The video duration choices, in their order: "5秒", "10秒", "15秒".
const QStringList &videoDurationOptions();
// A duration choice's seconds: its text without "秒", read as a whole number (0 when it is none).
int videoDurationSeconds(const QString &option);

} // namespace orv
