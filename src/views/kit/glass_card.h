#pragma once

#include <QFrame>

namespace orv {

// A rounded card in the theme's translucent glass colour with a faint rim; lay content into it.
class GlassCard : public QFrame {
    Q_OBJECT
public:
    explicit GlassCard(QWidget *parent = nullptr, int radius = 16);

    // Cards that sit on the page itself use the opaque card colour instead of glass.
    void setOpaque(bool opaque);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    bool m_opaque = false;
};

} // namespace orv
