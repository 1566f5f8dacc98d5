#pragma once

#include <QColor>
#include <QWidget>

namespace orv {

// One line of plain text in a colour its caller chooses (the sheet gives every label the one
// text colour, so a caller's own colour is painted).
class TintedLabel : public QWidget {
    Q_OBJECT
public:
    explicit TintedLabel(const QString &text, const QColor &color, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

} // namespace orv
