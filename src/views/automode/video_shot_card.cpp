/*
 * Lays out one shot of the video step in three equal columns and keeps them in line with its
 * SceneModel. setScene is the entry point: it stores the scene, updates badge, rim and image, then
 * showCell asks automode::videoCell which page of the right-hand stack to show. Apart from the
 * tile, those pages are built on first use and then kept. User actions leave as signals without
 * naming the shot, so receivers look it up through position() or scene(). The prompt field is only
 * created here; its text is set from outside through promptField().
 */
#include "views/automode/video_shot_card.h"

#include "views/automode/shot_image_area.h"
#include "views/kit/accent_button.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/icons.h"
#include "views/kit/progress_ring.h"
#include "views/kit/tag.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_text.h"
#include "views/kit/video_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orv {

namespace {

const QColor kAccent(0xFFFFB74D);
constexpr int kAreaHeight = 200;

Tag *accentChip(const QString &text)
{
    auto *chip = new Tag(text);
    chip->setColor(kAccent);
    chip->setFill(TagFill::tinted);
    return chip;
}

// A page of the right or middle column: its content centred in the 200 px area.
QWidget *centred(std::initializer_list<QWidget *> parts, int spacing = 8)
{
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(spacing);
    // The equal stretches above and below the parts keep them in the middle of the page's height.
    col->addStretch(1);
    for (QWidget *w : parts)
        col->addWidget(w, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return page;
}

// The texts take the column's width, so they wrap and elide inside it.
void takeColumnWidth(QWidget *page, std::initializer_list<QWidget *> texts)
{
    // Call this after centred(), because setAlignment works only on widgets already in the page's
    // layout. Clearing the alignment undoes AlignHCenter, which would hold a text at its preferred
    // width, and the Ignored policy lets it become narrower than that.
    for (QWidget *w : texts) {
        page->layout()->setAlignment(w, {});
        QSizePolicy policy = w->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        w->setSizePolicy(policy);
    }
}

// An equal share of the row whatever the content would like.
void equalColumn(QWidget *w)
{
    // With Ignored the preferred width no longer counts, so a long prompt or a wide picture cannot
    // take room from the other columns.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHorizontalStretch(1);
    w->setSizePolicy(policy);
}

} // namespace

VideoShotCard::VideoShotCard(VideoThumbnails &thumbnails, const PictureSource &pictures, QWidget *parent)
    : TintedBox(Qt::white, parent)
{
    setObjectName(QStringLiteral("videoShotCard"));
    setFillColor(QColor(255, 255, 255, 13));
    setOpacities(0.05, 0.1);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);

    // Left: badge and regenerate button, then the prompt field.
    auto *left = new QWidget;
    equalColumn(left);
    auto *leftCol = new QVBoxLayout(left);
    leftCol->setContentsMargins(0, 0, 0, 0);
    leftCol->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    // Left empty until setScene writes the shot's number.
    m_badge = accentChip(QString());
    head->addWidget(m_badge, 0, Qt::AlignVCenter);
    head->addStretch(1);
    m_regenerate = new AccentButton(QStringLiteral("重新生成"), kAccent);
    m_regenerate->setObjectName(QStringLiteral("regenerateVideo"));
    m_regenerate->setIcon(glyphIcon(Glyph::refresh, Qt::white, 16));
    m_regenerate->setIconSize(QSize(16, 16));
    m_regenerate->setMinimumWidth(112);
    connect(m_regenerate, &QPushButton::clicked, this, &VideoShotCard::regenerateClicked);
    head->addWidget(m_regenerate);
    leftCol->addLayout(head);
    m_prompt = new GrowingTextEdit(QStringLiteral("输入视频生成提示词..."), 3, 6);
    m_prompt->setObjectName(QStringLiteral("videoPrompt"));
    leftCol->addWidget(m_prompt);
    leftCol->addStretch(1);
    row->addWidget(left, 1, Qt::AlignTop);

    // Middle: the shot's image, or an image icon when it has none.
    m_image = new QStackedWidget;
    equalColumn(m_image);
    m_image->setFixedHeight(kAreaHeight);
    m_imageArea = new ShotImageArea(pictures);
    m_noImage = centred({glyphLabel(Glyph::image, QColor(255, 255, 255, 70), 48, this)});
    // The first page added to a QStackedWidget becomes the current one, so the icon shows until
    // setScene finds an image.
    m_image->addWidget(m_noImage);
    m_image->addWidget(m_imageArea);
    row->addWidget(m_image, 1, Qt::AlignTop);

