// The application as a new user meets it: the real root window and its navigator on the rig,
// against the loopback fake services and the real ffmpeg, from the landing page to a restart.
#include "context/app_startup.h"
#include "models/prompt_template.h"
#include "models/sidebar_menu.h"
#include "models/storyboard_shot.h"
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/storyboard_fixtures.h"
#include "services/app/style_manager.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"
#include "views/anime_app.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/prompt_config_view.h"
#include "views/home/create_project_dialog.h"
#include "views/home/home_page.h"
#include "views/home/project_card.h"
#include "views/home/project_gallery_page.h"
#include "views/kit/card_grid.h"
#include "views/kit/card_list.h"
#include "views/kit/chip_group.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/image_view.h"
#include "views/kit/page_navigator.h"
#include "views/kit/reading_text.h"
#include "views/kit/video_tile.h"
#include "views/settings/save_settings_panel.h"
#include "views/settings/settings_page.h"
#include "views/spaces/drawing_space_widget.h"
#include "views/spaces/material_picker_dialog.h"
#include "views/spaces/materials_library_widget.h"
#include "views/workspace/character_generation_panel.h"
#include "views/workspace/panel_area.h"
#include "views/workspace/storyboard_generation_panel.h"
#include "views/workspace/storyboard_script_dialog.h"
#include "views/workspace/storyboard_settings_strip.h"
#include "views/workspace/storyboard_shot_card.h"
#include "views/workspace/text_generation_panel.h"
#include "views/workspace/workspace_character_card.h"
#include "views/workspace/workspace_shell.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace orv;
using namespace orv::test;

// Each test starts from a fresh rig made in init() and brings up the window itself with
// startApplication(), so a test can prepare settings or routes first. The small helpers act on
// whatever window `root` holds at the moment and look widgets up anew, which is why they go on
// working after restartApplication(). A failed QVERIFY inside a helper returns from that helper
// only; the calling test runs on unless it checks QTest::currentTestFailed().
class TestWholeRoad : public QObject {
    Q_OBJECT
    std::unique_ptr<AppRig> rig;
    // Declared after `rig`, so it is destroyed before it: the window is built on the rig's context
    // and must go first.
    std::unique_ptr<AnimeApp> root;
    // Paths of the shared media, filled once in initTestCase() and handed to the fake service by
    // routeService().
    QString clip, image;
    // Must equal the number of lines in kScript. Scene, tile and saved-file counts are all
    // compared with it.
    static constexpr int kShots = 2;
    // Length of the clip served for each shot; the merged film is expected to last kShots times
    // this, 2 × 1.0 = 2 seconds.
    static constexpr double kClipSeconds = 1.0;
    // Two lines, which the storyboard's split makes two shots.
    static inline const QString kScript = QStringLiteral("第一幕：小猫出门。\n第二幕：遇见老鼠。");

    // Gives the fake server its answers for a whole production: the script, a character list with
    // one entry, and the image and clip files. The checks on script text, character name and
    // counts rest on these values, so change them together.
    void routeService()
    {
        routeProduction(rig->server(), {kScript, QStringLiteral("[{\"name\":\"小猫\",\"prompt\":\"橘色小猫\"}]"),
                                        kShots, image, clip, 0});
    }

