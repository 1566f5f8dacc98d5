#pragma once

#include <QAbstractButton>

namespace orv {

// A button that paints itself and repaints when the pointer enters or leaves it.
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HoverButton(QWidget *parent = nullptr);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

} // namespace orv
