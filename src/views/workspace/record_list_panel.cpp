/*
 * Draws the workspace's scenes or props as a grid of cards and sends the user's edits and
 * generation requests back to the workspace state and its jobs. The two kinds share one panel
 * class and one card class, and a RecordPanelSpec supplies the texts, sizes and colours that
 * differ. Data flows one way: signals from the state, the jobs and the template choice request a
 * refresh, and render() rereads everything and hands each record to its card. Cards change nothing
 * themselves; they emit signals with their record's id, and the panel looks that record up again
 * before acting. A card needs setSpec before setRecord, or the record is not shown.
 */
#include "views/workspace/record_list_panel.h"

#include "context/app_context.h"
#include "logic/auto_mode_character_rules.h"
#include "services/base/settings.h"
#include "services/media/data_uri_image_cache.h"
#include "services/workspace/workspace_jobs.h"
#include "views/kit/accent_button.h"
#include "views/kit/card_columns_layout.h"
#include "views/kit/card_grid.h"
#include "views/kit/field_text.h"
#include "views/kit/image_view.h"
#include "views/kit/plain_label.h"
#include "views/kit/refresh_coalescer.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"
#include "views/workspace/generation_header.h"
#include "views/workspace/template_choice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

constexpr int kMinCardWidth = 200;
// The card's border, inside which its content lies.
constexpr int kRim = 1;

// Gives an empty string both for a missing key and for a value without a text form, so a caller
// that must tell absent from empty has to look at the JSON itself, as setRecord does for the
// description and the time.
QString field(const Json &record, const char *key)
{
    const auto it = record.find(key);
    return it == record.end() ? QString() : workspace::textForm(*it).value_or(QString());
}

} // namespace

// The spec is built on the first call and lives until the program ends. Panels keep a reference to
// it and cards a pointer, so a spec with a shorter life would leave them dangling.
const RecordPanelSpec &scenePanelSpec()
{
    static const RecordPanelSpec spec{
        .kind = RecordKind::scene,
        .generation = workspace::Generation::scenes,
        .objectName = "sceneGenerationPanel",
        .title = u"场景生成"_s,
        .titleGlyph = Glyph::landscape,
        .category = u"scene"_s,
        .templateKey = &settings::sceneSelectedTemplate,
        .templateColor = ToastColor::primary,
        .columns = 3,
        .ratio = 1.2,
        .untitled = u"未命名场景"_s,
        .descriptionLines = 3,
        .descriptionWhenAbsent = true,
        .showsTime = true,
        .editorHeight = 80,
        .editorHint = u"输入图片生成提示词..."_s,
        .buttonHeight = 36,
        .imageHeight = 120,
        .emptyPromptColor = ToastColor::indigo,
    };
    return spec;
}

const RecordPanelSpec &propPanelSpec()
{
    static const RecordPanelSpec spec{
        .kind = RecordKind::prop,
        .generation = workspace::Generation::props,
        .objectName = "propGenerationPanel",
        .title = u"物品生成"_s,
        .titleGlyph = Glyph::box,
        .category = u"prop"_s,
        .templateKey = &settings::propSelectedTemplate,
        .templateColor = ToastColor::orange,
        .columns = 4,
        .ratio = 1.1,
        .untitled = u"未命名"_s,
        .descriptionLines = 2,
        .descriptionWhenAbsent = false,
        .showsTime = false,
        .editorHeight = 60,
        .editorHint = u"输入提示词..."_s,
        .buttonHeight = 32,
        .imageHeight = 100,
        .emptyPromptColor = ToastColor::primary,
    };
    return spec;
}

