/*
 * Paints a project card in two layers: a picture with the glass, the tint, the icon and the
 * badge's shape, fetched from a cache by key, and over it the entry's own texts. setEntry stores
 * the entry and drops the cut texts; the next paint cuts them again. The compact switch is read
 * afresh from the width, both when painting and when placeDelete runs at construction and on a
 * resize. A click on the card is QAbstractButton's own signal, while the corner button sends the
 * stored entry with deleteRequested.
 */
#include "views/home/project_card.h"

#include "services/app/theme_manager.h"
#include "views/kit/cached_picture.h"
#include "views/kit/icons.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace orv {

namespace {

// The picture case breaks out to the last return, which also serves a value outside the
// enumerators, so there is a glyph on all paths.
Glyph thumbnailGlyph(projects::Thumbnail t)
{
    switch (t) {
    case projects::Thumbnail::book:
        return Glyph::book;
    case projects::Thumbnail::film:
        return Glyph::film;
    case projects::Thumbnail::picture:
        break;
    }
    return Glyph::image;
}

} // namespace

ProjectCard::ProjectCard(QWidget *parent) : QAbstractButton(parent), m_delete(new QToolButton(this))
{
    setObjectName(QStringLiteral("projectCard"));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_delete->setObjectName(QStringLiteral("projectDelete"));
    m_delete->setToolTip(QStringLiteral("删除作品"));
    m_delete->setAccessibleName(m_delete->toolTip());
    m_delete->setCursor(Qt::PointingHandCursor);
    ui::setRole(m_delete, QLatin1StringView("iconButton"), QLatin1StringView("overlay"));
    // Reads m_entry at the moment of the click, so a card that was given another entry since
    // reports the one it shows now.
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_entry); });
    ui::repaintOnThemeChange(this);
    // The button needs its icon and place before the first resize event arrives.
    placeDelete();
}

void ProjectCard::setEntry(const projects::ProjectEntry &entry)
{
    // A fresh card holds a default entry, and one equal to it would be skipped unset; the text
    // test lets that first call through.
    if (entry == m_entry && !text().isEmpty())
        return;
    m_entry = entry;
    // The width falls back to -1, so the next paint cuts the new title and date though the card's
    // width and font are the same.
    m_elided = {};
    // Not what is drawn: paintEvent takes the title from m_entry. The text marks the card as
    // filled for the test above.
    setText(entry.title);
    setAccessibleName(entry.title);
    setAccessibleDescription(projects::modeBadge(entry.mode) + QLatin1Char(' ') + entry.date);
    update();
}

int ProjectCard::heightForWidth(int width) const
{
    // The ratio is width to height: at 0.8, for example, a card 200 wide would be 250 high.
    return qRound(width / projects::kGridCellRatio);
}

QSize ProjectCard::sizeHint() const
{
    return {projects::kGridMaxCell, heightForWidth(projects::kGridMaxCell)};
}

void ProjectCard::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeDelete();
}

void ProjectCard::placeDelete()
{
    const bool compact = isCompact();
    const int side = compact ? 24 : 28;
    // The glyph is drawn anew only when the compact state flips, not at each step of a resize. The
    // null test covers the first call, when m_compactIcon may already agree with the width.
    if (m_delete->icon().isNull() || compact != m_compactIcon) {
        m_compactIcon = compact;
        m_delete->setIcon(glyphIcon(Glyph::deleteBin, Qt::white, compact ? 12 : 14));
        m_delete->setIconSize(QSize(compact ? 12 : 14, compact ? 12 : 14));
    }
    m_delete->setFixedSize(side, side);
    // Six pixels from the top and right edges: a card 160 wide puts the 28 pixel button at x =
    // 126, one 140 wide the 24 pixel button at x = 110.
    m_delete->move(width() - 6 - side, 6);
}

namespace {

// What the card shows besides its title and date: the glass panel, the tint of its upper part
// with the thumbnail icon, and the mode badge without its text.
struct CardLook {
    QRectF box;
    QRectF upper;
    QRectF pill;
    // Secondary colour for auto mode, primary otherwise; it fills the badge and starts the tint.
    QColor tone;
    projects::Thumbnail thumbnail;
    bool autoMode;
    bool hovered;
    bool compact;
};

// The result is shared between cards, so whatever is read here and can differ from card to card
// must be part of the key built in paintEvent, or a card would show another one's picture.
void paintCardBackground(QPainter &p, const CardLook &look, const AnimeColorScheme &s, qreal dpr)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(look.box, 16, 16);
    // Hovering changes the outline alone, from alpha 26 to 60.
    p.setPen(QPen(QColor(255, 255, 255, look.hovered ? 60 : 26), 1));
    p.setBrush(s.glassBg);
    p.drawPath(shape);

