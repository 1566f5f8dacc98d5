/*
 * Builds a strip of chips whose index doubles as its id in the button group. A press travels from
 * the button group through ui::onChosen to currentChanged. The colour and fill are kept here as
 * well as in the chips, so chips added later start with the same look.
 */
#include "views/kit/chip_group.h"

#include "views/kit/flow_layout.h"
#include "views/kit/style_roles.h"

#include <QButtonGroup>
#include <QSignalBlocker>

#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace orv {

ChipGroup::ChipGroup(QWidget *parent) : QWidget(parent), m_flow(new FlowLayout(this)), m_buttons(new QButtonGroup(this))
{
    ui::setRole(this, "chipGroup"_L1);
    m_buttons->setExclusive(true);
    ui::onChosen(m_buttons, this, [this](int id) { Q_EMIT currentChanged(id); });
}

ChoiceChip *ChipGroup::addChip(const QString &text)
{
    auto *chip = new ChoiceChip(text, this);
    chip->setGroupColor(m_color);
    chip->setFill(m_fill);
    // The id is the count before the chip joins, so three calls give 0, 1 and 2. chip(),
    // currentIndex() and setCurrentIndex() rely on ids and positions being the same.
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
    // Silences the group, not the chips: currentChanged stays quiet, while a chip's own toggled
    // signal still goes out.
    const QSignalBlocker quiet(m_buttons);
    // An index without a chip, such as -1, finds no button and falls through to clearing the
    // selection.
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

void ui::onChosen(QButtonGroup *group, QObject *context, std::function<void(int)> chosen)
{
    // A click that checks a button toggles it first: that click is announced once. The mark is
    // dropped in the next turn, so a toggle without a click leaves none behind.
    auto justChecked = std::make_shared<int>(-1);
    QObject::connect(group, &QButtonGroup::idToggled, context, [context, justChecked, chosen](int id, bool on) {
        // Moving from chip 1 to chip 3 toggles both; the one switched off is ignored, so the move
        // is announced once, as 3.
        if (!on)
            return;
        *justChecked = id;
        QMetaObject::invokeMethod(
            context, [justChecked] { *justChecked = -1; }, Qt::QueuedConnection);
        chosen(id);
    });
    QObject::connect(group, &QButtonGroup::idClicked, context, [justChecked, chosen](int id) {
        // After a click that checked chip 3 the mark is 3 and nothing more is called. A press on
        // the already checked chip 3 toggles nothing, finds -1 and calls `chosen` with 3.
        if (std::exchange(*justChecked, -1) != id)
            chosen(id);
    });
}

} // namespace orv
