/*
 * Lets the user browse, add, rename, edit and delete named prompt templates and pick one, or none,
 * for one category or for an image and video pair. Each category keeps its list, the `selected`
 * template the fields show, the `choice` to be reported and an `editing` flag; render() derives
 * the rows and the visible pane from them. Saving and deleting work on a copy of the list, write
 * it through LegacyTemplateMap and change the state only after the write succeeded. Those
 * coroutines can outlast the dialog, so they check a QPointer after each wait.
 */
#include "views/workspace/prompt_template_manager_dialog.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "services/app/theme_manager.h"
#include "views/kit/accent_button.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"
#include "views/kit/toast.h"
#include "views/workspace/template_row.h"
#include "views/workspace/template_tab.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// kMinTextLines is the text field's first height and the floor that fitTextField() never goes
// below.
constexpr int kListWidth = 200;
constexpr int kMinTextLines = 10;

QString unreadableText()
{
    return u"提示词数据无法读取，未保存"_s;
}

} // namespace

// The single-category form. The current template starts as both the shown one and the choice, so
// confirming at once reports it unchanged. m_categories and m_colors run in parallel and have to
// be filled before build(), which creates the tabs and tinted widgets from them.
PromptTemplateManagerDialog::PromptTemplateManagerDialog(QWidget *context, Preferences &prefs,
                                                         PromptTemplateDialogOptions options)
    : OverlayDialog(context), m_prefs(prefs), m_options(std::move(options))
{
    setObjectName(u"promptTemplateDialog"_s);
    m_categories.append(
        {m_options.categoryKey, {}, m_options.currentTemplateName, m_options.currentTemplateName, false});
    m_colors.append(m_options.accentColor);
    build(u"提示词模板管理"_s);
}

// The two-category form. Index 0 is image and index 1 is video, an order that buildTabs(),
// m_colors and the arguments of the pair callback all share. Of m_options only the change callback
// is filled, which lets _saveTemplates() serve both forms; the selection goes through
// m_onSelectPair instead.
PromptTemplateManagerDialog::PromptTemplateManagerDialog(QWidget *context, Preferences &prefs,
                                                         StoryboardTemplateDialogOptions options)
    : OverlayDialog(context), m_prefs(prefs), m_onSelectPair(std::move(options.onSelect))
{
    setObjectName(u"storyboardTemplateDialog"_s);
    m_options.onTemplatesChanged = std::move(options.onTemplatesChanged);
    m_categories.append({u"image"_s, {}, options.imageTemplateName, options.imageTemplateName, false});
    m_categories.append({u"video"_s, {}, options.videoTemplateName, options.videoTemplateName, false});
    m_colors = {ToastColor::accent, ToastColor::indigo};
    build(u"分镜提示词模板管理"_s);
}

// Loading comes last because it fills the name and text fields and calls render(), which touches
// the list and editor widgets built before it.
void PromptTemplateManagerDialog::build(const QString &title)
{
    setWindowTitle(title);
    panelLayout()->setContentsMargins(20, 16, 20, 16);
    panelLayout()->setSpacing(12);
    buildHeader(title);
    if (m_categories.size() > 1)
        buildTabs();
    auto *body = new QHBoxLayout;
    body->setSpacing(20);
    body->addWidget(buildList());
    body->addWidget(buildEditor(), 1);
    panelLayout()->addLayout(body, 1);
    buildFooter();

    _loadTemplates();
}

PromptTemplateManagerDialog::~PromptTemplateManagerDialog() = default;

void PromptTemplateManagerDialog::buildHeader(const QString &titleText)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *icon = new QLabel;
    icon->setObjectName(u"templateDialogIcon"_s);
    icon->setPixmap(glyphPixmap(Glyph::textSnippet, color(), 24, devicePixelRatioF()));
    m_icon = icon;
    auto *title = new PlainLabel(titleText);
    title->setObjectName(u"templateDialogTitle"_s);
    ui::setRole(title, "dialogTitle"_L1);
    m_close = new QToolButton;
    m_close->setObjectName(u"templateDialogClose"_s);
    m_close->setIcon(glyphIcon(Glyph::close, QColor(255, 255, 255, 200), 20));
    m_close->setIconSize(QSize(20, 20));
    m_close->setFixedSize(32, 32);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(u"关闭"_s);
    m_close->setAccessibleName(m_close->toolTip());
    ui::setRole(m_close, "iconButton"_L1);
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(icon);
    row->addWidget(title, 1);
    row->addWidget(m_close);
    panelLayout()->addLayout(row);
}

