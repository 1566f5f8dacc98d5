#pragma once

#include "views/kit/keyed_card_view.h"

namespace orv {

// Cards one below the other, each as wide as the view.
class CardList : public KeyedCardView {
    Q_OBJECT
public:
    explicit CardList(QWidget *parent = nullptr);
};

} // namespace orv
