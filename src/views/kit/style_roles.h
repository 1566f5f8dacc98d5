#pragma once

#include <QLatin1StringView>

class QWidget;

namespace orv::ui {

// Widgets are styled only through the application style sheet: a widget names its role (and an
// optional variant) as dynamic properties, and the sheet's selectors [role="..."][variant="..."]
// give the look. A theme change rebuilds that one sheet.
void setRole(QWidget *widget, QLatin1StringView role, QLatin1StringView variant = {});

// Changes only the variant (for example a chip's colour group) and restyles the widget.
void setVariant(QWidget *widget, QLatin1StringView variant);

// A true/false state the sheet selects on (for example [busy="true"]), restyling the widget.
void setStyleState(QWidget *widget, const char *name, bool on);

} // namespace orv::ui
