#pragma once

#include <QList>
#include <QString>

namespace orv {

// The sections of the project gallery's sidebar, in their order.
enum class SidebarMenu { projects, drawing, video, materials, logs };

// The glyphs the sidebar draws for its sections (views/kit/icons.h paints them).
enum class SidebarGlyph { sparkles, palette, film, photos, log };

const QList<SidebarMenu> &sidebarMenus();
QString sidebarMenuTitle(SidebarMenu menu);
SidebarGlyph sidebarMenuIcon(SidebarMenu menu);
// "SidebarMenu." + the value's name.
QString toString(SidebarMenu menu);

} // namespace orv
