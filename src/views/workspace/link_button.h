#pragma once

#include "views/kit/icons.h"

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace orv {

// A flat button of a glyph and a text in one colour its caller chooses (the template choice,
// "参考风格", a card's small text buttons); a faint fill under the pointer. Its accessible name is
// its text.
class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    LinkButton(std::optional<Glyph> glyph, const QString &text, const QColor &color, QWidget *parent = nullptr);
    void setLabel(const QString &text);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setBold(bool bold);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<Glyph> m_glyph;
    QColor m_color;
};

} // namespace orv
