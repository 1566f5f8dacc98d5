/*
 * Shows the workspace's characters as cards and turns the signals of cards and header into calls
 * on the workspace state and the workspace jobs. Changes in the state, the jobs, the templates or
 * the theme come back through one coalescer that calls render(), which reads everything afresh; a
 * handler that has just started a job calls render() itself. The panel's own data is the reference
 * style, an image path and a prompt text, which stored settings load and save. Cards and handlers
 * refer to a character by record id, because its position or the record itself can change while a
 * dialog is open.
 */
#include "views/workspace/character_generation_panel.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "services/workspace/workspace_jobs.h"
#include "services/workspace/workspace_rules.h"
#include "views/kit/accent_button.h"
#include "views/kit/bound_settings.h"
#include "views/kit/card_list.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/field_text.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/refresh_coalescer.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/workspace/generation_header.h"
#include "views/workspace/link_button.h"
#include "views/workspace/no_script_notice.h"
#include "views/workspace/reference_style_block.h"
#include "views/workspace/template_choice.h"
#include "views/workspace/workspace_character_card.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

constexpr RecordKind kKind = RecordKind::character;
// White at alpha 153 of 255, exactly 60%: the colour of the style button while no reference image
// is set.
const QColor kDim(255, 255, 255, 153);
constexpr std::chrono::milliseconds kShort{2000};

// A missing key and a value without a text form both give an empty string, so callers have a
// single case to test.
QString field(const Json &record, const char *key)
{
    const auto it = record.find(key);
    return it == record.end() ? QString() : workspace::textForm(*it).value_or(QString());
}

} // namespace

