/*
 * Paints a flat text button by hand, with an optional glyph before the text. The setters ask for a
 * new layout when the size can change and for a repaint when only the look does; sizeHint() and
 * paintEvent() use the same constants, so a change to one needs the other.
 */
#include "views/workspace/link_button.h"

#include <QPainter>

namespace orv {

namespace {
constexpr int kGlyph = 18;
constexpr int kGap = 6;
constexpr int kPadX = 10;
} // namespace

LinkButton::LinkButton(std::optional<Glyph> glyph, const QString &text, const QColor &color, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_color(color)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave, which the underMouse() fill in paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setLabel(text);
}

void LinkButton::setLabel(const QString &text)
{
    // Both are compared, so a text set by other means still gets its accessible name here.
    if (text == this->text() && accessibleName() == text)
        return;
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void LinkButton::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void LinkButton::setBold(bool bold)
{
    QFont f = font();
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    updateGeometry();
}

QSize LinkButton::sizeHint() const
{
    // With a glyph, a text 40 wide and a font 16 high, this gives 20 + 24 + 40 = 84 by 18 + 14 =
    // 32.
    const QFontMetrics fm(font());
    const int glyph = m_glyph ? kGlyph + kGap : 0;
    return {2 * kPadX + glyph + fm.horizontalAdvance(text()), std::max(fm.height(), kGlyph) + 14};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 16));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QColor ink = m_color;
    if (!isEnabled())
        ink.setAlphaF(ink.alphaF() * 0.5);
    int x = kPadX;
    if (m_glyph) {
        p.drawPixmap(x, (height() - kGlyph) / 2, glyphPixmap(*m_glyph, ink, kGlyph, devicePixelRatioF()));
        x += kGlyph + kGap;
    }
    p.setPen(ink);
    // At the hinted width of that example x is 34 and the text gets 84 - 34 - 10 = 40, just
    // enough; anything narrower is elided.
    const QRect textRect(x, 0, width() - x - kPadX, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the one-pixel line on whole pixels inside the widget, so it
        // stays sharp and is not cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
}

} // namespace orv
