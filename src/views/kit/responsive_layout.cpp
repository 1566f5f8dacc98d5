/*
 * Classifies the width of the window around a widget; a null widget counts as width 0.
 */
#include "views/kit/responsive_layout.h"

#include <QWidget>

namespace orv {

ScreenType ResponsiveLayout::currentScreenType(const QWidget *context)
{
    const QWidget *window = context ? context->window() : nullptr;
    return screenTypeForWidth(window ? window->width() : 0);
}

} // namespace orv
