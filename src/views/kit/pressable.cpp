/*
 * Gives a widget keyboard, menu and screen-reader behaviour through a helper object that is both
 * its child and its event filter. install() marks the widget with a property, by which the
 * accessibility factory knows to build a PressableInterface for it. That interface looks the
 * helper up again on each query, so it reports the callbacks as they are at that moment. Keys,
 * keyboard context-menu events and accessible actions all end in press() or openMenu(), while
 * focus and resize events drive the ring drawn on top.
 */
#include "views/kit/pressable.h"

#include "views/kit/theme_styler.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace orv::ui {

// Drawn over the widget and its pictures while the keyboard is on it.
class FocusRing : public QWidget {
public:
    FocusRing(QWidget *parent, int radius) : QWidget(parent), m_radius(radius)
    {
        // The ring covers the whole widget, so without this it would take the clicks meant for the
        // widget beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(themeColors().primary, 2));
        p.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on its path, so an inset of 1 px keeps the whole stroke inside:
        // a 100 by 40 widget gets a 98 by 38 path.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius, m_radius);
    }

private:
    int m_radius;
};

namespace {

constexpr char kPressable[] = "orvPressable";

// A plain widget reads as a nameless container without actions: this one is a button, or a picture
// while it has nothing to do (a button whose press does nothing would mislead).
class PressableInterface : public QAccessibleWidget {
public:
    explicit PressableInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    // Worked out at each query, as the callbacks are public and can be set or cleared after the
    // interface was made.
    QAccessible::Role role() const override
    {
        const Pressable *p = Pressable::of(widget());
        return p && p->acts() ? QAccessible::Button : QAccessible::Graphic;
    }

    QStringList actionNames() const override
    {
        const Pressable *p = Pressable::of(widget());
        if (!p || !p->acts())
            return QAccessibleWidget::actionNames();
        QStringList names;
        if (p->onPress)
            names << pressAction();
        if (p->hasMenu())
            names << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }

    // Names other than the two handled here go to the base class, as do all names once the helper
    // is gone.
    void doAction(const QString &name) override
    {
        Pressable *p = Pressable::of(widget());
        if (p && name == pressAction())
            p->press();
        else if (p && name == showMenuAction())
            p->openMenu();
        else
            QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction())
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        if (name == showMenuAction())
            return {QStringLiteral("Menu"), QStringLiteral("Shift+F10")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

QAccessibleInterface *pressableInterface(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !object->property(kPressable).toBool())
        return nullptr;
    return new PressableInterface(static_cast<QWidget *>(object));
}

bool isPressKey(const QKeyEvent *key)
{
    // Enter on the number pad arrives with the keypad modifier, which must not count; Ctrl+Return
    // still fails the test and stays free for others.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier &&
           (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space);
}

bool isMenuKey(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

} // namespace

Pressable::Pressable(QWidget *widget, int radius)
    : QObject(widget), m_widget(widget), m_ring(new FocusRing(widget, radius))
{
}

Pressable *Pressable::install(QWidget *widget, int radius)
{
    static const bool installed = [] {
        QAccessible::installFactory(pressableInterface);
        return true;
    }();
    Q_UNUSED(installed);
    // A second install returns the first helper, and its radius argument is ignored.
    if (Pressable *existing = of(widget))
        return existing;
    widget->setProperty(kPressable, true);
    widget->setFocusPolicy(Qt::StrongFocus);
    auto *pressable = new Pressable(widget, radius);
    widget->installEventFilter(pressable);
    return pressable;
}

Pressable *Pressable::of(const QWidget *widget)
{
    // Only direct children count: a deeper search from a container could return the helper of a
    // pressable widget nested inside it.
    return widget ? widget->findChild<Pressable *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void Pressable::press()
{
    if (onPress)
        onPress();
}

void Pressable::openMenu()
{
    // The menu key may come as a key and as a context-menu event: one menu at a time.
    if (!onMenu || QApplication::activePopupWidget())
        return;
    onMenu(m_widget->mapToGlobal(m_widget->rect().center()));
}

bool Pressable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool pressKey = onPress && isPressKey(key);
        const bool menuKey = hasMenu() && isMenuKey(key);
        // A key whose callback is not set passes on to the widget, such as Space when there is
        // only a menu.
        if (!pressKey && !menuKey)
            return false;
        // The key is this control's, not a shortcut's.
        event->accept();
        // ShortcutOverride only claims the key; Qt then delivers it as the KeyPress that acts.
        // Auto-repeats are swallowed without acting, so holding Return presses once.
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
            if (pressKey)
                press();
            else
                openMenu();
        }
        return true;
    }
    case QEvent::ContextMenu:
        // A menu asked for from the keyboard opens at the widget, not where the pointer rests.
        if (static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard && hasMenu()) {
            openMenu();
            return true;
        }
        return false;
    // Every reason but the mouse counts as keyboard, including focus set from code.
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Back from a menu or another window, the ring shows as before.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            m_byKeyboard = reason != Qt::MouseFocusReason;
        m_ring->setGeometry(m_widget->rect());
        m_ring->setVisible(m_byKeyboard);
        // Children added to the widget after the ring would otherwise be stacked over it.
        m_ring->raise();
        return false;
    }
    case QEvent::FocusOut:
        // The ring stays while a popup such as the widget's own menu holds the focus.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            m_ring->hide();
        return false;
    case QEvent::Resize:
        // No layout manages the ring, so it has to follow the widget's size here.
        m_ring->setGeometry(m_widget->rect());
        return false;
    default:
        return false;
    }
}

} // namespace orv::ui
