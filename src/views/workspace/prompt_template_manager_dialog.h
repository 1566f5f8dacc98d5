#pragma once

#include "services/workspace/legacy_template_map.h"
#include "views/kit/overlay_dialog.h"

#include <QColor>
#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace orv {

class AccentButton;
class BusyButton;
class GrowingTextEdit;
class Preferences;
class TemplateRow;

struct PromptTemplateDialogOptions {
    QString categoryKey;
    std::optional<QString> currentTemplateName;
    QColor accentColor;
    // "确认选择": the chosen name, none for "不使用模板".
    std::function<void(std::optional<QString>)> onSelect;
    // After every write of the map that succeeded, also one that ends after the dialog closed.
    std::function<void()> onTemplatesChanged;
};

// What the dialog holds for one category of the map it edits.
struct TemplateCategoryState {
    QString key;
    LegacyTemplateMap::Templates templates;
    std::optional<QString> selected;
    bool editing = false;
};

// Lists, adds, edits, renames and deletes the templates of one category of the legacy template map
// and chooses the one to use. Open it with awaitDialog; it reports only through its callbacks. Every
// write carries all the categories it holds, so a dialog over several categories adds tabs only.
class PromptTemplateManagerDialog : public OverlayDialog {
    Q_OBJECT
public:
    PromptTemplateManagerDialog(QWidget *context, Preferences &prefs, PromptTemplateDialogOptions options);
    ~PromptTemplateManagerDialog() override;

    const TemplateCategoryState &category() const { return m_categories[m_current]; }

    // The right side: nothing chosen, a template shown, or the fields being edited.
    enum class Pane { empty, viewing, editing };
    Pane pane() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader();
    QWidget *buildList();
    QWidget *buildEditor();
    void buildFooter();
    void render();
    void fitTextField();

    TemplateCategoryState &current() { return m_categories[m_current]; }
    std::optional<QString> storedText(const QString &name) const;
    void showFields(const QString &name, const QString &text);
    void setWriting(bool writing);

    void _loadTemplates();
    void _selectTemplate(const std::optional<QString> &name);
    void _addNewTemplate();
    void _startEditing();
    void _cancelEditing();
    QCoro::Task<> _saveCurrentTemplate();
    QCoro::Task<> _deleteTemplate();
    void _confirmSelection();
    // Writes every held category with the current one as `next`; true when it was written.
    QCoro::Task<bool> _saveTemplates(LegacyTemplateMap::Templates next);

    Preferences &m_prefs;
    PromptTemplateDialogOptions m_options;
    QList<TemplateCategoryState> m_categories;
    int m_current = 0;
    // False after a failed read: nothing is written over a map that could not be read.
    bool m_readable = true;

    QToolButton *m_close = nullptr;
    QWidget *m_list = nullptr;
    AccentButton *m_add = nullptr;
    TemplateRow *m_none = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<TemplateRow *> m_templateRows;
    QWidget *m_empty = nullptr;
    QWidget *m_editor = nullptr;
    QLineEdit *m_name = nullptr;
    GrowingTextEdit *m_text = nullptr;
    BusyButton *m_delete = nullptr;
    AccentButton *m_edit = nullptr;
    QWidget *m_cancelEdit = nullptr;
    AccentButton *m_save = nullptr;
    AccentButton *m_confirm = nullptr;
};

} // namespace orv