// Called only for the two-category form, so the fixed count of 2 matches m_categories. A tab's
// position is also its category index, and the click handler captures it by value to outlive the
// loop.
void PromptTemplateManagerDialog::buildTabs()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    const struct {
        const char16_t *name;
        const char16_t *text;
        Glyph glyph;
    } tabs[] = {{u"imageTemplateTab", u"生图提示词", Glyph::image},
                {u"videoTemplateTab", u"生视频提示词", Glyph::film}};
    for (int i = 0; i < 2; ++i) {
        auto *tab = new TemplateTab(QString::fromUtf16(tabs[i].text), tabs[i].glyph, Toast::colorFor(m_colors[i]));
        tab->setObjectName(QString::fromUtf16(tabs[i].name));
        tab->setCurrent(i == m_current);
        connect(tab, &QAbstractButton::clicked, this, [this, i] { _selectTab(i); });
        row->addWidget(tab, 1);
        m_tabs.append(tab);
    }
    panelLayout()->addLayout(row);
}

// The add button, the row for no template and the scrolled list share one parent, so setWriting()
// can disable them all through m_list.
QWidget *PromptTemplateManagerDialog::buildList()
{
    m_list = new QWidget;
    m_list->setFixedWidth(kListWidth);
    auto *column = new QVBoxLayout(m_list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_add = new AccentButton(u"新增"_s, color());
    m_add->setObjectName(u"addTemplateButton"_s);
    connect(m_add, &QPushButton::clicked, this, [this] { _addNewTemplate(); });
    column->addWidget(m_add);

    m_none = new TemplateRow(u"不使用模板"_s, color());
    m_none->setObjectName(u"noTemplateRow"_s);
    connect(m_none, &QAbstractButton::clicked, this, [this] { _selectTemplate(std::nullopt); });
    column->addWidget(m_none);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"templateList"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // It holds only controls, which Tab reaches (the area follows the focus): no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    // The stretch stays the last item and keeps the rows at the top; render() inserts new rows
    // just before it.
    m_rows->addStretch();
    scroll->setWidget(content);
    // setWidget fills the content with the window colour; the list sits on the card.
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    return m_list;
}

// Builds the empty pane and the editor pane in one column; render() shows one of them at a time.
// The four action buttons also share a row, with delete and edit shown while viewing, cancel and
// save while editing.
QWidget *PromptTemplateManagerDialog::buildEditor()
{
    auto *side = new QWidget;
    auto *stack = new QVBoxLayout(side);
    stack->setContentsMargins(0, 0, 0, 0);

    m_empty = new QWidget;
    m_empty->setObjectName(u"templateEmptyPane"_s);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch();
    auto *bigIcon = new QLabel;
    bigIcon->setPixmap(glyphPixmap(Glyph::textSnippet, QColor(255, 255, 255, 70), 72, devicePixelRatioF()));
    bigIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(bigIcon);
    auto *hint = new PlainLabel(u"选择或新增一个模板"_s);
    hint->setObjectName(u"templateEmptyHint"_s);
    hint->setAlignment(Qt::AlignCenter);
    ui::setRole(hint, "dialogMessage"_L1);
    emptyColumn->addWidget(hint);
    emptyColumn->addStretch();
    stack->addWidget(m_empty);

    m_editor = new QWidget;
    m_editor->setObjectName(u"templateEditorPane"_s);
    auto *fields = new QVBoxLayout(m_editor);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    m_nameLabel = new TintedLabel(u"名称"_s, color());
    fields->addWidget(m_nameLabel);
    m_name = new QLineEdit;
    m_name->setObjectName(u"templateNameField"_s);
    m_name->setPlaceholderText(u"输入模板名称"_s);
    m_name->setAccessibleName(u"名称"_s);
    fields->addWidget(m_name);
    fields->addSpacing(4);
    m_textLabel = new TintedLabel(u"模板内容"_s, color());
    fields->addWidget(m_textLabel);
    // Minimum and maximum are equal, so the field does not grow with its text; fitTextField()
    // later sets both to what the pane has room for.
    m_text = new GrowingTextEdit(u"输入模板内容..."_s, kMinTextLines, kMinTextLines);
    m_text->setObjectName(u"templateTextField"_s);
    m_text->setAccessibleName(u"模板内容"_s);
    fields->addWidget(m_text);
    fields->addStretch(1);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    m_delete = new BusyButton(u"删除"_s);
    m_delete->setObjectName(u"deleteTemplateButton"_s);
    ui::setRole(m_delete, "button"_L1, "accent"_L1);
    m_edit = new AccentButton(u"编辑"_s, color());
    m_edit->setObjectName(u"editTemplateButton"_s);
    auto *cancelEdit = new QPushButton(u"取消"_s);
    cancelEdit->setObjectName(u"cancelEditButton"_s);
    ui::setRole(cancelEdit, "button"_L1, "secondary"_L1);
    m_cancelEdit = cancelEdit;
    m_save = new AccentButton(u"保存"_s, color());
    m_save->setObjectName(u"saveTemplateButton"_s);
    // The casts give the list one element type, without which the loop would not compile.
    for (QWidget *button : {static_cast<QWidget *>(m_delete), static_cast<QWidget *>(m_edit), m_cancelEdit,
                            static_cast<QWidget *>(m_save)})
        actions->addWidget(button);
    fields->addLayout(actions);
    // Deleting and saving are coroutines and the click does not wait for them; each one guards
    // against a second start through its button's busy state.
    connect(m_delete, &QPushButton::clicked, this, [this] { startDetached(_deleteTemplate()); });
    connect(m_edit, &QPushButton::clicked, this, [this] { _startEditing(); });
    connect(cancelEdit, &QPushButton::clicked, this, [this] { _cancelEditing(); });
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(_saveCurrentTemplate()); });
    stack->addWidget(m_editor, 1);
    // The text field takes the height the other fields leave.
    m_editor->installEventFilter(this);
    return side;
}

