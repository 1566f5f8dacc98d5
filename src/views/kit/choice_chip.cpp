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
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    ui::repaintOnThemeChange(this);
}

QSize ChoiceChip::sizeHint() const
{
    // Room for the bold text of a chosen gradient chip, so choosing does not change the width.
    QFont f = font();
    f.setBold(m_fill == ChipFill::gradient);
    const QFontMetrics fm(f);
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
    updateGeometry();
    update();
}

void ChoiceChip::paintEvent(QPaintEvent *)
{
    const AnimeColorScheme scheme = ui::themeColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Colours are read now, so a theme change needs no bookkeeping here.
    const QColor base = m_groupColor.isValid() ? m_groupColor : scheme.primary;
    // Not chosen: a faint white fill and rim with dim text.
    QBrush fill = isChecked() ? QBrush(base) : QBrush(QColor(255, 255, 255, underMouse() ? 40 : 13));
    QPen rim(isChecked() ? base : QColor(255, 255, 255, 26), 1);
    QColor ink = isChecked() ? QColor(Qt::white) : QColor(255, 255, 255, 153);
    if (isChecked() && m_fill == ChipFill::gradient) {
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, base);
        g.setColorAt(1, m_groupColor.isValid() ? base.lighter(140) : scheme.secondary);
        fill = g;
        rim = Qt::NoPen;
    } else if (isChecked() && m_fill == ChipFill::tinted) {
        QColor faint = base;
        faint.setAlpha(51);
        fill = faint;
        ink = base;
    }
    p.setPen(rim);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (!isEnabled())
        ink.setAlpha(90);
    p.setPen(ink);
    if (isChecked() && m_fill == ChipFill::gradient) {
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
    }
    // Painted as plain text: the label may come from outside.
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace orv
