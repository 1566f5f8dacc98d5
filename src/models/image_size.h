#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orv {

// One image size choice offered to the user.
struct ImageSize {
    QString label;
    int width = 0;
    int height = 0;
    QString ratio;

    // label + " (" + width + "×" + height + ")"
    QString display() const;
    // What the services are sent: width "x" height.
    QString sizeText() const { return QString::number(width) + QLatin1Char('x') + QString::number(height); }
};

// The three rows, in their order.
const QList<ImageSize> &imageSizes();

// The image quality choices, in their order: "标准", "1K", "2K", "4K".
const QStringList &imageQualityOptions();
// What the image service is sent for a quality choice: "standard" for "标准", "hd" for the others.
QString imageQualityParameter(const QString &option);

} // namespace orv
