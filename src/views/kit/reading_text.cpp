/*
 * Shows read-only, selectable text at its full height, with no scroll bars, by telling the layout
 * how tall it is at a given width. New text, a font or style change and a new width each call
 * updateGeometry, after which the layout may ask heightForWidth again. That answer is cached for
 * one width.
 */
#include "views/kit/reading_text.h"

#include "views/kit/style_roles.h"

#include <QEvent>
#include <QTextBlock>
#include <QTextCursor>

namespace orv {

ReadingText::ReadingText(qreal lineHeight, QWidget *parent) : QTextEdit(parent), m_lineHeight(lineHeight)
{
    ui::setRole(this, QLatin1StringView("readingText"));
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not consult heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ReadingText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setPlainText(text); // never rich text, whatever the text looks like
    // Has to follow setPlainText, which replaces the blocks that carry the format.
    applyLineHeight();
    m_laidOutWidth = -1;
    m_cachedWidth = -1;
    updateGeometry();
}

void ReadingText::applyLineHeight()
{
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    // The height is given in percent: a factor of 1.5 becomes 150.
    format.setLineHeight(m_lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

int ReadingText::heightForWidth(int width) const
{
    if (width == m_cachedWidth)
        return m_cachedHeight;
    // A copy of the document laid out at that width: asking must not disturb the shown one.
    std::unique_ptr<QTextDocument> probe(document()->clone());
    const QMargins m = contentsMargins() + viewportMargins();
    // Kept at 1 or more, as a negative text width would turn wrapping off.
    probe->setTextWidth(std::max(1, width - m.left() - m.right()));
    m_cachedWidth = width;
    // Rounded up, so 40.2 becomes 41 and the last line is not cut.
    m_cachedHeight = int(std::ceil(probe->size().height())) + m.top() + m.bottom();
    return m_cachedHeight;
}

QSize ReadingText::sizeHint() const
{
    const int width = std::max(200, QTextEdit::sizeHint().width());
    return {width, heightForWidth(width)};
}

QSize ReadingText::minimumSizeHint() const
{
    return {50, fontMetrics().height()};
}

void ReadingText::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The same width now needs another height, so the cached one is dropped.
        m_cachedWidth = -1;
        updateGeometry();
    }
}

void ReadingText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // A change of height alone asks for nothing, otherwise each resize by the layout would trigger
    // another.
    if (width() != m_laidOutWidth) {
        m_laidOutWidth = width();
        updateGeometry(); // the height follows the width
    }
}

} // namespace orv
