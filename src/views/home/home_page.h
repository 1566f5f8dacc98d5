#pragma once

#include "services/app/app_version.h"
#include "views/kit/gradient_background.h"

#include <QCoroTask>

namespace orv {

class AppContext;

// The landing page. When first shown it writes the start-up entries and the state of the three
// service roles to the log, and a moment later offers a newer published version in a dialog.
class HomePage : public GradientBackground {
    Q_OBJECT
public:
    // Uses the context's log, provider configuration and update service.
    explicit HomePage(AppContext &context, QWidget *parent = nullptr);

Q_SIGNALS:
    // The update check has ended (with or without a dialog); for tests and start-up timing.
    void updateCheckFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _checkApiConfig();
    QCoro::Task<> _checkForUpdate();
    QCoro::Task<> _showUpdateDialog(AppVersion version);

    AppContext &m_context;
    bool m_started = false;
};

} // namespace orv
