#include "views/automode/conversation_view.h"

#include "models/auto_mode_project.h"

namespace orv {

ConversationView::ConversationView(AutoModeScreen &screen, QWidget *parent) : StepView(screen, parent)
{
    setObjectName(QStringLiteral("ConversationView"));
}

void ConversationView::render(const AutoModeProject &) {}

} // namespace orv
