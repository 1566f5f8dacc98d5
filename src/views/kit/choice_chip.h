#pragma once

#include <QAbstractButton>

namespace orv {

// A selectable chip (sizes, durations, qualities): filled with the theme's primary colour when
// selected, glass otherwise. Put chips of one choice into an exclusive QButtonGroup.
class ChoiceChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hover = false;
};

} // namespace orv
