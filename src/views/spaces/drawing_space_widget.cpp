/*
 * Sets up image generation on the left and shows the results on the right. The widget holds the
 * choices (reference paths, size and quality index, count), while the running batch and the
 * finished pictures belong to services reached through the app context. An input handler changes a
 * choice and then calls render(), which brings the widgets in line with the choices and the
 * services. A press on the button checks the input and hands one request to DrawingBatches, whose
 * signals then drive the button and the notices.
 */
#include "views/spaces/drawing_space_widget.h"

#include "context/app_context.h"
#include "logic/media_space_rules.h"
#include "models/image_size.h"
#include "platform/async.h"
#include "services/app/log_service.h"
#include "services/generation/api_config_manager.h"
#include "services/media/drawing_batches.h"
#include "services/media/generated_media_manager.h"
#include "views/kit/busy_button.h"
#include "views/kit/card_grid.h"
#include "views/kit/chip_group.h"
#include "views/kit/image_viewer.h"
#include "views/kit/notice_toast.h"
#include "views/kit/refresh_coalescer.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/spaces/count_stepper.h"
#include "views/spaces/image_tile.h"
#include "views/spaces/option_rows.h"
#include "views/spaces/pick_tile.h"
#include "views/spaces/prompt_box.h"
#include "views/spaces/space_card.h"
#include "views/spaces/space_parts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// Three tiles with two gaps of 8 are 352 wide. The area is 180 high, so it shows one row and about
// half of the next, and the rest scrolls.
constexpr int kReferenceTile = 112;

// Tiles of one picture are told apart without reading a whole data URI on every render.
QString tileKey(const QString &image, qsizetype)
{
    // The length and 64 characters from each end: for a string of 100000 the key is "100000:" and
    // 128 characters. The position is left out, so a picture keeps its key when newer ones move it
    // down the list.
    return QString::number(image.size()) + QLatin1Char(':') + image.left(64) + image.right(64);
}

} // namespace

// Both panels are built before the signals are connected and before the first render(), which
// touches widgets of both.
DrawingSpaceWidget::DrawingSpaceWidget(AppContext &app, QWidget *parent)
    : QWidget(parent), m_app(app), m_refresh(new RefreshCoalescer([this] { render(); }, this))
{
    setObjectName(u"drawingSpace"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(20);
    row->addWidget(_buildLeftPanel());
    row->addWidget(_buildRightPanel(), 1);

    m_app.log().action(u"进入绘图空间"_s);
    // Media changes only ask m_refresh for a render, while the batch's changes go straight to the
    // button.
    connect(&m_app.media(), &GeneratedMediaManager::changed, m_refresh, &RefreshCoalescer::request);
    DrawingBatches &batches = m_app.drawingBatches();
    // The button follows the batch at once: a press right after its end finds it enabled.
    connect(&batches, &DrawingBatches::changed, this, &DrawingSpaceWidget::renderButton);
    connect(&batches, &DrawingBatches::notice, this, [this](const Notice &notice) { showNotice(this, notice); });
    // Connected after renderButton, and Qt calls slots in the order of connection, so the button
    // is up to date when the notice appears.
    connect(&batches, &DrawingBatches::changed, this, &DrawingSpaceWidget::showStoppedBatch);
    render();
}

DrawingSpaceWidget::~DrawingSpaceWidget() = default;

void DrawingSpaceWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Picks up the notice of a batch that stopped while this page was hidden. Qt has already
    // marked the widget visible when the show event arrives, so the check in showStoppedBatch()
    // passes.
    showStoppedBatch();
}

void DrawingSpaceWidget::showStoppedBatch()
{
    // Tested before the notice is taken: a hidden page leaves it where it is, for the next
    // showEvent().
    if (!isVisible())
        return;
    if (const auto stopped = m_app.drawingBatches().takeStoppedNotice())
        showNotice(this, *stopped);
}

