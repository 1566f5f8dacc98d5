/*
 * Wraps plain text itself and paints the resulting lines. linesAt does the line breaking for the
 * height calculation, the cut check and the painting alike, so the three agree at a given width
 * and font. What it returns depends on text, font, width and line limit, so a change to one of
 * these has to reach refreshCut, which updates the cut flag and the tooltip; resizes and font
 * changes get there through the event handlers.
 */
#include "views/kit/tinted_text.h"

#include "views/kit/painted_text.h"

#include "platform/text_bound.h"

#include <QPainter>
#include <QTextLayout>

namespace orv {

TintedText::TintedText(const QString &text, const QColor &color, QWidget *parent)
    : QWidget(parent), m_text(shownText(text)), m_color(color)
{
    ui::setPaintedText(this, m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TintedText::setText(const QString &text)
{
    const QString shown = shownText(text);
    // Compared after shownText, since m_text holds the bounded form: two long inputs that end up
    // the same cause no new layout.
    if (shown == m_text)
        return;
    m_text = shown;
    ui::setPaintedText(this, m_text);
    // Needs the new m_text in place, because the cut flag and tooltip are computed from it.
    refreshCut();
    updateGeometry();
    update();
}

void TintedText::setColor(const QColor &color)
{
    ui::setPainted(this, m_color, color);
}

void TintedText::setMaxLines(int lines)
{
    m_maxLines = lines;
    refreshCut();
    updateGeometry();
    update();
}

void TintedText::setAlignment(Qt::Alignment alignment)
{
    ui::setPainted(this, m_alignment, alignment);
}

// Adds to the current size, so calls accumulate: +2 twice on a 10 point font gives 14.
void TintedText::setPointSizeDelta(qreal delta)
{
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() + delta);
    setFont(f);
    updateGeometry();
}

void TintedText::setBold(bool bold)
{
    QFont f = font();
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    updateGeometry();
}

QStringList TintedText::linesAt(int width, bool *cut) const
{
    QStringList out;
    if (width <= 0 || m_text.isEmpty())
        return out;
    const QFontMetrics fm(font());
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    for (int pi = 0; pi < paragraphs.size(); ++pi) {
        QTextLayout layout(paragraphs.at(pi), font());
        // A word wider than the text (a service's error code) wraps inside it.
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // With a limit of 3, this is reached when two lines are already out.
            if (m_maxLines > 0 && out.size() == m_maxLines - 1) {
                // The last allowed line takes the rest of the text, elided.
                QString rest = paragraphs.at(pi).mid(line.textStart());
                // Later paragraphs are dropped here. The added ellipsis shows that even when this
                // paragraph fits, and `more` then reports the cut although elidedText changed
                // nothing.
                const bool more = pi + 1 < paragraphs.size();
                if (more)
                    rest += QChar(0x2026);
                out << fm.elidedText(rest, Qt::ElideRight, width);
                if (cut)
                    *cut = more || out.last() != rest;
                layout.endLayout();
                return out;
            }
            out << paragraphs.at(pi).mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return out;
}

int TintedText::heightForWidth(int width) const
{
    const QFontMetrics fm(font());
    // An empty text yields no lines but still takes the height of one.
    return qMax(1, int(linesAt(width).size())) * fm.lineSpacing();
}

QSize TintedText::sizeHint() const
{
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString &line : m_text.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    // Long lines stop widening the hint at 480; the height is then what wrapping at that width
    // needs.
    const int width = qMin(widest + 1, 480);
    return {width, heightForWidth(width)};
}

QSize TintedText::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    return {qMin(fm.horizontalAdvance(QStringLiteral("MMMM")), sizeHint().width()), fm.lineSpacing()};
}

void TintedText::refreshCut()
{
    bool cut = false;
    // Without a line limit nothing is left out, so the layout pass is skipped.
    if (m_maxLines > 0)
        linesAt(width(), &cut);
    m_cut = cut;
    // The whole text is a hover away where the lines leave part of it out (a failure's reason).
    const QString tip = cut ? m_text : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}

void TintedText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshCut();
}

void TintedText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refreshCut();
}

void TintedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    const QFontMetrics fm(font());
    const QStringList lines = linesAt(width());
    int y = 0;
    // Other vertical alignments start at the top. Three lines of 20 in a height of 100 start at
    // 20.
    if (m_alignment & Qt::AlignVCenter)
        y = (height() - int(lines.size()) * fm.lineSpacing()) / 2;
    for (const QString &line : lines) {
        p.drawText(QRect(0, y, width(), fm.lineSpacing()),
                   int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }
}

} // namespace orv
