#pragma once

#include "models/storyboard_shot.h"
#include "services/workspace/legacy_template_map.h"
#include "views/workspace/workspace_panel.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;

namespace orv {

class AppContext;
class CardList;
class PlainLabel;
class StoryboardSettingsStrip;
class StoryboardShotCard;
class HeaderButton;

// The manual workspace's storyboard: one list of shots for the whole application ("storyboards"),
// generated from a pasted script or added by hand, each with an image and a video prompt and one
// image or video job. The workspace shell makes it afresh each time it shows it; it loads the stored
// list at once, and saves the whole list after every change it makes.
class StoryboardGenerationPanel : public WorkspacePanel {
    Q_OBJECT
public:
    explicit StoryboardGenerationPanel(AppContext &app, QWidget *parent = nullptr);
    ~StoryboardGenerationPanel() override;

    // A shot with the identity it has while the panel lives: results of requests find their shot by
    // it, whatever the list went through meanwhile.
    struct Shot {
        quint64 id = 0;
        StoryboardShot record;
    };
    const QList<Shot> &shots() const { return m_shots; }
    CardList *shotList() const { return m_list; }
    StoryboardSettingsStrip *settingsStrip() const { return m_strip; }
    std::optional<QString> selectedImageTemplate() const { return _selectedImageTemplate; }
    std::optional<QString> selectedVideoTemplate() const { return _selectedVideoTemplate; }
    // Generations whose coroutine has not ended yet, superseded ones included.
    int generationsRunning() const { return m_running; }

private:
    QWidget *buildHeader();
    QWidget *buildEmptyState();
    void render();
    void updateCard(StoryboardShotCard *card, const Shot &shot);
    Shot *find(quint64 id);
    QList<StoryboardShot> records() const;

    void _loadStoryboards();
    void _loadPromptTemplates();
    void _loadSelectedTemplate();
    void _saveStoryboards();
    // The whole list as it is now; gives the failure's text, or none when it was written.
    QCoro::Task<std::optional<QString>> writeStoryboards();

    void _addStoryboard();
    QCoro::Task<> _deleteStoryboard(quint64 id);
    QCoro::Task<> _clearAllStoryboards();
    void editPrompt(quint64 id, bool image, const QString &text);
    void pressMode(quint64 id, bool imageMode);
    void dragHeight(quint64 id, double delta);

    QCoro::Task<> _showGenerateDialog();
    QCoro::Task<> _generateStoryboardsWithPrompts(QString script);
    QCoro::Task<> _generateImage(quint64 id);
    QCoro::Task<> _generateVideo(quint64 id);

    QCoro::Task<> _showStoryboardTemplateSelector();
    QCoro::Task<> _saveSelectedTemplate();

    QList<Shot> m_shots;
    quint64 m_nextId = 1;

    std::optional<QString> _selectedImageTemplate;
    std::optional<QString> _selectedVideoTemplate;
    LegacyTemplateMap::Templates _imageTemplates;
    LegacyTemplateMap::Templates _videoTemplates;

    // Generations started, and the one whose shots the list shows: an older one writes nothing more.
    quint64 m_generations = 0;
    quint64 m_listGeneration = 0;
    // The shown list came from a generation whose closing save has not started yet.
    bool m_generationUnsaved = false;
    int m_running = 0;

    PlainLabel *m_count = nullptr;
    HeaderButton *m_templateButton = nullptr;
    QToolButton *m_saveChoice = nullptr;
    StoryboardSettingsStrip *m_strip = nullptr;
    QWidget *m_empty = nullptr;
    CardList *m_list = nullptr;
};

} // namespace orv
