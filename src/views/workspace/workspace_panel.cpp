#include "views/workspace/workspace_panel.h"

#include "context/app_context.h"
#include "services/workspace/workspace_jobs.h"
#include "views/kit/notice_toast.h"
#include "views/workspace/save_failure_messages.h"

namespace orv {

WorkspacePanel::WorkspacePanel(AppContext &app, QWidget *parent) : QWidget(parent), m_app(app) {}

void WorkspacePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A refused save that arrives after this panel has gone is still told in its window.
    SaveFailureMessages::watch(m_app, window());
}

void WorkspacePanel::followNotices(WorkspaceArea area)
{
    connect(&m_app.workspaceJobs(), &WorkspaceJobs::notice, this,
            [this, area](WorkspaceArea to, quint64, const Notice &notice) {
                if (to == area && isShown())
                    showNotice(this, notice);
            });
}

void WorkspacePanel::beginClose()
{
    m_closing = true;
}

} // namespace orv
