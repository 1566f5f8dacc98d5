#pragma once

#include "views/kit/busy_button.h"

#include <QColor>

namespace orv {

// A filled button in a colour its caller chooses (a panel's own colour, not one of the theme's
// sheet roles), painted rather than styled. Busy as a BusyButton.
class AccentButton : public BusyButton {
    Q_OBJECT
public:
    explicit AccentButton(const QString &text, const QColor &color = {}, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // Fills with a left-to-right gradient from the colour to `end`; invalid: the colour alone.
    void setGradientEnd(const QColor &end);
    QColor gradientEnd() const { return m_gradientEnd; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QColor m_gradientEnd;
};

} // namespace orv
