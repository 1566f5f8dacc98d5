/*
 * Shows the user's works and the other sidebar sections beside a fixed sidebar. Changes of the
 * project list and of the theme pass through a coalescer to render, which builds the frame once
 * the first load has ended and then brings the widgets in line with the selected menu, the filter
 * and the entries. Menu and filter clicks set that state first and then call render. Creating,
 * opening and deleting run as detached coroutines that check after a wait whether the page still
 * exists. prepareFirstOpen drives a second, hidden instance through the same building code in
 * small steps.
 */
#include "views/home/project_gallery_page.h"

#include "context/app_context.h"
#include "logic/project_list.h"
#include "platform/async.h"
#include "platform/console.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "views/automode/auto_mode_screen.h"
#include "views/home/create_project_dialog.h"
#include "views/home/gallery_sections.h"
#include "views/home/project_card.h"
#include "views/kit/busy_button.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/card_columns_layout.h"
#include "views/kit/card_grid.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/icons.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/refresh_coalescer.h"
#include "views/kit/rounded_panel.h"
#include "views/kit/step_runner.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/settings/settings_page.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace orv {

using projects::ProjectEntry;

namespace {

constexpr int kSidebarWidth = 140;
// White at 140 of 255, about 55 %: the icons of the foot buttons and of sections that are not
// selected.
const QColor kDimmed(255, 255, 255, 140);

// Made without a parent; the layout it is added to gives it one.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFixedHeight(1);
    ui::setRole(line, QLatin1StringView("divider"));
    return line;
}

// The sidebar's darkened band with its faint line on the right, painted in bands of rows: the sheet
// painted it as one fill of the window's height, which the raster engine hands to its thread pool at
// every frame of the page's fade. The sheet keeps the line's room.
class SidebarBand : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The base class is not called, so the frame draws nothing of its own. Black at 64 of 255
    // darkens by a quarter; the line is the last pixel column, x = 139 at the sidebar's width of
    // 140.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ui::fillInBands(p, rect(), QColor(0, 0, 0, 64));
        ui::fillInBands(p, QRectF(width() - 1, 0, 1, height()), QColor(255, 255, 255, 20));
    }
};

QPushButton *footButton(Glyph icon, const QString &text, const QString &name)
{
    auto *button = new QPushButton(glyphIcon(icon, kDimmed, 18), text);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    ui::setRole(button, QLatin1StringView("sidebarItem"));
    return button;
}

} // namespace

ProjectGalleryPage::ProjectGalleryPage(AppContext &app, QWidget *parent)
    : GradientBackground(parent), m_app(app),
      m_list(new ProjectList(app.autoMode(), app.preferences(), app.log(), this)),
      m_refresh(new RefreshCoalescer([this] { render(); }, this)), m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("projectGalleryPage"));
    // Until the first load ends the whole page is one progress indicator.
    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("galleryLoading"));
    auto *centre = new QVBoxLayout(loading);
    centre->addWidget(new BusyIndicator(40), 0, Qt::AlignCenter);
    // The first widget of a stacked layout becomes the current one, so the indicator stays in
    // front when buildFrame adds the frame behind it.
    m_stack->addWidget(loading);
    connect(m_list, &ProjectList::changed, m_refresh, &RefreshCoalescer::request);
    // Icons drawn in theme colours are drawn again; the sheet restyles the rest.
    connect(&m_app.theme(), &ThemeManager::changed, m_refresh, &RefreshCoalescer::request);
    // Comes last: a task runs at once up to its first wait, and a change signalled in that part
    // must already find its connection.
    startDetached(m_list->_loadProjects());
}

// Loads nothing, connects nothing and gives the coalescer an empty function, so this page changes
// only when the steps call it. The flag lets render go on although no load has ended.
ProjectGalleryPage::ProjectGalleryPage(AppContext &app, Rehearsal)
    : GradientBackground(nullptr), m_app(app),
      m_list(new ProjectList(app.autoMode(), app.preferences(), app.log(), this)),
      m_refresh(new RefreshCoalescer([] {}, this)), m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("projectGalleryRehearsal"));
    m_rehearsal = true;
    // In place of the progress indicator: the frame is laid out only once it is shown.
    m_stack->addWidget(new QWidget);
}

