#pragma once

#include "views/automode/step_view.h"

#include <QCoroTask>

class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orv {

class AccentButton;
class BusyIndicator;
class CharacterPanel;
class ContentBubble;
class ErrorCard;
class LayoutPanel;

// The guided conversation of the script, character and layout steps: a scrolling column of the
// welcome, the script, the step's panel, its failure and progress, and the way forward. Its
// cards are made once and shown, hidden or updated on every render.
class ConversationView : public StepView {
    Q_OBJECT
public:
    explicit ConversationView(AutoModeScreen &screen, QWidget *parent = nullptr);
    void render(const AutoModeProject &project) override;

    CharacterPanel *characterPanel() const { return m_characters; }
    LayoutPanel *layoutPanel() const { return m_layout; }

private:
    QCoro::Task<> pressContinue();
    // Redoes the step from what is stored; `button` is busy meanwhile.
    QCoro::Task<> retry(AccentButton *button);

    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QFrame *m_welcome;
    ContentBubble *m_script;
    CharacterPanel *m_characters = nullptr;
    LayoutPanel *m_layout = nullptr;
    ContentBubble *m_rawLayout;
    ErrorCard *m_error;
    QFrame *m_progress;
    BusyIndicator *m_progressSpinner;
    QLabel *m_progressText;
    AccentButton *m_continue;
    AccentButton *m_retry;
    AccentButton *m_retryLayout;
};

} // namespace orv
