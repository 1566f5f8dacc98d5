/*
 * Shows one auto-mode project, or an empty page from which one can be created or all of them
 * cleared. Everything hangs on the optional m_projectId: render() looks the project up under it
 * and picks the page, and renderProject() fills in the widgets. Texts from the input area go
 * through handleInput() to the controller, whose change signal leads back to render() by way of
 * m_refresh. The longer operations are coroutines that may outlive the page, so they check a
 * QPointer to it after waiting. Closing or destroying the page runs dispose(), which starts a last
 * save.
 */
#include "views/automode/auto_mode_screen.h"

#include "context/app_context.h"
#include "logic/auto_mode_view_rules.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "services/automode/auto_mode_provider.h"
#include "services/media/data_uri_image_cache.h"
#include "views/automode/conversation_view.h"
#include "views/automode/final_view.h"
#include "views/automode/image_step_view.h"
#include "views/automode/input_area.h"
#include "views/automode/prompt_config_view.h"
#include "views/automode/save_status_indicator.h"
#include "views/automode/shot_prompt_fields.h"
#include "views/automode/step_indicator.h"
#include "views/automode/video_step_view.h"
#include "views/kit/busy_button.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/icons.h"
#include "views/kit/overlay_dialog.h"
#include "views/kit/page_navigator.h"
#include "views/kit/refresh_coalescer.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_box.h"
#include "views/kit/toast.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>

namespace orv {

namespace {
const QString kLog = QStringLiteral("[AutoModeScreen] ");
// How long the toasts after clearing all projects stay: the shorter time for success, the longer
// for a failure, which has an error text to read.
constexpr std::chrono::milliseconds kShort{2000};
constexpr std::chrono::milliseconds kLong{3000};

// The button shows a glyph alone, so its tip doubles as the accessible name. It is made without a
// parent; the layout it is added to hands it to the page's widget.
QToolButton *iconButton(const char *name, Glyph glyph, const QColor &colour, const QString &tip, int size = 22)
{
    auto *b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIcon(glyphIcon(glyph, colour, size));
    b->setIconSize(QSize(size, size));
    b->setCursor(Qt::PointingHandCursor);
    ui::setRole(b, QLatin1StringView("iconButton"));
    return b;
}

// Plain text is forced because a project's title ends up in one of these labels: with QLabel's
// automatic detection, a title that looks like HTML would be rendered as markup.
QLabel *roleLabel(const QString &text, const char *name, QLatin1StringView role, QLatin1StringView variant = {})
{
    auto *l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    ui::setRole(l, role, variant);
    return l;
}
} // namespace

// The pages are built before anything is opened, because render() switches between them and
// renderProject() uses the widgets made by buildProjectPage() without null checks.
AutoModeScreen::AutoModeScreen(AppContext &app, QVariantMap projectArgs, QWidget *parent)
    : QWidget(parent), m_app(app), m_controller(app.autoMode()), m_projectArgs(std::move(projectArgs))
{
    setObjectName(QStringLiteral("autoModeScreen"));
    setAttribute(Qt::WA_StyledBackground);
    m_refresh = new RefreshCoalescer([this] { render(); }, this);
    // The lambda reads m_projectId when it is called, not now: the ID is set further down and can
    // later be cleared or replaced.
    m_promptFields = new ShotPromptFields(
        m_controller, [this] { return m_projectId; }, this);

    m_pages = new QStackedLayout(this);
    m_loadingPage = buildLoadingPage();
    m_emptyPage = buildEmptyPage();
    m_projectPage = buildProjectPage();
    m_pages->addWidget(m_loadingPage);
    m_pages->addWidget(m_emptyPage);
    m_pages->addWidget(m_projectPage);

    const QString given = m_projectArgs.value(QStringLiteral("id")).toString();
    if (!given.isEmpty()) {
        QString id = automode::cleanProjectId(given);
        if (id != given)
            console::print(kLog + QStringLiteral("清理项目 ID 前缀: ") + given + QStringLiteral(" -> ") + id);
        m_projectId = id;
        console::print(kLog + QStringLiteral("正在打开已有项目: ") + id);
        // open() runs at once up to its first real suspension; the constructor then goes on
        // without waiting for the load.
        startDetached(open());
    } else {
        console::print(kLog + QStringLiteral("未提供项目 ID，显示空状态"));
        // createNewProject() awaits initialize() again, as this detached call may not have
        // finished by then.
        startDetached(m_controller.initialize());
    }
    connect(&m_controller, &AutoModeProvider::changed, m_refresh, &RefreshCoalescer::request);
    // A batch draws images anew, often into the same files: decoded ones must not linger.
    connect(&m_controller, &AutoModeProvider::imageBatchStarting, this, [this] { m_app.imageCache().clear(); });
    // The stack starts on the first page added, the loading page. Without this call an empty
    // screen would stay on it until the first change signal.
    render();
}

// dispose() still needs m_promptFields, so it goes first. The fields are then deleted by hand
// while m_projectId, which their lambda reads, still exists; ~QWidget would delete children after
// the members are gone.
AutoModeScreen::~AutoModeScreen()
{
    dispose();
    delete m_promptFields;
    m_promptFields = nullptr;
}

bool AutoModeScreen::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        // The page is closed as its fade-out begins: the save starts then, not when the fade ends,
        // so that a list shown beneath reads the saved project.
        PageNavigator *nav = PageNavigator::of(this);
        // Further parent changes under the same navigator must not connect a second time.
        if (nav && nav != m_navigator) {
            m_navigator = nav;
            connect(nav, &PageNavigator::closed, this, [this](QWidget *page) {
                // The signal carries the page that was closed, which may be another one than this.
                if (page == this)
                    dispose();
            });
        }
    }
    return QWidget::event(event);
}

