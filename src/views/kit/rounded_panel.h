#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPixmap>
#include <QRect>

class QPainter;

namespace orv::ui {

// Fills `rect` as QPainter::fillRect does, in bands of rows: the raster engine hands every fill of
// 96 device rows or more to its thread pool, and waking those threads costs more than filling
// plain spans, most of all on a busy machine. For the large fills a scrolled frame repaints.
void fillInBands(QPainter &painter, const QRectF &rect, const QBrush &brush);
// Fills `rect` with an opaque linear `gradient` as fillInBands does, but computes one device row
// of it and copies that row, shifted, into every other: the engine computes a gradient pixel by
// pixel, a millisecond for a window at start-up. Colours differ by two levels at most. A
// gradient with a clear stop, one along the rows' direction alone, a rotated painter or a
// fractional pixel ratio is filled by fillInBands.
void fillLinearGradient(QPainter &painter, const QRect &rect, const QLinearGradient &gradient);
// Draws the part of `picture` (as large as the widget, at the painter's pixel ratio) under
// `target` in the same bands: one blit of a window-sized picture is one such fill.
void drawInBands(QPainter &painter, const QRect &target, const QPixmap &picture);
void drawInBands(QPainter &painter, const QRect &target, const QImage &picture);

// Paints what an antialiased rounded rectangle of `rect`, inset by half a pixel, with a 1 px `rim`
// pen and a `fill` brush paints, but from a cached tile of its corners and plain fills for the
// rest: rasterising the whole path of a card that spans the window costs a scrolled frame about
// a millisecond. A rotated or scaled painter, a fractional pixel ratio or a rectangle too small
// for its corners is painted as the path.
void paintRoundedPanel(QPainter &painter, const QRect &rect, int radius, const QColor &fill, const QColor &rim);

// The dark rounded well a card's picture sits in: black at `shade` (0..255) over what is beneath.
void paintPictureWell(QPainter &painter, const QRect &rect, int radius, int shade);

} // namespace orv::ui
