/*
 * Shows the storyboard's shots as a list of cards under a header and a settings strip, and turns
 * presses into edits of the store or into generation jobs. render() derives what is shown from the
 * store, the jobs, the theme and the chosen templates. Changes from outside reach it through a
 * coalescer; the panel's own edits set m_changing, which mutes the store's signal, and call
 * render() themselves where a redraw is needed. Actions that wait for a dialog, a read or a save
 * run as detached coroutines and check that the panel still exists before touching it again.
 */
#include "views/workspace/storyboard_generation_panel.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/signal_wait.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/workspace/storyboard_rules.h"
#include "services/workspace/storyboard_store.h"
#include "services/workspace/workspace_jobs.h"
#include "services/workspace/workspace_state.h"
#include "views/automode/video_actions.h"
#include "views/kit/bound_settings.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/card_columns_layout.h"
#include "views/kit/card_list.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/deferred_menu.h"
#include "views/kit/flow_layout.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/refresh_coalescer.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"
#include "views/workspace/prompt_template_manager_dialog.h"
#include "views/workspace/storyboard_script_dialog.h"
#include "views/workspace/storyboard_settings_strip.h"
#include "views/workspace/storyboard_shot_card.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace orv {

// A header button drawn in one colour: its glyph and text, with a rim of that colour when outlined.
class HeaderButton : public QAbstractButton {
public:
    HeaderButton(const QString &text, Glyph glyph, bool outlined) : m_glyph(glyph), m_outlined(outlined)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        // Makes the button repaint when the pointer enters or leaves, which the underMouse() tint
        // in paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(40);
    }
    void setColor(const QColor &color)
    {
        // render() sets the colour on every pass, so an unchanged one must not cause a repaint.
        if (color == m_color)
            return;
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }
    // Text width plus an 18-pixel glyph, an 8-pixel gap and 16 pixels on either side: a text 60
    // wide gives 118. paintEvent uses the same glyph size and gap.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 18 + 8 + 32, 40}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half the 1.5-pixel pen width is taken off each side, so the rim is not cut at the
        // widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QColor tint = m_color;
        tint.setAlpha(underMouse() ? 40 : m_outlined ? 13 : 0);
        p.setPen(m_outlined ? QPen(m_color, 1.5) : QPen(Qt::NoPen));
        p.setBrush(tint);
        p.drawRoundedRect(box, 10, 10);
        constexpr int icon = 18;
        const int textWidth = fontMetrics().horizontalAdvance(text());
        // Centres glyph, gap and text as one group: at width 118 with a text of 60, it starts at
        // (118 - 86) / 2 = 16.
        const int left = (width() - (icon + 8 + textWidth)) / 2;
        p.drawPixmap(left, (height() - icon) / 2, glyphPixmap(m_glyph, m_color, icon, devicePixelRatioF()));
        p.setPen(m_color);
        p.drawText(QRect(left + icon + 8, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (hasFocus()) {
            p.setPen(QPen(m_color, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(3, 3, -3, -3), 8, 8);
        }
    }

private:
    Glyph m_glyph;
    bool m_outlined;
    QColor m_color;
};

namespace {

// Gives the log a readable word when no template is chosen.
QString choiceText(const std::optional<QString> &name)
{
    return name ? *name : u"不使用"_s;
}

} // namespace

StoryboardGenerationPanel::StoryboardGenerationPanel(AppContext &app, QWidget *parent)
    : WorkspacePanel(app, parent), m_board(app.storyboard())
{
    setObjectName(u"storyboardGenerationPanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(0);
    m_header = buildHeader();
    column->addWidget(m_header);
    column->addSpacing(20);

    // The strip and the empty state stay in view; only the cards scroll.
    m_strip = new StoryboardSettingsStrip(m_app.workspace(), m_app.log());
    // A short panel keeps the strip to one row, which then scrolls sideways.
    m_stripArea = new QScrollArea;
    m_stripArea->setObjectName(u"generationSettingsArea"_s);
    // The card's rounded corners lie on the page, not on the fill setWidget gives it.
    ui::setRole(m_stripArea, "bareScroll"_L1);
    // The chips inside take the focus; the area itself is no stop of its own.
    m_stripArea->setFocusPolicy(Qt::NoFocus);
    // The area's height is set by fitToHeight(), which measures the strip without any frame.
    m_stripArea->setFrameShape(QFrame::NoFrame);
    // The strip follows the area's width but never goes below its own minimum width. fitToHeight()
    // uses that minimum to switch between wrapping and scrolling sideways.
    m_stripArea->setWidgetResizable(true);
    m_stripArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripArea->setWidget(m_strip);
    m_stripArea->viewport()->setAutoFillBackground(false);
    column->addWidget(m_stripArea);
    // The chips' sizes settle once they are styled: the fit is measured again then.
    m_strip->installEventFilter(this);
    column->addSpacing(20);
    m_empty = buildEmptyState();
    // The empty state, the loading ring and the list share the remaining space with equal stretch;
    // render() shows one of the three at a time, and that one takes it all.
    column->addWidget(m_empty, 1);
    // While the stored list is read (a worker's work: megabytes with previews), a ring.
    m_loading = new QWidget;
    m_loading->setObjectName(u"storyboardLoading"_s);
    auto *centre = new QVBoxLayout(m_loading);
    centre->addWidget(new BusyIndicator(40), 0, Qt::AlignCenter);
    column->addWidget(m_loading, 1);

    m_list = new CardList;
    m_list->setObjectName(u"storyboardList"_s);
    m_list->setAccessibleName(u"分镜列表"_s);
    m_list->cardLayout()->setSpacing(16);
    // The list sits on the page's own background.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->widget()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);

    // The list is read on a worker when memory does not hold the stored one already; the panel is
    // drawn at once and shows the shots when they are in.
    m_board.read();
    // Cards are tall: the first frame needs only those a window shows. Shots that come in from a read
    // are drawn in a turn of their own: one card, then one a turn.
    m_list->setFirstCards(m_board.isReading() ? 1 : 3);
    _loadPromptTemplates();
    _loadSelectedTemplate();
    m_refresh = new RefreshCoalescer([this] { render(); }, this);
    // Another panel still fading out, or a followed video job, changed the list.
    connect(&m_board, &StoryboardStore::changed, this, [this] {
        // Only signals emitted during the panel's own call into the store are dropped, since the
        // flag is cleared right after that call. Without this check each typed character would ask
        // for a redraw of the list.
        if (!m_changing)
            m_refresh->request();
    });
    connect(&m_app.theme(), &ThemeManager::changed, m_refresh, &RefreshCoalescer::request);
    connect(&m_app.workspaceJobs(), &WorkspaceJobs::changed, m_refresh, &RefreshCoalescer::request);
    followNotices(WorkspaceArea::storyboard);
    // Also draws the loading state, so the panel is complete while the list is still being read.
    render();
}

// Builds the title row and keeps pointers to the widgets that change later: render() updates the
// count, the template button and the save button, and restyle() colours the others from the theme.
QWidget *StoryboardGenerationPanel::buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(storyboardTile(52));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new PlainLabel(u"分镜生成"_s);
    title->setObjectName(u"storyboardTitle"_s);
    ui::setRole(title, "dialogTitle"_L1);
    titles->addWidget(title);
    m_count = new PlainLabel;
    m_count->setObjectName(u"storyboardCount"_s);
    ui::setRole(m_count, "dialogMessage"_L1);
    titles->addWidget(m_count);
    row->addLayout(titles);
    // The buttons keep to the right and wrap under one another when the panel is narrow.
    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(buttons, 12, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setAlignment(Qt::AlignRight);
    row->addWidget(buttons, 1);

    auto *generate = new QPushButton(u"分镜生成"_s);
    generate->setObjectName(u"storyboardGenerateButton"_s);
    generate->setIcon(glyphIcon(Glyph::sparkles, Qt::white, 18));
    generate->setIconSize(QSize(18, 18));
    generate->setFixedHeight(40);
    generate->setCursor(Qt::PointingHandCursor);
    // A slot cannot await, so the coroutine is started on its own; the same holds for the other
    // buttons here.
    connect(generate, &QPushButton::clicked, this, [this] { startDetached(_showGenerateDialog()); });
    flow->addWidget(generate);

    // Its colour is left to render(), because it depends on whether a template is chosen.
    m_templateButton = new HeaderButton(u"提示词模板"_s, Glyph::textSnippet, false);
    m_templateButton->setObjectName(u"storyboardTemplateButton"_s);
    connect(m_templateButton, &QAbstractButton::clicked, this,
            [this] { startDetached(_showStoryboardTemplateSelector()); });
    flow->addWidget(m_templateButton);

    m_saveChoice = new QToolButton;
    m_saveChoice->setObjectName(u"saveTemplateChoiceButton"_s);
    m_saveChoice->setIconSize(QSize(22, 22));
    m_saveChoice->setFixedSize(40, 40);
    m_saveChoice->setCursor(Qt::PointingHandCursor);
    m_saveChoice->setToolTip(u"保存模板选择"_s);
    m_saveChoice->setAccessibleName(m_saveChoice->toolTip());
    ui::setRole(m_saveChoice, "iconButton"_L1);
    connect(m_saveChoice, &QToolButton::clicked, this, [this] { startDetached(_saveSelectedTemplate()); });
    flow->addWidget(m_saveChoice);

    auto *add = new HeaderButton(u"增加分镜"_s, Glyph::plus, true);
    add->setObjectName(u"addStoryboardButton"_s);
    m_addButton = add;
    connect(add, &QAbstractButton::clicked, this, [this] { startDetached(_addStoryboard()); });
    flow->addWidget(add);

    auto *clear = new HeaderButton(u"删除所有"_s, Glyph::broom, true);
    clear->setObjectName(u"clearStoryboardsButton"_s);
    m_clearButton = clear;
    connect(clear, &QAbstractButton::clicked, this, [this] { startDetached(_clearAllStoryboards()); });
    flow->addWidget(clear);
    return header;
}

QWidget *StoryboardGenerationPanel::buildEmptyState()
{
    auto *empty = new QWidget;
    empty->setObjectName(u"storyboardEmptyState"_s);
    auto *column = new QVBoxLayout(empty);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    // Left without a picture here: restyle() paints it in the theme's colours, and fitToHeight()
    // hides it when the panel is too short.
    m_emptyTile = new QLabel;
    m_emptyTile->setFixedSize(120, 120);
    column->addWidget(m_emptyTile, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *headline = new PlainLabel(u"暂无分镜"_s);
    headline->setObjectName(u"storyboardEmptyTitle"_s);
    headline->setAlignment(Qt::AlignCenter);
    ui::setRole(headline, "heading"_L1);
    column->addWidget(headline);
    auto *hint = new PlainLabel(u"点击右上角\"分镜生成\"按钮开始生成"_s);
    hint->setObjectName(u"storyboardEmptyHint"_s);
    hint->setAlignment(Qt::AlignCenter);
    ui::setRole(hint, "dialogMessage"_L1);
    column->addWidget(hint);
    column->addStretch(1);
    return empty;
}

int StoryboardGenerationPanel::generationsRunning() const
{
    // The jobs object keeps this number, so a panel opened while a generation is already running
    // reports it too.
    return m_app.workspaceJobs().storyboardGenerations();
}

void StoryboardGenerationPanel::resizeEvent(QResizeEvent *event)
{
    WorkspacePanel::resizeEvent(event);
    fitToHeight();
}

bool StoryboardGenerationPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Once per turn: measuring the header and the strip is not free, and requests come in bursts.
    if (watched == m_strip && event->type() == QEvent::LayoutRequest && !m_fitPending) {
        m_fitPending = true;
        // The panel is the timer's context, so the call is dropped if the panel is destroyed
        // first. The flag is cleared before measuring, so a layout request caused by the fit
        // itself can schedule another pass.
        QTimer::singleShot(0, this, [this] {
            m_fitPending = false;
            fitToHeight();
        });
    }
    return WorkspacePanel::eventFilter(watched, event);
}

// Decides how the strip and the empty state share the panel's height. The empty state is the
// measure even while cards are shown, so the strip keeps its form when shots come and go. The
// strip wraps if there is room, is cut to one scrolling row if not, and the picture is dropped
// last.
void StoryboardGenerationPanel::fitToHeight()
{
    // The page margins take 28 pixels on each side: a panel 1000 wide leaves 944.
    const int width = qMax(1, this->width() - 56);
    // 56 is the top and bottom margin together, and 40 the two 20-pixel gaps around the strip.
    // Both must follow the constructor if its margins or spacings change.
    const int fixed = 56 + m_header->heightForWidth(width) + 40;
    const int wrapped = m_strip->heightForWidth(width);
    const int rowWidth = m_strip->oneRowWidth();
    // The empty state whole (its picture too) below the strip.
    const int need = m_empty->sizeHint().height() + (m_emptyTile->isVisibleTo(m_empty) ? 0 : 136);
    // With 148 fixed, a wrapped strip of 120 and a need of 260, a height of 700 leaves 432 and the
    // strip wraps; a height of 500 leaves 232 and it is cut to one row. When the chips already fit
    // in one row, compacting would gain nothing. While the picture is hidden, need includes an
    // allowance of 136 for it, so that hiding it does not by itself make room to show it again.
    const bool compact = height() - fixed - wrapped < need && rowWidth > width;
    // A minimum wider than the viewport makes the area scroll sideways; zero lets the strip shrink
    // and wrap again.
    m_strip->setMinimumWidth(compact ? rowWidth : 0);
    // The scroll bar takes its height from the area, so it is added on top of the row.
    const int bar = compact ? m_stripArea->horizontalScrollBar()->sizeHint().height() : 0;
    m_stripArea->setFixedHeight((compact ? m_strip->heightForWidth(rowWidth) : wrapped) + bar);
    // Still too short: the empty state keeps its words and drops its picture.
    const int body = height() - fixed - m_stripArea->height();
    // body is taken after the strip area got its new height, so the picture goes only if
    // compacting was not enough.
    m_emptyTile->setVisible(body >= need);
}

// Renews the icons, the pixmap and the button colours that hold theme colours of their own and
// would otherwise keep the old ones. render() calls it when the theme's id differs from the one
// last drawn.
void StoryboardGenerationPanel::restyle()
{
    const AnimeColorScheme colors = ui::themeColors();
    m_addButton->setColor(colors.primary);
    m_clearButton->setColor(colors.accent);
    m_saveChoice->setIcon(glyphIcon(Glyph::save, colors.secondary, 22));
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels, 240 by 240 at a ratio of 2. With the ratio set before
    // painting, the coordinates below stay in the 120-unit square.
    QPixmap pixmap(QSize(120, 120) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.cardBg);
    p.drawRoundedRect(QRectF(0, 0, 120, 120), 24, 24);
    p.drawPixmap(30, 30, glyphPixmap(Glyph::storyboard, QColor(255, 255, 255, 77), 60, ratio));
    // Painting must end before the pixmap is handed to the label.
    p.end();
    m_emptyTile->setPixmap(pixmap);
    m_strip->restyle();
    for (StoryboardShotCard *card : m_list->findChildren<StoryboardShotCard *>())
        card->restyle();
}

// Brings the widgets in line with the current state. It can be called at any time after
// construction, and calling it again without a change is harmless to the user's view.
void StoryboardGenerationPanel::render()
{
    // A theme chosen on the settings page over the workspace shows here at once.
    if (m_themeId != m_app.theme().themeId()) {
        m_themeId = m_app.theme().themeId();
        restyle();
    }
    const AnimeColorScheme colors = ui::themeColors();
    const StoryboardEntries &shots = m_board.shots();
    const bool loading = m_board.isReading();
    // No count before the stored list is read: "0个分镜" would say there is none.
    const QString count = loading ? u"分镜列表"_s : u"分镜列表（"_s + QString::number(shots.size()) + u"个分镜）"_s;
    // Setting the text only when it differs avoids a needless layout pass.
    if (m_count->text() != count)
        m_count->setText(count);
    // One chosen template, image or video, is enough to highlight the button and offer the save
    // button.
    const bool chosen = _selectedImageTemplate || _selectedVideoTemplate;
    m_templateButton->setColor(chosen ? colors.secondary : QColor(255, 255, 255, 150));
    m_saveChoice->setVisible(chosen);
    m_strip->render();

    m_loading->setVisible(loading);
    m_empty->setVisible(!loading && shots.isEmpty());
    m_list->setVisible(!loading && !shots.isEmpty());
    // The cards are left alone during a read. The store's changed signal brings the panel back
    // here when the list is in.
    if (loading)
        return;
    // Cards are matched to shots by id, not by position. The first callback connects a card's
    // signals and the second gives it the shot's current data.
    m_list->sync<StoryboardShotCard>(
        shots, &Shot::id,
        [this](StoryboardShotCard *card) {
            connect(card, &StoryboardShotCard::promptEdited, this, &StoryboardGenerationPanel::editPrompt);
            connect(card, &StoryboardShotCard::modePressed, this, &StoryboardGenerationPanel::pressMode);
            connect(card, &StoryboardShotCard::heightDragged, this, &StoryboardGenerationPanel::dragHeight);
            connect(card, &StoryboardShotCard::deleteRequested, this,
                    [this](quint64 id) { startDetached(_deleteStoryboard(id)); });
            connect(card, &StoryboardShotCard::generateRequested, this, &StoryboardGenerationPanel::generate);
            connect(card, &StoryboardShotCard::playRequested, this, &StoryboardGenerationPanel::playClip);
            connect(card, &StoryboardShotCard::clipMenuRequested, this, &StoryboardGenerationPanel::showClipMenu);
        },
        [&jobs = std::as_const(m_app.workspaceJobs())](StoryboardShotCard *card, const Shot &shot) {
            // Busy refers to the mode the card is in: a shot being filmed is not busy while it
            // shows its image side, and the other way round.
            const bool busy = shot.record.imageMode ? jobs.isDrawingShot(shot.id) : jobs.isFilmingShot(shot.id);
            card->setShot(shot.id, shot.record, busy);
        },
        m_app.sessionThumbnails(), m_app.pictures());
}

// Common path for edits of a single shot: the edit runs inside the store on the shot with this id.
// The result is false, and nothing is redrawn, when the store no longer has that shot. Callers
// pass redraw as false when the card already shows the new value.
bool StoryboardGenerationPanel::change(quint64 id, const std::function<void(StoryboardShot &)> &edit, bool redraw)
{
    m_changing = true;
    const bool found = m_board.updateShot(id, edit);
    m_changing = false;
    if (found && redraw)
        render();
    return found;
}

void StoryboardGenerationPanel::_loadPromptTemplates()
{
    try {
        const LegacyTemplateMap::Categories read =
            LegacyTemplateMap::read(m_app.preferences(), {u"image"_s, u"video"_s});
        // The results are taken by position, so they must stay in the order of the names requested
        // above. If the read throws, both maps keep what they held before.
        _imageTemplates = read[0].second;
        _videoTemplates = read[1].second;
    } catch (const std::exception &e) {
        m_app.log().error(u"加载提示词模板失败"_s, errorText(e));
    }
}

void StoryboardGenerationPanel::_loadSelectedTemplate()
{
    // Ties the two chosen template names to their stored settings and supplies the wording for a
    // failed load, a failed save and a successful one.
    m_choices = new BoundSettings(
        m_app.preferences(), m_app.log(), BoundSettings::Mode::atOnce,
        {.loadFailed = u"加载保存的模板选择失败"_s,
         .saveFailed = u"保存模板选择失败"_s,
         .refused = {.text = u"保存模板选择失败: "_s, .color = ToastColor::red},
         .saved = u"保存模板选择"_s,
         .savedDetails =
             [this] {
                 // Built when the callback runs, so the log names the templates chosen at that
                 // time.
                 return u"图片: "_s + choiceText(_selectedImageTemplate) + u", 视频: "_s +
                        choiceText(_selectedVideoTemplate);
             },
         .savedMessage = {.text = u"模板选择已保存"_s, .color = ToastColor::primary, .duration = 2s}},
        this, [this] { return isShown(); }, this);
    // An empty name is no choice, and no choice removes the key.
    const auto choice = [](std::optional<QString> &chosen) {
        // Getter and setter refer to the panel's member itself, not to a copy. No choice is read
        // as an empty string, and an empty string is written back as no choice.
        return BoundSettings::Control<QString>{
            [&chosen] { return chosen.value_or(QString()); },
            [&chosen](const QString &name) { chosen = name.isEmpty() ? std::nullopt : std::optional(name); }};
    };
    m_choices->bind(settings::storyboardImageTemplate, choice(_selectedImageTemplate), {.removeWhenEmpty = true});
    m_choices->bind(settings::storyboardVideoTemplate, choice(_selectedVideoTemplate), {.removeWhenEmpty = true});
    // Both settings must be bound before this load. The constructor runs it ahead of its first
    // render(), which needs the choices for the header.
    m_choices->load();
}

// Waits until the store is no longer reading and tells whether the caller may go on. It gives
// false when the panel was hidden or destroyed during the wait, or the store is gone; with no read
// under way it does not wait at all.
QCoro::Task<bool> StoryboardGenerationPanel::listIsIn()
{
    QPointer<StoryboardGenerationPanel> self(this);
    QPointer<StoryboardStore> board(&m_board);
    // A loop, because changed can also be emitted while the read is still running.
    while (board && board->isReading()) {
        co_await awaitSignal(board.data(), &StoryboardStore::changed);
        if (!self || !self->isShown())
            co_return false;
    }
    if (!board || !self)
        co_return false;
    co_return self->isShown();
}

QCoro::Task<> StoryboardGenerationPanel::_addStoryboard()
{
    // Pressed while the stored list is read: the shot joins that list, numbered after its shots.
    if (!co_await listIsIn())
        co_return;
    // A true result above means the panel and the store still exist, so members may be used again.
    m_changing = true;
    // The size is read after the wait: with four shots in the list, the new one is created with 5.
    m_board.addShot(StoryboardShot::added(m_board.shots().size() + 1));
    m_changing = false;
    render();
}

QCoro::Task<> StoryboardGenerationPanel::_deleteStoryboard(quint64 id)
{
    QPointer<StoryboardGenerationPanel> self(this);
    const bool confirmed = co_await confirm(this, u"确认删除"_s, u"确定要删除这个分镜吗？"_s, u"删除"_s,
                                            {.variant = "accent"_L1, .icon = Glyph::warning});
    // The panel can be destroyed while the dialog is open, so no member is touched before this
    // check.
    ORV_GUARD(self);
    if (!confirmed)
        co_return;
    // The shot the dialog was opened for, wherever it is now; a generation may have replaced it.
    m_changing = true;
    const qsizetype removed = m_board.removeShots({id});
    m_changing = false;
    // Zero means the shot had already gone, which leaves nothing to redraw for this deletion.
    if (removed > 0)
        render();
}

QCoro::Task<> StoryboardGenerationPanel::_clearAllStoryboards()
{
    if (!co_await listIsIn())
        co_return;
    // Checked only after the list is in, as an unread list would look empty too.
    if (m_board.shots().isEmpty()) {
        Toast::show(this, u"没有可删除的分镜"_s, ToastColor::orange);
        co_return;
    }
    // Ids are copied before asking. If three shots are counted and a fourth is added while the
    // dialog is open, the three go and the fourth stays.
    QList<quint64> counted;
    for (const Shot &shot : m_board.shots())
        counted.append(shot.id);
    QPointer<StoryboardGenerationPanel> self(this);
    const bool confirmed = co_await confirm(
        this, u"确认删除"_s, u"确定要删除所有 "_s + QString::number(counted.size()) + u" 个分镜吗？此操作不可恢复。"_s,
        u"确认删除"_s, {.variant = "accent"_L1, .icon = Glyph::warning});
    ORV_GUARD(self);
    if (!confirmed)
        co_return;
    // The shots the user was asked about; none that came in meanwhile.
    m_changing = true;
    const qsizetype removed = m_board.removeShots(counted);
    m_changing = false;
    // Drawn even if nothing was removed, so the message below appears over the current list.
    render();
    if (removed == 0) {
        // A generation replaced them while the dialog was open: nothing of what was asked is left.
        Toast::show(this, u"分镜已更新，未删除任何分镜"_s);
        co_return;
    }
    // Reached when at least one of the counted shots was removed.
    m_app.log().action(u"删除所有分镜"_s);
    Toast::show(this, u"已删除所有分镜"_s, ToastColor::primary);
}

// Stores the text under the prompt that image selects; the other prompt stays as it is.
void StoryboardGenerationPanel::editPrompt(quint64 id, bool image, const QString &text)
{
    // The editor shows the text already: nothing to draw.
    change(
        id, [&](StoryboardShot &shot) { (image ? shot.imagePrompt : shot.videoPrompt) = text; }, false);
}

void StoryboardGenerationPanel::pressMode(quint64 id, bool imageMode)
{
    // Saved on every press, also when the mode stays.
    change(id, [&](StoryboardShot &shot) { shot.imageMode = imageMode; });
}

void StoryboardGenerationPanel::dragHeight(quint64 id, double delta)
{
    // Image and video modes each keep a height, and the drag applies to the one in use. The delta
    // is added to the stored height, so the steps of one drag build on each other.
    change(id, [&](StoryboardShot &shot) {
        double &height = shot.imageMode ? shot.imageHeight : shot.videoHeight;
        height = storyboard::draggedHeight(height, delta);
    });
}

void StoryboardGenerationPanel::playClip(quint64, const QString &clip)
{
    m_app.log().action(u"使用播放器播放视频"_s);
    // Text with a scheme separator is taken as a URL, anything else as a local path. The
    // distinction matters for a path such as C:/a.mp4, where a plain QUrl would read the drive
    // letter as a scheme.
    const QUrl url = clip.contains(u"://"_s) ? QUrl(clip) : QUrl::fromLocalFile(clip);
    // A refusal is both logged and shown, with the clip named in each.
    if (!m_app.desktop().openUrl(url)) {
        m_app.log().error(u"打开视频失败"_s, clip);
        Toast::show(this, u"打开视频失败: "_s + clip, ToastColor::accent);
    }
}

void StoryboardGenerationPanel::showClipMenu(quint64 id, const QString &clip, const QPoint &globalPos)
{
    // The entries run after this function has returned, so they hold a guarded pointer to the
    // panel and their own copies of the id and the clip.
    const QPointer<StoryboardGenerationPanel> self(this);
    const AnimeColorScheme colors = ui::themeColors();
    QList<ui::MenuEntry> entries{
        {Glyph::play, colors.primary, u"使用播放器播放"_s, u"playInPlayer"_s, [self, id, clip] {
             if (self)
                 self->playClip(id, clip);
         }}};
    // Only a saved copy has a folder to show.
    if (!clip.contains(u"://"_s))
        entries.append({Glyph::folderOpen, colors.accent, u"查看视频所在地址"_s, u"showInFolder"_s, [self, clip] {
                            if (self)
                                videoactions::showInFolder(self, self->m_app.desktop(), clip);
                        }});
    ui::popupDeferredMenu(this, globalPos, entries, "storyboardClipMenu");
}

QCoro::Task<> StoryboardGenerationPanel::_showGenerateDialog()
{
    QPointer<StoryboardGenerationPanel> self(this);
    QPointer<StoryboardScriptDialog> dialog = new StoryboardScriptDialog(this, m_app.apiConfig());
    const int result = co_await awaitDialog(dialog.data());
    // The script is copied out before the dialog is deleted. The dialog is a child of the panel,
    // so its pointer is null if the panel was destroyed meanwhile.
    const QString script = dialog ? dialog->script() : QString();
    if (dialog)
        dialog->deleteLater();
    ORV_GUARD(self);
    // The job runs in the app's workspace jobs and is not awaited here, so it does not depend on
    // this panel staying open.
    if (result == QDialog::Accepted)
        m_app.workspaceJobs().generateStoryboard(script);
}

void StoryboardGenerationPanel::generate(quint64 id, bool image)
{
    const Shot *shot = m_board.findShot(id);
    // Only a second video asks first; images, and shots without a running video, go straight to
    // the jobs.
    if (!image && shot && shot->record.videoRunning) {
        startDetached(_generateAnotherVideo(id));
        return;
    }
    WorkspaceJobs &jobs = m_app.workspaceJobs();
    // Redraws at once when the job reports true, so the card shows its busy state without waiting
    // for a signal.
    if (image ? jobs.drawShot(id) : jobs.filmShot(id))
        render();
}

QCoro::Task<> StoryboardGenerationPanel::_generateAnotherVideo(quint64 id)
{
    QPointer<StoryboardGenerationPanel> self(this);
    // Every job is paid: a second one for the shot is bought only when the user says so.
    const bool confirmed = co_await confirm(
        this, u"视频任务进行中"_s,
        u"这个分镜的视频任务还在生成中。再次生成会提交一个新的视频任务，并另外计费。确定要再生成一个吗？"_s,
        u"再生成一个"_s, {.icon = Glyph::warning});
    ORV_PANEL_GUARD(self);
    // The shot is looked up again by id, because the list may have changed while the question was
    // open.
    if (confirmed && m_app.workspaceJobs().filmShot(id))
        render();
}

QCoro::Task<> StoryboardGenerationPanel::_showStoryboardTemplateSelector()
{
    QPointer<StoryboardGenerationPanel> self(this);
    StoryboardTemplateDialogOptions options;
    options.imageTemplateName = _selectedImageTemplate;
    options.videoTemplateName = _selectedVideoTemplate;
    // Called by the dialog with both choices together. The header is redrawn before the save
    // starts, so the user sees the choice without waiting for it.
    options.onSelect = [self](std::optional<QString> image, std::optional<QString> video) {
        if (!self)
            return;
        self->_selectedImageTemplate = std::move(image);
        self->_selectedVideoTemplate = std::move(video);
        self->render();
        startDetached(self->_saveSelectedTemplate());
    };
    // Reloads the template maps after they were edited in the dialog; the chosen names are not
    // touched.
    options.onTemplatesChanged = [self] {
        if (self)
            self->_loadPromptTemplates();
    };
    QPointer<PromptTemplateManagerDialog> dialog =
        new PromptTemplateManagerDialog(this, m_app.preferences(), std::move(options));
    // Nothing of the panel is used after this wait, so only the dialog's own pointer needs
    // checking.
    co_await awaitDialog(dialog.data());
    if (dialog)
        dialog->deleteLater();
}

QCoro::Task<> StoryboardGenerationPanel::_saveSelectedTemplate()
{
    QPointer<StoryboardGenerationPanel> self(this);
    // Stores the choices through the bindings made in _loadSelectedTemplate(), which also hold the
    // messages for success and failure. Both the save button and a selection in the dialog lead
    // here.
    const bool saved = co_await m_choices->save();
    ORV_GUARD(self);
    // The choice the store holds is the one shown.
    if (!saved)
        render();
}

} // namespace orv
