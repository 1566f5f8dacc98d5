/*
 * Draws one glyph into a square pixmap; the side is fixed at construction, so setGlyph() changes
 * only glyph and colour.
 */
#include "views/settings/glyph_label.h"

namespace orv {

GlyphLabel::GlyphLabel(Glyph glyph, const QColor &color, int size, QWidget *parent) : QLabel(parent), m_size(size)
{
    setFixedSize(size, size);
    setGlyph(glyph, color);
}

void GlyphLabel::setGlyph(Glyph glyph, const QColor &color)
{
    setPixmap(glyphPixmap(glyph, color, m_size, devicePixelRatioF()));
}

} // namespace orv
