#pragma once

#include "views/kit/choice_chip.h"

#include <QString>
#include <QStringList>

class QVBoxLayout;

namespace orv {

class ChipGroup;
class CountStepper;
class SpaceCard;

// The labelled option rows of a space's settings card, one under another: each row's label, then
// its chips or its count, the rows a little apart.
class OptionRows {
public:
    explicit OptionRows(SpaceCard *card);

    // One chip per text, named `chipName` + its position; `chipWidth` 0 leaves each chip its own width.
    ChipGroup *addChoice(const QString &label, const char *groupName, const char *chipName, const QStringList &texts,
                         int current, ChipFill fill = ChipFill::solid, int chipWidth = 0);
    // The batch count, from the spaces' least to their most.
    CountStepper *addCount(const QString &label, const char *name, const QString &unit);

private:
    void addLabel(const QString &label);

    QVBoxLayout *m_content;
    bool m_first = true;
};

} // namespace orv
