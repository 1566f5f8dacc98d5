#pragma once

#include "views/kit/choice_chip.h"

#include <QWidget>

#include <functional>

class QButtonGroup;

namespace orv {

class FlowLayout;

namespace ui {
// Calls `chosen` with the id of the button of an exclusive group that becomes checked (by pointer,
// key or a screen reader's toggle, which clicks nothing) and when the checked one is pressed again.
// Blocking the group's signals keeps programmatic checks quiet.
void onChosen(QButtonGroup *group, QObject *context, std::function<void(int)> chosen);
} // namespace ui

// One choice as a wrapping strip of chips (sizes, durations, qualities): at most one chip is
// selected, and every chip of the strip shares the group's colour and fill.
class ChipGroup : public QWidget {
    Q_OBJECT
public:
    explicit ChipGroup(QWidget *parent = nullptr);

    ChoiceChip *addChip(const QString &text);
    ChoiceChip *chip(int index) const;
    int count() const;

    void setGroupColor(const QColor &color);
    void setFill(ChipFill fill);

    // -1 when none is selected. Setting it does not emit currentChanged.
    int currentIndex() const;
    void setCurrentIndex(int index);

Q_SIGNALS:
    // The user chose a chip (pointer, key or assistive tool; also the chosen one again).
    void currentChanged(int index);

private:
    FlowLayout *m_flow;
    QButtonGroup *m_buttons;
    QColor m_color;
    ChipFill m_fill = ChipFill::solid;
};

} // namespace orv
