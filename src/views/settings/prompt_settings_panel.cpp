/*
 * Edits named prompt texts in five categories, on a working copy of the map kept in the
 * preferences. Choosing a chip or a row, adding and deleting change that copy or the selection,
 * refill the two editor fields where the selection changed, and end in render(), which makes the
 * other widgets match. What is typed reaches the copy only when a save button is pressed; the
 * whole map is then written by a coroutine that may outlive the panel. If the map could not be
 * read at the start, saving is refused.
 */
#include "views/settings/prompt_settings_panel.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "views/kit/busy_button.h"
#include "views/kit/chip_group.h"
#include "views/kit/flow_layout.h"
#include "views/kit/glass_card.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/icons.h"
#include "views/kit/overlay_dialog.h"
#include "views/kit/plain_label.h"
#include "views/kit/prompt_settings_style.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/settings/glyph_label.h"
#include "views/settings/hover_button.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace orv {

using namespace std::chrono_literals;

namespace {

// A thin separating line, white at low opacity.
class ThinLine : public QWidget {
public:
    ThinLine() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 26)); }
};

// One template name in the list: tinted and bordered in the category colour when selected.
class TemplateRow : public HoverButton {
public:
    // The checked state carries the selection. The rows are in no button group, so render() sets
    // the state of each row from the selected name and thereby keeps at most the matching one
    // checked.
    TemplateRow()
    {
        setCheckable(true);
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The colour is used only while painting, so a change needs a repaint to show.
    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }
    QSize sizeHint() const override { return {200, 40}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A one pixel pen is centred on its path. The half pixel inset puts the border on whole
        // pixels and keeps it inside the widget: in a row 200 wide the path runs from 0.5 to
        // 199.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            p.setPen(QPen(withAlpha(m_color, 140), 1));
            p.setBrush(withAlpha(m_color, 40));
            p.drawRoundedRect(box, 8, 8);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 16));
            p.drawRoundedRect(box, 8, 8);
        }
        QFont f = font();
        f.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        const int check = isChecked() ? 18 : 0;
        // Leaves 12 on both sides and, when checked, room for the mark and a gap of 8. A row 200
        // wide gives the name 176 unchecked and 200 - 24 - 26 = 150 checked.
        const QRect textBox(12, 0, width() - 24 - (check ? check + 8 : 0), height());
        p.setPen(isChecked() ? m_color.lighter(120) : QColor(0xEE, 0xEE, 0xF4, 220));
        // Measured with the font just set, because the heavier weight of a checked row can be
        // wider and would be cut too late with the normal one.
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(text(), Qt::ElideRight, textBox.width()));
        if (check)
            p.drawPixmap(width() - 12 - check, (height() - check) / 2,
                         glyphPixmap(Glyph::checkCircle, m_color, check, devicePixelRatioF()));
    }

private:
    QColor m_color;
};

// A category chip: its icon and name; tinted and bordered in its colour when selected, dimmed
// otherwise.
class CategoryChip : public HoverButton {
public:
    CategoryChip(const QString &name, Glyph glyph, const QColor &color) : m_glyph(glyph), m_color(color)
    {
        setCheckable(true);
        setText(name);
    }
    // The 58 holds the left margin of 14, the icon of 18, the gap of 8 and the right margin of 12,
    // together 52, and leaves 6 spare for the text. Change it together with the numbers in
    // paintEvent().
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 58, 36}; }
    // The name is drawn without eliding, so a layout must not make the chip narrower than its
    // hint.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isChecked();
        // Hovering brightens only an unselected chip; a selected one looks the same with or
        // without the pointer.
        p.setPen(QPen(on ? withAlpha(m_color, 170) : QColor(255, 255, 255, underMouse() ? 60 : 30), 1));
        p.setBrush(on ? withAlpha(m_color, 46) : QColor(255, 255, 255, underMouse() ? 18 : 8));
        // A radius of half the height rounds the ends fully.
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const QColor ink = on ? m_color : QColor(255, 255, 255, 140);
        const int icon = 18;
        p.drawPixmap(14, (height() - icon) / 2, glyphPixmap(m_glyph, ink, icon, devicePixelRatioF()));
        p.setPen(ink);
        p.drawText(QRect(14 + icon + 8, 0, width() - (14 + icon + 8) - 12, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }

private:
    Glyph m_glyph;
    QColor m_color;
};

