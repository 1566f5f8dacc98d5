#pragma once

#include <QImage>
#include <QSize>

class QImageReader;

namespace orv {

// The size a picture of `natural` pixels is decoded at to be drawn in `box` (KeepAspectRatio:
// whole inside it, otherwise covering it), never above its own; an empty box keeps its own size.
QSize fittedSize(QSize natural, QSize box, Qt::AspectRatioMode mode);

struct FittedImage {
    QImage image;
    QSize natural; // the picture's own size, whatever size it was decoded at
};

// Reads the picture at its fitted size (null image when it cannot be read). The reader scales while
// it decodes where the format allows, so the full-size picture never stays in memory. For workers.
FittedImage readFitted(QImageReader &reader, QSize box, Qt::AspectRatioMode mode);

} // namespace orv
