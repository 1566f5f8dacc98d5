/*
 * Shows the shots of a project as a list of cards, or a notice when there are no scenes. Each
 * render pushes the project's state into the error card, the banner and the cards, which are kept
 * in step with the scenes by position. Prompt edits go through the screen's prompt fields, and the
 * busy state of a card's button is read from the controller, so this view holds neither.
 * Regenerating runs as a detached coroutine that may outlive the card and the view, hence its
 * guarded pointers.
 */
#include "views/automode/video_step_view.h"

#include "views/automode/status_banner.h"

#include "context/app_context.h"
#include "logic/auto_mode_view_rules.h"
#include "models/auto_mode_project.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "services/automode/auto_mode_provider.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/error_card.h"
#include "views/automode/shot_prompt_fields.h"
#include "views/automode/video_actions.h"
#include "views/automode/video_shot_card.h"
#include "views/kit/accent_button.h"
#include "views/kit/card_list.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/icons.h"
#include "views/kit/slide_stack.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orv {

namespace {
constexpr std::chrono::milliseconds kToast{3000};

// Pairs a scene with its index, since the card needs the index to bind its prompt and to ask about
// its paid call.
struct Row {
    int position;
    SceneModel scene;
};

} // namespace

VideoStepView::VideoStepView(AutoModeScreen &screen, QWidget *parent) : StepView(screen, parent)
{
    setObjectName(QStringLiteral("VideoStepView"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 16, 24, 8);
    col->setSpacing(12);

    m_error = new ErrorCard;
    m_error->setObjectName(QStringLiteral("stepErrorCard"));
    m_error->hide();
    col->addWidget(m_error);

    m_stack = new SlideStack;
    col->addWidget(m_stack, 1);

    m_notice = noScenesNotice(Glyph::videoCollection, QStringLiteral("videoNoScenes"), this);
    m_stack->addPage(m_notice);

    m_listPage = new QWidget;
    auto *listCol = new QVBoxLayout(m_listPage);
    listCol->setContentsMargins(0, 0, 0, 0);
    listCol->setSpacing(12);
    m_banner = new StatusBanner;
    m_banner->setObjectName(QStringLiteral("videoBanner"));
    listCol->addWidget(m_banner);
    m_list = new CardList;
    m_list->setFirstCards(4);
    m_list->setObjectName(QStringLiteral("videoShotList"));
    listCol->addWidget(m_list, 1);
    m_stack->addPage(m_listPage);
}

void VideoStepView::render(const AutoModeProject &project)
{
    // No message and an empty one are treated alike: the card is hidden.
    const QString error = project.errorMessage.value_or(QString());
    m_error->setMessage(error);
    m_error->setVisible(!error.isEmpty());

    // Returns before the banner and list are touched; they keep their last content behind the
    // notice until scenes exist again.
    if (project.scenes.isEmpty()) {
        m_stack->setCurrent(m_notice);
        return;
    }
    showStepBanner(m_banner, automode::videoBanner(project.scenes), QColor(0xFFFFB74D), Glyph::videoCollection,
                   QColor(255, 255, 255, 200));
    QList<Row> rows;
    rows.reserve(project.scenes.size());
    // Positions count from 0: three scenes give rows 0, 1 and 2.
    for (int i = 0; i < project.scenes.size(); ++i)
        rows.append({i, project.scenes.at(i)});
    m_list->sync<VideoShotCard>(
        rows, ui::byPosition, [this](VideoShotCard *card) { wire(card); },
        [this](VideoShotCard *card, const Row &row) {
            ShotPromptFields &fields = screen().promptFields();
            // A negative position marks a card not yet placed. It is placed and its prompt field
            // bound once; later renders skip this and only refresh the content. The test is not
            // for 0, which is the first shot.
            if (card->position() < 0) {
                card->setPosition(row.position);
                fields.bind(card->promptField(), row.position);
            }
            card->setScene(row.scene);
            // Comes after the binding above, so a new card's field is already tied to its position
            // when the prompt is shown.
            fields.show(card->promptField(), row.position, row.scene.imagePrompt);
            showSubmitting(card);
        },
        screen().app().sessionThumbnails(), screen().app().pictures());
    m_stack->setCurrent(m_listPage);
}

void VideoStepView::wire(VideoShotCard *card)
{
    // The coroutine takes this guarded pointer by value, so it can tell after its wait whether the
    // card still exists.
    const QPointer<VideoShotCard> guard(card);
    connect(card, &VideoShotCard::regenerateClicked, this, [this, guard] { startDetached(regenerate(guard)); });
    // The plain pointer is enough here: the card is the sender, so its connections end with it.
    // The paths are read at the click, not at wiring, and so follow the latest scene.
    connect(card, &VideoShotCard::playRequested, this, [this, card] {
        videoactions::play(this, screen().app().desktop(), card->scene().localVideoPath, card->tileVideoUrl());
    });
    connect(card, &VideoShotCard::contextMenuRequested, this, [this, card](const QPoint &at) {
        videoactions::showContextMenu(this, screen().app().desktop(), at, card->scene().localVideoPath,
                                      card->tileVideoUrl());
    });
}

// Reads the state afresh from the controller, so it serves a render as well as the start and end
// of a call. Without a project id the button is not busy.
void VideoStepView::showSubmitting(VideoShotCard *card)
{
    const std::optional<QString> id = screen().projectId();
    card->regenerateButton()->setBusy(
        id && screen().controller().isCalling(*id, AutoModeProvider::PaidCall::shotVideo, card->position()));
}

QCoro::Task<> VideoStepView::regenerate(QPointer<VideoShotCard> card)
{
    const std::optional<QString> id = screen().projectId();
    if (!card || !id)
        co_return;
    QPointer<VideoStepView> self(this);
    // The message belongs to the screen: a step change may replace this view meanwhile.
    QPointer<AutoModeScreen> shown(&screen());
    // Copied before the wait, as are the id and the prompt: the card may be gone afterwards.
    const int position = card->position();
    // Checked before the field's edit is taken, so a repeated press during the call leaves the
    // prompt alone.
    if (screen().controller().isCalling(*id, AutoModeProvider::PaidCall::shotVideo, position))
        co_return;
    // The field's edit goes with the call, which stores it before the shot's old job is let go.
    const QString prompt = screen().promptFields().takeNow(position, card->promptField()->toPlainText());
    // The call marks itself before its first wait (a second one while it runs does nothing): the
    // button shows it at once.
    const QCoro::Task<> call = screen().controller().regenerateVideo(*id, position, prompt);
    showSubmitting(card);
    std::optional<QString> failure;
    try {
        co_await call;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // Must stay ahead of the guard below: the failure is reported on the screen even when this
    // view has been replaced.
    if (failure && shown)
        Toast::show(shown, QStringLiteral("重新生成失败: ") + *failure, ToastColor::red, kToast);
    ORV_GUARD(self);
    // The view can survive while its card was removed, so the card is checked separately.
    if (card)
        showSubmitting(card);
}

} // namespace orv
