#pragma once

#include <QPointer>
#include <QWidget>

class QParallelAnimationGroup;

namespace orv {

class WorkspacePanel;

// Where the workspace shows its one panel. A new panel cross-fades in over the shown one
// (timings().panelCrossFade), both visible meanwhile; the old one is told it closes when the fade
// begins and is deleted when it ends.
class PanelArea : public QWidget {
    Q_OBJECT
public:
    explicit PanelArea(QWidget *parent = nullptr);
    // Takes ownership and shows the panel; a fade only when the area is shown.
    void setPanel(WorkspacePanel *panel);
    WorkspacePanel *panel() const { return m_current; }
    WorkspacePanel *leaving() const { return m_leaving; }
    bool isFading() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void finish();

    QPointer<WorkspacePanel> m_current;
    QPointer<WorkspacePanel> m_leaving;
    QPointer<QParallelAnimationGroup> m_fade;
};

} // namespace orv