bool DrawingSpaceWidget::isGenerating() const
{
    return m_app.drawingBatches().isRunning();
}

// Gives 0 when no batch is running.
int DrawingSpaceWidget::currentIndex() const
{
    const auto &running = m_app.drawingBatches().running();
    return running ? running->current : 0;
}

// The cards are built inside a braced list, which C++ evaluates from left to right. As arguments
// of an ordinary call their order would not be fixed.
QWidget *DrawingSpaceWidget::_buildLeftPanel()
{
    // Made in the order of the column, which is the order Tab follows.
    const QList<QWidget *> cards{buildReferenceCard(), buildPromptCard(), buildSettingsCard()};
    // The text for one picture is only a start; render() replaces it with the one for _batchCount.
    m_generate = new BusyButton(spaces::drawingButtonText(1));
    m_generate->setObjectName(u"generateImages"_s);
    m_generate->setIcon(glyphIcon(Glyph::sparkles, Qt::white, 20));
    connect(m_generate, &QPushButton::clicked, this, &DrawingSpaceWidget::_generateImage);
    return spaceparts::controlColumn("drawingControls", u"生成设置"_s, cards, m_generate);
}

// Builds a stack of two pages: page 0 is the large placeholder, page 1 the scrolling grid of
// tiles. renderReferences() picks the page by whether the list is empty and fills in the subtitle
// left blank here.
QWidget *DrawingSpaceWidget::buildReferenceCard()
{
    m_referenceCard = new SpaceCard(Glyph::image, u"参考图"_s, QString());
    m_referenceCard->setObjectName(u"referenceCard"_s);
    m_referenceArea = new QStackedWidget;
    m_referenceArea->setFixedHeight(180);

    auto *placeholder = new PickTile(Glyph::addPhoto, u"点击添加参考图"_s);
    placeholder->setObjectName(u"addReferencePlaceholder"_s);
    // This and the small add tile start the same coroutine, which itself keeps a second picker
    // from opening.
    connect(placeholder, &QAbstractButton::clicked, this, [this] { startDetached(_pickReferenceImage()); });
    m_referenceArea->addWidget(placeholder);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"referenceScroll"_s);
    scroll->setAccessibleName(u"参考图"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_referenceGrid = new QWidget;
    m_referenceLayout = new QGridLayout(m_referenceGrid);
    m_referenceLayout->setContentsMargins(0, 0, 0, 0);
    m_referenceLayout->setSpacing(8);
    // Keeps a few tiles together in the top left corner instead of spreading them over the area.
    m_referenceLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto *add = new PickTile(Glyph::plus, QString());
    add->setObjectName(u"addReferenceTile"_s);
    add->setToolTip(u"添加参考图"_s);
    add->setAccessibleName(u"添加参考图"_s);
    add->setFixedSize(kReferenceTile, kReferenceTile);
    connect(add, &QAbstractButton::clicked, this, [this] { startDetached(_pickReferenceImage()); });
    // Not put into the layout yet; renderReferences() places it behind the last picture.
    m_addTile = add;
    scroll->setWidget(m_referenceGrid);
    // Has to follow setWidget(), which turns the background filling on.
    m_referenceGrid->setAutoFillBackground(false);
    m_referenceArea->addWidget(scroll);
    m_referenceCard->content()->addWidget(m_referenceArea);
    return m_referenceCard;
}

QWidget *DrawingSpaceWidget::buildPromptCard()
{
    auto *card = new SpaceCard(Glyph::edit, u"提示词"_s, u"描述你想要生成的图片（拖动底部调整大小）"_s);
    card->setObjectName(u"promptCard"_s);
    m_prompt = new PromptBox(u"例如：一个穿着蓝色和服的少女，站在樱花树下，阳光透过花瓣洒落..."_s);
    m_prompt->field()->setObjectName(u"drawingPrompt"_s);
    card->content()->addWidget(m_prompt);
    return card;
}

