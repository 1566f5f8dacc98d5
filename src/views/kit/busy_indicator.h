/*
 * Declares the ring widget, whose fixed diameter is also its size hint and whose animation runs
 * only between its show and hide events.
 */
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace orv {

// A spinning progress ring; in the theme's primary colour unless given one.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter = 36, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setLineWidth(qreal width);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    qreal m_lineWidth = 3.5;
    // Empty means that each paint looks up the theme's primary colour, so a theme change shows
    // with the next repaint.
    std::optional<QColor> m_color;
    int m_angle = 0;
    QVariantAnimation *m_spin;
};

} // namespace orv
