#pragma once

#include <QAbstractButton>

namespace orv {

// A button that paints itself; the toolkit repaints it when the pointer enters or leaves it.
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HoverButton(QWidget *parent = nullptr);
};

} // namespace orv
