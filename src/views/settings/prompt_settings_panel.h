#pragma once

#include "services/workspace/legacy_template_map.h"

#include <QByteArray>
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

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
    // By value: the name is often the selection, which the delete changes before it logs.
    void _deletePrompt(QString name);
    void _addNewPrompt();
    void _addPrompt(const QString &name, const QString &text);
    LegacyTemplateMap::Templates &currentTemplates();
    void setBusy(bool busy);
    void fitContentField();

    AppContext &m_app;
    QList<Category> _categories;
    // The keys as the sheet's variants name them.
    QList<QByteArray> m_categoryIds;
    // The category whose colours the editor was last given.
    int m_shownCategory = -1;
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
    QWidget *m_editorCard = nullptr;
    QStackedWidget *m_editorStack = nullptr;
    PlainLabel *m_contentHeading = nullptr;
    QLineEdit *m_nameField = nullptr;
    QToolButton *m_delete = nullptr;
    GrowingTextEdit *m_contentField = nullptr;
    BusyButton *m_headerSave = nullptr;
    BusyButton *m_editorSave = nullptr;
};

} // namespace orv