    // Right: the video.
    QWidget *right = buildRight(thumbnails);
    equalColumn(right);
    row->addWidget(right, 1, Qt::AlignTop);
}

QWidget *VideoShotCard::buildRight(VideoThumbnails &thumbnails)
{
    m_right = new QStackedWidget;
    m_right->setFixedHeight(kAreaHeight);

    m_tile = new VideoTile(thumbnails);
    m_tile->setObjectName(QStringLiteral("videoTile"));
    connect(m_tile, &VideoTile::playRequested, this, &VideoShotCard::playRequested);
    connect(m_tile, &VideoTile::contextMenuRequested, this, &VideoShotCard::contextMenuRequested);
    // As the first page, the tile is current until showCell picks another. Pages added later do
    // not change the current one, so showCell has to switch to them itself.
    m_right->addWidget(m_tile);
    // The other pages are made when first shown: most cards of a long list only show their tile.
    return m_right;
}

QWidget *VideoShotCard::nonePage()
{
    // Building the page also creates m_noneText, which is null before that; showCell therefore
    // calls this function before it sets the text.
    if (!m_nonePage) {
        m_noneText = new TintedText(QString(), QColor(255, 255, 255, 150));
        m_noneText->setObjectName(QStringLiteral("videoNoneText"));
        m_noneText->setAlignment(Qt::AlignHCenter);
        m_noneText->setMaxLines(2);
        m_nonePage = centred({glyphLabel(Glyph::videoCollection, QColor(255, 255, 255, 70), 48, this), m_noneText});
        takeColumnWidth(m_nonePage, {m_noneText});
        m_right->addWidget(m_nonePage);
    }
    return m_nonePage;
}

QWidget *VideoShotCard::failedPage()
{
    // The title stays fixed, while m_failedMessage is filled by showCell for each scene. The
    // member is null until this has run once.
    if (!m_failedPage) {
        auto *failedHead = new TintedText(QStringLiteral("生成失败"), ui::statusColors().failureText);
        failedHead->setObjectName(QStringLiteral("videoFailedTitle"));
        failedHead->setAlignment(Qt::AlignHCenter);
        m_failedMessage = new TintedText(QString(), ui::statusColors().failureDetail);
        m_failedMessage->setObjectName(QStringLiteral("videoFailedMessage"));
        m_failedMessage->setMaxLines(3);
        m_failedMessage->setAlignment(Qt::AlignHCenter);
        m_failedMessage->setPointSizeDelta(-1);
        m_failedPage =
            centred({glyphLabel(Glyph::error, ui::statusColors().failure, 40, this), failedHead, m_failedMessage}, 6);
        takeColumnWidth(m_failedPage, {failedHead, m_failedMessage});
        m_right->addWidget(m_failedPage);
    }
    return m_failedPage;
}

QWidget *VideoShotCard::queuedPage()
{
    // Nothing on this page varies with the scene, so no pointer to the chip is kept.
    if (!m_queuedPage) {
        auto *queuedChip = accentChip(QStringLiteral("队列中..."));
        queuedChip->setObjectName(QStringLiteral("videoQueuedChip"));
        m_queuedPage = centred({queuedChip});
        m_right->addWidget(m_queuedPage);
    }
    return m_queuedPage;
}

QWidget *VideoShotCard::progressPage()
{
    // Ring and spinner share the page at the same size, 64, and showCell shows one of them at a
    // time, so the chip stays in place when the first progress value arrives.
    if (!m_progressPage) {
        m_ring = new ProgressRing(64);
        m_ring->setObjectName(QStringLiteral("videoProgressRing"));
        // The palette is copied, changed and set back, which replaces the Link colour and leaves
        // the ring's other colours as they were.
        QPalette ringPalette = m_ring->palette();
        ringPalette.setColor(QPalette::Link, kAccent);
        m_ring->setPalette(ringPalette);
        m_spinner = new BusyIndicator(64);
        m_spinner->setObjectName(QStringLiteral("videoProgressSpinner"));
        m_spinner->setColor(kAccent);
        m_spinner->setLineWidth(5);
        m_progressChip = accentChip(QString());
        m_progressChip->setObjectName(QStringLiteral("videoProgressChip"));
        m_progressPage = centred({m_ring, m_spinner, m_progressChip}, 12);
        m_right->addWidget(m_progressPage);
    }
    return m_progressPage;
}

