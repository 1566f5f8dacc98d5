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

// Free image generation: a prompt, up to nine reference images, a size, a quality and a count.
// The page asks the drawing batches for a batch and shows it while it runs (also when made again
// meanwhile); the generated media's list is shown beside the controls. The inputs live with the
// page.
class DrawingSpaceWidget : public QWidget {
    Q_OBJECT
public:
    explicit DrawingSpaceWidget(AppContext &app, QWidget *parent = nullptr);
    ~DrawingSpaceWidget() override;

    const QStringList &referenceImages() const { return _referenceImages; }
    bool isGenerating() const;
    int currentIndex() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The message of a batch that stopped while no page of it was there.
    void showStoppedBatch();
    QWidget *_buildLeftPanel();
    QWidget *_buildRightPanel();
    QWidget *buildReferenceCard();
    QWidget *buildPromptCard();
    QWidget *buildSettingsCard();
    void render();
    void renderReferences();
    void renderButton();
    void renderResults();

    QCoro::Task<> _pickReferenceImage();
    void _removeReferenceImage(int position);
    void _generateImage();

    AppContext &m_app;
    QStringList _referenceImages;
    int _imageSizeIndex = 0;
    int _imageQualityIndex = 0;
    int _batchCount = 1;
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