// The coalescer's callback runs render(), which uses header, list and style block pointers that
// have no initial value. The body therefore creates all of these before it connects a signal to
// the coalescer.
CharacterGenerationPanel::CharacterGenerationPanel(AppContext &app, QWidget *parent)
    : WorkspacePanel(app, parent), m_refresh(new RefreshCoalescer([this] { render(); }, this)),
      m_templates(
          new TemplateChoice(app, {u"character"_s, &settings::characterSelectedTemplate, ToastColor::secondary}, this))
{
    setObjectName(u"characterGenerationPanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    m_header = new GenerationHeader(buildTitle(), m_templates, [] { return ui::themeColors().accent; });
    m_header->setTapWhenDisabled(true);
    m_styleButton = new LinkButton(Glyph::palette, u"参考风格"_s, kDim);
    m_styleButton->setObjectName(u"referenceStyleButton"_s);
    connect(m_styleButton, &QAbstractButton::clicked, this, [this] {
        m_showStyle = !m_showStyle;
        render();
    });
    m_header->addExtra(m_styleButton);
    connect(m_header, &GenerationHeader::generateRequested, this, [this] {
        // Shown busy at once, not at the end of the turn.
        if (m_app.workspaceJobs().makeList(kKind, m_templates->templateText()))
            render();
    });
    connect(m_header, &GenerationHeader::noScriptTapped, this, [this] { startDetached(showNoScriptNotice(this)); });
    column->addWidget(m_header);

    m_style = new ReferenceStyleBlock(m_app.pictures());
    m_style->hide();
    connect(m_style, &ReferenceStyleBlock::closeRequested, this, [this] {
        m_showStyle = false;
        render();
    });
    connect(m_style, &ReferenceStyleBlock::pickRequested, this, [this] { startDetached(pickReferenceStyleImage()); });
    connect(m_style, &ReferenceStyleBlock::promptEdited, this, [this] {
        // saveReferenceStyle() yields a bool, while a detached task yields nothing, so this small
        // coroutine awaits it and drops the result. The task goes in as a parameter, which the
        // coroutine frame keeps; a capture would die with the temporary lambda at the first
        // suspension.
        startDetached([](QCoro::Task<bool> save) -> QCoro::Task<> { co_await std::move(save); }(saveReferenceStyle()));
    });
    column->addWidget(m_style);

    m_empty = new QWidget;
    m_empty->setObjectName(u"charactersEmpty"_s);
    auto *empty = new QVBoxLayout(m_empty);
    // One part of stretch above and two below put the hint in the upper third: of 300 spare
    // pixels, 100 go above it and 200 below.
    empty->addStretch(1);
    empty->addWidget(glyphLabel(Glyph::group, QColor(255, 255, 255, 60), 80, this));
    m_emptyText = new PlainLabel;
    m_emptyText->setObjectName(u"charactersEmptyText"_s);
    m_emptyText->setAlignment(Qt::AlignCenter);
    ui::setRole(m_emptyText, "dialogMessage"_L1);
    empty->addWidget(m_emptyText);
    empty->addStretch(2);
    column->addWidget(m_empty, 1);

    m_list = new CardList;
    m_list->setObjectName(u"characterCards"_s);
    m_list->setAccessibleName(u"角色列表"_s);
    // Tall cards: the first frame makes only those a screen shows.
    m_list->setFirstCards(3);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->widget()->setAutoFillBackground(false);
    // Has the same stretch as the empty notice, since render() shows exactly one of the two and
    // that one fills the rest of the column.
    column->addWidget(m_list, 1);

    m_templates->loadTemplates();
    m_templates->loadSelected();
    // Needs the style block made above, because it binds that block's prompt editor.
    loadReferenceStyle();
    WorkspaceState &ws = m_app.workspace();
    connect(&ws, &WorkspaceState::changed, m_refresh, &RefreshCoalescer::request);
    connect(&m_app.workspaceJobs(), &WorkspaceJobs::changed, m_refresh, &RefreshCoalescer::request);
    followNotices(WorkspaceArea::characters);
    // The state reports a failed save to whoever listens, so a panel that is not on show keeps
    // quiet.
    connect(&ws, &WorkspaceState::saveFailed, this, [this](const QString &error) {
        if (isShown())
            Toast::show(this, u"保存角色失败: "_s + error, ToastColor::red);
    });
    connect(m_templates, &TemplateChoice::changed, m_refresh, &RefreshCoalescer::request);
    connect(&m_app.theme(), &ThemeManager::changed, m_refresh, &RefreshCoalescer::request);
    // Fills the panel directly for the first time; changes made by the loading calls above, before
    // the signals were connected, are picked up here too.
    render();
}

QWidget *CharacterGenerationPanel::buildTitle()
{
    auto *title = new QWidget;
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(ui::themedGlyphLabel(Glyph::person, &AnimeColorScheme::accent, 24));
    auto *text = new PlainLabel(u"角色生成"_s);
    text->setObjectName(u"panelTitle"_s);
    ui::setRole(text, "dialogTitle"_L1);
    row->addWidget(text);
    return title;
}

bool CharacterGenerationPanel::isGenerating() const
{
    return m_app.workspaceJobs().isListing(kKind);
}

bool CharacterGenerationPanel::isGeneratingImage(RecordId id) const
{
    return m_app.workspaceJobs().isDrawing(kKind, id);
}

bool CharacterGenerationPanel::isRegistering(RecordId id) const
{
    return m_app.workspaceJobs().isRegistering(id);
}

// The cast holds because render() fills this list with WorkspaceCharacterCard. Callers must expect
// null when no card exists for the id.
WorkspaceCharacterCard *CharacterGenerationPanel::cardFor(RecordId id) const
{
    return static_cast<WorkspaceCharacterCard *>(m_list->cardFor(id.key()));
}

// Takes nothing from the signal that led here and rereads state and jobs, so several changes
// merged into one call lose nothing.
void CharacterGenerationPanel::render()
{
    const bool script = m_app.workspace().hasScript();
    const WorkspaceJobs &jobs = m_app.workspaceJobs();
    m_header->setState(script, jobs.isListing(kKind));
    m_styleButton->setColor(m_styleImagePath.isEmpty() ? kDim : ui::themeColors().primary);
    m_style->setVisible(m_showStyle);
    m_style->setImagePath(m_styleImagePath);

    const WorkspaceRecords &records = m_app.workspace().characters();
    m_empty->setVisible(records.isEmpty());
    m_list->setVisible(!records.isEmpty());
    const QString hint = script ? u"点击\"根据剧本生成\"来创建角色"_s : u"请先在剧本生成中生成剧本"_s;
    // Set only when the hint differs, as most calls come from changes that leave it alone.
    if (m_emptyText->text() != hint)
        m_emptyText->setText(hint);
    // Cards are matched to records by id key, so a card stays with its character when others are
    // added or removed. Signals are connected in the callback that sets a card up, not in the one
    // that hands over the record: connecting there would add another connection at each render and
    // deliver one click several times.
    m_list->sync<WorkspaceCharacterCard>(
        records, [](const WorkspaceRecord &r) { return r.id.key(); },
        [this](WorkspaceCharacterCard *card) {
            connect(card, &WorkspaceCharacterCard::promptEdited, this, &CharacterGenerationPanel::editPrompt);
            connect(card, &WorkspaceCharacterCard::generateImageRequested, this,
                    &CharacterGenerationPanel::generateCharacterImage);
            connect(card, &WorkspaceCharacterCard::uploadImageRequested, this,
                    [this](RecordId id) { startDetached(uploadCharacterImage(id)); });
            // Registration can be turned down by the jobs; the extra render shows the card busy at
            // once when it was accepted.
            connect(card, &WorkspaceCharacterCard::createRequested, this, [this](RecordId id) {
                if (m_app.workspaceJobs().registerCharacter(id))
                    render();
            });
            connect(card, &WorkspaceCharacterCard::deleteRequested, this,
                    [this](RecordId id) { startDetached(showDeleteCharacterDialog(id)); });
            connect(card, &WorkspaceCharacterCard::codeCopyRequested, this, &CharacterGenerationPanel::copyCode);
        },
        [&jobs](WorkspaceCharacterCard *card, const WorkspaceRecord &record) {
            card->setRecord(record, {.drawing = jobs.isDrawing(kKind, record.id),
                                     .choosing = jobs.isChoosingPicture(record.id),
                                     .registering = jobs.isRegistering(record.id)});
        },
        m_app.pictures());
}

// Works on a copy of the whole record and replaces one key, so the character's other fields
// survive the update. An edit that arrives after the record was deleted is dropped.
void CharacterGenerationPanel::editPrompt(RecordId id, const QString &text)
{
    WorkspaceState &ws = m_app.workspace();
    const WorkspaceRecord *record = ws.find(kKind, id);
    if (!record)
        return;
    Json changed = record->json();
    changed["imagePrompt"] = toStd(text);
    ws.update(kKind, id, std::move(changed));
}

void CharacterGenerationPanel::copyCode(RecordId id)
{
    const WorkspaceRecord *record = m_app.workspace().find(kKind, id);
    if (!record)
        return;
    // The copied text is the code with an @ in front: a code of abc gives @abc on the clipboard
    // and in the toast.
    const QString text = u"@"_s + field(record->json(), "characterCode");
    m_app.desktop().setClipboardText(text);
    Toast::show(this, u"已复制: "_s + text, ToastColor::primary, kShort);
}

QCoro::Task<> CharacterGenerationPanel::showDeleteCharacterDialog(RecordId id)
{
    const WorkspaceRecord *record = m_app.workspace().find(kKind, id);
    if (!record)
        co_return;
    // Copied out before the dialog opens: the record pointer must not be used after the await,
    // since the state may have changed by then.
    QString name = field(record->json(), "name");
    if (name.isEmpty())
        name = u"未命名"_s;
    QPointer<CharacterGenerationPanel> self(this);
    const bool yes = co_await confirm(this, u"确认删除"_s, u"是否确认删除角色\""_s + name + u"\"？"_s, u"确认删除"_s,
                                      {.variant = "accent"_L1});
    ORV_PANEL_GUARD(self);
    if (!yes)
        co_return;
    // The record the dialog was opened for, wherever it is now; nothing when it went meanwhile.
    WorkspaceState &ws = m_app.workspace();
    // Looked up before the removal, because the log line gives the position and the id has none
    // afterwards.
    const qsizetype index = ws.indexOf(kKind, id);
    if (index < 0)
        co_return;
    ws.remove(kKind, id);
    m_app.log().action(u"删除角色"_s, u"索引: "_s + QString::number(index));
    Toast::show(this, u"角色已删除"_s, ToastColor::primary, kShort);
}

// Does nothing for a record that has gone, or while its picture is being drawn or it is being
// registered, so one character has no two such jobs started from here.
void CharacterGenerationPanel::generateCharacterImage(RecordId id)
{
    WorkspaceJobs &jobs = m_app.workspaceJobs();
    const WorkspaceRecord *record = m_app.workspace().find(kKind, id);
    if (!record || jobs.isDrawing(kKind, id) || jobs.isRegistering(id))
        return;
    // The editor's text, which every keystroke has stored in the record.
    const WorkspaceCharacterCard *card = cardFor(id);
    // Without a card for this id, the stored prompt is used instead. Either text is trimmed, so a
    // prompt of blanks counts as empty and gets the toast.
    const QString prompt =
        (card ? card->promptEditor()->toPlainText() : field(record->json(), "imagePrompt")).trimmed();
    if (prompt.isEmpty()) {
        Toast::show(this, u"请输入图片提示词"_s, ToastColor::accent);
        return;
    }
    // The reference style travels with each request as it stands now, so a later change of style
    // does not need the cards to be touched.
    if (jobs.drawPicture(kKind, id, prompt, {m_styleImagePath, m_style->promptEditor()->toPlainText()}))
        render();
}

QCoro::Task<> CharacterGenerationPanel::uploadCharacterImage(RecordId id)
{
    // The code a registration brings is made from the picture it uploads.
    if (m_app.workspaceJobs().isRegistering(id))
        co_return;
    // The panel may go during the delay; the guard has to come before m_app is read again.
    QPointer<CharacterGenerationPanel> self(this);
    co_await delay(timings().imageMenuDelay); // the menu has closed first
    ORV_PANEL_GUARD(self);
    m_app.workspaceJobs().choosePicture(id);
}

// Binds the two style settings to the panel through a getter, read when saving, and a setter,
// called with the stored value. The setters decide what is accepted, so a stored value need not
// end up in the panel.
void CharacterGenerationPanel::loadReferenceStyle()
{
    m_styleStored = new BoundSettings(
        m_app.preferences(), m_app.log(), BoundSettings::Mode::atOnce,
        {.loadFailed = u"加载参考风格设置失败"_s,
         .saveFailed = u"保存参考风格设置失败"_s,
         .refused = {.text = u"保存参考风格设置失败: "_s, .color = ToastColor::red}},
        this, [this] { return isShown(); }, this);
    // A style image that has gone is not taken; the next save removes it.
    m_styleStored->bind(settings::characterReferenceStyleImage,
                        BoundSettings::Control<QString>{[this] { return m_styleImagePath; },
                                                        [this](const QString &path) {
                                                            // A stored path whose file no longer exists becomes
                                                            // empty, which leaves the style button dim and sends
                                                            // no image path with a request.
                                                            m_styleImagePath =
                                                                !path.isEmpty() && QFileInfo::exists(path) ? path
                                                                                                           : QString();
                                                        }},
                        {.removeWhenEmpty = true});
    // No stored prompt leaves the block's starting text; what the user types stays, also when the
    // store refused it.
    QPlainTextEdit *prompt = m_style->promptEditor();
    m_styleStored->bind(settings::characterReferenceStylePrompt,
                        BoundSettings::Control<QString>{[prompt] { return prompt->toPlainText(); },
                                                        [prompt](const QString &text) {
                                                            if (!text.isEmpty())
                                                                ui::setTextIfIdle(prompt, text);
                                                        }},
                        {.keepOnRefusal = true});
    // Runs after both bindings, since loading hands the stored values to the setters registered
    // above.
    m_styleStored->load();
}

QCoro::Task<> CharacterGenerationPanel::pickReferenceStyleImage()
{
    QPointer<CharacterGenerationPanel> self(this);
    // Held apart from the panel because the outcome is logged after the awaits, when the panel,
    // and with it m_app, may no longer be reachable.
    QPointer<LogService> log(&m_app.log());
    try {
        const QStringList chosen = co_await m_app.desktop().chooseImageFiles(QString(), false);
        ORV_PANEL_GUARD(self);
        if (chosen.isEmpty())
            co_return;
        m_styleImagePath = chosen.first();
        // Shows the new image before the save is done; if the store refuses it,
        // saveReferenceStyle() renders again with the stored one.
        render();
        // The await finishes before log is tested, so the test sees whether the service still
        // exists after the save. Only an accepted image is logged as uploaded.
        if (co_await saveReferenceStyle() && log)
            log->action(u"上传参考风格图片"_s, chosen.first());
    } catch (...) {
        // An error can arrive from the chooser or from the save, with the panel already closed, so
        // the log and the panel are each tested on their own.
        const QString error = errorText(std::current_exception());
        if (log)
            log->error(u"上传参考风格图片失败"_s, error);
        if (self && self->isShown())
            Toast::show(self, u"上传图片失败: "_s + error, ToastColor::accent);
    }
}

QCoro::Task<bool> CharacterGenerationPanel::saveReferenceStyle()
{
    // The result is a local value and can be returned even if the panel went during the save; only
    // the render needs it alive.
    QPointer<CharacterGenerationPanel> self(this);
    const bool saved = co_await m_styleStored->save();
    // A refused image is not the panel's style either: the stored one is shown.
    if (!saved && self)
        self->render();
    co_return saved;
}

} // namespace orv