ProjectGalleryPage::~ProjectGalleryPage() = default;

// Pays the costs of a first opening ahead of time by building, filling and painting a page nobody
// sees. The steps depend on their order: frame, empty state, sample cards, layout, then painting
// at the sizes the layout gave.
void ProjectGalleryPage::prepareFirstOpen(AppContext &app, QSize size, ui::StepRunner &runner)
{
    // Each step a turn of its own, none long enough to be felt on the landing page.
    ui::StepRunner *steps = &runner;
    // The bold face of the titles and buttons: opening it is the largest single cost.
    steps->add([] {
        QFont bold = appFont();
        bold.setWeight(QFont::Bold);
        // The width is thrown away; measuring is what makes the face load.
        QFontMetrics(bold).horizontalAdvance(QStringLiteral("作品"));
    });
    // The page has no parent: the steps own it together through this pointer, and it goes when the
    // last of them is dropped.
    auto page = std::shared_ptr<ProjectGalleryPage>(new ProjectGalleryPage(app, Rehearsal{}));
    steps->add([page, size] {
        // Sized first, so that the layout step works with the size the real page will have.
        page->resize(size);
        page->buildFrame();
    });
    // Nothing listed: the empty state, the sidebar's icons and the titles; then a card of each mode.
    steps->add([page] { page->render(); });
    steps->add([page] {
        const QString date = projects::today();
        // One of each mode, since the badge's glyph and the card's colour differ between them.
        // They go to the grid alone, not into the project list.
        const QList<ProjectEntry> samples{
            projects::newManualEntry(QStringLiteral("未命名项目"), projects::manualMode, date),
            projects::newAutoModeEntry(QStringLiteral("rehearsal"), QStringLiteral("未命名项目"), date)};
        // render has just put the empty state in front, as nothing is listed; the cards need the
        // grid to be current.
        static_cast<QStackedLayout *>(page->m_sectionPage->layout())->setCurrentWidget(page->m_grid);
        // The empty second function leaves out the connections, so these cards open and delete
        // nothing.
        page->m_grid->sync<ProjectCard>(
            samples, [](const ProjectEntry &e) { return e.mode + QLatin1Char('/') + e.id; }, [](ProjectCard *) {},
            [](ProjectCard *card, const ProjectEntry &e) { card->setEntry(e); });
    });
    // A page that is not shown gets no layout pass by itself, and without sizes the painting steps
    // below would skip their parts.
    steps->add([page] { page->layout()->activate(); });
    // Drawn part by part, each into a picture of its own size: the glyphs, the icons and the
    // cards' pictures.
    steps->add([page, steps] {
        // The parts exist only now, so this step adds further steps while the runner is at work.
        // The section page is left out as a whole because its cards are added one by one.
        QList<QWidget *> parts;
        for (QWidget *part : page->m_frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (part != page->m_sectionPage)
                parts << part;
        }
        for (ProjectCard *card : page->findChildren<ProjectCard *>())
            parts << card;
        for (const QPointer<QWidget> part : std::as_const(parts))
            steps->add([page, part] {
                // The part is held by a guarded pointer and may be gone by its turn; an empty size
                // would give an image that cannot be painted on.
                if (!part || part->size().isEmpty())
                    return;
                // The image is discarded: drawing into it is what fills the caches. The flag
                // leaves out the window background.
                QImage image(part->size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                part->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            });
    });
}

QList<ProjectEntry> ProjectGalleryPage::_filteredProjects() const
{
    // Worked out anew at each call. No mode at all stands for the "全部" chip.
    return projects::filterEntries(m_list->entries(), m_filterMode);
}

// To be run once for a page: the menu buttons and chips are appended to their lists, and a second
// run would double them. render calls it while m_frame is null, the rehearsal calls it directly
// before its first render. m_frame must be set before the parts are built, as they take it for
// their parent.
void ProjectGalleryPage::buildFrame()
{
    // Each part is made in its parent: a tree of widgets moved into a parent afterwards is styled
    // again by the application sheet, every widget of it.
    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("galleryFrame"));
    auto *row = new QHBoxLayout(m_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    // Kept as a member because selectMenu swaps the section page inside it; the sidebar and the
    // top bar stay.
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_content, 1);
    row->addLayout(column, 1);
    m_stack->addWidget(m_frame);
    m_sectionPage = buildProjectsPage();
    m_content->addWidget(m_sectionPage);
}

