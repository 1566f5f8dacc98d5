#include "views/workspace/panel_area.h"

#include "platform/timings.h"
#include "views/workspace/workspace_panel.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QVariantAnimation>

namespace orv {

namespace {

// The leaving panel fades out as the picture it showed when the fade began: it takes no input
// and goes at the end, and the toolkit's opacity effect renders a widget's whole tree again at
// every frame.
class FrozenFade : public QGraphicsEffect {
public:
    explicit FrozenFade(QWidget *panel) : QGraphicsEffect(panel), m_panel(panel) {}

    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        if (m_opacity <= 0)
            return;
        // Fully opaque it is drawn as it is, as the opacity effect draws it.
        if (m_opacity >= 1) {
            drawSource(painter);
            return;
        }
        if (m_picture.isNull()) {
            // What the opacity effect draws: the tree on a transparent ground.
            const qreal dpr = m_panel->devicePixelRatioF();
            m_picture = QPixmap(m_panel->size() * dpr);
            m_picture.setDevicePixelRatio(dpr);
            m_picture.fill(Qt::transparent);
            m_panel->render(&m_picture, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        painter->save();
        painter->setOpacity(m_opacity);
        painter->drawPixmap(0, 0, m_picture);
        painter->restore();
    }

private:
    QWidget *m_panel;
    QPixmap m_picture;
    qreal m_opacity = 1;
};

} // namespace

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
    auto *frozen = new FrozenFade(old);
    old->setGraphicsEffect(frozen);
    auto *fadeOut = new QVariantAnimation(group);
    fadeOut->setDuration(duration);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    connect(fadeOut, &QVariantAnimation::valueChanged, frozen,
            [frozen](const QVariant &v) { frozen->setOpacity(v.toReal()); });
    group->addAnimation(fadeOut);
    auto *effect = new QGraphicsOpacityEffect(panel);
    panel->setGraphicsEffect(effect);
    auto *fadeIn = new QPropertyAnimation(effect, "opacity", group);
    fadeIn->setDuration(duration);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    group->addAnimation(fadeIn);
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
