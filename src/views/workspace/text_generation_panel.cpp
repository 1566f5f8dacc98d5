/*
 * Runs the panels that turn typed text into generated text; a TextPanelSpec supplies the wording,
 * setting keys and template category, so story and script share one implementation. Typing goes
 * into the draft obtained from WorkspaceJobs, and generate() asks that service to write. The
 * result returns through its textWritten signal, is shown by render() and joins the input in a
 * delayed save. Each change restarts the delay; saveNow() writes when it ends, when the panel
 * closes or when it is destroyed.
 */
#include "views/workspace/text_generation_panel.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "platform/unreadable_store_backup.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "services/workspace/workspace_jobs.h"
#include "services/workspace/workspace_state.h"
#include "views/kit/busy_button.h"
#include "views/kit/glass_card.h"
#include "views/kit/painted_text.h"
#include "views/kit/plain_label.h"
#include "views/kit/reading_text.h"
#include "views/kit/refresh_coalescer.h"
#include "views/kit/responsive_input_wrapper.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"
#include "views/kit/toast.h"
#include "views/workspace/link_button.h"
#include "views/workspace/template_choice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// A card's label, in the theme's primary colour.
TintedLabel *sectionLabel(const QString &text)
{
    // The real colour comes from the theme callback; the QColor given here is an invalid one.
    auto *label = new TintedLabel(text, QColor());
    ui::followTheme(label, [label] { label->setColor(ui::themeColors().primary); });
    return label;
}

// The header's square: the panel's emoji on a gradient of the theme's two colours.
class EmojiTile : public QWidget {
public:
    explicit EmojiTile(const QString &emoji) : m_emoji(emoji)
    {
        setFixedSize(52, 52);
        ui::setPaintedText(this, emoji);
        ui::repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The scheme is read at each paint, so a theme change needs only a repaint.
        const AnimeColorScheme s = ui::themeColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, s.primary);
        g.setColorAt(1, s.secondary);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        QFont f = font();
        f.setPixelSize(26);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, m_emoji);
    }

private:
    QString m_emoji;
};

// The workspace state holds the texts until they are written, so a refusal loses nothing; it is
// shown by SaveFailureMessages, on this panel or wherever the user is by then.
QCoro::Task<> writeTexts(WorkspaceState &state, QPointer<LogService> log, const TextPanelSpec *spec, QString input,
                         std::optional<QString> output)
{
    // The write can outlast the panel that started it. It therefore owns its texts, holds the log
    // through a guarded pointer, and needs a spec that stays alive until it ends.
    QList<std::pair<const Setting<QString> *, QString>> texts{{spec->inputKey, input}};
    // Without a result only the input is written, and the output already stored is left alone.
    if (output)
        texts.append({spec->outputKey, *output});
    // The returned optional carries the reason of a failure; an empty one means the texts were
    // stored.
    const std::optional<QString> failure = co_await state.storeTexts(std::move(texts));
    if (!failure) {
        console::print(spec->consoleTag + u"✓ 已保存输入内容"_s);
    } else if (log) {
        log->error(spec->saveError, *failure);
    }
}

} // namespace

// The spec is built on the first call and lives until the program ends, so a reference to it stays
// valid after a panel is gone.
const TextPanelSpec &storyPanelSpec()
{
    static const TextPanelSpec spec{
        .generation = workspace::Generation::story,
        .objectName = "storyGenerationPanel",
        .emoji = u"📖"_s,
        .title = u"故事生成"_s,
        .subtitle = u"AI 帮你完善剧本细节"_s,
        .inputLabel = u"一句话生成剧本"_s,
        .inputHint = u"描述你的故事想法：\n\n• 核心主题\n• 主要情节线\n• 人物性格\n• 情感走向..."_s,
        .generateText = u"生成完整故事"_s,
        .placeholderGlyph = Glyph::book,
        .placeholder = u"生成的故事将显示在这里"_s,
        .inputKey = &settings::storyInput,
        .outputKey = &settings::storyOutput,
        .templateKey = &settings::storySelectedTemplate,
        .category = u"story"_s,
        .highlight = ToastColor::primary,
        .consoleTag = u"[StoryGenerationPanel] "_s,
        .loadError = u"加载故事内容失败"_s,
        .saveError = u"保存故事内容失败"_s,
        .copyAction = u"复制故事全文"_s,
        .emptyInput = u"请先输入一句话生成剧本"_s,
    };
    return spec;
}

