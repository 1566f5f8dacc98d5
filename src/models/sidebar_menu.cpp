/*
 * Supplies the title, the glyph and the printable name for each sidebar section, plus the list
 * that fixes the order of the sections. All of it is a plain lookup on the enum value and keeps no
 * other state.
 */
#include "models/sidebar_menu.h"

namespace orv {

const QList<SidebarMenu> &sidebarMenus()
{
    static const QList<SidebarMenu> all{SidebarMenu::projects, SidebarMenu::drawing, SidebarMenu::video,
                                        SidebarMenu::materials, SidebarMenu::logs};
    return all;
}

QString sidebarMenuTitle(SidebarMenu menu)
{
    switch (menu) {
    case SidebarMenu::projects:
        return QStringLiteral("创作空间");
    case SidebarMenu::drawing:
        return QStringLiteral("绘图空间");
    case SidebarMenu::video:
        return QStringLiteral("视频空间");
    case SidebarMenu::materials:
        return QStringLiteral("素材库");
    // Leaves the switch for the return below it, which so also answers a value outside the enum.
    case SidebarMenu::logs:
        break;
    }
    return QStringLiteral("系统日志");
}

SidebarGlyph sidebarMenuIcon(SidebarMenu menu)
{
    switch (menu) {
    case SidebarMenu::projects:
        return SidebarGlyph::sparkles;
    case SidebarMenu::drawing:
        return SidebarGlyph::palette;
    case SidebarMenu::video:
        return SidebarGlyph::film;
    case SidebarMenu::materials:
        return SidebarGlyph::photos;
    case SidebarMenu::logs:
        break;
    }
    return SidebarGlyph::log;
}

QString toString(SidebarMenu menu)
{
    // Indexed by the enum's number, so the names must stay in the enum's order: video is 2 and
    // gives "SidebarMenu.video".
    static const char *const names[] = {"projects", "drawing", "video", "materials", "logs"};
    return QStringLiteral("SidebarMenu.") + QLatin1String(names[static_cast<int>(menu)]);
}

} // namespace orv
