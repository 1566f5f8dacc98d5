#include "views/kit/glass_card.h"

#include "services/app/theme_manager.h"
#include "views/kit/rounded_panel.h"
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
    ui::paintRoundedPanel(p, rect(), m_radius, m_opaque ? scheme.cardBg : scheme.glassBg, QColor(255, 255, 255, 26));
}

} // namespace orv
