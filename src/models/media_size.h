#pragma once

#include <QString>

namespace orv {

// One image or video size choice offered to the user.
struct MediaSize {
    QString label;
    int width = 0;
    int height = 0;
    QString ratio;

    // label + " (" + width + "×" + height + ")"
    QString display() const;
    // What the services are sent: width "x" height.
    QString sizeText() const { return QString::number(width) + QLatin1Char('x') + QString::number(height); }
};

} // namespace orv
