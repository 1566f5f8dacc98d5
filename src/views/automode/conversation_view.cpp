/*
 * Lays out the guided steps as one scrolling column and redraws it from a project. The constructor
 * makes the fixed cards and buttons; render() fills them, shows or hides them by the project's
 * step and contents, and makes the character and shot panels when first needed. The buttons start
 * pressContinue() or retry(), which mark the button busy, wait on the controller and render again
 * from the project it then holds. The view can be gone after such a wait, so both watch it through
 * a QPointer and check before touching members.
 */
#include "views/automode/conversation_view.h"

#include "logic/auto_mode_view_rules.h"
#include "models/auto_mode_project.h"
#include "platform/async.h"
#include "services/automode/auto_mode_provider.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/character_panel.h"
#include "views/automode/content_bubble.h"
#include "views/automode/error_card.h"
#include "views/automode/layout_panel.h"
#include "views/kit/accent_button.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/reading_text.h"
#include "views/kit/style_roles.h"
#include "views/kit/text_scroll.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

namespace orv {

namespace {
// Serves both as the button's label and as the input pressContinue() hands to the screen, so
// rewording the label also changes what handleInput() receives.
const QString kContinue = QStringLiteral("继续");

QFrame *welcomeCard(const QWidget *ref)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("welcomeCard"));
    ui::setRole(card, QLatin1StringView("card"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(
        glyphPixmap(Glyph::sparkles, automode::stepColor(AutoModeStep::script), 28, ref->devicePixelRatioF()));
    titleRow->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("AI 智能创作助手"));
    title->setObjectName(QStringLiteral("welcomeTitle"));
    ui::setRole(title, QLatin1StringView("dialogTitle"), QLatin1StringView("large"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    auto *text = new ReadingText;
    text->setText(QStringLiteral("只需告诉我你想要创作的故事，我会帮你完成：\n\n📝 剧本生成 → 👤 角色生成 → 🎬 "
                                 "分镜生成 → 🎨 图片生成 → 🎥 视频生成\n\n现在，请告诉我你想创作什么样的动漫故事？"));
    text->setObjectName(QStringLiteral("welcomeText"));
    text->setAccessibleName(QStringLiteral("AI 智能创作助手"));
    column->addWidget(text);
    return card;
}
} // namespace

ConversationView::ConversationView(AutoModeScreen &screen, QWidget *parent) : StepView(screen, parent)
{
    setObjectName(QStringLiteral("ConversationView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Mostly text that only scrolls.
    m_scroll = ui::textScrollArea(QStringLiteral("conversationScroll"), QStringLiteral("对话内容"));
    // The order of the additions below is the order on screen. render() inserts panels at index 2,
    // so the welcome and the script must stay the first two items.
    m_column = new QVBoxLayout(m_scroll->widget());
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(16);
    outer->addWidget(m_scroll);

    m_welcome = welcomeCard(this);
    m_column->addWidget(m_welcome);
    m_script = new ContentBubble(QStringLiteral("剧本"), automode::stepColor(AutoModeStep::script));
    m_script->setObjectName(QStringLiteral("scriptCard"));
    m_column->addWidget(m_script);
    // The step panels are made when their step first shows (index 2 of the column).
    m_rawLayout = new ContentBubble(QStringLiteral("分镜生成"), automode::stepColor(AutoModeStep::layout));
    m_rawLayout->setObjectName(QStringLiteral("rawLayoutCard"));
    m_column->addWidget(m_rawLayout);
    m_error = new ErrorCard;
    m_column->addWidget(m_error);

    m_progress = new QFrame;
    m_progress->setObjectName(QStringLiteral("progressCard"));
    ui::setRole(m_progress, QLatin1StringView("card"));
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(16, 14, 16, 14);
    progressRow->setSpacing(12);
    m_progressSpinner = new BusyIndicator(20);
    m_progressSpinner->setLineWidth(2.5);
    progressRow->addWidget(m_progressSpinner);
    m_progressText = new QLabel;
    m_progressText->setObjectName(QStringLiteral("progressText"));
    m_progressText->setTextFormat(Qt::PlainText);
    ui::setRole(m_progressText, QLatin1StringView("dialogMessage"));
    progressRow->addWidget(m_progressText, 1);
    m_column->addWidget(m_progress);

    // Widens the gap above the buttons to 20: the layout's own spacing gives 16 and this adds the
    // other 4.
    m_column->addSpacing(20 - m_column->spacing());
    m_continue = new AccentButton(kContinue);
    m_continue->setObjectName(QStringLiteral("autoModeContinue"));
    m_continue->setIcon(glyphIcon(Glyph::forward, Qt::white, 18));
    m_continue->setMinimumSize(100, 40);
    connect(m_continue, &QPushButton::clicked, this, [this] { startDetached(pressContinue()); });
    m_column->addWidget(m_continue, 0, Qt::AlignLeft);
    // The way out when characters came back without prompts (or none at all).
    m_retry = new AccentButton(QStringLiteral("重新生成角色"), automode::stepColor(AutoModeStep::character));
    m_retry->setObjectName(QStringLiteral("retryCharacters"));
    m_retry->setIcon(glyphIcon(Glyph::refresh, Qt::white, 18));
    m_retry->setMinimumHeight(40);
    // Both retry buttons share retry() and pass themselves, so only the pressed one turns busy.
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(retry(m_retry)); });
    m_column->addWidget(m_retry, 0, Qt::AlignLeft);
    // And when the storyboard could not be read: "继续" is refused without shots.
    m_retryLayout = new AccentButton(QStringLiteral("重新生成分镜"), automode::stepColor(AutoModeStep::layout));
    m_retryLayout->setObjectName(QStringLiteral("retryStoryboard"));
    m_retryLayout->setIcon(glyphIcon(Glyph::refresh, Qt::white, 18));
    m_retryLayout->setMinimumHeight(40);
    connect(m_retryLayout, &QPushButton::clicked, this, [this] { startDetached(retry(m_retryLayout)); });
    m_column->addWidget(m_retryLayout, 0, Qt::AlignLeft);
    // Takes up the spare height, so that a short conversation stays at the top instead of
    // spreading over the view.
    m_column->addStretch(1);
}

// Works out the whole column from the project alone, so it can run any number of times and after
// any change of step.
void ConversationView::render(const AutoModeProject &project)
{
    const AutoModeStep step = project.currentStep;
    const QColor colour = automode::stepColor(step);
    m_welcome->setVisible(step == AutoModeStep::script && project.currentScript.isEmpty());
    m_script->setText(project.currentScript);
    m_script->setVisible(!project.currentScript.isEmpty());

    // Index 2 puts the panel right after the script and before the raw storyboard. If the shot
    // panel is inserted there as well, the two swap places in the layout, but they belong to
    // different steps and are not visible together.
    if (step == AutoModeStep::character && !m_characters) {
        m_characters = new CharacterPanel(screen());
        m_column->insertWidget(2, m_characters);
    }
    // Once made, the panel is kept and only hidden in other steps. A hidden panel is not
    // refreshed; it catches up in the same pass that shows it again.
    if (m_characters) {
        m_characters->setVisible(step == AutoModeStep::character);
        if (step == AutoModeStep::character)
            m_characters->render(project);
    }
    // The shot panel and the raw storyboard card exclude each other. In the layout step, a project
    // with scenes shows the panel; one with storyboard text but no scenes shows the text as it
    // came.
    const bool showShots = step == AutoModeStep::layout && !project.scenes.isEmpty();
    if (showShots && !m_layout) {
        m_layout = new LayoutPanel(screen());
        m_column->insertWidget(2, m_layout);
    }
    if (m_layout) {
        m_layout->setVisible(showShots);
        if (showShots)
            m_layout->render(project);
    }
    m_rawLayout->setText(project.currentLayout);
    m_rawLayout->setVisible(step == AutoModeStep::layout && !project.currentLayout.isEmpty() &&
                            project.scenes.isEmpty());

    // A missing error and an empty one are treated alike: both clear the card and hide it.
    m_error->setMessage(project.errorMessage.value_or(QString()));
    m_error->setVisible(!project.errorMessage.value_or(QString()).isEmpty());

    m_progress->setVisible(project.isProcessing);
    m_progressSpinner->setColor(colour);
    const QString progress = QStringLiteral("正在生成") + automode::progressLabel(step) + QStringLiteral("...");
    if (m_progressText->text() != progress)
        m_progressText->setText(progress);

    // The button takes the colour of the current step, and is left alone when a render brings no
    // change of step colour.
    if (m_continue->color() != colour)
        m_continue->setColor(colour);
    m_continue->setVisible(automode::continueOffered(project));
    m_retry->setVisible(automode::characterRetryOffered(project));
    m_retryLayout->setVisible(automode::storyboardRetryOffered(project));
}

// Saves first, then sends the input that moves the project on. If the view survives both waits, it
// frees the button and redraws.
QCoro::Task<> ConversationView::pressContinue()
{
    QPointer<ConversationView> self(this);
    const std::optional<QString> id = screen().projectId();
    // A press while an earlier one is still being handled is dropped, so one step is not advanced
    // twice from here.
    if (!id || m_continue->isBusy())
        co_return;
    AutoModeScreen &scr = screen();
    AutoModeProvider &controller = scr.controller();
    m_continue->setBusy(true);
    try {
        co_await controller.saveImmediately(*id);
    } catch (...) {
        // The controller records a failed save; moving on goes ahead all the same.
    }
    ORV_GUARD(self);
    co_await scr.handleInput(kContinue);
    // A new step replaces this view meanwhile.
    ORV_GUARD(self);
    m_continue->setBusy(false);
    // Fetched anew because the project may have changed during the waits; a null result means
    // there is nothing to draw.
    if (ProjectPtr project = controller.getProjectById(*id))
        render(*project);
}

// The button sits in this view's column and dies with it, so the one check on `self` covers the
// button too.
QCoro::Task<> ConversationView::retry(AccentButton *button)
{
    QPointer<ConversationView> self(this);
    const std::optional<QString> id = screen().projectId();
    if (!id || button->isBusy())
        co_return;
    AutoModeProvider &controller = screen().controller();
    button->setBusy(true);
    // The step's own failures land in the project's error text, which the error card shows; only
    // a project no longer held fails here.
    std::exception_ptr failure;
    try {
        co_await controller.retryStep(*id);
    } catch (...) {
        // Kept for later so that the button is freed and the view redrawn before the failure
        // leaves this task.
        failure = std::current_exception();
    }
    ORV_GUARD(self);
    button->setBusy(false);
    if (ProjectPtr project = controller.getProjectById(*id))
        render(*project);
    // Passes the failure on to whatever runs the task; no message is shown here.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace orv