// Reached from the navigator's closed signal and again from the destructor; m_disposed makes the
// second call do nothing.
void AutoModeScreen::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(&m_controller, nullptr, this, nullptr);
    // Edits still waiting for their delay are passed on before the project is saved.
    m_promptFields->passAllWaiting();
    if (m_projectId && !m_projectId->isEmpty()) {
        // The page may be gone by the time this save fails, so the error handler captures nothing
        // of it.
        startDetached(m_controller.saveImmediately(*m_projectId), [](std::exception_ptr e) {
            console::print(kLog + QStringLiteral("保存项目失败: ") + errorText(e));
        });
    }
}

// Loads the project named by m_projectId. The page can be destroyed during either wait, so members
// are used only after the guard on self.
QCoro::Task<> AutoModeScreen::open()
{
    QPointer<AutoModeScreen> self(this);
    AutoModeProvider &controller = m_controller;
    co_await controller.initialize();
    ORV_GUARD(self);
    if (!m_projectId)
        co_return;
    try {
        co_await controller.initializeProject(*m_projectId);
        ORV_GUARD(self);
        render();
    } catch (...) {
        // Logging needs no member and so comes before the guard: the failure is reported even when
        // the page is gone.
        console::print(kLog + QStringLiteral("加载项目失败: ") + errorText(std::current_exception()));
        ORV_GUARD(self);
        // Without an ID render() falls back to the empty page, where the user can create a
        // project, instead of staying on a page for one that failed to load.
        m_projectId.reset();
        render();
    }
}

