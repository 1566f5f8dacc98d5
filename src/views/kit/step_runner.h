#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace orv::ui {

// Runs its steps in order, each in an event-loop turn of its own, while its parent lives, and
// then deletes itself; a step may add further steps. For work that may wait but must not hold a
// turn for long.
class StepRunner : public QObject {
public:
    explicit StepRunner(QObject *parent);

    void add(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    void start() { m_timer.start(); }

private:
    void next();

    QTimer m_timer;
    std::vector<std::function<void()>> m_steps;
    std::size_t m_next = 0;
};

} // namespace orv::ui
