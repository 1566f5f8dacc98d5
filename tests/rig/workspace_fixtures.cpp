/*
 * Builds a themed window with the workspace shell on its navigator, and gives tests the means to
 * switch panels and to answer chat requests. Its waits run the event loop for up to ten seconds
 * and end the process with qFatal when the expected state does not come.
 */
#include "rig/workspace_fixtures.h"

#include "platform/timings.h"
#include "rig/app_rig.h"
#include "services/app/theme_manager.h"
#include "support/fake_services.h"
#include "views/kit/page_navigator.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/workspace/panel_area.h"
#include "views/workspace/workspace_panel.h"
#include "views/workspace/workspace_shell.h"

#include <QApplication>
#include <QChildEvent>
#include <QTest>

namespace orv::test {

WorkspacePanel *WorkspaceWindow::panel() const
{
    return shell ? shell->panel() : nullptr;
}

void WorkspaceWindow::select(int index) const
{
    // The old panel can outlive the switch for a moment; until it is gone, a search by name could
    // find its widgets.
    shell->select(index);
    if (!QTest::qWaitFor([&] { return shell->panelArea()->findChildren<WorkspacePanel *>().size() == 1; }, 10000))
        qFatal("the old panel was not closed");
}

WorkspaceWindow openWorkspace(AppRig &rig, QSize size)
{
    WorkspaceWindow w;
    QApplication::setStyle(QStringLiteral("Fusion"));
    applyTheme(*qApp, rig.context().theme().colors());
    static_cast<NavigatorWindow &>(w) = openNavigator(nullptr, size);
    w.shell = new WorkspaceShell(rig.context());
    w.nav->push(w.shell);
    // Past the navigator's fade-in, so that a frame grabbed now shows the page.
    if (!QTest::qWaitFor([&] { return w.shell->graphicsEffect() == nullptr && w.shell->isVisible(); }, 10000))
        qFatal("workspace did not show");
    return w;
}

void answerChat(AppRig &rig, const QString &content)
{
    rig.server().on("POST", QStringLiteral("/v1/chat/completions"), chatAnswer(content));
}

} // namespace orv::test
