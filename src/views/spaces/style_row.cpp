/*
 * Paints one style as a checkable button, working from its own copy of the style, so later changes
 * to the caller's object do not show. The checked state adds a tinted, outlined background and
 * changes the name's weight and colour. Vertical positions of the texts are fixed for the set row
 * height, while their width follows the widget.
 */
#include "views/spaces/style_row.h"

#include "views/kit/theme_styler.h"

#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace orv {

StyleRow::StyleRow(const AnimeStyle &style, QWidget *parent) : QAbstractButton(parent), m_style(style)
{
    setObjectName(u"styleRow_"_s + style.id);
    setText(style.name);
    // The texts are painted by hand, so a screen reader gets them from these properties.
    setAccessibleName(style.name);
    setAccessibleDescription(style.description);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(52);
}

void StyleRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = m_style.color;
    if (isChecked()) {
        p.setPen(QPen(withAlphaF(c, 0.5), 1));
        p.setBrush(withAlphaF(c, 0.2));
        // The half pixel inset centres the 1 wide outline on whole pixels and keeps it inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(16, height() / 2.0), 5, 5);
    QFont name = font();
    name.setPixelSize(14);
    name.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    QFont small = font();
    small.setPixelSize(11);
    const int x = 30;
    // A row 176 wide leaves 176 - 30 - 8 = 138 for the texts, and longer ones are elided to that.
    const int w = width() - x - 8;
    p.setFont(name);
    p.setPen(isChecked() ? c : QColor(0xEE, 0xEE, 0xF4));
    p.drawText(QRect(x, 7, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(name).elidedText(m_style.name, Qt::ElideRight, w));
    p.setFont(small);
    p.setPen(QColor(255, 255, 255, 120));
    // Starts where the name's band ends, 7 + 20 = 27, and ends at 45, leaving 7 below as above.
    p.drawText(QRect(x, 27, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(m_style.description, Qt::ElideRight, w));
}

} // namespace orv
