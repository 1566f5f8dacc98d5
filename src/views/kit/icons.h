#pragma once

#include "models/sidebar_menu.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace orv {

// Line glyphs drawn with the painter, so no icon font has to be installed.
enum class Glyph {
    brokenImage,
    imageNotSupported,
    close,
    copy,
    sparkles,
    rocket,
    update,
    warning,
    palette,
    film,
    photos,
    log,
};

QPixmap glyphPixmap(Glyph glyph, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon glyphIcon(Glyph glyph, const QColor &color, int size);
Glyph glyphFor(SidebarGlyph glyph);

} // namespace orv
