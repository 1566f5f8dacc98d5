// The application as a new user meets it: the real root window and its navigator on the rig,
// against the loopback fake services and the real ffmpeg, from the landing page to a restart.
#include "context/app_startup.h"
#include "logic/auto_mode_provider.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "services/app/settings.h"
#include "services/generation/api_config_manager.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"
#include "views/anime_app.h"
#include "views/automode/auto_mode_screen.h"
#include "views/home/home_page.h"
#include "views/home/project_card.h"
#include "views/home/project_gallery_page.h"
#include "views/kit/card_grid.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/page_navigator.h"
#include "views/kit/video_tile.h"
#include "views/settings/settings_page.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace orv;
using namespace orv::test;

namespace {
QString systemOf(const RecordedRequest &r)
{
    return QString::fromStdString(r.json()["messages"][0]["content"].get<std::string>());
}
} // namespace

class TestWholeRoad : public QObject {
    Q_OBJECT
    std::unique_ptr<AppRig> rig;
    std::unique_ptr<AnimeApp> root;
    QString clip, image;
    static constexpr int kShots = 2;
    static constexpr double kClipSeconds = 1.0;

    void routeService()
    {
        FakeHttpServer &server = rig->server();
        const QString base = server.baseUrl();
        server.onHandler("POST", QStringLiteral("/v1/chat/completions"), [](const RecordedRequest &r) {
            const QString system = systemOf(r);
            if (system.contains(QStringLiteral("剧本作家")))
                return chatAnswer(QStringLiteral("第一幕：小猫出门。第二幕：遇见老鼠。"));
            if (system.contains(QStringLiteral("角色设计师")))
                return chatAnswer(QStringLiteral("[{\"name\":\"小猫\",\"prompt\":\"橘色小猫\"}]"));
            QStringList items;
            for (int i = 0; i < kShots; ++i)
                items << QStringLiteral("{\"index\":%1,\"script\":\"镜头%2\",\"imagePrompt\":\"小猫 镜头%2\"}")
                             .arg(i)
                             .arg(i + 1);
            return chatAnswer(QStringLiteral("[") + items.join(',') + QStringLiteral("]"));
        });
        server.on(
            "POST", QStringLiteral("/v1/images/generations"),
            FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", toStd(base + "/files/img.png")}}})}}));
        QFile imageFile(image);
        imageFile.open(QIODevice::ReadOnly);
        server.on("GET", QStringLiteral("/files/img.png"), fileReply(imageFile.readAll(), "image/png"));
        auto jobs = std::make_shared<int>(0);
        server.onHandler("POST", QStringLiteral("/v1/videos"), [jobs](const RecordedRequest &) {
            return FakeResponse::json(
                200, Json{{"id", toStd(QStringLiteral("job-%1").arg(++*jobs))}, {"status", "queued"}, {"progress", 0}});
        });
        server.onHandler("GET", QStringLiteral("/v1/videos/*"), [base](const RecordedRequest &r) {
            const QString job = r.pathOnly().section('/', -1);
            return FakeResponse::json(200, Json{{"id", toStd(job)},
                                                {"status", "completed"},
                                                {"progress", 100},
                                                {"video_url", toStd(base + "/files/" + job + ".mp4")}});
        });
        QFile clipFile(clip);
        clipFile.open(QIODevice::ReadOnly);
        server.on("GET", QStringLiteral("/files/job-*"), fileReply(clipFile.readAll(), "video/mp4"));
    }

    void startApplication()
    {
        await(AppStartup::initializeServices(&rig->context()));
        root = std::make_unique<AnimeApp>(rig->context());
        root->resize(1280, 800);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    }
    PageNavigator *nav() { return root->navigator(); }
    template <class T = QAbstractButton> T *find(const QString &name) { return root->findChild<T *>(name); }
    void press(const QString &name)
    {
        QTRY_VERIFY2(find(name) && find(name)->isVisible() && find(name)->isEnabled(), qPrintable(name));
        QTest::mouseClick(find(name), Qt::LeftButton);
    }
    void typeInto(const QString &name, const QString &text)
    {
        QTRY_VERIFY2(find<QLineEdit>(name), qPrintable(name));
        auto *field = find<QLineEdit>(name);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        typeText(field, text);
    }
    void send(const QString &text)
    {
        QTRY_VERIFY(find<GrowingTextEdit>(QStringLiteral("autoModeInput")));
        auto *field = find<GrowingTextEdit>(QStringLiteral("autoModeInput"));
        field->setFocus();
        typeText(field, text);
        press(QStringLiteral("autoModeSend"));
    }
    ProjectGalleryPage *gallery() { return root->findChild<ProjectGalleryPage *>(); }
    QStringList listed()
    {
        QStringList out;
        for (const auto &e : gallery()->_filteredProjects())
            out << e.title;
        return out;
    }
    // Opens the gallery from the landing page (steps 1 and 6).
    void enterGallery()
    {
        QTRY_VERIFY(qobject_cast<HomePage *>(nav()->top()));
        press(QStringLiteral("enterGallery"));
        QTRY_VERIFY(gallery() && find<QWidget>(QStringLiteral("galleryFrame")));
        rig->settle(root.get());
    }
    void deleteCard(const QString &title)
    {
        QTRY_VERIFY(listed().contains(title));
        const int at = int(listed().indexOf(title));
        QTRY_VERIFY(gallery()->grid()->cardAt(at));
        QTest::mouseClick(gallery()->grid()->cardAt<ProjectCard>(at)->deleteButton(), Qt::LeftButton);
        ConfirmDialog *ask = nullptr;
        QTRY_VERIFY((ask = root->findChild<ConfirmDialog *>()) && ask->isVisible());
        QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!listed().contains(title));
    }

private Q_SLOTS:
    void initTestCase()
    {
        static TestEnv media;
        clip = media.root() + QStringLiteral("/clip.mp4");
        image = media.root() + QStringLiteral("/img.png");
        makeClip(clip, kClipSeconds);
        makeImage(image, 64, 64, QStringLiteral("png"));
    }
    void init()
    {
        rig = std::make_unique<AppRig>(false);
        routeService();
    }
    void cleanup()
    {
        if (root)
            rig->settle(root.get());
        root.reset();
        rig.reset();
    }

