#include "views/kit/image_view.h"

#include "platform/async.h"
#include "platform/errors.h"
#include "services/app/theme_manager.h"
#include "services/base/http_client.h"
#include "services/media/data_uri_image_cache.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/icons.h"
#include "views/kit/progress_ring.h"
#include "views/kit/theme_styler.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cstdlib>
#include <utility>

namespace orv {

namespace {

// The theme's card colour over `shape` with a faint glyph in the middle of `box`.
void paintPlaceholder(QPainter &p, const QPainterPath &shape, const QRect &box, Glyph glyph, int glyphSize, qreal dpr)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, ui::themeColors().cardBg);
    QColor faint(Qt::white);
    faint.setAlphaF(0.38);
    p.drawPixmap(QRect(QPoint(0, 0), QSize(glyphSize, glyphSize))
                     .translated(box.center() - QPoint(glyphSize / 2, glyphSize / 2)),
                 glyphPixmap(glyph, faint, glyphSize, dpr));
}

// A card-coloured tile with a faint broken-image glyph; follows the theme.
class PlaceholderTile : public QWidget {
public:
    PlaceholderTile(int glyphSize, int margin, int radius) : m_glyphSize(glyphSize), m_margin(margin), m_radius(radius)
    {
        setObjectName(QStringLiteral("brokenImage"));
        ui::repaintOnThemeChange(this);
    }
    QSize sizeHint() const override { return QSize(m_glyphSize + 2 * m_margin, m_glyphSize + 2 * m_margin); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        paintPlaceholder(p, shape, rect(), Glyph::brokenImage, m_glyphSize, devicePixelRatioF());
    }

private:
    int m_glyphSize;
    int m_margin;
    int m_radius;
};

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Giving megabytes back to the system takes milliseconds: a large picture or text is let go on a
// worker (where another holder remains, that holder frees it later).
constexpr qint64 kLargeBytes = 1 << 20;

void letGo(QImage image)
{
    if (image.sizeInBytes() >= kLargeBytes)
        QThreadPool::globalInstance()->start([image = std::move(image)]() mutable { image = QImage(); });
}

void letGo(QString text)
{
    if (text.size() * qsizetype(sizeof(QChar)) >= kLargeBytes)
        QThreadPool::globalInstance()->start([text = std::move(text)]() mutable { text = QString(); });
}

// Pictures are decoded on a few threads of their own: each worker keeps its own heap with what its
// decodes left free, so a list's pictures spread over every worker of the machine hold megabytes.
QThreadPool *decodePool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(4);
    }
    return pool;
}

// A decode for a smaller box is redone once the view needs clearly more pixels than it holds.
bool needsSharperDecode(QSize held, QSize natural, QSize wanted)
{
    if (held.isEmpty() || held.width() >= natural.width() || held.height() >= natural.height())
        return false;
    return wanted.width() > held.width() * 5 / 4 || wanted.height() > held.height() * 5 / 4;
}

} // namespace

QWidget *brokenImagePlaceholder(int glyphSize, int margin, int radius)
{
    return new PlaceholderTile(glyphSize, margin, radius);
}

QWidget *downloadRing(ImageView *view, int diameter)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *spinner = new BusyIndicator(diameter);
    auto *ring = new ProgressRing(diameter);
    ring->setObjectName(QStringLiteral("loadingRing"));
    ring->setLineWidth(3.5);
    ring->hide();
    column->addWidget(spinner, 0, Qt::AlignCenter);
    column->addWidget(ring, 0, Qt::AlignCenter);
    QObject::connect(view, &ImageView::webProgress, ring, [spinner, ring](double fraction) {
        spinner->hide();
        ring->show();
        ring->setValue(fraction);
        ring->setText(QString::number(qRound(ring->value() * 100)) + QLatin1Char('%'));
    });
    return page;
}

ImageView::ImageView(const PictureSource &pictures, QWidget *parent)
    : QWidget(parent), m_pictures(pictures), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("imageView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
}

ImageView::ImageView(const PictureSource &pictures, const QString &source, ImageOptions options, QWidget *parent)
    : ImageView(pictures, parent)
{
    setOptions(std::move(options));
    setSource(source);
}

ImageView::~ImageView()
{
    letGo(std::exchange(m_image, {}));
    letGo(std::exchange(m_source, {}));
}

