#include "views/kit/glass_card.h"

#include "services/app/theme_manager.h"
#include "views/kit/rounded_panel.h"
#include "views/kit/theme_styler.h"

#include <QEvent>
#include <QPainter>

namespace orv {

GlassCard::GlassCard(QWidget *parent, int radius) : QFrame(parent), m_radius(radius)
{
    setObjectName(QStringLiteral("glassCard"));
    setAttribute(Qt::WA_StyledBackground, false);
    setContentsMargins(16, 16, 16, 16);
    ui::repaintOnThemeChange(this);
}

void GlassCard::setOpaque(bool opaque)
{
    m_opaque = opaque;
    update();
}

bool GlassCard::event(QEvent *event)
{
    if (event->type() != QEvent::Polish)
        return QFrame::event(event);
    // At its polish a frame sets its contents margins again from its frame rect, which is not valid
    // while the frame is smaller than its margins: a card made inside its parent is 100 by 30 until
    // it is laid out, and would lose its margins.
    const QMargins margins = contentsMargins();
    const bool handled = QFrame::event(event);
    if (frameWidth() == 0)
        setContentsMargins(margins);
    return handled;
}

void GlassCard::paintEvent(QPaintEvent *)
{
    const AnimeColorScheme scheme = ui::themeColors();
    QPainter p(this);
    ui::paintRoundedPanel(p, rect(), m_radius, m_opaque ? scheme.cardBg : scheme.glassBg, QColor(255, 255, 255, 26));
}

} // namespace orv
