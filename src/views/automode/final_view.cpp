#include "views/automode/final_view.h"

#include "models/auto_mode_project.h"

namespace orv {

FinalView::FinalView(AutoModeScreen &screen, QWidget *parent) : StepView(screen, parent)
{
    setObjectName(QStringLiteral("FinalView"));
}

void FinalView::render(const AutoModeProject &) {}

} // namespace orv
