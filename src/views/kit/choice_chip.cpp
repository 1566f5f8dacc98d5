#include "views/kit/choice_chip.h"

#include "services/app/theme_manager.h"
#include "views/kit/theme_styler.h"

#include <QLinearGradient>
#include <QPainter>

namespace orv {

ChoiceChip::ChoiceChip(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("choiceChip"));
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    ui::repaintOnThemeChange(this);
}

QSize ChoiceChip::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 28, fm.height() + 14};
}

void ChoiceChip::setGroupColor(const QColor &color)
{
    m_groupColor = color;
    update();
}

void ChoiceChip::setFill(ChipFill fill)
{
    m_fill = fill;
    update();
}

void ChoiceChip::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChoiceChip::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ChoiceChip::paintEvent(QPaintEvent *)
{
    const AnimeColorScheme scheme = ui::themeColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Colours are read now, so a theme change needs no bookkeeping here.
    const QColor base = m_groupColor.isValid() ? m_groupColor : scheme.primary;
    QBrush fill = isChecked() ? QBrush(base) : QBrush(scheme.glassBg);
    if (isChecked() && m_fill == ChipFill::gradient) {
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, base);
        g.setColorAt(1, m_groupColor.isValid() ? base.lighter(140) : scheme.secondary);
        fill = g;
    } else if (!isChecked() && m_hover) {
        fill = QColor(255, 255, 255, 40);
    }
    const bool tinted = isChecked() && m_fill == ChipFill::tinted;
    if (tinted) {
        QColor faint = base;
        faint.setAlpha(51);
        fill = faint;
    }
    p.setPen(QPen(isChecked() ? base : QColor(255, 255, 255, 50), 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    QColor ink = tinted ? base : isChecked() ? QColor(Qt::white) : QColor(255, 255, 255, 200);
    if (!isEnabled())
        ink.setAlpha(90);
    p.setPen(ink);
    // Painted as plain text: the label may come from outside.
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace orv
