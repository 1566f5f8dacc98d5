#include "views/kit/chip_group.h"

#include "views/kit/flow_layout.h"
#include "views/kit/style_roles.h"

#include <QButtonGroup>

using namespace Qt::Literals::StringLiterals;

namespace orv {

ChipGroup::ChipGroup(QWidget *parent) : QWidget(parent), m_flow(new FlowLayout(this)), m_buttons(new QButtonGroup(this))
{
    ui::setRole(this, "chipGroup"_L1);
    m_buttons->setExclusive(true);
    connect(m_buttons, &QButtonGroup::idClicked, this, &ChipGroup::currentChanged);
}

ChoiceChip *ChipGroup::addChip(const QString &text)
{
    auto *chip = new ChoiceChip(text, this);
    chip->setGroupColor(m_color);
    chip->setFill(m_fill);
    m_buttons->addButton(chip, count());
    m_flow->addWidget(chip);
    return chip;
}

ChoiceChip *ChipGroup::chip(int index) const
{
    return static_cast<ChoiceChip *>(m_buttons->button(index));
}

int ChipGroup::count() const
{
    return int(m_buttons->buttons().size());
}

void ChipGroup::setGroupColor(const QColor &color)
{
    m_color = color;
    for (QAbstractButton *b : m_buttons->buttons())
        static_cast<ChoiceChip *>(b)->setGroupColor(color);
}

void ChipGroup::setFill(ChipFill fill)
{
    m_fill = fill;
    for (QAbstractButton *b : m_buttons->buttons())
        static_cast<ChoiceChip *>(b)->setFill(fill);
}

int ChipGroup::currentIndex() const
{
    return m_buttons->checkedId();
}

void ChipGroup::setCurrentIndex(int index)
{
    if (QAbstractButton *b = m_buttons->button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last chip directly.
    if (QAbstractButton *b = m_buttons->checkedButton()) {
        m_buttons->setExclusive(false);
        b->setChecked(false);
        m_buttons->setExclusive(true);
    }
}

} // namespace orv