    void startApplication()
    {
        // The services must have finished initialising before the window is built on their
        // context.
        await(AppStartup::initializeServices(&rig->context()));
        root = std::make_unique<AnimeApp>(rig->context());
        root->resize(1280, 800);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    }
    // Valid only while a window exists, as are the helpers that go through it.
    PageNavigator *nav() { return root->navigator(); }
    // A widget by its object name, in the whole window or under `in`.
    template <class T = QAbstractButton> T *find(const QString &name, QObject *in = nullptr)
    {
        // The search is recursive and gives the first match, or null. Where several widgets share
        // a name, pass `in` to narrow it to one panel or dialog.
        return (in ? in : root.get())->findChild<T *>(name);
    }
    void press(const QString &name, QObject *in = nullptr)
    {
        // The widget is looked up again at every poll, so it may appear, be replaced or become
        // enabled while waiting. The name is the failure message, since the failing line is the
        // same for every caller.
        QTRY_VERIFY2(find(name, in) && find(name, in)->isVisible() && find(name, in)->isEnabled(), qPrintable(name));
        QTest::mouseClick(find(name, in), Qt::LeftButton);
    }
    // Replaces the content of a line edit instead of adding to it. It waits for the field to exist
    // but not to be visible, and finds QLineEdit only; the auto-mode input is another class and
    // goes through send().
    void typeInto(const QString &name, const QString &text)
    {
        QTRY_VERIFY2(find<QLineEdit>(name), qPrintable(name));
        auto *field = find<QLineEdit>(name);
        field->setFocus();
        // Select and delete first, because a field may already hold a value, as an address field
        // can, and the typed text would be added to it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        typeText(field, text);
    }
    // Types into the auto-mode input and sends it. The field is not cleared, so this relies on it
    // being empty; press() then waits until the send button is enabled.
    void send(const QString &text)
    {
        QTRY_VERIFY(find<GrowingTextEdit>(QStringLiteral("autoModeInput")));
        auto *field = find<GrowingTextEdit>(QStringLiteral("autoModeInput"));
        field->setFocus();
        typeText(field, text);
        press(QStringLiteral("autoModeSend"));
    }
    // Found by type anywhere in the window, so comparing it with nav()->top() tells whether the
    // gallery is the page in front. It is null until the gallery exists, and listed() needs it
    // non-null.
    ProjectGalleryPage *gallery() { return root->findChild<ProjectGalleryPage *>(); }
    QStringList listed()
    {
        // These are the titles after the gallery's filter, in its order. A project hidden by the
        // active filter counts as not listed, which the filter chip's check relies on.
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
    // Through the create dialog, opened by `opener` ("createProject" or the empty list's button);
    // `mode` is the dialog's "modeAuto" or "modeManual".
    void createProject(const QString &title, const QString &mode,
                       const QString &opener = QStringLiteral("createProject"))
    {
        // The dialog's steps run in the order a user takes them, and the method returns only when
        // the project is listed and the dialog is gone, so the next press meets the gallery alone.
        // The title must pass the gallery's current filter or the wait fails.
        press(opener);
        typeInto(QStringLiteral("projectNameField"), title);
        press(mode);
        press(QStringLiteral("createConfirm"));
        QTRY_VERIFY(listed().contains(title));
        QTRY_VERIFY(!root->findChild<CreateProjectDialog *>());
    }
    // The card of a listed project, once drawn; null when it never is.
    ProjectCard *cardOf(const QString &title)
    {
        ProjectCard *card = nullptr;
        // The place in the filtered list is also the card's place in the grid. Both are read again
        // at each poll, since the list may change and the card may be drawn later than its project
        // is listed.
        const bool drawn = QTest::qWaitFor(
            [&] {
                const qsizetype at = listed().indexOf(title);
                return at >= 0 && (card = gallery()->grid()->cardAt<ProjectCard>(int(at)));
            },
            10000);
        // On a timeout `card` may hold nothing useful, so the result goes by `drawn`; callers must
        // check for null.
        return drawn ? card : nullptr;
    }
    void openCard(const QString &title)
    {
        // Clicks the card only after the title is listed and the window has settled. It does not
        // wait for the page that opens; the caller checks nav()->top() for the one its project's
        // mode should give.
        QTRY_VERIFY(listed().contains(title));
        rig->settle(root.get());
        ProjectCard *card = cardOf(title);
        QVERIFY2(card, qPrintable(title));
        QTest::mouseClick(card, Qt::LeftButton);
    }
    void deleteCard(const QString &title)
    {
        // Deletes through the card's own button and the confirmation, then waits for the title to
        // leave the list. That shows only what the gallery lists; a test that cares about the
        // stored project must ask the provider too.
        ProjectCard *card = cardOf(title);
        QVERIFY2(card, qPrintable(title));
        QTest::mouseClick(card->deleteButton(), Qt::LeftButton);
        ConfirmDialog *ask = nullptr;
        // The dialog is fetched inside the condition, so each poll looks again until it exists and
        // is visible.
        QTRY_VERIFY((ask = root->findChild<ConfirmDialog *>()) && ask->isVisible());
        QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!listed().contains(title));
    }
    // Quits as the application does and starts it again on the same home.
    void restartApplication()
    {
        // The order matters: let the window settle, destroy it, restart the rig, then initialise
        // services and build a new window. Every widget pointer taken before this call dangles
        // afterwards, so tests must fetch panels and cards again.
        rig->settle(root.get());
        root.reset();
        rig->restart();
        startApplication();
    }
    // Null when the page in front is not the workspace, so QTRY_VERIFY(shell()) is also the wait
    // for the workspace to open.
    WorkspaceShell *shell() { return qobject_cast<WorkspaceShell *>(nav()->top()); }
    // Selects a workspace panel by its navigation item; the panel once it is the only one left.
    template <class P> P *showPanel(const QString &item)
    {
        // The item is searched for inside the shell only. Callers make sure that the workspace is
        // in front before asking for a panel.
        press(item, shell());
        P *panel = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // The type check alone is not enough: while the previous panel is still a child of
                // the area, its widgets could be found or seen beside the new ones. Null is
                // returned if this does not come true within ten seconds.
                return shell() && (panel = qobject_cast<P *>(shell()->panel())) &&
                       shell()->panelArea()->findChildren<WorkspacePanel *>().size() == 1;
            },
            10000);
        return shown ? panel : nullptr;
    }
    // What a screen reader does to a checkable control: the toggle action its interface offers,
    // which checks it without a click.
    void toggleAsScreenReader(QAbstractButton *control)
    {
        // The control must start unchecked. Toggling a checked one would uncheck it, and the later
        // check of its effect could pass on a state that was there before.
        QVERIFY(control && control->isVisible() && control->isEnabled() && !control->isChecked());
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
        QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
        QVERIFY(actions && actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        // Qt's toggle emits toggled() but not clicked(). A control whose work hangs on clicked()
        // would therefore show its mark and do nothing else, which is what each row's `verify` is
        // there to tell apart.
        actions->doAction(QAccessibleActionInterface::toggleAction());
        // The button and its accessible interface must agree, since a screen reader announces the
        // interface's state.
        QVERIFY(control->isChecked() && iface->state().checked);
    }
    void openSettings(const QString &entry)
    {
        // Starts from the gallery, whose button opens the settings, and waits for the page before
        // pressing the entry.
        press(QStringLiteral("gallerySettings"));
        QTRY_VERIFY(qobject_cast<SettingsPage *>(nav()->top()));
        press(entry);
    }
    void openWorkspace()
    {
        // Creates a manual project, because it is the manual mode whose card opens the workspace
        // shell.
        createProject(QStringLiteral("手动作品"), QStringLiteral("modeManual"));
        openCard(QStringLiteral("手动作品"));
        QTRY_VERIFY(shell());
    }
    // Each kind of checkable control: how the road reaches it (pointer and keys), the control, and
    // what its choice must have done.
    struct Checkable {
        // Doubles as the name of the data row, so it must be distinct and a string that outlives
        // the table.
        const char *kind;
        std::function<void()> reach;
        // A lookup and not a pointer: when the table is built there is no window yet, and the
        // control may appear only some time after `reach` has run. It may return null until then.
        std::function<QAbstractButton *()> control;
        std::function<void()> verify;
    };
    // The table is built once for the row names, before init() has made a rig, and again for each
    // row. Building it must therefore touch neither `rig` nor `root`; they may be used only inside
    // the lambdas, which run after startApplication().
    QList<Checkable> checkables()
    {
        // Makes the lookup for a control with a fixed object name. The lambda keeps the bare
        // pointer, so pass string literals only.
        const auto named = [this](const char *name) { return [this, name] { return find(QLatin1String(name)); }; };
        return {
            {"mode option of the create dialog",
             [this] {
                 // Leaves the dialog open with a name typed, so that after the toggle only the
                 // confirm button remains to be pressed.
                 press(QStringLiteral("createProject"));
                 typeInto(QStringLiteral("projectNameField"), QStringLiteral("读屏作品"));
             },
             named("modeAuto"),
             [this] {
                 press(QStringLiteral("createConfirm"));
                 QTRY_COMPARE(listed(), QStringList{QStringLiteral("读屏作品")});
                 // The mode of the created project is the proof: a toggle that only moved the mark
                 // would leave the project with the other mode.
                 QCOMPARE(gallery()->_filteredProjects().first().mode, projects::autoMode);
             }},
            {"filter chip of the gallery",
             [this] {
                 // One project of each mode, so that the filter has one to hide and one to keep.
                 createProject(QStringLiteral("手动作品"), QStringLiteral("modeManual"));
                 createProject(QStringLiteral("自动作品"), QStringLiteral("modeAuto"));
             },
             named("filterChip_2"), [this] { QTRY_COMPARE(listed(), QStringList{QStringLiteral("自动作品")}); }},
            {"sidebar entry", [] {}, named("sidebar_materials"),
             [this] {
                 QTRY_VERIFY(find<MaterialsLibraryWidget>(QStringLiteral("materialsLibrary")));
                 QVERIFY(gallery()->selectedMenu() == SidebarMenu::materials);
             }},
            {"tab of the materials library", [this] { press(QStringLiteral("sidebar_materials")); }, named("sceneTab"),
             [this] { QCOMPARE(find<MaterialsLibraryWidget>(QStringLiteral("materialsLibrary"))->currentTab(), 1); }},
            {"style row of the materials library", [this] { press(QStringLiteral("sidebar_materials")); },
             [this] { return find(QStringLiteral("styleRow_") + rig->context().styles().styles().at(1).id); },
             [this] {
                 // The toggled row belongs to styles().at(1), hence index 1. The row's name is put
                 // together at lookup time because the style's id comes from the running context.
                 QCOMPARE(find<MaterialsLibraryWidget>(QStringLiteral("materialsLibrary"))->selectedStyleIndex(), 1);
             }},
            {"chip of the drawing space",
             [this] {
                 // The roles are pointed at the fake server before the drawing space opens, so
                 // that generating sends a request the check can read.
                 pointRolesAt(rig->context().apiConfig(), rig->server(), QStringLiteral("sk-road"));
                 press(QStringLiteral("sidebar_drawing"));
             },
             named("imageSize_1"),
             [this] {
                 QTRY_VERIFY(find<QPlainTextEdit>(QStringLiteral("drawingPrompt")));
                 find<QPlainTextEdit>(QStringLiteral("drawingPrompt"))->setPlainText(QStringLiteral("山"));
                 press(QStringLiteral("generateImages"));
                 QTRY_VERIFY(!rig->server().requestsTo(QStringLiteral("/v1/images/generations")).isEmpty());
                 const Json body = rig->server().requestsTo(QStringLiteral("/v1/images/generations")).first().json();
                 // The chosen size is checked where it counts, in the request sent. The server is
                 // new for each row, so the first request is the one made here.
                 QCOMPARE(body["size"].get<std::string>(), std::string("1792x1024"));
                 // Waits for the generation to end, so that the window is not torn down in the
                 // middle of it.
                 QTRY_VERIFY_WITH_TIMEOUT(!root->findChild<DrawingSpaceWidget *>()->isGenerating(), 20000);
             }},
            {"tab of the material picker",
             [this] {
                 press(QStringLiteral("sidebar_video"));
                 press(QStringLiteral("materialLibrary"));
             },
             named("pickerSceneTab"),
             [this] {
                 auto *picker = root->findChild<MaterialPickerDialog *>();
                 QCOMPARE(picker->findChild<QStackedWidget *>()->currentIndex(), 1);
             }},
            {"entry of the settings menu", [this] { press(QStringLiteral("gallerySettings")); },
             named("settingsEntrySave"), [this] { QTRY_VERIFY(root->findChild<SaveSettingsPanel *>()); }},
            {"switch of the save settings", [this] { openSettings(QStringLiteral("settingsEntrySave")); },
             named("imageAutoSaveSwitch"),
             [this] {
                 // The preference is read only after saving, so the toggle must have reached what
                 // the panel saves and not just the switch.
                 press(QStringLiteral("saveSettingsButton"));
                 QTRY_VERIFY(settings::autoSaveImages.get(rig->context().preferences()));
             }},
            {"theme card", [this] { openSettings(QStringLiteral("settingsEntryStyle")); }, named("themeCard_ocean"),
             [this] { QTRY_COMPARE(rig->context().theme().themeId(), QStringLiteral("ocean")); }},
            {"category chip of the prompt settings", [this] { openSettings(QStringLiteral("settingsEntryPrompt")); },
             named("promptCategory_video"),
             [this] {
                 QVERIFY(
                     find<QLabel>(QStringLiteral("promptListTitle"))->text().startsWith(QStringLiteral("视频提示词")));
             }},
            {"template row of the prompt settings",
             [this] {
                 // Stores two image templates before the page opens, so that there is a second row
                 // to choose; the write is awaited because the page reads it.
                 await(settings::workspaceTemplates.set(rig->context().preferences(),
                                                        QStringLiteral(R"({"image":{"甲":"一","乙":"二"}})")));
                 openSettings(QStringLiteral("settingsEntryPrompt"));
             },
             [this]() -> QAbstractButton * {
                 // The rows share one object name, so find() would give the first of them; the
                 // text picks the wanted one. Null until it is drawn, which the caller's polling
                 // allows for.
                 for (QAbstractButton *row : root->findChildren<QAbstractButton *>(QStringLiteral("promptRow")))
                     if (row->text() == QStringLiteral("乙"))
                         return row;
                 return nullptr;
             },
             [this] { QCOMPARE(find<QLineEdit>(QStringLiteral("promptNameField"))->text(), QStringLiteral("乙")); }},
            {"navigation item of the workspace", [this] { openWorkspace(); }, named("navScript"),
             [this] {
                 QTRY_VERIFY(qobject_cast<ScriptGenerationPanel *>(shell()->panel()));
                 QCOMPARE(shell()->selectedIndex(), 1);
             }},
            {"chip of the storyboard strip",
             [this] {
                 openWorkspace();
                 QVERIFY(showPanel<StoryboardGenerationPanel>(QStringLiteral("navStoryboard")));
             },
             [this] {
                 // The control is the second video ratio chip, index 1, and the workspace must
                 // then hold videoSizeIndex 1. Null while another panel is shown, so the test
                 // keeps polling.
                 auto *board = qobject_cast<StoryboardGenerationPanel *>(shell()->panel());
                 return board ? board->settingsStrip()->videoRatio()->chip(1) : nullptr;
             },
             [this] { QCOMPARE(rig->context().workspace().videoSizeIndex, 1); }},
            {"category of the auto-mode templates",
             [this] {
                 createProject(QStringLiteral("自动作品"), QStringLiteral("modeAuto"));
                 openCard(QStringLiteral("自动作品"));
                 press(QStringLiteral("openPromptTemplates"));
                 QTRY_VERIFY(qobject_cast<PromptConfigView *>(nav()->top()));
             },
             [this] { return find(QStringLiteral("category_") + promptCategoryId(PromptCategory::video)); },
             [this] {
                 QCOMPARE(qobject_cast<PromptConfigView *>(nav()->top())->selectedCategory(), PromptCategory::video);
             }},
        };
    }

    // The shot's card shows its image itself, loaded, not a placeholder.
    static bool showsImage(StoryboardShotCard *card)
    {
        // A null card gives false, so this can be polled before the card is drawn. Both tests are
        // needed: the view must have finished loading, and no preview text may stand in the
        // image's place.
        return card && card->previewImage() && card->previewImage()->state() == ImageView::State::ready &&
               card->previewText().isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Static, so that the folder with the media outlives this function and serves every test,
        // while the rigs come and go.
        static TestEnv media;
        clip = media.root() + QStringLiteral("/clip.mp4");
        image = media.root() + QStringLiteral("/img.png");
        makeClip(clip, kClipSeconds);
        makeImage(image, 64, 64, QStringLiteral("png"));
    }
    void init()
    {
        rig = std::make_unique<AppRig>(false);
        // Routed before any window exists, so that no request can arrive ahead of its answer.
        routeService();
    }
    void cleanup()
    {
        // There is no window if a test stopped before startApplication(). Otherwise it settles and
        // is destroyed before the rig that it runs on, the same order as in a restart.
        if (root)
            rig->settle(root.get());
        root.reset();
        rig.reset();
    }

    // Goes through settings, project list, the steps of auto mode and a restart. The window is
    // driven by clicks and typing, while progress is mostly read from the provider and the
    // preferences, so a failure shows whether an action reached the application's state. The keys,
    // the folders and the film's path are kept in local strings to be compared again after the
    // restart.
    void anAutoModeProductionFromTheLandingPageToARestart()
    {
        startApplication();
        enterGallery();

        // The settings: the three roles' keys and addresses, then a save folder with auto-save.
        press(QStringLiteral("gallerySettings"));
        QTRY_VERIFY(qobject_cast<SettingsPage *>(nav()->top()));
        const QString base = rig->server().baseUrl() + QStringLiteral("/v1");
        // The video field is that of the last role in the list; once it exists the loop can fill
        // in all three.
        QTRY_VERIFY(find<QLineEdit>(QStringLiteral("videoApiKey")));
        auto *tabs = find<QTabBar>(QStringLiteral("apiRoleTabs"));
        // Must follow the order of the tabs, since the same index selects the tab and names its
        // fields.
        const char *roles[] = {"llm", "image", "video"};
        for (int i = 0; i < 3; ++i) {
            tabs->setCurrentIndex(i);
            // Each role gets its own key, sk-road-0 to sk-road-2, so that a mix-up between roles
            // would show. After the restart the video role must still have sk-road-2.
            typeInto(QLatin1String(roles[i]) + QStringLiteral("ApiKey"), QStringLiteral("sk-road-%1").arg(i));
            typeInto(QLatin1String(roles[i]) + QStringLiteral("BaseUrl"), base);
        }
        press(QStringLiteral("saveApiConfig"));
        QTRY_VERIFY(rig->context().apiConfig().isConfigured(ApiRole::video));
        // Waits for the save button to be usable again before leaving the page.
        QTRY_VERIFY(find<QAbstractButton>(QStringLiteral("saveApiConfig"))->isEnabled());
        press(QStringLiteral("settingsEntrySave"));
        const QString saved = rig->env().root() + QStringLiteral("/作品");
        // The answer to the folder picker must be set before the row is pressed, as the press is
        // what asks for it.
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
        createProject(QStringLiteral("猫的冒险"), QStringLiteral("modeAuto"));
        QCOMPARE(listed(), QStringList{QStringLiteral("猫的冒险")});
        openCard(QStringLiteral("猫的冒险"));
        QTRY_VERIFY(qobject_cast<AutoModeScreen *>(nav()->top()));
        auto *screen = qobject_cast<AutoModeScreen *>(nav()->top());
        QTRY_COMPARE(screen->page(), AutoModeScreen::Page::project);
        // Dereferences an optional, so it comes only after the screen is on its project page.
        const QString id = *screen->projectId();
        AutoModeProvider &controller = rig->context().autoMode();
        // Looks the project up again at every check, so the polling macros see its present state
        // and not a copy taken earlier.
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
        // The end of processing does not tell success from failure, so the error is checked
        // separately, and its text becomes the failure message.
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or(QString())));
        // From here the steps are confirmed by typing a word to go on, not with the continue
        // button, so both ways are covered.
        send(QStringLiteral("继续"));
        QTRY_COMPARE(project()->currentStep, AutoModeStep::video);
        QTRY_VERIFY_WITH_TIMEOUT(!project()->isProcessing, 30000);
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or(QString())));
        // Every video tile shows its clip's first frame.
        QTRY_COMPARE_WITH_TIMEOUT(root->findChildren<VideoTile *>().size(), kShots, 10000);
        // The number of tiles is awaited just above, so this loop cannot pass by running over an
        // empty list.
        for (VideoTile *tile : root->findChildren<VideoTile *>())
            QTRY_VERIFY_WITH_TIMEOUT(tile->hasThumbnail(), 20000);
        send(QStringLiteral("继续"));
        QTRY_COMPARE(project()->currentStep, AutoModeStep::finalize);
        QTRY_VERIFY_WITH_TIMEOUT(project()->finalVideoUrl.has_value() && !project()->isProcessing, 30000);

        // The final video plays from its merged file, as long as the clips together.
        press(QStringLiteral("playFinalVideo"));
        // Exactly one opened address: the press opened the film once and nothing before it had
        // opened anything.
        QTRY_COMPARE(rig->desktop().openedUrls.size(), 1);
        const QString merged = rig->desktop().openedUrls.first().toLocalFile();
        QVERIFY(QFileInfo(merged).isFile());
        // Two clips of 1.0 second should give 2.0; a result between 1.75 and 2.25 passes, which
        // leaves room for frame and container rounding but not for a missing clip.
        QVERIFY(qAbs(probeDurationSeconds(merged) - kShots * kClipSeconds) < 0.25);
        QCOMPARE(QDir(saved + QStringLiteral("/images")).entryList(QDir::Files).size(), kShots);
        // The clips and, beside them, the film.
        QCOMPARE(QFileInfo(merged).absolutePath(), QFileInfo(saved + QStringLiteral("/videos")).absoluteFilePath());
        QCOMPARE(QDir(saved + QStringLiteral("/videos")).entryList(QDir::Files).size(), kShots + 1);

        // Back to the list, which shows the project.
        QTRY_VERIFY(find(QStringLiteral("autoModeBack")));
        press(QStringLiteral("autoModeBack"));
        QTRY_COMPARE(nav()->top(), gallery());
        QTRY_COMPARE(listed(), QStringList{QStringLiteral("猫的冒险")});

        // A second production stays, the first is deleted through its dialog.
        createProject(QStringLiteral("留下的作品"), QStringLiteral("modeAuto"));
        deleteCard(QStringLiteral("猫的冒险"));
        // Leaving the list is not enough; the provider must have dropped the project as well.
        QTRY_VERIFY(!controller.getProjectById(id));

        // A restart on the same home keeps what was saved.
        restartApplication();
        QCOMPARE(rig->context().apiConfig().config(ApiRole::video).apiKey, QStringLiteral("sk-road-2"));
        QCOMPARE(rig->context().apiConfig().config(ApiRole::llm).baseUrl, base);
        QCOMPARE(settings::videoSavePath.get(rig->context().preferences()), saved + QStringLiteral("/videos"));
        QVERIFY(settings::autoSaveImages.get(rig->context().preferences()));
        enterGallery();
        QTRY_COMPARE(listed(), QStringList{QStringLiteral("留下的作品")});
        // The deleted project's film stays the user's file.
        QVERIFY(QFileInfo(merged).isFile());
    }

    // A row carries only its index, and the test takes the entry from a table it builds itself.
    // That works because checkables() gives the same order each time.
    void aScreenReadersToggleActsAsAClick_data()
    {
        QTest::addColumn<int>("row");
        const QList<Checkable> all = checkables();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].kind) << i;
    }
    void aScreenReadersToggleActsAsAClick()
    {
        QFETCH(int, row);
        const Checkable c = checkables().at(row);
        startApplication();
        enterGallery();
        c.reach();
        // `reach` is a lambda, so a failed check inside it ends the lambda and not the test;
        // without this the test would go on from the wrong page.
        if (QTest::currentTestFailed())
            return;
        QAbstractButton *control = nullptr;
        QTRY_VERIFY((control = c.control()) && control->isVisible());
        if (QTest::currentTestFailed())
            return;
        toggleAsScreenReader(control);
        if (QTest::currentTestFailed())
            return;
        c.verify();
    }

    // Takes a manual project through script, characters and storyboard, each panel using what the
    // one before made. It then deletes every project and restarts, to show that the workspace's
    // content does not depend on any project.
    void aManualProductionFromTheListToARestart()
    {
        // The roles are configured directly here; typing them into the settings page is covered by
        // the auto-mode test.
        pointRolesAt(rig->context().apiConfig(), rig->server(), QStringLiteral("sk-road"));
        // Shortens the pause of the storyboard walk to 10 ms, so that the test does not sit
        // through the normal one.
        timings().storyboardWalkPause = std::chrono::milliseconds(10);
        const QString imageUrl = rig->server().baseUrl() + QStringLiteral("/files/img.png");
        const QString story = QStringLiteral("一只猫的日常");
        startApplication();
        enterGallery();

        // The list: a new manual project, whose card opens the workspace.
        createProject(QStringLiteral("猫的日记"), QStringLiteral("modeManual"));
        openCard(QStringLiteral("猫的日记"));
        QTRY_VERIFY(shell());
        WorkspaceState &workspace = rig->context().workspace();

        // The script, from typed text; copied for the storyboard.
        auto *script = showPanel<ScriptGenerationPanel>(QStringLiteral("navScript"));
        QVERIFY(script);
        script->input()->setFocus();
        typeText(script->input(), story);
        press(QStringLiteral("generateButton"), script);
        // The fake service answers with kScript whatever was typed, so the script and the typed
        // story differ and each can be checked on its own after the restart.
        QTRY_COMPARE(workspace.script(), kScript);
        QCOMPARE(script->generatedContent().value_or(QString()), kScript);
        press(QStringLiteral("copyResult"), script);
        QCOMPARE(rig->desktop().clipboard, kScript);

        // The characters, from that script.
        auto *characters = showPanel<CharacterGenerationPanel>(QStringLiteral("navCharacter"));
        QVERIFY(characters);
        press(QStringLiteral("generateListButton"), characters);
        QTRY_COMPARE(workspace.characters().size(), 1);
        QTRY_VERIFY(characters->findChild<WorkspaceCharacterCard *>());
        QCOMPARE(find<QLabel>(QStringLiteral("characterName"), characters)->text(), QStringLiteral("小猫"));

        // The storyboard, from the script pasted into its dialog, and the first shot's image.
        routeStoryboardChat(rig->server());
        auto *board = showPanel<StoryboardGenerationPanel>(QStringLiteral("navStoryboard"));
        QVERIFY(board);
        press(QStringLiteral("storyboardGenerateButton"), board);
        StoryboardScriptDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = root->findChild<StoryboardScriptDialog *>()) && dialog->isVisible());
        // The copy went to the system clipboard, from which the editor pastes.
        QGuiApplication::clipboard()->setText(rig->desktop().clipboard);
        dialog->editor()->setFocus();
        QTest::keySequence(dialog->editor(), QKeySequence::Paste);
        QCOMPARE(dialog->editor()->toPlainText(), kScript);
        press(QStringLiteral("generateStoryboardsButton"), dialog);
        // The log line reports the two shots, one for each line of the script. The running count
        // is checked after it, so the image request below starts with nothing else in progress.
        QTRY_VERIFY(rig->logLines().contains(QStringLiteral("ACTION 分镜生成完成 | 共2个分镜")));
        QTRY_COMPARE(board->generationsRunning(), 0);
        QTRY_VERIFY(board->shotList()->cardAt<StoryboardShotCard>(0));
        press(QStringLiteral("shotGenerateImage"), board->shotList()->cardAt<StoryboardShotCard>(0));
        // The record gets the image's address first; the card has to load it from there, so the
        // picture is awaited separately.
        QTRY_COMPARE(board->shots()[0].record.imagePreview.value_or(QString()), imageUrl);
        QTRY_VERIFY(showsImage(board->shotList()->cardAt<StoryboardShotCard>(0)));
        // Reads the shots back from storage, not from the panel. The `test::` is needed because
        // the lambda's own name hides the function it calls.
        const auto storedShots = [&] { return readStoryboardShots(test::storedShots(*rig)); };
        // value(0) gives an empty shot while nothing is stored, so polling is safe; plain indexing
        // is used only after the shot has been seen.
        QTRY_COMPARE(storedShots().value(0).imagePreview.value_or(QString()), imageUrl);
        QCOMPARE(storedShots().size(), 2);
        QCOMPARE(storedShots()[1].content, QStringLiteral("第二幕：遇见老鼠。"));

        // Back to the list, which shows the project; it and an auto-mode one are deleted.
        press(QStringLiteral("backToGallery"), shell());
        QTRY_COMPARE(nav()->top(), gallery());
        QTRY_COMPARE(listed(), QStringList{QStringLiteral("猫的日记")});
        // An auto-mode project is added so that deletion is tried on both modes and the list ends
        // up empty.
        createProject(QStringLiteral("草稿"), QStringLiteral("modeAuto"));
        deleteCard(QStringLiteral("草稿"));
        deleteCard(QStringLiteral("猫的日记"));

        // After a restart the list is as left, empty, and the workspace, which belongs to no
        // project, shows all that was made.
        restartApplication();
        enterGallery();
        QTRY_VERIFY(find<QWidget>(QStringLiteral("projectsEmpty"))->isVisible());
        QVERIFY(listed().isEmpty());
        // With no projects listed, the dialog is opened by the empty list's own button instead of
        // the usual one.
        createProject(QStringLiteral("新的一天"), QStringLiteral("modeManual"), QStringLiteral("startCreating"));
        openCard(QStringLiteral("新的一天"));
        QTRY_VERIFY(shell());
        // The earlier panel pointers died with the old window, so each is fetched again before
        // use.
        script = showPanel<ScriptGenerationPanel>(QStringLiteral("navScript"));
        QVERIFY(script);
        QCOMPARE(script->input()->toPlainText(), story);
        QCOMPARE(find<ReadingText>(QStringLiteral("resultText"), script)->text(), kScript);
        QCOMPARE(rig->context().workspace().script(), kScript);
        characters = showPanel<CharacterGenerationPanel>(QStringLiteral("navCharacter"));
        QVERIFY(characters);
        QTRY_VERIFY(characters->findChild<WorkspaceCharacterCard *>());
        QCOMPARE(find<QLabel>(QStringLiteral("characterName"), characters)->text(), QStringLiteral("小猫"));
        board = showPanel<StoryboardGenerationPanel>(QStringLiteral("navStoryboard"));
        QVERIFY(board);
        // The stored list is read on a worker.
        QTRY_VERIFY(!board->isLoading());
        QCOMPARE(board->shots().size(), 2);
        QCOMPARE(board->shots()[0].record.imagePreview.value_or(QString()), imageUrl);
        QTRY_VERIFY(showsImage(board->shotList()->cardAt<StoryboardShotCard>(0)));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWholeRoad)
#include "test_whole_road.moc"
