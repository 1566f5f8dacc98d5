#include "views/kit/accent_button.h"

#include "services/app/theme_manager.h"
#include "views/kit/theme_styler.h"

#include <QPainter>

namespace orv {

AccentButton::AccentButton(const QString &text, const QColor &color, QWidget *parent)
    : BusyButton(text, parent), m_color(color)
{
    setObjectName(QStringLiteral("accentButton"));
    setCursor(Qt::PointingHandCursor);
}

void AccentButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void AccentButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    BusyButton::enterEvent(event);
}

void AccentButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    BusyButton::leaveEvent(event);
}

void AccentButton::paintEvent(QPaintEvent *)
{
    const QColor base = m_color.isValid() ? m_color : ui::themeColors().primary;
    QColor fill = isEnabled() ? (m_hover ? base.lighter(115) : base) : QColor(255, 255, 255, 30);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    // The spinner sits at the left while busy; the text keeps clear of it.
    QRect textRect = rect();
    if (isBusy())
        textRect.setLeft(textRect.left() + 24);
    p.setPen(isEnabled() || isBusy() ? QColor(Qt::white) : QColor(255, 255, 255, 90));
    if (!isBusy() && !icon().isNull()) {
        // Icon and text centred together, the icon first.
        const QSize is = iconSize();
        constexpr int gap = 6;
        const int group = is.width() + gap + fontMetrics().horizontalAdvance(text());
        const int left = (width() - group) / 2;
        icon().paint(&p, QRect(QPoint(left, (height() - is.height()) / 2), is), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        textRect.setLeft(left + is.width() + gap);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    p.drawText(textRect, Qt::AlignCenter, text());
}

} // namespace orv
