#include "views/kit/accent_button.h"

#include "services/app/theme_manager.h"
#include "views/kit/cached_picture.h"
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
    const bool hover = underMouse();
    const QColor fill = isEnabled() ? (hover ? base.lighter(115) : base) : QColor(255, 255, 255, 30);
    const bool gradient = isEnabled() && m_gradientEnd.isValid();
    const QColor end = gradient ? (hover ? m_gradientEnd.lighter(115) : m_gradientEnd) : QColor();
    // A card's button spans the card: its antialiased rounded fill, the same at every paint of a
    // scroll, is painted once per colours and size.
    QByteArray key = "accentButton|" + QByteArray::number(fill.rgba());
    if (gradient)
        key += ',' + QByteArray::number(end.rgba());
    QPainter p(this);
    p.drawPixmap(0, 0, ui::cachedPicture(key, size(), devicePixelRatioF(), [&](QPainter &into) {
                     into.setRenderHint(QPainter::Antialiasing);
                     into.setPen(Qt::NoPen);
                     if (gradient) {
                         QLinearGradient g(0, 0, width(), 0);
                         g.setColorAt(0, fill);
                         g.setColorAt(1, end);
                         into.setBrush(g);
                     } else {
                         into.setBrush(fill);
                     }
                     into.drawRoundedRect(QRectF(rect()), 10, 10);
                 }));
    p.setRenderHint(QPainter::Antialiasing);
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