// Cancelling only withholds the choice: templates saved or deleted before that were written at
// once and stay so.
void PromptTemplateManagerDialog::buildFooter()
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(u"取消"_s);
    cancel->setObjectName(u"templateDialogCancel"_s);
    ui::setRole(cancel, "button"_L1, "secondary"_L1);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = new AccentButton(u"确认选择"_s, color());
    m_confirm->setObjectName(u"confirmSelectionButton"_s);
    connect(m_confirm, &QPushButton::clicked, this, [this] { _confirmSelection(); });
    row->addWidget(cancel);
    row->addWidget(m_confirm);
    panelLayout()->addLayout(row);
}

bool PromptTemplateManagerDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Sizes are only known once the editor is shown; the buttons below the field differ in
    // height between viewing and editing, so a new set of them refits it too.
    if (watched == m_editor &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) &&
        m_editor->isVisible())
        fitTextField();
    return OverlayDialog::eventFilter(watched, event);
}

void PromptTemplateManagerDialog::resizeEvent(QResizeEvent *event)
{
    OverlayDialog::resizeEvent(event);
    // 800 by 600, or what a smaller window leaves inside the barrier's margin.
    const int margin = 2 * 24;
    // A window of 1000 by 700 gives the full 800 by 600, one of 700 by 500 gives 652 by 452.
    panel()->setFixedSize(std::min(800, width() - margin), std::min(600, height() - margin));
}

// Turns the height left over in the editor into whole lines. Suppose the layout needs 400 with a
// field of 250: the others take 150, and a pane of 450 leaves 300. Less a chrome of 10 and margins
// of 8, at 20 a line, that makes 282 / 20 = 14 lines. A room of 180 would give 8 and is raised to
// 10, and the inner max keeps a zero line spacing from dividing.
void PromptTemplateManagerDialog::fitTextField()
{
    const int others = m_editor->layout()->minimumSize().height() - m_text->height();
    const int room = m_editor->height() - others;
    const int chrome = m_text->height() - m_text->viewport()->height();
    const int perLine = m_text->fontMetrics().lineSpacing();
    const int margins = int(2 * m_text->document()->documentMargin());
    const int lines = std::max(kMinTextLines, (room - chrome - margins) / std::max(1, perLine));
    m_text->setLineRange(lines, lines);
}

// Editing is tested first because a new template is edited with nothing selected; the other order
// would show the empty pane instead of its fields.
PromptTemplateManagerDialog::Pane PromptTemplateManagerDialog::pane() const
{
    const TemplateCategoryState &state = category();
    if (state.editing)
        return Pane::editing;
    return state.selected ? Pane::viewing : Pane::empty;
}

