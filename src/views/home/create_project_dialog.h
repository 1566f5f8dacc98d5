#pragma once

#include "views/kit/overlay_dialog.h"

class QAbstractButton;
class QLineEdit;

namespace orv {

class BusyButton;

// "创建新作品": a name and one of the two modes. It only collects them: the gallery runs the
// creation on "创建作品" (createRequested) and closes the dialog when it succeeded.
class CreateProjectDialog : public OverlayDialog {
    Q_OBJECT
public:
    explicit CreateProjectDialog(QWidget *context);

    QLineEdit *nameField() const { return m_name; }
    BusyButton *createButton() const { return m_create; }
    // "autonomous" (manual) or "script" (auto mode).
    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    void open() override;

Q_SIGNALS:
    // "创建作品" with a name that is not empty (spaces count).
    void createRequested(const QString &name, const QString &mode);

private:
    QLineEdit *m_name;
    BusyButton *m_create;
    QAbstractButton *m_manual;
    QAbstractButton *m_auto;
    QString m_mode;
};

} // namespace orv