QWidget *ProjectGalleryPage::buildSidebar()
{
    auto *bar = new SidebarBand(m_frame);
    bar->setObjectName(QStringLiteral("gallerySidebar"));
    ui::setRole(bar, QLatin1StringView("sidebar"));
    bar->setFixedWidth(kSidebarWidth);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(10, 16, 10, 16);
    column->setSpacing(8);

    auto *brand = new QHBoxLayout;
    auto *logo = glyphLabel(Glyph::sparkles, Qt::white, 20, this);
    logo->setObjectName(QStringLiteral("brandLogo"));
    logo->setFixedSize(36, 36);
    ui::setRole(logo, QLatin1StringView("brandLogo"));
    auto *name = new PlainLabel(QStringLiteral("Orvane"));
    name->setObjectName(QStringLiteral("brandName"));
    ui::setRole(name, QLatin1StringView("brandName"));
    brand->addWidget(logo);
    brand->addWidget(name, 1);
    column->addLayout(brand);
    column->addWidget(divider());

    // The sections scroll when the window is too short; brand and foot buttons stay.
    auto *items = new QWidget;
    auto *itemColumn = new QVBoxLayout(items);
    itemColumn->setContentsMargins(0, 0, 0, 0);
    itemColumn->setSpacing(6);
    // render finds the menu of a button by its index in sidebarMenus(), so the buttons must be
    // appended in this order, one for each menu.
    for (SidebarMenu menu : sidebarMenus()) {
        auto *item = new QPushButton(sidebarMenuTitle(menu));
        // Takes what follows the first dot: a text "a.b" gives the object name "sidebar_b".
        item->setObjectName(QStringLiteral("sidebar_") + toString(menu).section(QLatin1Char('.'), 1));
        item->setAccessibleName(item->text());
        item->setCheckable(true);
        item->setCursor(Qt::PointingHandCursor);
        ui::setRole(item, QLatin1StringView("sidebarItem"));
        // Acts when the checked state differs from the selection (also unchecking the selected one,
        // which puts it back); render's own setChecked agrees with it and does nothing.
        connect(item, &QPushButton::toggled, this, [this, menu](bool on) {
            // A click on another section arrives checked but not selected, so it is selected;
            // render then unchecks the old button, which by now agrees and is passed over. A click
            // on the selected one arrives unchecked, and selectMenu has render check it again.
            if (on != (menu == m_selectedMenu))
                selectMenu(menu);
        });
        itemColumn->addWidget(item);
        m_menuButtons.append(item);
    }
    itemColumn->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sidebarSections"));
    scroll->setWidget(items);
    // The items follow the width of the sidebar, which is why no horizontal bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    ui::setRole(scroll, QLatin1StringView("bareScroll"));
    column->addWidget(scroll, 1);

    column->addWidget(divider());
    QPushButton *home = footButton(Glyph::home, QStringLiteral("首页"), QStringLiteral("galleryHome"));
    connect(home, &QPushButton::clicked, this, [this] {
        // Looked up at the click, since the page comes under its navigator only after it has been
        // made; without one the button does nothing.
        if (PageNavigator *nav = PageNavigator::of(this))
            nav->close(this);
    });
    QPushButton *settings = footButton(Glyph::settings, QStringLiteral("设置"), QStringLiteral("gallerySettings"));
    connect(settings, &QPushButton::clicked, this, [this] {
        // The settings page is made inside the function handed over, so none is built when there
        // is no navigator.
        if (PageNavigator *nav = PageNavigator::of(this))
            nav->pushOnce(this, QStringLiteral("settings"), [this] { return new SettingsPage(m_app); });
    });
    column->addWidget(home);
    column->addWidget(settings);
    return bar;
}

