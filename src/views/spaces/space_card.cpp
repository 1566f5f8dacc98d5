/*
 * Paints the rounded glyph tile and lays out the card that carries it. The card's constructor
 * nests a header row and a content column in one outer layout; callers then fill the column
 * through its accessor and may append a widget to the header. A tile without a colour of its own
 * reads the theme's colours at each paint, so a repaint is enough to bring it up to date.
 */
#include "views/spaces/space_card.h"

#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

IconTile::IconTile(Glyph glyph, const QColor &color, int size, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_color(color)
{
    setFixedSize(size, size);
    // A tile with its own colour does not depend on the theme, so only the gradient one asks for
    // repaints.
    if (!m_color.isValid())
        ui::repaintOnThemeChange(this);
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (m_color.isValid()) {
        p.setBrush(m_color);
    } else {
        const AnimeColorScheme s = ui::themeColors();
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, s.primary);
        g.setColorAt(1, s.secondary);
        p.setBrush(g);
    }
    p.drawRoundedRect(rect(), 10, 10);
    // In whole numbers: a 36 wide tile gets a glyph of 36 * 5 / 9 = 20, drawn 8 in from the left
    // and the top.
    const int glyph = width() * 5 / 9;
    p.drawPixmap((width() - glyph) / 2, (height() - glyph) / 2,
                 glyphPixmap(m_glyph, Qt::white, glyph, devicePixelRatioF()));
}

SpaceCard::SpaceCard(Glyph glyph, const QString &title, const QString &subtitle, QWidget *parent)
    : GlassCard(parent), m_title(new PlainLabel(title)), m_subtitle(new PlainLabel(subtitle)),
      m_header(new QHBoxLayout), m_content(new QVBoxLayout)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(12);
    m_header->addWidget(new IconTile(glyph), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title->setObjectName(u"spaceCardTitle"_s);
    ui::setRole(m_title, "heading"_L1);
    m_subtitle->setObjectName(u"spaceCardSubtitle"_s);
    ui::setRole(m_subtitle, "dialogMessage"_L1);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    // The stretch of 1 gives the titles the spare width, which pushes a widget added later to the
    // right end.
    m_header->addLayout(titles, 1);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(12);
    column->addLayout(m_header);
    column->addLayout(m_content, 1);
}

void SpaceCard::setSubtitle(const QString &subtitle)
{
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
}

QString SpaceCard::subtitle() const
{
    return m_subtitle->text();
}

void SpaceCard::setHeaderWidget(QWidget *widget)
{
    // The header lies within the card's own layout, so the widget becomes the card's child. A
    // second call adds another one beside the first instead of replacing it.
    m_header->addWidget(widget, 0, Qt::AlignVCenter);
}

} // namespace orv
