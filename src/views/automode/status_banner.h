#pragma once

#include "logic/auto_mode_view_rules.h"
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

// The centred notice of a step without shots: a large faint glyph above "暂无场景". Its parts are
// named <name>, <name>Icon and <name>Text.
QWidget *noScenesNotice(Glyph glyph, const QString &name, const QWidget *ref);

// A step's banner: green when all is done, red when shots failed, else the step's own colour and
// glyph with light text.
void showStepBanner(StatusBanner *banner, const automode::Banner &b, const QColor &stepColor, Glyph stepGlyph,
                    const QColor &progressText);

} // namespace orv
