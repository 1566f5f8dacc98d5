#include "context/app_context.h"
#include "logic/auto_mode_provider.h"
#include "platform/desktop.h"
#include "platform/preferences.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/media/generated_media_manager.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QStandardPaths>
#include <QTest>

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
        {
            AppContext context(on(first));
            context.install();
            QCOMPARE(&AppContext::current().log(), &context.log());
            QCOMPARE(&AppContext::current().preferences(), &context.preferences());
            QCOMPARE(&AppContext::current().desktop(), &context.desktop());
            QCOMPARE(&AppContext::current().autoMode(), &context.autoMode());
            context.log().info(QStringLiteral("第一次运行"));
            test::await(context.theme().setTheme(QStringLiteral("ocean")));
            test::await(context.autoMode().initialize());
            test::await(context.autoMode().createNewProject(QStringLiteral("猫")));
            // Both saves wait for their delay: only the context's end can write them.
            context.workspace().addCharacter(Json{{"name", "小猫"}});
            test::await(context.media().addImage(QStringLiteral("https://img.example/a.png")));
            started = context.serviceNames();
            context.setEndObserver([&ended](const QString &name) { ended << name; });
        }
        QCOMPARE(started.size(), 18);
        QCOMPARE(started.first(), QStringLiteral("Desktop"));
        QVERIFY(started.indexOf(QStringLiteral("Preferences")) < started.indexOf(QStringLiteral("LogService")));
        QVERIFY(started.indexOf(QStringLiteral("HttpClient")) < started.indexOf(QStringLiteral("ApiConfigManager")));
        QCOMPARE(started.last(), QStringLiteral("AutoModeProvider"));
        QStringList reversed = started;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(ended, reversed);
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
