#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "services/generation/api_config_manager.h"
#include "services/app/log_service.h"
#include "services/generation/secret_store.h"
#include "services/app/theme_manager.h"
#include "support/test_env.h"
#include "views/home/home_page.h"
#include "views/home/update_dialog.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/toast.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace orv;

class TestHomePage : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<MemorySecretStore> secrets;
    std::unique_ptr<LogService> log;
    std::unique_ptr<ApiConfigManager> config;
    std::unique_ptr<QWidget> window;
    int checks = 0;
    std::optional<AppVersion> offered;
    QList<AppVersion> downloads;
    QString downloadFailure;

    HomePageServices services()
    {
        HomePageServices s;
        s.log = log.get();
        s.config = config.get();
        s.checkForUpdate = [this]() -> QCoro::Task<std::optional<AppVersion>> {
            ++checks;
            co_return offered;
        };
        s.downloadAndInstall = [this](AppVersion v) -> QCoro::Task<> {
            downloads.append(v);
            if (!downloadFailure.isEmpty())
                throw Exception(downloadFailure);
            co_return;
        };
        return s;
    }

    QStringList logLines() const
    {
        QStringList out;
        for (const LogEntry &e : log->logs())
            out << e.level + QLatin1Char(' ') + e.message + (e.details ? QStringLiteral(" | ") + *e.details : QString());
        return out;
    }

    static AppVersion version(bool forced, std::optional<QString> notes = QStringLiteral("修复若干问题"))
    {
        AppVersion v;
        v.version = QStringLiteral("2.0.0");
        v.buildNumber = 7;
        v.downloadUrl = QStringLiteral("https://example.com/setup.exe");
        v.releaseNotes = notes;
        v.forceUpdate = forced;
        return v;
    }

private Q_SLOTS:
    void initTestCase() { timings().updateCheckDelay = std::chrono::milliseconds(60); }
    void init()
    {
        prefs = std::make_unique<Preferences>(env.makeDir(QStringLiteral("p")) + QStringLiteral("/p.sqlite"));
        secrets = std::make_unique<MemorySecretStore>();
        log = std::make_unique<LogService>(*prefs);
        config = std::make_unique<ApiConfigManager>(*prefs, *secrets);
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        checks = 0;
        offered.reset();
        downloads.clear();
        downloadFailure.clear();
    }
    void cleanup()
    {
        window.reset();
        config.reset();
        log.reset();
        secrets.reset();
        prefs.reset();
    }

    void firstShownWritesStartupAndRoleEntries_data()
    {
        QTest::addColumn<bool>("llm");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QStringList>("roles");
        QTest::newRow("nothing configured")
            << false << false << QStringList{"WARN LLM API 未配置", "WARN 图片 API 未配置", "WARN 视频 API 未配置"};
        QTest::newRow("llm and video") << true << true
                                       << QStringList{"INFO LLM API 已配置 | 模型: gpt-4o-mini", "WARN 图片 API 未配置",
                                                      "INFO 视频 API 已配置 | 模型: " + QString()};
    }
    void firstShownWritesStartupAndRoleEntries()
    {
        QFETCH(bool, llm);
        QFETCH(bool, video);
        QFETCH(QStringList, roles);
        if (llm || video) {
            RoleConfig llmRole = config->config(ApiRole::llm);
            llmRole.apiKey = QStringLiteral("sk-llm");
            RoleConfig videoRole = config->config(ApiRole::video);
            videoRole.apiKey = QStringLiteral("sk-video");
            config->updateConfigBatch(llmRole, config->config(ApiRole::image), videoRole);
            roles.last() += config->videoModel();
        }
        auto *page = new HomePage(services(), window.get());
        page->resize(window->size());
        QVERIFY(log->logs().isEmpty()); // nothing until it is shown
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QStringList expected = QStringList{"INFO OrvaneAI动漫制作 启动成功", "INFO 加载用户配置完成"} + roles;
        QCOMPARE(logLines(), expected);
        page->hide();
        page->show();
        QCOMPARE(logLines(), expected); // first showing only
        // No key ever reaches the log.
        QVERIFY(!logLines().join(QLatin1Char('\n')).contains(QStringLiteral("sk-")));
    }

    void updateOfferedAboveTheTopPageAndInstalled_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("installed") << QString() << QStringLiteral("更新已下载，请按照提示完成安装")
                                   << ThemeManager::instance().colors().primary.rgba();
        QTest::newRow("failed") << QStringLiteral("下载失败: 404")
                                << QStringLiteral("更新失败: Exception: 下载失败: 404") << QRgb(0xFFF44336);
    }
    void updateOfferedAboveTheTopPageAndInstalled()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(QRgb, colour);
        offered = version(false);
        downloadFailure = failure;
        auto *page = new HomePage(services());
        auto *nav = new PageNavigator(page, window.get());
        nav->resize(window->size());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(checks, 0);
        nav->push(new QWidget); // the user entered the gallery meanwhile
        QTRY_COMPARE(checks, 1);
        UpdateDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<UpdateDialog *>()) && dialog->isVisible());
        QCOMPARE(dialog->geometry(), window->rect());
        QCOMPARE(dialog->findChild<PlainLabel *>(QStringLiteral("updateVersion"))->text(),
                 QStringLiteral("版本 2.0.0 (Build 7)"));
        QCOMPARE(dialog->findChild<PlainLabel *>(QStringLiteral("updateNotes"))->text(), QStringLiteral("修复若干问题"));
        QVERIFY(dialog->laterButton());
        QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
        QTRY_COMPARE(downloads.size(), 1);
        QCOMPARE(downloads.first().downloadUrl, QStringLiteral("https://example.com/setup.exe"));
        QTRY_VERIFY(Toast::current(window.get()));
        Toast *toast = Toast::current(window.get());
        QCOMPARE(toast->text(), message);
        QCOMPARE(toast->background().rgba(), colour);
        QCOMPARE(toast->duration(), std::chrono::milliseconds(5000));
        QTRY_VERIFY(!window->findChild<UpdateProgressDialog *>());
    }

    void forcedUpdateCannotBeDismissed()
    {
        offered = version(true, QString());
        auto *page = new HomePage(services(), window.get());
        page->resize(window->size());
        window->show();
        UpdateDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<UpdateDialog *>()) && dialog->isVisible());
        QVERIFY(!dialog->laterButton());
        QVERIFY(!dialog->findChild<QToolButton *>(QStringLiteral("updateClose")));
        QVERIFY(!dialog->findChild<PlainLabel *>(QStringLiteral("updateNotes")));
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTest::qWait(20);
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
        QTRY_COMPARE(downloads.size(), 1);
    }

    void noVersionOrPageGoneShowsNothing()
    {
        auto *page = new HomePage(services(), window.get());
        window->show();
        QTRY_COMPARE(checks, 1);
        QTest::qWait(20);
        QVERIFY(!window->findChild<UpdateDialog *>());

        offered = version(false);
        auto *gone = new HomePage(services(), window.get());
        gone->show();
        delete gone;
        QTest::qWait(int(timings().updateCheckDelay.count()) * 3);
        QCOMPARE(checks, 1);
        Q_UNUSED(page)
    }
};

QTEST_MAIN(TestHomePage)
#include "test_home_page.moc"
