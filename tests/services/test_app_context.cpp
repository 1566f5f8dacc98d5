#include "context/app_context.h"
#include "platform/async.h"
#include "platform/box_store.h"
#include "platform/desktop.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_provider.h"
#include "services/generation/api_config_manager.h"
#include "services/media/generated_media_manager.h"
#include "services/media/video_thumbnails.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_services.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

using namespace orv;

class TestAppContext : public QObject {
    Q_OBJECT
    test::TestEnv env;

    static AppContextOptions on(const QString &root)
    {
        AppContextOptions options;
        options.dataFolder = root + QStringLiteral("/data");
        options.documentsFolder = root + QStringLiteral("/documents");
        options.secrets = std::make_unique<MemorySecretStore>();
        return options;
    }

private Q_SLOTS:
    void twoContextsInTurnShareNothingAndEndInReverse()
    {
        const QString first = env.makeDir(QStringLiteral("first"));
        QStringList started, ended;
        QString sessionThumbs;
        {
            AppContext context(on(first));
            context.install();
            QCOMPARE(&AppContext::current().log(), &context.log());
            QCOMPARE(&AppContext::current().preferences(), &context.preferences());
            QCOMPARE(&AppContext::current().desktop(), &context.desktop());
            QCOMPARE(&AppContext::current().autoMode(), &context.autoMode());
            context.log().info(QStringLiteral("第一次运行"));
            sessionThumbs = context.sessionThumbnails().folder();
            QVERIFY(QFileInfo(sessionThumbs).isDir());
            QCOMPARE(context.videoListThumbnails().folder(),
                     QDir(first + QStringLiteral("/documents")).filePath(QStringLiteral("lumora_video_thumbnails")));
            test::await(context.theme().setTheme(QStringLiteral("ocean")));
            test::await(context.autoMode().initialize());
            test::await(context.autoMode().createNewProject(QStringLiteral("猫")));
            // Both saves wait for their delay: only the context's end can write them.
            context.workspace().addCharacter(Json{{"name", "小猫"}});
            test::await(context.media().addImage(QStringLiteral("https://img.example/a.png")));
            started = context.serviceNames();
            context.setEndObserver([&ended](const QString &name) { ended << name; });
        }
        QCOMPARE(started.size(), 25);
        QCOMPARE(started.first(), QStringLiteral("Desktop"));
        QVERIFY(started.indexOf(QStringLiteral("Preferences")) < started.indexOf(QStringLiteral("LogService")));
        QVERIFY(started.indexOf(QStringLiteral("HttpClient")) < started.indexOf(QStringLiteral("ApiConfigManager")));
        // The workspace's jobs land on the state, the storyboard and the video tasks: they end first.
        for (const char *landedOn : {"WorkspaceState", "StoryboardStore", "VideoTaskManager"})
            QVERIFY(started.indexOf(QLatin1String(landedOn)) < started.indexOf(QStringLiteral("WorkspaceJobs")));
        QCOMPARE(started.last(), QStringLiteral("AutoModeProvider"));
        QStringList reversed = started;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(ended, reversed);
        // The session's thumbnails go with the context that made them.
        QVERIFY(!QFileInfo::exists(sessionThumbs));
        {
            Preferences written(first + QStringLiteral("/data/preferences.sqlite"));
            QCOMPARE(written.getString(QStringLiteral("app_theme")), QStringLiteral("ocean"));
            QVERIFY(written.getString(QStringLiteral("workspace_characters"))
                        .value_or(QString())
                        .contains(QStringLiteral("小猫")));
            QVERIFY(written.getString(QStringLiteral("generated_images"))
                        .value_or(QString())
                        .contains(QStringLiteral("a.png")));
        }

        AppContext second(on(env.makeDir(QStringLiteral("second"))));
        second.install();
        QCOMPARE(&AppContext::current().log(), &second.log());
        QVERIFY(second.log().logs().isEmpty());
        test::await(second.theme().loadTheme());
        QCOMPARE(second.theme().themeId(), QStringLiteral("default"));
        test::await(second.workspace().loadCharacters());
        QVERIFY(second.workspace().characters().isEmpty());
        test::await(second.media().loadMedia());
        QVERIFY(second.media().images().isEmpty());
        test::await(second.autoMode().initialize());
        QVERIFY(second.autoMode().allProjects().isEmpty());
        QVERIFY(second.sessionThumbnails().folder() != sessionThumbs);
    }

