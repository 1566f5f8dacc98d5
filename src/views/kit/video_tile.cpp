#include "views/kit/video_tile.h"

#include "platform/async.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/cached_picture.h"
#include "views/kit/icons.h"
#include "views/kit/pressable.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace orv {

namespace {
constexpr int kRadius = 8;
constexpr int kPlayDiameter = 48;
} // namespace

VideoTile::VideoTile(VideoThumbnails &thumbnails, QWidget *parent) : QWidget(parent), m_thumbnails(thumbnails)
{
    setCursor(Qt::PointingHandCursor);
    // Played and its menu opened from the keyboard and by screen readers as by the mouse.
    auto *pressable = ui::Pressable::install(this, kRadius);
    pressable->onPress = [this] { Q_EMIT playRequested(); };
    pressable->onMenu = [this](const QPoint &at) { Q_EMIT contextMenuRequested(at); };
    setAccessibleName(QStringLiteral("视频"));
    setAccessibleDescription(QStringLiteral("使用播放器播放"));
    setMinimumSize(120, 80);
    connect(&m_thumbnails, &VideoThumbnails::ready, this, &VideoTile::onReady);
    connect(&m_thumbnails, &VideoThumbnails::checked, this, &VideoTile::onChecked);
}

VideoTile::~VideoTile()
{
    stopWaiting();
}

void VideoTile::setLocalVideo(const std::optional<QString> &localVideoPath)
{
    const QString path = localVideoPath.value_or(QString());
    if (path == m_localPath) {
        // The same copy may have been written again, or its thumbnail removed: that is read on a
        // worker (onChecked), not here on every notification.
        if (!path.isEmpty())
            m_thumbnails.recheck({path, m_thumbnailPath});
        return;
    }
    applyClip(path, VideoThumbnails::clipAt(path));
}

void VideoTile::onChecked(const VideoThumbnails::Versions &versions)
{
    if (m_localPath.isEmpty())
        return;
    const auto clip = versions.constFind(m_localPath);
    if (clip != versions.cend() && *clip != m_clip) {
        applyClip(m_localPath, *clip);
        return;
    }
    const auto thumbnail = versions.constFind(m_thumbnailPath);
    // An emptied thumbnail counts as gone.
    if (hasThumbnail() && thumbnail != versions.cend() && (!*thumbnail || thumbnail->value().size <= 0)) {
        m_thumbnailPath.clear();
        m_frame = QImage();
        ++m_decodes; // a decode still running is for the old file
        update();
    }
}

void VideoTile::applyClip(const QString &path, const std::optional<VideoThumbnails::Clip> &clip)
{
    stopWaiting();
    m_localPath = path;
    m_clip = clip;
    m_failed = false;
    m_thumbnailPath.clear();
    m_frame = QImage();
    ++m_decodes; // a decode still running is for the old file
    if (m_clip) {
        if (const auto done = m_thumbnails.cached(*m_clip))
            setThumbnail(*done);
    }
    update();
}

void VideoTile::askIfShown()
{
    if (!m_clip || m_waiting || m_failed || hasThumbnail() || !isVisible() || visibleRegion().isEmpty())
        return;
    VideoThumbnails &service = m_thumbnails;
    if (const auto done = service.cached(*m_clip)) {
        setThumbnail(*done);
        return;
    }
    m_waiting = true;
    // Made when first needed: most tiles never wait, and a list makes many at once.
    if (!m_spinner) {
        m_spinner = new BusyIndicator(18, this);
        m_spinner->setColor(Qt::white);
        m_spinner->setLineWidth(2);
        m_spinner->move(8, 8);
    }
    m_spinner->show();
    service.want(*m_clip);
}

void VideoTile::stopWaiting()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    if (m_spinner)
        m_spinner->hide();
    if (m_clip)
        m_thumbnails.release(*m_clip);
}

void VideoTile::onReady(const VideoThumbnails::Clip &clip, const std::optional<QString> &thumbnail)
{
    if (!m_waiting || clip != m_clip)
        return;
    m_waiting = false;
    if (m_spinner)
        m_spinner->hide();
    if (thumbnail)
        setThumbnail(*thumbnail);
    else
        m_failed = true;
    update();
}

void VideoTile::setThumbnail(const QString &path)
{
    m_thumbnailPath = path;
    m_frame = QImage();
    ++m_decodes; // a decode still running is for the old file
    m_frameFor = QSize();
    m_undecodable = false;
    update();
}

QRect VideoTile::frameRect() const
{
    return rect();
}

namespace {

// The tile's rounded black ground; the painter is left clipped to its corners.
QPainterPath paintGround(QPainter &p, const QRectF &area)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(area, kRadius, kRadius);
    p.fillPath(clip, Qt::black);
    p.setClipPath(clip);
    return clip;
}

