#pragma once

#include "views/kit/overlay_dialog.h"

class QPushButton;

namespace orv {

class PlainLabel;

// "Are you sure?" before a destructive action: a title, a message, "取消" and a confirming button.
class ConfirmDialog : public OverlayDialog {
    Q_OBJECT
public:
    ConfirmDialog(QWidget *context, const QString &title, const QString &message, const QString &confirmText,
                  bool destructive = true);

    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

private:
    void restyleButtons();

    bool m_destructive;
    PlainLabel *m_title;
    PlainLabel *m_message;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};

// Asks and waits for the answer without a nested event loop; true when confirmed. Closing the
// dialog any other way (barrier, Escape, its window going) counts as "取消".
QCoro::Task<bool> confirm(QWidget *context, QString title, QString message, QString confirmText,
                          bool destructive = true);

} // namespace orv