    // A window closed while the controller loads: its decode ends after the context.
    void aLoadWaitingOnItsWorkerEndsQuietlyWithTheContext()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore held;
        pool->start([&held] { held.acquire(); });
        {
            AppContext context(on(env.makeDir(QStringLiteral("held"))));
            startDetached(context.autoMode().initialize());
            // The box is open: the decode of its records waits for the held worker.
            QTRY_VERIFY(context.boxes().box(QString::fromLatin1(AutoModeProvider::boxName)));
        }
        held.release();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
        QCoreApplication::sendPostedEvents();
    }

    // An image batch with two shots waiting on their replies and one on a slot when the context
    // ends, the quit having left the answers: the replies fail with the transport, the third shot
    // takes a slot they freed, and every turn ends at its guard, with no request more and no slot
    // time-out after the context.
    void aBatchWaitingOnRepliesEndsQuietlyWithTheContext()
    {
        test::TimingsScope scope;
        timings().batchPoolTimeout = std::chrono::milliseconds(200);
        // The replies never come: the quit does not wait for them.
        timings().quitWriteLimit = std::chrono::milliseconds(0);
        test::FakeHttpServer server;
        test::FakeResponse held =
            test::FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", "https://img.example/x.png"}}})}});
        held.hold = true;
        server.on("POST", QStringLiteral("/v1/images/generations"), held);
        test::ConsoleCapture console;
        {
            AppContext context(on(env.makeDir(QStringLiteral("batch"))));
            test::pointRolesAt(context.apiConfig(), server, QStringLiteral("sk-test"));
            Box *box = test::await(context.boxes().openBox(QString::fromLatin1(AutoModeProvider::boxName)));
            QStringList shots;
            for (int i = 0; i < 3; ++i)
                shots << QStringLiteral("{\"index\":%1,\"script\":\"s\",\"imagePrompt\":\"shot%1\"}").arg(i);
            test::await(box->put(QStringLiteral("project_p"),
                                 QStringLiteral("{\"id\":\"p\",\"title\":\"t\",\"currentStep\":3,\"scenes\":[%1]}")
                                     .arg(shots.join(','))
                                     .toUtf8()));
            test::await(context.autoMode().initialize());
            startDetached(context.autoMode().processInput(QStringLiteral("p"), QStringLiteral("重画")));
            QTRY_COMPARE(server.heldCount(), 2);
            // On a loaded machine the slot's wait may time out before the context ends; only what
            // comes after its end counts here.
            console.clear();
            // The user leaves at once.
            QVERIFY(!context.awaitPaidAnswers([] { return true; }));
        }
        test::settle();
        bool waited = false;
        QTimer::singleShot(timings().batchPoolTimeout, [&waited] { waited = true; });
        QTRY_VERIFY(waited);
        QVERIFY(!console.contains(QStringLiteral("场景 3 处理失败")));
        QCOMPARE(server.requests().size(), 2);
    }

    void withoutAnInstalledContextTheProductOneIsBuiltOnTheStandardFolders()
    {
        AppContext &product = AppContext::current();
        QCOMPARE(&AppContext::current(), &product);
        QCOMPARE(product.dataFolder(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QCOMPARE(product.documentsFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        QCOMPARE(&AppContext::current().theme(), &product.theme());
    }
};

QTEST_MAIN(TestAppContext)
#include "test_app_context.moc"
