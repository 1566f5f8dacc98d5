/*
 * Paints a clickable dashed tile with its glyph, text and hint centred as one block. paintEvent()
 * works out the whole layout afresh from the tile's size, and the colours from the theme and the
 * hover state.
 */
#include "views/spaces/pick_tile.h"

#include "views/kit/theme_styler.h"

#include <QPainter>

namespace orv {

PickTile::PickTile(Glyph glyph, const QString &text, const QString &hint, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_hint(hint)
{
    setText(text);
    // Icon-only tiles are named by their tooltip.
    setAccessibleName(text.isEmpty() ? toolTip() : text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    ui::repaintOnThemeChange(this);
}

void PickTile::paintEvent(QPaintEvent *)
{
    const AnimeColorScheme s = ui::themeColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor rim = s.primary;
    rim.setAlpha(underMouse() ? 160 : 90);
    QPen pen(rim, 1.5, Qt::DashLine);
    p.setPen(pen);
    QColor fill = s.primary;
    fill.setAlpha(underMouse() ? 26 : 13);
    p.setBrush(fill);
    // Drawn 1 pixel inside the tile, so the outer half of the 1.5 wide pen is not cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);

    const int glyph = text().isEmpty() ? 28 : 40;
    QFont main = font();
    main.setPixelSize(14);
    QFont small = font();
    small.setPixelSize(12);
    const int lineMain = text().isEmpty() ? 0 : QFontMetrics(main).height() + 8;
    const int lineSmall = m_hint.isEmpty() ? 0 : QFontMetrics(small).height() + 4;
    int y = (height() - glyph - lineMain - lineSmall) / 2;
    p.drawPixmap((width() - glyph) / 2, y, glyphPixmap(m_glyph, s.primary, glyph, devicePixelRatioF()));
    y += glyph + 8;
    if (!text().isEmpty()) {
        p.setFont(main);
        p.setPen(QColor(255, 255, 255, 200));
        p.drawText(QRect(4, y, width() - 8, lineMain - 8), Qt::AlignCenter,
                   QFontMetrics(main).elidedText(text(), Qt::ElideRight, width() - 8));
        y += lineMain;
    }
    if (!m_hint.isEmpty()) {
        p.setFont(small);
        p.setPen(QColor(255, 255, 255, 120));
        // y stands 8 below whatever was drawn last; going back 4 halves that gap.
        p.drawText(QRect(4, y - 4, width() - 8, lineSmall), Qt::AlignCenter,
                   QFontMetrics(small).elidedText(m_hint, Qt::ElideRight, width() - 8));
    }
}

} // namespace orv
