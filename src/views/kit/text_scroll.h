#pragma once

class QScrollArea;
class QString;

namespace orv::ui {

// A page of text that only scrolls up and down, styled as the card views are, with its content
// widget set (`widget()`). It is a Tab stop for the keyboard's scrolling, so it carries a name.
QScrollArea *textScrollArea(const QString &objectName, const QString &accessibleName);

} // namespace orv::ui
