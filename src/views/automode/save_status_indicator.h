#pragma once

#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace orv {

class AutoModeProject;
class BusyIndicator;

// "保存中..." with a spinner while a save runs; after each save that ended well a green cloud
// tick that fades out once over two seconds; nothing while changes wait.
class SaveStatusIndicator : public QWidget {
    Q_OBJECT
public:
    explicit SaveStatusIndicator(QWidget *parent = nullptr);
    void setProject(const AutoModeProject &project);
    enum class State { hidden, saving, saved };
    State state() const { return m_state; }
    // Times the tick has started to fade.
    int fadeCount() const { return m_fades; }
    qreal tickOpacity() const;

private:
    void setState(State state);

    State m_state = State::hidden;
    bool m_first = true;
    int m_fades = 0;
    QWidget *m_saving;
    BusyIndicator *m_spinner;
    // Painted with its own opacity: a graphics effect inside a fading page is not drawn right.
    class Tick;
    Tick *m_tick;
    QVariantAnimation *m_fade;
};

} // namespace orv
