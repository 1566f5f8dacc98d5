#pragma once

#include "rig/navigator_window.h"
#include "rig/toast_log.h"

#include "views/workspace/workspace_shell.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace orv {
class PageNavigator;
class WorkspacePanel;
} // namespace orv

namespace orv::test {

class AppRig;

// A window of the given size with a navigator and the workspace shell pushed on it, past the
// page's fade.
struct WorkspaceWindow : NavigatorWindow {
    QPointer<WorkspaceShell> shell;
    WorkspacePanel *panel() const;
    template <class T> T *panelAs() const { return qobject_cast<T *>(panel()); }
    template <class T> T *find(const QString &name) const { return shell ? shell->findChild<T *>(name) : nullptr; }
    // Selects a navigation item and waits until the panel it makes is the only one left.
    void select(int index) const;
};
WorkspaceWindow openWorkspace(AppRig &rig, QSize size = QSize(1280, 800));

// A chat completion route that answers `content`.
void answerChat(AppRig &rig, const QString &content);

} // namespace orv::test