RecordCard::RecordCard(const PictureSource &pictures, QWidget *parent) : QFrame(parent)
{
    setObjectName(u"recordCard"_s);
    ui::setRole(this, "card"_L1);
    // Without the height-for-width flag in the policy, a parent layout would not ask
    // heightForWidth and the card would lose its proportions.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // No layout of its own (a layout would answer for its height): the height follows the width
    // and grows to hold the whole content, so the picture is never out of sight below the edge.
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_title = new TintedText(QString(), Qt::white);
    m_title->setObjectName(u"recordTitle"_s);
    m_title->setMaxLines(1);
    m_title->setBold(true);
    column->addWidget(m_title);
    m_description = new TintedText(QString(), QColor(255, 255, 255, 170));
    m_description->setObjectName(u"recordDescription"_s);
    m_description->setPointSizeDelta(-1);
    column->addWidget(m_description);
    m_time = new TintedText(QString(), QColor(255, 255, 255, 140));
    m_time->setObjectName(u"recordTime"_s);
    m_time->setPointSizeDelta(-1);
    column->addWidget(m_time);
    column->addWidget(new TintedLabel(u"图片提示词"_s, QColor(255, 255, 255, 200)));
    m_prompt = new QPlainTextEdit;
    m_prompt->setObjectName(u"recordPromptEditor"_s);
    m_prompt->setAccessibleName(u"图片提示词"_s);
    m_prompt->setTabChangesFocus(true);
    // The id is read when the signal fires, not when it is connected. setRecord assigns m_id
    // before it touches the text, so an edit is reported under the record the card holds at that
    // moment.
    connect(m_prompt, &QPlainTextEdit::textChanged, this,
            [this] { Q_EMIT promptEdited(m_id, m_prompt->toPlainText()); });
    column->addWidget(m_prompt);
    m_generate = new AccentButton(u"图片生成"_s);
    m_generate->setObjectName(u"generateRecordImage"_s);
    m_generate->setIcon(glyphIcon(Glyph::image, Qt::white, 16));
    connect(m_generate, &QPushButton::clicked, this, [this] { Q_EMIT generateImageRequested(m_id); });
    column->addWidget(m_generate);
    ImageOptions options;
    options.fit = ImageFit::cover;
    options.cornerRadius = 10;
    // Captures the card rather than m_image, because the image view is only created below and the
    // pointer has no value yet.
    options.loadingBuilder = [this] { return downloadRing(m_image, 32); };
    options.errorBuilder = [] { return brokenImagePlaceholder(36, 0, 10); };
    m_image = new ImageView(pictures);
    m_image->setObjectName(u"recordImage"_s);
    m_image->setOptions(std::move(options));
    m_image->hide();
    column->addWidget(m_image);
    column->addStretch(1);
}

void RecordCard::setSpec(const RecordPanelSpec &spec)
{
    m_spec = &spec;
    m_description->setMaxLines(spec.descriptionLines);
    // Hidden here for every kind; only setRecord shows it again, and only where the spec has
    // showsTime.
    m_time->setVisible(false);
    m_prompt->setPlaceholderText(spec.editorHint);
    m_prompt->setFixedHeight(spec.editorHeight);
    m_generate->setFixedHeight(spec.buttonHeight);
    // The tint is captured and turned into a colour inside the callback, so each run looks the
    // colour up afresh instead of reusing one computed here.
    ui::followTheme(m_generate,
                    [button = m_generate, tint = spec.templateColor] { button->setColor(Toast::colorFor(tint)); });
    m_image->setFixedHeight(spec.imageHeight);
}

// Takes the largest of the proportional height, the content's height at this width and the
// layout's minimum, the last two plus the rim on both sides. At width 240 and ratio 1.2 the
// proportions give 200; content that needs 260 within the inner 238 raises the result to 262.
// Before setSpec the ratio falls back to 1.2.
int RecordCard::heightForWidth(int width) const
{
    const double ratio = m_spec ? m_spec->ratio : 1.2;
    const QLayout *column = m_content->layout();
    const int inner = width - 2 * kRim;
    const int content =
        column->hasHeightForWidth() ? column->totalHeightForWidth(inner) : column->totalSizeHint().height();
    return std::max({int(width / ratio), content + 2 * kRim, column->totalMinimumSize().height() + 2 * kRim});
}

void RecordCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The card has no layout to place its content, so this call alone keeps the content filling
    // the card inside the border.
    m_content->setGeometry(rect().adjusted(kRim, kRim, -kRim, -kRim));
}

QSize RecordCard::sizeHint() const
{
    return {240, heightForWidth(240)};
}

