#pragma once

#include <QColor>
#include <QFrame>

namespace orv {

// A rounded box tinted with a colour its caller chooses: a faint fill and a stronger rim of the
// same colour (banners, notices, headings, error cards). Lay content into it.
class TintedBox : public QFrame {
    Q_OBJECT
public:
    explicit TintedBox(const QColor &color, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // Opacities of fill and rim, 0..1 (default 0.1 and 0.3).
    void setOpacities(qreal fill, qreal border);
    void setBorderWidth(qreal width);
    void setRadius(int radius);
    // A fixed fill colour instead of the tint (cards on 0xFF1A1A2E); the rim keeps the tint.
    void setFillColor(const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QColor m_fill;
    qreal m_fillOpacity = 0.1;
    qreal m_borderOpacity = 0.3;
    qreal m_borderWidth = 1;
    int m_radius = 12;
};

} // namespace orv