// Asks for a new template's name and text; "添加" hands them on trimmed, or says what is missing.
class AddPromptDialog : public OverlayDialog {
public:
    using OnSave = std::function<void(const QString &, const QString &)>;

    // The dialog knows nothing of the panel: its result leaves only through onSave, and cancelling
    // closes it without that call.
    AddPromptDialog(QWidget *context, OnSave onSave) : OverlayDialog(context), m_onSave(std::move(onSave))
    {
        setObjectName(QStringLiteral("addPromptDialog"));
        setWindowTitle(QStringLiteral("添加提示词"));
        setPanelWidth(500);
        auto *layout = panelLayout();
        layout->setSpacing(12);
        auto *titleRow = new QHBoxLayout;
        titleRow->addWidget(new GlyphLabel(Glyph::plusCircle, ui::themeColors().primary, 22));
        auto *title = new PlainLabel(QStringLiteral("添加提示词"));
        ui::setRole(title, QLatin1StringView("dialogTitle"));
        titleRow->addWidget(title, 1);
        layout->addLayout(titleRow);

        auto *nameLabel = new PlainLabel(QStringLiteral("提示词名称"));
        ui::setRole(nameLabel, QLatin1StringView("heading"));
        layout->addWidget(nameLabel);
        m_name = new QLineEdit;
        m_name->setObjectName(QStringLiteral("addPromptNameField"));
        m_name->setAccessibleName(QStringLiteral("提示词名称"));
        layout->addWidget(m_name);

        auto *contentLabel = new PlainLabel(QStringLiteral("提示词内容"));
        ui::setRole(contentLabel, QLatin1StringView("heading"));
        layout->addWidget(contentLabel);
        m_content = new GrowingTextEdit(QStringLiteral("在此输入提示词内容..."), 10, 14);
        m_content->setObjectName(QStringLiteral("addPromptContentField"));
        layout->addWidget(m_content);
        connect(m_name, &QLineEdit::returnPressed, m_content, [this] { m_content->setFocus(); });

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        auto *cancel = new QPushButton(QStringLiteral("取消"));
        cancel->setObjectName(QStringLiteral("addPromptCancel"));
        ui::setRole(cancel, QLatin1StringView("button"), QLatin1StringView("secondary"));
        auto *add = new QPushButton(QStringLiteral("添加"));
        add->setObjectName(QStringLiteral("addPromptConfirm"));
        ui::setRole(add, QLatin1StringView("button"), QLatin1StringView("primary"));
        buttons->addWidget(cancel);
        buttons->addWidget(add);
        layout->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(add, &QPushButton::clicked, this, [this] { _handleSave(); });
    }

    void open() override
    {
        // The dialog is opened before the name field takes the focus, so that typing can start
        // there at once.
        OverlayDialog::open();
        m_name->setFocus(Qt::OtherFocusReason);
    }

private:
    void _handleSave()
    {
        const QString name = m_name->text().trimmed();
        const QString text = m_content->toPlainText().trimmed();
        // Both values are already trimmed, so a name or text of spaces alone counts as missing.
        // Returning here keeps the dialog open with what was typed.
        if (name.isEmpty() || text.isEmpty()) {
            Toast::show(this, QStringLiteral("请输入提示词名称和内容"), ToastColor::accent, 2s);
            return;
        }
        // The result is handed over before accept(), which ends the dialog and emits finished;
        // _addNewPrompt() ties the dialog's deletion to that signal.
        m_onSave(name, text);
        accept();
    }

    OnSave m_onSave;
    QLineEdit *m_name;
    GrowingTextEdit *m_content;
};

