/*
 * Paints a three-colour diagonal through a static function that needs no widget. Only the first
 * colour comes from the theme, and it is read at each paint, so a repaint is enough to follow a
 * theme change.
 */
#include "views/kit/gradient_background.h"

#include "services/app/theme_manager.h"
#include "views/kit/rounded_panel.h"
#include "views/kit/theme_styler.h"

#include <QLinearGradient>
#include <QPainter>

namespace orv {

GradientBackground::GradientBackground(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gradientBackground"));
    setAutoFillBackground(false);
    ui::repaintOnThemeChange(this);
}

void GradientBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBackground(p, rect());
}

void GradientBackground::paintBackground(QPainter &p, const QRect &rect)
{
    // The gradient spans exactly `rect`: passing part of a page squeezes the whole run of colours
    // into that part.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, ui::themeColors().background);
    gradient.setColorAt(0.5, QColor(0x0F, 0x0F, 0x1E));
    gradient.setColorAt(1.0, QColor(0x1A, 0x1A, 0x2E));
    ui::fillLinearGradient(p, rect, gradient);
}

} // namespace orv
