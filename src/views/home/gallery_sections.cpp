#include "views/home/gallery_sections.h"

#include "views/kit/icons.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv::gallery {

namespace {

// A page whose screen is not in this build yet: the section's title on an empty page. A page of
// its own gets a back button, so it can be left without a key.
QWidget *placeholderPage(const QString &name, const QString &title, bool closable)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    ui::setRole(page, QLatin1StringView("placeholderPage"));
    page->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 20);
    if (closable) {
        auto *back = new QToolButton;
        back->setObjectName(name + QStringLiteral("Back"));
        back->setIcon(glyphIcon(Glyph::back, Qt::white, 22));
        back->setToolTip(QStringLiteral("返回"));
        back->setAccessibleName(back->toolTip());
        ui::setRole(back, QLatin1StringView("iconButton"), QLatin1StringView("tile"));
        back->setFixedSize(40, 40);
        QObject::connect(back, &QToolButton::clicked, page, [page] {
            if (PageNavigator *nav = PageNavigator::of(page))
                nav->close(page);
        });
        column->addWidget(back, 0, Qt::AlignLeft);
    }
    column->addStretch();
    auto *heading = new PlainLabel(title);
    heading->setObjectName(name + QStringLiteral("Title"));
    ui::setRole(heading, QLatin1StringView("subtitle"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addStretch();
    return page;
}

} // namespace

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
        break;
    }
    return QStringLiteral("查看系统运行状态");
}

QWidget *makeSectionPage(AppContext &app, SidebarMenu menu)
{
    Q_UNUSED(app)
    switch (menu) {
    case SidebarMenu::drawing:
        return placeholderPage(QStringLiteral("drawingSpace"), sidebarMenuTitle(menu), false);
    case SidebarMenu::video:
        return placeholderPage(QStringLiteral("videoSpace"), sidebarMenuTitle(menu), false);
    case SidebarMenu::materials:
        return placeholderPage(QStringLiteral("materialsLibrary"), sidebarMenuTitle(menu), false);
    case SidebarMenu::logs:
        return placeholderPage(QStringLiteral("systemLogs"), sidebarMenuTitle(menu), false);
    case SidebarMenu::projects:
        break;
    }
    return nullptr;
}

QWidget *makeWorkspacePage(AppContext &app)
{
    Q_UNUSED(app)
    return placeholderPage(QStringLiteral("workspaceShell"), QStringLiteral("手动模式工作台"), true);
}

} // namespace orv::gallery