// The ground with the frame fitted into it: made with the decode on a worker, so that a paint only
// copies it.
QImage composeFrame(const QImage &decoded, QSize logical, qreal dpr)
{
    QImage out(logical * dpr, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const QRectF area{QPointF(), QSizeF(logical)};
    paintGround(p, area);
    QImage frame = decoded;
    frame.setDevicePixelRatio(dpr);
    QRectF target(QPointF(), frame.deviceIndependentSize().scaled(area.size(), Qt::KeepAspectRatio));
    target.moveCenter(area.center());
    p.drawImage(target, frame);
    return out;
}

// The ground without a frame: the camera on a dark tile, the same for every tile of a size.
void paintPlaceholder(QPainter &p, QSize size, qreal dpr)
{
    const QRectF area{QPointF(), QSizeF(size)};
    p.fillPath(paintGround(p, area), QColor(0xFF1C1C24));
    const int side = 88;
    QRectF at(0, 0, side, side);
    at.moveCenter(area.center());
    p.drawPixmap(at.topLeft(), glyphPixmap(Glyph::videoCamera, QColor(255, 255, 255, 50), side, dpr));
}

} // namespace

const QImage &VideoTile::frameImage()
{
    const qreal dpr = devicePixelRatioF();
    const QSize box = frameRect().size() * dpr;
    if (m_thumbnailPath.isEmpty() || m_undecodable || box.isEmpty() || m_frameFor == box)
        return m_frame;
    m_frameFor = box;
    // Decoded on a worker at the drawn size: a row of tiles coming into view must not stall.
    const quint64 decode = ++m_decodes;
    QPointer<VideoTile> self(this);
    startDetached(
        [](QPointer<VideoTile> self, QString path, QSize logical, qreal dpr, quint64 decode) -> QCoro::Task<> {
            QImage frame = co_await runOnWorker([path, logical, dpr] {
                QImageReader reader(path);
                reader.setAutoTransform(true);
                const QSize source = reader.size();
                if (source.isValid())
                    reader.setScaledSize(source.scaled(logical * dpr, Qt::KeepAspectRatio));
                const QImage decoded = reader.read();
                return decoded.isNull() ? decoded : composeFrame(decoded, logical, dpr);
            });
            ORV_GUARD(self);
            if (decode != self->m_decodes)
                co_return;
            self->m_undecodable = frame.isNull();
            self->m_frame = std::move(frame);
            self->m_frameLogical = logical;
            self->update();
        }(self, m_thumbnailPath, frameRect().size(), dpr, decode));
    return m_frame;
}

void VideoTile::paintEvent(QPaintEvent *)
{
    // Asked for when first painted: a tile scrolled out of view waits until it is seen.
    if (m_clip && !m_waiting && !m_failed && !hasThumbnail())
        QMetaObject::invokeMethod(this, &VideoTile::askIfShown, Qt::QueuedConnection);

    QPainter p(this);
    // The ground comes made: the frame composed with its decode, or the placeholder painted once.
    const QImage &frame = frameImage();
    if (!frame.isNull()) {
        // A frame made for the size before a resize stands in until its new one is decoded.
        if (m_frameLogical == size()) {
            p.drawImage(QPointF(), frame);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(rect()), frame);
        }
    } else {
        const qreal dpr = devicePixelRatioF();
        p.drawPixmap(0, 0, ui::cachedPicture("videoTile|placeholder", size(), dpr, [&](QPainter &into) {
                         paintPlaceholder(into, size(), dpr);
                     }));
    }

    // The play mark in the middle, painted once: even a small antialiased circle is split into
    // enough spans for the raster engine to hand it to its thread pool.
    QRectF mark(0, 0, kPlayDiameter, kPlayDiameter);
    mark.moveCenter(QRectF(rect()).center());
    const qreal dpr = devicePixelRatioF();
    const QPoint origin(int(std::floor(mark.left())), int(std::floor(mark.top())));
    const QPointF offset = mark.topLeft() - QPointF(origin);
    p.drawPixmap(origin, ui::cachedPicture("videoTile|play|" + QByteArray::number(offset.x()) + ',' +
                                               QByteArray::number(offset.y()),
                                           QSize(kPlayDiameter + 1, kPlayDiameter + 1), dpr, [&](QPainter &into) {
                                               into.setRenderHint(QPainter::Antialiasing);
                                               into.setRenderHint(QPainter::SmoothPixmapTransform);
                                               const QRectF at(offset, QSizeF(kPlayDiameter, kPlayDiameter));
                                               into.setPen(Qt::NoPen);
                                               into.setBrush(QColor(0, 0, 0, 150));
                                               into.drawEllipse(at);
                                               const int glyph = 28;
                                               into.drawPixmap(at.center() - QPointF(glyph / 2.0 - 2, glyph / 2.0),
                                                               glyphPixmap(Glyph::play, Qt::white, glyph, dpr));
                                           }));
}

void VideoTile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    update();
}

void VideoTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void VideoTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT playRequested();
    else
        QWidget::mouseReleaseEvent(event);
}

void VideoTile::contextMenuEvent(QContextMenuEvent *event)
{
    Q_EMIT contextMenuRequested(event->globalPos());
    event->accept();
}

} // namespace orv