// The template category here is the key "video", not the name of the panel. TemplateChoice reads
// its templates by this key, so another value would offer another set.
const TextPanelSpec &scriptPanelSpec()
{
    static const TextPanelSpec spec{
        .generation = workspace::Generation::script,
        .objectName = "scriptGenerationPanel",
        .emoji = u"📝"_s,
        .title = u"剧本生成"_s,
        .subtitle = u"将故事转化为完整的剧本"_s,
        .inputLabel = u"故事原文"_s,
        .inputHint = u"输入故事内容或剧本需求：\n\n• 故事梗概\n• 主要角色\n• 关键情节\n• 场景设定..."_s,
        .generateText = u"生成完整剧本"_s,
        .placeholderGlyph = Glyph::document,
        .placeholder = u"生成的剧本将显示在这里"_s,
        .inputKey = &settings::scriptInput,
        .outputKey = &settings::scriptOutput,
        .templateKey = &settings::scriptSelectedTemplate,
        .category = u"video"_s,
        .highlight = ToastColor::indigo,
        .consoleTag = u"[ScriptGenerationPanel] "_s,
        .loadError = u"加载剧本内容失败"_s,
        .saveError = u"保存剧本内容失败"_s,
        .copyAction = u"复制剧本全文"_s,
        .emptyInput = u"请先输入故事原文"_s,
    };
    return spec;
}

// The waiting save: the texts as they were at the last change, written when the delay ends or the
// panel closes, whichever comes first.
struct TextGenerationPanel::Save {
    QTimer timer;
    // A copy rather than a look at the field, so the write still works while the widgets are being
    // destroyed.
    QString input;
    // Empty while the panel has no result.
    std::optional<QString> output;
    // Set by scheduleSave() and cleared by saveNow(), so closing and then destroying a panel
    // writes the texts once.
    bool pending = false;
};

// The initializers prepare what the builders use: the header takes its two controls from
// m_templates, and the input field's handler writes through m_inputText and m_save.
TextGenerationPanel::TextGenerationPanel(AppContext &app, const TextPanelSpec &spec, QWidget *parent)
    : WorkspacePanel(app, parent), m_spec(spec), m_refresh(new RefreshCoalescer([this] { render(); }, this)),
      m_templates(new TemplateChoice(app, {spec.category, spec.templateKey, spec.highlight}, this)),
      m_inputText(app.workspaceJobs().draft(spec.generation)), m_save(std::make_unique<Save>())
{
    setObjectName(QLatin1String(spec.objectName));
    m_save->timer.setSingleShot(true);
    connect(&m_save->timer, &QTimer::timeout, this, [this] { saveNow(); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    column->addWidget(buildHeader());
    auto *cards = new QWidget;
    auto *row = new QHBoxLayout(cards);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    row->addWidget(buildInputCard(), 1);
    row->addWidget(buildResultCard(), 1);
    column->addWidget(new ResponsiveInputWrapper(cards, 1600), 1);

    // Loading waits for the finished layout, because loadSavedContent() fills the input field. The
    // job signals are connected after it, and the last render() shows the loaded result and any
    // job already running.
    m_templates->loadTemplates();
    m_templates->loadSelected();
    loadSavedContent();
    WorkspaceJobs &jobs = m_app.workspaceJobs();
    connect(&jobs, &WorkspaceJobs::changed, m_refresh, &RefreshCoalescer::request);
    connect(&jobs, &WorkspaceJobs::textWritten, this, [this](workspace::Generation text, const QString &content) {
        // A result of the other generation, or one that arrives while this panel is not shown,
        // changes nothing here.
        if (text != m_spec.generation || !isShown())
            return;
        // Stored first, because both render() and scheduleSave() read m_generated.
        m_generated = content;
        render();
        scheduleSave();
    });
    followNotices(textJobTexts(spec.generation).area);
    render();
}

// Covers a panel destroyed without beginClose(); after a close nothing is pending as a rule. It
// has to be defined where Save is complete, since the unique_ptr deletes it.
TextGenerationPanel::~TextGenerationPanel()
{
    // Whatever still waits is stored as it is; no widget is read any more.
    saveNow();
}

void TextGenerationPanel::beginClose()
{
    WorkspacePanel::beginClose();
    // Stored now, so that a panel made next reads what was typed last.
    saveNow();
}

QWidget *TextGenerationPanel::buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new EmojiTile(m_spec.emoji));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new PlainLabel(m_spec.title);
    title->setObjectName(u"panelTitle"_s);
    ui::setRole(title, "dialogTitle"_L1);
    titles->addWidget(title);
    auto *subtitle = new PlainLabel(m_spec.subtitle);
    subtitle->setObjectName(u"panelSubtitle"_s);
    ui::setRole(subtitle, "dialogMessage"_L1);
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    // Adding them to the layout gives the template controls their parent, the header.
    row->addWidget(m_templates->button());
    row->addWidget(m_templates->saveButton());
    return header;
}

