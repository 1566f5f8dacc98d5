#pragma once

#include "views/kit/icons.h"
#include "views/kit/tinted_box.h"

class QLabel;

namespace orv {

class TintedText;

// The status line above a step's list of shots: a box tinted with the banner's colour, its icon
// and its text. Setting what is already shown changes nothing.
class StatusBanner : public TintedBox {
    Q_OBJECT
public:
    explicit StatusBanner(QWidget *parent = nullptr);

    void setBanner(const QColor &color, Glyph glyph, const QString &text, const QColor &textColor, bool bold);
    QString text() const;
    QColor textColor() const;
    Glyph glyph() const { return m_glyph; }

private:
    QLabel *m_icon;
    TintedText *m_text;
    Glyph m_glyph = Glyph::info;
    QColor m_iconColor;
};

} // namespace orv
