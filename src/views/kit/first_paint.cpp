/*
 * Runs a callback after a paint event has been seen by an event filter. The watcher is a child of
 * the widget it is given, so if that widget goes first the callback is dropped. After firing, it
 * removes its filters and deletes itself.
 */
#include "views/kit/first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace orv {

namespace {

// Watches `widget` itself, or with a name, every paint in the application for one of that name
// within it.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget *widget, QString name, std::function<void()> then)
        : QObject(widget), m_root(widget), m_name(std::move(name)), m_then(std::move(then))
    {
        if (m_name.isEmpty())
            widget->installEventFilter(this);
        else
            QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !m_then)
            return false;
        // The cheap name test comes first, since an application filter sees a great many events. A
        // widget is not its own ancestor, so the root itself does not match.
        if (!m_name.isEmpty() &&
            (watched->objectName() != m_name || !m_root->isAncestorOf(static_cast<QWidget *>(watched))))
            return false;
        watched->removeEventFilter(this);
        QCoreApplication::instance()->removeEventFilter(this);
        // A filter runs before the widget handles the event, hence the queued call. Emptying
        // m_then makes later paints return early until the deletion happens.
        QTimer::singleShot(0, m_root, std::exchange(m_then, nullptr));
        deleteLater();
        return false;
    }

private:
    QWidget *m_root;
    QString m_name;
    std::function<void()> m_then;
};

} // namespace

void afterFirstPaint(QWidget *widget, std::function<void()> then)
{
    new FirstPaintWatch(widget, QString(), std::move(then));
}

void afterFirstPaintOf(QWidget *root, const QString &objectName, std::function<void()> then)
{
    new FirstPaintWatch(root, objectName, std::move(then));
}

} // namespace orv