// Brings rows, highlights and pane in line with the current category. It leaves the texts of the
// fields alone, so a caller that changes the selection also calls showFields(). Rows are deleted
// directly, which holds while a row's own click runs because selecting a template does not change
// the count.
void PromptTemplateManagerDialog::render()
{
    const TemplateCategoryState &state = category();
    // Rows are kept and renamed; only a change of count adds or removes one.
    while (m_templateRows.size() > state.templates.size())
        delete m_templateRows.takeLast();
    while (m_templateRows.size() < state.templates.size()) {
        auto *row = new TemplateRow(QString(), color());
        // The name is read from the row at the time of the click, since later renders give the
        // same row other names.
        connect(row, &QAbstractButton::clicked, this, [this, row] { _selectTemplate(row->text()); });
        m_rows->insertWidget(m_rows->count() - 1, row);
        m_templateRows.append(row);
    }
    for (qsizetype i = 0; i < state.templates.size(); ++i) {
        m_templateRows[i]->setName(state.templates[i].first);
        // An empty optional equals no name, so without a selection no template row is highlighted.
        m_templateRows[i]->setHighlighted(state.selected == state.templates[i].first);
    }
    m_none->setHighlighted(!state.selected);

    const Pane shown = pane();
    m_empty->setVisible(shown == Pane::empty);
    m_editor->setVisible(shown != Pane::empty);
    m_delete->setVisible(shown == Pane::viewing);
    m_edit->setVisible(shown == Pane::viewing);
    m_cancelEdit->setVisible(shown == Pane::editing);
    m_save->setVisible(shown == Pane::editing);
}

// Gives nothing when no template has that name, as can happen when the caller's current template
// is not stored; the callers here then show an empty text.
std::optional<QString> PromptTemplateManagerDialog::storedText(const QString &name) const
{
    for (const auto &[key, text] : category().templates) {
        if (key == name)
            return text;
    }
    return std::nullopt;
}

void PromptTemplateManagerDialog::showFields(const QString &name, const QString &text)
{
    m_name->setText(name);
    m_text->setPlainText(text);
}

// Disabling the list and the tabs keeps the selection and the current category fixed until the
// write ends. The confirm, cancel and close buttons stay usable, so the dialog can go away
// meanwhile and the code after the wait has to allow for that.
void PromptTemplateManagerDialog::setWriting(bool writing)
{
    // While a write runs the choices it will settle stay as they are.
    m_list->setEnabled(!writing);
    m_edit->setEnabled(!writing);
    m_cancelEdit->setEnabled(!writing);
    for (TemplateTab *tab : std::as_const(m_tabs))
        tab->setEnabled(!writing);
}

