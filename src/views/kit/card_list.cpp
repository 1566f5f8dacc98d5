/*
 * Sets up the base view with a minimum card width of 0, meaning one column.
 */
#include "views/kit/card_list.h"

namespace orv {

CardList::CardList(QWidget *parent) : KeyedCardView(0, parent) {}

} // namespace orv