void ImageView::setOptions(ImageOptions options)
{
    m_options = std::move(options);
    if (m_options.width)
        setFixedWidth(*m_options.width);
    if (m_options.height)
        setFixedHeight(*m_options.height);
    m_scaled = {};
    update();
}

QString ImageView::source() const
{
    return m_utf8 ? QString::fromStdString(*m_utf8) : m_source;
}

void ImageView::beginSource()
{
    m_showsSource = false;
    m_sharpening = false;
    // A rest let go of the old source's picture; the new one is loaded as for any view.
    m_resting = false;
    ++m_generation;
    m_decodeWaiting = false;
    m_waitingBytes.clear();
}

void ImageView::setSource(const QString &source)
{
    m_utf8.reset();
    letGo(std::exchange(m_source, source));
    beginSource();
    if (!DataUriImageCache::isDataImage(source) || !DataUriImageCache::hasBase64(source)) {
        startWeb(source);
        return;
    }
    m_origin = Origin::data;
    decodeDataWhenSized(false);
}

void ImageView::setDataUri(std::shared_ptr<const std::string> uri)
{
    if (!uri || !DataUriImageCache::isDataImage(*uri) || !DataUriImageCache::hasBase64(*uri)) {
        // Not a picture of the cache: short, taken as an address like any other text.
        setSource(uri ? QString::fromStdString(*uri) : QString());
        return;
    }
    if (m_utf8 && (uri == m_utf8 || *uri == *m_utf8)) {
        // What is shown (or on its way) stays; the cache knows the new string by the old one's key.
        m_pictures.cache().rememberAs(uri, m_utf8);
        m_utf8 = std::move(uri);
        return;
    }
    m_utf8 = std::move(uri);
    letGo(std::exchange(m_source, {}));
    beginSource();
    m_origin = Origin::data;
    decodeDataWhenSized(false);
}

void ImageView::decodeDataWhenSized(bool quiet)
{
    if (!hasDecodeSize()) {
        m_decodeWaiting = true;
        m_waitingQuiet = quiet;
        if (m_image.isNull())
            setState(State::loading);
        return;
    }
    m_decodeWaiting = false;
    const DecodeSize size{decodeBox(), decodeMode(), !m_options.fullSize};
    DataUriImageCache &cache = m_pictures.cache();
    if (auto hit = m_utf8 ? cache.cached(m_utf8, size) : cache.cached(m_source, size)) {
        showImage(hit->image, hit->natural);
        return;
    }
    if (m_image.isNull())
        setState(State::loading);
    QPointer<ImageView> self(this);
    startDetached([](QPointer<ImageView> self, DataUriImageCache &cache, QString text,
                     std::shared_ptr<const std::string> utf8, DecodeSize size, quint64 generation,
                     bool quiet) -> QCoro::Task<> {
        std::optional<FittedImage> decoded;
        try {
            decoded = utf8 ? co_await cache.load(std::move(utf8), size) : co_await cache.load(std::move(text), size);
        } catch (...) {
            // Logged by the cache.
        }
        ORV_GUARD(self);
        self->finishLoad(generation, decoded, true, quiet);
    }(self, cache, m_utf8 ? QString() : m_source, m_utf8, size, m_generation, quiet));
}

void ImageView::setLocalFile(const QString &path)
{
    m_utf8.reset();
    letGo(std::exchange(m_source, path));
    beginSource();
    m_origin = Origin::file;
    if (m_image.isNull())
        setState(State::loading);
    decodeWhenSized({}, false);
}

void ImageView::setResting(bool resting)
{
    if (resting == m_resting)
        return;
    if (resting) {
        // A web picture stays: fetching it again would cost the network.
        if (m_state != State::ready || !m_showsSource || m_origin == Origin::web)
            return;
        m_resting = true;
        ++m_generation;
        m_sharpening = false;
        m_decodeWaiting = false;
        letGo(std::exchange(m_image, {}));
        m_scaled = {};
        return;
    }
    m_resting = false;
    ++m_generation;
    // The placeholder shows until the picture is decoded again.
    if (m_origin == Origin::file) {
        setState(State::loading);
        decodeWhenSized({}, false);
    } else {
        decodeDataWhenSized(false);
    }
    update();
}

void ImageView::startWeb(const QString &address)
{
    m_origin = Origin::web;
    if (!isWebAddress(QUrl(address))) {
        fail(false);
        return;
    }
    setState(State::loading);
    if (m_image.isNull() && m_options.loadingBuilder)
        setOverlay(m_options.loadingBuilder());
    fetchWeb(false);
}

