/*
 * Paints a checkable tab entirely by itself, taking the checked state from the base button and the
 * colours from the theme at each paint. Tabs under the same parent exclude one another through the
 * base class, so no code here unchecks the others. The stacked flag set at construction decides
 * both the preferred height and which of two centred arrangements is drawn.
 */
#include "views/spaces/space_tab.h"

#include "views/kit/theme_styler.h"

#include <QPainter>

namespace orv {

SpaceTab::SpaceTab(Glyph glyph, const QString &text, bool stacked, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_stacked(stacked)
{
    setText(text);
    setAccessibleName(text);
    setCheckable(true);
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    // The height stays at the hint's, 60 stacked or 44 side by side, while the width grows with
    // the row.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui::repaintOnThemeChange(this);
}

QSize SpaceTab::sizeHint() const
{
    return {120, m_stacked ? 60 : 44};
}

void SpaceTab::paintEvent(QPaintEvent *)
{
    const AnimeColorScheme s = ui::themeColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isChecked() ? QColor(Qt::white) : QColor(255, 255, 255, 138);
    if (isChecked()) {
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, s.primary);
        g.setColorAt(1, s.secondary);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 10, 10);
    }
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(ink);
    // Measured after the weight is set, since the bolder label of a checked tab can be wider.
    const QFontMetrics fm(f);
    const int glyph = 20;
    const QPixmap icon = glyphPixmap(m_glyph, ink, glyph, devicePixelRatioF());
    if (m_stacked) {
        // Centres glyph, gap and text line as one block: at height 60 with a 16 high line, top is
        // (60 - 20 - 4 - 16) / 2 = 10 and the text starts at 34.
        const int top = (height() - glyph - 4 - fm.height()) / 2;
        p.drawPixmap((width() - glyph) / 2, top, icon);
        p.drawText(QRect(0, top + glyph + 4, width(), fm.height()), Qt::AlignCenter, text());
    } else {
        const int w = glyph + 8 + fm.horizontalAdvance(text());
        // With a label 26 wide in a 120 wide tab, w is 54, the glyph starts at 33 and the text at
        // 61.
        const int left = (width() - w) / 2;
        p.drawPixmap(left, (height() - glyph) / 2, icon);
        p.drawText(QRect(left + glyph + 8, 0, w - glyph - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

} // namespace orv
