#pragma once
// Shared set-up of the auto-mode tests: a private home, the stores, a configuration that points
// every role at the loopback fake server, and a controller that can be restarted on the same files.

#include "context/app_context.h"
#include "platform/box_store.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/http_client.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/secret_store.h"
#include "services/media/heavy_task_runner.h"
#include "support/await.h"
#include "support/context_transport.h"
#include "support/fake_http_server.h"
#include "support/fake_services.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QCoreApplication>
#include <QTest>

namespace orv::test {

struct AutoModeRig {
    // First, so the timings are back to their values after everything else has gone.
    TimingsScope timingsScope;
    TestEnv env;
    FakeHttpServer server;
    QString storeDir = env.makeDir(QStringLiteral("store"));
    std::unique_ptr<Preferences> prefs =
        std::make_unique<Preferences>(env.makeDir(QStringLiteral("prefs")) + QStringLiteral("/p.sqlite"));
    std::unique_ptr<BoxStore> boxes = std::make_unique<BoxStore>(storeDir);
    MemorySecretStore secrets;
    std::unique_ptr<ApiConfigManager> config = std::make_unique<ApiConfigManager>(*prefs, secrets, contextTransport());
    QHash<QString, QString> templates;
    std::unique_ptr<AutoModeProvider> provider;

    AutoModeRig()
    {
        timings().autoModePollInterval = std::chrono::milliseconds(10);
        timings().autoModePollMaxAttempts = 40;
        timings().batchPoolTimeout = std::chrono::milliseconds(60000);
        timings().downloadStall = std::chrono::milliseconds(30000);
        setKeys(true);
        makeProvider();
    }
    ~AutoModeRig() { shutdown(); }

    void setKeys(bool on) { pointRolesAt(*config, server, on ? QStringLiteral("sk-test") : QString()); }

    void makeProvider()
    {
        provider = std::make_unique<AutoModeProvider>(
            *boxes, *prefs, *config, AppContext::current().http(), AppContext::current().heavyTasks(),
            [this](const QString &category) {
                return templates.contains(category) ? std::optional<QString>(templates.value(category)) : std::nullopt;
            });
        // A listener, as the screen would register one.
        QObject::connect(provider.get(), &AutoModeProvider::changed, provider.get(), [] {});
    }

    // Lets detached saves end before the test looks at the store.
    void settle()
    {
        AutoModeProvider *p = provider.get();
        test::settle([p] { return p && p->savesInFlight() > 0; });
    }

    void shutdown()
    {
        settle();
        provider.reset();
        boxes->waitForWrites();
    }

    // A new controller on a reopened box store, as after a restart of the application.
    void restart()
    {
        shutdown();
        boxes.reset();
        boxes = std::make_unique<BoxStore>(storeDir);
        makeProvider();
        await(provider->initialize());
    }

    Box *box() { return await(boxes->openBox(QStringLiteral("lumora_auto_mode_v2"))); }
};

} // namespace orv::test
