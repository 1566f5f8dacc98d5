#pragma once

#include <QCoroTask>
#include <QString>

namespace orv {

class AppContext;
class EnvFile;

// Start-up of the process before the root window, on the context's services: environment file,
// hosted back end, the six loads side by side and the provider manager.
class AppStartup {
public:
    // The environment file beside the executable.
    static QString envFilePath();

    // Reads the environment file and initialises the hosted back end with its two entries; fails
    // (and the application must stop) when the file, an entry or the initialisation fails.
    static EnvFile loadEnvironment(AppContext &context, const QString &path);

    // Removes what a killed run left (the keys file's temporary files first, then, on workers
    // beside the loads, stale work folders in the temporary folder and the checked writer's stale
    // temporary files in the folders files are written into); the six loads (each
    // printing its own failure), then the provider manager; one guard prints
    // "应用初始化失败" and lets start-up go on. The context outlives the task.
    static QCoro::Task<> initializeServices(AppContext *context);

    // Configures the provider manager from the provider configuration; never throws.
    static void _initializeApiManager(AppContext &context);

    // The update check 3 s after the root is shown; its outcome only reaches the log.
    static void scheduleUpdateCheck(AppContext &context);
};

} // namespace orv