QWidget *TextGenerationPanel::buildInputCard()
{
    auto *card = new GlassCard;
    card->setObjectName(u"inputCard"_s);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0); // the card's own margins
    column->setSpacing(12);
    column->addWidget(sectionLabel(m_spec.inputLabel));
    m_input = new QPlainTextEdit;
    m_input->setObjectName(u"inputField"_s);
    m_input->setPlaceholderText(m_spec.inputHint);
    m_input->setAccessibleName(m_spec.inputLabel);
    ui::setRole(m_input, "panelInput"_L1);
    // Tab moves on to the next control instead of typing a tab, so the field can be left by
    // keyboard.
    m_input->setTabChangesFocus(true);
    // Room for ten lines plus 16 pixels: a line spacing of 20 gives 216.
    m_input->setMinimumHeight(10 * m_input->fontMetrics().lineSpacing() + 16);
    // The draft is updated before scheduleSave(), which copies the draft and not the field.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        *m_inputText = m_input->toPlainText();
        scheduleSave();
    });
    column->addWidget(m_input, 1);
    m_generate = new BusyButton(m_spec.generateText);
    m_generate->setObjectName(u"generateButton"_s);
    m_generate->setIcon(glyphIcon(Glyph::sparkles, Qt::white, 18));
    m_generate->setFixedHeight(52);
    m_generate->setCursor(Qt::PointingHandCursor);
    connect(m_generate, &QPushButton::clicked, this, &TextGenerationPanel::generate);
    column->addWidget(m_generate);
    return card;
}

