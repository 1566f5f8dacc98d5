#pragma once

#include "models/media_size.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orv {

// The three rows, in their order.
const QList<MediaSize> &imageSizes();

// The image quality choices, in their order: "标准", "1K", "2K", "4K".
const QStringList &imageQualityOptions();
// What the image service is sent for a quality choice: "standard" for "标准", "hd" for the others.
QString imageQualityParameter(const QString &option);

} // namespace orv
