/*
 * Builds a tinted card with a solid label tag above a block of text; the bubble keeps no copy of
 * the text, so setText() and text() go straight to the inner widget.
 */
#include "views/automode/content_bubble.h"

#include "views/kit/reading_text.h"
#include "views/kit/style_roles.h"
#include "views/kit/tag.h"

#include <QVBoxLayout>

namespace orv {

Tag *solidTag(const QString &text, const QColor &color, const char *objectName)
{
    auto *tag = new Tag(text);
    tag->setObjectName(QLatin1String(objectName));
    tag->setColor(color);
    tag->setTextColor(Qt::white);
    // Works on a copy of the tag's own font, so family and size stay and only the weight changes.
    QFont bold = tag->font();
    bold.setWeight(QFont::DemiBold);
    tag->setFont(bold);
    return tag;
}

ContentBubble::ContentBubble(const QString &label, const QColor &color, QWidget *parent) : TintedBox(color, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    column->addWidget(solidTag(label, color, "bubbleLabel"), 0, Qt::AlignLeft);
    m_text = new ReadingText;
    m_text->setObjectName(QStringLiteral("bubbleText"));
    // Ties the text to its label for screen readers, since the visible tag is a separate widget.
    m_text->setAccessibleName(label);
    column->addWidget(m_text);
}

void ContentBubble::setText(const QString &text)
{
    m_text->setText(text);
}

QString ContentBubble::text() const
{
    return m_text->text();
}

} // namespace orv
