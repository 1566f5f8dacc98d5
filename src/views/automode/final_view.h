#pragma once

#include "views/automode/step_view.h"

namespace orv {

class FinalView : public StepView {
    Q_OBJECT
public:
    explicit FinalView(AutoModeScreen &screen, QWidget *parent = nullptr);
    void render(const AutoModeProject &project) override;
};

} // namespace orv
