#pragma once

#include <QColor>
#include <QWidget>

namespace orv {

// How a tag is filled: its colour, or a faint tint of it.
enum class TagFill { solid, tinted };

// A small rounded badge (status, kind, count). Colours left invalid follow the theme when it
// paints: the theme's primary colour, and white text on a solid fill or the tag's colour on a
// tint. The text is painted as plain text.
class Tag : public QWidget {
    Q_OBJECT
public:
    explicit Tag(const QString &text = {}, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);
    void setTextColor(const QColor &color);
    void setFill(TagFill fill);
    void setBorder(bool border);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    QColor m_textColor;
    TagFill m_fill = TagFill::solid;
    bool m_border = false;
};

} // namespace orv
