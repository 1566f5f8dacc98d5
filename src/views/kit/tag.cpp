/*
 * Paints a rounded badge whose unset colours are looked up in the theme during paintEvent(), so
 * they are current at each repaint. The size hint is worked out from the text and the widget's
 * font, and the fixed size policy holds the badge to it. The text is handed to setPaintedText() at
 * construction and again when it changes.
 */
#include "views/kit/tag.h"

#include "services/app/theme_manager.h"
#include "views/kit/painted_text.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {
constexpr int kTintAlpha = 48;
} // namespace

Tag::Tag(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    ui::setRole(this, "tag"_L1);
    ui::setPaintedText(this, text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui::repaintOnThemeChange(this);
}

void Tag::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    ui::setPaintedText(this, text);
    // The size hint depends on the text, so the parent layout has to ask for it again; a repaint
    // alone would keep the old width.
    updateGeometry();
    update();
}

void Tag::setColor(const QColor &color)
{
    ui::setPainted(this, m_color, color);
}

void Tag::setTextColor(const QColor &color)
{
    ui::setPainted(this, m_textColor, color);
}

void Tag::setFill(TagFill fill)
{
    ui::setPainted(this, m_fill, fill);
}

void Tag::setBorder(bool border)
{
    ui::setPainted(this, m_border, border);
}

QSize Tag::sizeHint() const
{
    const QFontMetrics fm(font());
    // Leaves 8 px at each side and 3 px above and below: a text 40 px wide in a font 16 px high
    // gives 56 by 22.
    return {fm.horizontalAdvance(m_text) + 16, fm.height() + 6};
}

void Tag::paintEvent(QPaintEvent *)
{
    const QColor base = m_color.isValid() ? m_color : ui::themeColors().primary;
    QColor fill = base;
    if (m_fill == TagFill::tinted)
        fill.setAlpha(kTintAlpha);
    const QColor ink = m_textColor.isValid() ? m_textColor : m_fill == TagFill::solid ? QColor(Qt::white) : base;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the centre of the 1 px border on pixel centres, so its straight
    // edges stay sharp under antialiasing.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(m_border ? QPen(base, 1) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(r, 6, 6);
    p.setPen(ink);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace orv