// Sets a template's text: an existing name keeps its place, a new one goes to the end.
void setEntry(LegacyTemplateMap::Templates &templates, const QString &name, const QString &text)
{
    // A linear search, since the templates are an ordered list of pairs and that order is the one
    // shown. Callers rely on this to avoid a second entry with the same name.
    for (auto &[n, t] : templates) {
        if (n == name) {
            t = text;
            return;
        }
    }
    templates.append({name, text});
}

// Removes the first entry with this name and returns at once, so the loop never goes on over
// shifted indexes. An unknown name changes nothing and gives false.
bool removeEntry(LegacyTemplateMap::Templates &templates, const QString &name)
{
    for (qsizetype i = 0; i < templates.size(); ++i) {
        if (templates[i].first == name) {
            templates.removeAt(i);
            return true;
        }
    }
    return false;
}

// An empty category gives nullopt, which the panel uses as "nothing selected".
std::optional<QString> firstName(const LegacyTemplateMap::Templates &templates)
{
    if (templates.isEmpty())
        return std::nullopt;
    return templates.first().first;
}

// Sets no icon or style role, as both follow the category and are set in render().
QPushButton *addButton(const QString &objectName)
{
    auto *button = new QPushButton(QStringLiteral("添加"));
    button->setObjectName(objectName);
    return button;
}

// The lower bound of the text field's height, both when it is made and each time fitContentField()
// computes a new upper bound.
constexpr int kMinContentLines = 10;

} // namespace

