#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QSize>

#include <functional>

class QPainter;

namespace orv::ui {

// A picture painted once and drawn from then on as a pixmap: for what a widget paints the same
// at every paint (a card's translucent rounded shape, its tint, its badge), which the raster engine
// otherwise rasterises anew each time, handing every antialiased fill of 96 device rows or more to
// its thread pool. `key` names everything the picture shows besides its size and pixel ratio
// (colours, mode, state); `paint` draws it in logical coordinates onto a transparent pixmap. The
// pixmaps live on the GUI thread, bounded by bytes (the least recently used go first).
QPixmap cachedPicture(const QByteArray &key, QSize size, qreal dpr, const std::function<void(QPainter &)> &paint);

} // namespace orv::ui
