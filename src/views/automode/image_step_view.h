#pragma once

#include "views/automode/step_view.h"

namespace orv {

class ImageStepView : public StepView {
    Q_OBJECT
public:
    explicit ImageStepView(AutoModeScreen &screen, QWidget *parent = nullptr);
    void render(const AutoModeProject &project) override;
};

} // namespace orv
