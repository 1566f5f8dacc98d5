/*
 * Paints a ring, an arc for the progress and a centred text, all sized from the widget's current
 * rectangle at each paint. The setters store a value and request a repaint; setText also passes
 * the text to accessibility, so that what is read matches what is painted.
 */
#include "views/kit/progress_ring.h"

#include "views/kit/painted_text.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orv {

ProgressRing::ProgressRing(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setObjectName(QStringLiteral("progressRing"));
    ui::setPaintedText(this, {});
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProgressRing::setValue(double fraction)
{
    // NaN is tested first because std::clamp would hand it back unchanged.
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (clamped == m_value)
        return;
    m_value = clamped;
    update();
}

void ProgressRing::setText(const QString &text)
{
    m_text = text;
    ui::setPaintedText(this, text);
    update();
}

void ProgressRing::setLineWidth(qreal width)
{
    m_lineWidth = width;
    update();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // Half the stroke falls outside its path: at 64 px and a line width of 5 the path is 59 px
    // across.
    const QRectF ring = QRectF((width() - side) / 2, (height() - side) / 2, side, side)
                            .adjusted(m_lineWidth / 2, m_lineWidth / 2, -m_lineWidth / 2, -m_lineWidth / 2);
    p.setPen(QPen(QColor(255, 255, 255, 30), m_lineWidth));
    p.drawEllipse(ring);
    if (m_value > 0) {
        p.setPen(QPen(palette().color(QPalette::Link), m_lineWidth, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
        p.drawArc(ring, 90 * 16, -int(std::lround(m_value * 360 * 16)));
    }
    if (!m_text.isEmpty()) {
        QFont f = font();
        // A side of 64 gives 14 px; a side of 36 would give 8 and is raised to 9.
        f.setPixelSize(std::max(9, int(side / 4.5)));
        f.setBold(true);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        // Plain text: the caller's text is shown as it is.
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }
}

} // namespace orv
