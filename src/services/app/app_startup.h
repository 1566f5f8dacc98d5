#pragma once

#include <QCoroTask>
#include <QString>

namespace orv {

class EnvFile;

// Start-up of the process before the root window: environment file, hosted back end, box store,
// the six loads side by side and the provider manager.
class AppStartup {
public:
    // The environment file beside the executable.
    static QString envFilePath();

    // Reads the environment file and initialises the hosted back end with its two entries; fails
    // (and the application must stop) when the file, an entry or the initialisation fails.
    static EnvFile loadEnvironment(const QString &path);

    // Box store, the six loads (each printing its own failure), then the provider manager; one
    // guard prints "应用初始化失败" and lets start-up go on.
    static QCoro::Task<> initializeServices(QString boxFolder = {});

    // Configures the provider manager from the provider configuration; never throws.
    static void _initializeApiManager();

    // The update check 3 s after the root is shown; its outcome only reaches the log.
    static void scheduleUpdateCheck();
};

} // namespace orv
