// One production from an idea to the merged video, through the screen's own controls, against
// the loopback fake service and the real ffmpeg.
#include "logic/auto_mode_view_rules.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/settings.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/image_step_view.h"
#include "views/automode/video_step_view.h"
#include "views/kit/growing_text_edit.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QTest>

using namespace orv;
using namespace orv::test;

// Drives one project through the script, character, layout, image, video and finalize steps,
// pressing real widgets and reading the result back from the controller. Canned replies are
// registered before the screen opens, and auto-save is pointed at folders under the rig's own
// root. Each step waits for the controller's state to change before the next control is used, so
// the order of the blocks matters. The run ends by checking that the play button hands the desktop
// a non-empty local file.
class TestAutoModeRoad : public QObject {
    Q_OBJECT
    std::unique_ptr<AppRig> rig;
    // Set once in initTestCase and read by routeService, so they must hold paths to existing media
    // before a test registers its routes.
    QString clip, image;

    // The replies fix what the test later expects: the script text is compared word for word, the
    // JSON yields two characters, and shots becomes the scene count.
    void routeService(int shots)
    {
        routeProduction(rig->server(), {QStringLiteral("第一幕：小猫出门。第二幕：遇见老鼠。"),
                                        QStringLiteral("[{\"name\":\"小猫\",\"prompt\":\"橘色小猫\"},"
                                                       "{\"name\":\"老鼠\",\"prompt\":\"灰色老鼠\"}]"),
                                        shots, image, clip, 2});
    }

