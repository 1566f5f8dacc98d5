/*
 * Records the text and background of each toast that appears on a window, by filtering the
 * window's child events.
 */
#include "rig/toast_log.h"

#include "views/kit/toast.h"

#include <QChildEvent>
#include <QWidget>

namespace orv::test {

ToastLog::ToastLog(QWidget *window)
{
    window->installEventFilter(this);
}

bool ToastLog::eventFilter(QObject *, QEvent *event)
{
    // At ChildAdded the toast may still be under construction, and the cast would fail.
    if (event->type() == QEvent::ChildPolished) {
        if (auto *toast = qobject_cast<Toast *>(static_cast<QChildEvent *>(event)->child())) {
            texts.append(toast->text());
            colours.append(toast->background());
        }
    }
    return false;
}

} // namespace orv::test
