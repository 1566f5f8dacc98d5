/*
 * Works out a decode size no larger than the picture's own and reads the picture at it.
 */
#include "services/media/fitted_image.h"

#include <QImageReader>

#include <utility>

namespace orv {

QSize fittedSize(QSize natural, QSize box, Qt::AspectRatioMode mode)
{
    if (natural.isEmpty() || box.isEmpty())
        return natural;
    QSize fitted = natural;
    fitted.scale(box, mode == Qt::KeepAspectRatio ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    if (fitted.width() >= natural.width() || fitted.height() >= natural.height())
        return natural;
    // A 5000x1 picture in a 100x100 box scales to 100x0; this makes it 100x1, since an empty size
    // is no picture.
    return fitted.expandedTo(QSize(1, 1));
}

FittedImage readFitted(QImageReader &reader, QSize box, Qt::AspectRatioMode mode)
{
    const QSize natural = reader.size();
    if (natural.isValid()) {
        const QSize wanted = fittedSize(natural, box, mode);
        if (wanted != natural)
            reader.setScaledSize(wanted);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // The reader could not tell the size beforehand, so the picture was decoded whole and is
    // scaled here.
    if (!natural.isValid()) {
        const QSize own = image.size();
        const QSize wanted = fittedSize(own, box, mode);
        if (wanted != own)
            image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return {std::move(image), own};
    }
    return {std::move(image), natural};
}

} // namespace orv
