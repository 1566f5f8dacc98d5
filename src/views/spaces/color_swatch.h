#pragma once

#include <QAbstractButton>
#include <QColor>

namespace orv {

// A colour swatch of the add-style dialog: a white ring, a glow and a check mark when chosen.
class ColorSwatch : public QAbstractButton {
public:
    explicit ColorSwatch(const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace orv
