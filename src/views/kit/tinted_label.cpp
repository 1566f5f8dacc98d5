/*
 * Paints one line of text sized by its font metrics; in a narrower widget the end is cut off
 * without an ellipsis.
 */
#include "views/kit/tinted_label.h"

#include "views/kit/painted_text.h"

#include <QPainter>

namespace orv {

TintedLabel::TintedLabel(const QString &text, const QColor &color, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color)
{
    ui::setPaintedText(this, text);
    // The fixed height keeps a layout from stretching the line vertically.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TintedLabel::setColor(const QColor &color)
{
    ui::setPainted(this, m_color, color);
}

QSize TintedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text), fm.height()};
}

void TintedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

} // namespace orv
