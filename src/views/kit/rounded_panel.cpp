#include "views/kit/rounded_panel.h"

#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace orv::ui {

namespace {

// The device rows a band of a fill may have on this painter: fewer under a clip of many
// rectangles, which splits each row into that many spans.
int bandRows(const QPainter &p)
{
    // Spans per fill in device rows: below the 96 at which the engine starts splitting. A clip of
    // several rectangles (what a paint event gets when opaque children cover part of its widget)
    // cuts each row into as many spans, so the bands are thinner under it.
    constexpr int kSpans = 64;
    const QPaintEngine *engine = p.paintEngine();
    int rects = engine ? int(engine->systemClip().rectCount()) : 1;
    if (p.hasClipping())
        rects = std::max(rects, int(p.clipRegion().rectCount()));
    return std::max(1, kSpans / std::max(1, rects));
}

void paintPath(QPainter &p, const QRect &rect, int radius, const QColor &fill, const QColor &rim)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(rim, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

// The path painted on a square just larger than two corners: its corner blocks are copied, and its
// straight middle gives the colour of each device pixel row (or column) of the four edges.
struct Tile {
    QPixmap pixmap;
    QList<QColor> top, bottom, left, right; // outermost device row or column first
};

struct TileKey {
    int radius;
    QRgb fill, rim;
    int ratio;
    bool operator==(const TileKey &) const = default;
};

size_t qHash(const TileKey &key, size_t seed)
{
    return qHashMulti(seed, key.radius, key.fill, key.rim, key.ratio);
}

const Tile &tileFor(int radius, const QColor &fill, const QColor &rim, int ratio)
{
    static QHash<TileKey, Tile> tiles;
    const TileKey key{radius, fill.rgba(), rim.rgba(), ratio};
    if (const auto it = tiles.constFind(key); it != tiles.constEnd())
        return *it;
    if (tiles.size() >= 64) // themes and radii are few; this only bounds a pathological caller
        tiles.clear();

    const int side = 2 * radius + 3;
    QImage image(side * ratio, side * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintPath(p, QRect(0, 0, side, side), radius, fill, rim);
    }
    Tile tile;
    const int middle = (radius + 1) * ratio;
    const int last = side * ratio - 1;
    for (int i = 0; i < ratio; ++i) {
        tile.top.append(image.pixelColor(middle, i));
        tile.bottom.append(image.pixelColor(middle, last - i));
        tile.left.append(image.pixelColor(i, middle));
        tile.right.append(image.pixelColor(last - i, middle));
    }
    tile.pixmap = QPixmap::fromImage(image);
    return *tiles.insert(key, tile);
}

} // namespace

void fillInBands(QPainter &p, const QRectF &rect, const QBrush &brush)
{
    const qreal k = p.device() ? p.device()->devicePixelRatio() : 1.0;
    const qreal band = bandRows(p) / k;
    for (qreal top = rect.top(); top < rect.bottom(); top += band)
        p.fillRect(QRectF(rect.left(), top, rect.width(), std::min(band, rect.bottom() - top)), brush);
}

void fillLinearGradient(QPainter &p, const QRect &rect, const QLinearGradient &gradient)
{
    const QTransform toDevice = p.deviceTransform();
    const qreal k = toDevice.m11();
    const bool opaque = std::all_of(gradient.stops().cbegin(), gradient.stops().cend(),
                                    [](const QGradientStop &stop) { return stop.second.alpha() == 255; });
    const QPointF a = toDevice.map(gradient.start()), b = toDevice.map(gradient.finalStop());
    const QRectF area = toDevice.mapRect(QRectF(rect));
    const qreal dx = b.x() - a.x(), dy = b.y() - a.y();
    if (!opaque || gradient.coordinateMode() != QGradient::LogicalMode || toDevice.type() > QTransform::TxScale ||
        k != toDevice.m22() || k != std::round(k) || std::abs(dx) < 1.0 || area != area.toRect() || area.isEmpty()) {
        fillInBands(p, rect, gradient);
        return;
    }
    // Along a row the colour follows x·dx + y·dy: row y is the top row moved by y·dy/dx pixels.
    const QRect device = area.toRect();
    const qreal slope = dy / dx;
    auto shift = [&](int row) { return int(std::lround(row * slope)); };
    const int last = shift(device.height() - 1);
    const int lowest = std::min(0, last);
    QImage line(device.width() + std::abs(last), 1, QImage::Format_RGB32);
    {
        QPainter painter(&line);
        painter.translate(-(device.left() + lowest), -device.top());
        QLinearGradient inDevice(a, b);
        inDevice.setStops(gradient.stops());
        inDevice.setSpread(gradient.spread());
        painter.fillRect(QRect(device.left() + lowest, device.top(), line.width(), 1), inDevice);
    }
    // A few rows a band: its buffer stays in the cache and is small enough to come from memory the
    // allocator holds, not from fresh pages of the system.
    QImage band(device.width(), std::min(8, device.height()), QImage::Format_RGB32);
    band.setDevicePixelRatio(k);
    const auto *source = reinterpret_cast<const QRgb *>(line.constScanLine(0));
    const size_t bytes = size_t(device.width()) * sizeof(QRgb);
    const QTransform fromDevice = toDevice.inverted();
    for (int top = 0; top < device.height(); top += band.height()) {
        const int count = std::min(band.height(), device.height() - top);
        for (int i = 0; i < count; ++i)
            std::memcpy(band.scanLine(i), source + (shift(top + i) - lowest), bytes);
        p.drawImage(fromDevice.map(QPointF(device.left(), device.top() + top)), band, QRect(0, 0, band.width(), count));
    }
}

namespace {

template <class Picture> void drawPictureInBands(QPainter &p, const QRect &target, const Picture &picture)
{
    const qreal k = picture.devicePixelRatio();
    const QRect area = target.intersected(QRect(QPoint(), (QSizeF(picture.size()) / k).toSize()));
    const int band = std::max(1, int(bandRows(p) / k));
    for (int top = area.top(); top <= area.bottom(); top += band) {
        const QRect piece(area.left(), top, area.width(), std::min(band, area.bottom() + 1 - top));
        const QRectF source(piece.left() * k, piece.top() * k, piece.width() * k, piece.height() * k);
        if constexpr (std::is_same_v<Picture, QPixmap>)
            p.drawPixmap(QRectF(piece), picture, source);
        else
            p.drawImage(QRectF(piece), picture, source);
    }
}

} // namespace

void drawInBands(QPainter &p, const QRect &target, const QPixmap &picture)
{
    drawPictureInBands(p, target, picture);
}

void drawInBands(QPainter &p, const QRect &target, const QImage &picture)
{
    drawPictureInBands(p, target, picture);
}

void paintRoundedPanel(QPainter &p, const QRect &rect, int radius, const QColor &fill, const QColor &rim)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1.0;
    const int corner = radius + 1;
    if (radius < 0 || rect.width() < 2 * corner + 1 || rect.height() < 2 * corner + 1 || dpr < 1 ||
        dpr != std::floor(dpr) || p.transform().type() > QTransform::TxTranslate ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver) {
        paintPath(p, rect, radius, fill, rim);
        return;
    }
    const int k = int(dpr);
    const Tile &tile = tileFor(radius, fill, rim, k);
    const int side = 2 * radius + 3;
    const int far = side - corner;
    const int x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF block(0, 0, corner * k, corner * k);
    p.drawPixmap(QRectF(x, y, corner, corner), tile.pixmap, block);
    p.drawPixmap(QRectF(x + w - corner, y, corner, corner), tile.pixmap, block.translated(far * k, 0));
    p.drawPixmap(QRectF(x, y + h - corner, corner, corner), tile.pixmap, block.translated(0, far * k));
    p.drawPixmap(QRectF(x + w - corner, y + h - corner, corner, corner), tile.pixmap,
                 block.translated(far * k, far * k));
    const qreal px = 1.0 / k;
    for (int i = 0; i < k; ++i) {
        p.fillRect(QRectF(x + corner, y + i * px, w - 2 * corner, px), tile.top[i]);
        p.fillRect(QRectF(x + corner, y + h - (i + 1) * px, w - 2 * corner, px), tile.bottom[i]);
        fillInBands(p, QRectF(x + i * px, y + corner, px, h - 2 * corner), tile.left[i]);
        fillInBands(p, QRectF(x + w - (i + 1) * px, y + corner, px, h - 2 * corner), tile.right[i]);
    }
    fillInBands(p, QRectF(x + corner, y + 1, w - 2 * corner, h - 2), fill);
    fillInBands(p, QRectF(x + 1, y + corner, corner - 1, h - 2 * corner), fill);
    fillInBands(p, QRectF(x + w - corner, y + corner, corner - 1, h - 2 * corner), fill);
    p.restore();
}

void paintPictureWell(QPainter &painter, const QRect &rect, int radius, int shade)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, shade));
    painter.drawRoundedRect(QRectF(rect), radius, radius);
    painter.restore();
}

} // namespace orv::ui