PromptSettingsPanel::PromptSettingsPanel(AppContext &app, QWidget *parent) : QWidget(parent), m_app(app)
{
    setObjectName(QStringLiteral("promptSettingsPanel"));
    // Taken once: the panel keeps its colours while it is shown.
    const AnimeColorScheme colors = m_app.theme().colors();
    const auto color = [&colors](const char *key) { return promptSettingsColor(QLatin1String(key), colors); };
    // The position in this list is the category's number everywhere: it is the chip's id, the
    // value of m_category and the index into _prompts and m_categoryIds. A new category must keep
    // all of them in step, as well as the keys handed to the map reader.
    _categories = {
        {QStringLiteral("image"), QStringLiteral("图片提示词"), int(Glyph::image), color("image")},
        {QStringLiteral("video"), QStringLiteral("视频提示词"), int(Glyph::film), color("video")},
        {QStringLiteral("character"), QStringLiteral("角色提示词"), int(Glyph::person), color("character")},
        {QStringLiteral("scene"), QStringLiteral("场景提示词"), int(Glyph::landscape), color("scene")},
        {QStringLiteral("prop"), QStringLiteral("物品提示词"), int(Glyph::box), color("prop")},
    };
    // Each category starts with an empty list, so currentTemplates() has an entry to return even
    // when reading the map fails. The Latin-1 keys are kept in a member because render() takes
    // string views into them, and a view does not own its bytes.
    for (const Category &c : std::as_const(_categories)) {
        _prompts.append({c.key, {}});
        m_categoryIds.append(c.key.toLatin1());
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new GlyphLabel(Glyph::textSnippet, colors.secondary, 28));
    auto *title = new PlainLabel(QStringLiteral("提示词设置"));
    ui::setRole(title, QLatin1StringView("dialogTitle"), QLatin1StringView("large"));
    header->addWidget(title, 1);
    m_headerSave = new BusyButton(QStringLiteral("保存"));
    m_headerSave->setObjectName(QStringLiteral("promptHeaderSave"));
    m_headerSave->setIcon(glyphIcon(Glyph::save, Qt::white, 18));
    ui::setRole(m_headerSave, QLatin1StringView("button"), QLatin1StringView("primary"));
    header->addWidget(m_headerSave);
    column->addLayout(header);

    auto *chipStrip = new QWidget;
    auto *flow = new FlowLayout(chipStrip, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    m_chips = new QButtonGroup(this);
    m_chips->setExclusive(true);
    for (int i = 0; i < _categories.size(); ++i) {
        auto *chip = new CategoryChip(_categories[i].name, Glyph(_categories[i].glyph), _categories[i].color);
        chip->setObjectName(QStringLiteral("promptCategory_") + _categories[i].key);
        flow->addWidget(chip);
        // The index serves as the button's id and comes back as the argument of _selectCategory().
        m_chips->addButton(chip, i);
    }
    ui::onChosen(m_chips, this, [this](int id) { _selectCategory(id); });
    column->addWidget(chipStrip);

    auto *body = new QHBoxLayout;
    body->setSpacing(16);
    column->addLayout(body, 1);

    // The template list.
    auto *list = new GlassCard;
    list->setObjectName(QStringLiteral("promptList"));
    list->setFixedWidth(250);
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(12, 14, 12, 12);
    listColumn->setSpacing(10);
    auto *listHeader = new QHBoxLayout;
    listHeader->setSpacing(8);
    m_listIcon = new GlyphLabel(Glyph::image, _categories[0].color, 20);
    m_listTitle = new PlainLabel;
    m_listTitle->setObjectName(QStringLiteral("promptListTitle"));
    ui::setRole(m_listTitle, QLatin1StringView("heading"));
    listHeader->addWidget(m_listIcon);
    listHeader->addWidget(m_listTitle, 1);
    listColumn->addLayout(listHeader);
    listColumn->addWidget(new ThinLine);

    // Page 0 holds the rows and page 1 the empty notice; render() switches by these numbers, so
    // the order of the addWidget() calls matters.
    m_listStack = new QStackedWidget;
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Sideways scrolling is not needed, since a row elides a name that is too long for it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It holds only controls, which Tab reaches (the area follows the focus): no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto *rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    // This stretch has to stay the last item: it takes up the free height and keeps a short list
    // at the top.
    m_rowsLayout->addStretch();
    scroll->setWidget(rows);
    rows->setAutoFillBackground(false); // setWidget turned it on
    m_listStack->addWidget(scroll);

    auto *empty = new QWidget;
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    emptyColumn->addWidget(new GlyphLabel(Glyph::textSnippet, QColor(255, 255, 255, 60), 48), 0, Qt::AlignHCenter);
    auto *emptyText = new PlainLabel(QStringLiteral("暂无提示词"));
    emptyText->setObjectName(QStringLiteral("promptListEmpty"));
    ui::setRole(emptyText, QLatin1StringView("dialogMessage"));
    emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
    m_emptyAdd = addButton(QStringLiteral("promptEmptyAddButton"));
    emptyColumn->addWidget(m_emptyAdd, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    m_listStack->addWidget(empty);
    listColumn->addWidget(m_listStack, 1);
    listColumn->addWidget(new ThinLine);
    m_add = addButton(QStringLiteral("promptAddButton"));
    listColumn->addWidget(m_add);
    body->addWidget(list);

    // The editor.
    auto *editor = new GlassCard;
    editor->setObjectName(QStringLiteral("promptEditor"));
    m_editorCard = editor;
    // Watched for its moves, because a shift of the card shifts the text field within the panel
    // without moving the field inside its own parent.
    editor->installEventFilter(this);
    auto *editorColumn = new QVBoxLayout(editor);
    editorColumn->setContentsMargins(16, 16, 16, 16);
    // Page 0 is the notice shown without a selection and page 1 the form; render() relies on this
    // order.
    m_editorStack = new QStackedWidget;
    editorColumn->addWidget(m_editorStack);

    auto *none = new QWidget;
    auto *noneColumn = new QVBoxLayout(none);
    noneColumn->addStretch();
    noneColumn->addWidget(new GlyphLabel(Glyph::note, QColor(255, 255, 255, 60), 56), 0, Qt::AlignHCenter);
    auto *noneText = new PlainLabel(QStringLiteral("请选择或添加提示词"));
    noneText->setObjectName(QStringLiteral("promptEditorEmpty"));
    ui::setRole(noneText, QLatin1StringView("dialogMessage"));
    noneColumn->addWidget(noneText, 0, Qt::AlignHCenter);
    noneColumn->addStretch();
    m_editorStack->addWidget(none);

    auto *form = new QWidget;
    auto *formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(12);
    auto *nameRow = new QHBoxLayout;
    m_nameField = new QLineEdit;
    m_nameField->setObjectName(QStringLiteral("promptNameField"));
    m_nameField->setPlaceholderText(QStringLiteral("提示词名称"));
    m_nameField->setAccessibleName(QStringLiteral("提示词名称"));
    nameRow->addWidget(m_nameField, 1);
    m_delete = new QToolButton;
    m_delete->setObjectName(QStringLiteral("promptDeleteButton"));
    m_delete->setToolTip(QStringLiteral("删除"));
    // The button shows only an icon, so assistive tools need a name to read out.
    m_delete->setAccessibleName(QStringLiteral("删除"));
    m_delete->setIcon(glyphIcon(Glyph::deleteBin, colors.accent, 22));
    m_delete->setIconSize(QSize(22, 22));
    ui::setRole(m_delete, QLatin1StringView("iconButton"));
    nameRow->addWidget(m_delete);
    formColumn->addLayout(nameRow);
    auto *contentRow = new QHBoxLayout;
    m_contentHeading = new PlainLabel(QStringLiteral("提示词内容"));
    m_contentHeading->setObjectName(QStringLiteral("promptContentHeading"));
    contentRow->addWidget(m_contentHeading, 1);
    m_editorSave = new BusyButton(QStringLiteral("保存"));
    m_editorSave->setObjectName(QStringLiteral("promptEditorSave"));
    contentRow->addWidget(m_editorSave);
    formColumn->addLayout(contentRow);
    // At least ten lines; fitContentField lets it grow only as far as the panel reaches.
    m_contentField = new GrowingTextEdit(QStringLiteral("在此输入提示词内容..."), kMinContentLines, kMinContentLines);
    m_contentField->setObjectName(QStringLiteral("promptContentField"));
    m_contentField->installEventFilter(this);
    formColumn->addWidget(m_contentField, 1);
    formColumn->addStretch();
    m_editorStack->addWidget(form);
    body->addWidget(editor, 1);

    // Both buttons do the same. The fields must go into the working copy first, because
    // _savePrompts() writes that copy and does not look at the fields.
    for (BusyButton *save : {m_headerSave, m_editorSave})
        connect(save, &QPushButton::clicked, this, [this] {
            _saveCurrentPrompt();
            startDetached(_savePrompts());
        });
    connect(m_add, &QPushButton::clicked, this, [this] { _addNewPrompt(); });
    connect(m_emptyAdd, &QPushButton::clicked, this, [this] { _addNewPrompt(); });
    connect(m_delete, &QToolButton::clicked, this, [this] {
        // Without a selection there is nothing to delete, and the optional must not be
        // dereferenced.
        if (_selectedPromptName)
            _deletePrompt(*_selectedPromptName);
    });

    // Comes last because it fills the fields and calls render(), which uses the chips, stacks,
    // buttons and labels made above.
    _loadPrompts();
}

bool PromptSettingsPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Where the field starts is known only once it is laid out and shown; it moves with the
    // editor card when the chips above wrap anew.
    if ((watched == m_contentField && (event->type() == QEvent::Move || event->type() == QEvent::Show)) ||
        (watched == m_editorCard && event->type() == QEvent::Move))
        fitContentField();
    // The events are only observed: the base returns false, so the watched widgets still handle
    // them.
    return QWidget::eventFilter(watched, event);
}

void PromptSettingsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change in height alters the room below the field even when the field itself does not move,
    // so the event filter alone would not notice it.
    fitContentField();
}

