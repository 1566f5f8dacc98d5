#pragma once

#include "services/workspace/legacy_template_map.h"
#include "views/kit/overlay_dialog.h"
#include "views/kit/toast.h"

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
class TemplateTab;
class TintedLabel;

struct PromptTemplateDialogOptions {
    QString categoryKey;
    std::optional<QString> currentTemplateName;
    ToastColor accentColor = ToastColor::primary;
    // "确认选择": the chosen name, none for "不使用模板".
    std::function<void(std::optional<QString>)> onSelect;
    // After every write of the map that succeeded, also one that ends after the dialog closed.
    std::function<void()> onTemplatesChanged;
};

// The storyboard's dialog: the categories "image" and "video" on two tabs, chosen together.
struct StoryboardTemplateDialogOptions {
    std::optional<QString> imageTemplateName;
    std::optional<QString> videoTemplateName;
    // "确认选择": the image choice and the video choice, none for "不使用模板".
    std::function<void(std::optional<QString>, std::optional<QString>)> onSelect;
    std::function<void()> onTemplatesChanged;
};

// What the dialog holds for one category of the map it edits.
struct TemplateCategoryState {
    QString key;
    LegacyTemplateMap::Templates templates;
    // The name the fields show and the list highlights.
    std::optional<QString> selected;
    // What "确认选择" passes for this category. With one category it is always the shown name; on a
    // tab it stays while a new template is entered.
    std::optional<QString> choice;
    bool editing = false;
};

// Lists, adds, edits, renames and deletes the templates of one category of the legacy template map
// and chooses the one to use. Open it with awaitDialog; it reports only through its callbacks. Every
// write carries all the categories it holds. Its second form edits the storyboard's two categories
// on two tabs, each in its own colour, and chooses one template of each.
class PromptTemplateManagerDialog : public OverlayDialog {
    Q_OBJECT
public:
    PromptTemplateManagerDialog(QWidget *context, Preferences &prefs, PromptTemplateDialogOptions options);
    PromptTemplateManagerDialog(QWidget *context, Preferences &prefs, StoryboardTemplateDialogOptions options);
    ~PromptTemplateManagerDialog() override;

    const TemplateCategoryState &category() const { return m_categories[m_current]; }
    int currentTab() const { return m_current; }

    // The right side: nothing chosen, a template shown, or the fields being edited.
    enum class Pane { empty, viewing, editing };
    Pane pane() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(const QString &title);
    void buildHeader(const QString &title);
    void buildTabs();
    QWidget *buildList();
    QWidget *buildEditor();
    void buildFooter();
    void render();
    void fitTextField();

    TemplateCategoryState &current() { return m_categories[m_current]; }
    std::optional<QString> storedText(const QString &name) const;
    void showFields(const QString &name, const QString &text);
    void setWriting(bool writing);
    QColor color() const { return Toast::colorFor(m_colors[m_current]); }
    void applyColor();
    // Shows the current tab's choice: the fields hold it and its text, editing off.
    void _updateSelectedTemplate();
    void _selectTab(int index);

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
    std::function<void(std::optional<QString>, std::optional<QString>)> m_onSelectPair;
    QList<TemplateCategoryState> m_categories;
    QList<ToastColor> m_colors;
    int m_current = 0;
    // False after a failed read: nothing is written over a map that could not be read.
    bool m_readable = true;

    QLabel *m_icon = nullptr;
    QToolButton *m_close = nullptr;
    QList<TemplateTab *> m_tabs;
    TintedLabel *m_nameLabel = nullptr;
    TintedLabel *m_textLabel = nullptr;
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
