/*
 * Shows the merge into the final video as one of three stacked pages: running, failed or done. The
 * constructor builds all three, and the builders also set the members that render() fills later,
 * so they must run before the first render(). render() picks the page from the project's
 * processing flag and final video. The retry button starts retryMerge(), which does not switch
 * pages itself; the page changes only when render() is called again.
 */
#include "views/automode/final_view.h"

#include "context/app_context.h"
#include "models/auto_mode_project.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "services/automode/auto_mode_provider.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/error_card.h"
#include "views/automode/video_actions.h"
#include "views/kit/accent_button.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/icons.h"
#include "views/kit/style_roles.h"
#include "views/kit/text_scroll.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_box.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orv {

namespace {
// QColor ignores the alpha byte when built from a plain number, so the colour is opaque whatever
// the leading FF says.
const QColor kGreen(0xFF00E676);
constexpr int kColumnWidth = 520;

// A column centred in the page, at most kColumnWidth wide.
QVBoxLayout *centredColumn(QWidget *page)
{
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    auto *inner = new QWidget;
    inner->setMaximumWidth(kColumnWidth);
    outer->addWidget(inner, 1, Qt::AlignCenter);
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    return col;
}

// Scales the label's default font instead of fixing a size: a 10 point default gives a 16 point
// heading.
QLabel *heading(const QString &text)
{
    auto *l = new QLabel(text);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    return l;
}
} // namespace

FinalView::FinalView(AutoModeScreen &screen, QWidget *parent) : StepView(screen, parent)
{
    setObjectName(QStringLiteral("FinalView"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget;
    col->addWidget(m_pages);
    // The first page added to a stack becomes the current one, so the progress page shows until
    // render() chooses.
    m_progress = buildProgressPage();
    m_failed = buildFailedPage();
    m_done = buildDonePage();
    m_pages->addWidget(m_progress);
    m_pages->addWidget(m_failed);
    m_pages->addWidget(m_done);
}

QWidget *FinalView::buildProgressPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("finalProgress"));
    QVBoxLayout *col = centredColumn(page);
    auto *ring = new BusyIndicator(64);
    ring->setColor(kGreen);
    ring->setLineWidth(5);
    col->addWidget(ring, 0, Qt::AlignHCenter);
    auto *text = new QLabel(QStringLiteral("正在合成视频..."));
    text->setAlignment(Qt::AlignCenter);
    col->addWidget(text);
    return page;
}

QWidget *FinalView::buildFailedPage()
{
    // A failure stored by an older version can run to many lines: the page scrolls, with the
    // retry under the card.
    QScrollArea *page = ui::textScrollArea(QStringLiteral("finalFailed"), QStringLiteral("合成失败"));
    // The column goes into the scroll area's inner widget, not the area itself, so that card and
    // button scroll together.
    QVBoxLayout *col = centredColumn(page->widget());
    m_error = new ErrorCard;
    m_error->setObjectName(QStringLiteral("stepErrorCard"));
    col->addWidget(m_error);
    m_retry = new AccentButton(QStringLiteral("重新合成"), kGreen);
    m_retry->setObjectName(QStringLiteral("retryMerge"));
    m_retry->setIcon(glyphIcon(Glyph::refresh, Qt::white, 18));
    m_retry->setIconSize(QSize(18, 18));
    m_retry->setMinimumSize(160, 44);
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(retryMerge()); });
    col->addWidget(m_retry, 0, Qt::AlignHCenter);
    return page;
}

QWidget *FinalView::buildDonePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("finalDone"));
    QVBoxLayout *col = centredColumn(page);
    auto *icon = new QLabel;
    icon->setPixmap(glyphPixmap(Glyph::checkCircle, kGreen, 96, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    col->addWidget(heading(QStringLiteral("视频合成完成！")));
    m_play = new AccentButton(QStringLiteral("播放最终视频"), kGreen);
    m_play->setObjectName(QStringLiteral("playFinalVideo"));
    m_play->setIcon(glyphIcon(Glyph::play, Qt::white, 20));
    m_play->setIconSize(QSize(20, 20));
    m_play->setMinimumSize(200, 48);
    // The lambda reads m_finalVideo at the moment of the click, so a video set by a later render()
    // is played without connecting again.
    connect(m_play, &QPushButton::clicked, this,
            [this] { videoactions::play(this, screen().app().desktop(), m_finalVideo, m_finalVideo); });
    col->addWidget(m_play, 0, Qt::AlignHCenter);

    // Shots the merge had to leave out.
    m_warning = new TintedBox(ui::statusColors().warningSoft);
    m_warning->setObjectName(QStringLiteral("finalWarning"));
    auto *row = new QHBoxLayout(m_warning);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto *warnIcon = new QLabel;
    warnIcon->setPixmap(glyphPixmap(Glyph::warning, ui::statusColors().warningSoft, 22, devicePixelRatioF()));
    row->addWidget(warnIcon, 0, Qt::AlignTop);
    m_warningText = new TintedText(QString(), ui::statusColors().warningText);
    m_warningText->setObjectName(QStringLiteral("finalWarningText"));
    row->addWidget(m_warningText, 1);
    // Hidden until render() finds a message to put in it.
    m_warning->hide();
    col->addWidget(m_warning);
    return page;
}

// The order of the checks matters. Processing comes first, so that a video or error left from an
// earlier merge does not show while a new one runs. After that, having a final video decides
// between done and failed, not having an error.
void FinalView::render(const AutoModeProject &project)
{
    const QString error = project.errorMessage.value_or(QString());
    m_finalVideo = project.finalVideoUrl.value_or(QString());
    if (project.isProcessing) {
        m_pages->setCurrentWidget(m_progress);
    } else if (m_finalVideo.isEmpty()) {
        // The failed page also covers a project that has neither a video nor an error: the card is
        // hidden and only the retry button remains.
        m_error->setMessage(error);
        m_error->setVisible(!error.isEmpty());
        m_pages->setCurrentWidget(m_failed);
    } else {
        // Next to a finished video the same error text is only a warning. A project with a video
        // and a message shows the done page with the warning box under the play button.
        m_warningText->setText(error);
        m_warning->setVisible(!error.isEmpty());
        m_pages->setCurrentWidget(m_done);
    }
}

// Runs the step again through the controller, keeping the button busy meanwhile, and reports a
// failure as a toast for three seconds.
QCoro::Task<> FinalView::retryMerge()
{
    const std::optional<QString> id = screen().projectId();
    if (!id)
        co_return;
    QPointer<FinalView> self(this);
    AutoModeProvider &controller = screen().controller();
    m_retry->setBusy(true);
    // Carries the message out of the catch block, because the toast needs this view as its parent
    // and may only be shown once the view is known to be still there.
    std::optional<QString> failure;
    try {
        co_await controller.retryStep(*id);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    ORV_GUARD(self);
    // Freed before the failure is looked at, so the user can try again whether or not the merge
    // went through.
    m_retry->setBusy(false);
    if (failure)
        Toast::show(this, QStringLiteral("重新合成失败: ") + *failure, ToastColor::red,
                    std::chrono::milliseconds(3000));
}

} // namespace orv
