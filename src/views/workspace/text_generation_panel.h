#pragma once

#include "platform/setting.h"
#include "services/workspace/workspace_rules.h"
#include "views/kit/icons.h"
#include "views/kit/toast.h"
#include "views/workspace/workspace_panel.h"

#include <memory>
#include <optional>

class QPlainTextEdit;
class QToolButton;
class QTimer;

namespace orv {

class BusyButton;
class RefreshCoalescer;
class ReadingText;
class TemplateChoice;

// What tells the story panel from the script panel: texts, keys, colours and how it generates.
struct TextPanelSpec {
    workspace::Generation generation;
    const char *objectName;
    QString emoji;
    QString title;
    QString subtitle;
    QString inputLabel;
    QString inputHint;
    QString generateText;
    Glyph placeholderGlyph;
    QString placeholder;
    const Setting<QString> *inputKey;
    const Setting<QString> *outputKey;
    const Setting<QString> *templateKey;
    QString category;
    // Highlight of the template choice.
    ToastColor highlight = ToastColor::primary;
    QString consoleTag;
    QString loadError;
    QString saveError;
    QString copyAction;
    QString emptyInput;
};
const TextPanelSpec &storyPanelSpec();
const TextPanelSpec &scriptPanelSpec();

// The input, the template choice and the generated text of a panel that asks the language model
// for one long text. Both texts are saved 500 ms after the last change, and at once when the panel
// closes; the save holds the texts themselves, never the widgets.
class TextGenerationPanel : public WorkspacePanel {
    Q_OBJECT
public:
    TextGenerationPanel(AppContext &app, const TextPanelSpec &spec, QWidget *parent = nullptr);
    ~TextGenerationPanel() override;

    void beginClose() override;

    const TextPanelSpec &spec() const { return m_spec; }
    QPlainTextEdit *input() const { return m_input; }
    const std::optional<QString> &generatedContent() const { return m_generated; }
    TemplateChoice *templateChoice() const { return m_templates; }
    bool isGenerating() const;
    bool hasPendingSave() const;

private:
    struct Save;

    QWidget *buildHeader();
    QWidget *buildInputCard();
    QWidget *buildResultCard();
    void loadSavedContent();
    void render();
    void scheduleSave();
    void saveNow();

    void generate();
    void copyResult();

    const TextPanelSpec &m_spec;
    RefreshCoalescer *m_refresh;
    TemplateChoice *m_templates;
    QPlainTextEdit *m_input = nullptr;
    BusyButton *m_generate = nullptr;
    QToolButton *m_copy = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_resultView = nullptr;
    ReadingText *m_result = nullptr;
    std::optional<QString> m_generated;
    // The input as it is now, and as it was when the panel closed: the workspace jobs' draft, which
    // a retry reads afresh.
    std::shared_ptr<QString> m_inputText;
    std::unique_ptr<Save> m_save;
};

class StoryGenerationPanel : public TextGenerationPanel {
    Q_OBJECT
public:
    explicit StoryGenerationPanel(AppContext &app, QWidget *parent = nullptr);
};

class ScriptGenerationPanel : public TextGenerationPanel {
    Q_OBJECT
public:
    explicit ScriptGenerationPanel(AppContext &app, QWidget *parent = nullptr);
};

} // namespace orv
