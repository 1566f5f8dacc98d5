/*
 * Draws one tab by hand, with icon and name centred as a group, on a QAbstractButton. setCurrent()
 * only stores the flag and repaints; paintEvent() takes rim, fill, font weight and ink from it,
 * and hover brightens only a tab that is not current. Which tab is current is left to the owner.
 */
#include "views/workspace/template_tab.h"

#include "views/kit/theme_styler.h"

#include <QPainter>

namespace orv {

namespace {
constexpr int kHeight = 44;
constexpr int kIcon = 18;
constexpr int kGap = 8;
} // namespace

TemplateTab::TemplateTab(const QString &text, Glyph glyph, const QColor &color, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_color(color)
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TemplateTab::setCurrent(bool on)
{
    if (on == m_current)
        return;
    m_current = on;
    update();
}

QSize TemplateTab::sizeHint() const
{
    // Measured in bold even when the tab is not current, so that becoming current does not change
    // the width. A name 60 pixels wide in bold gives 18 + 8 + 60 + 32 = 118.
    QFont bold = font();
    bold.setBold(true);
    return {kIcon + kGap + QFontMetrics(bold).horizontalAdvance(text()) + 32, kHeight};
}

void TemplateTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts a one pixel rim on pixel centres, where it is drawn sharp and
    // stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_current ? m_color : QColor(255, 255, 255, underMouse() ? 50 : 26), m_current ? 1.5 : 1));
    p.setBrush(m_current ? withAlpha(m_color, 51) : QColor(255, 255, 255, underMouse() ? 16 : 8));
    p.drawRoundedRect(box, 10, 10);

    QFont f = font();
    f.setBold(m_current);
    p.setFont(f);
    const QColor ink = m_current ? m_color : QColor(255, 255, 255, 150);
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    // With a width of 160 and a name of 60 the group is 86 wide and starts at 37.
    const int left = (width() - (kIcon + kGap + textWidth)) / 2;
    p.drawPixmap(left, (height() - kIcon) / 2, glyphPixmap(m_glyph, ink, kIcon, devicePixelRatioF()));
    p.setPen(ink);
    p.drawText(QRect(left + kIcon + kGap, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // The dotted ring shows keyboard focus independently of the current state.
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(m_color, 160), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 8, 8);
    }
}

} // namespace orv
