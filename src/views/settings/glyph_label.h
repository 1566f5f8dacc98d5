#pragma once

#include "views/kit/icons.h"

#include <QLabel>

namespace orv {

// A square label showing one glyph in one colour (panel headers, empty states).
class GlyphLabel : public QLabel {
    Q_OBJECT
public:
    GlyphLabel(Glyph glyph, const QColor &color, int size, QWidget *parent = nullptr);

    void setGlyph(Glyph glyph, const QColor &color);

private:
    int m_size;
};

} // namespace orv