void PromptSettingsPanel::fitContentField()
{
    // A hidden field has no settled position to measure. Its Show event leads here again through
    // the event filter.
    if (!m_contentField || !m_contentField->isVisible())
        return;
    // The lines that fit between the field's top and the editor card's inner bottom, which stays
    // inside the panel: the field grows with its text up to there and scrolls beyond.
    const int top = m_contentField->mapTo(this, QPoint()).y();
    // Takes three bottom margins off the panel's height: the panel layout's 24, the card's own,
    // and the card layout's 16. In a panel 800 high with a card margin of 0 this gives 760.
    const int bottom = height() - layout()->contentsMargins().bottom() - m_editorCard->contentsMargins().bottom() -
                       m_editorCard->layout()->contentsMargins().bottom();
    // What the field needs beyond its viewport, such as its frame.
    const int chrome = m_contentField->height() - m_contentField->viewport()->height();
    // The document keeps its margin above and below the text, hence twice; rounding up avoids
    // promising a line that does not quite fit.
    const int margins = int(std::ceil(2 * m_contentField->document()->documentMargin()));
    // At least 1, as the value is a divisor below.
    const int perLine = std::max(1, m_contentField->fontMetrics().lineSpacing());
    // The division drops a partial line. With bottom 760, top 260, chrome 2, margins 8 and 20 per
    // line, 490 / 20 gives 24 lines. When less than ten lines fit, the minimum wins and the result
    // is still ten.
    const int lines = std::max(kMinContentLines, (bottom - top - chrome - margins) / perLine);
    // A new range can change the layout and so bring another event here. Setting nothing for an
    // unchanged count lets that round come to an end.
    if (lines != m_contentField->maxLines())
        m_contentField->setLineRange(kMinContentLines, lines);
}

