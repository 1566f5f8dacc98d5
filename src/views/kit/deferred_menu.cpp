/*
 * Shows a menu whose chosen action runs after the menu has hidden. Each entry only stores its
 * function in a shared slot, and hiding the menu queues the turn that reads it. The returned menu
 * deletes itself on closing, so callers must not keep a plain pointer beyond that.
 */
#include "views/kit/deferred_menu.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace orv::ui {

QMenu *popupDeferredMenu(QWidget *context, const QPoint &globalPos, const QList<MenuEntry> &entries,
                         const char *objectName)
{
    auto *menu = new QMenu(context);
    menu->setObjectName(QLatin1String(objectName));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The choice is remembered and run once the menu is gone.
    auto chosen = std::make_shared<std::function<void()>>();
    for (const MenuEntry &entry : entries) {
        QAction *action = menu->addAction(glyphIcon(entry.glyph, entry.color, 18), entry.text);
        action->setObjectName(entry.objectName);
        QObject::connect(action, &QAction::triggered, menu, [chosen, run = entry.action] { *chosen = run; });
    }
    QObject::connect(menu, &QMenu::triggered, menu, [menu] {
        // An action triggered from code leaves the menu open, and without this close the stored
        // choice would wait.
        if (menu->isVisible())
            menu->close();
    });
    const QPointer<QWidget> guard(context);
    QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen, guard] {
        // The menu may hide before its action reports, so the slot is read in the queued turn. It
        // is still empty when the menu was dismissed.
        QTimer::singleShot(0, guard, [chosen, guard] {
            if (guard && *chosen)
                (*chosen)();
        });
    });
    menu->popup(globalPos);
    return menu;
}

} // namespace orv::ui
