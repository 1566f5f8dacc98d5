/*
 * Checks what application start does to its services and to files left on disk, through the one
 * context that AppContext::current() returns. The slots share that context and run in the order of
 * their declaration, so preferences and provider settings made by one are still there for the
 * next; the start without any configuration therefore comes before the slots that fill it in. What
 * a start says is read from a console capture, which has to exist before the start is run.
 */
#include "context/app_context.h"
#include "context/app_startup.h"
#include "platform/env_file.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "services/app/theme_manager.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace orv;

class TestAppStartup : public QObject {
    Q_OBJECT
    test::TestEnv env;

    // The three entries go to the LLM, image and video roles in that order. Only the first
    // provider varies, so a row changes the outcome of exactly one role.
    static void configure(const QString &llmProvider)
    {
        const QString key = QStringLiteral("sk-secret-123");
        const QString url = QStringLiteral("https://llm.example.invalid/v1");
        // Spelled differently from the "geeknow" of the data row, while both have to count as
        // supported: the name is matched without regard to case.
        const QString geeknow = QStringLiteral("GeekNow");
        AppContext::current().apiConfig().updateConfigBatch({llmProvider, key, url, {}}, {geeknow, key, url, {}},
                                                            {geeknow, key, url, {}});
    }

private Q_SLOTS:
    void unconfiguredStartSkipsEveryRoleAndSurvivesABadPreference()
    {
        // A stored value of the wrong type fails only its own load.
        test::await(AppContext::current().preferences().setInt(QStringLiteral("app_theme"), 5));
        test::ConsoleCapture console;
        test::await(AppStartup::initializeServices(&AppContext::current()));
        // The theme is stored as text, so the integer makes its load fail; the failure is reported
        // and the theme stays at its default while the remaining set-up goes on.
        QVERIFY(console.contains(QStringLiteral("加载主题失败: ")));
        QCOMPARE(AppContext::current().theme().themeId(), QStringLiteral("default"));
        for (const char *skip :
             {"⚠️ [App Init] 跳过 LLM Provider（配置不完整）", "⚠️ [App Init] 跳过图片 Provider（配置不完整）",
              "⚠️ [App Init] 跳过视频 Provider（配置不完整）"})
            QVERIFY2(console.lines().contains(QString::fromUtf8(skip)), skip);
        QVERIFY(console.lines().contains(QStringLiteral("✅ [App Init] ApiManager 初始化完成: 0/3 个 Provider")));
        QVERIFY(!console.contains(QStringLiteral("应用初始化失败")));
    }