LegacyTemplateMap::Templates &PromptSettingsPanel::currentTemplates()
{
    // A reference into the working copy, so callers edit it in place. It follows m_category at the
    // time of the call and must not be kept across a change of category or a reload of _prompts.
    return _prompts[m_category].second;
}

void PromptSettingsPanel::_loadPrompts()
{
    try {
        // If reading throws, the assignment does not happen and _prompts keeps the empty lists
        // from the constructor, so the panel can still be drawn. The result is indexed by category
        // number, so its order has to match _categories.
        _prompts = LegacyTemplateMap::read(m_app.preferences(), promptSettingsCategoryKeys());
    } catch (...) {
        // Kept aside before anything could write over it; the panel then never writes the map.
        LegacyTemplateMap::keepAside(m_app.preferences());
        m_unreadable = true;
        m_app.log().error(QStringLiteral("加载提示词失败"), errorText(std::current_exception()));
    }
    // Picks the first template when nothing is selected yet; in an empty category the selection
    // stays empty.
    if (!_selectedPromptName)
        _selectedPromptName = firstName(currentTemplates());
    _updateControllers();
    render();
}

void PromptSettingsPanel::_updateControllers()
{
    // Filling the fields from code should not pass for typing, so the two widgets send no signals
    // until this function returns, by either way out.
    const QSignalBlocker blockName(m_nameField);
    const QSignalBlocker blockContent(m_contentField);
    if (!_selectedPromptName) {
        m_nameField->clear();
        m_contentField->clear();
        return;
    }
    QString text;
    // The text is looked up by name; if the name is not in the list, the field is left empty.
    for (const auto &[name, t] : std::as_const(currentTemplates())) {
        if (name == *_selectedPromptName) {
            text = t;
            break;
        }
    }
    // Setting the whole text also clears the undo history of a field, so undo cannot bring one
    // template's words into another.
    m_nameField->setText(*_selectedPromptName);
    m_contentField->setPlainText(text);
}

