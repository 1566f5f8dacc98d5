#include "views/kit/icons.h"

#include <QHash>
#include <QLabel>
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

void drawPerson(QPainter &p, QPointF head, qreal scale)
{
    p.drawEllipse(head, 3.6 * scale, 3.6 * scale);
    const qreal top = head.y() + 5.5 * scale;
    const qreal half = 7.5 * scale;
    QPainterPath body;
    body.moveTo(head.x() - half, 20);
    body.cubicTo(head.x() - half, top + 1.5, head.x() - 4, top, head.x(), top);
    body.cubicTo(head.x() + 4, top, head.x() + half, top + 1.5, head.x() + half, 20);
    p.drawPath(body);
}

void drawPlus(QPainter &p, QPointF c, qreal r)
{
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
}

void drawCamera(QPainter &p, const QRectF &body, qreal lens)
{
    p.drawRoundedRect(body, 2, 2);
    const qreal mid = body.center().x();
    p.drawPolyline(QPolygonF{
        {mid - 4, body.top()}, {mid - 2.5, body.top() - 2.5}, {mid + 2.5, body.top() - 2.5}, {mid + 4, body.top()}});
    p.drawEllipse(QPointF(mid, body.center().y() + 0.5), lens, lens);
}

void drawEye(QPainter &p)
{
    QPainterPath eye;
    eye.moveTo(2, 12);
    eye.quadTo(12, 2, 22, 12);
    eye.quadTo(12, 22, 2, 12);
    p.drawPath(eye);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

void drawArrowHead(QPainter &p, QPointF tip, QPointF a, QPointF b)
{
    p.drawPolyline(QPolygonF{a, tip, b});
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

static QPixmap paintGlyph(Glyph glyph, const QColor &color, int size, qreal dpr);

QPixmap glyphPixmap(Glyph glyph, const QColor &color, int size, qreal dpr)
{
    // Screens ask for the same few glyphs again at every render: paint each look once. The cache
    // is small and only read on the GUI thread, where pixmaps live.
    static QHash<QString, QPixmap> painted;
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(int(glyph)).arg(color.rgba()).arg(size).arg(dpr);
    if (const auto it = painted.constFind(key); it != painted.constEnd())
        return *it;
    if (painted.size() >= 1024)
        painted.clear();
    QPixmap pm = paintGlyph(glyph, color, size, dpr);
    painted.insert(key, pm);
    return pm;
}

static QPixmap paintGlyph(Glyph glyph, const QColor &color, int size, qreal dpr)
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
    case Glyph::back:
        p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        drawArrowHead(p, {4.5, 12}, {10.5, 6}, {10.5, 18});
        break;
    case Glyph::forward:
        p.drawLine(QPointF(4, 12), QPointF(19.5, 12));
        drawArrowHead(p, {19.5, 12}, {13.5, 6}, {13.5, 18});
        break;
    case Glyph::book:
        p.drawPolyline(QPolygonF{{12, 6.5}, {7.5, 4.5}, {3, 5}, {3, 19}, {7.5, 18.5}, {12, 20}});
        p.drawPolyline(QPolygonF{{12, 6.5}, {16.5, 4.5}, {21, 5}, {21, 19}, {16.5, 18.5}, {12, 20}});
        p.drawLine(QPointF(12, 6.5), QPointF(12, 20));
        break;
    case Glyph::check:
        p.drawPolyline(QPolygonF{{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}});
        break;
    case Glyph::checkCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF{{7.5, 12.5}, {10.5, 15.5}, {16.5, 9}});
        break;
    case Glyph::error:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case Glyph::cloudDone:
    case Glyph::cloudUpload: {
        QPainterPath cloud;
        cloud.moveTo(7, 18.5);
        cloud.cubicTo(3.5, 18.5, 2.5, 13.5, 6, 12.5);
        cloud.cubicTo(6.5, 7.5, 13.5, 5.5, 16, 10);
        cloud.cubicTo(20.5, 9.5, 22.5, 18.5, 17, 18.5);
        cloud.closeSubpath();
        p.drawPath(cloud);
        if (glyph == Glyph::cloudDone) {
            p.drawPolyline(QPolygonF{{9, 14}, {11.2, 16.2}, {15.2, 12.2}});
        } else {
            p.drawLine(QPointF(12, 16.5), QPointF(12, 11));
            drawArrowHead(p, {12, 11}, {9.5, 13.5}, {14.5, 13.5});
        }
        break;
    }
    case Glyph::refresh:
        p.drawArc(QRectF(4, 4, 16, 16), 45 * 16, 300 * 16);
        drawArrowHead(p, {17.7, 6.3}, {18, 2.5}, {14, 6.8});
        break;
    case Glyph::play:
        p.drawPolygon(QPolygonF{{8, 5}, {19, 12}, {8, 19}});
        break;
    case Glyph::playCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolygon(QPolygonF{{10, 8.5}, {15.5, 12}, {10, 15.5}});
        break;
    case Glyph::folderOpen:
        p.drawPolyline(QPolygonF{{3, 19}, {3, 5}, {9, 5}, {11, 7}, {19, 7}, {19, 10}});
        p.drawPolygon(QPolygonF{{3, 19}, {6, 10}, {22, 10}, {19, 19}});
        break;
    case Glyph::videoCamera:
        p.drawRoundedRect(QRectF(2.5, 6, 13, 12), 2, 2);
        p.drawPolygon(QPolygonF{{15.5, 10}, {21.5, 6.5}, {21.5, 17.5}, {15.5, 14}});
        break;
    case Glyph::videoCollection:
        p.drawPolyline(QPolygonF{{3, 7}, {3, 21}, {17, 21}});
        p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        p.drawPolygon(QPolygonF{{12, 7}, {17, 10}, {12, 13}});
        break;
    case Glyph::image:
        drawPicture(p, false);
        break;
    case Glyph::person:
        drawPerson(p, {12, 8}, 1.0);
        break;
    case Glyph::personAdd:
        drawPerson(p, {9, 8}, 0.9);
        drawPlus(p, {19, 9}, 3);
        break;
    case Glyph::group:
        drawPerson(p, {8, 9}, 0.75);
        drawPerson(p, {16, 7.5}, 0.85);
        break;
    case Glyph::storyboard:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case Glyph::send:
        p.drawPolygon(QPolygonF{{3, 20}, {21, 12}, {3, 4}, {6, 12}});
        p.drawLine(QPointF(6, 12), QPointF(12.5, 12));
        break;
    case Glyph::plus:
        drawPlus(p, {12, 12}, 7);
        break;
    case Glyph::plusCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        drawPlus(p, {12, 12}, 4);
        break;
    case Glyph::edit:
        p.drawPolygon(QPolygonF{{4, 20}, {5, 15.5}, {16, 4.5}, {19.5, 8}, {8.5, 19}});
        p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
        break;
    case Glyph::deleteBin:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF{{9, 6.5}, {9.5, 4}, {14.5, 4}, {15, 6.5}});
        p.drawPolyline(QPolygonF{{6, 6.5}, {7, 20}, {17, 20}, {18, 6.5}});
        p.drawLine(QPointF(10, 10), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10), QPointF(14, 16.5));
        break;
    case Glyph::broom:
        p.drawLine(QPointF(19.5, 3), QPointF(13, 11));
        p.drawPolygon(QPolygonF{{10, 9.5}, {16, 13.5}, {13.5, 21}, {3.5, 16}});
        p.drawLine(QPointF(7, 17.5), QPointF(9.5, 14));
        p.drawLine(QPointF(10.5, 19.5), QPointF(12.5, 15.5));
        break;
    case Glyph::textSnippet:
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        p.drawLine(QPointF(7, 9), QPointF(17, 9));
        p.drawLine(QPointF(7, 12.5), QPointF(17, 12.5));
        p.drawLine(QPointF(7, 16), QPointF(12.5, 16));
        break;
    case Glyph::document:
        p.drawPolygon(QPolygonF{{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}});
        p.drawPolyline(QPolygonF{{14, 3}, {14, 8}, {19, 8}});
        p.drawLine(QPointF(9, 13), QPointF(16, 13));
        p.drawLine(QPointF(9, 17), QPointF(16, 17));
        break;
    case Glyph::api:
        p.drawPolyline(QPolygonF{{8.5, 4}, {6.5, 5}, {6.5, 10}, {4, 12}, {6.5, 14}, {6.5, 19}, {8.5, 20}});
        p.drawPolyline(QPolygonF{{15.5, 4}, {17.5, 5}, {17.5, 10}, {20, 12}, {17.5, 14}, {17.5, 19}, {15.5, 20}});
        for (qreal x : {9.5, 12.0, 14.5})
            p.drawPoint(QPointF(x, 12));
        break;
    case Glyph::brain: {
        QPainterPath lobes;
        lobes.moveTo(12, 5);
        lobes.cubicTo(9, 2.5, 4.5, 4, 5, 8);
        lobes.cubicTo(2.5, 9.5, 2.5, 14, 5, 15);
        lobes.cubicTo(4.5, 19, 9, 21, 12, 19);
        lobes.cubicTo(15, 21, 19.5, 19, 19, 15);
        lobes.cubicTo(21.5, 14, 21.5, 9.5, 19, 8);
        lobes.cubicTo(19.5, 4, 15, 2.5, 12, 5);
        p.drawPath(lobes);
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawArc(QRectF(6, 9, 4, 4), 90 * 16, -180 * 16);
        p.drawArc(QRectF(14, 11, 4, 4), 90 * 16, 180 * 16);
        break;
    }
    case Glyph::camera:
        drawCamera(p, QRectF(2.5, 7, 19, 13), 3.5);
        break;
    case Glyph::eye:
        drawEye(p);
        break;
    case Glyph::eyeOff:
        drawEye(p);
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case Glyph::save:
        p.drawPolygon(QPolygonF{{4, 4}, {17, 4}, {20, 7}, {20, 20}, {4, 20}});
        p.drawRect(QRectF(8, 4, 7, 4.5));
        p.drawEllipse(QPointF(12, 14.5), 2.5, 2.5);
        break;
    case Glyph::landscape:
        p.drawPolygon(QPolygonF{{2, 19}, {9, 9}, {13, 14}, {16, 11}, {22, 19}});
        p.drawEllipse(QPointF(17.5, 5.5), 1.8, 1.8);
        break;
    case Glyph::box:
        p.drawPolygon(QPolygonF{{12, 3}, {21, 7.5}, {21, 16.5}, {12, 21}, {3, 16.5}, {3, 7.5}});
        p.drawPolyline(QPolygonF{{3, 7.5}, {12, 12}, {21, 7.5}});
        p.drawLine(QPointF(12, 12), QPointF(12, 21));
        break;
    case Glyph::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
        break;
    case Glyph::building:
        p.drawLine(QPointF(2.5, 21), QPointF(21.5, 21));
        p.drawRect(QRectF(5, 3, 9, 18));
        p.drawRect(QRectF(14, 9, 6, 12));
        for (qreal y : {7.0, 11.0, 15.0}) {
            p.drawPoint(QPointF(8, y));
            p.drawPoint(QPointF(11, y));
        }
        break;
    case Glyph::note:
        p.drawPolygon(QPolygonF{{4, 4}, {20, 4}, {20, 14}, {14, 20}, {4, 20}});
        p.drawPolyline(QPolygonF{{20, 14}, {14, 14}, {14, 20}});
        break;
    case Glyph::chatBubble:
        p.drawRoundedRect(QRectF(3, 4, 18, 12.5), 3, 3);
        p.drawPolyline(QPolygonF{{7, 16.5}, {7, 21}, {12, 16.5}});
        break;
    case Glyph::tune:
        p.setBrush(color);
        for (auto [y, knob] : {std::pair{6.5, 9.0}, std::pair{12.0, 16.0}, std::pair{17.5, 7.0}}) {
            p.drawLine(QPointF(3.5, y), QPointF(20.5, y));
            p.drawEllipse(QPointF(knob, y), 2, 2);
        }
        break;
    case Glyph::tag:
        p.drawPolygon(QPolygonF{{3, 3}, {11, 3}, {21, 13}, {13, 21}, {3, 11}});
        p.drawEllipse(QPointF(7.5, 7.5), 1.5, 1.5);
        break;
    case Glyph::upload:
        p.drawLine(QPointF(12, 16), QPointF(12, 4));
        drawArrowHead(p, {12, 4}, {7, 9}, {17, 9});
        p.drawPolyline(QPolygonF{{4, 15}, {4, 20}, {20, 20}, {20, 15}});
        break;
    case Glyph::addPhoto:
        drawCamera(p, QRectF(2.5, 9, 15, 11), 2.8);
        drawPlus(p, {19.5, 5.5}, 3);
        break;
    case Glyph::info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.drawPoint(QPointF(12, 7.5));
        break;
    case Glyph::timer:
        p.drawEllipse(QPointF(12, 13.5), 7.5, 7.5);
        p.drawLine(QPointF(12, 13.5), QPointF(12, 9.5));
        p.drawLine(QPointF(9.5, 2.5), QPointF(14.5, 2.5));
        p.drawLine(QPointF(12, 2.5), QPointF(12, 6));
        break;
    case Glyph::hd: {
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        p.drawLine(QPointF(6, 9), QPointF(6, 15));
        p.drawLine(QPointF(10, 9), QPointF(10, 15));
        p.drawLine(QPointF(6, 12), QPointF(10, 12));
        QPainterPath d;
        d.moveTo(13, 9);
        d.lineTo(15.5, 9);
        d.quadTo(18.5, 9, 18.5, 12);
        d.quadTo(18.5, 15, 15.5, 15);
        d.lineTo(13, 15);
        d.closeSubpath();
        p.drawPath(d);
        break;
    }
    case Glyph::aspectRatio:
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        p.drawPolyline(QPolygonF{{6, 11}, {6, 8}, {9, 8}});
        p.drawPolyline(QPolygonF{{18, 13}, {18, 16}, {15, 16}});
        break;
    case Glyph::minus:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Glyph::touch: {
        // A finger pressing, with the ripple of the touch above it.
        QPainterPath finger;
        finger.moveTo(9, 21);
        finger.lineTo(7, 15.5);
        finger.cubicTo(6.5, 14, 8.5, 13.2, 9.3, 14.5);
        finger.lineTo(10.5, 16.5);
        finger.lineTo(10.5, 8);
        finger.cubicTo(10.5, 6.5, 13, 6.5, 13, 8);
        finger.lineTo(13, 12.5);
        finger.lineTo(17.5, 13.5);
        finger.cubicTo(19, 13.8, 19.5, 15, 19, 16.5);
        finger.lineTo(17.5, 21);
        p.drawPath(finger);
        p.drawArc(QRectF(7, 2, 9.5, 9.5), 20 * 16, 140 * 16);
        break;
    }
    case Glyph::circle:
        p.drawEllipse(QPointF(12, 12), 8, 8);
        break;
    case Glyph::terminal:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
        p.drawPolyline(QPolygonF{{7, 9.5}, {10, 12}, {7, 14.5}});
        p.drawLine(QPointF(12, 15), QPointF(17, 15));
        break;
    case Glyph::brush: {
        // A round brush held at a slant: handle, ferrule and a curved tip.
        p.drawLine(QPointF(20, 4), QPointF(12.5, 11.5));
        p.drawPolygon(QPolygonF{{11, 10}, {14, 13}, {12.5, 14.5}, {9.5, 11.5}});
        QPainterPath tip;
        tip.moveTo(9.5, 13);
        tip.cubicTo(6, 13.5, 7, 18, 4, 20);
        tip.cubicTo(8.5, 20.5, 11.5, 18.5, 11, 14.5);
        p.drawPath(tip);
        break;
    }
    case Glyph::home:
        p.drawPolyline(QPolygonF{{3, 11.5}, {12, 4}, {21, 11.5}});
        p.drawPolyline(
            QPolygonF{{5.5, 10}, {5.5, 20}, {10, 20}, {10, 14.5}, {14, 14.5}, {14, 20}, {18.5, 20}, {18.5, 10}});
        break;
    case Glyph::settings: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        QPen tooth = p.pen();
        tooth.setWidthF(3);
        tooth.setCapStyle(Qt::FlatCap);
        p.setPen(tooth);
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                       QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
        }
        break;
    }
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

QLabel *glyphLabel(Glyph glyph, const QColor &color, int size, const QWidget *ref)
{
    auto *label = new QLabel;
    label->setPixmap(glyphPixmap(glyph, color, size, ref ? ref->devicePixelRatioF() : 1.0));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace orv
