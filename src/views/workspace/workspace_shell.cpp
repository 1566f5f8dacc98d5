/*
 * Arranges the workspace: a row of navigation items, a top bar that opens the settings, and a card
 * that holds one generation panel at a time. The side rail and the bottom bar are two views of the
 * same item table, and m_selected is the state they share. A toggled item goes through
 * followToggle to select, which puts a new panel in the area, and markSelected then brings both
 * views back in line. The window's width decides which view is visible, and the shell paints the
 * background and edges to suit.
 */
#include "views/workspace/workspace_shell.h"

#include "context/app_context.h"
#include "views/kit/glass_card.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/rounded_panel.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/settings/settings_page.h"
#include "views/workspace/character_generation_panel.h"
#include "views/workspace/panel_area.h"
#include "views/workspace/record_list_panel.h"
#include "views/workspace/storyboard_generation_panel.h"
#include "views/workspace/text_generation_panel.h"
#include "views/workspace/workspace_panel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// The bound is exclusive: a window 599 wide gets the bottom bar, one 600 wide the rail.
constexpr int kMobileBelow = 600;
// Also places the dividing line in paintEvent, so the rail and its edge move together.
constexpr int kRailWidth = 220;
// Also the height of the dark strip paintEvent draws behind the bar.
constexpr int kBarHeight = 70;

