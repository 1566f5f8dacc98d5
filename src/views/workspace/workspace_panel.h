#pragma once

#include <QWidget>

namespace orv {

class AppContext;
enum class WorkspaceArea;

// One generation panel of the workspace shell: made afresh each time it is shown, told when the
// shell starts to replace it, deleted once its fade has ended. Its state lives only while it is
// shown; what outlives it is in the preferences, the workspace state and the workspace's jobs.
class WorkspacePanel : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePanel(AppContext &app, QWidget *parent = nullptr);

    // The shell is replacing the panel: waiting edits are stored at once (a panel made next
    // loads them), and whatever arrives later is no longer shown.
    virtual void beginClose();
    bool isShown() const { return !m_closing; }

protected:
    void showEvent(QShowEvent *event) override;
    // The workspace jobs' notices for this area are shown here while the panel is shown.
    void followNotices(WorkspaceArea area);

    AppContext &m_app;

private:
    bool m_closing = false;
};

} // namespace orv

// For coroutines of panels: after a co_await, stop unless the panel is still there and shown.
#define ORV_PANEL_GUARD(pointer)                                                                                       \
    if (!(pointer) || !(pointer)->isShown())                                                                           \
    co_return
