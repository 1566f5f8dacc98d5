#pragma once

#include <functional>

class QWidget;

namespace orv {

// Calls `then` once, on the turn after the widget's first paint has been handled (its frame is
// then on its way to the screen). For start-up timing.
void afterFirstPaint(QWidget *widget, std::function<void()> then);

} // namespace orv
