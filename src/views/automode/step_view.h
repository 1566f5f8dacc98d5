#pragma once

#include <QWidget>

namespace orv {

class AutoModeProject;
class AutoModeScreen;

// The content of the auto-mode screen for one step. Made afresh when the step changes; render()
// brings it up to date in place on every notification of the controller.
class StepView : public QWidget {
    Q_OBJECT
public:
    explicit StepView(AutoModeScreen &screen, QWidget *parent = nullptr) : QWidget(parent), m_screen(screen) {}
    virtual void render(const AutoModeProject &project) = 0;

protected:
    AutoModeScreen &screen() { return m_screen; }

private:
    AutoModeScreen &m_screen;
};

} // namespace orv
