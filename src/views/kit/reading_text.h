#pragma once

#include <QTextEdit>

namespace orv {

// A long plain text shown whole, with airy lines, that the user can select and copy (through
// the usual context menu) but not edit. As tall as its text at the width it is given.
class ReadingText : public QTextEdit {
    Q_OBJECT
public:
    // lineHeight: the line's height as a share of the font's (1.6 gives 160%).
    explicit ReadingText(qreal lineHeight = 1.6, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyLineHeight();

    QString m_text;
    qreal m_lineHeight;
    int m_laidOutWidth = -1;
    // Layouts ask often; a long text is laid out once per width.
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

} // namespace orv
