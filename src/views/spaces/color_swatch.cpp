/*
 * Draws a round colour button that works as one of an exclusive group and names itself by its
 * colour code. The checked state alone decides between the plain dot and the marked one.
 */
#include "views/spaces/color_swatch.h"

#include "views/kit/icons.h"
#include "views/kit/theme_styler.h"

#include <QPainter>

namespace orv {

ColorSwatch::ColorSwatch(const QColor &color, QWidget *parent) : QAbstractButton(parent), m_color(color)
{
    setCheckable(true);
    // Exclusive among siblings with the same parent: checking one unchecks the rest, and a click
    // on the checked one leaves it checked.
    setAutoExclusive(true);
    setFixedSize(46, 46);
    setCursor(Qt::PointingHandCursor);
    const QString name = color.name(QColor::HexRgb).toUpper();
    setToolTip(name);
    setAccessibleName(name);
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The dot of 36 sits centred in the 46 wide button, and the 5 on each side is exactly what the
    // glow fills.
    const QRectF dot(5, 5, 36, 36);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlphaF(m_color, 0.5));
        p.drawEllipse(dot.adjusted(-5, -5, 5, 5));
    }
    p.setBrush(m_color);
    p.setPen(isChecked() ? QPen(Qt::white, 3) : Qt::NoPen);
    p.drawEllipse(dot);
    // A mark of 20 at 13 is centred, as 13 + 20 + 13 = 46.
    if (isChecked())
        p.drawPixmap(13, 13, glyphPixmap(Glyph::check, Qt::white, 20, devicePixelRatioF()));
}

} // namespace orv