void RecordCard::setRecord(const WorkspaceRecord &record, bool generating)
{
    m_id = record.id;
    // Set before the early return below: a job can start or end while the record's data stays the
    // same, and the button must still follow it.
    m_generate->setBusy(generating, u"生成中..."_s);
    // Compares pointers, not content. That is enough because a changed record arrives as a new
    // object, and it makes a refresh cheap for untouched cards.
    if (record.data == m_shown || !m_spec)
        return;
    m_shown = record.data;
    const Json &json = record.json();
    const QString name = field(json, "name");
    m_title->setText(name.isEmpty() ? m_spec->untitled : name);
    m_title->setAccessibleName(m_title->text());
    // Tests presence apart from the text, so an empty string still counts as a description and a
    // prop card shows it, while a missing or null one hides the label.
    const bool hasDescription = json.contains("description") && !json["description"].is_null();
    const QString description = field(json, "description");
    m_description->setText(description);
    m_description->setAccessibleName(description);
    m_description->setVisible(m_spec->descriptionWhenAbsent || hasDescription);
    if (m_spec->showsTime) {
        const bool hasTime = json.contains("time") && !json["time"].is_null();
        m_time->setText(u"时间: "_s + field(json, "time"));
        m_time->setAccessibleName(m_time->text());
        m_time->setVisible(hasTime);
    }
    ui::setTextIfIdle(m_prompt, field(json, "imagePrompt"));
    const auto url = json.find("imageUrl");
    // Shares the record, which is never changed in place: a data URI of megabytes is neither
    // copied nor converted here.
    std::shared_ptr<const std::string> reference;
    // The aliasing constructor points at the string inside the JSON while sharing ownership of the
    // whole record, so the string stays valid even after the state has replaced that record.
    if (url != json.end() && url->is_string() && !url->get_ref<const std::string &>().empty())
        reference = std::shared_ptr<const std::string>(record.data, &url->get_ref<const std::string &>());
    // Other addresses are compared by value, since every edit of the record brings a new string
    // object: typing a prompt leaves the address equal and the picture is not set again. Going
    // from a picture to none sets an empty source once; none to none does nothing.
    if (reference && DataUriImageCache::isDataImage(*reference))
        m_image->setDataUri(reference); // an unchanged picture stays
    else if (reference ? !m_reference || *reference != *m_reference : bool(m_reference))
        m_image->setSource(reference ? QString::fromStdString(*reference) : QString());
    m_image->setVisible(reference != nullptr);
    // Comes last, as the comparison above needs the previous reference and the move empties the
    // local one.
    m_reference = std::move(reference);
    updateGeometry(); // the row follows the card's new content, the picture above all
}

RecordListPanel::RecordListPanel(AppContext &app, const RecordPanelSpec &spec, QWidget *parent)
    : WorkspacePanel(app, parent), m_spec(spec), m_refresh(new RefreshCoalescer([this] { render(); }, this)),
      m_templates(new TemplateChoice(app, {spec.category, spec.templateKey, spec.templateColor}, this))
{
    setObjectName(QLatin1String(spec.objectName));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    m_header =
        new GenerationHeader(buildTitle(), m_templates, [templates = m_templates] { return templates->color(); });
    connect(m_header, &GenerationHeader::generateRequested, this, [this] {
        // Shown busy at once, not at the end of the turn.
        if (m_app.workspaceJobs().makeList(m_spec.kind, m_templates->templateText()))
            render();
    });
    column->addWidget(m_header);

    m_empty = new QWidget;
    m_empty->setObjectName(u"recordsEmpty"_s);
    auto *empty = new QVBoxLayout(m_empty);
    // Stretches of 1 above and 2 below put the hint above the middle: of 300 spare pixels, about
    // 100 go over it and 200 under it.
    empty->addStretch(1);
    empty->addWidget(glyphLabel(spec.titleGlyph, QColor(255, 255, 255, 60), 80, this));
    m_emptyText = new PlainLabel;
    m_emptyText->setObjectName(u"recordsEmptyText"_s);
    m_emptyText->setAlignment(Qt::AlignCenter);
    ui::setRole(m_emptyText, "dialogMessage"_L1);
    empty->addWidget(m_emptyText);
    empty->addStretch(2);
    // This widget and the grid have the same stretch, and render() shows exactly one of them, so
    // the visible one gets the space below the header.
    column->addWidget(m_empty, 1);

    // The table's columns, fewer where cards would be too narrow to work in.
    m_grid = new CardGrid(kMinCardWidth);
    m_grid->setObjectName(u"recordCards"_s);
    m_grid->setAccessibleName(spec.title);
    // An upper limit only. Three scene cards at the minimum width of 200 with gaps of 16 need 632
    // pixels, four prop cards 848.
    m_grid->cardLayout()->setMaxColumns(spec.columns);
    m_grid->cardLayout()->setSpacing(16);
    // The cards sit on the panel's glass.
    m_grid->viewport()->setAutoFillBackground(false);
    m_grid->widget()->setAutoFillBackground(false);
    column->addWidget(m_grid, 1);

    // Both loads run before the signals are connected, so the render() at the end of the
    // constructor is what shows their result. That call also has to wait until the header, the
    // hint and the grid exist.
    m_templates->loadTemplates();
    m_templates->loadSelected();
    connect(&m_app.workspace(), &WorkspaceState::changed, m_refresh, &RefreshCoalescer::request);
    connect(&m_app.workspaceJobs(), &WorkspaceJobs::changed, m_refresh, &RefreshCoalescer::request);
    connect(m_templates, &TemplateChoice::changed, m_refresh, &RefreshCoalescer::request);
    followNotices(areaOf(spec.kind));
    render();
}

