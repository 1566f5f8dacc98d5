#pragma once

#include <QString>
#include <QWidget>

namespace orv {

// A ring that fills clockwise from twelve o'clock with a fraction (0..1) and shows the caller's
// text (such as "45%") in its centre. The arc takes the palette's link colour: the theme's primary.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int diameter = 64, QWidget *parent = nullptr);

    // Clamped to 0..1; NaN counts as 0.
    void setValue(double fraction);
    double value() const { return m_value; }
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setLineWidth(qreal width);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_diameter;
    qreal m_lineWidth = 5;
    double m_value = 0;
    QString m_text;
};

} // namespace orv
