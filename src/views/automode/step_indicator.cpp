/*
 * Paints the row of numbered step circles and keeps a spoken version of the same state.
 * setCurrentStep stores the step, renews the spoken text and asks for a repaint; paintEvent then
 * works out everything from m_step and the current width. Both sides go through
 * automode::stepPosition, a position counted from 0, while the numbers shown and spoken count from
 * 1.
 */
#include "views/automode/step_indicator.h"

#include "logic/auto_mode_view_rules.h"
#include "views/kit/icons.h"
#include "views/kit/painted_text.h"

#include <QPainter>

namespace orv {

namespace {
constexpr int kCircle = 32;
constexpr int kSteps = 6;

// What the circles show, for a screen reader: the position and each step's number by its state.
QString spokenProgress(int current)
{
    // For current = 2 the result is "第 3 步，共 6 步：已完成 1、2；当前 3；未开始 4、5、6". The first step has no
    // finished part and the last one no pending part, so these are added only when their lists
    // hold something.
    QStringList done, later;
    for (int i = 0; i < kSteps; ++i) {
        if (i < current)
            done << QString::number(i + 1);
        else if (i > current)
            later << QString::number(i + 1);
    }
    QStringList parts;
    if (!done.isEmpty())
        parts << QStringLiteral("已完成 ") + done.join(QStringLiteral("、"));
    parts << QStringLiteral("当前 %1").arg(current + 1);
    if (!later.isEmpty())
        parts << QStringLiteral("未开始 ") + later.join(QStringLiteral("、"));
    return QStringLiteral("第 %1 步，共 %2 步：").arg(current + 1).arg(kSteps) + parts.join(QStringLiteral("；"));
}

QColor white(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}
} // namespace

StepIndicator::StepIndicator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stepIndicator"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Set here too, because setCurrentStep returns early for the step the widget starts with and
    // would leave it without a spoken text.
    ui::setPaintedText(this, spokenProgress(automode::stepPosition(m_step)));
}

void StepIndicator::setCurrentStep(AutoModeStep step)
{
    if (step == m_step)
        return;
    m_step = step;
    ui::setPaintedText(this, spokenProgress(automode::stepPosition(step)));
    update();
}

QSize StepIndicator::sizeHint() const
{
    // The vertical policy is Fixed, so this height, 32 + 24 = 56, is the one layouts give; the
    // width of 6 * 56 = 336 is only a preference.
    return {kSteps * (kCircle + 24), kCircle + 24};
}

QSize StepIndicator::minimumSizeHint() const
{
    return {kSteps * (kCircle + 8), kCircle + 24};
}

void StepIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int margin = 20;
    // Each step gets an equal cell between the margins: a width of 640 gives (640 - 40) / 6 = 100,
    // so circles start at 20, 120, 220 and so on, and each bar is 100 - 32 - 8 = 60 long.
    const qreal cell = qreal(width() - 2 * margin) / kSteps;
    const int current = automode::stepPosition(m_step);
    const qreal cy = height() / 2.0;
    QFont numberFont = font();
    numberFont.setPointSizeF(numberFont.pointSizeF() - 1);
    numberFont.setWeight(QFont::DemiBold);
    p.setFont(numberFont);
    for (int i = 0; i < kSteps; ++i) {
        // The cast relies on the AutoModeStep values running from 0 to 5 in the order drawn.
        const auto step = AutoModeStep(i);
        const QColor colour = automode::stepColor(step);
        const bool done = i < current;
        const bool isCurrent = i == current;
        const qreal x = margin + i * cell;
        if (i < kSteps - 1) {
            // The bar fills the rest of the cell towards the next circle.
            const QRectF bar(x + kCircle + 4, cy - 1, cell - kCircle - 8, 2);
            p.fillRect(bar, done ? colour : white(0.1));
        }
        // Inset by 1 on each side because the 2 px pen is centred on the outline; the painted ring
        // is then kCircle wide.
        const QRectF circle(x + 1, cy - kCircle / 2.0 + 1, kCircle - 2, kCircle - 2);
        p.setPen(QPen(isCurrent ? colour : white(0.2), 2));
        p.setBrush(done || isCurrent ? colour : white(0.1));
        p.drawEllipse(circle);
        if (done) {
            const QPixmap tick = glyphPixmap(Glyph::check, Qt::white, 18, devicePixelRatioF());
            p.drawPixmap(QPointF(circle.center().x() - 9, circle.center().y() - 9), tick);
        } else {
            p.setPen(isCurrent ? QColor(Qt::white) : white(0.5));
            p.drawText(circle, Qt::AlignCenter, QString::number(i + 1));
        }
    }
}

} // namespace orv
