/*
 * Exercises the workspace shell, which holds the navigation and the one panel shown at a time.
 * Tests open a window on a fresh rig, switch panels by clicks or by index, and watch the old panel
 * go through guarded pointers that turn null once it is destroyed. Since a panel is made anew at
 * each switch, much of the work is to show what outlives it: typed text, the script, decoded
 * pictures. Other tests resize the window across the narrow layout's limit, open the settings page
 * on top, or change the theme. Timings are set before the switch they are meant to govern, because
 * a fade or a delayed save would otherwise run at its usual pace.
 */
#include "context/app_startup.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/workspace_fixtures.h"
#include "services/app/theme_manager.h"
#include "services/base/settings.h"
#include "services/media/data_uri_image_cache.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "views/kit/accent_button.h"
#include "views/kit/image_view.h"
#include "views/kit/keyed_card_view.h"
#include "views/kit/page_navigator.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"
#include "views/settings/settings_page.h"
#include "views/workspace/generation_header.h"
#include "views/workspace/link_button.h"
#include "views/workspace/panel_area.h"
#include "views/workspace/storyboard_generation_panel.h"
#include "views/workspace/text_generation_panel.h"
#include "views/workspace/workspace_shell.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QParallelAnimationGroup>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QToolButton>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

// Makes the enum known to Qt's metatype system, through which the values of a test data column
// pass; the picture test below has a column of this type.
Q_DECLARE_METATYPE(orv::RecordKind)

namespace {

// A picture of noise, which does not compress: a text of over 256 K characters.
std::string noiseDataUri()
{
    // At three random bytes a pixel, 300 x 300 pixels give about 270,000 bytes, and base64 makes
    // four characters of every three bytes, so some 360,000. The fixed seed gives the same picture
    // on each call.
    QImage noise(300, 300, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xFF000000u | random.bounded(0x1000000u));
    }
    QByteArray png;
    QBuffer buffer(&png);
    // The image writer needs a device that is already open for writing; what it writes lands in
    // the byte array behind the buffer.
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    return "data:image/png;base64," + png.toBase64().toStdString();
}

// Finds the first image view that was given a source, passing over those that hold none. It
// returns null when there is none, which the tests check before they ask for its state.
ImageView *pictureOf(WorkspacePanel *panel)
{
    for (ImageView *view : panel->findChildren<ImageView *>()) {
        if (view->hasSource())
            return view;
    }
    return nullptr;
}

} // namespace

class TestWorkspaceShell : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;

    AppContext &context() { return rig->context(); }
    // Lists the panels that still exist as direct children of the panel area, shown or fading out.
    // Widgets deeper inside a panel are not counted, so the size is the number of panels alive.
    QStringList panelsAlive(const test::WorkspaceWindow &w) const
    {
        QStringList names;
        for (WorkspacePanel *p : w.shell->panelArea()->findChildren<WorkspacePanel *>(Qt::FindDirectChildrenOnly))
            names << p->objectName();
        return names;
    }

