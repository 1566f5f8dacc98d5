#include "views/kit/painted_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace orv::ui {

namespace {

constexpr char kPaintedText[] = "paintedText";

// Qt gives a plain widget the role of a generic container, whose name screen readers skip.
QAccessibleInterface *paintedTextInterface(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !object->property(kPaintedText).toBool())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
}

} // namespace

void setPaintedText(QWidget *widget, const QString &text)
{
    static const bool installed = [] {
        QAccessible::installFactory(paintedTextInterface);
        return true;
    }();
    Q_UNUSED(installed);
    // Before the name: naming may already ask for the interface, which is made once per widget.
    widget->setProperty(kPaintedText, true);
    widget->setAccessibleName(text);
}

} // namespace orv::ui
