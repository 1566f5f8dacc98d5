#pragma once

#include "services/app/style_manager.h"

#include <QAbstractButton>

namespace orv {

// One art style in the style panel: a dot in its colour, its name and description; checked, it
// stands on its colour.
class StyleRow : public QAbstractButton {
public:
    explicit StyleRow(const AnimeStyle &style, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AnimeStyle m_style;
};

} // namespace orv
