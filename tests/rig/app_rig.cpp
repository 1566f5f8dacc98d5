/*
 * Builds an application context on a temporary folder and a loopback server, and lets running work
 * finish before tearing it down. Construction shortens the timings, makes the context, adds the
 * default routes and then, if asked, points the roles at the server. A restart replaces the
 * context and its fake desktop, while the server and the home stay and the secrets are copied
 * over; routes and roles are not set up again.
 */
#include "rig/app_rig.h"

#include "services/app/log_service.h"
#include "services/app/supabase_client.h"
#include "services/app/update_service.h"
#include "services/automode/auto_mode_provider.h"
#include "support/await.h"
#include "support/fake_services.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace orv::test {

namespace {

void shortenTimings()
{
    using std::chrono::milliseconds;
    Timings &t = timings();
    t.textSaveDebounce = milliseconds(50);
    t.videoPollInitial = milliseconds(50);
    t.videoPollMax = milliseconds(200);
    t.videoPollNearDone = milliseconds(50);
    t.autoModePollInterval = milliseconds(10);
    // At the 10 ms interval above, 40 attempts span about 400 ms of waits.
    t.autoModePollMaxAttempts = 40;
    t.batchPoolTimeout = milliseconds(60000);
    t.updateCheckDelay = milliseconds(60);
    t.themeFade = milliseconds(20);
    t.downloadStall = milliseconds(30000);
    t.pageFade = milliseconds(30);
    t.galleryFade = milliseconds(30);
    t.landingEntrance = milliseconds(60);
    t.toastFade = milliseconds(10);
    t.viewerCopyDelay = milliseconds(10);
    t.mediaSaveDelay = milliseconds(60);
    t.mediaAutoSaveDelay = milliseconds(20);
    t.mediaSaveStep = milliseconds(1);
    t.geminiPauseBeforeEncode = milliseconds(0);
    t.geminiPauseAroundBody = milliseconds(0);
    t.geminiPauseAfterImage = milliseconds(0);
    t.panelCrossFade = milliseconds(30);
    t.storyRetryBase = milliseconds(20);
    t.noScriptNotice = milliseconds(200);
    t.noScriptNoticeFade = milliseconds(30);
    t.imageMenuDelay = milliseconds(10);
}

} // namespace

AppRig::AppRig(bool configureRoles)
{
    // Comes before the context is built, so that a service reading a timing in its constructor
    // gets the short one.
    shortenTimings();
    m_dataFolder = m_env.makeDir(QStringLiteral("data"));
    makeContext(std::make_unique<MemorySecretStore>());
    routeDefaultServices(m_server);
    if (configureRoles)
        pointRolesAt(m_context->apiConfig(), m_server, QStringLiteral("sk-test"));
}

void AppRig::makeContext(std::unique_ptr<SecretStore> secrets)
{
    AppContextOptions options;
    options.dataFolder = m_dataFolder;
    options.documentsFolder = m_env.documents();
    options.secrets = std::move(secrets);
    auto desktop = std::make_unique<FakeDesktop>();
    // Ownership moves into the options below, so a plain pointer is kept here. Each restart
    // replaces it: call desktop() again afterwards.
    m_desktop = desktop.get();
    options.desktop = std::move(desktop);
    m_context = std::make_unique<AppContext>(std::move(options));
    m_context->install();
    m_context->backend().initialize(m_server.baseUrl(), QStringLiteral("anon-test"));
    m_context->updates().allowPlainHttpOnLoopbackForTests(true);
}

void AppRig::restart(bool settleFirst)
{
    if (settleFirst)
        settle();
    // The keys live outside the stores, in the system's credential store: they survive too.
    auto kept = std::make_unique<MemorySecretStore>();
    const auto values = static_cast<MemorySecretStore &>(m_context->secrets()).values();
    for (auto it = values.begin(); it != values.end(); ++it)
        await(kept->write(it.key(), it.value()));
    m_context->finishWrites();
    // The old context must be gone before the new one opens the same folder; assigning over it
    // would build the new one first.
    m_context.reset();
    makeContext(std::move(kept));
}

AppRig::~AppRig()
{
    settle();
    m_context.reset();
}

QStringList AppRig::logLines()
{
    QStringList out;
    for (const LogEntry &e : m_context->log().logs())
        out << e.level + QLatin1Char(' ') + e.message + (e.details ? QStringLiteral(" | ") + *e.details : QString());
    return out;
}

void AppRig::settle()
{
    AutoModeProvider &autoMode = m_context->autoMode();
    // The qualifier is needed: inside the class, plain settle names the members.
    test::settle([&autoMode] { return autoMode.savesInFlight() > 0; });
}

void AppRig::settle(QWidget *root)
{
    settle();
    // An endless animation reports a total duration of -1 and is left out, or a looping one would
    // hold the wait until it aborts after 30 s.
    const auto animating = [root] {
        const auto animations = root->findChildren<QAbstractAnimation *>();
        return std::any_of(animations.begin(), animations.end(), [](const QAbstractAnimation *a) {
            return a->state() == QAbstractAnimation::Running && a->totalDuration() >= 0;
        });
    };
    if (!QTest::qWaitFor([&] { return !animating(); }, 30000))
        qFatal("AppRig::settle: an animation still runs after 30 s");
    // The end of an animation can start new work, so detached work is drained once more.
    settle();
}

} // namespace orv::test
