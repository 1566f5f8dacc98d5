/*
 * Makes a button usable from the keyboard: Tab reaches it, a ring marks it while it has focus,
 * Return or Enter clicks it, and Shift+F10 requests its context menu. One child widget does both
 * jobs, drawing the ring and filtering the button's events, so the button's class needs no change.
 */
#include "views/kit/key_pressable.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>

namespace orv::ui {

namespace {

// The focus ring lies over the button's own children (its picture fills it), so it is a child
// of its own, kept on top and the button's size.
class FocusRing : public QWidget {
public:
    FocusRing(QAbstractButton *button, int radius) : QWidget(button), m_button(button), m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(button->rect());
        hide();
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_button)
            return false;
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(m_button->rect());
            break;
        case QEvent::FocusIn:
            // Children added after the ring would otherwise cover it.
            raise();
            show();
            break;
        case QEvent::FocusOut:
            hide();
            break;
        case QEvent::KeyPress:
            return press(static_cast<QKeyEvent *>(event));
        default:
            break;
        }
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // The wide dark stroke shows on both sides of the thinner white one, so the ring stands
        // out on light and dark pictures.
        p.setPen(QPen(QColor(0, 0, 0, 120), 3));
        p.drawRoundedRect(box, m_radius, m_radius);
        p.setPen(QPen(Qt::white, 1.5));
        p.drawRoundedRect(box, m_radius, m_radius);
    }

private:
    bool press(QKeyEvent *key)
    {
        // Enter on the number pad carries the keypad modifier, which must not count as a modified
        // key.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // A held key clicks once; its repeats are still consumed below.
            if (!key->isAutoRepeat() && m_button->isEnabled())
                m_button->click();
            return true;
        }
        if (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
            const QPoint centre = m_button->rect().center();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, m_button->mapToGlobal(centre));
            QCoreApplication::sendEvent(m_button, &menu);
            return true;
        }
        return false;
    }

    QAbstractButton *m_button;
    int m_radius;
};

} // namespace

void makeKeyPressable(QAbstractButton *button, int cornerRadius)
{
    // Focus comes by Tab and not by clicking, so a mouse click does not bring up the ring.
    button->setFocusPolicy(Qt::TabFocus);
    // The button owns the ring as its parent and deletes it.
    new FocusRing(button, cornerRadius);
}

} // namespace orv::ui
