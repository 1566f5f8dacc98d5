/*
 * Turns a shot's scene data into one of several stacked pages: image, broken image, error,
 * progress, stopped or empty. setScene picks the page; for an image it first hands the source to
 * the image view, and settleImage then decides between the picture, a second try from the address
 * and the broken page. The same settling runs whenever the image view reports a new state, so a
 * load that ends later still reaches the right page. Switching pages also repaints, because the
 * backdrop belongs to the image page alone.
 */
#include "views/automode/shot_image_area.h"

#include "logic/auto_mode_view_rules.h"
#include "services/media/data_uri_image_cache.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/icons.h"
#include "views/kit/image_view.h"
#include "views/kit/progress_ring.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"
#include "views/kit/tinted_text.h"

#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orv {

namespace {

const QColor kImageColor(0xFFFF6B9D);
// Used for both the picture's clip and the backdrop behind it, so their corners match.
constexpr int kRadius = 12;

QColor faint()
{
    return QColor(255, 255, 255, 97);
}
// Faint still, but a message: it reads on the card (4.5 and more).
const QColor kFaintText(255, 255, 255, 140);

QLabel *namedGlyph(Glyph glyph, const QColor &color, int size, const QString &name, QWidget *owner)
{
    QLabel *label = glyphLabel(glyph, color, size, owner);
    label->setObjectName(name);
    return label;
}

// A page with its content centred as a column.
QVBoxLayout *centredColumn(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignCenter);
    return column;
}

// Made without a parent; adding it to a page's column gives it one.
TintedText *centredText(const QString &text, const QColor &color, const QString &name)
{
    auto *t = new TintedText(text, color);
    t->setObjectName(name);
    t->setAlignment(Qt::AlignHCenter);
    return t;
}

} // namespace

// Runs clockwise from the top left; Qt counts angles counter-clockwise from three o'clock, hence
// the negative sweeps. For a 100 by 60 box at the origin with radius 12, the top edge ends at (88,
// 0), the first arc reaches (100, 12), the right edge ends at (100, 48) and the second arc reaches
// (88, 60).
QPainterPath rightRoundedRect(const QRectF &r, qreal radius)
{
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom() - radius);
    path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    return path;
}

ShotImageArea::ShotImageArea(const PictureSource &pictures, QWidget *parent)
    : QWidget(parent), m_pages(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("shotImageArea"));

    m_image = new ImageView(pictures);
    m_image->setObjectName(QStringLiteral("shotImage"));
    m_image->setOptions(
        {.fit = ImageFit::contain, .clipShape = [](const QRectF &box) { return rightRoundedRect(box, kRadius); }});
    connect(m_image, &ImageView::stateChanged, this, &ShotImageArea::settleImage);
    m_pages->addWidget(m_image);
    // The other pages are made when first shown (setScene follows at once): most cards of a long
    // list only ever show their image.
}

// Fills the caller's page member through the reference, which is what makes that page's getter
// return early from then on.
QVBoxLayout *ShotImageArea::addPage(QWidget *&slot, const QString &name)
{
    slot = new QWidget;
    slot->setObjectName(name);
    m_pages->addWidget(slot);
    return centredColumn(slot);
}

// Like the other page getters, builds the page on the first call and returns the same widget
// afterwards. Labels such as m_errorDetail are null until then, so the getter must run before they
// are touched.
QWidget *ShotImageArea::errorPage()
{
    if (m_errorPage)
        return m_errorPage;
    auto *column = addPage(m_errorPage, QStringLiteral("shotImageError"));
    column->addWidget(
        namedGlyph(Glyph::error, ui::statusColors().failure, 40, QStringLiteral("shotImageErrorIcon"), this));
    column->addWidget(
        centredText(QStringLiteral("生成失败"), ui::statusColors().failureText, QStringLiteral("shotImageErrorText")));
    m_errorDetail = centredText({}, ui::statusColors().failureDetail, QStringLiteral("shotImageErrorDetail"));
    m_errorDetail->setMaxLines(2);
    m_errorDetail->setPointSizeDelta(-1.5);
    column->addWidget(m_errorDetail);
    return m_errorPage;
}

QWidget *ShotImageArea::brokenPage()
{
    if (m_brokenPage)
        return m_brokenPage;
    auto *column = addPage(m_brokenPage, QStringLiteral("shotImageBroken"));
    column->addWidget(namedGlyph(Glyph::brokenImage, faint(), 48, QStringLiteral("shotImageBrokenIcon"), this));
    m_brokenText = centredText(QStringLiteral("图片加载失败"), kFaintText, QStringLiteral("shotImageBrokenText"));
    column->addWidget(m_brokenText);
    return m_brokenPage;
}

QWidget *ShotImageArea::progressPage()
{
    if (m_progressPage)
        return m_progressPage;
    auto *column = addPage(m_progressPage, QStringLiteral("shotImageProgress"));
    m_ring = new ProgressRing(48);
    m_ring->setObjectName(QStringLiteral("shotImageRing"));
    m_ring->setLineWidth(4);
    QPalette palette = m_ring->palette();
    palette.setColor(QPalette::Link, kImageColor);
    m_ring->setPalette(palette);
    m_spinner = new BusyIndicator(48);
    m_spinner->setObjectName(QStringLiteral("shotImageSpinner"));
    m_spinner->setColor(kImageColor);
    m_spinner->setLineWidth(4);
    // Both sit in the column, and setScene shows just one of them at a time.
    column->addWidget(m_ring, 0, Qt::AlignHCenter);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_progressText = centredText({}, QColor(255, 255, 255, 178), QStringLiteral("shotImageProgressText"));
    m_progressText->setMaxLines(1);
    column->addWidget(m_progressText);
    return m_progressPage;
}

