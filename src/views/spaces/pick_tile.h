#pragma once

#include "views/kit/icons.h"

#include <QAbstractButton>

namespace orv {

// A dashed area to click when something is still to be chosen (reference images, a start image,
// a material's image): a glyph, a line of text and, when given, a smaller line under it.
class PickTile : public QAbstractButton {
    Q_OBJECT
public:
    PickTile(Glyph glyph, const QString &text, const QString &hint = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    QString m_hint;
};

} // namespace orv
