#pragma once

#include <QPushButton>

namespace orv {

class BusyIndicator;

// A button that turns busy while its action runs: disabled, a spinner and a busy text.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &text, QWidget *parent = nullptr);

    void setBusy(bool busy, const QString &busyText = {});
    bool isBusy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_idleText;
    bool m_busy = false;
    BusyIndicator *m_spinner;
};

} // namespace orv
