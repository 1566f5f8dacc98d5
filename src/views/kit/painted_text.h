#pragma once

#include <QWidget>

class QString;

namespace orv::ui {

// A widget that paints its own text is read as that text, as a label is: a static text whose name
// is the text. Without this a screen reader meets a nameless container and says nothing. Call it
// in the constructor (before anything asks for the widget's interface) and again whenever the
// painted text changes.
void setPaintedText(QWidget *widget, const QString &text);

// Sets what a widget paints (a colour, a fill, an alignment) and repaints it, only when it changed.
template <typename T> void setPainted(QWidget *widget, T &member, const T &value)
{
    if (member == value)
        return;
    member = value;
    widget->update();
}

} // namespace orv::ui
