/*
 * Shows one page of several and animates the change between two. setCurrent() ends any change
 * still running, swaps the pages, and then either switches at once or starts a group of fades and
 * slides. finish() is the common clean-up, reached from the group's end or from the next
 * setCurrent(). While a group runs, m_leaving holds the outgoing page, and resizeEvent() leaves
 * the positions of both moving pages to the animation.
 */
#include "views/kit/slide_stack.h"

#include "platform/timings.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace orv {

SlideStack::SlideStack(QWidget *parent) : QWidget(parent) {}

void SlideStack::addPage(QWidget *page)
{
    page->setParent(this);
    m_pages.append(page);
    if (!m_current) {
        m_current = page;
        page->setGeometry(rect());
        page->show();
    } else {
        page->hide();
    }
}

bool SlideStack::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void SlideStack::setCurrent(QWidget *page)
{
    if (page == m_current)
        return;
    if (m_animation)
        m_animation->stop(); // finishes the earlier change at once
    // Stopping a group before its end emits no finished(), so the clean-up is called directly. It
    // must run while m_current still names the page that was arriving, so that this page loses its
    // effect and takes its full place before it becomes the old one.
    finish();
    QWidget *old = m_current;
    m_current = page;
    page->setGeometry(rect());
    const auto duration = int(timings().stepViewTransition.count());
    if (!isVisible() || !old || duration <= 0) {
        if (old)
            old->hide();
        page->show();
        return;
    }
    m_leaving = old;
    // In a stack 800 px wide the new page travels from x = 80 to 0 and the old one from 0 to 80.
    const int shift = width() / 10;
    auto *group = new QParallelAnimationGroup(this);
    auto add = [&](QWidget *w, bool in) {
        auto *effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", group);
        fade->setDuration(duration);
        fade->setStartValue(in ? 0.0 : 1.0);
        fade->setEndValue(in ? 1.0 : 0.0);
        auto *slide = new QPropertyAnimation(w, "pos", group);
        slide->setDuration(duration);
        slide->setStartValue(in ? QPoint(shift, 0) : QPoint(0, 0));
        slide->setEndValue(in ? QPoint(0, 0) : QPoint(shift, 0));
        slide->setEasingCurve(QEasingCurve::OutCubic);
        group->addAnimation(fade);
        group->addAnimation(slide);
    };
    add(old, false);
    page->show();
    page->raise();
    add(page, true);
    connect(group, &QAbstractAnimation::finished, this, &SlideStack::finish);
    m_animation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void SlideStack::finish()
{
    if (m_leaving) {
        m_leaving->hide();
        // Clearing the effect also deletes it, as the widget owns its graphics effect.
        m_leaving->setGraphicsEffect(nullptr);
        m_leaving->move(0, 0);
    }
    m_leaving = nullptr;
    if (m_current) {
        m_current->setGraphicsEffect(nullptr);
        m_current->setGeometry(rect());
    }
}

QSize SlideStack::sizeHint() const
{
    return m_current ? m_current->sizeHint() : QWidget::sizeHint();
}

QSize SlideStack::minimumSizeHint() const
{
    return m_current ? m_current->minimumSizeHint() : QWidget::minimumSizeHint();
}

void SlideStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const QPointer<QWidget> &page : m_pages)
        if (page && !(page == m_leaving || (page == m_current && isAnimating())))
            page->setGeometry(rect());
    // The two moving pages get the new size only: setGeometry() would also reset the position that
    // the slide is driving.
    if (isAnimating())
        for (QWidget *w : {m_current.data(), m_leaving.data()})
            if (w)
                w->resize(size());
}

} // namespace orv
