#pragma once

#include <QWidget>

namespace orv {

// The page background of the landing page, gallery and settings: a diagonal gradient from top
// left to bottom right through the theme's background colour, #0F0F1E and #1A1A2E.
class GradientBackground : public QWidget {
    Q_OBJECT
public:
    explicit GradientBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orv
