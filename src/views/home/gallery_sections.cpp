/*
 * Maps a sidebar section to its subtitle and its page widget, and makes the workspace page. It
 * keeps no state: each call to a page function constructs a new widget.
 */
#include "views/home/gallery_sections.h"

#include "views/spaces/drawing_space_widget.h"
#include "views/spaces/materials_library_widget.h"
#include "views/spaces/system_logs_widget.h"
#include "views/spaces/video_space_widget.h"
#include "views/workspace/workspace_shell.h"

namespace orv::gallery {

QString sectionSubtitle(SidebarMenu menu)
{
    switch (menu) {
    case SidebarMenu::projects:
        return QStringLiteral("管理你的所有创作项目");
    case SidebarMenu::drawing:
        return QStringLiteral("AI 智能绘图工具");
    case SidebarMenu::video:
        return QStringLiteral("AI 视频生成与编辑");
    case SidebarMenu::materials:
        return QStringLiteral("角色、场景、道具素材管理");
    case SidebarMenu::logs:
        // Leaves the switch for the return below, which also gives a value outside the enumerators
        // a text.
        break;
    }
    return QStringLiteral("查看系统运行状态");
}

QWidget *makeSectionPage(AppContext &app, SidebarMenu menu, QWidget *parent)
{
    switch (menu) {
    case SidebarMenu::drawing:
        return new DrawingSpaceWidget(app, parent);
    case SidebarMenu::video:
        return new VideoSpaceWidget(app, parent);
    case SidebarMenu::materials:
        return new MaterialsLibraryWidget(app, parent);
    case SidebarMenu::logs:
        return new SystemLogsWidget(app, parent);
    // The projects section yields null, so a caller must check before using the page.
    case SidebarMenu::projects:
        break;
    }
    return nullptr;
}

// No parent is passed, so the caller has to place the page or delete it.
QWidget *makeWorkspacePage(AppContext &app)
{
    return new WorkspaceShell(app);
}

} // namespace orv::gallery
