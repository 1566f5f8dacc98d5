#pragma once

#include <QPointer>
#include <QWidget>

class QParallelAnimationGroup;

namespace orv {

// Pages one of which is shown. Changing the page while shown fades the new one in while it
// slides into place from a tenth of the width to the right (easing out), and fades the old one
// out sliding the same tenth to the right (timings().stepViewTransition).
class SlideStack : public QWidget {
    Q_OBJECT
public:
    explicit SlideStack(QWidget *parent = nullptr);
    // Takes ownership; the first page added is shown.
    void addPage(QWidget *page);
    void setCurrent(QWidget *page);
    QWidget *current() const { return m_current; }
    bool isAnimating() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void finish();

    QList<QPointer<QWidget>> m_pages;
    QPointer<QWidget> m_current;
    QPointer<QWidget> m_leaving;
    QPointer<QParallelAnimationGroup> m_animation;
};

} // namespace orv
