#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace orv {

namespace ui {
class StepRunner;
}

// A stack of full-size pages above a home page. The page on top is shown; pages beneath keep
// their state. Pushed pages fade in, closed pages fade out and are deleted. Escape and the mouse's
// back button close the window's top in-window dialog when there is one (unless it may not be
// dismissed), else ask to leave the top page (requestPop).
class PageNavigator : public QWidget {
    Q_OBJECT
public:
    explicit PageNavigator(QWidget *home, QWidget *parent = nullptr);
    ~PageNavigator() override;

    // The navigator a widget is shown in, or nullptr.
    static PageNavigator *of(const QWidget *widget);
    // Adds the steps that make the buffer a fade of a page of `size` draws into and touch its
    // memory, a band of rows a step: the first fade of a process otherwise faults in its pages
    // (4 MB for a window of 1280 by 800) in its first frames.
    static void prepareFade(QSize size, qreal devicePixelRatio, ui::StepRunner &steps);

    // Takes ownership of the page and shows it above the current one.
    void push(QWidget *page, std::optional<std::chrono::milliseconds> fade = std::nullopt);
    // Pushes the page `make` builds for an opener's action, unless the page this opener last
    // pushed for `action` is on top or still fading in: two quick presses open one page. The
    // page pushed, or nullptr when refused (nothing is built then).
    QWidget *pushOnce(const QObject *opener, const QString &action, const std::function<QWidget *()> &make,
                      std::optional<std::chrono::milliseconds> fade = std::nullopt);
    // Closes the page on top (never the home page); false when only the home page is left.
    bool pop();
    // Closes the given page and every page above it.
    bool close(QWidget *page);
    // The user's request to leave the top page: a page that is a LeaveGuard is asked first. True
    // when the page closed; false when it held back, was no longer on top, or only home is left.
    QCoro::Task<bool> requestPop();

    QWidget *home() const { return m_home; }
    QWidget *top() const;
    int depth() const { return int(m_pages.size()); }
    QList<QWidget *> pages() const;

Q_SIGNALS:
    void pushed(QWidget *page);
    // The page is still alive when this is emitted; it is deleted after its fade.
    void closed(QWidget *page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Escape or back: true when something took it (a dialog, or a page asked to leave).
    bool goBack();
    void fade(QWidget *page, bool in, std::chrono::milliseconds duration);
    void closeTop();

    // Who pushed a page through pushOnce, and whether it is still fading in.
    struct Origin {
        QPointer<const QObject> opener;
        QString action;
        bool arriving = true;
    };

    QPointer<QWidget> m_home;
    QList<QPointer<QWidget>> m_pages;
    QHash<const QWidget *, Origin> m_origins;
    // The page whose LeaveGuard is being asked; repeated requests meanwhile are dropped.
    QPointer<QWidget> m_asking;
};

} // namespace orv
