#pragma once

#include "views/kit/overlay_dialog.h"

#include <QStringList>

class QPushButton;

namespace orv {

class PlainLabel;

// The quit's card while it waits for paid answers: how many it waits for, what leaving at once
// loses, and "立即退出". It cannot be dismissed otherwise.
class QuitWaitDialog : public OverlayDialog {
    Q_OBJECT
public:
    explicit QuitWaitDialog(QWidget *context);

    // The answers still under way, by their names; updates the texts in place.
    void setAnswers(const QStringList &answers);
    QPushButton *leaveButton() const { return m_leave; }

private:
    QStringList m_answers;
    PlainLabel *m_title;
    PlainLabel *m_message;
    PlainLabel *m_loss;
    QPushButton *m_leave;
};

} // namespace orv
