#pragma once

#include <QObject>

#include <functional>

namespace orv {

// Folds the change notifications of one event-loop turn into one render: the first request of a
// turn queues one call at the end of the turn, later ones in that turn do nothing. A request made
// while rendering queues one more render. A screen keeps one as a member and connects every
// service's changed() to request().
class RefreshCoalescer : public QObject {
    Q_OBJECT
public:
    explicit RefreshCoalescer(std::function<void()> render, QObject *parent = nullptr);

    bool isPending() const { return m_pending; }

public Q_SLOTS:
    void request();

private:
    void run();

    std::function<void()> m_render;
    bool m_pending = false;
};

} // namespace orv
