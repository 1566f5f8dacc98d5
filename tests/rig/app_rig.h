#pragma once

#include "context/app_context.h"
#include "support/fake_desktop.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QStringList>

class QWidget;

#include <memory>

namespace orv::test {

// A whole application context for screen tests, installed while it lives: stores in a temporary
// home, the three roles (key "sk-test") and the hosted back end pointed at a loopback fake with
// well-behaved default routes (routeDefaultServices), a fake desktop and short timings. Tests
// script other replies on server() and change timings freely: both go back when the rig goes.
class AppRig {
public:
    // Without `configureRoles` the three roles start empty, as on a new user's machine.
    explicit AppRig(bool configureRoles = true);
    ~AppRig();
    AppRig(const AppRig &) = delete;
    AppRig &operator=(const AppRig &) = delete;

    AppContext &context() { return *m_context; }
    FakeHttpServer &server() { return m_server; }
    FakeDesktop &desktop() { return *m_desktop; }
    const TestEnv &env() const { return m_env; }

    // The log's entries as "LEVEL message | details" (no " | " without details), oldest first.
    QStringList logLines();

    // Ends the context as the application does at quit, and starts a new one on the same home
    // (stores, secrets and the fake services kept). Without `settleFirst` it quits where the work
    // is, as a closed window or a signal does.
    void restart(bool settleFirst = true);

    // Lets detached work run to its end: test::settle, with the controller's saves in flight.
    void settle();
    // The same, then until no fade or slide (an animation of a set length) runs under `root`:
    // for frames that are looked at.
    void settle(QWidget *root);

private:
    void makeContext(std::unique_ptr<SecretStore> secrets);

    // Declared first: the timings return after everything else has gone.
    TimingsScope m_timings;
    TestEnv m_env;
    FakeHttpServer m_server;
    FakeDesktop *m_desktop = nullptr;
    QString m_dataFolder;
    std::unique_ptr<AppContext> m_context;
};

} // namespace orv::test
