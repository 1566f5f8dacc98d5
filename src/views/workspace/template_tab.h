#pragma once

#include "views/kit/icons.h"

#include <QAbstractButton>
#include <QColor>

namespace orv {

// One tab of the storyboard template dialog: its glyph and name; in its colour with bold text on a
// faint tint of it when it is the current tab, dimmed white with a faint rim otherwise.
class TemplateTab : public QAbstractButton {
    Q_OBJECT
public:
    TemplateTab(const QString &text, Glyph glyph, const QColor &color, QWidget *parent = nullptr);

    void setCurrent(bool on);
    bool isCurrent() const { return m_current; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    QColor m_color;
    bool m_current = false;
};

} // namespace orv
