#pragma once

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QToolButton;

namespace orv {

class AppContext;
class ChipGroup;
class CountStepper;
class ImageView;
class PlainLabel;
class PromptBox;
class VideoListWidget;

// Free video generation: a start image (a local file or a material), a prompt, a duration, a size
// and a count. Each click hands a run to the video submissions, which list every video of it at
// once under a placeholder and submit each on its own; the video list beside the controls follows
// them. The page has no busy state.
class VideoSpaceWidget : public QWidget {
    Q_OBJECT
public:
    explicit VideoSpaceWidget(AppContext &app, QWidget *parent = nullptr);
    ~VideoSpaceWidget() override;

    const std::optional<QString> &imagePath() const { return _imagePath; }
    const std::optional<QString> &materialName() const { return _materialName; }
    const std::optional<QString> &characterId() const { return _characterId; }
    bool isFromLibrary() const { return _isFromLibrary; }
    VideoListWidget *videoList() const { return m_list; }

private:
    QWidget *buildLeftPanel();
    QWidget *buildStartImageCard();
    QWidget *buildPromptCard();
    QWidget *buildSettingsCard();
    void render();

    QCoro::Task<> _pickImage();
    QCoro::Task<> _showMaterialLibraryPicker();
    void clearStartImage();
    void _generateVideo();

    AppContext &m_app;
    std::optional<QString> _imagePath;
    std::optional<QString> _materialName;
    std::optional<QString> _characterId;
    bool _isFromLibrary = false;
    int _videoSizeIndex = 0;
    int _videoDurationIndex = 1;
    int _batchCount = 1;
    bool m_choosing = false;

    QStackedWidget *m_imageArea = nullptr;
    ImageView *m_image = nullptr;
    QWidget *m_shownImage = nullptr;
    QToolButton *m_clearImage = nullptr;
    QWidget *m_nameBar = nullptr;
    PlainLabel *m_nameText = nullptr;
    PromptBox *m_prompt = nullptr;
    ChipGroup *m_durations = nullptr;
    ChipGroup *m_sizes = nullptr;
    CountStepper *m_count = nullptr;
    VideoListWidget *m_list = nullptr;
};

} // namespace orv
