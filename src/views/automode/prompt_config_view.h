#pragma once

#include "models/prompt_template.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace orv {

class AppContext;
class BusyButton;
class GrowingTextEdit;
class PromptStore;
class RefreshCoalescer;
class TemplateCard;

// A full page that lists the prompt templates of one category and creates, edits and deletes
// them in the prompt store.
class PromptConfigView : public QWidget {
    Q_OBJECT
public:
    explicit PromptConfigView(AppContext &app, QWidget *parent = nullptr);

    // Year (unpadded), two-digit month and day of a stored time, in local time.
    static QString formatDate(qint64 micros);

    PromptCategory selectedCategory() const { return m_selectedCategory; }
    std::optional<QString> editingTemplateId() const { return m_editingTemplateId; }

private:
    QWidget *buildHeader();
    QWidget *buildNavigationRail();
    QWidget *buildContentArea();
    QWidget *buildTemplateEditor();
    void render();
    // The header icon, rail icons, toolbar title and category colours of the page.
    void showCategoryLook(PromptCategory category);

    QCoro::Task<> initialize();
    void loadTemplatesForCategory(PromptCategory category);
    void selectCategory(PromptCategory category);
    void startAdding();
    void startEditing(const PromptTemplate &promptTemplate);
    void cancelEditing();
    QCoro::Task<> saveTemplate();
    QCoro::Task<> deleteTemplate(PromptTemplate promptTemplate);
    void rememberEditedContent();

    PromptStore &m_store;
    PromptCategory m_selectedCategory = PromptCategory::script;
    // The content texts by template id; the editor's field shows the edited one.
    QHash<QString, QString> m_contents;
    std::optional<QString> m_editingTemplateId;
    bool m_isLoading = true;

    RefreshCoalescer *m_refresh;
    QStackedLayout *m_stack;
    QLabel *m_headerIcon = nullptr;
    QHash<PromptCategory, QPushButton *> m_railEntries;
    QLabel *m_toolbarTitle = nullptr;
    QPushButton *m_newTemplate = nullptr;
    QWidget *m_emptyState = nullptr;
    QWidget *m_listArea = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QHash<QString, QPointer<TemplateCard>> m_cards;
    QWidget *m_editor = nullptr;
    QLabel *m_editorIcon = nullptr;
    QLineEdit *m_templateName = nullptr;
    GrowingTextEdit *m_contentField = nullptr;
    QPushButton *m_cancel = nullptr;
    BusyButton *m_save = nullptr;
    // The id whose content the editor's field holds now.
    QString m_fieldId;
    // What the page's category look and the editor's icon were last drawn for.
    std::optional<PromptCategory> m_shownCategory;
    bool m_shownCreating = false;
};

} // namespace orv
