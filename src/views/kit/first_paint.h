#pragma once

#include <functional>

class QString;
class QWidget;

namespace orv {

// Calls `then` once, on the turn after the widget's first paint has been handled (its frame is
// then on its way to the screen). For start-up timing.
void afterFirstPaint(QWidget *widget, std::function<void()> then);

// The same for the first paint of a widget named `objectName` within `root`, one that may not
// exist yet (the landing column, made after the first frame).
void afterFirstPaintOf(QWidget *root, const QString &objectName, std::function<void()> then);

} // namespace orv
