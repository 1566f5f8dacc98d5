#pragma once

#include "services/app/app_version.h"
#include "views/kit/overlay_dialog.h"

class QPushButton;

namespace orv {

class PlainLabel;

// Offers a newer published version. A forced version can only be taken: no close button, no
// "稍后更新", and the barrier does not close it. Accepted means "立即更新".
class UpdateDialog : public OverlayDialog {
    Q_OBJECT
public:
    UpdateDialog(QWidget *context, const AppVersion &version);

    QPushButton *updateButton() const { return m_update; }
    QPushButton *laterButton() const { return m_later; }
    // Offered again after a failed download: says why, above the way on.
    void showFailure(const QString &text);
    PlainLabel *failureLine() const { return m_failure; }

private:
    QPushButton *m_update;
    QPushButton *m_later = nullptr;
    PlainLabel *m_failure;
};

// The dialog shown while the package downloads; it cannot be dismissed.
class UpdateProgressDialog : public OverlayDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget *context);
};

} // namespace orv
