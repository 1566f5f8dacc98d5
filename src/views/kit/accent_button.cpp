#include "views/kit/accent_button.h"

#include "services/app/theme_manager.h"
#include "views/kit/theme_styler.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>

namespace orv {

AccentButton::AccentButton(const QString &text, const QColor &color, QWidget *parent)
    : BusyButton(text, parent), m_color(color)
{
    setObjectName(QStringLiteral("accentButton"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void AccentButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void AccentButton::setGradientEnd(const QColor &end)
{
    m_gradientEnd = end;
    update();
}

void AccentButton::paintEvent(QPaintEvent *)
{
    const QColor base = m_color.isValid() ? m_color : ui::themeColors().primary;
    QColor fill = isEnabled() ? (underMouse() ? base.lighter(115) : base) : QColor(255, 255, 255, 30);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (isEnabled() && m_gradientEnd.isValid()) {
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, fill);
        gradient.setColorAt(1, underMouse() ? m_gradientEnd.lighter(115) : m_gradientEnd);
        p.setBrush(gradient);
    } else {
        p.setBrush(fill);
    }
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    // The spinner sits at the left while busy; the text keeps clear of it.
    QRect textRect = rect();
    if (isBusy())
        textRect.setLeft(textRect.left() + 24);
    p.setPen(isEnabled() || isBusy() ? QColor(Qt::white) : QColor(255, 255, 255, 90));
    // The icon leads the text, the two centred together; the spinner takes its place while busy.
    if (!icon().isNull() && !isBusy()) {
        const QSize is = iconSize();
        constexpr int gap = 6;
        const int width = is.width() + gap + fontMetrics().horizontalAdvance(text());
        const int left = textRect.left() + (textRect.width() - width) / 2;
        icon().paint(&p, QRect(QPoint(left, (height() - is.height()) / 2), is), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        textRect.setLeft(left + is.width() + gap);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
        return;
    }
    p.drawText(textRect, Qt::AlignCenter, text());
}

} // namespace orv
