/*
 * Lets the user browse, add, edit and delete prompt templates by category. render() derives the
 * page from the store, the selected category and the id being edited; user actions change that
 * state and render, and store changes arrive through the coalescer. m_contents keeps working texts
 * by id, and m_fieldId names the template whose text is in the one shared content field. That text
 * must be remembered before the field gets another. Saving and deleting are coroutines that check
 * through a QPointer that the page still exists after waiting.
 */
#include "views/automode/prompt_config_view.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "platform/time_util.h"
#include "services/workspace/prompt_store.h"
#include "views/automode/template_card.h"
#include "views/kit/busy_button.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/icons.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/prompt_category_style.h"
#include "views/kit/refresh_coalescer.h"
#include "views/kit/style_roles.h"
#include "views/kit/toast.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace orv {

namespace {
// Success messages pass this time; the red ones leave the duration to Toast::show().
constexpr auto kToastTime = std::chrono::milliseconds(2000);

Glyph categoryGlyph(PromptCategory c)
{
    switch (c) {
    case PromptCategory::script:
        return Glyph::document;
    case PromptCategory::character:
        return Glyph::person;
    case PromptCategory::storyboard:
        return Glyph::storyboard;
    case PromptCategory::image:
        return Glyph::image;
    case PromptCategory::video:
        return Glyph::videoCollection;
    }
    // Reached only by a value outside the cases above. The switch has no default label, so a
    // compiler can warn when a category is added without a glyph.
    return Glyph::document;
}

QLatin1StringView variantOf(PromptCategory c)
{
    // The returned view does not own its bytes, so they live in a static array. The category's
    // value is the index: the entries must follow the order of the enum, and a new category needs
    // one here.
    static const QByteArray ids[] = {
        promptCategoryId(PromptCategory::script).toLatin1(), promptCategoryId(PromptCategory::character).toLatin1(),
        promptCategoryId(PromptCategory::storyboard).toLatin1(), promptCategoryId(PromptCategory::image).toLatin1(),
        promptCategoryId(PromptCategory::video).toLatin1()};
    return QLatin1StringView(ids[int(c)]);
}

QLabel *glyphLabel(const QString &name)
{
    auto *l = new QLabel;
    l->setObjectName(name);
    return l;
}
} // namespace

PromptConfigView::PromptConfigView(AppContext &app, QWidget *parent)
    : QWidget(parent), m_store(app.prompts()), m_refresh(new RefreshCoalescer([this] { render(); }, this))
{
    setObjectName(QStringLiteral("promptConfigView"));
    setAttribute(Qt::WA_StyledBackground);
    ui::setRole(this, QLatin1StringView("promptPage"));
    // render() picks the page by index, 0 for loading and 1 for the content, so the order in which
    // they are added matters.
    m_stack = new QStackedLayout(this);

    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *ring = new BusyIndicator(40);
    ring->setObjectName(QStringLiteral("promptLoading"));
    ring->setColor(QColor(0x00, 0xD4, 0xFF));
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_stack->addWidget(loading);

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildNavigationRail());
    body->addWidget(buildContentArea(), 1);
    column->addLayout(body, 1);
    m_stack->addWidget(page);

    // A change in the store only requests a render through the coalescer, while the view's own
    // actions render directly.
    connect(&m_store, &PromptStore::changed, m_refresh, &RefreshCoalescer::request);
    // render() touches the header, the rail, the list and the editor, so it can run only after all
    // of them are built.
    render();
    // Loads the store without holding up the constructor; initialize() renders again when it is
    // done.
    startDetached(initialize());
}

QString PromptConfigView::formatDate(qint64 micros)
{
    // Microseconds become milliseconds, and the date is taken in local time. For example
    // 1709600000000000 gives 2024-03-05 in UTC, but 2024-03-04 in zones further west; month and
    // day are padded to two digits.
    const QDate d = QDateTime::fromMSecsSinceEpoch(micros / 1000).date();
    return QString::number(d.year()) + QLatin1Char('-') + QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0')) +
           QLatin1Char('-') + QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'));
}