QWidget *DrawingSpaceWidget::buildSettingsCard()
{
    auto *card = new SpaceCard(Glyph::tune, u"生成设置"_s, u"选择尺寸和画质"_s);
    card->setObjectName(u"settingsCard"_s);
    OptionRows rows(card);
    QStringList ratios;
    // The labels keep the order of imageSizes(), so the index of a chip can be used directly on
    // that list, here and in _generateImage().
    for (const MediaSize &size : imageSizes())
        ratios << size.ratio;
    m_sizes = rows.addChoice(u"图片比例"_s, "imageSizes", "imageSize_", ratios, _imageSizeIndex);
    connect(m_sizes, &ChipGroup::currentChanged, this, [this](int index) {
        // The choice is stored before render() runs, because rendering reads the members and not
        // the controls.
        _imageSizeIndex = index;
        render();
        m_app.log().action(u"选择图片尺寸"_s, imageSizes()[index].display());
    });
    m_qualities = rows.addChoice(u"画质选择"_s, "imageQualities", "imageQuality_", imageQualityOptions(),
                                 _imageQualityIndex, ChipFill::gradient, 65);
    connect(m_qualities, &ChipGroup::currentChanged, this, [this](int index) {
        _imageQualityIndex = index;
        render();
        m_app.log().action(u"选择画质"_s, imageQualityOptions()[index]);
    });
    m_count = rows.addCount(u"批量生成"_s, "imageCount", u"张图片"_s);
    connect(m_count, &CountStepper::changed, this, [this](int count) {
        // render() writes this count back with setValue(), which does not emit, so the handler is
        // not entered again.
        _batchCount = count;
        render();
        m_app.log().action(u"调整批量生成数量"_s, QString::number(count));
    });
    return card;
}

QWidget *DrawingSpaceWidget::_buildRightPanel()
{
    m_results = new SpaceCard(Glyph::photos, u"生成结果"_s, QString());
    m_results->setObjectName(u"resultsCard"_s);
    m_clearAll =
        spaceparts::headerIconButton(Glyph::broom, ui::themeColors().accent, u"清空所有图片"_s, "clearAllImages");
    // Only the media manager's list is emptied here; the grid and the subtitle follow through its
    // changed signal.
    connect(m_clearAll, &QToolButton::clicked, this, [this] {
        m_app.media().clearImages();
        m_app.log().action(u"清空所有生成图片"_s);
        Toast::show(this, u"已清空所有图片"_s, ToastColor::primary);
    });
    m_results->setHeaderWidget(m_clearAll);

    m_resultPages = new QStackedWidget;
    m_emptyResults = spaceparts::emptyNotice(Glyph::image, u"生成的图片将显示在这里"_s);
    m_resultPages->addWidget(m_emptyResults);
    m_grid = spaceparts::tileGrid();
    m_grid->setObjectName(u"generatedImages"_s);
    m_grid->setAccessibleName(u"生成结果"_s);
    m_resultPages->addWidget(m_grid);
    m_results->content()->addWidget(m_resultPages, 1);
    return m_results;
}

// Can be called after any change: each part compares or sets state from the members and services,
// and the reference tiles are rebuilt only if their list differs.
void DrawingSpaceWidget::render()
{
    renderReferences();
    renderButton();
    m_count->setValue(_batchCount);
    renderResults();
}

// Also called alone on each change of the batch, so it must not depend on the other render steps.
void DrawingSpaceWidget::renderButton()
{
    const auto &running = m_app.drawingBatches().running();
    if (running)
        m_generate->setBusy(true, spaces::drawingBusyText(running->current, running->count));
    else
        m_generate->setBusy(false);
    // The idle text is written only while nothing runs, otherwise it would replace the progress
    // text. After a batch this brings back the text for the current count.
    const QString idle = spaces::drawingButtonText(_batchCount);
    if (!running && m_generate->text() != idle)
        m_generate->setText(idle);
}

