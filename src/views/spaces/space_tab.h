#pragma once

#include "views/kit/icons.h"

#include <QAbstractButton>

namespace orv {

// One tab of the materials pages: its glyph and label (side by side, or the glyph above), marked
// by the theme's primary-to-secondary gradient while checked, white when checked, dimmed else.
class SpaceTab : public QAbstractButton {
    Q_OBJECT
public:
    SpaceTab(Glyph glyph, const QString &text, bool stacked, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    bool m_stacked;
};

} // namespace orv
