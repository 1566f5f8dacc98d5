#pragma once

#include <QColor>
#include <QWidget>

namespace orv {

// Plain text in a colour its caller chooses, wrapped over as many lines as it needs or cut with
// an ellipsis after a number of lines (error details, banners). Never rich text; an outside text
// is cut to the bound a label shows (shownText).
class TintedText : public QWidget {
    Q_OBJECT
public:
    explicit TintedText(const QString &text = {}, const QColor &color = Qt::white, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // 0: as many lines as needed.
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    void setPointSizeDelta(qreal delta);
    void setBold(bool bold);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The lines as laid out at a width, the last one elided when lines are cut.
    QStringList linesAt(int width) const;

    QString m_text;
    QColor m_color;
    int m_maxLines = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace orv