// The placeholder and the scroll area share one place in the column, each with stretch 1. render()
// shows exactly one of them, the scroll area once there is a result.
QWidget *TextGenerationPanel::buildResultCard()
{
    auto *card = new GlassCard;
    card->setObjectName(u"resultCard"_s);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->addWidget(sectionLabel(u"生成结果"_s), 1);
    m_copy = new QToolButton;
    m_copy->setObjectName(u"copyResult"_s);
    m_copy->setToolTip(u"一键复制全文"_s);
    m_copy->setAccessibleName(m_copy->toolTip());
    ui::followTheme(m_copy, [copy = m_copy] { copy->setIcon(glyphIcon(Glyph::copy, ui::themeColors().primary, 20)); });
    m_copy->setIconSize(QSize(20, 20));
    m_copy->setCursor(Qt::PointingHandCursor);
    ui::setRole(m_copy, "iconButton"_L1);
    connect(m_copy, &QToolButton::clicked, this, [this] { copyResult(); });
    head->addWidget(m_copy);
    column->addLayout(head);

    m_placeholder = new QWidget;
    m_placeholder->setObjectName(u"resultPlaceholder"_s);
    auto *empty = new QVBoxLayout(m_placeholder);
    empty->addStretch(1);
    empty->addWidget(glyphLabel(m_spec.placeholderGlyph, QColor(255, 255, 255, 60), 72, this));
    auto *hint = new PlainLabel(m_spec.placeholder);
    hint->setAlignment(Qt::AlignCenter);
    ui::setRole(hint, "dialogMessage"_L1);
    empty->addWidget(hint);
    empty->addStretch(1);
    column->addWidget(m_placeholder, 1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"resultScroll"_s);
    scroll->setAccessibleName(u"生成结果"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The text widget is resized with the viewport, so long results grow downwards and the
    // sideways scroll bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_result = new ReadingText(1.6);
    m_result->setObjectName(u"resultText"_s);
    m_result->setAccessibleName(u"生成结果"_s);
    scroll->setWidget(m_result);
    m_resultView = scroll;
    column->addWidget(scroll, 1);
    return card;
}

// Restores both texts at construction. For each, a text still held by WorkspaceState goes before
// the stored one, which may be older.
void TextGenerationPanel::loadSavedContent()
{
    Preferences &prefs = m_app.preferences();
    const WorkspaceState &texts = m_app.workspace();
    // A text the store has not taken yet is the user's latest. Each stored text on its own: one of
    // another kind is kept aside and hides nothing of the other.
    QString error;
    // A text that is absent or could not be read comes back as an empty string. Both calls share
    // one error string, so the log gets at most one entry.
    const auto textOf = [&](const Setting<QString> &key) {
        if (std::optional<QString> held = texts.heldText(key))
            return *std::move(held);
        return readOrKeepAside(prefs, key, &error).value_or(QString());
    };
    const QString input = textOf(*m_spec.inputKey);
    if (!input.isEmpty()) {
        // A load is not an edit: it starts no save.
        const QSignalBlocker block(m_input);
        // With its signals blocked the field does not run its textChanged handler, so the draft
        // has to be set separately below. That is done for an empty input too, which clears the
        // draft.
        m_input->setPlainText(input);
    }
    *m_inputText = input;
    const QString output = textOf(*m_spec.outputKey);
    // An empty stored output counts as no result: m_generated stays unset and the placeholder
    // remains.
    if (!output.isEmpty()) {
        m_generated = output;
        // The workspace script is set only here and by a generation.
        if (textJobTexts(m_spec.generation).publishes)
            m_app.workspace().setScript(output);
    }
    if (!error.isEmpty())
        m_app.log().error(m_spec.loadError, error);
}

// The panel keeps no flag of its own. A panel opened while its text is being written is therefore
// busy from its first render().
bool TextGenerationPanel::isGenerating() const
{
    return m_app.workspaceJobs().isWriting(m_spec.generation);
}

// Brings the widgets in line with the job state and m_generated. It changes neither, so it can be
// called at any time after the cards are built.
void TextGenerationPanel::render()
{
    m_generate->setBusy(isGenerating(), u"生成中..."_s);
    const bool has = m_generated.has_value();
    m_placeholder->setVisible(!has);
    m_resultView->setVisible(has);
    m_copy->setVisible(has);
    // Job changes cause renders that leave the result as it was, so an equal text is not set
    // again.
    if (has && m_result->text() != *m_generated)
        m_result->setText(*m_generated);
}

// Takes a fresh copy of both texts and restarts the single-shot timer, so a burst of edits ends in
// one write. If the delay were 500 ms, edits at 0 and 300 would be written together at 800.
void TextGenerationPanel::scheduleSave()
{
    m_save->input = *m_inputText;
    m_save->output = m_generated;
    m_save->pending = true;
    m_save->timer.start(timings().textSaveDebounce);
}

bool TextGenerationPanel::hasPendingSave() const
{
    return m_save->pending;
}

void TextGenerationPanel::saveNow()
{
    if (!m_save->pending)
        return;
    // Cleared before the write starts, so a further call returns at once unless scheduleSave() has
    // run again in between.
    m_save->pending = false;
    m_save->timer.stop();
    // Nobody waits for the write, which lets the destructor call this without blocking.
    startDetached(writeTexts(m_app.workspace(), &m_app.log(), &m_spec, m_save->input, m_save->output));
}

// Starts a generation unless one of this kind is already running. An empty field gets a message,
// while a panel that is not shown returns silently.
void TextGenerationPanel::generate()
{
    if (isGenerating())
        return;
    // Not trimmed: blanks are a story too.
    if (m_input->toPlainText().isEmpty()) {
        Toast::show(this, m_spec.emptyInput);
        return;
    }
    if (!isShown())
        return;
    // What the attempt sends: the text now in the field.
    *m_inputText = m_input->toPlainText();
    // The call passes only the kind and the template text; the input reaches the job through the
    // draft, which must be set first.
    m_app.workspaceJobs().writeText(m_spec.generation, m_templates->templateText());
}

void TextGenerationPanel::copyResult()
{
    // The copy button is hidden without a result, and this check covers a call by any other route.
    if (!m_generated)
        return;
    m_app.desktop().setClipboardText(*m_generated);
    Toast::show(this, u"已复制到剪贴板"_s, ToastColor::primary);
    m_app.log().action(m_spec.copyAction);
}

// The two subclasses only choose a spec; all behaviour is in the base class.
StoryGenerationPanel::StoryGenerationPanel(AppContext &app, QWidget *parent)
    : TextGenerationPanel(app, storyPanelSpec(), parent)
{
}

ScriptGenerationPanel::ScriptGenerationPanel(AppContext &app, QWidget *parent)
    : TextGenerationPanel(app, scriptPanelSpec(), parent)
{
}

} // namespace orv