// Makes chips, list, titles and pages match the category, the selection and the working copy. It
// leaves the texts of the two editor fields alone, so whoever changes the selection calls
// _updateControllers() first, while a plain save can redraw without disturbing the fields.
void PromptSettingsPanel::render()
{
    const Category &category = _categories[m_category];
    const LegacyTemplateMap::Templates &templates = currentTemplates();
    if (QAbstractButton *chip = m_chips->button(m_category)) {
        const QSignalBlocker quiet(m_chips); // showing the category is no choice of it
        chip->setChecked(true);
    }
    // Icons and style roles depend on the category alone, so choosing another template in the same
    // category skips this work.
    if (m_shownCategory != m_category) {
        // The editor's colours follow the category through the sheet's variants.
        m_shownCategory = m_category;
        const QLatin1StringView variant(m_categoryIds[m_category]);
        m_listIcon->setGlyph(Glyph(category.glyph), category.color);
        for (QAbstractButton *add : {m_add, m_emptyAdd})
            add->setIcon(glyphIcon(Glyph::plus, category.color, 18));
        m_editorSave->setIcon(glyphIcon(Glyph::save, category.color, 18));
        ui::setRole(m_emptyAdd, QLatin1StringView("promptSettingsTextButton"), variant);
        ui::setRole(m_add, QLatin1StringView("promptSettingsButton"), variant);
        ui::setRole(m_editorSave, QLatin1StringView("promptSettingsButton"), variant);
        ui::setRole(m_nameField, QLatin1StringView("promptSettingsName"), variant);
        ui::setRole(m_contentHeading, QLatin1StringView("promptSettingsHeading"), variant);
    }
    m_listTitle->setText(category.name + QStringLiteral(" (") + QString::number(templates.size()) +
                         QStringLiteral(")"));

    // Rows are reused: a row may be the sender of the click that led here.
    while (m_rows.size() < templates.size()) {
        auto *row = new TemplateRow;
        row->setObjectName(QStringLiteral("promptRow"));
        // The row count is the index of the closing stretch, so the new row goes right before it:
        // with three rows it is inserted at 3 and the stretch moves to 4.
        m_rowsLayout->insertWidget(int(m_rows.size()), row);
        connect(row, &QAbstractButton::toggled, this, [this, row](bool on) {
            // Acts only when the row's new state disagrees with the selection. With "a" selected,
            // a click on "b" turns it on while the selection still says no, so "b" is selected.
            // The setChecked() calls in render() set what the selection already says and therefore
            // pass without effect, which prevents a loop. A click that turns the selected row off
            // also disagrees, and the following render() checks it again.
            if (on != (_selectedPromptName == row->text()))
                _selectPrompt(row->text());
        });
        row->show();
        m_rows.append(row);
    }
    while (m_rows.size() > templates.size()) {
        QAbstractButton *row = m_rows.takeLast();
        // Hiding takes the row out of the layout at once, while its deletion waits for the event
        // loop.
        row->hide();
        row->deleteLater();
    }
    for (qsizetype i = 0; i < templates.size(); ++i) {
        // The cast holds because m_rows is filled above with TemplateRow objects only.
        auto *row = static_cast<TemplateRow *>(m_rows[i]);
        // The name has to be set before the checked state: the toggled handler compares the row's
        // text with the selection, and a reused row would otherwise answer with its former name.
        row->setText(templates[i].first);
        row->setToolTip(templates[i].first);
        row->setColor(category.color);
        // With no selection the comparison is false for each name, so no row is checked.
        row->setChecked(_selectedPromptName == templates[i].first);
    }
    m_listStack->setCurrentIndex(templates.isEmpty() ? 1 : 0);
    m_editorStack->setCurrentIndex(_selectedPromptName ? 1 : 0);
}

void PromptSettingsPanel::_selectCategory(int index)
{
    // QButtonGroup uses -1 for "no button", and m_category indexes several lists without a further
    // check, so a number outside the list is ignored.
    if (index < 0 || index >= _categories.size())
        return;
    m_category = index;
    // Must follow the change of m_category, since currentTemplates() reads it. An empty category
    // leaves nothing selected and the editor shows its notice.
    _selectedPromptName = firstName(currentTemplates());
    _updateControllers();
    render();
}

void PromptSettingsPanel::_selectPrompt(const QString &name)
{
    _selectedPromptName = name;
    _updateControllers();
    render();
}

