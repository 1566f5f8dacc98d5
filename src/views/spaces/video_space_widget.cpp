/*
 * Builds the video generation page, with cards for start image, prompt and settings on the left
 * and the list of videos on the right. The handlers write the user's choices into members and then
 * call render(), which brings the image area, name bar and count stepper in line with them. Both
 * pickers are coroutines, so the page can be gone by the time one resumes. Pressing generate
 * checks the input and the API configuration, then passes the members and the prompt text to the
 * video submissions in one request.
 */
#include "views/spaces/video_space_widget.h"

#include "context/app_context.h"
#include "logic/media_space_rules.h"
#include "models/video_size.h"
#include "platform/async.h"
#include "services/app/log_service.h"
#include "services/generation/api_config_manager.h"
#include "services/media/video_submissions.h"
#include "views/kit/chip_group.h"
#include "views/kit/image_view.h"
#include "views/kit/image_viewer.h"
#include "views/kit/notice_toast.h"
#include "views/kit/plain_label.h"
#include "views/kit/pressable.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/spaces/count_stepper.h"
#include "views/spaces/material_picker_dialog.h"
#include "views/spaces/option_rows.h"
#include "views/spaces/pick_tile.h"
#include "views/spaces/prompt_box.h"
#include "views/spaces/space_card.h"
#include "views/spaces/space_parts.h"
#include "views/spaces/video_list_widget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

constexpr std::chrono::milliseconds kCopiedToast{2000};

// The chosen start image: shown whole; a click anywhere (or Enter, Space) opens it large.
class StartImageView : public QWidget {
public:
    explicit StartImageView(QWidget *parent = nullptr) : QWidget(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(u"起始图片"_s);
        // The callback looks onClick up at press time, so the page can assign it after
        // construction.
        ui::Pressable::install(this)->onPress = [this] {
            if (onClick)
                onClick();
        };
    }
    // May stay unset: the mouse and the press path both test it and then do nothing.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Black at alpha 60 of 255, about 24%, shows as a backdrop where an image fitted whole
        // leaves bars at its sides.
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRoundedRect(rect(), 12, 12);
    }
};

// The dark strip along the bottom of a material's image, with its name.
class NameBar : public QWidget {
public:
    explicit NameBar(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 160));
    }
};

} // namespace

