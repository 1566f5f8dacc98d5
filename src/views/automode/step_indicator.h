#pragma once

#include "models/auto_mode_step.h"

#include <QWidget>

namespace orv {

// Six circles joined by bars in the step colours: done steps ticked, the current one ringed.
class StepIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StepIndicator(QWidget *parent = nullptr);
    void setCurrentStep(AutoModeStep step);
    AutoModeStep currentStep() const { return m_step; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AutoModeStep m_step = AutoModeStep::script;
};

} // namespace orv
