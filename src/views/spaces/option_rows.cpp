/*
 * Appends labelled rows to a card's content layout, in the order of the calls. addChoice() and
 * addCount() both begin with addLabel(), which separates a row from the one before it.
 */
#include "views/spaces/option_rows.h"

#include "logic/media_space_rules.h"
#include "views/kit/chip_group.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/spaces/count_stepper.h"
#include "views/spaces/space_card.h"

#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

OptionRows::OptionRows(SpaceCard *card) : m_content(card->content())
{
    m_content->setSpacing(8);
}

void OptionRows::addLabel(const QString &label)
{
    // Comes on top of the layout's own spacing of 8: rows stand 16 apart, a label 8 above its
    // chips. The first row gets no extra gap.
    if (!m_first)
        m_content->addSpacing(8);
    m_first = false;
    auto *l = new PlainLabel(label);
    ui::setRole(l, "heading"_L1);
    m_content->addWidget(l);
}

ChipGroup *OptionRows::addChoice(const QString &label, const char *groupName, const char *chipName,
                                 const QStringList &texts, int current, ChipFill fill, int chipWidth)
{
    addLabel(label);
    auto *group = new ChipGroup;
    group->setObjectName(QLatin1StringView(groupName));
    group->setFill(fill);
    for (int i = 0; i < texts.size(); ++i) {
        ChoiceChip *chip = group->addChip(texts[i]);
        // With a chipName of "ratio" the chips become ratio0, ratio1 and so on.
        chip->setObjectName(QLatin1StringView(chipName) + QString::number(i));
        if (chipWidth > 0)
            chip->setFixedWidth(chipWidth);
    }
    // Set last, as the index counts chips already added.
    group->setCurrentIndex(current);
    m_content->addWidget(group);
    return group;
}

CountStepper *OptionRows::addCount(const QString &label, const char *name, const QString &unit)
{
    addLabel(label);
    auto *count = new CountStepper(unit, spaces::kMinBatchCount, spaces::kMaxBatchCount);
    count->setObjectName(QLatin1StringView(name));
    m_content->addWidget(count);
    return count;
}

} // namespace orv
