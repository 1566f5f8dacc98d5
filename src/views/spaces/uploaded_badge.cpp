/*
 * Lays out a small icon-and-text row from plain widgets and paints the rounded background behind
 * it, reading the colour at each paint so that a theme change needs only a repaint.
 */
#include "views/spaces/uploaded_badge.h"

#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/theme_styler.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace orv {

UploadedBadge::UploadedBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"uploadedBadge"_s);
    setAccessibleName(u"已上传"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 8, 2);
    row->setSpacing(4);
    row->addWidget(glyphLabel(Glyph::cloudDone, Qt::white, 12, this));
    auto *text = new PlainLabel(u"已上传"_s);
    QFont f = text->font();
    f.setPixelSize(11);
    text->setFont(f);
    row->addWidget(text);
    ui::repaintOnThemeChange(this);
}

void UploadedBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlphaF(ui::themeColors().primary, 0.9));
    // A radius of half the height makes both ends full semicircles: a badge 20 px high gets 10.
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
}

} // namespace orv
