#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

namespace orv {

// A stack of full-size pages above a home page. The page on top is shown; pages beneath keep
// their state. Pushed pages fade in, closed pages fade out and are deleted.
class PageNavigator : public QWidget {
    Q_OBJECT
public:
    explicit PageNavigator(QWidget *home, QWidget *parent = nullptr);
    ~PageNavigator() override;

    // The navigator a widget is shown in, or nullptr.
    static PageNavigator *of(const QWidget *widget);

    // Takes ownership of the page and shows it above the current one.
    void push(QWidget *page, std::optional<std::chrono::milliseconds> fade = std::nullopt);
    // Pushes and waits until that page has been closed.
    QCoro::Task<> pushAndWait(QWidget *page, std::optional<std::chrono::milliseconds> fade = std::nullopt);
    // Closes the page on top (never the home page); false when only the home page is left.
    bool pop();
    // Closes the given page and every page above it.
    bool close(QWidget *page);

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

private:
    void fade(QWidget *page, bool in, std::chrono::milliseconds duration);
    void closeTop();

    QPointer<QWidget> m_home;
    QList<QPointer<QWidget>> m_pages;
};

} // namespace orv
