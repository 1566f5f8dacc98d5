#include "views/home/project_card.h"

#include "services/app/theme_manager.h"
#include "views/kit/icons.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace orv {

namespace {

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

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
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_entry); });
    ui::repaintOnThemeChange(this);
    placeDelete();
}

void ProjectCard::setEntry(const projects::ProjectEntry &entry)
{
    if (entry == m_entry && !text().isEmpty())
        return;
    m_entry = entry;
    setText(entry.title);
    setAccessibleName(entry.title);
    setAccessibleDescription(projects::modeBadge(entry.mode) + QLatin1Char(' ') + entry.date);
    update();
}

int ProjectCard::heightForWidth(int width) const
{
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
    if (m_delete->icon().isNull() || compact != m_compactIcon) {
        m_compactIcon = compact;
        m_delete->setIcon(glyphIcon(Glyph::deleteBin, Qt::white, compact ? 12 : 14));
        m_delete->setIconSize(QSize(compact ? 12 : 14, compact ? 12 : 14));
    }
    m_delete->setFixedSize(side, side);
    m_delete->move(width() - 6 - side, 6);
}

void ProjectCard::paintEvent(QPaintEvent *)
{
    const AnimeColorScheme s = ui::themeColors();
    const bool compact = isCompact();
    const QColor tone = m_entry.isAutoMode() ? s.secondary : s.primary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 16, 16);
    p.setPen(QPen(QColor(255, 255, 255, underMouse() ? 60 : 26), 1));
    p.setBrush(s.glassBg);
    p.drawPath(shape);

    const QFont base = font();
    QFont title = base;
    title.setPointSize(compact ? 11 : 14);
    title.setWeight(QFont::DemiBold);
    QFont date = base;
    date.setPointSize(compact ? 9 : 11);
    const int pad = compact ? 8 : 12;
    const int lower = QFontMetrics(title).height() + QFontMetrics(date).height() + 2 * pad;

    // The upper part: a diagonal tint with the thumbnail icon in its middle.
    const QRectF upper(box.left(), box.top(), box.width(), std::max(0.0, box.height() - lower));
    p.save();
    p.setClipPath(shape);
    QLinearGradient tint(upper.topLeft(), upper.bottomRight());
    tint.setColorAt(0, withAlpha(tone, 0.25));
    tint.setColorAt(1, withAlpha(s.secondary, 0.15));
    p.fillRect(upper, tint);
    p.restore();
    const int icon = compact ? 32 : 48;
    p.drawPixmap(QPointF(upper.center().x() - icon / 2.0, upper.center().y() - icon / 2.0),
                 glyphPixmap(thumbnailGlyph(m_entry.thumbnail), QColor(255, 255, 255, 150), icon, devicePixelRatioF()));

    // The lower part: the title and the date, each one line.
    const QRectF text(box.left() + pad, upper.bottom() + pad, box.width() - 2 * pad, lower - 2 * pad);
    p.setFont(title);
    p.setPen(Qt::white);
    const QFontMetrics tm(title);
    p.drawText(QRectF(text.left(), text.top(), text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_entry.title, Qt::ElideRight, int(text.width())));
    p.setFont(date);
    p.setPen(QColor(255, 255, 255, 140));
    const QFontMetrics dm(date);
    p.drawText(QRectF(text.left(), text.top() + tm.height(), text.width(), dm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, dm.elidedText(m_entry.date, Qt::ElideRight, int(text.width())));

    // The badge: the mode icon and its text on the card colour, 6 pixels in.
    QFont badge = base;
    badge.setPixelSize(compact ? 8 : 10);
    badge.setWeight(QFont::DemiBold);
    const QString label = projects::modeBadge(m_entry.mode);
    const QFontMetrics bm(badge);
    const int badgeIcon = compact ? 10 : 12;
    const QRectF pill(box.left() + 6, box.top() + 6, 6 + badgeIcon + 3 + bm.horizontalAdvance(label) + 7,
                      std::max(badgeIcon, bm.height()) + 6);
    p.setPen(Qt::NoPen);
    p.setBrush(tone);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    p.drawPixmap(
        QPointF(pill.left() + 6, pill.center().y() - badgeIcon / 2.0),
        glyphPixmap(m_entry.isAutoMode() ? Glyph::book : Glyph::brush, Qt::white, badgeIcon, devicePixelRatioF()));
    p.setFont(badge);
    p.setPen(Qt::white);
    p.drawText(QRectF(pill.left() + 6 + badgeIcon + 3, pill.top(), pill.width(), pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, label);
}

} // namespace orv
