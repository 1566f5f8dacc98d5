#include "views/workspace/workspace_panel.h"

namespace orv {

WorkspacePanel::WorkspacePanel(AppContext &app, QWidget *parent) : QWidget(parent), m_app(app) {}

void WorkspacePanel::beginClose()
{
    m_closing = true;
}

} // namespace orv
