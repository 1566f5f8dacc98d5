#pragma once

#include <QString>

namespace orv {

// The window's width class.
enum class ScreenType { mobile, tablet, desktop };

// Below 600 logical pixels mobile, below 1100 tablet, else desktop.
ScreenType screenTypeForWidth(double width);
// "ScreenType." + the value's name.
QString toString(ScreenType type);

} // namespace orv