void VideoShotCard::setPosition(int position)
{
    // Object names get the position as a suffix, for example "regenerateVideo_3", so that controls
    // of different cards can be told apart. The key under which ShotPromptFields saves the prompt
    // is not touched here; a card moved to another position needs setKey as well.
    if (position == m_position)
        return;
    m_position = position;
    const QString n = QString::number(position);
    m_regenerate->setObjectName(QStringLiteral("regenerateVideo_") + n);
    m_prompt->setObjectName(QStringLiteral("videoPrompt_") + n);
    m_tile->setObjectName(QStringLiteral("videoTile_") + n);
}

QString VideoShotCard::tileVideoUrl() const
{
    // An address that is present but empty counts as missing and falls through to the local path.
    // With neither, the result is an empty string.
    if (m_scene.videoUrl && !m_scene.videoUrl->isEmpty())
        return *m_scene.videoUrl;
    return m_scene.localVideoPath.value_or(QString());
}

void VideoShotCard::setScene(const SceneModel &scene)
{
    m_scene = scene;
    // The index counts from 0, so index 0 reads "场景 1". The tile's accessible name is built from
    // the badge's text, so the badge has to be set first.
    m_badge->setText(QStringLiteral("场景 ") + QString::number(scene.index + 1));
    m_tile->setAccessibleName(m_badge->text() + QStringLiteral(" 视频"));

    const bool failed = automode::hasFailed(scene);
    // The rim is restyled when the failure state flips, or while the card has no position yet.
    // m_failedRim starts false, so the position test is what lets a first scene that has not
    // failed set its border when it comes before setPosition.
    if (failed != m_failedRim || m_position < 0) {
        m_failedRim = failed;
        setColor(failed ? ui::statusColors().failure : QColor(Qt::white));
        setOpacities(0.05, failed ? 0.5 : 0.1);
        setBorderWidth(failed ? 2 : 1);
    }

    // Without an image only the page changes; the image area keeps its former scene, hidden, until
    // a scene with an image arrives.
    if (automode::hasImage(scene)) {
        m_imageArea->setScene(scene);
        m_image->setCurrentWidget(m_imageArea);
    } else {
        m_image->setCurrentWidget(m_noImage);
    }
    showCell(scene);
}

void VideoShotCard::showCell(const SceneModel &scene)
{
    // Stored so that cell() reports the state on show. The switch has no default: a new VideoCell
    // value needs its own case, or the previous page would stay up.
    m_cell = automode::videoCell(scene);
    switch (m_cell) {
    case automode::VideoCell::tile:
        // The tile is given just the local copy; the address to play is asked for separately
        // through tileVideoUrl().
        m_tile->setLocalVideo(scene.localVideoPath);
        m_right->setCurrentWidget(m_tile);
        break;
    case automode::VideoCell::failed:
        // Called for its side effect: it makes m_failedMessage, which the next lines use.
        failedPage();
        m_failedMessage->setText(scene.errorMessage.value_or(QString()));
        // A hidden message takes no room in the layout, so glyph and title are centred by
        // themselves when there is no error text.
        m_failedMessage->setVisible(scene.errorMessage && !scene.errorMessage->isEmpty());
        m_right->setCurrentWidget(m_failedPage);
        break;
    case automode::VideoCell::queued:
        m_right->setCurrentWidget(queuedPage());
        break;
    case automode::VideoCell::progress: {
        progressPage();
        const double progress = scene.videoGenerationProgress;
        // A progress of exactly 0 means no figure to show yet and gives the spinner; 0.05 already
        // gives the ring. The two are switched on every call, since the same page serves both.
        const bool determinate = progress > 0;
        m_ring->setVisible(determinate);
        m_spinner->setVisible(!determinate);
        if (determinate) {
            m_ring->setValue(progress);
            const QString percent = QString::number(automode::percentOf(progress)) + QLatin1Char('%');
            // The text is compared first, so progress steps that give the same percentage do not
            // set it again.
            if (m_ring->text() != percent)
                m_ring->setText(percent);
        }
        m_progressChip->setText(automode::videoProgressChip(scene));
        m_right->setCurrentWidget(m_progressPage);
        break;
    }
    case automode::VideoCell::none:
        // As with the failure page, this must run before m_noneText is used.
        nonePage();
        m_noneText->setText(automode::videoNoneText(scene));
        m_right->setCurrentWidget(m_nonePage);
        break;
    }
}

} // namespace orv