void DrawingSpaceWidget::renderReferences()
{
    // The 9 is written out in this text and in the messages of _pickReferenceImage(), apart from
    // kMaxReferenceImages, so a new limit has to be put in each of them.
    m_referenceCard->setSubtitle(u"最多可添加9张 ("_s + QString::number(_referenceImages.size()) + u"/9)"_s);
    m_referenceArea->setCurrentIndex(_referenceImages.isEmpty() ? 0 : 1);
    // At most nine tiles, made again only when the list changed.
    QStringList shown;
    // The tiles themselves say what is on show, so no second copy of the list has to be kept in
    // step.
    for (ImageTile *t : std::as_const(m_referenceTiles))
        shown << t->image();
    if (shown != _referenceImages || m_referenceTiles.isEmpty()) {
        // Deletes the tiles at once, so this must not run from inside a signal or callback of one
        // of them; _removeReferenceImage() queues its render for that reason.
        qDeleteAll(m_referenceTiles);
        m_referenceTiles.clear();
        for (int i = 0; i < _referenceImages.size(); ++i) {
            auto *tile = new ImageTile(m_app.pictures());
            tile->setObjectName(u"referenceTile_"_s + QString::number(i));
            tile->setAccessibleName(u"参考图 "_s + QString::number(i + 1));
            tile->setFixedSize(kReferenceTile, kReferenceTile);
            tile->setLocalFile(_referenceImages[i]);
            // A copy, because the click comes later, when the list may have changed.
            const QString path = _referenceImages[i];
            tile->onClick = [this, path] {
                showImageViewer(this, m_app.pictures(), m_app.desktop(), ViewerImage{path, {}});
            };
            // The tile remembers its position, which holds because a changed list gets a whole new
            // set of tiles.
            tile->setDeleteAction(u"移除参考图"_s, "removeReference", [this, i] { _removeReferenceImage(i); });
            m_referenceLayout->addWidget(tile, i / 3, i % 3);
            m_referenceTiles << tile;
        }
    }
    const int n = int(_referenceImages.size());
    // Taken out first, as its cell changes with the number of pictures: with 4 of them it goes to
    // row 1, column 1, right behind the last. At the limit it is hidden and stays out of the
    // layout.
    m_referenceLayout->removeWidget(m_addTile);
    m_addTile->setVisible(n < spaces::kMaxReferenceImages);
    if (n < spaces::kMaxReferenceImages)
        m_referenceLayout->addWidget(m_addTile, n / 3, n % 3);
}

void DrawingSpaceWidget::renderResults()
{
    const QStringList &images = m_app.media().images();
    m_results->setSubtitle(u"已生成 "_s + QString::number(images.size()) + u" 张图片 · 点击放大，右键可复制"_s);
    m_clearAll->setVisible(!images.isEmpty());
    // The cast gives both branches of the conditional the same pointer type.
    m_resultPages->setCurrentWidget(images.isEmpty() ? m_emptyResults : static_cast<QWidget *>(m_grid));
    // The first function sets what is the same for all the tiles; the second sets what depends on
    // the picture and its position.
    m_grid->sync<ImageTile>(
        images, tileKey,
        [](ImageTile *tile) {
            tile->setAspect(0.78);
            tile->setObjectName(u"generatedImage"_s);
        },
        [this, total = images.size()](ImageTile *tile, const QString &image, qsizetype position) {
            // Numbered from the first one made (the list is newest first), so a new picture renames
            // none of the others; set only on a change, so a render announces nothing.
            const QString name = u"生成的图片 "_s + QString::number(total - position);
            // With 5 pictures the newest, at position 0, is number 5 and the oldest number 1. A
            // sixth moves the former newest to position 1, and 6 - 1 is still 5.
            if (tile->accessibleName() != name)
                tile->setAccessibleName(name);
            tile->setImage(image);
            tile->onClick = [this, image] {
                // A result is passed as the second field of ViewerImage with an empty first one; a
                // reference picture is passed as a path in the first.
                showImageViewer(this, m_app.pictures(), m_app.desktop(), ViewerImage{{}, image});
            };
            // Removes by the picture itself and not by position, so the action still fits after
            // other pictures were added or removed.
            tile->setDeleteAction(u"删除图片"_s, "deleteGeneratedImage", [this, image] {
                m_app.media().removeImage(image);
                m_app.log().action(u"删除生成图片"_s, image);
                Toast::show(this, u"已删除图片"_s, ToastColor::primary);
            });
        },
        m_app.pictures());
}