    void anAutoModeProductionFromTheLandingPageToARestart()
    {
        startApplication();
        enterGallery();

        // The settings: the three roles' keys and addresses, then a save folder with auto-save.
        press(QStringLiteral("gallerySettings"));
        QTRY_VERIFY(qobject_cast<SettingsPage *>(nav()->top()));
        const QString base = rig->server().baseUrl() + QStringLiteral("/v1");
        QTRY_VERIFY(find<QLineEdit>(QStringLiteral("videoApiKey")));
        auto *tabs = find<QTabBar>(QStringLiteral("apiRoleTabs"));
        const char *roles[] = {"llm", "image", "video"};
        for (int i = 0; i < 3; ++i) {
            tabs->setCurrentIndex(i);
            typeInto(QLatin1String(roles[i]) + QStringLiteral("ApiKey"), QStringLiteral("sk-road-%1").arg(i));
            typeInto(QLatin1String(roles[i]) + QStringLiteral("BaseUrl"), base);
        }
        press(QStringLiteral("saveApiConfig"));
        QTRY_VERIFY(rig->context().apiConfig().isConfigured(ApiRole::video));
        QTRY_VERIFY(find<QAbstractButton>(QStringLiteral("saveApiConfig"))->isEnabled());
        press(QStringLiteral("settingsEntrySave"));
        const QString saved = rig->env().root() + QStringLiteral("/作品");
        rig->desktop().setNextFolder(saved + QStringLiteral("/images"));
        press(QStringLiteral("imageFolderRow"));
        QTRY_COMPARE(find(QStringLiteral("imageFolderRow"))->text(), saved + QStringLiteral("/images"));
        rig->desktop().setNextFolder(saved + QStringLiteral("/videos"));
        press(QStringLiteral("videoFolderRow"));
        QTRY_COMPARE(find(QStringLiteral("videoFolderRow"))->text(), saved + QStringLiteral("/videos"));
        press(QStringLiteral("imageAutoSaveSwitch"));
        press(QStringLiteral("videoAutoSaveSwitch"));
        press(QStringLiteral("saveSettingsButton"));
        QTRY_VERIFY(settings::autoSaveVideos.get(rig->context().preferences()));
        press(QStringLiteral("settingsBack"));
        QTRY_COMPARE(nav()->top(), gallery());

        // The list: a new auto-mode project, opened from its card.
        press(QStringLiteral("createProject"));
        typeInto(QStringLiteral("projectNameField"), QStringLiteral("猫的冒险"));
        press(QStringLiteral("modeAuto"));
        press(QStringLiteral("createConfirm"));
        QTRY_COMPARE(listed(), QStringList{QStringLiteral("猫的冒险")});
        QTRY_VERIFY(gallery()->grid()->cardAt(0));
        rig->settle(root.get());
        QTest::mouseClick(gallery()->grid()->cardAt(0), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<AutoModeScreen *>(nav()->top()));
        auto *screen = qobject_cast<AutoModeScreen *>(nav()->top());
        QTRY_COMPARE(screen->page(), AutoModeScreen::Page::project);
        const QString id = *screen->projectId();
        AutoModeProvider &controller = rig->context().autoMode();
        auto project = [&] { return controller.getProjectById(id); };

        // The six steps, by clicking and typing.
        send(QStringLiteral("一只猫的冒险"));
        QTRY_VERIFY(!project()->currentScript.isEmpty());
        press(QStringLiteral("autoModeContinue"));
        QTRY_COMPARE(project()->characters.size(), 1);
        press(QStringLiteral("autoModeContinue"));
        QTRY_COMPARE(project()->scenes.size(), kShots);
        press(QStringLiteral("autoModeContinue"));
        QTRY_COMPARE(project()->currentStep, AutoModeStep::image);
        QTRY_VERIFY_WITH_TIMEOUT(!project()->isProcessing, 30000);
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or(QString())));
        send(QStringLiteral("继续"));
        QTRY_COMPARE(project()->currentStep, AutoModeStep::video);
        QTRY_VERIFY_WITH_TIMEOUT(!project()->isProcessing, 30000);
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or(QString())));
        // Every video tile shows its clip's first frame.
        QTRY_COMPARE_WITH_TIMEOUT(root->findChildren<VideoTile *>().size(), kShots, 10000);
        for (VideoTile *tile : root->findChildren<VideoTile *>())
            QTRY_VERIFY_WITH_TIMEOUT(tile->hasThumbnail(), 20000);
        send(QStringLiteral("继续"));
        QTRY_COMPARE(project()->currentStep, AutoModeStep::finalize);
        QTRY_VERIFY_WITH_TIMEOUT(project()->finalVideoUrl.has_value() && !project()->isProcessing, 30000);

        // The final video plays from its merged file, as long as the clips together.
        press(QStringLiteral("playFinalVideo"));
        QTRY_COMPARE(rig->desktop().openedUrls.size(), 1);
        const QString merged = rig->desktop().openedUrls.first().toLocalFile();
        QVERIFY(QFileInfo(merged).isFile());
        QVERIFY(qAbs(probeDurationSeconds(merged) - kShots * kClipSeconds) < 0.25);
        QCOMPARE(QDir(saved + QStringLiteral("/images")).entryList(QDir::Files).size(), kShots);
        QCOMPARE(QDir(saved + QStringLiteral("/videos")).entryList(QDir::Files).size(), kShots);

        // Back to the list, which shows the project.
        QTRY_VERIFY(find(QStringLiteral("autoModeBack")));
        press(QStringLiteral("autoModeBack"));
        QTRY_COMPARE(nav()->top(), gallery());
        QTRY_COMPARE(listed(), QStringList{QStringLiteral("猫的冒险")});

        // A second production stays, the first is deleted through its dialog.
        press(QStringLiteral("createProject"));
        typeInto(QStringLiteral("projectNameField"), QStringLiteral("留下的作品"));
        press(QStringLiteral("modeAuto"));
        press(QStringLiteral("createConfirm"));
        QTRY_VERIFY(listed().contains(QStringLiteral("留下的作品")));
        deleteCard(QStringLiteral("猫的冒险"));
        QTRY_VERIFY(!controller.getProjectById(id));

        // A restart on the same home keeps what was saved.
        rig->settle(root.get());
        root.reset();
        rig->restart();
        startApplication();
        QCOMPARE(rig->context().apiConfig().config(ApiRole::video).apiKey, QStringLiteral("sk-road-2"));
        QCOMPARE(rig->context().apiConfig().config(ApiRole::llm).baseUrl, base);
        QCOMPARE(settings::videoSavePath.get(rig->context().preferences()), saved + QStringLiteral("/videos"));
        QVERIFY(settings::autoSaveImages.get(rig->context().preferences()));
        enterGallery();
        QTRY_COMPARE(listed(), QStringList{QStringLiteral("留下的作品")});
        QVERIFY(QFileInfo(merged).isFile() || QFileInfo(saved).isDir());
    }
};

QTEST_MAIN(TestWholeRoad)
#include "test_whole_road.moc"
