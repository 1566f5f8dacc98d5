#pragma once

#include <QAbstractButton>
#include <QColor>

namespace orv {

// One line of the template dialog's list: a check mark, the name in the accent colour and a faint
// accent background when it is the selection, an empty circle otherwise. Long names end in "…".
class TemplateRow : public QAbstractButton {
    Q_OBJECT
public:
    TemplateRow(const QString &text, const QColor &accent, QWidget *parent = nullptr);

    void setName(const QString &text);
    void setHighlighted(bool on);
    void setAccent(const QColor &accent);
    bool isHighlighted() const { return m_highlighted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_accent;
    bool m_highlighted = false;
};

} // namespace orv
