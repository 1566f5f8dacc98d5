/*
 * Hands the minimum card width to the base view and asks its layout for the column count.
 */
#include "views/kit/card_grid.h"

#include "views/kit/card_columns_layout.h"

namespace orv {

CardGrid::CardGrid(int minCardWidth, QWidget *parent) : KeyedCardView(minCardWidth, parent) {}

int CardGrid::columnCount() const
{
    return cardLayout()->columnsFor(viewport()->width());
}

} // namespace orv
