#include "views/kit/image_view.h"

#include "platform/async.h"
#include "platform/errors.h"
#include "services/app/theme_manager.h"
#include "services/generation/http_client.h"
#include "views/kit/data_uri_image_cache.h"
#include "views/kit/icons.h"
#include "views/kit/theme_styler.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orv {

namespace {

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
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AnimeColors::cardBg());
        p.drawRoundedRect(rect(), m_radius, m_radius);
        QColor faint(Qt::white);
        faint.setAlphaF(0.38);
        const QPixmap glyph = glyphPixmap(Glyph::brokenImage, faint, m_glyphSize, devicePixelRatioF());
        p.drawPixmap(QRect(QPoint(0, 0), QSize(m_glyphSize, m_glyphSize))
                         .translated(rect().center() - QPoint(m_glyphSize / 2, m_glyphSize / 2)),
                     glyph);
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

} // namespace

QWidget *brokenImagePlaceholder(int glyphSize, int margin, int radius)
{
    return new PlaceholderTile(glyphSize, margin, radius);
}

ImageView::ImageView(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("imageView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
}

ImageView::ImageView(const QString &source, ImageOptions options, QWidget *parent) : ImageView(parent)
{
    setOptions(std::move(options));
    setSource(source);
}

ImageView::~ImageView() = default;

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

void ImageView::setSource(const QString &source)
{
    m_source = source;
    const quint64 generation = ++m_generation;
    if (!DataUriImageCache::isDataImage(source) || !DataUriImageCache::hasBase64(source)) {
        startWeb(source);
        return;
    }
    auto &cache = DataUriImageCache::instance();
    if (auto hit = cache.cached(source)) {
        showImage(*hit);
        return;
    }
    if (m_image.isNull())
        setState(State::loading);
    QPointer<ImageView> self(this);
    startDetached([](QPointer<ImageView> self, QString text, quint64 generation) -> QCoro::Task<> {
        std::optional<QImage> image;
        try {
            image = co_await DataUriImageCache::instance().load(std::move(text));
        } catch (...) {
            // Logged by the cache.
        }
        ORV_GUARD(self);
        self->finishLoad(generation, image, true);
    }(self, source, generation));
}

void ImageView::setLocalFile(const QString &path)
{
    m_source = path;
    const quint64 generation = ++m_generation;
    if (m_image.isNull())
        setState(State::loading);
    QPointer<ImageView> self(this);
    // Decoded on a worker: a large photo would stall drawing.
    startDetached([](QPointer<ImageView> self, QString path, quint64 generation) -> QCoro::Task<> {
        QImage image = co_await runOnWorker([path] { return QImage(path); });
        ORV_GUARD(self);
        self->finishLoad(generation, image.isNull() ? std::nullopt : std::optional(std::move(image)), false);
    }(self, path, generation));
}

void ImageView::startWeb(const QString &address)
{
    const QUrl url(address);
    if (!isWebAddress(url)) {
        fail(false);
        return;
    }
    setState(State::loading);
    if (m_image.isNull() && m_options.loadingBuilder)
        setOverlay(m_options.loadingBuilder());
    const quint64 generation = m_generation;
    QPointer<ImageView> self(this);
    startDetached([](QPointer<ImageView> self, QUrl url, quint64 generation) -> QCoro::Task<> {
        std::optional<QImage> image;
        try {
            HttpResponse reply = co_await HttpClient::instance().send(HttpRequest{.url = url.toString()});
            if (reply.status == 200) {
                QImage decoded =
                    co_await runOnWorker([bytes = std::move(reply.body)] { return QImage::fromData(bytes); });
                if (!decoded.isNull())
                    image = std::move(decoded);
            }
        } catch (...) {
            // A failed load shows the caller's error view.
        }
        ORV_GUARD(self);
        self->finishLoad(generation, image, false);
    }(self, url, generation));
}

void ImageView::finishLoad(quint64 generation, const std::optional<QImage> &image, bool placeholderOnFailure)
{
    if (m_generation != generation)
        return;
    if (image)
        showImage(*image);
    else
        fail(placeholderOnFailure);
}

void ImageView::showImage(const QImage &image)
{
    m_image = image;
    m_scaled = {};
    setOverlay(nullptr);
    setState(State::ready);
    updateGeometry();
    update();
}

void ImageView::fail(bool placeholder)
{
    m_image = {};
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
    QSize size = m_image.isNull() ? (m_overlay ? m_overlay->sizeHint() : QSize(120, 120))
                                  : m_image.size() / m_image.devicePixelRatio();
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
}

QRectF ImageView::targetRect() const
{
    if (m_image.isNull())
        return {};
    const QSizeF box = size();
    QSizeF target = m_image.size();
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

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    const QSizeF box = size();
    const QRectF dest = targetRect();
    const QSizeF target = dest.size();
    if (m_scaled.isNull() || m_scaled.size() != (target * dpr).toSize()) {
        // Scaled once per size, not on every paint.
        m_scaled = QPixmap::fromImage(
            m_image.scaled((target * dpr).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(dpr);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF visible = dest.intersected(QRectF(QPointF(0, 0), box));
    if (m_options.cornerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(visible, m_options.cornerRadius, m_options.cornerRadius);
        p.setClipPath(clip);
    }
    p.drawPixmap(dest.topLeft(), m_scaled);
}

ImageView *buildImageWidget(const QString &image, ImageOptions options, QWidget *parent)
{
    return new ImageView(image, std::move(options), parent);
}

} // namespace orv
