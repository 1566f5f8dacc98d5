// Quitting while a chain of writes runs: a write of the chain starts only when the one before it
// has ended (or when the change queued before it has), and every write is on disk after the quit,
// wherever in the chain the quit came.
#include "models/prompt_template.h"
#include "platform/async.h"
#include "platform/box_store.h"
#include "platform/preferences.h"
#include "platform/quit_signals.h"
#include "platform/store_work.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/navigator_window.h"
#include "rig/space_fixtures.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/settings.h"
#include "services/workspace/prompt_store.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"
#include "support/timings_scope.h"
#include "views/anime_app.h"
#include "views/quit_wait_dialog.h"
#include "views/settings/save_settings_panel.h"
#include "views/spaces/materials_library_widget.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

using namespace orv;
using orv::test::FakeResponse;

namespace {

// A chain of writes a user starts on an open screen, and what each of its writes leaves in the
// preferences: true in memory once that write has started, and on disk once it has landed.
struct Chain {
    std::function<QWidget *(AppContext &)> screen;
    std::function<void(test::AppRig &, test::SpaceWindow &)> start;
    QList<std::function<bool(const Preferences &)>> writes;
};

PromptTemplate scriptTemplate(const QString &id, const QString &name)
{
    PromptTemplate t;
    t.id = id;
    t.name = name;
    t.content = name + QStringLiteral("的内容");
    return t;
}

bool storedTemplatesName(const Preferences &prefs, const QString &name)
{
    return prefs.getString(settings::promptTemplates.name()).value_or(QString()).contains(name);
}

void press(test::SpaceWindow &w, const QString &name)
{
    auto *button = w.find<QAbstractButton>(name);
    QVERIFY2(button, qPrintable(name));
    QTRY_VERIFY(button->isVisible() && !button->size().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
}

const QMap<QString, Chain> &chains()
{
    static const QMap<QString, Chain> all{
        {QStringLiteral("save settings"),
         {[](AppContext &app) -> QWidget * { return new SaveSettingsPanel(app); },
          [](test::AppRig &rig, test::SpaceWindow &w) {
              press(w, QStringLiteral("videoAutoSaveSwitch"));
              rig.desktop().setNextFolder(QStringLiteral("/srv/images"));
              press(w, QStringLiteral("imageFolderRow"));
              QTRY_COMPARE(w.find<QAbstractButton>(QStringLiteral("imageFolderRow"))->text(),
                           QStringLiteral("/srv/images"));
              rig.settle();
              press(w, QStringLiteral("saveSettingsButton"));
          },
          {[](const Preferences &p) { return p.getString(settings::imageSavePath.name()) == u"/srv/images"; },
           [](const Preferences &p) { return p.contains(settings::videoSavePath.name()); },
           [](const Preferences &p) { return p.getBool(settings::autoSaveImages.name()) == false; },
           [](const Preferences &p) { return p.getBool(settings::autoSaveVideos.name()) == true; }}}},
        {QStringLiteral("two template changes"),
         {[](AppContext &) { return new QWidget; },
          [](test::AppRig &rig, test::SpaceWindow &) {
              test::await(rig.context().prompts().initialize());
              rig.settle();
              PromptStore &prompts = rig.context().prompts();
              startDetached(prompts.addTemplate(scriptTemplate(QStringLiteral("quit-a"), QStringLiteral("模板甲"))));
              startDetached(prompts.addTemplate(scriptTemplate(QStringLiteral("quit-b"), QStringLiteral("模板乙"))));
          },
          {[](const Preferences &p) { return storedTemplatesName(p, QStringLiteral("模板甲")); },
           [](const Preferences &p) { return storedTemplatesName(p, QStringLiteral("模板乙")); }}}},
        {QStringLiteral("materials lists"),
         {[](AppContext &app) -> QWidget * { return new MaterialsLibraryWidget(app); },
          [](test::AppRig &, test::SpaceWindow &w) { press(w, QStringLiteral("saveMaterials_character")); },
          {[](const Preferences &p) { return p.contains(settings::characterMaterials.name()); },
           [](const Preferences &p) { return p.contains(settings::sceneMaterials.name()); },
           [](const Preferences &p) { return p.contains(settings::propMaterials.name()); }}}},
    };
    return all;
}

// Runs the event loop a few events at a time until `holds`; false after many seconds.
bool runUntil(const std::function<bool()> &holds)
{
    const QDeadlineTimer deadline(30000);
    QTimer wake;
    wake.start(10);
    while (!holds()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Opens the chain's screen on the rig and starts the chain; false when it could not.
bool startChain(const Chain &c, test::AppRig &rig, test::SpaceWindow &w)
{
    w = test::openSpace(rig, c.screen);
    c.start(rig, w);
    return !QTest::currentTestFailed();
}

// An auto-mode request a user starts on a project stored at its step, what the project holds once
// the answer is stored, and which requests the fake holds.
struct PaidRequest {
    AutoModeStep step;
    int shots;
    QByteArray method;
    QString path;
    std::function<QCoro::Task<>(AutoModeProvider &)> start;
    std::function<bool(const AutoModeProject &)> stored;
};

const QMap<QString, PaidRequest> &paidRequests()
{
    static const QMap<QString, PaidRequest> all{
        {QStringLiteral("script"),
         {AutoModeStep::script, 0, "POST", QStringLiteral("/v1/chat/completions"),
          [](AutoModeProvider &a) { return a.processInput(QStringLiteral("p1"), QStringLiteral("一只猫的冒险")); },
          [](const AutoModeProject &p) { return p.currentScript == u"好的"; }}},
        {QStringLiteral("character picture"),
         {AutoModeStep::character, 0, "POST", QStringLiteral("/v1/images/generations"),
          [](AutoModeProvider &a) { return a.generateCharacterImage(QStringLiteral("p1"), 0); },
          [](const AutoModeProject &p) { return p.characters.value(0).imageUrl.has_value(); }}},
        {QStringLiteral("image batch"),
         {AutoModeStep::image, 3, "POST", QStringLiteral("/v1/images/generations"),
          [](AutoModeProvider &a) { return a.processInput(QStringLiteral("p1"), QStringLiteral("重画")); },
          [](const AutoModeProject &p) {
              return p.scenes[0].imageUrl && p.scenes[1].imageUrl && !p.scenes[2].imageUrl;
          }}},
        {QStringLiteral("video batch"),
         {AutoModeStep::video, 3, "POST", QStringLiteral("/v1/videos"),
          [](AutoModeProvider &a) { return a.processInput(QStringLiteral("p1"), QStringLiteral("重做")); },
          [](const AutoModeProject &p) {
              return p.scenes[0].videoTaskId == u"video-1" && p.scenes[1].videoTaskId == u"video-1" &&
                     !p.scenes[2].videoTaskId;
          }}},
    };
    return all;
}

// The project as the store holds it.
std::optional<AutoModeProject> storedProject(test::AppRig &rig)
{
    Box *box = test::await(rig.context().boxes().openBox(QString::fromLatin1(AutoModeProvider::boxName)));
    const auto raw = box->get(QStringLiteral("project_p1"));
    if (!raw)
        return std::nullopt;
    return AutoModeProject::fromJson(parseJson(*raw));
}

// Stores a project at `step` with `shots` shots that have their pictures, and loads the controller.
void storeAt(test::AppRig &rig, AutoModeStep step, int shots, bool pictures)
{
    AutoModeProject p = test::autoModeProjectAt(step, shots);
    if (pictures) {
        for (auto &s : p.scenes)
            s.imageUrl = test::pngDataUri(8, 8, Qt::red);
    }
    test::storeAutoModeProject(rig, p);
    test::await(rig.context().autoMode().initialize());
}

} // namespace

class TestQuitWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyWriteOfAChainIsStoredWhereverTheQuitComes_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::addColumn<int>("during");
        for (auto it = chains().begin(); it != chains().end(); ++it) {
            for (int write = 0; write < it->writes.size(); ++write)
                QTest::addRow("%s, during write %d of %d", qPrintable(it.key()), write + 1, int(it->writes.size()))
                    << it.key() << write;
        }
    }
    void everyWriteOfAChainIsStoredWhereverTheQuitComes()
    {
        QFETCH(QString, chain);
        QFETCH(int, during);
        const Chain &c = chains()[chain];
        test::AppRig rig;
        test::SpaceWindow w;
        if (!startChain(c, rig, w))
            return;
        QVERIFY(runUntil([&] { return c.writes[during](rig.context().preferences()); }));
        // The quit: the screens go, then the context ends as main's does.
        w = {};
        rig.restart(false);
        for (int write = 0; write < c.writes.size(); ++write)
            QVERIFY2(c.writes[write](rig.context().preferences()),
                     qPrintable(QStringLiteral("write %1").arg(write + 1)));
    }

    // Quitting while paid requests of the auto mode wait for their answers: the quit waits for them
    // and stores each, and buys nothing more (a batch's third shot is not sent). An answer that
    // comes after the writes' limit (a large model) is waited for all the same, and the writes
    // that store it still get their own limit.
    void anAutoModeAnswerUnderWayAtTheQuitIsStored_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("late");
        for (auto it = paidRequests().begin(); it != paidRequests().end(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key() << false;
        for (const char *request : {"script", "video batch"})
            QTest::addRow("%s, answered after the writes' limit", request) << QString::fromLatin1(request) << true;
    }
    void anAutoModeAnswerUnderWayAtTheQuitIsStored()
    {
        QFETCH(QString, request);
        QFETCH(bool, late);
        const PaidRequest &r = paidRequests()[request];
        test::TimingsScope scope;
        test::AppRig rig;
        QMap<QString, FakeResponse> answers{
            {QStringLiteral("/v1/chat/completions"), test::chatAnswer(QStringLiteral("好的"))},
            {QStringLiteral("/v1/images/generations"),
             FakeResponse::json(200,
                                Json{{"data", Json::array({Json{{"url", toStd(test::pngDataUri(8, 8, Qt::blue))}}})}})},
            {QStringLiteral("/v1/videos"),
             FakeResponse::json(200, Json{{"id", "video-1"}, {"status", "queued"}, {"progress", 0}})}};
        FakeResponse held = answers[r.path];
        held.hold = true;
        rig.server().on(r.method, r.path, held);
        // Jobs stay running: the next run follows them.
        rig.server().on("GET", QStringLiteral("/v1/videos/*"),
                        FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 10}}));
        storeAt(rig, r.step, r.shots, r.step == AutoModeStep::video);
        startDetached(r.start(rig.context().autoMode()));
        const int inFlight = r.shots > 1 ? 2 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(rig.server().heldCount(), inFlight, 10000);
        // The service answers only once the quit has begun; a late one after the writes' limit.
        const std::chrono::milliseconds writesLimit(2000);
        if (late)
            timings().quitWriteLimit = writesLimit;
        QTimer::singleShot(late ? writesLimit + writesLimit / 2 : std::chrono::milliseconds(0), &rig.server(),
                           [&rig] { rig.server().releaseHeld(); });
        rig.restart(false);
        const auto stored = storedProject(rig);
        QVERIFY(stored);
        QVERIFY(r.stored(*stored));
        int sent = 0;
        for (const auto &request : rig.server().requestsTo(r.path))
            sent += request.method == r.method && request.pathOnly() == r.path;
        QCOMPARE(sent, inFlight);
    }

    // Closing the window with a paid answer under way: the window comes back saying what the quit
    // waits for and what leaving now would lose; the answer is stored when it comes, or
    // "立即退出" leaves at once without it.
    void theQuitWindowWaitsForAPaidAnswerOrLeavesAtOnce_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("way");
        QTest::newRow("1280x800, answered") << QSize(1280, 800) << QStringLiteral("answer");
        QTest::newRow("800x600, left at once") << QSize(800, 600) << QStringLiteral("button");
        // A second Ctrl+C or a logout while the window waits.
        QTest::newRow("1280x800, termination signal") << QSize(1280, 800) << QStringLiteral("signal");
    }
    void theQuitWindowWaitsForAPaidAnswerOrLeavesAtOnce()
    {
        QFETCH(QSize, size);
        QFETCH(QString, way);
        const bool leave = way != u"answer";
        if (way == u"signal")
            quitOnTerminationSignals();
        test::AppRig rig;
        FakeResponse held = test::chatAnswer(QStringLiteral("好的"));
        held.hold = true;
        rig.server().on("POST", QStringLiteral("/v1/chat/completions"), held);
        storeAt(rig, AutoModeStep::script, 0, false);
        auto root = std::make_unique<AnimeApp>(rig.context());
        root->resize(size);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        startDetached(paidRequests()[QStringLiteral("script")].start(rig.context().autoMode()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.server().heldCount(), 1, 10000);
        root->close();

        // What the window shows while the quit waits, read once its card is up.
        struct Seen {
            QString title, loss;
            QStringList problems;
            bool shown = false;
        } seen;
        AnimeApp *window = root.get();
        QTimer look;
        connect(&look, &QTimer::timeout, window, [&] {
            auto *dialog = window->findChild<QuitWaitDialog *>();
            if (seen.shown || !dialog || !dialog->isVisible() || !window->isVisible())
                return;
            seen.shown = true;
            seen.title = dialog->findChild<QLabel *>(QStringLiteral("quitWaitTitle"))->text();
            seen.loss = dialog->findChild<QLabel *>(QStringLiteral("quitWaitLoss"))->text();
            seen.problems = test::accessibilityProblems(window);
            test::saveShot(window, QStringLiteral("quit_wait_%1x%2").arg(size.width()).arg(size.height()));
            if (way == u"button")
                QTest::mouseClick(dialog->leaveButton(), Qt::LeftButton);
            else if (way == u"signal")
                ::raise(SIGTERM);
            else
                rig.server().releaseHeld();
        });
        look.start(10);
        finishRun(std::move(root), rig.context());
        if (way == u"signal") {
            for (const int signal : {SIGINT, SIGTERM, SIGHUP})
                ::signal(signal, SIG_DFL);
        }
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("正在等待 1 个生成请求完成…"));
        QVERIFY2(seen.loss.contains(QStringLiteral("立即退出将丢失：剧本")), qPrintable(seen.loss));
        QVERIFY2(seen.problems.isEmpty(), qPrintable(seen.problems.join(QLatin1Char('\n'))));
        rig.restart(false);
        const auto stored = storedProject(rig);
        QVERIFY(stored);
        QCOMPARE(stored->currentScript == u"好的", !leave);
    }

    // A local copy of an answer that the quit's limit cuts off: the answer is stored before the
    // copy is made, the copy stays marked, and the next run makes it.
    void aLocalCopyCutOffByTheQuitIsMadeByTheNextRun_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("file");
        QTest::newRow("shot picture") << int(AutoModeStep::image) << QStringLiteral("/files/image.png");
        QTest::newRow("character picture") << int(AutoModeStep::character) << QStringLiteral("/files/image.png");
        QTest::newRow("clip") << int(AutoModeStep::video) << QStringLiteral("/files/video-1.mp4");
    }
    void aLocalCopyCutOffByTheQuitIsMadeByTheNextRun()
    {
        QFETCH(int, step);
        QFETCH(QString, file);
        test::AppRig rig;
        Preferences &prefs = rig.context().preferences();
        const QString saved = rig.env().root() + QStringLiteral("/saved");
        test::await(settings::autoSaveImages.set(prefs, true));
        test::await(settings::imageSavePath.set(prefs, saved + QStringLiteral("/images")));
        test::await(settings::autoSaveVideos.set(prefs, true));
        test::await(settings::videoSavePath.set(prefs, saved + QStringLiteral("/videos")));
        const auto kind = AutoModeStep(step);
        FakeResponse body = test::fileReply(test::pngBytes(8, 8, Qt::green), "image/png");
        if (kind == AutoModeStep::video) {
            const QString clip = rig.env().root() + QStringLiteral("/clip.mp4");
            test::makeClip(clip, 1.0);
            QFile clipFile(clip);
            QVERIFY(clipFile.open(QIODevice::ReadOnly));
            body = test::fileReply(clipFile.readAll(), "video/mp4");
        }
        FakeResponse held = body;
        held.hold = true;
        rig.server().on("GET", file, held);
        storeAt(rig, kind, kind == AutoModeStep::character ? 0 : 1, true);
        AutoModeProvider &autoMode = rig.context().autoMode();
        startDetached(kind == AutoModeStep::character
                          ? autoMode.generateCharacterImage(QStringLiteral("p1"), 0)
                          : autoMode.processInput(QStringLiteral("p1"), QStringLiteral("重做")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.server().heldCount(), 1, 10000);
        const auto limit = timings().quitWriteLimit;
        timings().quitWriteLimit = std::chrono::milliseconds(500);
        rig.restart(false);
        timings().quitWriteLimit = limit;
        auto stored = storedProject(rig);
        QVERIFY(stored);
        // The new answer itself, with its copy marked as on its way.
        const QString answer = rig.server().baseUrl() + file;
        const auto marked = [&](const AutoModeProject &p) {
            if (kind == AutoModeStep::character)
                return p.characters[0].imageUrl == answer && p.characters[0].localImagePending;
            if (kind == AutoModeStep::image)
                return p.scenes[0].imageUrl == answer && p.scenes[0].localImagePending;
            return p.scenes[0].videoUrl == answer && p.scenes[0].localVideoPending;
        };
        QVERIFY(marked(*stored));
        rig.server().on("GET", file, body);
        test::await(rig.context().autoMode().initialize());
        const auto p = rig.context().autoMode().getProjectById(QStringLiteral("p1"));
        const auto local = [&] {
            if (kind == AutoModeStep::character)
                return p->characters[0].localImagePath;
            return kind == AutoModeStep::image ? p->scenes[0].localImagePath : p->scenes[0].localVideoPath;
        };
        QTRY_VERIFY_WITH_TIMEOUT(local() && QFileInfo(*local()).size() > 0, 10000);
        QVERIFY(local()->startsWith(saved + QLatin1Char('/')));
        rig.settle();
        stored = storedProject(rig);
        QVERIFY(stored);
        QVERIFY(!stored->scenes.value(0).localImagePending && !stored->scenes.value(0).localVideoPending &&
                !stored->characters.value(0).localImagePending);
    }

    // Past the time limit the quit stops waiting, for the writers too: what the chain still had to
    // write resumes into nothing, and the next run starts on what landed (the first write, landed
    // before the quit).
    void aChainCutOffByTheTimeLimitEndsQuietly_data()
    {
        QTest::addColumn<QString>("chain");
        for (auto it = chains().begin(); it != chains().end(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
    }
    void aChainCutOffByTheTimeLimitEndsQuietly()
    {
        QFETCH(QString, chain);
        const Chain &c = chains()[chain];
        test::AppRig rig;
        test::SpaceWindow w;
        if (!startChain(c, rig, w))
            return;
        QVERIFY(runUntil([&] { return c.writes[0](rig.context().preferences()); }));
        test::await(rig.context().preferences().flush());
        timings().quitWriteLimit = std::chrono::milliseconds(0);
        w = {};
        rig.restart(false);
        test::settle();
        QVERIFY(c.writes[0](rig.context().preferences()));
        // Nothing of the ended context still counts: the next quit waits for its own work alone.
        QCOMPARE(pendingStoreWork(), 0);
    }
};

QTEST_MAIN(TestQuitWrites)
#include "test_quit_writes.moc"