    // The tint is a plain rectangle; the clip gives it the panel's round corners. Restoring drops
    // the clip before the icon and the badge are drawn.
    p.save();
    p.setClipPath(shape);
    QLinearGradient tint(look.upper.topLeft(), look.upper.bottomRight());
    tint.setColorAt(0, withAlphaF(look.tone, 0.25));
    tint.setColorAt(1, withAlphaF(s.secondary, 0.15));
    p.fillRect(look.upper, tint);
    p.restore();
    const int icon = look.compact ? 32 : 48;
    p.drawPixmap(QPointF(look.upper.center().x() - icon / 2.0, look.upper.center().y() - icon / 2.0),
                 glyphPixmap(thumbnailGlyph(look.thumbnail), QColor(255, 255, 255, 150), icon, dpr));

    const int badgeIcon = look.compact ? 10 : 12;
    p.setPen(Qt::NoPen);
    p.setBrush(look.tone);
    p.drawRoundedRect(look.pill, look.pill.height() / 2, look.pill.height() / 2);
    p.drawPixmap(QPointF(look.pill.left() + 6, look.pill.center().y() - badgeIcon / 2.0),
                 glyphPixmap(look.autoMode ? Glyph::book : Glyph::brush, Qt::white, badgeIcon, dpr));
}

} // namespace

void ProjectCard::paintEvent(QPaintEvent *)
{
    const AnimeColorScheme s = ui::themeColors();
    const bool compact = isCompact();
    const QColor tone = m_entry.isAutoMode() ? s.secondary : s.primary;
    // Half a pixel in, so that the outline's one pixel pen covers whole pixels: at a width of 200
    // its edges lie at 0.5 and 199.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    const QFont base = font();
    QFont title = base;
    title.setPointSize(compact ? 11 : 14);
    title.setWeight(QFont::DemiBold);
    QFont date = base;
    date.setPointSize(compact ? 9 : 11);
    const QFontMetrics tm(title);
    const QFontMetrics dm(date);
    const int pad = compact ? 8 : 12;
    // Two lines of text with padding above and below; the tinted part gets the rest, and nothing
    // when the card is too short for both.
    const int lower = tm.height() + dm.height() + 2 * pad;
    const QRectF upper(box.left(), box.top(), box.width(), std::max(0.0, box.height() - lower));

    QFont badge = base;
    badge.setPixelSize(compact ? 8 : 10);
    badge.setWeight(QFont::DemiBold);
    const QString label = projects::modeBadge(m_entry.mode);
    const QFontMetrics bm(badge);
    const int badgeIcon = compact ? 10 : 12;
    // Margin, icon, gap, label, margin: a label 30 pixels wide on a full-size card gives 6 + 12 +
    // 3 + 30 + 7 = 58.
    const QRectF pill(box.left() + 6, box.top() + 6, 6 + badgeIcon + 3 + bm.horizontalAdvance(label) + 7,
                      std::max(badgeIcon, bm.height()) + 6);

    // The panel, the tint and the badge are the same for every card of a size, mode and theme: they
    // come from a picture painted once; the texts are drawn on it.
    const CardLook look{box, upper, pill, tone, m_entry.thumbnail, m_entry.isAutoMode(), underMouse(), compact};
    const qreal dpr = devicePixelRatioF();
    // Holds what the picture depends on besides size and ratio, which are passed on their own.
    // Compact is left out because it follows from the width. Mode and hover are two digits side by
    // side, so an auto mode card without the pointer has "10".
    QByteArray key = "projectCard|";
    for (const QColor &c : {s.glassBg, tone, s.secondary})
        key += QByteArray::number(c.rgba(), 16) + ',';
    key += QByteArray::number(int(look.thumbnail)) + ',' + QByteArray::number(look.autoMode) +
           QByteArray::number(look.hovered) + ',' + QByteArray::number(lower) + ',' + QByteArray::number(pill.width()) +
           'x' + QByteArray::number(pill.height());
    QPainter p(this);
    p.drawPixmap(0, 0,
                 ui::cachedPicture(key, size(), dpr, [&](QPainter &into) { paintCardBackground(into, look, s, dpr); }));

    // The lower part: the title and the date, each one line.
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF text(box.left() + pad, upper.bottom() + pad, box.width() - 2 * pad, lower - 2 * pad);
    // Cut once for a width and font, not at every paint.
    if (m_elided.width != int(text.width()) || m_elided.font != base) {
        m_elided = {int(text.width()), base, tm.elidedText(m_entry.title, Qt::ElideRight, int(text.width())),
                    dm.elidedText(m_entry.date, Qt::ElideRight, int(text.width()))};
    }
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(text.left(), text.top(), text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_elided.title);
    p.setFont(date);
    p.setPen(QColor(255, 255, 255, 140));
    p.drawText(QRectF(text.left(), text.top() + tm.height(), text.width(), dm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_elided.date);

    // The badge's text, on the card colour 6 pixels in.
    p.setFont(badge);
    p.setPen(Qt::white);
    // Starts behind the badge's icon, 6 + 12 + 3 = 21 pixels into a full-size pill; the label's
    // width was counted into the pill above.
    p.drawText(QRectF(pill.left() + 6 + badgeIcon + 3, pill.top(), pill.width(), pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, label);
}

} // namespace orv
