#pragma once

#include "views/kit/icons.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace orv {

class AppContext;
class GlassCard;
class PanelArea;
class WorkspacePanel;

// The manual workspace: a navigation of six generation panels (a rail on wide windows, a bottom
// bar below 600 pixels), a top bar that opens the settings, and the one panel shown. Selecting
// another panel makes it afresh; crossing the 600 pixels moves the shown panel, it is not made
// again. The shell stores nothing.
class WorkspaceShell : public QWidget {
    Q_OBJECT
public:
    struct NavItem {
        Glyph icon;
        QString label;
    };
    static const QList<NavItem> &navItems();

    explicit WorkspaceShell(AppContext &app, QWidget *parent = nullptr);

    int selectedIndex() const { return m_selected; }
    WorkspacePanel *panel() const;
    PanelArea *panelArea() const { return m_area; }
    bool isMobileLayout() const { return m_mobile; }

    // Shows the panel at that position, made afresh; the one shown stays as it is.
    void select(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    WorkspacePanel *makePanel(int index);
    QWidget *buildRail();
    QWidget *buildTopBar();
    QWidget *buildBottomBar();
    void updateLayoutClass();
    void followToggle(int index, bool on);
    void markSelected();
    void openSettings();

    AppContext &m_app;
    int m_selected = 0;
    bool m_mobile = false;
    QWidget *m_rail = nullptr;
    QWidget *m_bottomBar = nullptr;
    QVBoxLayout *m_areaMargins = nullptr;
    GlassCard *m_card = nullptr;
    PanelArea *m_area = nullptr;
    QList<QAbstractButton *> m_railItems;
    QList<QAbstractButton *> m_barItems;
};

} // namespace orv
