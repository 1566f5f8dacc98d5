#pragma once

#include "models/storyboard_shot.h"
#include "services/workspace/legacy_template_map.h"
#include "services/workspace/storyboard_store.h"
#include "views/workspace/workspace_panel.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace orv {

class AppContext;
class BoundSettings;
class CardList;
class PlainLabel;
class RefreshCoalescer;
class StoryboardSettingsStrip;
class StoryboardShotCard;
class HeaderButton;

// The manual workspace's storyboard: one list of shots for the whole application ("storyboards"),
// generated from a pasted script or added by hand, each with an image and a video prompt and one
// image or video job. The list lives in StoryboardStore, which saves it after every change; the
// workspace shell makes the panel afresh each time it shows it, and every panel shows that one list.
class StoryboardGenerationPanel : public WorkspacePanel {
    Q_OBJECT
public:
    explicit StoryboardGenerationPanel(AppContext &app, QWidget *parent = nullptr);

    using Shot = StoryboardEntry;
    const StoryboardEntries &shots() const { return m_board.shots(); }
    CardList *shotList() const { return m_list; }
    // The stored list is being read: the panel shows its ring until the shots are in.
    bool isLoading() const { return m_board.isReading(); }
    StoryboardSettingsStrip *settingsStrip() const { return m_strip; }
    std::optional<QString> selectedImageTemplate() const { return _selectedImageTemplate; }
    std::optional<QString> selectedVideoTemplate() const { return _selectedVideoTemplate; }
    // Generations whose run has not ended yet, superseded ones included.
    int generationsRunning() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    // Keeps the strip and the empty state in view in a short panel.
    void fitToHeight();
    QWidget *buildEmptyState();
    void render();
    void restyle();
    // Changes the shot in the store and draws it here at once (other panels follow later).
    bool change(quint64 id, const std::function<void(StoryboardShot &)> &edit, bool redraw = true);

    void _loadPromptTemplates();
    void _loadSelectedTemplate();

    // Waits while the stored list is read; false when the panel or the store went meanwhile.
    QCoro::Task<bool> listIsIn();
    QCoro::Task<> _addStoryboard();
    QCoro::Task<> _deleteStoryboard(quint64 id);
    QCoro::Task<> _clearAllStoryboards();
    void editPrompt(quint64 id, bool image, const QString &text);
    void pressMode(quint64 id, bool imageMode);
    void dragHeight(quint64 id, double delta);
    void playClip(quint64 id, const QString &clip);
    void showClipMenu(quint64 id, const QString &clip, const QPoint &globalPos);

    QCoro::Task<> _showGenerateDialog();
    // A shot's picture or video job; a second video job while one runs is asked about first.
    void generate(quint64 id, bool image);
    QCoro::Task<> _generateAnotherVideo(quint64 id);

    QCoro::Task<> _showStoryboardTemplateSelector();
    QCoro::Task<> _saveSelectedTemplate();

    StoryboardStore &m_board;
    // The list is being changed from here: it is drawn at once, not again at the end of the turn.
    bool m_changing = false;
    bool m_fitPending = false;
    RefreshCoalescer *m_refresh = nullptr;

    std::optional<QString> _selectedImageTemplate;
    std::optional<QString> _selectedVideoTemplate;
    // The two choices' stored forms.
    BoundSettings *m_choices = nullptr;
    LegacyTemplateMap::Templates _imageTemplates;
    LegacyTemplateMap::Templates _videoTemplates;

    QString m_themeId;
    PlainLabel *m_count = nullptr;
    HeaderButton *m_addButton = nullptr;
    HeaderButton *m_clearButton = nullptr;
    QLabel *m_emptyTile = nullptr;
    HeaderButton *m_templateButton = nullptr;
    QToolButton *m_saveChoice = nullptr;
    QWidget *m_header = nullptr;
    StoryboardSettingsStrip *m_strip = nullptr;
    QScrollArea *m_stripArea = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_loading = nullptr;
    CardList *m_list = nullptr;
};

} // namespace orv
