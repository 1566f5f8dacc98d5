#pragma once

#include "views/automode/step_view.h"

namespace orv {

class ConversationView : public StepView {
    Q_OBJECT
public:
    explicit ConversationView(AutoModeScreen &screen, QWidget *parent = nullptr);
    void render(const AutoModeProject &project) override;
};

} // namespace orv
