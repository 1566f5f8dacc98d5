/*
 * Shows one coloured line of status above a list of shots, and a placeholder for when there are
 * none. showStepBanner turns the kind of an automode::Banner into colours, a glyph and a weight
 * and hands them to setBanner, which updates the box, icon and text in place. The box remembers
 * the last glyph and icon colour so that repeated calls can skip drawing the icon again.
 */
#include "views/automode/status_banner.h"

#include "views/kit/theme_styler.h"
#include "views/kit/tinted_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orv {

namespace {
constexpr int kIconSize = 22;
}

StatusBanner::StatusBanner(QWidget *parent) : TintedBox(Qt::white, parent)
{
    setObjectName(QStringLiteral("statusBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    m_icon = new QLabel;
    m_icon->setObjectName(QStringLiteral("statusBannerIcon"));
    m_icon->setFixedSize(kIconSize, kIconSize);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_text = new TintedText;
    m_text->setObjectName(QStringLiteral("statusBannerText"));
    row->addWidget(m_text, 1, Qt::AlignVCenter);
}

void StatusBanner::setBanner(const QColor &color, Glyph glyph, const QString &text, const QColor &textColor, bool bold)
{
    setColor(color);
    // The pixmap test covers the first call: m_glyph starts as Glyph::info, so the stored values
    // alone do not prove that an icon has been drawn.
    if (glyph != m_glyph || color != m_iconColor || m_icon->pixmap().isNull()) {
        m_glyph = glyph;
        m_iconColor = color;
        m_icon->setPixmap(glyphPixmap(glyph, color, kIconSize, devicePixelRatioF()));
    }
    m_text->setText(text);
    m_text->setColor(textColor);
    // setBold is called only when the present weight, read as DemiBold or not, disagrees with the
    // wish.
    if ((m_text->font().weight() == QFont::DemiBold) != bold)
        m_text->setBold(bold);
    setAccessibleName(text);
}

QString StatusBanner::text() const
{
    return m_text->text();
}

QColor StatusBanner::textColor() const
{
    return m_text->color();
}

void showStepBanner(StatusBanner *banner, const automode::Banner &b, const QColor &stepColor, Glyph stepGlyph,
                    const QColor &progressText)
{
    const StatusColors status = ui::statusColors();
    // Only success is bold. A failure takes two colours, one for box and icon and another for its
    // text; only progress uses the step's own arguments.
    switch (b.kind) {
    case automode::BannerKind::success:
        banner->setBanner(status.complete, Glyph::checkCircle, b.text, status.complete, true);
        return;
    case automode::BannerKind::failure:
        banner->setBanner(status.failure, Glyph::error, b.text, status.failureText, false);
        return;
    case automode::BannerKind::progress:
        banner->setBanner(stepColor, stepGlyph, b.text, progressText, false);
        return;
    }
}

QWidget *noScenesNotice(Glyph glyph, const QString &name, const QWidget *ref)
{
    // Returned without a parent, so the caller owns it until it is put into a layout or given a
    // parent.
    auto *notice = new QWidget;
    notice->setObjectName(name);
    auto *column = new QVBoxLayout(notice);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(12);
    QLabel *icon = glyphLabel(glyph, QColor(255, 255, 255, 77), 64, ref);
    icon->setObjectName(name + QStringLiteral("Icon"));
    column->addWidget(icon);
    auto *text = new TintedText(QStringLiteral("暂无场景"), QColor(255, 255, 255, 128));
    text->setObjectName(name + QStringLiteral("Text"));
    text->setAlignment(Qt::AlignHCenter);
    text->setPointSizeDelta(2);
    column->addWidget(text);
    return notice;
}

} // namespace orv
