#include "views/kit/glass_card.h"

#include "services/app/theme_manager.h"
#include "views/kit/theme_styler.h"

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

void GlassCard::paintEvent(QPaintEvent *)
{
    const AnimeColorScheme scheme = ui::themeColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 26), 1));
    p.setBrush(m_opaque ? scheme.cardBg : scheme.glassBg);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

} // namespace orv