VideoSpaceWidget::VideoSpaceWidget(AppContext &app, QWidget *parent) : QWidget(parent), m_app(app)
{
    setObjectName(u"videoSpace"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(20);
    row->addWidget(buildLeftPanel());
    // Made in place: a list of cards given its parent afterwards is styled again, every card of it.
    m_list = new VideoListWidget(app, this);
    row->addWidget(m_list, 1);
    m_app.log().action(u"进入视频空间"_s);
    connect(&m_app.videoSubmissions(), &VideoSubmissions::notice, this,
            [this](const Notice &notice) { showNotice(this, notice); });
    // Comes last because render() uses the image area, name bar and stepper without null checks,
    // and buildLeftPanel() is what creates them.
    render();
}

VideoSpaceWidget::~VideoSpaceWidget() = default;

// The cards stand in a braced list because C++ evaluates its elements left to right; as plain
// function arguments the three builders could run in another order and change the Tab sequence.
QWidget *VideoSpaceWidget::buildLeftPanel()
{
    // Made in the order of the column, which is the order Tab follows.
    const QList<QWidget *> cards{buildStartImageCard(), buildPromptCard(), buildSettingsCard()};
    auto *generate = new QPushButton(glyphIcon(Glyph::film, Qt::white, 20), u"生成视频"_s);
    generate->setObjectName(u"generateVideos"_s);
    connect(generate, &QPushButton::clicked, this, &VideoSpaceWidget::_generateVideo);
    return spaceparts::controlColumn("videoControls", u"视频设置"_s, cards, generate);
}

QWidget *VideoSpaceWidget::buildStartImageCard()
{
    auto *card = new SpaceCard(Glyph::image, u"起始图片"_s, u"上传图片或从素材库选择"_s);
    card->setObjectName(u"startImageCard"_s);
    // Page 0 is the upload tile and page 1 the chosen image, in the order they are added below;
    // render() switches by these numbers. The fixed height keeps the card from jumping when the
    // page changes.
    m_imageArea = new QStackedWidget;
    m_imageArea->setFixedHeight(180);
    auto *upload = new PickTile(Glyph::upload, u"点击上传图片"_s, u"或从素材库选择角色"_s);
    upload->setObjectName(u"uploadStartImage"_s);
    upload->setAccessibleDescription(u"或从素材库选择角色"_s);
    connect(upload, &QAbstractButton::clicked, this, [this] { startDetached(_pickImage()); });
    m_imageArea->addWidget(upload);

    auto *shown = new StartImageView;
    shown->setObjectName(u"startImage"_s);
    // Reads _imagePath at the click, so the viewer opens the current choice and not the one held
    // when the page was built.
    shown->onClick = [this] {
        if (_imagePath)
            showImageViewer(this, m_app.pictures(), m_app.desktop(), ViewerImage{*_imagePath, {}});
    };
    m_shownImage = shown;
    auto *shownLayout = new QVBoxLayout(shown);
    shownLayout->setContentsMargins(0, 0, 0, 0);
    shownLayout->setSpacing(0);
    m_image = new ImageView(m_app.pictures());
    ImageOptions options;
    options.fit = ImageFit::contain;
    options.errorBuilder = [] { return brokenImagePlaceholder(40, 0, 12); };
    m_image->setOptions(std::move(options));
    // The picture covers its parent, so it lets mouse events through; otherwise a click on it
    // would not reach StartImageView and the viewer would not open.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    shownLayout->addWidget(m_image, 1);
    m_nameBar = new NameBar(shown);
    auto *barRow = new QHBoxLayout(m_nameBar);
    barRow->setContentsMargins(10, 4, 6, 4);
    m_nameText = new PlainLabel;
    m_nameText->setObjectName(u"startMaterialName"_s);
    m_nameText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignoring the width hint keeps a long material name from widening the whole column; the label
    // takes the room left beside the copy button.
    m_nameText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barRow->addWidget(m_nameText, 1);
    auto *copy = new QToolButton;
    copy->setObjectName(u"copyStartMaterialName"_s);
    copy->setToolTip(u"复制名称"_s);
    copy->setAccessibleName(u"复制名称"_s);
    copy->setIcon(glyphIcon(Glyph::copy, Qt::white, 16));
    copy->setIconSize(QSize(16, 16));
    ui::setRole(copy, "iconButton"_L1);
    connect(copy, &QToolButton::clicked, this, [this] {
        const QString name = _materialName.value_or(QString());
        m_app.desktop().setClipboardText(name);
        Toast::show(this, u"已复制: "_s + name, ToastColor::primary, kCopiedToast);
    });
    barRow->addWidget(copy);
    shownLayout->addWidget(m_nameBar);
    // Not part of the layout: the button floats over the picture, so render() has to place it in
    // the corner.
    m_clearImage = spaceparts::cornerButton(Glyph::close, u"移除起始图片"_s, "clearStartImage", shown);
    connect(m_clearImage, &QToolButton::clicked, this, &VideoSpaceWidget::clearStartImage);
    m_imageArea->addWidget(shown);
    card->content()->addWidget(m_imageArea);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *local = new QPushButton(glyphIcon(Glyph::folderOpen, Qt::white, 18), u"本地上传"_s);
    local->setObjectName(u"localUpload"_s);
    ui::setRole(local, "button"_L1, "secondary"_L1);
    // Starts the same coroutine as the upload tile; m_choosing keeps the two from opening a second
    // chooser.
    connect(local, &QPushButton::clicked, this, [this] { startDetached(_pickImage()); });
    auto *library = new QPushButton(glyphIcon(Glyph::photos, Qt::white, 18), u"素材库"_s);
    library->setObjectName(u"materialLibrary"_s);
    ui::setRole(library, "button"_L1, "primary"_L1);
    connect(library, &QPushButton::clicked, this, [this] { startDetached(_showMaterialLibraryPicker()); });
    buttons->addWidget(local, 1);
    buttons->addWidget(library, 1);
    card->content()->addLayout(buttons);
    return card;
}

QWidget *VideoSpaceWidget::buildPromptCard()
{
    auto *card = new SpaceCard(Glyph::edit, u"视频提示词"_s, u"描述视频动作和效果（拖动底部调整大小）"_s);
    card->setObjectName(u"videoPromptCard"_s);
    m_prompt = new PromptBox(u"例如：人物缓缓转身，微风吹动头发..."_s, 1);
    m_prompt->field()->setObjectName(u"videoPrompt"_s);
    card->content()->addWidget(m_prompt);
    return card;
}

QWidget *VideoSpaceWidget::buildSettingsCard()
{
    auto *card = new SpaceCard(Glyph::tune, u"视频设置"_s, u"选择时长和分辨率"_s);
    card->setObjectName(u"videoSettingsCard"_s);
    OptionRows rows(card);
    m_durations = rows.addChoice(u"视频时长"_s, "videoDurations", "videoDuration_", videoDurationOptions(),
                                 _videoDurationIndex, ChipFill::gradient, 70);
    // The index points into videoDurationOptions() and is looked up again when generating, so
    // chips and options must keep the same order.
    connect(m_durations, &ChipGroup::currentChanged, this, [this](int index) {
        _videoDurationIndex = index;
        render();
        m_app.log().action(u"选择视频时长"_s, videoDurationOptions()[index]);
    });
    // Built in the order of videoSizes(), which lets a chip's index serve directly as the index of
    // its size.
    QStringList ratios;
    for (const MediaSize &size : videoSizes())
        ratios << size.ratio;
    m_sizes = rows.addChoice(u"视频比例"_s, "videoSizes", "videoSize_", ratios, _videoSizeIndex);
    connect(m_sizes, &ChipGroup::currentChanged, this, [this](int index) {
        _videoSizeIndex = index;
        render();
        m_app.log().action(u"选择视频尺寸"_s, videoSizes()[index].display());
    });
    m_count = rows.addCount(u"批量生成"_s, "videoCount", u"个视频"_s);
    connect(m_count, &CountStepper::changed, this, [this](int count) {
        _batchCount = count;
        render();
        m_app.log().action(u"调整批量生成数量"_s, QString::number(count));
    });
    return card;
}

// To be called after a change to the image members or the batch count. It may run at any time,
// since it derives everything from the members; the prompt and the chips are left to hold their
// own state.
void VideoSpaceWidget::render()
{
    m_imageArea->setCurrentIndex(_imagePath ? 1 : 0);
    // A count or duration change also passes through here, so a path already showing is not loaded
    // again. Clearing leaves the old source in the hidden view, and choosing the same file again
    // just switches the page back.
    if (_imagePath && m_image->source() != *_imagePath)
        m_image->setLocalFile(*_imagePath);
    // A local image has no name to show: _pickImage() resets both the name and the flag, while a
    // library pick sets both.
    const bool named = _isFromLibrary && _materialName;
    m_nameBar->setVisible(named);
    if (named && m_nameText->text() != *_materialName)
        m_nameText->setText(*_materialName);
    spaceparts::placeTopRight(m_clearImage);
    m_count->setValue(_batchCount);
}

// Resets all four image members together, including the character id that a local pick leaves in
// place.
void VideoSpaceWidget::clearStartImage()
{
    _imagePath.reset();
    _materialName.reset();
    _characterId.reset();
    _isFromLibrary = false;
    render();
}

QCoro::Task<> VideoSpaceWidget::_pickImage()
{
    if (m_choosing)
        co_return;
    m_choosing = true;
    // The page can be destroyed while the chooser is open; the QPointer then reads null, and the
    // guard after the await must come before any use of a member.
    QPointer<VideoSpaceWidget> self(this);
    LogService &log = m_app.log();
    const spaceparts::ChosenImages chosen = co_await spaceparts::chooseImages(m_app.desktop(), false);
    ORV_GUARD(self);
    // Released ahead of the early returns below; after a failure or a cancelled choice the flag
    // would otherwise stay set and block each later pick.
    m_choosing = false;
    if (!chosen.failure.isEmpty()) {
        log.error(u"选择图片失败"_s, chosen.failure);
        co_return;
    }
    // Nothing chosen is not an error: the earlier start image stays as it was.
    if (chosen.files.isEmpty())
        co_return;
    // The character id stays: it counts only while the image comes from the library.
    _imagePath = chosen.files.first();
    _materialName.reset();
    _isFromLibrary = false;
    render();
    log.action(u"选择视频起始图片"_s);
}

QCoro::Task<> VideoSpaceWidget::_showMaterialLibraryPicker()
{
    QPointer<VideoSpaceWidget> self(this);
    LogService &log = m_app.log();
    log.action(u"打开素材库选择"_s);
    const std::optional<MaterialRecord> chosen = co_await pickMaterial(this, m_app);
    ORV_GUARD(self);
    if (!chosen)
        co_return;
    // Kept apart from _materialName so the log can tell a missing name from a real one. A material
    // without name or character id shows 未命名 in the bar, while its log line has an empty name and
    // 无 for the id.
    const std::optional<QString> name = spaces::textOf(*chosen, "name");
    _imagePath = spaces::textOf(*chosen, "path");
    _materialName = name.value_or(u"未命名"_s);
    _characterId = spaces::textOf(*chosen, "characterId");
    _isFromLibrary = true;
    render();
    log.action(u"从素材库选择图片"_s,
               u"名称: "_s + name.value_or(QString()) + u", CharacterID: "_s + _characterId.value_or(u"无"_s));
}

// Checks run from what the user can fix on this page to what needs the settings, and each failure
// shows a toast and submits nothing.
void VideoSpaceWidget::_generateVideo()
{
    const QString prompt = m_prompt->text();
    // One of the two is enough: an image without a prompt passes, and so does a prompt without an
    // image.
    if (!_imagePath && prompt.isEmpty()) {
        Toast::show(this, u"请上传图片或输入提示词"_s, ToastColor::accent);
        return;
    }
    const ApiConfigManager &config = m_app.apiConfig();
    if (const auto missing = config.unconfiguredMessage(ApiRole::video, ApiConfigManager::RoleWording::unspaced)) {
        m_app.log().error(u"未配置视频API"_s);
        Toast::show(this, *missing, ToastColor::accent);
        return;
    }
    // The values follow the field order of the request, so a new field must go in at the matching
    // place. Untouched controls send one video, the first size and the second duration. Nothing is
    // reset afterwards, so another click submits the same choices again.
    m_app.videoSubmissions().submit({_batchCount, videoSizes()[_videoSizeIndex],
                                     videoDurationSeconds(videoDurationOptions()[_videoDurationIndex]), prompt,
                                     _imagePath, _materialName, _characterId, _isFromLibrary});
}

} // namespace orv
