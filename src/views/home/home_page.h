#pragma once

#include "services/app/app_version.h"
#include "views/kit/gradient_background.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace orv {

class ApiConfigManager;
class LogService;

// What the landing page reaches; the process-wide instances unless a test gives others.
struct HomePageServices {
    LogService *log = nullptr;
    ApiConfigManager *config = nullptr;
    std::function<QCoro::Task<std::optional<AppVersion>>()> checkForUpdate;
    std::function<QCoro::Task<>(AppVersion)> downloadAndInstall;

    static HomePageServices instances();
};

// The landing page. When first shown it writes the start-up entries and the state of the three
// service roles to the log, and a moment later offers a newer published version in a dialog.
class HomePage : public GradientBackground {
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr);
    explicit HomePage(HomePageServices services, QWidget *parent = nullptr);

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

    HomePageServices m_services;
    bool m_started = false;
};

} // namespace orv
