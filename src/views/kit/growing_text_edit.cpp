#include "views/kit/growing_text_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace orv {

GrowingTextEdit::GrowingTextEdit(const QString &placeholder, int minLines, int maxLines, QWidget *parent)
    : QTextEdit(parent), m_minLines(std::max(1, minLines)), m_maxLines(std::max(m_minLines, maxLines))
{
    setObjectName(QStringLiteral("growingTextEdit"));
    setAcceptRichText(false);
    // Tab moves on, as in every other field; nobody types a tab character into a prompt.
    setTabChangesFocus(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPlaceholder(placeholder);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &GrowingTextEdit::fitHeight);
    fitHeight();
}

void GrowingTextEdit::setPlaceholder(const QString &placeholder)
{
    // A name someone gave on purpose stays; one that only echoed the old placeholder follows it.
    if (accessibleName().isEmpty() || accessibleName() == placeholderText())
        setAccessibleName(placeholder);
    setPlaceholderText(placeholder);
}

void GrowingTextEdit::setLineRange(int minLines, int maxLines)
{
    m_minLines = std::max(1, minLines);
    m_maxLines = std::max(m_minLines, maxLines);
    fitHeight();
}

void GrowingTextEdit::fitHeight()
{
    QTextDocument *doc = document();
    const qreal margin = doc->documentMargin();
    const qreal textHeight = doc->size().height() - 2 * margin; // lays the whole text out
    int lines = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout()->lineCount());
    lines = std::max(1, lines);
    const qreal perLine = textHeight / lines;
    const int shown = std::clamp(lines, m_minLines, m_maxLines);
    // The frame, the style sheet's padding and the viewport margins: what is not the viewport.
    const int chrome = height() - viewport()->height();
    const int wanted = int(std::ceil(shown * perLine + 2 * margin)) + chrome;
    // Before the first layout the frame is unknown and the sum can come out negative.
    if (wanted > 0 && wanted != height())
        setFixedHeight(wanted);
}

void GrowingTextEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // A new width re-wraps the text; a first layout tells the real frame.
    fitHeight();
}

void GrowingTextEdit::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        fitHeight();
}

void GrowingTextEdit::showEvent(QShowEvent *event)
{
    QTextEdit::showEvent(event);
    fitHeight();
}

} // namespace orv