private Q_SLOTS:
    void init() { rig = std::make_unique<test::AppRig>(); }
    void cleanup() { rig.reset(); }

    void opensOnTheStoryPanelAndMakesEachPanelAfresh()
    {
        // The fade must last long enough for the checks right after the click to find both panels,
        // yet end soon enough for the wait that follows.
        timings().panelCrossFade = std::chrono::milliseconds(300);
        auto w = test::openWorkspace(*rig);
        QCOMPARE(w.shell->selectedIndex(), 0);
        QVERIFY(w.panelAs<StoryGenerationPanel>());
        QVERIFY(w.find<QAbstractButton>(u"navStory"_s)->isChecked());
        ORV_VERIFY_ACCESSIBLE(w.shell);

        // Not a stack that keeps six panels: during the cross-fade both are there, then only the new one.
        QPointer<WorkspacePanel> story = w.panel();
        QTest::mouseClick(w.find<QAbstractButton>(u"navScript"_s), Qt::LeftButton);
        QVERIFY(w.panelAs<ScriptGenerationPanel>());
        // The leaving panel still exists here but already counts as not shown. Once the fade is
        // over it is destroyed, and the guarded pointer turns null.
        QVERIFY(story && !story->isShown());
        QCOMPARE(panelsAlive(w).size(), 2);
        QTRY_VERIFY(!story);
        QCOMPARE(panelsAlive(w), QStringList{u"scriptGenerationPanel"_s});

        // The item already shown makes nothing anew.
        QPointer<WorkspacePanel> script = w.panel();
        QTest::mouseClick(w.find<QAbstractButton>(u"navScript"_s), Qt::LeftButton);
        // The same address means the click on the current item made no new panel, so whatever the
        // panel held is still there.
        QCOMPARE(w.panel(), script.data());
        QVERIFY(w.find<QAbstractButton>(u"navScript"_s)->isChecked());

        // Visits the remaining positions and ends on 2, whose panel is checked next. By then the
        // script panel has long been left and must be gone.
        for (int index : {3, 4, 5, 2})
            w.select(index);
        QVERIFY(w.panelAs<StoryboardGenerationPanel>());
        w.select(0);
        QVERIFY(w.panelAs<StoryGenerationPanel>());
        QVERIFY(!script);
    }

    // Through the cross-fade the panel area shows the leaving panel as it was, fading into the new
    // one: near either end a frame is close to that end's own (the leaving editor has lost its
    // focus rim), midway far from both.
    void theCrossFadeGoesFromTheLeavingPanelToTheNewOne()
    {
        // With a fade of 30 seconds, the time the test itself takes hardly moves it before it is
        // paused; from then on its position is set by hand.
        timings().panelCrossFade = std::chrono::seconds(30);
        auto w = test::openWorkspace(*rig);
        PanelArea *area = w.shell->panelArea();
        // Grabs the whole window and cuts out the panel area, so the picture holds what is really
        // composed on screen during the fade, not one panel drawn alone.
        const auto shown = [&] {
            return test::grabFrame(w.window.get()).copy(QRect(area->mapTo(w.window.get(), QPoint()), area->size()));
        };
        const QImage story = shown();
        w.shell->select(1);
        auto *fade = area->findChild<QParallelAnimationGroup *>();
        QVERIFY(fade);
        fade->pause();
        QImage frames[3];
        // The positions are milliseconds out of 30,000: one second after the start, the middle,
        // and one second before the end.
        for (const auto &[i, at] : {std::pair(0, 1000), std::pair(1, 15000), std::pair(2, 29000)}) {
            fade->setCurrentTime(at);
            frames[i] = shown();
        }
        fade->resume();
        // Jumping to the end finishes the fade now instead of after the rest of the 30 seconds, so
        // the last grab shows the new panel by itself.
        fade->setCurrentTime(fade->duration());
        QTRY_VERIFY(!area->isFading());
        const QImage script = shown();
        // If both panels looked alike, the distances below would say nothing about the fade.
        QVERIFY(story != script);
        // The largest difference of any channel of any pixel.
        const auto distance = [](const QImage &a, const QImage &b) {
            // Both pictures are brought to four bytes a pixel, which is why the inner loop runs to
            // four times the width. The bytes are subtracted as ints, so a negative difference
            // does not wrap: 0x20 against 0x60 counts as 64.
            const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
            int most = 0;
            for (int row = 0; row < x.height(); ++row) {
                const auto *p = reinterpret_cast<const uchar *>(x.constScanLine(row));
                const auto *q = reinterpret_cast<const uchar *>(y.constScanLine(row));
                for (int i = 0; i < x.width() * 4; ++i)
                    most = std::max(most, std::abs(p[i] - q[i]));
            }
            return most;
        };
        QVERIFY2(distance(frames[0], story) <= 48, "early in the fade the leaving panel is not seen as it was");
        QVERIFY2(distance(frames[2], script) <= 48, "late in the fade the new panel is not seen");
        QVERIFY(distance(frames[1], story) > 64 && distance(frames[1], script) > 64);
    }

    void aSwitchStoresWhatWasJustTypedAndTheNewPanelLoadsIt()
    {
        auto w = test::openWorkspace(*rig);
        w.select(1);
        auto *input = w.panelAs<ScriptGenerationPanel>()->input();
        input->setFocus();
        test::typeText(input, u"刚刚输入"_s);
        // Switched well inside the save delay.
        timings().textSaveDebounce = std::chrono::milliseconds(60000);
        w.select(3);
        // Read with no wait of its own: the text must be in the preferences by the time the switch
        // is done, not when a timer fires later.
        QCOMPARE(settings::scriptInput.get(context().preferences()), u"刚刚输入"_s);
        w.select(1);
        QCOMPARE(w.panelAs<ScriptGenerationPanel>()->input()->toPlainText(), u"刚刚输入"_s);
    }

    void crossingSixHundredPixelsMovesTheSamePanel_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("wide to narrow") << 1280 << 590;
        QTest::newRow("narrow to wide") << 590 << 1280;
    }
    void crossingSixHundredPixelsMovesTheSamePanel()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        auto w = test::openWorkspace(*rig, QSize(from, 800));
        w.select(1);
        QPointer<WorkspacePanel> panel = w.panel();
        auto *input = w.panelAs<ScriptGenerationPanel>()->input();
        // Text that exists only in the editor would be lost if the resize made the panel again, so
        // finding it afterwards shows that the widget was moved.
        input->setPlainText(u"未保存的草稿"_s);
        // The rail and the way back to the gallery belong to the wide layout, the bottom bar to
        // the narrow one. All must agree with the shell's own flag, so a half-switched layout
        // fails.
        const auto layoutIs = [&](bool mobile) {
            return w.shell->isMobileLayout() == mobile && w.find<QWidget>(u"workspaceRail"_s)->isVisible() == !mobile &&
                   w.find<QWidget>(u"workspaceBottomBar"_s)->isVisible() == mobile &&
                   w.find<QWidget>(u"backToGallery"_s)->isVisible() == !mobile;
        };
        QVERIFY(layoutIs(from < 600));
        w.window->resize(to, 800);
        QTRY_VERIFY(layoutIs(to < 600));
        // Not made again: a result in flight would still find it.
        QCOMPARE(w.panel(), panel.data());
        QCOMPARE(panelsAlive(w).size(), 1);
        QCOMPARE(input->toPlainText(), u"未保存的草稿"_s);
        // The rail and the bottom bar have separate buttons for the same item, so the one now
        // visible must have taken over the checked state.
        QVERIFY(w.find<QAbstractButton>(to < 600 ? u"navScriptBar"_s : u"navScript"_s)->isChecked());
        ORV_VERIFY_ACCESSIBLE(w.shell);
    }

    void settingsOpenOverTheWorkspaceAndCloseBackToIt_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1280") << 1280;
        QTest::newRow("590") << 590;
    }
    void settingsOpenOverTheWorkspaceAndCloseBackToIt()
    {
        QFETCH(int, width);
        auto w = test::openWorkspace(*rig, QSize(width, 800));
        w.select(3);
        QPointer<WorkspacePanel> panel = w.panel();
        auto *settingsButton = w.find<QToolButton>(u"openSettings"_s);
        QCOMPARE(settingsButton->toolTip(), u"API 设置"_s);
        QTest::mouseClick(settingsButton, Qt::LeftButton);
        // The settings page lies on top of the workspace, so two pages are open. Closing it must
        // bring back the very same panel and not a new one.
        QCOMPARE(w.nav->depth(), 2);
        auto *settings = qobject_cast<SettingsPage *>(w.nav->top());
        QVERIFY(settings);
        QVERIFY(panel); // the shown panel is not closed beneath it
        // Waits until the page carries no graphics effect, so that the picture saved next shows it
        // without one.
        QTRY_VERIFY(!settings->graphicsEffect());
        test::saveShot(settings, u"workspace_settings_%1"_s.arg(width));
        QTest::mouseClick(settings->findChild<QToolButton *>(u"settingsBack"_s), Qt::LeftButton);
        QTRY_COMPARE(w.nav->depth(), 1);
        QCOMPARE(w.panel(), panel.data());
    }

    // A picture of megabytes is decoded once: the panel made again, also after a keystroke made
    // its record anew, shows it in its first frame.
    void aPanelMadeAgainShowsItsPictureAtOnce_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<RecordKind>("kind");
        QTest::newRow("characters") << 3 << RecordKind::character;
        QTest::newRow("scenes") << 4 << RecordKind::scene;
    }
    void aPanelMadeAgainShowsItsPictureAtOnce()
    {
        QFETCH(int, index);
        QFETCH(RecordKind, kind);
        WorkspaceState &ws = context().workspace();
        const RecordId id = ws.add(kind, Json{{"name", "甲"}, {"imagePrompt", "p"}, {"imageUrl", noiseDataUri()}});
        auto w = test::openWorkspace(*rig);
        w.select(index);
        QVERIFY(pictureOf(w.panel()));
        QTRY_COMPARE(pictureOf(w.panel())->state(), ImageView::State::ready);
        // The count after the first showing is the baseline. However often the panel is made
        // again, it must not rise, or the picture was decoded anew.
        const int decodes = context().imageCache().decodeCount();
        // The first pass leaves and returns with the record untouched, the second after a
        // keystroke has changed it while its picture stayed the same.
        for (bool typed : {false, true}) {
            if (typed) {
                auto *editor = w.panel()->findChild<KeyedCardView *>()->findChild<QPlainTextEdit *>();
                editor->setFocus();
                // The cursor goes to the end first, so the key is appended and the prompt turns
                // from "p" into "px".
                editor->moveCursor(QTextCursor::End);
                test::typeText(editor, u"x"_s);
                QTRY_COMPARE(QString::fromStdString(ws.find(kind, id)->json().at("imagePrompt")), u"px"_s);
                rig->settle();
            }
            w.select(0);
            // The state is compared right after the switch without a wait, so a picture that only
            // becomes ready a moment later fails here.
            w.shell->select(index);
            QVERIFY(pictureOf(w.panel()));
            QCOMPARE(pictureOf(w.panel())->state(), ImageView::State::ready);
            QTRY_COMPARE(panelsAlive(w).size(), 1);
        }
        QCOMPARE(context().imageCache().decodeCount(), decodes);
    }

    void afterARestartTheStoredScriptReachesThePanelOpenedFirst_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("lead");
        QTest::newRow("characters") << 3 << u"请根据以下剧本生成角色列表：\n\n"_s;
        QTest::newRow("scenes") << 4 << u"请根据以下剧本生成场景列表：\n\n"_s;
        QTest::newRow("props") << 5 << u"请根据以下剧本生成重要物品列表：\n\n"_s;
    }
    void afterARestartTheStoredScriptReachesThePanelOpenedFirst()
    {
        QFETCH(int, index);
        QFETCH(QString, lead);
        test::await(settings::scriptOutput.write(context().preferences(), u"存下的剧本"_s));
        // The script is written before the restart, so the only way it can reach the new start is
        // through the store. The context is asked for again afterwards and no reference from
        // before is kept.
        rig->restart();
        test::await(AppStartup::initializeServices(&context()));
        test::answerChat(*rig, u"[{\"name\":\"甲\"}]"_s);
        auto w = test::openWorkspace(*rig);
        // The script panel is not opened in this test, so the panel chosen here cannot owe its
        // script to it.
        w.select(index);
        auto *header = w.panel()->findChild<GenerationHeader *>();
        QVERIFY(!header->noScriptChip()->isVisible());
        QVERIFY(header->generateButton()->isEnabled());
        QTest::mouseClick(header->generateButton(), Qt::LeftButton);
        // The request leaves only after the click has been handled, so its arrival is awaited
        // before its content is read.
        QTRY_COMPARE(rig->server().requestsTo(u"/v1/chat/completions"_s).size(), 1);
        const QString sent = QString::fromStdString(
            rig->server().requestsTo(u"/v1/chat/completions"_s).last().json()["messages"][1]["content"]);
        QCOMPARE(sent, lead + u"存下的剧本"_s);
        // The stored form is the script panel's own, unchanged.
        QCOMPARE(settings::scriptOutput.get(context().preferences()), u"存下的剧本"_s);
    }

    void aThemeChangeRestylesTheShownPanelAtOnce_data()
    {
        QTest::addColumn<int>("index");
        // Each row is named after the label of its navigation item, and the index picks the panel.
        // Position 2 has no row here.
        for (int index : {0, 1, 3, 4, 5})
            QTest::newRow(qPrintable(WorkspaceShell::navItems()[index].label)) << index;
    }
    void aThemeChangeRestylesTheShownPanelAtOnce()
    {
        QFETCH(int, index);
        Preferences &prefs = context().preferences();
        // Selected templates, a script and one record of each list kind are in place before the
        // window opens, so the panels have buttons, labels and cards whose colours can go stale.
        for (const Setting<QString> *key : {&settings::storySelectedTemplate, &settings::characterSelectedTemplate,
                                            &settings::sceneSelectedTemplate, &settings::propSelectedTemplate})
            test::await(key->write(prefs, u"模板"_s));
        WorkspaceState &ws = context().workspace();
        ws.setScript(u"剧本"_s);
        ws.add(RecordKind::character, Json{{"name", "甲"}, {"imagePrompt", "p"}, {"characterCode", "abc"}});
        ws.add(RecordKind::scene, Json{{"name", "森林"}, {"imagePrompt", "p"}});
        ws.add(RecordKind::prop, Json{{"name", "钥匙"}, {"imagePrompt", "p"}});
        auto w = test::openWorkspace(*rig);
        // As the application's root does.
        connect(&context().theme(), &ThemeManager::changed, w.window.get(),
                [this] { applyTheme(*qApp, context().theme().colors()); });
        w.select(index);
        rig->settle(w.window.get());
        // A copy, since the theme's own colours are about to change and the old ones are still
        // needed for comparison.
        const AnimeColorScheme old = context().theme().colors();
        const QList<QRgb> oldColours{old.primary.rgb(), old.secondary.rgb(), old.accent.rgb()};
        test::await(context().theme().setTheme(u"ocean"_s));
        rig->settle(w.window.get());

        // Asking the widgets themselves also reaches those scrolled out of view, which the picture
        // grabbed further down cannot show.
        for (auto *button : w.panel()->findChildren<AccentButton *>())
            QVERIFY2(!oldColours.contains(button->color().rgb()), qPrintable(button->objectName()));
        for (auto *button : w.panel()->findChildren<LinkButton *>())
            QVERIFY2(!oldColours.contains(button->color().rgb()), qPrintable(button->text()));
        for (auto *label : w.panel()->findChildren<TintedLabel *>())
            QVERIFY2(!oldColours.contains(label->color().rgb()), qPrintable(label->text()));
        // Nothing painted (icons, rails, chips) keeps a colour of the old theme.
        const QImage frame = w.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Every pixel that equals an old colour adds one. The frame's format has its alpha byte
        // fully set, as the colours taken from the old theme have, so whole values can be
        // compared.
        int stale = 0;
        for (int y = 0; y < frame.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                stale += oldColours.contains(line[x]);
        }
        QCOMPARE(stale, 0);
    }

    void backToTheGalleryClosesThePageAndTheNextOpeningStartsOnTheStory()
    {
        auto w = test::openWorkspace(*rig);
        w.select(4);
        QTest::mouseClick(w.find<QAbstractButton>(u"backToGallery"_s), Qt::LeftButton);
        QTRY_VERIFY(!w.shell);
        // The second window runs on the same rig, so a position remembered from the first, where 4
        // was chosen, would show here instead of 0.
        auto again = test::openWorkspace(*rig);
        QCOMPARE(again.shell->selectedIndex(), 0);
        QVERIFY(again.panelAs<StoryGenerationPanel>());
    }
};

QTEST_MAIN(TestWorkspaceShell)
#include "test_workspace_shell.moc"