// The title and subtitle stay empty here; render fills them for the selected section.
QWidget *ProjectGalleryPage::buildTopBar()
{
    auto *bar = new QWidget(m_frame);
    bar->setObjectName(QStringLiteral("galleryTopBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 18, 24, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new PlainLabel;
    m_title->setObjectName(QStringLiteral("galleryTitle"));
    ui::setRole(m_title, QLatin1StringView("pageTitle"));
    m_subtitle = new PlainLabel;
    m_subtitle->setObjectName(QStringLiteral("gallerySubtitle"));
    ui::setRole(m_subtitle, QLatin1StringView("subtitle"), QLatin1StringView("small"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts);
    row->addStretch();

    // A widget of its own, so that render can hide the chips and the create button in one go for
    // the other sections.
    m_projectActions = new QWidget(bar);
    auto *actions = new QHBoxLayout(m_projectActions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    // renderProjects checks the chips by index against a list of its own, chipModes: a chip added
    // or moved here has to be added or moved there too.
    const std::pair<QString, std::optional<QString>> chips[] = {
        {QStringLiteral("全部"), std::nullopt},
        {projects::modeLabel(projects::manualMode), projects::manualMode},
        {projects::modeLabel(projects::autoMode), projects::autoMode},
    };
    // Button groups are exclusive by default: checking one chip unchecks the last, and a click on
    // the checked chip leaves it checked.
    auto *group = new QButtonGroup(this);
    int i = 0;
    for (const auto &[label, mode] : chips) {
        auto *chip = new QPushButton(label);
        chip->setObjectName(QStringLiteral("filterChip_%1").arg(i++));
        chip->setAccessibleName(label);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        ui::setRole(chip, QLatin1StringView("chip"), QLatin1StringView("filter"));
        group->addButton(chip);
        // The mode is copied into the handler because the table ends with this function.
        // Unchecking is ignored, and a check that agrees with the filter does nothing, which keeps
        // render's own setChecked from calling render again.
        connect(chip, &QPushButton::toggled, this, [this, mode = mode](bool on) {
            if (on && mode != m_filterMode)
                setFilterMode(mode);
        });
        actions->addWidget(chip);
        m_chips.append(chip);
    }
    actions->addSpacing(8);
    m_createButton = new QPushButton(glyphIcon(Glyph::plus, Qt::white, 18), QStringLiteral("创建作品"));
    m_createButton->setObjectName(QStringLiteral("createProject"));
    m_createButton->setAccessibleName(m_createButton->text());
    m_createButton->setCursor(Qt::PointingHandCursor);
    connect(m_createButton, &QPushButton::clicked, this, &ProjectGalleryPage::_showCreateProjectDialog);
    actions->addWidget(m_createButton);
    row->addWidget(m_projectActions);
    return bar;
}

// Two pages in one stack, the grid and the empty state, between which renderProjects chooses. It
// casts this widget's layout to QStackedLayout, so the layout must remain one. Each run points
// m_grid and m_empty at the new widgets; they belong to this page and go with it when another
// section is selected.
QWidget *ProjectGalleryPage::buildProjectsPage()
{
    auto *page = new QWidget(m_frame);
    page->setObjectName(QStringLiteral("projectsPage"));
    auto *stack = new QStackedLayout(page);
    m_grid = new CardGrid(projects::kGridMaxCell);
    m_grid->setObjectName(QStringLiteral("projectGrid"));
    m_grid->cardLayout()->setContentsMargins(20, 20, 20, 20);
    m_grid->cardLayout()->setSpacing(projects::kGridSpacing);
    m_grid->cardLayout()->setColumnRule(&projects::gridColumns);
    stack->addWidget(m_grid);

    m_empty = new QWidget(page);
    m_empty->setObjectName(QStringLiteral("projectsEmpty"));
    auto *column = new QVBoxLayout(m_empty);
    // With its counterpart at the end, this stretch keeps the block in the middle of the height.
    column->addStretch();
    auto *badge = glyphLabel(Glyph::folderOpen, QColor(255, 255, 255, 150), 44, this);
    badge->setObjectName(QStringLiteral("emptyBadge"));
    badge->setFixedSize(100, 100);
    ui::setRole(badge, QLatin1StringView("emptyBadge"));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *heading = new PlainLabel(QStringLiteral("还没有作品"));
    ui::setRole(heading, QLatin1StringView("pageTitle"));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto *hint = new PlainLabel(QStringLiteral("点击上方按钮创建你的第一个作品"));
    ui::setRole(hint, QLatin1StringView("subtitle"), QLatin1StringView("small"));
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto *start = new QPushButton(glyphIcon(Glyph::plus, Qt::white, 18), QStringLiteral("开始创作"));
    start->setObjectName(QStringLiteral("startCreating"));
    start->setAccessibleName(start->text());
    start->setCursor(Qt::PointingHandCursor);
    connect(start, &QPushButton::clicked, this, &ProjectGalleryPage::_showCreateProjectDialog);
    column->addWidget(start, 0, Qt::AlignHCenter);
    column->addStretch();
    stack->addWidget(m_empty);
    return page;
}

// Selecting a section clears the filter, even when it is the section already shown. Its page is
// built anew only on a change, or when there is none.
void ProjectGalleryPage::selectMenu(SidebarMenu menu)
{
    if (!m_frame)
        return; // nothing can be used before the first load ended
    m_filterMode.reset();
    if (menu != m_selectedMenu || !m_sectionPage) {
        // Set before anything is rendered, because the toggled handlers compare the buttons with
        // it.
        m_selectedMenu = menu;
        // Deleted at once, so the old page has left the layout before the new one enters. This is
        // sound for the sidebar's buttons, which lie outside it; a call from a signal of a widget
        // inside the section would delete that widget during its own handler.
        if (m_sectionPage)
            delete m_sectionPage.data();
        m_sectionPage =
            menu == SidebarMenu::projects ? buildProjectsPage() : gallery::makeSectionPage(m_app, menu, m_frame);
        m_content->addWidget(m_sectionPage);
    }
    render();
}

void ProjectGalleryPage::setFilterMode(std::optional<QString> mode)
{
    // Must come before render, which checks the chip: its handler compares the chip's mode with
    // this value.
    m_filterMode = std::move(mode);
    render();
}

// Brings all of the frame in line with the current state, so it can be called again at any time.
// During a load it leaves the widgets as they are.
void ProjectGalleryPage::render()
{
    if (m_list->isLoading() && !m_rehearsal)
        return;
    if (!m_frame)
        buildFrame();
    const AnimeColorScheme s = ui::themeColors();
    for (int i = 0; i < m_menuButtons.size(); ++i) {
        const SidebarMenu menu = sidebarMenus().at(i);
        const bool on = menu == m_selectedMenu;
        QPushButton *item = m_menuButtons.at(i);
        item->setChecked(on);
        // Drawn at each render, since both the selection and the theme's primary colour may have
        // changed.
        item->setIcon(glyphIcon(glyphFor(sidebarMenuIcon(menu)), on ? s.primary : kDimmed, 20));
    }
    m_title->setText(sidebarMenuTitle(m_selectedMenu));
    m_subtitle->setText(gallery::sectionSubtitle(m_selectedMenu));
    const bool projectsShown = m_selectedMenu == SidebarMenu::projects;
    m_projectActions->setVisible(projectsShown);
    // With another section selected the grid and the empty state have been deleted, so they must
    // not be touched.
    if (projectsShown)
        renderProjects();
    // Shown once it holds what it shows: its layouts are set up with the texts and cards, so the
    // first frame is drawn as laid out, and only once. The first time in a turn of its own: while
    // the page fades in a paint is always due, and making the frame and drawing all of it for the
    // first time in one turn would add up to one long stall.
    if (m_stack->currentWidget() == m_frame || m_rehearsal)
        m_stack->setCurrentWidget(m_frame);
    else
        showFrameNextTurn();
}

void ProjectGalleryPage::showFrameNextTurn()
{
    // Several renders may come before the timer fires; they share the one that is already waiting.
    if (m_frameShowDue)
        return;
    m_frameShowDue = true;
    // A timer, not a posted call: posted calls, and the paint due meanwhile, run on in one turn.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        // Deleted later, not at once, because this runs inside the timer's own signal.
        timer->deleteLater();
        m_frameShowDue = false;
        m_stack->setCurrentWidget(m_frame);
    });
    timer->start(0);
}

// Requires the projects page to be the current section page; render sees to that.
void ProjectGalleryPage::renderProjects()
{
    // In the order of the chips in buildTopBar.
    const std::optional<QString> chipModes[] = {std::nullopt, projects::manualMode, projects::autoMode};
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setChecked(chipModes[i] == m_filterMode);
    const QList<ProjectEntry> shown = _filteredProjects();
    static_cast<QStackedLayout *>(m_sectionPage->layout())->setCurrentWidget(shown.isEmpty() ? m_empty : m_grid);
    // The mode is part of the key, so two entries with the same id in different modes remain two
    // cards. The second function connects a card, the third fills it.
    m_grid->sync<ProjectCard>(
        shown, [](const ProjectEntry &e) { return e.mode + QLatin1Char('/') + e.id; },
        [this](ProjectCard *card) {
            // The entry is read at the click, not when the card is connected. Both coroutines take
            // it by value, because the card may be gone before they end.
            connect(card, &ProjectCard::clicked, this, [this, card] { startDetached(openProject(card->entry())); });
            connect(card, &ProjectCard::deleteRequested, this,
                    [this](const ProjectEntry &e) { startDetached(deleteProject(e)); });
        },
        [](ProjectCard *card, const ProjectEntry &e) { card->setEntry(e); });
}

void ProjectGalleryPage::_showCreateProjectDialog()
{
    if (m_dialog)
        return;
    auto *dialog = new CreateProjectDialog(window());
    m_dialog = dialog;
    // finished comes for accepting as well as for cancelling, so the dialog is deleted either way.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // The page is the context: the dialog belongs to the window and may outlive it, and the
    // connection then ends with the page.
    connect(dialog, &CreateProjectDialog::createRequested, this,
            [this, dialog](const QString &name, const QString &mode) {
                // One creation at a time: the button is busy until it ends.
                if (!m_creating)
                    startDetached(createProject(dialog, name, mode));
            });
    // Returns at once; the outcome arrives through the signals connected above.
    dialog->open();
}

// The dialog must exist at the call but may be closed during the wait, hence the guarded pointer.
// The name and mode are copies, as the signal's references do not last that long.
QCoro::Task<> ProjectGalleryPage::createProject(QPointer<CreateProjectDialog> dialog, QString name, QString mode)
{
    const QPointer self(this);
    m_creating = true;
    dialog->createButton()->setBusy(true);
    // Kept as text and handled below, so that success and failure share the lines that release the
    // flag and the button.
    QString failure;
    try {
        co_await m_list->_createProject(name, mode);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Before any member is touched: the page may have been destroyed during the wait.
    ORV_GUARD(self);
    m_creating = false;
    if (dialog)
        dialog->createButton()->setBusy(false);
    if (!failure.isEmpty()) {
        // The dialog stays open with the name, so the user can try again.
        console::print(QStringLiteral("[HomePage] ✗ 创建作品失败: ") + failure);
        Toast::show(this, QStringLiteral("创建失败: ") + failure, ToastColor::red, std::chrono::seconds(3));
        co_return;
    }
    // If the user closed the dialog meanwhile, the work has still been created and the message
    // still appears.
    if (dialog)
        dialog->accept();
    Toast::show(this, QStringLiteral("作品创建成功！"), ToastColor::primary);
}

// Calls the function once, at whichever comes first: the navigator closing the page or the page's
// destruction. Without a navigator, destruction alone counts.
void ProjectGalleryPage::onPageGone(QWidget *page, std::function<void()> then)
{
    // Shared by both connections, so that either one can use it up for the other.
    auto once = std::make_shared<std::function<void()>>(std::move(then));
    const auto fire = [once] {
        if (*once)
            std::exchange(*once, nullptr)();
    };
    if (PageNavigator *nav = PageNavigator::of(this)) {
        // The navigator reports other pages too, hence the comparison. With the page as context
        // the connection ends when the page does.
        connect(nav, &PageNavigator::closed, page, [page, fire](QWidget *closed) {
            if (closed == page)
                fire();
        });
    }
    connect(page, &QObject::destroyed, this, fire);
}

QCoro::Task<> ProjectGalleryPage::openProject(ProjectEntry entry)
{
    PageNavigator *nav = PageNavigator::of(this);
    if (!nav)
        co_return;
    const QString title = entry.title.isEmpty() ? QStringLiteral("未命名项目") : entry.title;
    // One project page at a time: a second press while it comes in opens nothing.
    QWidget *page = nav->pushOnce(this, QStringLiteral("project"), [&]() -> QWidget * {
        if (!entry.isAutoMode())
            return gallery::makeWorkspacePage(m_app);
        console::print(QStringLiteral("[HomePage] 正在打开已有项目: ") + entry.id + QStringLiteral(", 标题: ") + title);
        return new AutoModeScreen(m_app, {{QStringLiteral("id"), entry.id}, {QStringLiteral("title"), title}});
    });
    // Nothing was opened, so there is no return to wait for.
    if (!page)
        co_return;
    const QString back = entry.isAutoMode() ? QStringLiteral("[HomePage] 从自动模式返回，已重新加载项目列表")
                                            : QStringLiteral("[HomePage] 从手动模式返回，已重新加载项目列表");
    const QPointer self(this);
    // Runs long after this coroutine has ended, so it holds copies. The gallery is checked because
    // the navigator's connection is tied to the opened page, not to this one.
    onPageGone(page, [self, back] {
        if (!self)
            return;
        // Reads the list afresh, since the work may have changed while its page was open; the
        // result reaches render through the list's changed signal.
        startDetached(self->m_list->_loadProjects());
        console::print(back);
    });
}

QCoro::Task<> ProjectGalleryPage::deleteProject(ProjectEntry entry)
{
    const QPointer self(this);
    // A position in the whole list, not in the filtered grid: an entry shown first under a filter
    // may be third in the list, and then has position 2.
    const std::optional<qsizetype> position = projects::findEntry(m_list->entries(), entry);
    if (!position) {
        console::print(QStringLiteral("[HomePage] ✗ 未找到项目: ") + entry.title);
        Toast::show(this, QStringLiteral("删除失败：未找到该项目"), ToastColor::accent);
        co_return;
    }
    const QString index = QString::number(*position);
    console::print(QStringLiteral("[HomePage] 删除按钮点击 - 项目: ") + entry.title + QStringLiteral(", 索引: ") +
                   index);
    console::print(QStringLiteral("[HomePage] 准备删除项目:"));
    console::print(QStringLiteral("  - 索引: ") + index);
    console::print(QStringLiteral("  - 名称: ") + entry.title);
    console::print(QStringLiteral("  - ID: ") + entry.id);
    console::print(QStringLiteral("  - 模式: ") + entry.mode);
    console::print(QStringLiteral("  - 当前项目总数: %1").arg(m_list->entries().size()));
    const bool confirmed = co_await confirm(
        this, QStringLiteral("确认删除"),
        QStringLiteral("确认彻底删除该作品吗？此操作不可恢复。\n\n作品名称: \"") + entry.title + QLatin1Char('"'),
        QStringLiteral("确认删除"), {QLatin1StringView("accentFilled"), Glyph::warning});
    ORV_GUARD(self);
    if (!confirmed)
        co_return;
    try {
        co_await m_list->deleteProject(entry, *position);
        // The message is placed on this page, which may have gone while the project was being
        // deleted.
        ORV_GUARD(self);
        Toast::show(this, QStringLiteral("✓ 作品 \"") + entry.title + QStringLiteral("\" 已永久删除"),
                    ToastColor::green, std::chrono::seconds(2));
    } catch (...) {
        // Held in a variable because the log and the message both read it. The log is written
        // before the page is checked, so a failure is recorded even when the page has gone.
        const auto error = std::current_exception();
        console::print(QStringLiteral("[HomePage] ❌ [CRITICAL ERROR CAUGHT] 删除项目失败: ") + errorText(error));
        console::print(QStringLiteral("[HomePage] 📍 [Stack Trace]: ") + errorTrace(error));
        ORV_GUARD(self);
        Toast::show(this, QStringLiteral("删除失败: ") + errorText(error), ToastColor::red, std::chrono::seconds(3));
    }
}

} // namespace orv
