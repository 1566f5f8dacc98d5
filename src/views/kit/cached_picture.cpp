#include "views/kit/cached_picture.h"

#include <QCache>
#include <QPainter>

namespace orv::ui {

QPixmap cachedPicture(const QByteArray &key, QSize size, qreal dpr, const std::function<void(QPainter &)> &paint)
{
    // Cost in KiB: a card of a few hundred pixels is about 100 KiB; sizes change while a window is
    // resized, so older ones make room.
    static QCache<QByteArray, QPixmap> pictures(16 * 1024);
    if (size.isEmpty())
        return {};
    QByteArray full = key;
    full += '|' + QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + '@' +
            QByteArray::number(dpr);
    if (const QPixmap *found = pictures.object(full))
        return *found;
    auto *pixmap = new QPixmap(size * dpr);
    pixmap->setDevicePixelRatio(dpr);
    pixmap->fill(Qt::transparent);
    {
        QPainter p(pixmap);
        paint(p);
    }
    const QPixmap result = *pixmap;
    pictures.insert(full, pixmap, qMax<qsizetype>(1, qsizetype(pixmap->width()) * pixmap->height() * 4 / 1024));
    return result;
}

} // namespace orv::ui
