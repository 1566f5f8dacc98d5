#pragma once

#include <QWidget>

class QPainter;

namespace orv {

// The page background of the landing page, gallery and settings: a diagonal gradient from top
// left to bottom right through the theme's background colour, #0F0F1E and #1A1A2E.
class GradientBackground : public QWidget {
    Q_OBJECT
public:
    explicit GradientBackground(QWidget *parent = nullptr);
    // The same gradient over `rect` on any painter (a page that keeps its background as a picture).
    static void paintBackground(QPainter &painter, const QRect &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orv