void PromptSettingsPanel::_saveCurrentPrompt()
{
    const QString name = m_nameField->text();
    // Without a selection, or with an empty name, the working copy stays as it was.
    if (!_selectedPromptName || name.isEmpty())
        return;
    LegacyTemplateMap::Templates &templates = currentTemplates();
    // A rename removes the old entry and lets setEntry() add the new one at the end: with a, b, c,
    // renaming a to d gives b, c, d. The selection moves along, so that render() finds the row
    // under its new name.
    if (name != *_selectedPromptName) {
        removeEntry(templates, *_selectedPromptName);
        _selectedPromptName = name;
    }
    setEntry(templates, name, m_contentField->toPlainText());
    render();
}

void PromptSettingsPanel::setBusy(bool busy)
{
    // Both buttons start the same save, so they turn busy together; _savePrompts() can then ask
    // just one of them whether a save is running.
    m_headerSave->setBusy(busy);
    m_editorSave->setBusy(busy);
}

QCoro::Task<> PromptSettingsPanel::_savePrompts()
{
    // A save is already running, so no second write is started beside it.
    if (m_headerSave->isBusy())
        co_return;
    // The stored map could not be read, so the copy here does not hold its templates; writing it
    // would replace them.
    if (m_unreadable) {
        Toast::show(this, QStringLiteral("提示词数据无法读取，未保存"), ToastColor::accent);
        co_return;
    }
    // The panel may be deleted while the write is awaited. The guarded pointer tells this
    // afterwards, and the log is fetched now because m_app cannot be reached through a deleted
    // panel.
    QPointer<PromptSettingsPanel> self(this);
    LogService &log = m_app.log();
    setBusy(true);
    QString failure;
    try {
        co_await LegacyTemplateMap::write(m_app.preferences(), _prompts);
    } catch (...) {
        // The error is kept as text, so that success and failure share the steps below; an empty
        // text stands for success.
        failure = errorText(std::current_exception());
    }
    // Logged before the guard below, because the outcome should be recorded even when the panel is
    // gone. From the guard on, the code uses the panel's own members.
    if (failure.isEmpty())
        log.info(QStringLiteral("提示词已保存"));
    else
        log.error(QStringLiteral("保存提示词失败"), failure);
    ORV_GUARD(self);
    setBusy(false);
    if (failure.isEmpty())
        Toast::show(this, QStringLiteral("提示词已保存"), ToastColor::primary);
    else
        Toast::show(this, QStringLiteral("保存失败: ") + failure, ToastColor::accent);
}

// The name is taken by value: the click handler passes the content of _selectedPromptName, which
// is reassigned below, and the log line at the end still needs the old name.
void PromptSettingsPanel::_deletePrompt(QString name)
{
    LegacyTemplateMap::Templates &templates = currentTemplates();
    // Only the working copy changes here; the preferences follow with the next save.
    removeEntry(templates, name);
    // The selection falls to the first template left: deleting a from a, b selects b, and deleting
    // b as well leaves none, so the fields are cleared and the editor shows its notice.
    if (_selectedPromptName == name) {
        _selectedPromptName = firstName(templates);
        _updateControllers();
    }
    render();
    m_app.log().action(QStringLiteral("删除提示词"), name);
}

void PromptSettingsPanel::_addNewPrompt()
{
    // The callback lives in the dialog and may be called when the panel no longer exists, so it
    // holds a guarded pointer instead of this.
    QPointer<PromptSettingsPanel> self(this);
    auto *dialog = new AddPromptDialog(this, [self](const QString &name, const QString &text) {
        if (self)
            self->_addPrompt(name, text);
    });
    // QDialog emits finished for accepting and rejecting alike, so the dialog is freed either way.
    // Deletion is deferred because the signal comes from the dialog itself.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

void PromptSettingsPanel::_addPrompt(const QString &name, const QString &text)
{
    // A name already in the category gets the new text in its old place, so no second row appears.
    // As with deleting, this changes only the working copy.
    setEntry(currentTemplates(), name, text);
    // The new template becomes the selected one before the fields are filled and the rows drawn,
    // as both steps read the selection.
    _selectedPromptName = name;
    _updateControllers();
    render();
    m_app.log().action(QStringLiteral("添加提示词"), name);
}

} // namespace orv
