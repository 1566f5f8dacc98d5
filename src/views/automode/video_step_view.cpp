#include "views/automode/video_step_view.h"

#include "models/auto_mode_project.h"

namespace orv {

VideoStepView::VideoStepView(AutoModeScreen &screen, QWidget *parent) : StepView(screen, parent)
{
    setObjectName(QStringLiteral("VideoStepView"));
}

void VideoStepView::render(const AutoModeProject &) {}

} // namespace orv
