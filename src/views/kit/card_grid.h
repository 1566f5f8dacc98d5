#pragma once

#include "views/kit/keyed_card_view.h"

namespace orv {

// Cards in rows that wrap: as many equal columns as fit the width at minCardWidth each.
class CardGrid : public KeyedCardView {
    Q_OBJECT
public:
    explicit CardGrid(int minCardWidth = 240, QWidget *parent = nullptr);

    // Columns at the view's current width.
    int columnCount() const;
};

} // namespace orv
