#pragma once

#include "logic/project_list_rules.h"
#include "models/sidebar_menu.h"
#include "views/home/create_project_dialog.h"
#include "views/kit/card_grid.h"
#include "views/kit/gradient_background.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <optional>

class QAbstractButton;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace orv {

namespace ui {
class StepRunner;
}

class PlainLabel;

class AppContext;
class BusyButton;
class ProjectList;
class RefreshCoalescer;

// The shell after the landing page: a sidebar of five sections, a top bar and the selected
// section's page. The projects section shows the grid of productions, which it creates, opens
// and deletes. Only the selected section's page exists; leaving a section destroys it.
class ProjectGalleryPage : public GradientBackground {
    Q_OBJECT
public:
    explicit ProjectGalleryPage(AppContext &app, QWidget *parent = nullptr);
    ~ProjectGalleryPage() override;

    // Adds the steps that make the page's frame with a card of each mode off screen at `size`,
    // draw it once and drop it: the first open of a process then finds the faces, glyphs, styles
    // and pictures it draws ready instead of opening them all in its first frame.
    static void prepareFirstOpen(AppContext &app, QSize size, ui::StepRunner &steps);

    ProjectList &projectList() { return *m_list; }
    SidebarMenu selectedMenu() const { return m_selectedMenu; }
    const std::optional<QString> &filterMode() const { return m_filterMode; }
    // The selected section's page (for projects, the grid's page); null while loading.
    QWidget *sectionPage() const { return m_sectionPage; }
    CardGrid *grid() const { return m_grid; }
    QList<projects::ProjectEntry> _filteredProjects() const;

    // A sidebar tap: selects the section and clears the filter, also when it was selected.
    void selectMenu(SidebarMenu menu);
    void setFilterMode(std::optional<QString> mode);
    // Opens the create dialog over the gallery and returns at once.
    void _showCreateProjectDialog();

private:
    struct Rehearsal {};
    ProjectGalleryPage(AppContext &app, Rehearsal);

    void buildFrame();
    QWidget *buildSidebar();
    QWidget *buildTopBar();
    QWidget *buildProjectsPage();
    void render();
    void renderProjects();
    void showFrameNextTurn();

    QCoro::Task<> createProject(QPointer<CreateProjectDialog> dialog, QString name, QString mode);
    QCoro::Task<> openProject(projects::ProjectEntry entry);
    QCoro::Task<> deleteProject(projects::ProjectEntry entry);
    // Runs `then` once when the page leaves the navigator, however it goes.
    void onPageGone(QWidget *page, std::function<void()> then);

    AppContext &m_app;
    ProjectList *m_list;
    RefreshCoalescer *m_refresh;
    SidebarMenu m_selectedMenu = SidebarMenu::projects;
    std::optional<QString> m_filterMode;
    bool m_creating = false;
    // Made off screen to be drawn once: its list is never loaded, and renders as an empty one.
    bool m_rehearsal = false;
    bool m_frameShowDue = false;

    QStackedLayout *m_stack;
    QWidget *m_frame = nullptr;
    QList<QPushButton *> m_menuButtons;
    PlainLabel *m_title = nullptr;
    PlainLabel *m_subtitle = nullptr;
    QWidget *m_projectActions = nullptr;
    QList<QPushButton *> m_chips;
    QPushButton *m_createButton = nullptr;
    QVBoxLayout *m_content = nullptr;
    QPointer<QWidget> m_sectionPage;
    QPointer<CardGrid> m_grid;
    QPointer<QWidget> m_empty;
    QPointer<CreateProjectDialog> m_dialog;
};

} // namespace orv
