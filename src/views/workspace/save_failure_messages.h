#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace orv {

class AppContext;
class StoryboardStore;
class WorkspaceState;

// Where a refused save of the workspace's texts or storyboard is told: on the panel that shows what
// failed while it is shown, else at the bottom of the window, over whatever page the user is on by
// then. One per window, living as long as it, so that a refusal that arrives after its panel closed
// (a switch of panels, the workspace left) is still shown.
class SaveFailureMessages : public QObject {
    Q_OBJECT
public:
    // Gives the window its one, unless it has one for this context's workspace already.
    static void watch(AppContext &app, QWidget *window);

private:
    SaveFailureMessages(WorkspaceState &state, StoryboardStore &storyboard, QWidget *window);
    void show(QWidget *panel, const QString &text);

    QPointer<WorkspaceState> m_state;
    QWidget *m_window;
};

} // namespace orv