    // What a killed or quitting run left: temporary copies of the keys file (this version's and the
    // earlier QSaveFile ones), work folders and registration clips of ended processes, and the
    // partial files of writes cut off in the folders files are written into. Other files and
    // folders stay.
    void startRemovesLeftoversOfAKilledRun()
    {
        const QString data = AppContext::current().dataFolder();
        // The planted files hold the same text, so only name, place and age can decide which of
        // them go.
        const auto plant = [](const QString &path) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"llm_api_key\":\"sk-left\"}");
        };
        const QStringList gone{data + QStringLiteral("/.orvane-tmp-0a1b2c3d-secrets.json"),
                               data + QStringLiteral("/secrets.json.Ab12Cd")};
        // Names close to those removed: another ending, and the temporary form of a file other
        // than secrets.json.
        const QStringList kept{data + QStringLiteral("/secrets.json.bak"), data + QStringLiteral("/notes.txt"),
                               data + QStringLiteral("/.orvane-tmp-0a1b2c3d-other.json")};
        for (const QString &path : gone + kept)
            plant(path);
        // Gives the id of a process that has certainly ended. The child leaves through _exit so
        // that it runs none of the parent's exit handlers, and waitpid reaps it, since a zombie's
        // id would still belong to an existing process.
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
        const QString staleWork = QDir::tempPath() + QStringLiteral("/orvane_work_%1_Test01").arg(child);
        // The parent is a running process other than this one, so a folder carrying its id must be
        // left alone.
        const QString liveWork = QDir::tempPath() + QStringLiteral("/orvane_work_%1_Test02").arg(getppid());
        for (const QString &folder : {staleWork, liveWork}) {
            QVERIFY(QDir().mkpath(folder));
            plant(folder + QStringLiteral("/merged.mp4"));
        }
        const QString videos = env.makeDir(QStringLiteral("saved-videos"));
        const QString images = env.makeDir(QStringLiteral("saved-images"));
        // Both folders have to be stored before the start runs: the clean-up learns from the
        // preferences which folders to look through.
        test::await(settings::videoSavePath.write(AppContext::current().preferences(), videos));
        test::await(settings::imageSavePath.write(AppContext::current().preferences(), images));
        // With a child id of 4321 the partial of video_1.mp4 is named
        // .orvane-tmp-4321_0a1b2c3d-video_1.mp4. The same form with the parent's id is among the
        // files to keep.
        const QString cutOff = QStringLiteral("/.orvane-tmp-%1_0a1b2c3d-").arg(child);
        const QStringList partials{videos + cutOff + QStringLiteral("video_1.mp4"),
                                   images + cutOff + QStringLiteral("image_1.png"),
                                   AppContext::current().documentsFolder() + cutOff + QStringLiteral("setup.exe")};
        const QStringList whole{videos + QStringLiteral("/video_1.mp4"), images + QStringLiteral("/image_1.png"),
                                videos + QStringLiteral("/.orvane-tmp-%1_0a1b2c3d-video_2.mp4").arg(getppid())};
        for (const QString &path : partials + whole)
            plant(path);
        // Registration clips: a run's that ended, and an older version's named without an id left a
        // day ago, go; a running process's, and an unnamed one still young, stay.
        const QString clips = QDir::tempPath() + QStringLiteral("/temp_output_1700000000000_");
        const QStringList clipsGone{clips + QStringLiteral("3fa2_%1.mp4").arg(child),
                                    QDir::tempPath() + QStringLiteral("/temp_output_1700000000000.mp4")};
        const QStringList clipsKept{clips + QStringLiteral("3fa2_%1.mp4").arg(getppid()),
                                    clips + QStringLiteral("3fa3.mp4")};
        for (const QString &path : clipsGone + clipsKept)
            plant(path);
        {
            // Append leaves the content as it is while giving the open handle that setFileTime
            // needs. Two days back puts the clip past the one-day limit for names without an id.
            QFile old(clipsGone.last());
            QVERIFY(old.open(QIODevice::Append));
            QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        }

        test::ConsoleCapture console;
        test::await(AppStartup::initializeServices(&AppContext::current()));
        for (const QString &path : gone)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        for (const QString &path : kept)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(!QFileInfo::exists(staleWork));
        QVERIFY(QFileInfo::exists(liveWork));
        for (const QString &path : partials)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        for (const QString &path : whole)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        for (const QString &path : clipsGone)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        for (const QString &path : clipsKept)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        // What the start left standing lies partly in the shared temporary folder, so the test has
        // to remove it itself.
        QDir(liveWork).removeRecursively();
        for (const QString &path : kept + whole + clipsKept)
            QFile::remove(path);
    }

    void providerSetUpCountsOnlySupportedProviders_data()
    {
        QTest::addColumn<QString>("llmProvider");
        QTest::addColumn<int>("count");
        // A custom LLM is not set up as a provider here, which leaves image and video: 2 of 3.
        QTest::newRow("all geeknow") << QStringLiteral("geeknow") << 3;
        QTest::newRow("custom llm") << QStringLiteral("custom") << 2;
    }
    void providerSetUpCountsOnlySupportedProviders()
    {
        QFETCH(QString, llmProvider);
        QFETCH(int, count);
        configure(llmProvider);
        test::ConsoleCapture console;
        AppStartup::_initializeApiManager(AppContext::current());
        QVERIFY(console.lines().contains(
            QStringLiteral("✅ [App Init] ApiManager 初始化完成: %1/3 个 Provider").arg(count)));
        QVERIFY(console.lines().contains(QStringLiteral("   - LLM: ") + llmProvider));
        // The failure line must appear in the row counting 2 and be absent in the row counting 3.
        QCOMPARE(console.contains(QStringLiteral("⚠️ [App Init] LLM Provider 初始化失败: ")), count == 2);
        QVERIFY(console.lines().contains(QStringLiteral("✅ [App Init] 视频 Provider 初始化成功 (GeekNow)")));
        QVERIFY(!console.contains(QStringLiteral("sk-secret-123")));
    }

    void environmentFileMustNameTheBackEnd_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::newRow("both") << QByteArray("SUPABASE_URL=https://x.supabase.invalid\nSUPABASE_ANON_KEY=anon\n")
                              << true;
        QTest::newRow("no key") << QByteArray("SUPABASE_URL=https://x.supabase.invalid\n") << false;
        QTest::newRow("empty url") << QByteArray("SUPABASE_URL=\nSUPABASE_ANON_KEY=anon\n") << false;
    }
    void environmentFileMustNameTheBackEnd()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        const QString path = env.root() + QStringLiteral("/.env");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // Closed first, so that the buffered text is on disk when loadEnvironment opens the file.
        f.close();
        bool threw = false;
        try {
            AppStartup::loadEnvironment(AppContext::current(), path);
        } catch (const Error &) {
            threw = true;
        }
        QCOMPARE(threw, !ok);
        // The missing file must raise IoError itself, whereas the rows above accept any Error.
        QVERIFY_THROWS_EXCEPTION(
            IoError, AppStartup::loadEnvironment(AppContext::current(), env.root() + QStringLiteral("/missing.env")));
    }
};

QTEST_GUILESS_MAIN(TestAppStartup)
#include "test_app_startup.moc"
