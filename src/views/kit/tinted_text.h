#pragma once

#include <QColor>
#include <QWidget>

namespace orv {

// Plain text in a colour its caller chooses, wrapped over as many lines as it needs or cut with
// an ellipsis after a number of lines (error details, banners); a cut text is read whole in its
// tooltip. Never rich text; an outside text is cut to the bound a label shows (shownText).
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
    // Whether the lines shown at the current width leave part of the text out.
    bool isCut() const { return m_cut; }
    void setAlignment(Qt::Alignment alignment);
    void setPointSizeDelta(qreal delta);
    void setBold(bool bold);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The lines as laid out at a width, the last one elided when lines are cut (then `cut` is set).
    QStringList linesAt(int width, bool *cut = nullptr) const;
    void refreshCut();

    QString m_text;
    QColor m_color;
    int m_maxLines = 0;
    bool m_cut = false;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace orv
