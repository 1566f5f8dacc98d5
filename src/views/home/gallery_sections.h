#pragma once

#include "models/sidebar_menu.h"

#include <QString>

class QWidget;

namespace orv {

class AppContext;

// Where the gallery gets the pages it shows or opens: one function per section, and one for the
// manual workspace, so each screen is made in one place.
namespace gallery {

// The top bar's line under a section's title.
QString sectionSubtitle(SidebarMenu menu);
// A new page of a section other than the projects (whose grid the gallery makes itself), made in
// `parent`: a page moved into its parent afterwards is styled a second time, all its widgets.
QWidget *makeSectionPage(AppContext &app, SidebarMenu menu, QWidget *parent);
// The one shared manual workspace, a page of its own above the gallery.
QWidget *makeWorkspacePage(AppContext &app);

} // namespace gallery
} // namespace orv
