#pragma once

#include "views/automode/step_view.h"

namespace orv {

class VideoStepView : public StepView {
    Q_OBJECT
public:
    explicit VideoStepView(AutoModeScreen &screen, QWidget *parent = nullptr);
    void render(const AutoModeProject &project) override;
};

} // namespace orv
