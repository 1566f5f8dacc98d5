#include "views/workspace/panel_area.h"

#include "platform/timings.h"
#include "views/workspace/workspace_panel.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace orv {

PanelArea::PanelArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("panelArea"));
}

bool PanelArea::isFading() const
{
    return m_fade && m_fade->state() == QAbstractAnimation::Running;
}

void PanelArea::setPanel(WorkspacePanel *panel)
{
    if (m_fade)
        m_fade->stop(); // an earlier switch ends at once
    finish();
    WorkspacePanel *old = m_current;
    if (old)
        old->beginClose();
    panel->setParent(this);
    panel->setGeometry(rect());
    m_current = panel;
    const auto duration = int(timings().panelCrossFade.count());
    if (!old || !isVisible() || duration <= 0) {
        delete old;
        panel->show();
        return;
    }
    // The leaving panel takes no more input while it fades.
    old->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (old->isAncestorOf(focusWidget()))
        panel->setFocus();
    m_leaving = old;
    auto *group = new QParallelAnimationGroup(this);
    for (WorkspacePanel *w : {old, panel}) {
        auto *effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", group);
        fade->setDuration(duration);
        fade->setStartValue(w == panel ? 0.0 : 1.0);
        fade->setEndValue(w == panel ? 1.0 : 0.0);
        group->addAnimation(fade);
    }
    panel->show();
    panel->raise();
    connect(group, &QAbstractAnimation::finished, this, &PanelArea::finish);
    m_fade = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void PanelArea::finish()
{
    if (m_leaving) {
        m_leaving->hide();
        m_leaving->deleteLater(); // its fade may still be delivering this end
        m_leaving = nullptr;
    }
    if (m_current)
        m_current->setGraphicsEffect(nullptr);
}

void PanelArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (WorkspacePanel *w : {m_current.data(), m_leaving.data()}) {
        if (w)
            w->setGeometry(rect());
    }
}

} // namespace orv
