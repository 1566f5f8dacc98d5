#include "views/kit/cached_picture.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <memory>

namespace orv::ui {

namespace {

QByteArray fullKey(const QByteArray &key, QSize size, qreal dpr)
{
    QByteArray full = key;
    full += '|' + QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + '@' +
            QByteArray::number(dpr);
    return full;
}

// One picture being painted on a worker. Whoever claims it first paints it: the worker, or the
// GUI thread when it asks before the worker has begun.
struct Prepared {
    std::atomic_bool claimed = false;
    std::promise<QImage> painted;
};

QHash<QByteArray, std::shared_ptr<Prepared>> &preparedPictures()
{
    static QHash<QByteArray, std::shared_ptr<Prepared>> pending;
    return pending;
}

} // namespace

QPixmap cachedPicture(const QByteArray &key, QSize size, qreal dpr, const std::function<void(QPainter &)> &paint)
{
    // Cost in KiB: a card of a few hundred pixels is about 100 KiB; sizes change while a window is
    // resized, so older ones make room.
    static QCache<QByteArray, QPixmap> pictures(16 * 1024);
    if (size.isEmpty())
        return {};
    const QByteArray full = fullKey(key, size, dpr);
    if (const QPixmap *found = pictures.object(full))
        return *found;
    QPixmap *pixmap = nullptr;
    if (const std::shared_ptr<Prepared> prepared = preparedPictures().take(full);
        prepared && prepared->claimed.exchange(true))
        pixmap = new QPixmap(QPixmap::fromImage(prepared->painted.get_future().get()));
    else {
        pixmap = new QPixmap(size * dpr);
        pixmap->setDevicePixelRatio(dpr);
        pixmap->fill(Qt::transparent);
        QPainter p(pixmap);
        paint(p);
    }
    const QPixmap result = *pixmap;
    pictures.insert(full, pixmap, qMax<qsizetype>(1, qsizetype(pixmap->width()) * pixmap->height() * 4 / 1024));
    return result;
}

void prepareCachedPicture(const QByteArray &key, QSize size, qreal dpr, std::function<void(QPainter &)> paint,
                          QThreadPool *pool)
{
    if (size.isEmpty())
        return;
    auto prepared = std::make_shared<Prepared>();
    preparedPictures().insert(fullKey(key, size, dpr), prepared);
    (pool ? pool : QThreadPool::globalInstance())->start([prepared, size, dpr, paint = std::move(paint)] {
        if (prepared->claimed.exchange(true))
            return;
        // The format of a transparent pixmap on the raster engine: the same pixels either way.
        QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            paint(p);
        }
        prepared->painted.set_value(std::move(image));
    });
}

} // namespace orv::ui
