#pragma once

#include "rig/app_rig.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

namespace orv::test {

// A window on the gallery's page background holding one media space, as the gallery shows it.
struct SpaceWindow {
    std::unique_ptr<QWidget> window;
    QPointer<QWidget> space;
    std::shared_ptr<QStringList> toasts = std::make_shared<QStringList>();

    template <class T = QWidget> T *find(const QString &name) const
    {
        return window ? window->findChild<T *>(name) : nullptr;
    }
    // The bottom message shown now, empty when none.
    QString toastText() const;
    QColor toastColor() const;
    // Every bottom message shown on the window since it opened, in order.
    QStringList toastsShown() const;
    // Closes the space as the gallery does when another section is chosen.
    void closeSpace();
};

// Opens `make(context)` in a window of the given size, styled by the application sheet.
SpaceWindow openSpace(AppRig &rig, const std::function<QWidget *(AppContext &)> &make, QSize size = {1280, 800});

// Waits until no request to the fake is open and the generated media have stopped saving, so that
// the rig can end.
void waitForRest(AppRig &rig);

template <class Space> SpaceWindow openSpace(AppRig &rig, QSize size = {1280, 800})
{
    return openSpace(
        rig, [](AppContext &app) -> QWidget * { return new Space(app); }, size);
}

} // namespace orv::test
