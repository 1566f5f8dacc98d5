#pragma once

#include "services/workspace/legacy_template_map.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace orv {

class AppContext;
class BusyButton;
class GlyphLabel;
class GrowingTextEdit;
class PlainLabel;

// Edits the templates of five categories of the workspace template map ("prompts"). Every edit
// stays in the panel until a "保存" button writes the five categories back in place; other
// categories of the map are left as stored.
class PromptSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit PromptSettingsPanel(AppContext &app, QWidget *parent = nullptr);

    // The five categories' keys, in display order.
    static QStringList categoryKeys();

private:
    struct Category {
        QString key;
        QString name;
        int glyph; // Glyph
        QColor color;
    };

    void _loadPrompts();
    void render();
    void _updateControllers();
    void _selectCategory(int index);
    void _selectPrompt(const QString &name);
    void _saveCurrentPrompt();
    QCoro::Task<> _savePrompts();
    void _deletePrompt(const QString &name);
    void _addNewPrompt();
    void _addPrompt(const QString &name, const QString &text);
    LegacyTemplateMap::Templates &currentTemplates();
    void setBusy(bool busy);

    AppContext &m_app;
    QList<Category> _categories;
    LegacyTemplateMap::Categories _prompts;
    int m_category = 0;
    std::optional<QString> _selectedPromptName;
    // The stored map could not be read: nothing of it may be written back.
    bool m_unreadable = false;

    QButtonGroup *m_chips = nullptr;
    GlyphLabel *m_listIcon = nullptr;
    PlainLabel *m_listTitle = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QAbstractButton *> m_rows;
    QAbstractButton *m_emptyAdd = nullptr;
    QAbstractButton *m_add = nullptr;
    QStackedWidget *m_editorStack = nullptr;
    QLineEdit *m_nameField = nullptr;
    QToolButton *m_delete = nullptr;
    GrowingTextEdit *m_contentField = nullptr;
    BusyButton *m_headerSave = nullptr;
    BusyButton *m_editorSave = nullptr;
};

} // namespace orv
