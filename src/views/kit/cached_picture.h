#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QSize>

#include <functional>

class QPainter;
class QThreadPool;

namespace orv::ui {

// A picture painted once and drawn from then on as a pixmap: for what a widget paints the same
// at every paint (a card's translucent rounded shape, its tint, its badge), which the raster engine
// otherwise rasterises anew each time, handing every antialiased fill of 96 device rows or more to
// its thread pool. `key` names everything the picture shows besides its size and pixel ratio
// (colours, mode, state); `paint` draws it in logical coordinates onto a transparent pixmap. The
// pixmaps live on the GUI thread, bounded by bytes (the least recently used go first).
QPixmap cachedPicture(const QByteArray &key, QSize size, qreal dpr, const std::function<void(QPainter &)> &paint);

// Paints on a worker now the picture that a cachedPicture call of the same key, size and pixel
// ratio will ask for soon, for what takes milliseconds to rasterise (the landing title's outlines
// while its column is laid out). That call takes it, waiting for the worker if it has begun and
// painting the picture itself if it has not. `paint` runs on the worker: it must own what it
// draws (paths, colours; no font, which is its thread's). On the global pool unless given one.
void prepareCachedPicture(const QByteArray &key, QSize size, qreal dpr, std::function<void(QPainter &)> paint,
                          QThreadPool *pool = nullptr);

} // namespace orv::ui
