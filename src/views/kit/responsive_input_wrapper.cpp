/*
 * Centres a child row by giving its layout equal left and right margins, worked out from the width
 * of the window and not of the wrapper. Showing the wrapper, resizing it or resizing its window
 * all lead to updateInset(). That method also moves the event filter when the wrapper has come
 * under another window.
 */
#include "views/kit/responsive_input_wrapper.h"

#include "views/kit/responsive_layout.h"

#include <QEvent>
#include <QHBoxLayout>

namespace orv {

ResponsiveInputWrapper::ResponsiveInputWrapper(QWidget *child, int maxWidth, QWidget *parent)
    : QWidget(parent), m_child(child), m_maxWidth(maxWidth), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(child);
}

int ResponsiveInputWrapper::inset() const
{
    return m_layout->contentsMargins().left();
}

void ResponsiveInputWrapper::updateInset()
{
    // The window can change while we live (reparenting); follow the current one.
    QWidget *win = window();
    // A wrapper that is itself the window needs no filter, as its own resizeEvent() reports the
    // change.
    if (win != this && win != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = win;
        win->installEventFilter(this);
    }
    int side = 0;
    const int windowWidth = win->width();
    // A desktop window of 2000 px with a maximum of 1600 gives (2000 - 1600) / 2 = 200 px on each
    // side.
    if (ResponsiveLayout::isDesktop(this) && windowWidth > m_maxWidth)
        side = (windowWidth - m_maxWidth) / 2;
    if (side != inset())
        m_layout->setContentsMargins(side, 0, side, 0);
}

bool ResponsiveInputWrapper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        updateInset();
    return QWidget::eventFilter(watched, event);
}

void ResponsiveInputWrapper::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateInset();
}

void ResponsiveInputWrapper::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateInset();
}

} // namespace orv
