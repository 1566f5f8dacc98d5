#pragma once

#include "views/kit/icons.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace orv::ui {

struct MenuEntry {
    Glyph glyph;
    QColor color;
    QString text;
    QString objectName;
    std::function<void()> action;
};

// Pops a menu up at a global position. The chosen entry runs on a later turn, once the menu has
// closed and while `context` still exists, so nothing (a message, another window taking focus)
// happens under an open menu.
QMenu *popupDeferredMenu(QWidget *context, const QPoint &globalPos, const QList<MenuEntry> &entries,
                         const char *objectName);

} // namespace orv::ui
