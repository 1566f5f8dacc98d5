#pragma once

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QStackedWidget;
class QToolButton;

namespace orv {

class AppContext;
class BusyButton;
class CardGrid;
class ChipGroup;
class CountStepper;
class ImageTile;
class PromptBox;
class RefreshCoalescer;
class SpaceCard;

// Free image generation: a prompt, up to nine reference images, a size, a quality and a count;
// a batch asks for the images strictly one after the other and adds each to the generated media,
// whose list the page shows beside its controls. Everything but that list lives with the page.
class DrawingSpaceWidget : public QWidget {
    Q_OBJECT
public:
    explicit DrawingSpaceWidget(AppContext &app, QWidget *parent = nullptr);
    ~DrawingSpaceWidget() override;

    const QStringList &referenceImages() const { return _referenceImages; }
    bool isGenerating() const { return _isGenerating; }
    int currentIndex() const { return _currentIndex; }

private:
    // What a batch takes when it starts; edits made during the batch do not reach it.
    struct Batch;

    QWidget *_buildLeftPanel();
    QWidget *_buildRightPanel();
    QWidget *buildReferenceCard();
    QWidget *buildPromptCard();
    QWidget *buildSettingsCard();
    void render();
    void renderReferences();
    void renderResults();

    QCoro::Task<> _pickReferenceImage();
    void _removeReferenceImage(int position);
    void _generateImage();
    static QCoro::Task<> _generateImagesInBackground(QPointer<DrawingSpaceWidget> self, AppContext &app, Batch batch);
    void resetState();

    AppContext &m_app;
    QStringList _referenceImages;
    int _imageSizeIndex = 0;
    int _imageQualityIndex = 0;
    bool _isGenerating = false;
    int _batchCount = 1;
    int _currentIndex = 0;
    // The running batch's own count, for the button.
    int m_runningCount = 0;
    bool m_choosing = false;

    RefreshCoalescer *m_refresh;
    SpaceCard *m_referenceCard = nullptr;
    QStackedWidget *m_referenceArea = nullptr;
    QWidget *m_referenceGrid = nullptr;
    QGridLayout *m_referenceLayout = nullptr;
    QList<ImageTile *> m_referenceTiles;
    QWidget *m_addTile = nullptr;
    PromptBox *m_prompt = nullptr;
    ChipGroup *m_sizes = nullptr;
    ChipGroup *m_qualities = nullptr;
    CountStepper *m_count = nullptr;
    BusyButton *m_generate = nullptr;
    SpaceCard *m_results = nullptr;
    QToolButton *m_clearAll = nullptr;
    QStackedWidget *m_resultPages = nullptr;
    QWidget *m_emptyResults = nullptr;
    CardGrid *m_grid = nullptr;
};

} // namespace orv