// Shown whenever an ID is set but the controller has no project under it, thus both while the
// project is still loading and when it does not exist.
QWidget *AutoModeScreen::buildLoadingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("autoModeMissingPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 16);
    auto *bar = new QHBoxLayout;
    // Without it a user whose project never loads would be stranded here.
    auto *back = iconButton("missingBack", Glyph::back, Qt::white, QStringLiteral("返回"));
    connect(back, &QToolButton::clicked, this, [this] { closePage(); });
    bar->addWidget(back);
    bar->addStretch(1);
    column->addLayout(bar);
    column->addStretch(1);
    auto *text = roleLabel(QStringLiteral("项目不存在"), "missingText", QLatin1StringView("subtitle"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch(1);
    return page;
}

QWidget *AutoModeScreen::buildEmptyPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("autoModeEmptyPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 16);
    auto *bar = new QHBoxLayout;
    auto *back = iconButton("emptyBack", Glyph::back, Qt::white, QStringLiteral("返回"));
    connect(back, &QToolButton::clicked, this, [this] { closePage(); });
    bar->addWidget(back);
    bar->addWidget(roleLabel(QStringLiteral("自动模式"), "emptyTitle", QLatin1StringView("dialogTitle")), 1);
    auto *clear = iconButton("clearAllAutoMode", Glyph::broom, ui::statusColors().failure,
                             QStringLiteral("清空所有自动模式数据"));
    connect(clear, &QToolButton::clicked, this, [this] { startDetached(showDeleteAllProjectsDialog()); });
    bar->addWidget(clear);
    column->addLayout(bar);
    column->addStretch(1);
    column->addWidget(glyphLabel(Glyph::folderOpen, QColor(255, 255, 255, 90), 80, this));
    auto *title = roleLabel(QStringLiteral("未选择项目"), "emptyHeadline", QLatin1StringView("dialogTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *hint = roleLabel(QStringLiteral("请从项目列表中选择一个项目"), "emptyHint", QLatin1StringView("subtitle"),
                           QLatin1StringView("small"));
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addSpacing(16);
    auto *create = new BusyButton(QStringLiteral("创建新项目"));
    // createNewProject() finds the button by this name and uses the result without a null check,
    // so the two strings must stay the same.
    create->setObjectName(QStringLiteral("createAutoModeProject"));
    create->setIcon(glyphIcon(Glyph::plus, Qt::white, 18));
    ui::setRole(create, QLatin1StringView("button"), QLatin1StringView("primary"));
    connect(create, &QPushButton::clicked, this, [this] { startDetached(createNewProject()); });
    column->addWidget(create, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return page;
}

QWidget *AutoModeScreen::buildTopBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("autoModeTopBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 8);
    row->setSpacing(12);
    auto *back = iconButton("autoModeBack", Glyph::back, Qt::white, QStringLiteral("返回"), 20);
    ui::setVariant(back, QLatin1StringView("tile"));
    back->setFixedSize(40, 40);
    connect(back, &QToolButton::clicked, this, [this] { closePage(); });
    row->addWidget(back);
    auto *mark = new TintedBox(automode::stepColor(AutoModeStep::script));
    mark->setObjectName(QStringLiteral("autoModeMark"));
    mark->setOpacities(0.2, 0.4);
    mark->setRadius(10);
    mark->setFixedSize(44, 44);
    auto *markLayout = new QVBoxLayout(mark);
    markLayout->setContentsMargins(0, 0, 0, 0);
    markLayout->addWidget(glyphLabel(Glyph::book, automode::stepColor(AutoModeStep::script), 24, this));
    row->addWidget(mark);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // Empty until renderProject() puts in the project's title.
    m_title = roleLabel(QString(), "autoModeTitle", QLatin1StringView("dialogTitle"));
    titles->addWidget(m_title);
    titles->addWidget(roleLabel(QStringLiteral("AI 智能创作工作流"), "autoModeSubtitle", QLatin1StringView("subtitle"),
                                QLatin1StringView("small")));
    row->addLayout(titles, 1);
    m_saveStatus = new SaveStatusIndicator;
    row->addWidget(m_saveStatus);
    auto *templates = iconButton("openPromptTemplates", Glyph::textSnippet, Qt::white, QStringLiteral("提示词模板"));
    connect(templates, &QToolButton::clicked, this, [this] {
        if (auto *nav = PageNavigator::of(this))
            nav->pushOnce(this, QStringLiteral("templates"), [this] { return new PromptConfigView(m_app); });
    });
    row->addWidget(templates);
    return bar;
}

// The column is top bar, step indicator, content, input area. m_contentLayout starts empty and
// takes all spare height; renderProject() places the current step's view in it.
QWidget *AutoModeScreen::buildProjectPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("autoModeProjectPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    m_stepIndicator = new StepIndicator;
    column->addWidget(m_stepIndicator);
    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentLayout, 1);
    m_inputArea = new InputArea;
    connect(m_inputArea, &InputArea::sent, this, [this](const QString &text) { startDetached(handleInput(text)); });
    column->addWidget(m_inputArea);
    return page;
}

// The view gets this screen itself, through which it can reach the controller and the prompt
// fields. Steps without a case of their own, such as script and character, share the conversation
// view, and so would a newly added step.
StepView *AutoModeScreen::makeStepView(AutoModeStep step)
{
    switch (step) {
    case AutoModeStep::image:
        return new ImageStepView(*this);
    case AutoModeStep::video:
        return new VideoStepView(*this);
    case AutoModeStep::finalize:
        return new FinalView(*this);
    default:
        return new ConversationView(*this);
    }
}

// Chooses the page from two facts: no ID gives the empty page, an ID without a project the loading
// page, an ID with one the project page. The project is looked up anew each time, so one that has
// vanished is noticed.
void AutoModeScreen::render()
{
    ProjectPtr project;
    if (m_projectId && !m_projectId->isEmpty())
        project = m_controller.getProjectById(*m_projectId);
    if (!m_projectId || m_projectId->isEmpty()) {
        m_page = Page::empty;
        m_pages->setCurrentWidget(m_emptyPage);
    } else if (!project) {
        m_page = Page::loading;
        m_pages->setCurrentWidget(m_loadingPage);
    } else {
        m_page = Page::project;
        // Filled in before the switch, so the page does not come up with the content of an earlier
        // project.
        renderProject(*project);
        m_pages->setCurrentWidget(m_projectPage);
    }
}

void AutoModeScreen::renderProject(const AutoModeProject &project)
{
    if (m_title->text() != project.title())
        m_title->setText(project.title());
    m_saveStatus->setProject(project);
    m_stepIndicator->setCurrentStep(project.currentStep);
    // While the step stays the same the view is kept and just updated. When it goes from image to
    // video, m_shownStep differs, the image view is deleted, which also takes it out of
    // m_contentLayout, and a video view takes its place.
    if (!m_stepView || m_shownStep != project.currentStep) {
        // A new step's view is made afresh and shown at once.
        delete m_stepView;
        m_stepView = makeStepView(project.currentStep);
        m_shownStep = project.currentStep;
        m_contentLayout->addWidget(m_stepView);
    }
    m_stepView->render(project);
    // The input area is rendered even while hidden, so it is up to date when a later step shows
    // it.
    m_inputArea->setVisible(automode::inputAreaShown(project.currentStep));
    m_inputArea->render(project);
}

QCoro::Task<> AutoModeScreen::handleInput(QString text)
{
    if (text.trimmed().isEmpty())
        co_return;
    if (!m_projectId)
        co_return;
    QPointer<AutoModeScreen> self(this);
    // A copy, because m_projectId may change during the waits below; comparing the two later tells
    // whether the same project is still open.
    const QString id = *m_projectId;
    AutoModeProvider &controller = m_controller;
    ProjectPtr project = controller.getProjectById(id);
    if (!project || project->isProcessing)
        co_return;
    if (const auto replaced = automode::paidReplacement(*project, text)) {
        // A slip of the keyboard must not buy finished work again unasked; declining keeps the text.
        const bool yes = co_await confirm(this, replaced->title, replaced->message, QStringLiteral("重新生成"),
                                          ConfirmOptions{QLatin1StringView("destructive"), Glyph::warning});
        ORV_GUARD(self);
        // The dialog may have stood open for long: the project is fetched again, and nothing is
        // sent if it is gone, is no longer the one shown or has begun processing.
        project = controller.getProjectById(id);
        if (!yes || m_projectId != id || !project || project->isProcessing)
            co_return;
    }
    // What the field held, when that is what goes: it comes back if the work fails.
    const QString draft = m_inputArea->text();
    // Tells a text sent from the field from one sent by other means. A field holding "night " and
    // a sent "night" match after trimming, so the draft can be restored with its space; any other
    // text leaves typed false.
    const bool typed = draft.trimmed() == text.trimmed();
    m_inputArea->clear();
    co_await controller.processInput(id, text);
    ORV_GUARD(self);
    // A failure of the work is read from the project's errorMessage, so the project must be
    // fetched afresh after the wait.
    project = controller.getProjectById(id);
    // Not into the field of another project opened meanwhile.
    if (typed && m_projectId == id && project && project->errorMessage)
        m_inputArea->restore(draft);
}

// Without a project on show there is nothing to save and leaving is allowed at once. A failed save
// is logged but does not hold the user back.
QCoro::Task<bool> AutoModeScreen::mayLeave()
{
    if (m_page != Page::project || !m_projectId)
        co_return true;
    QPointer<AutoModeScreen> self(this);
    const QString id = *m_projectId;
    AutoModeProvider &controller = m_controller;
    // Must come before the save, or edits still waiting for their delay would be missing from it.
    m_promptFields->passAllWaiting();
    console::print(kLog + QStringLiteral("返回前保存项目: ") + id);
    try {
        co_await controller.saveImmediately(id);
        console::print(kLog + QStringLiteral("项目已保存，允许返回"));
    } catch (...) {
        console::print(kLog + QStringLiteral("保存项目失败: ") + errorText(std::current_exception()));
    }
    // False only when the page was destroyed during the save, so that there is nothing left to
    // close.
    co_return bool(self);
}

// Does not wait for a save: the navigator's closed signal runs dispose(), which starts one.
// Outside a navigator this does nothing.
void AutoModeScreen::closePage()
{
    if (auto *nav = PageNavigator::of(this))
        nav->close(this);
}

QCoro::Task<> AutoModeScreen::createNewProject()
{
    QPointer<AutoModeScreen> self(this);
    auto *button = m_emptyPage->findChild<BusyButton *>(QStringLiteral("createAutoModeProject"));
    // A second click during the waits below would otherwise create a second project.
    if (button->isBusy())
        co_return;
    button->setBusy(true);
    AutoModeProvider &controller = m_controller;
    QString title = m_projectArgs.value(QStringLiteral("title")).toString();
    // The default stands in for a missing title alone: no "title" key gives "新项目", while a key
    // with an empty value keeps the empty title.
    if (!m_projectArgs.contains(QStringLiteral("title")))
        title = QStringLiteral("新项目");
    try {
        co_await controller.initialize();
        ORV_GUARD(self);
        const QString id = co_await controller.createNewProject(title);
        ORV_GUARD(self);
        // Set only once the project has been created, so a failure leaves the screen on the empty
        // page, ready for another try.
        m_projectId = id;
        console::print(kLog + QStringLiteral("✓ 用户创建新项目: ") + id);
        // The empty page is hidden, not deleted, and can come back; its button must not still be
        // busy then.
        button->setBusy(false);
        render();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        console::print(kLog + QStringLiteral("✗ 创建项目失败: ") + error);
        ORV_GUARD(self);
        button->setBusy(false);
        Toast::show(this, QStringLiteral("创建项目失败: ") + error, ToastColor::red);
    }
}

// Asks first, then blocks the page with a progress dialog while the controller clears its data.
// Success ends on the empty page; failure leaves m_projectId and the page shown as they were.
QCoro::Task<> AutoModeScreen::showDeleteAllProjectsDialog()
{
    QPointer<AutoModeScreen> self(this);
    const bool yes = co_await confirm(
        this, QStringLiteral("确认清空"),
        QStringLiteral("确定要删除所有自动模式项目吗？\n\n此操作将：\n• 删除所有自动模式项目数据\n• 清空内存缓存\n• "
                       "无法恢复\n\n此操作不可撤销！"),
        QStringLiteral("确定清空"), ConfirmOptions{QLatin1StringView("destructive"), Glyph::warning});
    if (!yes || !self)
        co_return;
    // The dialog deletes itself on closing, so the pointer must be one that turns null.
    QPointer<OverlayDialog> progress = new OverlayDialog(this);
    progress->setObjectName(QStringLiteral("clearingDialog"));
    progress->setWindowTitle(QStringLiteral("正在清空数据..."));
    // A click beside the panel must not dismiss it while the clearing still runs.
    progress->setBarrierDismissible(false);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    auto *spinner = new BusyIndicator(36);
    spinner->setColor(ui::statusColors().failure);
    progress->panelLayout()->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *text = roleLabel(QStringLiteral("正在清空数据..."), "clearingText", QLatin1StringView("dialogMessage"));
    text->setAlignment(Qt::AlignCenter);
    progress->panelLayout()->addWidget(text);
    // open() returns at once, unlike exec(), so the coroutine goes on to the clearing with the
    // dialog on show.
    progress->open();
    AutoModeProvider &controller = m_controller;
    try {
        co_await controller.forceClearAllData();
        ORV_GUARD(self);
        // This dialog itself: another one may have opened above it meanwhile.
        if (progress)
            progress->done(QDialog::Accepted);
        Toast::show(this, QStringLiteral("✓ 所有自动模式项目已删除"), ToastColor::green, kShort);
        // The ID would now name a deleted project and leave the screen on the loading page.
        m_projectId.reset();
        render();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        ORV_GUARD(self);
        if (progress)
            progress->done(QDialog::Rejected);
        Toast::show(this, QStringLiteral("清空失败: ") + error, ToastColor::red, kLong);
    }
}

} // namespace orv
