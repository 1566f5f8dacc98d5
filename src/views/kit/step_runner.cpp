#include "views/kit/step_runner.h"

namespace orv::ui {

StepRunner::StepRunner(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &StepRunner::next);
}

void StepRunner::next()
{
    if (m_next >= m_steps.size()) {
        m_timer.stop();
        deleteLater();
        return;
    }
    // A copy: the step may add others, which moves the list.
    const std::function<void()> step = m_steps[m_next++];
    step();
}

} // namespace orv::ui