// One navigation item: in the rail an icon and its label in a row, in the bottom bar the icon
// above the label. The selected one is drawn in the theme's primary colour.
class NavButton : public QAbstractButton {
public:
    NavButton(const WorkspaceShell::NavItem &item, bool bar) : m_item(item), m_bar(bar)
    {
        setText(item.label);
        setAccessibleName(item.label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the item when the pointer enters or leaves, which the underMouse() test
        // in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        ui::repaintOnThemeChange(this);
        // In the bar the label's width is ignored, so the items share the row equally however long
        // their texts are; in the rail they fill the width at a fixed height.
        if (bar)
            setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        else
            setFixedHeight(48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AnimeColorScheme s = ui::themeColors();
        const bool on = isChecked();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 1 px inset leaves room for the outer half of the 2 px outline of a selected item.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QColor ink = on ? s.primary : QColor(255, 255, 255, 178);
        if (m_bar) {
            if (on) {
                p.setPen(Qt::NoPen);
                p.setBrush(withAlphaF(s.primary, 0.2));
                p.drawRoundedRect(box.adjusted(3, 6, -3, -6), 12, 12);
            }
            const int glyph = 24;
            const QFontMetrics fm(font());
            const int top = (height() - glyph - 4 - fm.height()) / 2;
            p.drawPixmap((width() - glyph) / 2, top, glyphPixmap(m_item.icon, ink, glyph, devicePixelRatioF()));
            QFont f = font();
            f.setPixelSize(11);
            f.setWeight(on ? QFont::DemiBold : QFont::Normal);
            p.setFont(f);
            p.setPen(ink);
            const QFontMetrics small(f);
            p.drawText(QRect(2, top + glyph + 4, width() - 4, small.height()), Qt::AlignCenter,
                       small.elidedText(m_item.label, Qt::ElideRight, width() - 4));
        } else {
            // A selected item is filled twice, first with the glass colour and then with a
            // translucent gradient over it; the second fill is the shared call below the branches.
            if (on) {
                p.setBrush(s.glassBg);
                p.setPen(Qt::NoPen);
                p.drawRoundedRect(box, 12, 12);
                QLinearGradient g(box.topLeft(), box.topRight());
                g.setColorAt(0, withAlphaF(s.primary, 0.2));
                g.setColorAt(1, withAlphaF(s.secondary, 0.2));
                p.setBrush(g);
                p.setPen(QPen(withAlphaF(s.primary, 0.5), 2));
            } else {
                p.setBrush(underMouse() ? QColor(255, 255, 255, 10) : QColor(Qt::transparent));
                p.setPen(QPen(QColor(255, 255, 255, 26), 1));
            }
            // Draws with whichever brush and pen the branch above has left set.
            p.drawRoundedRect(box, 12, 12);
            p.drawPixmap(16, (height() - 22) / 2, glyphPixmap(m_item.icon, ink, 22, devicePixelRatioF()));
            QFont f = font();
            f.setPixelSize(15);
            f.setWeight(on ? QFont::Bold : QFont::Normal);
            p.setFont(f);
            p.setPen(ink);
            // The icon ends at 16 + 22 = 38, so the label starts 12 px after it and stops 8 px
            // before the right edge.
            p.drawText(QRect(50, 0, width() - 58, height()), Qt::AlignVCenter | Qt::AlignLeft, m_item.label);
        }
        // The item paints itself entirely, so without this a keyboard user would see no focus
        // mark.
        if (hasFocus()) {
            p.setPen(QPen(QColor(255, 255, 255, 70), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 10, 10);
        }
    }

private:
    WorkspaceShell::NavItem m_item;
    bool m_bar;
};

// The back control of the rail: an arrow in the primary colour and its label.
class BackButton : public QAbstractButton {
public:
    BackButton()
    {
        setText(u"返回作品区"_s);
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(44);
        ui::repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Keyboard focus gets the same fill as hovering, as no other focus mark is drawn.
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 16));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        p.drawPixmap(10, (height() - 20) / 2,
                     glyphPixmap(Glyph::back, ui::themeColors().primary, 20, devicePixelRatioF()));
        QFont f = font();
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(QColor(255, 255, 255, 220));
        p.drawText(QRect(40, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// Gives each panel class a function of one signature, so the table can hold plain function
// pointers. A panel class needs a constructor that takes the context alone.
template <class Panel> WorkspacePanel *makePanelOf(AppContext &app)
{
    return new Panel(app);
}

// The navigation's items in their order and the panel each shows.
struct Item {
    const char *objectName; // the bottom bar's adds "Bar"
    WorkspaceShell::NavItem nav;
    WorkspacePanel *(*make)(AppContext &);
};
// The position in this table is the index used throughout: by both item lists, by m_selected and
// by makePanel. A new entry gets its rail item, bar item and panel from here; moving another one
// to the front changes the panel the shell opens with.
const Item kItems[] = {
    {"navStory", {Glyph::book, u"故事生成"_s}, &makePanelOf<StoryGenerationPanel>},
    {"navScript", {Glyph::document, u"剧本生成"_s}, &makePanelOf<ScriptGenerationPanel>},
    {"navStoryboard", {Glyph::storyboard, u"分镜生成"_s}, &makePanelOf<StoryboardGenerationPanel>},
    {"navCharacter", {Glyph::person, u"角色生成"_s}, &makePanelOf<CharacterGenerationPanel>},
    {"navScene", {Glyph::landscape, u"场景生成"_s}, &makePanelOf<SceneGenerationPanel>},
    {"navProp", {Glyph::box, u"物品生成"_s}, &makePanelOf<PropGenerationPanel>},
};

} // namespace

// Copied from the table on the first call and kept, so later calls return the same list.
const QList<WorkspaceShell::NavItem> &WorkspaceShell::navItems()
{
    static const QList<NavItem> items = [] {
        QList<NavItem> out;
        for (const Item &item : kItems)
            out.append(item.nav);
        return out;
    }();
    return items;
}

WorkspaceShell::WorkspaceShell(AppContext &app, QWidget *parent) : QWidget(parent), m_app(app)
{
    setObjectName(u"workspaceShell"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = buildRail();
    row->addWidget(m_rail);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    // Kept as a member because its margins change with the layout class.
    m_areaMargins = new QVBoxLayout;
    m_card = new GlassCard(nullptr, 20);
    m_card->setObjectName(u"panelCard"_s);
    m_card->setContentsMargins(0, 0, 0, 0);
    auto *inCard = new QVBoxLayout(m_card);
    inCard->setContentsMargins(0, 0, 0, 0);
    m_area = new PanelArea;
    inCard->addWidget(m_area);
    m_areaMargins->addWidget(m_card);
    column->addLayout(m_areaMargins, 1);
    m_bottomBar = buildBottomBar();
    column->addWidget(m_bottomBar);
    row->addLayout(column, 1);

    // Every opening starts on the story panel.
    m_area->setPanel(makePanel(0));
    // These two come last: they use both item lists, the rail, the bottom bar and the margins
    // layout, which must exist by then.
    markSelected();
    updateLayoutClass();
}

WorkspacePanel *WorkspaceShell::panel() const
{
    return m_area->panel();
}

QWidget *WorkspaceShell::buildRail()
{
    auto *rail = new QWidget;
    rail->setObjectName(u"workspaceRail"_s);
    rail->setFixedWidth(kRailWidth);
    auto *column = new QVBoxLayout(rail);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto *back = new BackButton;
    back->setObjectName(u"backToGallery"_s);
    // Without a navigator around the shell the click does nothing.
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (PageNavigator *nav = PageNavigator::of(this))
            nav->close(this);
    });
    column->addWidget(back);
    column->addSpacing(24);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"railItems"_s);
    scroll->setAccessibleName(u"面板导航"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes straight to the items and does not stop at the scroll area around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    auto *items = new QVBoxLayout(list);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    for (int i = 0; i < navItems().size(); ++i) {
        auto *item = new NavButton(navItems()[i], false);
        item->setObjectName(QLatin1String(kItems[i].objectName));
        // toggled also fires when code changes the checked state, so the changes made by
        // markSelected arrive here too and followToggle has to tell them apart.
        connect(item, &QAbstractButton::toggled, this, [this, i](bool on) { followToggle(i, on); });
        items->addWidget(item);
        m_railItems << item;
    }
    items->addStretch(1);
    scroll->setWidget(list);
    // Has to follow setWidget, which switches the background fill on; left on, it would cover the
    // gradient the shell paints.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    return rail;
}

QWidget *WorkspaceShell::buildTopBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(u"workspaceTopBar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 14, 16, 0);
    auto *slogan = new PlainLabel(u"自主创作，我的漫剧我做主！"_s);
    slogan->setObjectName(u"workspaceSlogan"_s);
    ui::setRole(slogan, "emphasis"_L1);
    row->addWidget(slogan, 1);
    auto *settings = new QToolButton;
    settings->setObjectName(u"openSettings"_s);
    settings->setToolTip(u"API 设置"_s);
    settings->setAccessibleName(settings->toolTip());
    settings->setIcon(glyphIcon(Glyph::settings, Qt::white, 22));
    settings->setIconSize(QSize(22, 22));
    settings->setCursor(Qt::PointingHandCursor);
    ui::setRole(settings, "iconButton"_L1);
    connect(settings, &QToolButton::clicked, this, [this] { openSettings(); });
    row->addWidget(settings);
    return bar;
}

QWidget *WorkspaceShell::buildBottomBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(u"workspaceBottomBar"_s);
    bar->setFixedHeight(kBarHeight);
    auto *row = new QHBoxLayout(bar);
    // The 1 px at the top keeps the items clear of the light line paintEvent draws there.
    row->setContentsMargins(4, 1, 4, 0);
    row->setSpacing(0);
    for (int i = 0; i < navItems().size(); ++i) {
        auto *item = new NavButton(navItems()[i], true);
        item->setObjectName(QLatin1String(kItems[i].objectName) + u"Bar"_s);
        connect(item, &QAbstractButton::toggled, this, [this, i](bool on) { followToggle(i, on); });
        // Equal stretch gives equal widths: a bar 360 wide leaves 352 after its margins, about 58
        // for each of the six items.
        row->addWidget(item, 1);
        m_barItems << item;
    }
    return bar;
}

// Does not check the index: select does so before calling, and the constructor passes 0.
WorkspacePanel *WorkspaceShell::makePanel(int index)
{
    return kItems[index].make(m_app);
}

// An index outside the table is ignored. Choosing the current item again keeps its panel, with
// whatever state it holds, and only restores the check marks.
void WorkspaceShell::select(int index)
{
    if (index < 0 || index >= navItems().size())
        return;
    if (index != m_selected) {
        // Must change before markSelected runs: the toggles that causes are compared with
        // m_selected, and against the old value they would look like the user's. Going from 2 to
        // 4, unchecking 2 reports (2, false), which agrees with 4 and ends there.
        m_selected = index;
        m_area->setPanel(makePanel(index));
    }
    // Runs for an unchanged index too: clicking the selected item has just unchecked it.
    markSelected();
}

void WorkspaceShell::followToggle(int index, bool on)
{
    // A toggle that disagrees with the selection is the user's (click, key or screen reader);
    // markSelected's own agree with it.
    if (on != (index == m_selected))
        select(index);
}

void WorkspaceShell::markSelected()
{
    // A click toggles a checkable button: the selection is put back every time.
    for (int i = 0; i < m_railItems.size(); ++i) {
        // Both lists are marked, the hidden one included, so a switch of layout shows the right
        // item at once. Setting a state an item already has emits nothing, so this settles after
        // one pass.
        m_railItems[i]->setChecked(i == m_selected);
        m_barItems[i]->setChecked(i == m_selected);
    }
}

void WorkspaceShell::openSettings()
{
    if (PageNavigator *nav = PageNavigator::of(this))
        nav->pushOnce(this, u"settings"_s, [this] { return new SettingsPage(m_app); });
}

// Runs on construction, on each resize and on showing, so it returns early when nothing would
// change.
void WorkspaceShell::updateLayoutClass()
{
    const QWidget *win = window();
    // The window's width counts, not the shell's own; while the shell has no window around it,
    // window() is the shell itself and its own width serves.
    const bool mobile = (win && win != this ? win->width() : width()) < kMobileBelow;
    // The hidden flags are checked besides m_mobile, so the first call arranges the widgets even
    // if m_mobile already has the right value. isHidden() is asked because isVisible() is also
    // false while the shell itself is not on screen.
    if (mobile == m_mobile && m_rail->isHidden() == mobile && !m_bottomBar->isHidden() == mobile)
        return;
    m_mobile = mobile;
    // The same panel moves into the other arrangement: nothing of it is made again.
    m_rail->setVisible(!mobile);
    m_bottomBar->setVisible(mobile);
    const int inset = mobile ? 16 : 20;
    m_areaMargins->setContentsMargins(inset, inset, inset, inset);
}

void WorkspaceShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutClass();
}

void WorkspaceShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The shell may have been put into a window since the constructor measured it, so the layout
    // class is worked out again.
    updateLayoutClass();
}

// The rail and the bottom bar are plain widgets without a background of their own, so their edge
// and backdrop are painted here, beneath them.
void WorkspaceShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, ui::themeColors().background);
    g.setColorAt(1, QColor(0x0F, 0x0F, 0x1E));
    // Under the panel's list: every scrolled frame repaints it.
    ui::fillInBands(p, rect(), g);
    // The divider takes the rail's last pixel column, x = 219; in the mobile layout a dark strip
    // lies behind the bar instead.
    if (!m_mobile)
        p.fillRect(QRect(kRailWidth - 1, 0, 1, height()), QColor(255, 255, 255, 26));
    else
        p.fillRect(QRect(0, height() - kBarHeight, width(), kBarHeight), QColor(0, 0, 0, 90));
    // Drawn after the strip, whose top row it lightens.
    if (m_mobile)
        p.fillRect(QRect(0, height() - kBarHeight, width(), 1), QColor(255, 255, 255, 26));
}

} // namespace orv
