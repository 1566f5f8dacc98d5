#pragma once

#include "platform/setting.h"
#include "services/workspace/workspace_rules.h"
#include "services/workspace/workspace_state.h"
#include "views/kit/icons.h"
#include "views/kit/toast.h"
#include "views/workspace/workspace_panel.h"

#include <QFrame>

#include <memory>
#include <string>

class QPlainTextEdit;

namespace orv {

class AccentButton;
class CardGrid;
class GenerationHeader;
class ImageView;
class PictureSource;
class PlainLabel;
class RefreshCoalescer;
class TemplateChoice;
class TintedText;

// What tells the scene panel from the prop panel.
struct RecordPanelSpec {
    RecordKind kind;
    workspace::Generation generation;
    const char *objectName;
    QString title;
    Glyph titleGlyph;
    QString category;
    const Setting<QString> *templateKey;
    // The template choice's colour, and the generate button's.
    ToastColor templateColor = ToastColor::primary;
    int columns;
    // A card's width to its height.
    double ratio;
    QString untitled;
    int descriptionLines;
    // The scene card shows an empty description; the prop card shows one only when there is one.
    bool descriptionWhenAbsent;
    bool showsTime;
    int editorHeight;
    QString editorHint;
    int buttonHeight;
    int imageHeight;
    // "请输入图片提示词".
    ToastColor emptyPromptColor = ToastColor::primary;
};
const RecordPanelSpec &scenePanelSpec();
const RecordPanelSpec &propPanelSpec();

// One scene or prop: title, description, its image prompt (stored as it is typed) and its image.
// A card of the panel's proportions, taller where its content needs it.
class RecordCard : public QFrame {
    Q_OBJECT
public:
    explicit RecordCard(const PictureSource &pictures, QWidget *parent = nullptr);
    // Once, before the first record.
    void setSpec(const RecordPanelSpec &spec);
    void setRecord(const WorkspaceRecord &record, bool generating);
    RecordId id() const { return m_id; }
    QPlainTextEdit *promptEditor() const { return m_prompt; }
    AccentButton *imageButton() const { return m_generate; }
    ImageView *imageView() const { return m_image; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void promptEdited(orv::RecordId id, const QString &text);
    void generateImageRequested(orv::RecordId id);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    const RecordPanelSpec *m_spec = nullptr;
    RecordId m_id;
    std::shared_ptr<const Json> m_shown;
    std::shared_ptr<const std::string> m_reference;
    QWidget *m_content;
    TintedText *m_title;
    TintedText *m_description;
    TintedText *m_time;
    QPlainTextEdit *m_prompt;
    AccentButton *m_generate;
    ImageView *m_image;
};

// The scenes or the props of the workspace: a list made from the workspace script by the
// language model, one card per record with its prompt and image. The records are the workspace
// state's, in memory only, and their generations the workspace jobs'.
class RecordListPanel : public WorkspacePanel {
    Q_OBJECT
public:
    RecordListPanel(AppContext &app, const RecordPanelSpec &spec, QWidget *parent = nullptr);

    const RecordPanelSpec &spec() const { return m_spec; }
    bool isGenerating() const;
    bool isGeneratingImage(RecordId id) const;
    CardGrid *cards() const { return m_grid; }
    RecordCard *cardFor(RecordId id) const;
    GenerationHeader *header() const { return m_header; }
    TemplateChoice *templateChoice() const { return m_templates; }

private:
    QWidget *buildTitle();
    void render();
    void editPrompt(RecordId id, const QString &text);
    void generateImage(RecordId id);

    const RecordPanelSpec &m_spec;
    RefreshCoalescer *m_refresh;
    TemplateChoice *m_templates;
    GenerationHeader *m_header;
    QWidget *m_empty;
    PlainLabel *m_emptyText;
    CardGrid *m_grid;
};

class SceneGenerationPanel : public RecordListPanel {
    Q_OBJECT
public:
    explicit SceneGenerationPanel(AppContext &app, QWidget *parent = nullptr);
};

class PropGenerationPanel : public RecordListPanel {
    Q_OBJECT
public:
    explicit PropGenerationPanel(AppContext &app, QWidget *parent = nullptr);
};

} // namespace orv
