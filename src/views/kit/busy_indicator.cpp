/*
 * Draws a 270-degree arc that turns once a second while the widget is visible. A looping animation
 * feeds the angle, each new value asks for a repaint, and painting reads the stored angle, colour
 * and line width. Showing and hiding start and stop the animation.
 */
#include "views/kit/busy_indicator.h"

#include "services/app/theme_manager.h"
#include "views/kit/theme_styler.h"

#include <QPainter>
#include <QVariantAnimation>

namespace orv {

BusyIndicator::BusyIndicator(int diameter, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_spin(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("busyIndicator"));
    setFixedSize(diameter, diameter);
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toInt();
        update();
    });
    ui::repaintOnThemeChange(this);
}

void BusyIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void BusyIndicator::setLineWidth(qreal width)
{
    m_lineWidth = width;
    update();
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_spin->start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spin->stop();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.value_or(ui::themeColors().primary);
    QPen pen(color, m_lineWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Half of the pen lies outside the path it follows, so the ring moves in by that half plus one
    // pixel: a width of 3.5 gives 2.75 on each side.
    const qreal inset = m_lineWidth / 2 + 1;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so 90
    // minus the angle starts at the top and turns clockwise.
    p.drawArc(ring, (90 - m_angle) * 16, -270 * 16);
}

} // namespace orv