void ImageView::fetchWeb(bool quiet)
{
    const quint64 generation = m_generation;
    QPointer<ImageView> self(this);
    startDetached(
        [](QPointer<ImageView> self, HttpClient &http, QUrl url, quint64 generation, bool quiet) -> QCoro::Task<> {
            std::optional<QByteArray> bytes;
            try {
                HttpRequest request{.url = url.toString()};
                request.onDownloadProgress = [self, generation](qint64 received, qint64 total) {
                    if (self && self->m_generation == generation && total > 0)
                        Q_EMIT self->webProgress(double(received) / double(total));
                };
                HttpResponse reply = co_await http.send(std::move(request));
                if (reply.status == 200)
                    bytes = std::move(reply.body);
            } catch (...) {
                // A failed load shows the caller's error view.
            }
            ORV_GUARD(self);
            if (self->m_generation != generation)
                co_return;
            if (!bytes) {
                self->finishLoad(generation, std::nullopt, false, quiet);
                co_return;
            }
            self->decodeWhenSized(std::move(*bytes), quiet);
        }(self, m_pictures.http(), QUrl(m_source), generation, quiet));
}

bool ImageView::hasDecodeSize() const
{
    if (m_options.fullSize || (m_options.width && m_options.height))
        return true;
    // A widget that no layout has placed yet still has its default size, not the one it will show.
    return testAttribute(Qt::WA_Resized) && !size().isEmpty();
}

QSize ImageView::decodeBox() const
{
    if (m_options.fullSize)
        return {};
    QSize box = size();
    if (m_options.width)
        box.setWidth(*m_options.width);
    if (m_options.height)
        box.setHeight(*m_options.height);
    return (QSizeF(box) * devicePixelRatioF()).toSize();
}

Qt::AspectRatioMode ImageView::decodeMode() const
{
    return m_options.fit == ImageFit::contain ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding;
}

void ImageView::decodeWhenSized(QByteArray encoded, bool quiet)
{
    if (!hasDecodeSize()) {
        m_decodeWaiting = true;
        m_waitingQuiet = quiet;
        m_waitingBytes = std::move(encoded);
        return;
    }
    m_decodeWaiting = false;
    m_waitingBytes.clear();
    const quint64 generation = m_generation;
    QPointer<ImageView> self(this);
    // Decoded on a worker: a large photo would stall drawing.
    startDetached([](QPointer<ImageView> self, QString path, QByteArray bytes, QSize box, Qt::AspectRatioMode mode,
                     quint64 generation, bool quiet) -> QCoro::Task<> {
        FittedImage fitted = co_await runOnWorker(
            [path, bytes = std::move(bytes), box, mode]() mutable {
                if (!path.isEmpty()) {
                    QImageReader reader(path);
                    return readFitted(reader, box, mode);
                }
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                return readFitted(reader, box, mode);
            },
            decodePool());
        ORV_GUARD(self);
        std::optional<FittedImage> decoded;
        if (!fitted.image.isNull())
            decoded = std::move(fitted);
        self->finishLoad(generation, decoded, false, quiet);
    }(self, m_origin == Origin::file ? m_source : QString(), std::move(encoded), decodeBox(), decodeMode(), generation,
                                                     quiet));
}

void ImageView::finishLoad(quint64 generation, const std::optional<FittedImage> &decoded, bool placeholderOnFailure,
                           bool quiet)
{
    if (m_generation != generation)
        return;
    m_sharpening = false;
    if (decoded)
        showImage(decoded->image, decoded->natural);
    else if (!quiet)
        fail(placeholderOnFailure);
}

void ImageView::showImage(const QImage &image, QSize natural)
{
    letGo(std::exchange(m_image, image));
    m_natural = natural;
    m_showsSource = true;
    m_resting = false;
    m_sharpening = false;
    m_scaled = {};
    setOverlay(nullptr);
    setState(State::ready);
    updateGeometry();
    update();
}

void ImageView::fail(bool placeholder)
{
    letGo(std::exchange(m_image, {}));
    m_natural = {};
    m_showsSource = false;
    m_resting = false;
    m_scaled = {};
    QWidget *overlay = placeholder ? brokenImagePlaceholder(40, 0, m_options.cornerRadius)
                                   : (m_options.errorBuilder ? m_options.errorBuilder() : nullptr);
    setOverlay(overlay);
    setState(State::failed);
    update();
}

