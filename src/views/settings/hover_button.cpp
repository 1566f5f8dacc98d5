/*
 * Gives self-painting buttons a hand cursor and repaints on hover.
 */
#include "views/settings/hover_button.h"

namespace orv {

HoverButton::HoverButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

} // namespace orv
