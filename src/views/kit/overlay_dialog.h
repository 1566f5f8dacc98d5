#pragma once

#include <QColor>
#include <QCoroTask>
#include <QDialog>

class QFrame;
class QVBoxLayout;

namespace orv {

// A modal dialog drawn inside its window over a translucent barrier, as the screens expect
// (the barrier covers the whole window; a click on it closes the dialog when allowed).
// open() it and co_await awaitDialog(): no nested event loop. Its window title (setWindowTitle, the
// title it shows) is what a screen reader announces: being no window, it is its accessible name.
// While it is the top dialog shown on its window, the window's other content is disabled, so Tab
// stays inside the dialog and neither keys, pointer nor a screen reader reach what lies beneath;
// when it closes, that content is enabled again and the focus goes back where it was.
class OverlayDialog : public QDialog {
    Q_OBJECT
public:
    explicit OverlayDialog(QWidget *context, QColor barrier = QColor(0, 0, 0, 0x8A));
    ~OverlayDialog() override;

    // The card that holds the content; add widgets to panelLayout().
    QFrame *panel() const { return m_panel; }
    QVBoxLayout *panelLayout() const { return m_panelLayout; }

    void setBarrierDismissible(bool dismissible) { m_barrierDismissible = dismissible; }
    bool barrierDismissible() const { return m_barrierDismissible; }
    // Without a background the panel is only a frame for its content (the image viewer).
    void setPanelBackground(bool on);
    // Margin between the window's edges and the panel; a filling panel takes all the rest.
    void setEdgeMargin(int margin);
    void setPanelFills(bool fills);
    void setPanelWidth(int width);

    void open() override;
    // Closes as cancelled unless the dialog may not be dismissed; true when it closed.
    bool dismiss();

    // The top shown in-window dialog of a window, or nullptr.
    static OverlayDialog *topIn(QWidget *window);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_barrier;
    bool m_barrierDismissible = true;
    QFrame *m_panel;
    QVBoxLayout *m_outer;
    QVBoxLayout *m_panelLayout;
};

// Opens the dialog if it is not shown yet and waits until it finishes; gives its result code.
// A dialog destroyed before it finishes (its window went) counts as rejected.
QCoro::Task<int> awaitDialog(OverlayDialog *dialog);

} // namespace orv
