/*
 * Paints a rounded rectangle behind whatever content is laid into it. The setters store a value
 * and schedule a repaint; paintEvent derives fill and rim from the stored values.
 */
#include "views/kit/tinted_box.h"

#include <QPainter>
#include <QPainterPath>

namespace orv {

TintedBox::TintedBox(const QColor &color, QWidget *parent) : QFrame(parent), m_color(color) {}

void TintedBox::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void TintedBox::setOpacities(qreal fill, qreal border)
{
    m_fillOpacity = fill;
    m_borderOpacity = border;
    update();
}

void TintedBox::setBorderWidth(qreal width)
{
    m_borderWidth = width;
    update();
}

void TintedBox::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void TintedBox::setFillColor(const QColor &fill)
{
    m_fill = fill;
    update();
}

void TintedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the edge, so the rectangle shrinks by half its width: a 2-wide rim insets
    // by 1 and stays inside the widget.
    const qreal half = m_borderWidth / 2;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    QColor fill = m_fill;
    // An invalid m_fill means no fixed fill: a tint alpha of 0.5 at opacity 0.1 gives 0.05.
    if (!fill.isValid()) {
        fill = m_color;
        fill.setAlphaF(float(m_color.alphaF() * m_fillOpacity));
    }
    QColor rim = m_color;
    rim.setAlphaF(float(m_color.alphaF() * m_borderOpacity));
    p.setPen(m_borderOpacity > 0 ? QPen(rim, m_borderWidth) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, m_radius, m_radius);
}

} // namespace orv
