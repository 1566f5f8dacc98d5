/*
 * Builds a frameless scroll area around an empty content widget and returns it without a parent,
 * so the caller has to place it.
 */
#include "views/kit/text_scroll.h"

#include "views/kit/style_roles.h"

#include <QScrollArea>
#include <QString>

namespace orv::ui {

QScrollArea *textScrollArea(const QString &objectName, const QString &accessibleName)
{
    auto *area = new QScrollArea;
    area->setObjectName(objectName);
    setRole(area, QLatin1StringView("cardView"));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the viewport's width, which matters because no horizontal bar is there to
    // reach anything wider.
    area->setWidgetResizable(true);
    area->setAccessibleName(accessibleName);
    auto *content = new QWidget;
    setRole(content, QLatin1StringView("cardViewContent"));
    area->setWidget(content);
    return area;
}

} // namespace orv::ui