// Needed when the tab changes, since widgets take their colour when they are created. With a
// single category m_tabs is empty and the last loop does nothing.
void PromptTemplateManagerDialog::applyColor()
{
    const QColor c = color();
    m_icon->setPixmap(glyphPixmap(Glyph::textSnippet, c, 24, devicePixelRatioF()));
    for (AccentButton *button : {m_add, m_edit, m_save, m_confirm})
        button->setColor(c);
    m_nameLabel->setColor(c);
    m_textLabel->setColor(c);
    m_none->setAccent(c);
    for (TemplateRow *row : std::as_const(m_templateRows))
        row->setAccent(c);
    for (qsizetype i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setCurrent(i == m_current);
}

// Returns the current category to its choice and drops an edit in progress. Used after a tab
// change and after a deletion, where the shown template may no longer be the right one.
void PromptTemplateManagerDialog::_updateSelectedTemplate()
{
    TemplateCategoryState &state = current();
    state.selected = state.choice;
    state.editing = false;
    if (state.selected)
        showFields(*state.selected, storedText(*state.selected).value_or(QString()));
    else
        showFields(QString(), QString());
    render();
}

// The index has to change first, as both calls below work on the current category. The tab being
// left keeps its state, even an open edit, until it is shown again and _updateSelectedTemplate()
// resets it.
void PromptTemplateManagerDialog::_selectTab(int index)
{
    // Whatever the fields hold unsaved is dropped, also on the tab already shown.
    m_current = index;
    applyColor();
    _updateSelectedTemplate();
}

void PromptTemplateManagerDialog::_loadTemplates()
{
    const TemplateCategoryState &state = current();
    // Set before reading, so the current template's name appears even when the stored data cannot
    // be read.
    if (state.selected)
        m_name->setText(*state.selected);
    QStringList keys;
    for (const TemplateCategoryState &category : std::as_const(m_categories))
        keys.append(category.key);
    try {
        // Results are matched to categories by position, so this relies on read() keeping the
        // order of the keys.
        const LegacyTemplateMap::Categories read = LegacyTemplateMap::read(m_prefs, keys);
        for (qsizetype i = 0; i < read.size(); ++i)
            m_categories[i].templates = read[i].second;
    } catch (const std::exception &e) {
        console::print(u"加载模板失败: "_s + errorText(e));
        // Kept aside before anything could write over it; this dialog will not.
        LegacyTemplateMap::keepAside(m_prefs);
        // The lists are empty after a failed read, and a write would store them as they are.
        // Saving and deleting therefore refuse while this is false, and no method here sets it
        // back.
        m_readable = false;
    }
    if (state.selected && !state.editing)
        m_text->setPlainText(storedText(*state.selected).value_or(QString()));
    render();
}

// Moves the shown template and the choice together, so a click in the list counts at once as the
// choice. No name stands for using no template. An open edit ends and its unsaved text is
// overwritten.
void PromptTemplateManagerDialog::_selectTemplate(const std::optional<QString> &name)
{
    TemplateCategoryState &state = current();
    state.selected = name;
    state.choice = name;
    state.editing = false;
    if (name)
        showFields(*name, storedText(*name).value_or(QString()));
    else
        showFields(QString(), QString());
    render();
}

// Editing without a selection is what marks a new template: saving then has no old name to drop
// and simply adds the entry.
void PromptTemplateManagerDialog::_addNewTemplate()
{
    TemplateCategoryState &state = current();
    state.selected.reset();
    // A tab keeps its choice while a new template is entered; a single category has no other.
    if (m_categories.size() == 1)
        state.choice.reset();
    state.editing = true;
    showFields(QString(), QString());
    render();
    m_name->setFocus();
}

// The selection stays set during the edit; _saveCurrentTemplate() compares the new name with it to
// detect a rename.
void PromptTemplateManagerDialog::_startEditing()
{
    current().editing = true;
    render();
}

// Goes back to the shown template, not to the choice as _updateSelectedTemplate() does. After
// adding, nothing is selected, so the fields are cleared and the empty pane returns.
void PromptTemplateManagerDialog::_cancelEditing()
{
    TemplateCategoryState &state = current();
    state.editing = false;
    if (state.selected)
        showFields(*state.selected, storedText(*state.selected).value_or(QString()));
    else
        showFields(QString(), QString());
    render();
}

// Checks the fields, builds the new list, waits for the write and only then takes the result into
// the state. Name and text are trimmed first, so input of spaces alone counts as empty and a name
// is stored without outer spaces.
QCoro::Task<> PromptTemplateManagerDialog::_saveCurrentTemplate()
{
    if (m_save->isBusy())
        co_return;
    const QString name = m_name->text().trimmed();
    const QString text = m_text->toPlainText().trimmed();
    if (name.isEmpty() || text.isEmpty()) {
        Toast::show(this, u"请输入名称和内容"_s, ToastColor::accent);
        co_return;
    }
    if (!m_readable) {
        Toast::show(this, unreadableText(), ToastColor::red);
        co_return;
    }
    const TemplateCategoryState &state = current();
    // A copy, so that a failed write leaves the list in memory as it was.
    LegacyTemplateMap::Templates next = state.templates;
    // A rename first drops the old name; the text then goes under the new one, in place when that
    // name exists (also another template's), else at the end.
    if (state.selected && *state.selected != name)
        next.removeIf([&](const auto &entry) { return entry.first == *state.selected; });
    // From A and B, renaming A to C gives B, C with the entry moved to the end; renaming A to B
    // leaves a single B holding the new text.
    auto existing = std::find_if(next.begin(), next.end(), [&](const auto &entry) { return entry.first == name; });
    if (existing != next.end())
        existing->second = text;
    else
        next.append({name, text});

    QPointer<PromptTemplateManagerDialog> self(this);
    m_save->setBusy(true);
    setWriting(true);
    const bool written = co_await _saveTemplates(std::move(next));
    ORV_GUARD(self);
    setWriting(false);
    m_save->setBusy(false);
    // _saveTemplates() has already shown the error. The editing flag and the fields are left as
    // they are, so the user can try again.
    if (!written)
        co_return;
    TemplateCategoryState &saved = current();
    // A saved template also becomes the choice, so confirming right after saving reports it.
    saved.selected = name;
    saved.choice = name;
    saved.editing = false;
    showFields(name, text);
    render();
    Toast::show(this, u"已保存"_s, m_colors[m_current]);
}

// Asks first, then writes the list without the shown template. It does nothing without a selection
// or during an edit, when the name in the fields may differ from the stored one.
QCoro::Task<> PromptTemplateManagerDialog::_deleteTemplate()
{
    const TemplateCategoryState &state = current();
    if (m_delete->isBusy() || !state.selected || state.editing)
        co_return;
    if (!m_readable) {
        Toast::show(this, unreadableText(), ToastColor::red);
        co_return;
    }
    // Copied, because the name is needed after two waits and has to stay the one the user was
    // asked about.
    const QString name = *state.selected;
    QPointer<PromptTemplateManagerDialog> self(this);
    // Busy from before the question until the write has ended, so a second click in between
    // returns at the check above. Each path that leaves the dialog alive has to clear it.
    m_delete->setBusy(true);
    const bool confirmed = co_await confirm(this, u"确认删除"_s, u"是否确认删除\""_s + name + u"\"提示词模版？"_s,
                                            u"确认"_s, {.variant = "accent"_L1});
    ORV_GUARD(self);
    if (!confirmed) {
        m_delete->setBusy(false);
        co_return;
    }
    LegacyTemplateMap::Templates next = current().templates;
    next.removeIf([&](const auto &entry) { return entry.first == name; });
    setWriting(true);
    const bool written = co_await _saveTemplates(std::move(next));
    ORV_GUARD(self);
    setWriting(false);
    m_delete->setBusy(false);
    if (!written)
        co_return;
    TemplateCategoryState &deleted = current();
    // The choice must not name a template that is gone. Once it is cleared, the call below finds
    // nothing to select and shows the empty pane.
    if (deleted.choice == name)
        deleted.choice.reset();
    _updateSelectedTemplate();
}

// The number of categories decides which callback receives the result, and either may be unset.
// The callback runs before accept(), so the caller has the choice by the time the dialog reports
// its end.
void PromptTemplateManagerDialog::_confirmSelection()
{
    // The choices, not what the fields hold: an unsaved name is dropped with the dialog.
    if (m_categories.size() > 1) {
        if (m_onSelectPair)
            m_onSelectPair(m_categories[0].choice, m_categories[1].choice);
    } else if (m_options.onSelect) {
        m_options.onSelect(m_categories[0].choice);
    }
    accept();
}

// Writes all categories together, with `next` in place of the current one's list, and returns
// whether that worked. On success the list in memory is replaced before the change callback runs;
// on failure neither happens.
QCoro::Task<bool> PromptTemplateManagerDialog::_saveTemplates(LegacyTemplateMap::Templates next)
{
    LegacyTemplateMap::Categories edited;
    // `next` is copied here, as it is needed again after the write to replace the list in memory.
    for (qsizetype i = 0; i < m_categories.size(); ++i)
        edited.append({m_categories[i].key, i == m_current ? next : m_categories[i].templates});
    // The callback outlives the dialog: a write under way when it closes still reports.
    const std::function<void()> changed = m_options.onTemplatesChanged;
    // The category is noted before the wait, so the result goes to the one that was edited
    // whatever m_current is by then.
    const int index = m_current;
    QPointer<PromptTemplateManagerDialog> self(this);
    try {
        co_await LegacyTemplateMap::write(m_prefs, std::move(edited));
    } catch (const std::exception &e) {
        const QString message = u"保存模板失败: "_s + errorText(e);
        // Printed whether or not the dialog still exists; the toast needs it as parent and is
        // skipped once it is gone.
        console::print(message);
        if (self)
            Toast::show(self, message, ToastColor::red);
        co_return false;
    }
    if (self)
        self->m_categories[index].templates = std::move(next);
    if (changed)
        changed();
    co_return true;
}

} // namespace orv
