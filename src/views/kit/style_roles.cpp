#include "views/kit/style_roles.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace orv::ui {

namespace {

// Dynamic-property selectors are evaluated at polish time, so a change needs a re-polish.
void repolish(QWidget *widget)
{
    // A widget not polished yet reads its properties when it first is (before it is shown), so
    // only a live one needs the costly re-evaluation of the sheet.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    if (QStyle *style = widget->style()) {
        style->unpolish(widget);
        style->polish(widget);
    }
    widget->update();
}

} // namespace

void setRole(QWidget *widget, QLatin1StringView role, QLatin1StringView variant)
{
    widget->setProperty("role", QString(role));
    widget->setProperty("variant", variant.isEmpty() ? QVariant() : QVariant(QString(variant)));
    repolish(widget);
}

void setVariant(QWidget *widget, QLatin1StringView variant)
{
    widget->setProperty("variant", variant.isEmpty() ? QVariant() : QVariant(QString(variant)));
    repolish(widget);
}

void setStyleState(QWidget *widget, const char *name, bool on)
{
    widget->setProperty(name, on);
    repolish(widget);
}

} // namespace orv::ui
