#pragma once

#include <QWidget>

class QToolButton;

namespace orv {

class PlainLabel;

// How many to make in one batch: minus, the count in a box 60 wide, plus and the unit word. The
// buttons are disabled at the ends of the range.
class CountStepper : public QWidget {
    Q_OBJECT
public:
    CountStepper(const QString &unit, int minimum, int maximum, QWidget *parent = nullptr);

    int value() const { return m_value; }
    // Does not emit changed().
    void setValue(int value);
    QToolButton *minusButton() const { return m_minus; }
    QToolButton *plusButton() const { return m_plus; }

Q_SIGNALS:
    // The user changed the count by one.
    void changed(int value);

private:
    void step(int by);
    void showValue();

    int m_minimum;
    int m_maximum;
    int m_value;
    QToolButton *m_minus;
    QToolButton *m_plus;
    PlainLabel *m_box;
};

} // namespace orv