QWidget *RecordListPanel::buildTitle()
{
    auto *title = new PlainLabel(m_spec.title);
    title->setObjectName(u"panelTitle"_s);
    ui::setRole(title, "dialogTitle"_L1);
    title->setContentsMargins(0, 0, 8, 0);
    return title;
}

bool RecordListPanel::isGenerating() const
{
    return m_app.workspaceJobs().isListing(m_spec.kind);
}

bool RecordListPanel::isGeneratingImage(RecordId id) const
{
    return m_app.workspaceJobs().isDrawing(m_spec.kind, id);
}

// The cast is unchecked and holds because render() fills the grid with RecordCard alone. The
// result can be null, so callers test it.
RecordCard *RecordListPanel::cardFor(RecordId id) const
{
    return static_cast<RecordCard *>(m_grid->cardFor(id.key()));
}

// Keeps no state of its own between calls: everything is derived from the workspace and the jobs,
// so an extra call is harmless.
void RecordListPanel::render()
{
    const bool script = m_app.workspace().hasScript();
    const WorkspaceJobs &jobs = m_app.workspaceJobs();
    m_header->setState(script, jobs.isListing(m_spec.kind));
    const WorkspaceRecords &records = m_app.workspace().records(m_spec.kind);
    m_empty->setVisible(records.isEmpty());
    m_grid->setVisible(!records.isEmpty());
    const QString hint =
        script ? u"点击\"根据剧本生成\"来创建"_s + listJobTexts(m_spec.kind).noun : u"请先在剧本生成中生成剧本"_s;
    if (m_emptyText->text() != hint)
        m_emptyText->setText(hint);
    m_grid->sync<RecordCard>(
        records, [](const WorkspaceRecord &r) { return r.id.key(); },
        [this](RecordCard *card) {
            // Belongs to the setup of a card, not to its update: the spec must be in place before
            // the first setRecord, and connecting again on each refresh would deliver every edit
            // several times.
            card->setSpec(m_spec);
            connect(card, &RecordCard::promptEdited, this, &RecordListPanel::editPrompt);
            connect(card, &RecordCard::generateImageRequested, this, &RecordListPanel::generateImage);
        },
        [this, &jobs](RecordCard *card, const WorkspaceRecord &record) {
            card->setRecord(record, jobs.isDrawing(m_spec.kind, record.id));
        },
        m_app.pictures());
}

// Works on a copy of the JSON with one key replaced, because cards share the stored object and
// rely on it not changing. An id whose record has gone is ignored.
void RecordListPanel::editPrompt(RecordId id, const QString &text)
{
    WorkspaceState &ws = m_app.workspace();
    const WorkspaceRecord *record = ws.find(m_spec.kind, id);
    if (!record)
        return;
    Json changed = record->json();
    changed["imagePrompt"] = toStd(text);
    ws.update(m_spec.kind, id, std::move(changed));
}

void RecordListPanel::generateImage(RecordId id)
{
    WorkspaceJobs &jobs = m_app.workspaceJobs();
    const WorkspaceRecord *record = m_app.workspace().find(m_spec.kind, id);
    if (!record || jobs.isDrawing(m_spec.kind, id))
        return;
    // The editor's text takes precedence over the stored prompt, so what the user sees is what
    // gets drawn; the record serves when there is no card. Trimming makes a prompt of spaces or
    // line breaks count as empty, which ends in the toast.
    const RecordCard *card = cardFor(id);
    const QString prompt =
        (card ? card->promptEditor()->toPlainText() : field(record->json(), "imagePrompt")).trimmed();
    if (prompt.isEmpty()) {
        Toast::show(this, u"请输入图片提示词"_s, m_spec.emptyPromptColor);
        return;
    }
    // Renders directly when the job was accepted, so the card's button turns busy without waiting
    // for a refresh request.
    if (jobs.drawPicture(m_spec.kind, id, prompt))
        render();
}

// Adds no behaviour; it only fixes the spec, whose static lifetime satisfies the reference the
// base class keeps.
SceneGenerationPanel::SceneGenerationPanel(AppContext &app, QWidget *parent)
    : RecordListPanel(app, scenePanelSpec(), parent)
{
}

PropGenerationPanel::PropGenerationPanel(AppContext &app, QWidget *parent)
    : RecordListPanel(app, propPanelSpec(), parent)
{
}

} // namespace orv
