#pragma once

#include "services/workspace/workspace_state.h"
#include "views/workspace/workspace_panel.h"

#include <QCoroTask>

namespace orv {

class BoundSettings;
class CardList;
class GenerationHeader;
class LinkButton;
class PlainLabel;
class ReferenceStyleBlock;
class RefreshCoalescer;
class TemplateChoice;
class WorkspaceCharacterCard;

// The workspace's characters: a list made from the workspace script by the language model, one
// card per character with its image prompt, image and registration code, and the reference style
// that leads every image request. The characters are the workspace state's and their generations
// the workspace jobs': the panel asks for them and shows what runs.
class CharacterGenerationPanel : public WorkspacePanel {
    Q_OBJECT
public:
    explicit CharacterGenerationPanel(AppContext &app, QWidget *parent = nullptr);

    bool isGenerating() const;
    bool isGeneratingImage(RecordId id) const;
    bool isRegistering(RecordId id) const;
    CardList *cards() const { return m_list; }
    WorkspaceCharacterCard *cardFor(RecordId id) const;
    GenerationHeader *header() const { return m_header; }
    TemplateChoice *templateChoice() const { return m_templates; }
    ReferenceStyleBlock *referenceStyle() const { return m_style; }
    const QString &referenceStyleImagePath() const { return m_styleImagePath; }

private:
    QWidget *buildTitle();
    void render();
    void editPrompt(RecordId id, const QString &text);
    void copyCode(RecordId id);
    void loadReferenceStyle();

    QCoro::Task<> showDeleteCharacterDialog(RecordId id);
    void generateCharacterImage(RecordId id);
    QCoro::Task<> uploadCharacterImage(RecordId id);
    QCoro::Task<> pickReferenceStyleImage();
    // False when the store refused it; the panel then holds the stored image again.
    QCoro::Task<bool> saveReferenceStyle();

    RefreshCoalescer *m_refresh;
    TemplateChoice *m_templates;
    GenerationHeader *m_header;
    LinkButton *m_styleButton;
    ReferenceStyleBlock *m_style;
    QWidget *m_empty;
    PlainLabel *m_emptyText;
    CardList *m_list;
    bool m_showStyle = false;
    QString m_styleImagePath;
    // The style image and prompt's stored forms.
    BoundSettings *m_styleStored = nullptr;
};

} // namespace orv
