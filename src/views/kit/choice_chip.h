#pragma once

#include <QAbstractButton>
#include <QColor>

namespace orv {

// How a selected chip is filled: its group's colour, a gradient from it (no rim, bold text), or a
// faint tint of it with its rim and text in the colour.
enum class ChipFill { solid, gradient, tinted };

// A selectable chip (sizes, durations, qualities): filled with its group's colour when selected,
// a faint white with dim text otherwise. Without a group colour it takes the theme's primary colour when it paints.
// Put chips of one choice into a ChipGroup (or an exclusive QButtonGroup).
class ChoiceChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // An invalid colour means the theme's primary colour.
    void setGroupColor(const QColor &color);
    QColor groupColor() const { return m_groupColor; }
    void setFill(ChipFill fill);
    ChipFill fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_groupColor;
    ChipFill m_fill = ChipFill::solid;
};

} // namespace orv