QCoro::Task<> DrawingSpaceWidget::_pickReferenceImage()
{
    // A full list is turned away before a picker opens, with a message, since both tiles and a
    // late click can lead here.
    if (_referenceImages.size() >= spaces::kMaxReferenceImages) {
        m_app.log().warn(u"参考图已达最大数量(9张)"_s);
        Toast::show(this, u"最多只能添加9张参考图"_s, ToastColor::accent);
        co_return;
    }
    // Only one picker at a time: the flag is set before the wait, so a second click in the
    // meantime ends here.
    if (m_choosing)
        co_return;
    m_choosing = true;
    QPointer<DrawingSpaceWidget> self(this);
    LogService &log = m_app.log();
    const spaceparts::ChosenImages chosen = co_await spaceparts::chooseImages(m_app.desktop(), true);
    // The page may be gone after the wait, so this comes before m_choosing or another member is
    // used.
    ORV_GUARD(self);
    // Cleared before the early returns below, so that a failed or cancelled choice does not block
    // the next one.
    m_choosing = false;
    if (!chosen.failure.isEmpty()) {
        log.error(u"选择参考图失败"_s, chosen.failure);
        co_return;
    }
    if (chosen.files.isEmpty())
        co_return;
    // Counted now: the list may have changed while the dialog was open.
    const QStringList taken = spaces::referencesToAdd(_referenceImages.size(), chosen.files);
    // Adds what referencesToAdd() let through, which is also the number logged, not the number of
    // files picked.
    _referenceImages += taken;
    render();
    log.action(u"添加参考图"_s, u"添加了"_s + QString::number(taken.size()) + u"张参考图"_s);
}

void DrawingSpaceWidget::_removeReferenceImage(int position)
{
    // The old tiles stay until the queued render, so a second press can bring a position that is
    // gone: with 3 pictures, pressing the last one twice sends 2 again when only 0 and 1 are left.
    if (position < 0 || position >= _referenceImages.size())
        return;
    _referenceImages.removeAt(position);
    // The tile whose button was pressed goes with the others; not under its own signal.
    QMetaObject::invokeMethod(this, &DrawingSpaceWidget::render, Qt::QueuedConnection);
    m_app.log().action(u"移除参考图"_s);
}

// Checks the prompt first and the image API second, and each failure ends with a message and no
// batch. The button is not set busy here; that follows from the changed signal of DrawingBatches.
void DrawingSpaceWidget::_generateImage()
{
    const QString prompt = m_prompt->text();
    if (prompt.isEmpty()) {
        Toast::show(this, u"请输入提示词"_s, ToastColor::accent);
        return;
    }
    const ApiConfigManager &config = m_app.apiConfig();
    // A returned text means that the configuration is incomplete, and it is shown to the user as
    // it is.
    if (const auto missing = config.unconfiguredMessage(ApiRole::image, ApiConfigManager::RoleWording::unspaced)) {
        m_app.log().error(u"未配置图片API"_s);
        Toast::show(this, *missing, ToastColor::accent);
        return;
    }
    // The index comes from the ratio chips, which were built from this same list.
    const MediaSize &size = imageSizes()[_imageSizeIndex];
    m_app.drawingBatches().start(
        {prompt, size.width, size.height, imageQualityOptions()[_imageQualityIndex], _batchCount, _referenceImages},
        this);
}

} // namespace orv
