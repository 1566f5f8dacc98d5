#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class QWidget;

namespace orv::ui {

class FocusRing;

// Makes a widget that acts on a click (a picture, a clip) a control of its own for the keyboard
// and screen readers: a Tab stop read as a button under its accessible name, pressed by Enter,
// Space or the screen reader's press action as by a click and, when it has a menu, opening it by
// the menu key, Shift+F10 or the screen reader's menu action. A ring shows keyboard focus.
// Install it in the widget's constructor, before anything asks for the widget's interface (Qt
// makes that once per widget); the widget keeps handling the mouse itself. With neither a press nor
// a menu it is no control: it reads as a picture under its name, with no action.
class Pressable : public QObject {
    Q_OBJECT
public:
    // `radius`: the corner radius of the focus ring.
    static Pressable *install(QWidget *widget, int radius = 12);
    // The helper of a widget, or null.
    static Pressable *of(const QWidget *widget);

    // What a click does.
    std::function<void()> onPress;
    // Opens the widget's menu at a global position; none: the widget has no menu.
    std::function<void(const QPoint &globalPos)> onMenu;

    void press();
    // The menu, opened from the keyboard: at the widget's centre.
    void openMenu();
    bool hasMenu() const { return bool(onMenu); }
    bool acts() const { return onPress || onMenu; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Pressable(QWidget *widget, int radius);

    QWidget *m_widget;
    FocusRing *m_ring;
    bool m_byKeyboard = false;
};

} // namespace orv::ui
