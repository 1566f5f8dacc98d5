/*
 * Draws one selectable line by hand on top of QAbstractButton, which supplies the text, clicks and
 * keyboard handling. The setters store a value and ask for a repaint only when it differs, and
 * paintEvent() works out the look from the text, accent, highlight flag and hover state. A click
 * does not move the highlight here; the owner does that with setHighlighted().
 */
#include "views/workspace/template_row.h"

#include "views/kit/icons.h"

#include <QPainter>

namespace orv {

namespace {
constexpr int kHeight = 40;
constexpr int kIcon = 18;
// Used three times across a row: before the icon, between icon and name, and after the name.
constexpr int kPad = 12;
constexpr int kHighlightAlpha = 51; // 20 percent
} // namespace

TemplateRow::TemplateRow(const QString &text, const QColor &accent, QWidget *parent)
    : QAbstractButton(parent), m_accent(accent)
{
    setObjectName(QStringLiteral("templateRow"));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave, which the underMouse() test in paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setName(text);
}

void TemplateRow::setName(const QString &text)
{
    if (text == this->text())
        return;
    setText(text);
    setAccessibleName(text);
    // The whole name stays reachable when the line cuts it.
    setToolTip(text);
    update();
}

void TemplateRow::setAccent(const QColor &accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    update();
}

void TemplateRow::setHighlighted(bool on)
{
    if (on == m_highlighted)
        return;
    m_highlighted = on;
    update();
}

QSize TemplateRow::sizeHint() const
{
    // The full name plus 18 + 3 * 12 = 54 pixels for the icon and pads.
    return {fontMetrics().horizontalAdvance(text()) + kIcon + 3 * kPad, kHeight};
}

QSize TemplateRow::minimumSizeHint() const
{
    // Leaves the name out, so a layout may shrink a row to 54 pixels and a long name cannot widen
    // the dialog; paintEvent() then cuts the name.
    return {kIcon + 3 * kPad, kHeight};
}

void TemplateRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel off the top and bottom leaves a gap of two between the fills of touching rows.
    const QRectF box = QRectF(rect()).adjusted(0, 1, 0, -1);
    // The highlight wins over hover, so a selected row looks the same under the mouse.
    if (m_highlighted || underMouse()) {
        QColor fill = m_highlighted ? m_accent : QColor(255, 255, 255, 16);
        if (m_highlighted)
            fill.setAlpha(kHighlightAlpha);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 8, 8);
    }
    const QRect icon(kPad, (height() - kIcon) / 2, kIcon, kIcon);
    if (m_highlighted) {
        p.drawPixmap(icon, glyphPixmap(Glyph::checkCircle, m_accent, kIcon, devicePixelRatioF()));
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 110), 1.5));
        p.setBrush(Qt::NoBrush);
        // The inset keeps the 1.5 pixel outline inside the icon's square.
        p.drawEllipse(QRectF(icon).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    // The name starts at 2 * 12 + 18 = 42 and stops 12 before the edge: a row 200 wide leaves it
    // 146 pixels.
    const QRect textRect = rect().adjusted(kPad * 2 + kIcon, 0, -kPad, 0);
    p.setPen(m_highlighted ? m_accent : QColor(255, 255, 255, 220));
    // Painted as plain text: names are the user's own.
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace orv