QWidget *ShotImageArea::emptyPage()
{
    if (m_emptyPage)
        return m_emptyPage;
    auto *column = addPage(m_emptyPage, QStringLiteral("shotImageEmpty"));
    column->addWidget(namedGlyph(Glyph::image, faint(), 48, QStringLiteral("shotImageEmptyIcon"), this));
    column->addWidget(centredText(QStringLiteral("暂无图片"), faint(), QStringLiteral("shotImageEmptyText")));
    return m_emptyPage;
}

// A stopped batch left the shot without an image: why, and that "重新生成" goes on.
QWidget *ShotImageArea::stoppedPage()
{
    if (m_stoppedPage)
        return m_stoppedPage;
    auto *column = addPage(m_stoppedPage, QStringLiteral("shotImageStopped"));
    column->addWidget(namedGlyph(Glyph::warning, kImageColor, 40, QStringLiteral("shotImageStoppedIcon"), this));
    m_stoppedText = centredText({}, QColor(255, 255, 255, 178), QStringLiteral("shotImageStoppedText"));
    m_stoppedText->setMaxLines(2);
    column->addWidget(m_stoppedText);
    return m_stoppedPage;
}

// The first match wins: an error with no image and no run in progress, then an existing image,
// then a running generation, then a stopped batch, and last the empty page. A failed redraw
// therefore keeps showing the old picture instead of the error.
void ShotImageArea::setScene(const SceneModel &scene)
{
    const bool image = automode::hasImage(scene);
    // Cleared first, so that a late state change of the image view cannot bring the image page
    // back over another one.
    m_wantsImage = false;
    if (scene.status == SceneStatus::error && !image && !scene.isGeneratingImage) {
        const QString detail = scene.errorMessage.value_or(QString());
        errorPage();
        m_errorDetail->setText(detail);
        m_errorDetail->setVisible(!detail.isEmpty());
        show(Shown::error);
        return;
    }
    if (image) {
        // Shown also while the shot is drawn again: the old picture stays in view.
        m_wantsImage = true;
        applyImage(scene.localImagePath.value_or(QString()), scene.imageUrl.value_or(QString()));
        settleImage();
        return;
    }
    if (scene.isGeneratingImage) {
        const double progress = scene.imageGenerationProgress;
        // A progress of 0 gives nothing to measure, so the spinner turns; from the first value
        // above 0 the ring takes its place.
        const bool determinate = progress > 0;
        progressPage();
        m_ring->setValue(progress);
        m_ring->setVisible(determinate);
        m_spinner->setVisible(!determinate);
        m_progressText->setText(automode::imageProgressText(scene.generationStatus, progress));
        show(Shown::progress);
        return;
    }
    if (automode::isImageStopped(scene)) {
        stoppedPage();
        // Dereferenced without a check: isImageStopped may hold only for a scene that has an
        // errorMessage.
        m_stoppedText->setText(*scene.errorMessage);
        show(Shown::stopped);
        return;
    }
    show(Shown::empty);
}

// Prefers the local file and keeps the address for a second try. An unchanged pair returns at
// once, even after a fallback, so a file that could not be read is not tried again on each
// notification.
void ShotImageArea::applyImage(const QString &local, const QString &url)
{
    if (m_attempt != Attempt::none && local == m_local && url == m_url)
        return;
    m_local = local;
    m_url = url;
    if (!local.isEmpty()) {
        m_attempt = Attempt::local;
        m_image->setLocalFile(local);
    } else {
        m_attempt = Attempt::url;
        m_image->setSource(url);
    }
}

// Runs after setScene and on each state change of the image view. With a local file and an
// address, a failed file moves the attempt from local to fallback and loads the address; if that
// fails too, the broken page shows.
void ShotImageArea::settleImage()
{
    if (m_image->state() == ImageView::State::failed && m_attempt == Attempt::local && !m_url.isEmpty()) {
        // Set before the new load: should that report a state at once, the nested call finds
        // fallback here and does not start the address again.
        m_attempt = Attempt::fallback;
        m_image->setSource(m_url);
    }
    // The fallback above may load while another page is in view, but it must not change the page.
    if (!m_wantsImage)
        return;
    // A load still under way counts as an image too, so the broken page waits for a real failure.
    if (m_image->state() != ImageView::State::failed) {
        show(Shown::image);
        return;
    }
    // Only a web address that did not load says so; a broken file or data text shows the icon alone.
    brokenPage();
    m_brokenText->setVisible(m_attempt == Attempt::url && !DataUriImageCache::isDataImage(m_url));
    show(Shown::broken);
}

void ShotImageArea::show(Shown shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    switch (shown) {
    case Shown::error:
        m_pages->setCurrentWidget(errorPage());
        break;
    case Shown::image:
        m_pages->setCurrentWidget(m_image);
        break;
    case Shown::broken:
        m_pages->setCurrentWidget(brokenPage());
        break;
    case Shown::progress:
        m_pages->setCurrentWidget(progressPage());
        break;
    case Shown::stopped:
        m_pages->setCurrentWidget(stoppedPage());
        break;
    // The value before the first setScene; it has no page of its own.
    case Shown::none:
    case Shown::empty:
        m_pages->setCurrentWidget(emptyPage());
        break;
    }
    // The backdrop depends on m_shown, so a change of page has to repaint this widget as well.
    update();
}

void ShotImageArea::paintEvent(QPaintEvent *)
{
    if (m_shown != Shown::image)
        return;
    // The picture sits on a dim backdrop, fitted without cropping.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rightRoundedRect(QRectF(rect()), kRadius), QColor(0, 0, 0, 77));
}

} // namespace orv