QWidget *PromptConfigView::buildHeader()
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("promptHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    ui::setRole(header, QLatin1StringView("promptPanel"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 14, 16, 14);
    row->setSpacing(12);
    m_headerIcon = glyphLabel(QStringLiteral("promptHeaderIcon"));
    row->addWidget(m_headerIcon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("提示词模板管理"));
    title->setObjectName(QStringLiteral("promptTitle"));
    ui::setRole(title, QLatin1StringView("dialogTitle"));
    auto *subtitle = new QLabel(QStringLiteral("管理和编辑 AI 提示词模板"));
    subtitle->setObjectName(QStringLiteral("promptSubtitle"));
    ui::setRole(subtitle, QLatin1StringView("promptFaint"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closePromptConfig"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setIcon(glyphIcon(Glyph::close, QColor(255, 255, 255, 200), 22));
    close->setIconSize(QSize(22, 22));
    close->setCursor(Qt::PointingHandCursor);
    ui::setRole(close, QLatin1StringView("iconButton"));
    // The page is closed through the navigator it sits in. Outside of one the click does nothing.
    connect(close, &QToolButton::clicked, this, [this] {
        if (auto *nav = PageNavigator::of(this))
            nav->close(this);
    });
    row->addWidget(close);
    return header;
}

QWidget *PromptConfigView::buildNavigationRail()
{
    auto *rail = new QWidget;
    rail->setObjectName(QStringLiteral("promptCategoryRail"));
    rail->setAttribute(Qt::WA_StyledBackground);
    ui::setRole(rail, QLatin1StringView("promptPanel"));
    rail->setFixedWidth(200);
    auto *column = new QVBoxLayout(rail);
    column->setContentsMargins(12, 16, 12, 16);
    column->setSpacing(8);
    for (PromptCategory c : allPromptCategories()) {
        auto *entry = new QPushButton(promptCategoryLabel(c));
        entry->setObjectName(QStringLiteral("category_") + promptCategoryId(c));
        entry->setCheckable(true);
        entry->setIconSize(QSize(20, 20));
        entry->setCursor(Qt::PointingHandCursor);
        ui::setRole(entry, QLatin1StringView("categoryEntry"), variantOf(c));
        // The signal also fires for setChecked() in render(), so it acts only when the new state
        // disagrees with the selection. With script selected, a click on image gives on = true for
        // an unselected category and selects it; render() then unchecks script, which agrees and
        // is ignored. A click on the selected entry turns it off, which disagrees, and
        // selectCategory() checks it again.
        connect(entry, &QPushButton::toggled, this, [this, c](bool on) {
            if (on != (c == m_selectedCategory))
                selectCategory(c);
        });
        m_railEntries.insert(c, entry);
        column->addWidget(entry);
    }
    column->addStretch(1);
    return rail;
}

QWidget *PromptConfigView::buildContentArea()
{
    auto *area = new QWidget;
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QWidget;
    toolbar->setAttribute(Qt::WA_StyledBackground);
    ui::setRole(toolbar, QLatin1StringView("promptPanel"));
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(20, 10, 20, 10);
    m_toolbarTitle = new QLabel;
    m_toolbarTitle->setObjectName(QStringLiteral("promptToolbarTitle"));
    ui::setRole(m_toolbarTitle, QLatin1StringView("heading"));
    bar->addWidget(m_toolbarTitle, 1);
    m_newTemplate = new QPushButton(QStringLiteral("新建模板"));
    m_newTemplate->setObjectName(QStringLiteral("newTemplate"));
    m_newTemplate->setIcon(glyphIcon(Glyph::plus, Qt::white, 18));
    m_newTemplate->setCursor(Qt::PointingHandCursor);
    connect(m_newTemplate, &QPushButton::clicked, this, [this] { startAdding(); });
    bar->addWidget(m_newTemplate);
    column->addWidget(toolbar);

    // The empty state and the list share the space below the toolbar; render() shows one of them
    // at a time.
    m_emptyState = new QWidget;
    m_emptyState->setObjectName(QStringLiteral("promptEmptyState"));
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->addStretch(1);
    auto *emptyIcon = new QLabel;
    emptyIcon->setPixmap(glyphPixmap(Glyph::textSnippet, QColor(255, 255, 255, 60), 64, devicePixelRatioF()));
    empty->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    auto *none = new QLabel(QStringLiteral("暂无模板"));
    none->setObjectName(QStringLiteral("promptEmptyTitle"));
    ui::setRole(none, QLatin1StringView("subtitle"));
    empty->addWidget(none, 0, Qt::AlignHCenter);
    auto *hint = new QLabel(QStringLiteral("点击\"新建模板\"开始创建"));
    hint->setObjectName(QStringLiteral("promptEmptyHint"));
    ui::setRole(hint, QLatin1StringView("promptFaint"));
    empty->addWidget(hint, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    column->addWidget(m_emptyState, 1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("promptTemplateList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // It holds only controls, which Tab reaches (the area follows the focus): no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_listArea = scroll;
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_StyledBackground);
    ui::setRole(content, QLatin1StringView("promptPage"));
    m_listLayout = new QVBoxLayout(content);
    m_listLayout->setContentsMargins(20, 16, 20, 16);
    m_listLayout->setSpacing(12);
    // The stretch stays last and pushes the cards to the top. render() inserts widgets by index
    // from 0, so they always land before it.
    m_listLayout->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // There is one editor for all templates. It belongs to the list's content but is in no layout
    // until render() puts it in the place of the template being edited.
    m_editor = buildTemplateEditor();
    m_editor->setParent(content);
    m_editor->hide();
    return area;
}

QWidget *PromptConfigView::buildTemplateEditor()
{
    auto *editor = new QFrame;
    editor->setObjectName(QStringLiteral("templateEditor"));
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(2, 2, 2, 12);
    column->setSpacing(10);

    auto *strip = new QFrame;
    strip->setObjectName(QStringLiteral("templateEditorStrip"));
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(14, 8, 14, 8);
    m_editorIcon = glyphLabel(QStringLiteral("templateEditorIcon"));
    stripRow->addWidget(m_editorIcon);
    m_templateName = new QLineEdit;
    m_templateName->setObjectName(QStringLiteral("templateNameField"));
    m_templateName->setPlaceholderText(QStringLiteral("输入模板名称..."));
    m_templateName->setAccessibleName(QStringLiteral("模板名称"));
    m_templateName->setFrame(false);
    ui::setRole(m_templateName, QLatin1StringView("promptName"));
    stripRow->addWidget(m_templateName, 1);
    column->addWidget(strip);

    // Grows with its text without a cap: the list scrolls, not the field.
    m_contentField = new GrowingTextEdit(QStringLiteral("输入模板内容..."), 10, std::numeric_limits<int>::max());
    m_contentField->setObjectName(QStringLiteral("templateContentField"));
    m_contentField->setAccessibleName(QStringLiteral("模板内容"));
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(14, 0, 14, 0);
    fieldRow->addWidget(m_contentField);
    column->addLayout(fieldRow);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(14, 0, 14, 0);
    actions->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelTemplate"));
    ui::setRole(m_cancel, QLatin1StringView("button"), QLatin1StringView("secondary"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelEditing(); });
    actions->addWidget(m_cancel);
    m_save = new BusyButton(QStringLiteral("保存"));
    m_save->setObjectName(QStringLiteral("saveTemplate"));
    m_save->setAccessibleName(QStringLiteral("保存"));
    connect(m_save, &QPushButton::clicked, this, [this] {
        // One write at a time: a double click must not store the template twice.
        if (!m_save->isBusy())
            startDetached(saveTemplate());
    });
    actions->addWidget(m_save);
    column->addLayout(actions);
    return editor;
}

void PromptConfigView::showCategoryLook(PromptCategory c)
{
    const QColor color = promptCategoryColor(c);
    const QLatin1StringView variant = variantOf(c);
    m_headerIcon->setPixmap(glyphPixmap(Glyph::textSnippet, color, 28, devicePixelRatioF()));
    // All icons are redone, because a change of category affects both the entry that gains the
    // colour and the one that loses it.
    for (auto it = m_railEntries.cbegin(); it != m_railEntries.cend(); ++it)
        it.value()->setIcon(glyphIcon(categoryGlyph(it.key()),
                                      it.key() == c ? promptCategoryColor(it.key()) : QColor(255, 255, 255, 180), 20));
    m_toolbarTitle->setText(promptCategoryLabel(c) + QStringLiteral("模板"));
    ui::setRole(m_newTemplate, QLatin1StringView("categoryButton"), variant);
    ui::setRole(m_save, QLatin1StringView("categoryButton"), variant);
    ui::setRole(m_editor, QLatin1StringView("promptEditor"), variant);
    // The strip is not kept as a member and is found by its object name, which must match the one
    // given in buildTemplateEditor().
    if (auto *strip = m_editor->findChild<QFrame *>(QStringLiteral("templateEditorStrip")))
        ui::setRole(strip, QLatin1StringView("promptEditorStrip"), variant);
}

void PromptConfigView::render()
{
    m_stack->setCurrentIndex(m_isLoading ? 0 : 1);
    const PromptCategory c = m_selectedCategory;
    // Icons and restyling cost: only a change of category or of the editor's kind redoes them.
    if (m_shownCategory != c)
        showCategoryLook(c);
    for (auto it = m_railEntries.cbegin(); it != m_railEntries.cend(); ++it)
        it.value()->setChecked(it.key() == c); // also undoes a click on the entry already shown

    const QList<PromptTemplate> templates = m_store.getTemplates(c);
    // The prefix is what marks a template that is not stored yet. Ids made in saveTemplate() start
    // with the category's id instead.
    const bool creating = m_editingTemplateId && m_editingTemplateId->startsWith(QLatin1String("new_"));
    // The editor's icon depends on both the category's colour and the kind of editing, so either
    // change redraws it.
    if (m_shownCategory != c || m_shownCreating != creating) {
        m_editorIcon->setPixmap(
            glyphPixmap(creating ? Glyph::plusCircle : Glyph::edit, promptCategoryColor(c), 22, devicePixelRatioF()));
        m_shownCreating = creating;
    }
    // Updated only after both comparisons above; set any earlier, the look and the icon would keep
    // the old category.
    m_shownCategory = c;
    // The editor needs a working text and either a new template or one that is still in this
    // category. If the edited template disappears from the store, the editor goes with it.
    const bool editorShown = m_editingTemplateId && m_contents.contains(*m_editingTemplateId) &&
                             (creating || std::any_of(templates.begin(), templates.end(),
                                                      [this](const auto &t) { return t.id == *m_editingTemplateId; }));
    // While the first template of a category is being added the list has to be visible, since it
    // holds the editor.
    const bool empty = templates.isEmpty() && !m_editingTemplateId;
    m_emptyState->setVisible(empty);
    m_listArea->setVisible(!empty);

    // Cards are kept by id and updated in place; the editor takes its template's place.
    QList<QWidget *> order;
    QSet<QString> present;
    for (const PromptTemplate &t : templates) {
        present.insert(t.id);
        // The card of the edited template is hidden but kept, so that it can come back when
        // editing ends. Its id is already in present, which saves it from the removal below.
        if (editorShown && t.id == *m_editingTemplateId) {
            order.append(m_editor);
            if (auto card = m_cards.value(t.id))
                card->hide();
            continue;
        }
        // The lookup adds a null entry for an unknown id, and the reference lets the new card be
        // stored straight into it.
        QPointer<TemplateCard> &card = m_cards[t.id];
        if (!card) {
            card = new TemplateCard;
            connect(card, &TemplateCard::editRequested, this, [this](const PromptTemplate &p) { startEditing(p); });
            connect(card, &TemplateCard::deleteRequested, this,
                    [this](const PromptTemplate &p) { startDetached(deleteTemplate(p)); });
        }
        card->setTemplate(t);
        order.append(card);
    }
    // A new template is not in the store's list yet, so its editor goes after the last card.
    if (editorShown && creating)
        order.append(m_editor);
    // Drops the cards whose ids are not in this category, so a change of category also discards
    // the cards of the previous one.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!present.contains(it.key()) || !it.value()) {
            if (it.value()) {
                it.value()->hide();
                // Deletion waits for the event loop, so a card whose signal is still being handled
                // is not destroyed under it. Until then it is hidden.
                it.value()->deleteLater();
            }
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    // The editor is only taken out of the layout, not deleted: its fields are reused for the next
    // template.
    if (!editorShown && m_listLayout->indexOf(m_editor) >= 0) {
        m_listLayout->removeWidget(m_editor);
        m_editor->hide();
    }
    // The layout is rearranged only when the order differs from what it holds.
    QList<QWidget *> laidOut;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        // The stretch has no widget and gives null here. Widgets that are not in the order, such
        // as the hidden card of the edited template, are passed over too.
        QWidget *w = m_listLayout->itemAt(i)->widget();
        if (w && order.contains(w))
            laidOut.append(w);
    }
    if (laidOut != order) {
        // All are taken out before any is inserted, so that i is the final index. With A, B, C
        // laid out and B being edited, the order is A, editor, C; the result is A, editor, C, then
        // the hidden B and the stretch.
        for (QWidget *w : std::as_const(order))
            m_listLayout->removeWidget(w);
        for (int i = 0; i < order.size(); ++i)
            m_listLayout->insertWidget(i, order[i]);
    }
    // Needed for cards that were hidden while the editor stood in their place, and for the editor
    // itself.
    for (QWidget *w : std::as_const(order))
        w->show();
}

QCoro::Task<> PromptConfigView::initialize()
{
    // The page may be closed while the store loads, so it is looked at again only after the guard.
    QPointer<PromptConfigView> self(this);
    co_await m_store.initialize();
    ORV_GUARD(self);
    // Cleared before render(), which reads it to switch from the loading page to the content.
    m_isLoading = false;
    loadTemplatesForCategory(m_selectedCategory);
    render();
}

void PromptConfigView::loadTemplatesForCategory(PromptCategory category)
{
    for (const PromptTemplate &t : m_store.getTemplates(category)) {
        // Working texts that are already there are not overwritten by the stored ones.
        if (!m_contents.contains(t.id))
            m_contents.insert(t.id, t.content);
    }
}

void PromptConfigView::rememberEditedContent()
{
    // Goes by m_fieldId and not by the edited id, which may have been reset while the field still
    // holds the text. The second test keeps the entry of a deleted template from being created
    // again.
    if (!m_fieldId.isEmpty() && m_contents.contains(m_fieldId))
        m_contents[m_fieldId] = m_contentField->toPlainText();
}

void PromptConfigView::selectCategory(PromptCategory category)
{
    if (category == m_selectedCategory) {
        render(); // keeps the clicked entry checked
        return;
    }
    rememberEditedContent();
    m_selectedCategory = category;
    // The edited template belongs to the category being left, so the editor closes with the
    // change.
    m_editingTemplateId.reset();
    m_templateName->clear();
    loadTemplatesForCategory(category);
    render();
}

void PromptConfigView::startAdding()
{
    rememberEditedContent();
    // A temporary id, for example "new_1709600000000". It is not written to the store;
    // saveTemplate() makes a separate one.
    const QString id = QStringLiteral("new_") + QString::number(nowMillis());
    m_editingTemplateId = id;
    m_templateName->clear();
    // The entry must exist even though it is empty: render() shows the editor, and saveTemplate()
    // accepts it, only for an id found in m_contents.
    m_contents.insert(id, QString());
    // Changed together with the field's text. If the two disagreed, the next
    // rememberEditedContent() would file the text under the wrong template.
    m_fieldId = id;
    m_contentField->clear();
    render();
    // Comes after render(), which is what makes the editor visible.
    m_templateName->setFocus();
}

void PromptConfigView::startEditing(const PromptTemplate &promptTemplate)
{
    // Has to run before the field is filled below, or the text of the template edited so far would
    // be lost.
    rememberEditedContent();
    m_editingTemplateId = promptTemplate.id;
    m_templateName->setText(promptTemplate.name);
    // Replaces any working text kept under this id, so editing starts from the content the card
    // holds.
    m_contents.insert(promptTemplate.id, promptTemplate.content);
    m_fieldId = promptTemplate.id;
    m_contentField->setPlainText(promptTemplate.content);
    render();
}

void PromptConfigView::cancelEditing()
{
    rememberEditedContent();
    // Without an edited id, render() takes the editor away and shows the template's card again. A
    // new template leaves nothing in the list.
    m_editingTemplateId.reset();
    m_templateName->clear();
    render();
}

QCoro::Task<> PromptConfigView::saveTemplate()
{
    const QString name = m_templateName->text().trimmed();
    if (name.isEmpty()) {
        Toast::show(this, QStringLiteral("请输入模板名称"), ToastColor::red);
        co_return;
    }
    // One message covers three cases: nothing is being edited, the working text is missing, or the
    // field holds only white space.
    if (!m_editingTemplateId || !m_contents.contains(*m_editingTemplateId) ||
        m_contentField->toPlainText().trimmed().isEmpty()) {
        Toast::show(this, QStringLiteral("请输入模板内容"), ToastColor::red);
        co_return;
    }
    // Content, id and category are copied before the first wait, because the user can switch to
    // another template or category while the write runs.
    const QString content = m_contentField->toPlainText().trimmed();
    const QString editingId = *m_editingTemplateId;
    const PromptCategory category = m_selectedCategory;
    QPointer<PromptConfigView> self(this);
    PromptStore *store = &m_store;
    // Set before anything can suspend, so the click handler sees the busy state on a second click.
    m_save->setBusy(true);
    std::exception_ptr failure;
    try {
        if (editingId.startsWith(QLatin1String("new_"))) {
            PromptTemplate t;
            // Category id, underscore and the time in milliseconds. Without the "new_" prefix the
            // template later counts as an existing one and is saved through the update branch.
            t.id = promptCategoryId(category) + QLatin1Char('_') + QString::number(nowMillis());
            t.category = category;
            t.name = name;
            t.content = content;
            t.createdAtMicros = nowMicros();
            co_await store->addTemplate(t);
        } else {
            // A failed update is reported, never retried as an add: that would store the id twice.
            const auto found = store->getTemplateById(editingId, category);
            // The template may have gone since the editor was opened. The exception is caught just
            // below and reported like a failure of the store.
            if (!found)
                throw std::runtime_error("模板不存在");
            co_await store->updateTemplate(found->copyWith(name, content, nowMicros()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    ORV_GUARD(self);
    m_save->setBusy(false);
    // After a failure the editor stays open with its text, so the user can try again.
    if (failure) {
        Toast::show(this, QStringLiteral("保存失败: ") + errorText(failure), ToastColor::red);
        co_return;
    }
    Toast::show(this, QStringLiteral("保存成功"), ToastColor::green, kToastTime);
    // Closes the editor only if it still shows the template this save began with. One that was
    // opened during the wait is left alone.
    if (m_editingTemplateId == editingId) {
        m_editingTemplateId.reset();
        m_templateName->clear();
    }
    render();
}

// Taken by value: the coroutine goes on after the signal that started it has returned, when a
// reference to the signal's argument could be dangling.
QCoro::Task<> PromptConfigView::deleteTemplate(PromptTemplate promptTemplate)
{
    QPointer<PromptConfigView> self(this);
    const bool yes =
        co_await confirm(this, QStringLiteral("确认删除"),
                         QStringLiteral("是否确认删除模板\"") + promptTemplate.name + QStringLiteral("\"？"),
                         QStringLiteral("确认删除"), {.panel = QLatin1StringView("prompt")});
    // The page can go away during the question as well as during the deletion, so there is a guard
    // after each wait.
    ORV_GUARD(self);
    if (!yes)
        co_return;
    PromptStore *store = &m_store;
    std::exception_ptr failure;
    try {
        co_await store->deleteTemplate(promptTemplate.id, promptTemplate.category);
    } catch (...) {
        failure = std::current_exception();
    }
    ORV_GUARD(self);
    if (failure) {
        Toast::show(this, QStringLiteral("删除失败: ") + errorText(failure), ToastColor::red);
        co_return;
    }
    // Removed so that rememberEditedContent() does not keep a text for a template that no longer
    // exists, even if the field still holds it.
    m_contents.remove(promptTemplate.id);
    // The editor may have been opened on this template. If so it is closed and rendered at once;
    // otherwise the list is left to follow the store's change signal.
    if (m_editingTemplateId == promptTemplate.id) {
        m_editingTemplateId.reset();
        m_templateName->clear();
        render();
    }
    Toast::show(this, QStringLiteral("删除成功"), ToastColor::green, kToastTime);
}

} // namespace orv
