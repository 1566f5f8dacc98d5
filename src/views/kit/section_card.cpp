/*
 * Builds a card as one column, with a header row above a content layout that takes the spare
 * height. The title lives in its label alone, so title() reads it back from there.
 */
#include "views/kit/section_card.h"

#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

SectionCard::SectionCard(const QString &title, QWidget *parent)
    : GlassCard(parent), m_title(new PlainLabel(title)), m_header(new QHBoxLayout), m_content(new QVBoxLayout)
{
    setObjectName(QStringLiteral("sectionCard"));
    ui::setRole(this, "sectionCard"_L1);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    ui::setRole(m_title, "sectionTitle"_L1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_header->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the title the spare width, so widgets appended later without stretch sit at
    // the right end in the order they were added.
    m_header->addWidget(m_title, 1);
    m_content->setContentsMargins(0, 0, 0, 0);
    // Both inner layouts were made without a parent; adding them here hands them and the title
    // label to the card.
    column->addLayout(m_header);
    column->addLayout(m_content, 1);
}

void SectionCard::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString SectionCard::title() const
{
    return m_title->text();
}

void SectionCard::addHeaderWidget(QWidget *widget)
{
    m_header->addWidget(widget);
}

} // namespace orv