    template <class T> static T *named(const AutoModeWindow &w, const QString &name)
    {
        // Aborts the whole run on a missing widget, because QVERIFY's bare return does not fit a
        // function that returns a pointer.
        T *found = w.find<T>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }
    static void press(const AutoModeWindow &w, const QString &name)
    {
        // Waits for the button to exist before calling named, which would otherwise abort while
        // the screen is still building it.
        QTRY_VERIFY(w.find<QAbstractButton>(name));
        auto *button = named<QAbstractButton>(w, name);
        // A disabled button ignores clicks, so the click waits until the step has unlocked it.
        QTRY_VERIFY(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static void send(const AutoModeWindow &w, const QString &text)
    {
        auto *field = named<GrowingTextEdit>(w, QStringLiteral("autoModeInput"));
        field->setFocus();
        typeText(field, text);
        press(w, QStringLiteral("autoModeSend"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Static, so the environment outlives this function; both paths lie under its root and are
        // used by later tests.
        static TestEnv media;
        clip = media.root() + QStringLiteral("/clip.mp4");
        image = media.root() + QStringLiteral("/img.png");
        makeClip(clip, 1.0);
        makeImage(image, 64, 64, QStringLiteral("png"));
    }
    // A new rig for each test function means routes and preferences have to be set inside the test
    // itself.
    void init() { rig = std::make_unique<AppRig>(); }
    void cleanup() { rig.reset(); }

    void fromAnIdeaToThePlayedFinalVideo()
    {
        routeService(3);
        Preferences &prefs = rig->context().preferences();
        const QString saved = rig->env().root() + QStringLiteral("/saved");
        await(settings::autoSaveImages.set(prefs, true));
        await(settings::imageSavePath.set(prefs, saved + QStringLiteral("/images")));
        await(settings::autoSaveVideos.set(prefs, true));
        await(settings::videoSavePath.set(prefs, saved + QStringLiteral("/videos")));
        AutoModeProvider &controller = rig->context().autoMode();

        auto w = openAutoModeScreen(*rig, {{QStringLiteral("title"), QStringLiteral("猫的冒险")}});
        press(w, QStringLiteral("createAutoModeProject"));
        QTRY_COMPARE(w.screen->page(), AutoModeScreen::Page::project);
        const QString id = *w.screen->projectId();
        // Looks the project up anew on every call, so each QTRY poll sees the controller's present
        // state.
        auto project = [&] { return controller.getProjectById(id); };
        saveShot(w.screen, QStringLiteral("road-1-welcome"));

        send(w, QStringLiteral("  一只猫的冒险  "));
        QTRY_VERIFY(w.find<QWidget>(QStringLiteral("scriptCard")) &&
                    w.find<QWidget>(QStringLiteral("scriptCard"))->isVisible());
        QCOMPARE(project()->currentScript, QStringLiteral("第一幕：小猫出门。第二幕：遇见老鼠。"));
        QVERIFY(named<GrowingTextEdit>(w, QStringLiteral("autoModeInput"))->toPlainText().isEmpty());

        press(w, QStringLiteral("autoModeContinue"));
        QTRY_COMPARE(project()->currentStep, AutoModeStep::character);
        QTRY_COMPARE(project()->characters.size(), 2);
        press(w, QStringLiteral("generateCharacter_0"));
        // Either a local path or a URL counts as a result; the busy flag is awaited separately.
        // Only character 0 is generated here.
        QTRY_VERIFY(project()->characters.at(0).localImagePath || project()->characters.at(0).imageUrl);
        QTRY_VERIFY(!project()->characters.at(0).isGeneratingImage);
        saveShot(w.screen, QStringLiteral("road-2-characters"));

        press(w, QStringLiteral("autoModeContinue"));
        QTRY_COMPARE(project()->currentStep, AutoModeStep::layout);
        QTRY_COMPARE(project()->scenes.size(), 3);
        // Names count from zero, so with three scenes layoutPrompt_2 is the last card.
        QTRY_VERIFY(w.find<QWidget>(QStringLiteral("layoutPrompt_2")) &&
                    w.find<QWidget>(QStringLiteral("layoutPrompt_2"))->isVisible());

        press(w, QStringLiteral("autoModeContinue"));
        QTRY_COMPARE(project()->currentStep, AutoModeStep::image);
        QTRY_VERIFY(w.find<ImageStepView>(QStringLiteral("ImageStepView")));
        // Processing also stops on failure, hence the error check right after the wait. The 20
        // seconds replace QTRY's default of 5.
        QTRY_VERIFY_WITH_TIMEOUT(!project()->isProcessing, 20000);
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or(QString())));
        QCOMPARE(automode::imageBanner(project()->scenes).kind, automode::BannerKind::success);
        saveShot(w.screen, QStringLiteral("road-3-images"));

        // From here the typed word for "continue" advances the project instead of the button,
        // covering the second way forward.
        send(w, QStringLiteral("继续"));
        QTRY_COMPARE(project()->currentStep, AutoModeStep::video);
        QTRY_VERIFY(w.find<VideoStepView>(QStringLiteral("VideoStepView")));
        QTRY_VERIFY_WITH_TIMEOUT(!project()->isProcessing, 30000);
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or(QString())));
        QCOMPARE(automode::videoBanner(project()->scenes).kind, automode::BannerKind::success);
        saveShot(w.screen, QStringLiteral("road-4-videos"));

        send(w, QStringLiteral("继续"));
        QTRY_COMPARE(project()->currentStep, AutoModeStep::finalize);
        QTRY_VERIFY_WITH_TIMEOUT(project()->finalVideoUrl.has_value() && !project()->isProcessing, 30000);
        press(w, QStringLiteral("playFinalVideo"));
        // Exactly one URL is expected from the single click, which also makes first() below valid.
        QTRY_COMPARE(rig->desktop().openedUrls.size(), 1);
        const QUrl opened = rig->desktop().openedUrls.first();
        QVERIFY(opened.isLocalFile());
        QVERIFY(QFileInfo(opened.toLocalFile()).isFile());
        QVERIFY(QFileInfo(opened.toLocalFile()).size() > 0);
        saveShot(w.screen, QStringLiteral("road-5-final"));
    }
};

QTEST_MAIN(TestAutoModeRoad)
#include "test_auto_mode_road.moc"