void ImageView::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void ImageView::setOverlay(QWidget *overlay)
{
    if (m_overlay)
        m_overlay->deleteLater();
    m_overlay = overlay;
    if (overlay)
        m_layout->addWidget(overlay);
}

QSize ImageView::sizeHint() const
{
    // A resting view keeps the size of the picture it let go.
    const bool sized = !m_image.isNull() || m_resting;
    QSize size = !sized ? (m_overlay ? m_overlay->sizeHint() : QSize(120, 120))
                        : m_natural / (m_image.isNull() ? 1.0 : m_image.devicePixelRatio());
    if (m_options.width)
        size.setWidth(*m_options.width);
    if (m_options.height)
        size.setHeight(*m_options.height);
    return size;
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scaled = {};
    if (m_origin == Origin::none)
        return;
    if (m_decodeWaiting) {
        if (!hasDecodeSize())
            return;
        if (m_origin == Origin::data)
            decodeDataWhenSized(m_waitingQuiet);
        else
            decodeWhenSized(std::exchange(m_waitingBytes, {}), m_waitingQuiet);
        return;
    }
    if (m_state != State::ready || m_sharpening || !m_showsSource ||
        !needsSharperDecode(m_image.size(), m_natural, fittedSize(m_natural, decodeBox(), decodeMode())))
        return;
    // The picture stays while a sharper one is decoded.
    ++m_generation;
    m_sharpening = true;
    if (m_origin == Origin::file)
        decodeWhenSized({}, true);
    else if (m_origin == Origin::data)
        decodeDataWhenSized(true);
    else
        fetchWeb(true);
}

QRectF ImageView::targetRect() const
{
    if (m_image.isNull())
        return {};
    const QSizeF box = size();
    QSizeF target = m_natural;
    switch (m_options.fit) {
    case ImageFit::contain:
        target.scale(box, Qt::KeepAspectRatio);
        break;
    case ImageFit::cover:
        target.scale(box, Qt::KeepAspectRatioByExpanding);
        break;
    case ImageFit::fill:
        target = box;
        break;
    }
    return QRectF(QPointF((box.width() - target.width()) / 2, (box.height() - target.height()) / 2), target);
}

QRect ImageView::imageRect() const
{
    return targetRect().intersected(QRectF(rect())).toAlignedRect();
}

QPainterPath ImageView::clipPath(const QRectF &visible) const
{
    if (m_options.clipShape)
        return m_options.clipShape(QRectF(rect()));
    QPainterPath clip;
    clip.addRoundedRect(visible, m_options.cornerRadius, m_options.cornerRadius);
    return clip;
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    if (m_image.isNull()) {
        // Nothing to show yet, and no view of the caller's covers it: not an empty area.
        if ((m_state != State::loading && !m_resting) || m_overlay || m_options.fullSize)
            return;
        if (!m_followsTheme) {
            ui::repaintOnThemeChange(this);
            m_followsTheme = true;
        }
        QPainter p(this);
        paintPlaceholder(p, clipPath(QRectF(rect())), rect(), Glyph::image, 40, devicePixelRatioF());
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSizeF box = size();
    const QRectF dest = targetRect();
    const QSize wanted = (dest.size() * dpr).toSize();
    // A picture decoded at about the drawn size is drawn as it is: no second copy per view.
    const QSize off = m_image.size() - wanted;
    const bool asDecoded = std::abs(off.width()) <= 2 && std::abs(off.height()) <= 2;
    if (asDecoded) {
        m_scaled = {};
    } else if (m_scaled.isNull() || m_scaled.size() != wanted) {
        // Scaled once per size, not on every paint.
        m_scaled = QPixmap::fromImage(m_image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(dpr);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF visible = dest.intersected(QRectF(QPointF(0, 0), box));
    if (m_options.clipShape || m_options.cornerRadius > 0)
        p.setClipPath(clipPath(visible));
    if (asDecoded)
        p.drawImage(dest, m_image);
    else
        p.drawPixmap(dest.topLeft(), m_scaled);
}

ImageView *buildImageWidget(const PictureSource &pictures, const QString &image, ImageOptions options, QWidget *parent)
{
    return new ImageView(pictures, image, std::move(options), parent);
}

} // namespace orv
