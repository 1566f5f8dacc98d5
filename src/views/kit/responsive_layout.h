#pragma once

#include "models/screen_type.h"

class QWidget;

namespace orv {

// The width class of the window a widget is shown in.
class ResponsiveLayout {
public:
    static ScreenType currentScreenType(const QWidget *context);
    static bool isDesktop(const QWidget *context) { return currentScreenType(context) == ScreenType::desktop; }
};

} // namespace orv
