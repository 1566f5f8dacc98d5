#include "views/kit/busy_button.h"

#include "views/kit/busy_indicator.h"
#include "views/kit/style_roles.h"

namespace orv {

BusyButton::BusyButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent), m_idleText(text), m_spinner(new BusyIndicator(16, this))
{
    setObjectName(QStringLiteral("busyButton"));
    m_spinner->setColor(Qt::white);
    m_spinner->setLineWidth(2);
    m_spinner->hide();
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    m_spinner->move(12, (height() - m_spinner->height()) / 2);
}

void BusyButton::setBusy(bool busy, const QString &busyText)
{
    if (busy == m_busy) {
        // Told again on every notification while its work runs: no re-polish for the same state.
        const QString shown = busyText.isEmpty() ? m_idleText : busyText;
        if (busy && text() != shown)
            setText(shown);
        return;
    }
    if (busy)
        m_idleText = text();
    m_busy = busy;
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    setText(busy ? (busyText.isEmpty() ? m_idleText : busyText) : m_idleText);
    // The sheet makes room for the spinner.
    ui::setStyleState(this, "busy", busy);
}

} // namespace orv
