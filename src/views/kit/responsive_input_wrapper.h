#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace orv {

// Keeps a wide row of inputs readable: on desktop windows wider than maxWidth the row is inset
// on both sides by half the excess width of the window.
class ResponsiveInputWrapper : public QWidget {
    Q_OBJECT
public:
    explicit ResponsiveInputWrapper(QWidget *child, int maxWidth = 1600, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    int maxWidth() const { return m_maxWidth; }
    // The current left and right inset.
    int inset() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateInset();

    QWidget *m_child;
    int m_maxWidth;
    QHBoxLayout *m_layout;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace orv
