#include "views/kit/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orv {

namespace {

void drawPicture(QPainter &p, bool broken)
{
    // A framed landscape in a 24-unit box.
    QPainterPath frame;
    frame.addRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
    p.drawPath(frame);
    QPolygonF hills{{4, 18}, {9, 12}, {13, 16}, {16, 13}, {20, 18}};
    p.drawPolyline(hills);
    p.drawEllipse(QPointF(15.5, 8.5), 1.5, 1.5);
    if (broken) {
        QPen cut = p.pen();
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        cut.setWidthF(3);
        p.setPen(cut);
        p.drawPolyline(QPolygonF{{2, 11}, {8, 14}, {13, 10}, {22, 13}});
        p.restore();
    }
}

void sparkle(QPainter &p, QPointF c, qreal r)
{
    QPainterPath star;
    star.moveTo(c.x(), c.y() - r);
    star.quadTo(c.x(), c.y(), c.x() + r, c.y());
    star.quadTo(c.x(), c.y(), c.x(), c.y() + r);
    star.quadTo(c.x(), c.y(), c.x() - r, c.y());
    star.quadTo(c.x(), c.y(), c.x(), c.y() - r);
    p.drawPath(star);
}

} // namespace

QPixmap glyphPixmap(Glyph glyph, const QColor &color, int size, qreal dpr)
{
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (glyph) {
    case Glyph::brokenImage:
        drawPicture(p, true);
        break;
    case Glyph::imageNotSupported:
        drawPicture(p, false);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case Glyph::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        p.drawPolyline(QPolygonF{{5, 16}, {4, 16}, {4, 4}, {15, 4}, {15, 5}});
        break;
    case Glyph::sparkles:
        sparkle(p, {10, 13}, 7);
        sparkle(p, {18, 6}, 3.5);
        sparkle(p, {18.5, 18.5}, 2.5);
        break;
    case Glyph::rocket: {
        QPainterPath body;
        body.moveTo(12, 2.5);
        body.cubicTo(16.5, 6, 16.5, 12, 15, 16);
        body.lineTo(9, 16);
        body.cubicTo(7.5, 12, 7.5, 6, 12, 2.5);
        p.drawPath(body);
        p.drawEllipse(QPointF(12, 9), 1.6, 1.6);
        p.drawPolyline(QPolygonF{{9, 12}, {5.5, 15}, {6, 18.5}, {9, 16}});
        p.drawPolyline(QPolygonF{{15, 12}, {18.5, 15}, {18, 18.5}, {15, 16}});
        p.drawLine(QPointF(12, 18), QPointF(12, 21.5));
        break;
    }
    case Glyph::update:
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
        p.drawPolyline(QPolygonF{{16, 3}, {17, 6.3}, {13.7, 7.2}});
        p.drawPolyline(QPolygonF{{12, 8}, {12, 12}, {15, 14}});
        break;
    case Glyph::warning: {
        QPainterPath tri;
        tri.moveTo(12, 3);
        tri.lineTo(22, 20.5);
        tri.lineTo(2, 20.5);
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14.5));
        p.drawPoint(QPointF(12, 17.5));
        break;
    }
    case Glyph::palette: {
        QPainterPath pal;
        pal.moveTo(12, 3);
        pal.cubicTo(4.5, 3, 2, 9, 3.5, 14);
        pal.cubicTo(5, 19, 10, 21.5, 13, 20.5);
        pal.cubicTo(15, 19.8, 13.5, 17, 15, 16);
        pal.cubicTo(17, 14.8, 21, 17, 21, 11.5);
        pal.cubicTo(21, 6.5, 17, 3, 12, 3);
        p.drawPath(pal);
        for (QPointF dot : {QPointF(7.5, 10.5), QPointF(10.5, 7), QPointF(15, 7.5), QPointF(17.5, 11)})
            p.drawEllipse(dot, 1.1, 1.1);
        break;
    }
    case Glyph::film:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawLine(QPointF(7, 4), QPointF(7, 20));
        p.drawLine(QPointF(17, 4), QPointF(17, 20));
        for (qreal y : {8.0, 12.0, 16.0}) {
            p.drawLine(QPointF(3, y), QPointF(7, y));
            p.drawLine(QPointF(17, y), QPointF(21, y));
        }
        break;
    case Glyph::photos:
        p.drawPolyline(QPolygonF{{3, 7}, {3, 21}, {17, 21}});
        p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        p.drawPolyline(QPolygonF{{8, 15}, {12, 10.5}, {15, 13.5}, {17, 11.5}, {20, 15}});
        break;
    case Glyph::log:
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        for (qreal y : {8.0, 12.0, 16.0})
            p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
        break;
    }
    return pm;
}

QIcon glyphIcon(Glyph glyph, const QColor &color, int size)
{
    QIcon icon;
    icon.addPixmap(glyphPixmap(glyph, color, size, 1.0));
    icon.addPixmap(glyphPixmap(glyph, color, size, 2.0));
    return icon;
}

Glyph glyphFor(SidebarGlyph glyph)
{
    switch (glyph) {
    case SidebarGlyph::sparkles:
        return Glyph::sparkles;
    case SidebarGlyph::palette:
        return Glyph::palette;
    case SidebarGlyph::film:
        return Glyph::film;
    case SidebarGlyph::photos:
        return Glyph::photos;
    case SidebarGlyph::log:
        break;
    }
    return Glyph::log;
}

} // namespace orv
