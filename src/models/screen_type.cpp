/*
 * Sorts a window width into one of three classes and names the class.
 */
#include "models/screen_type.h"

namespace orv {

ScreenType screenTypeForWidth(double width)
{
    // The bounds belong to the wider class: 599.5 is mobile, 600 is tablet and 1100 is desktop.
    if (width < 600)
        return ScreenType::mobile;
    if (width < 1100)
        return ScreenType::tablet;
    return ScreenType::desktop;
}

QString toString(ScreenType type)
{
    switch (type) {
    case ScreenType::mobile:
        return QStringLiteral("ScreenType.mobile");
    case ScreenType::tablet:
        return QStringLiteral("ScreenType.tablet");
    case ScreenType::desktop:
        break;
    }
    return QStringLiteral("ScreenType.desktop");
}

} // namespace orv
