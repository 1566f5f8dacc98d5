#include "views/automode/image_step_view.h"

#include "models/auto_mode_project.h"

namespace orv {

ImageStepView::ImageStepView(AutoModeScreen &screen, QWidget *parent) : StepView(screen, parent)
{
    setObjectName(QStringLiteral("ImageStepView"));
}

void ImageStepView::render(const AutoModeProject &) {}

} // namespace orv
