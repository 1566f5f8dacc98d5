/*
 * Drives the storyboard template dialog, and the panel that opens it, with real mouse clicks over
 * an application rig that has its own preferences and chat server. A test first stores a template
 * map or a choice, then opens the panel or the dialog alone, clicks through it and compares
 * callbacks, stored JSON, toasts and log lines. Stored state has to be in place before opening,
 * because it is loaded then. The helpers share one rig, window, dialog and toast log, which
 * cleanup takes down from the dialog inwards to the rig. The last tests cover the settings chips
 * of the same panel.
 */
#include "platform/preferences.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/storyboard_fixtures.h"
#include "services/app/theme_manager.h"
#include "services/workspace/legacy_template_map.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"
#include "views/kit/accent_button.h"
#include "views/kit/chip_group.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/workspace/prompt_template_manager_dialog.h"
#include "views/workspace/storyboard_generation_panel.h"
#include "views/workspace/storyboard_script_dialog.h"
#include "views/workspace/storyboard_settings_strip.h"
#include "views/workspace/template_row.h"
#include "views/workspace/template_tab.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

namespace {

// JSON written with single quotes, which keeps the tables readable.
QString q(const char *text)
{
    // Every single quote is replaced, so {'x':[1]} becomes {"x":[1]}. A table entry therefore
    // cannot hold an apostrophe as text.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

using Choice = std::pair<std::optional<QString>, std::optional<QString>>;
// Expected for the video tab's confirm button and for its save toast. The image tab is compared
// with the theme's accent instead.
const QColor kVideoColor(0x66, 0x7E, 0xEA);

} // namespace

// QTest runs init and cleanup around each test function and each data row, so no row sees the
// preferences of the one before. QVERIFY inside a helper returns from that helper alone: the test
// is marked as failed, but the caller goes on with its next line.
class TestStoryboardTemplates : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // A null window means that no panel is open yet; openDialog relies on this.
    test::StoryboardWindow w;
    // Bound to one window, so it is made again for a new window and dropped before the old one.
    std::unique_ptr<test::ToastLog> toasts;
    // Turns null by itself when the dialog is destroyed, so find and cleanup never touch a dead
    // dialog.
    QPointer<PromptTemplateManagerDialog> dialog;
    // Gets one entry for each call of the selection callback, so its size also shows that
    // confirming reported exactly once.
    QList<Choice> selections;
    // Tests wait for this to rise before they read the stored map, since saving and deleting
    // finish after the click returns.
    int changes = 0;

    // Asks the rig on each call instead of keeping a reference, because a test may replace the rig
    // halfway.
    Preferences &prefs() { return rig->context().preferences(); }
    QString storedMap() { return prefs().getString(LegacyTemplateMap::key()).value_or(QString()); }
    // Waits for the write to finish, so that a dialog opened on the next line reads this map.
    void storeMap(const QString &map) { test::await(prefs().setString(LegacyTemplateMap::key(), map)); }

    void openPanel()
    {
        w = test::openStoryboardPanel(*rig);
        toasts = std::make_unique<test::ToastLog>(w.window.get());
    }
    // The dialog alone, over the panel's window, reporting into selections and changes.
    void openDialog(const std::optional<QString> &image, const std::optional<QString> &video)
    {
        // The dialog needs a window as parent. A panel that is already open is kept, so that a
        // test can prepare it first.
        if (!w.window)
            openPanel();
        dialog = new PromptTemplateManagerDialog(
            w.window.get(), prefs(),
            StoryboardTemplateDialogOptions{image, video,
                                            [this](std::optional<QString> i, std::optional<QString> v) {
                                                selections.append({i, v});
                                            },
                                            [this] { ++changes; }});
        dialog->open();
    }
    // The dialog the panel's header button opens.
    void openPanelDialog()
    {
        QTest::mouseClick(w.find<QAbstractButton>(u"storyboardTemplateButton"_s), Qt::LeftButton);
        // The assignment is inside the retried condition: it runs again until the topmost overlay
        // is this dialog. Any other overlay makes the cast yield null, which counts as not yet
        // there.
        QTRY_VERIFY((dialog = qobject_cast<PromptTemplateManagerDialog *>(OverlayDialog::topIn(w.window.get()))));
    }
    // Searches inside the dialog only; widgets of the panel are found through w. On a miss it
    // warns with the name and returns null, which click reports as a failure, while the field
    // helpers below use the result unchecked.
    template <class T = QAbstractButton> T *find(const QString &name)
    {
        T *found = dialog ? dialog->findChild<T *>(name) : nullptr;
        if (!found)
            qWarning("no widget %s", qPrintable(name));
        return found;
    }
    void click(QWidget *widget)
    {
        QVERIFY(widget);
        // A row made while the dialog is shown appears a turn later.
        QTRY_VERIFY(widget->isVisible() && widget->isEnabled());
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    void click(const QString &name) { click(find<QWidget>(name)); }
    // Template rows share one object name, so they are told apart by their text. A null result is
    // also used as proof that a template is not listed on the current tab.
    TemplateRow *row(const QString &name)
    {
        for (TemplateRow *r : dialog->findChildren<TemplateRow *>(u"templateRow"_s))
            if (r->text() == name)
                return r;
        return nullptr;
    }
    QString nameField() { return find<QLineEdit>(u"templateNameField"_s)->text(); }
    QString textField() { return find<GrowingTextEdit>(u"templateTextField"_s)->toPlainText(); }
    // Changes the two fields only; nothing is stored until the save button is clicked.
    void fill(const QString &name, const QString &text)
    {
        find<QLineEdit>(u"templateNameField"_s)->setText(name);
        find<GrowingTextEdit>(u"templateTextField"_s)->setPlainText(text);
    }
    // Null while another overlay is on top or the question is not visible yet, so it can be polled
    // with QTRY_VERIFY before its button is used.
    ConfirmDialog *confirmShown()
    {
        auto *ask = qobject_cast<ConfirmDialog *>(OverlayDialog::topIn(w.window.get()));
        return ask && ask->isVisible() ? ask : nullptr;
    }
    QColor confirmColor() { return find<AccentButton>(u"confirmSelectionButton"_s)->color(); }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        // Shortens the pause to one millisecond, so that generating does not slow the run.
        timings().storyboardWalkPause = std::chrono::milliseconds(1);
        selections.clear();
        changes = 0;
    }
    void cleanup()
    {
        // The order matters. The dialog is a child of the window and goes first, which clears the
        // QPointer; deleting null is harmless if no dialog was opened. The toast log is dropped
        // while its window still exists, and the rig goes last because the window was built on its
        // services.
        delete dialog.data();
        toasts.reset();
        w = {};
        rig.reset();
    }

    void eachTabOpensOnItsOwnChoiceInItsOwnColour()
    {
        storeMap(q("{'image':{'A':'ta','B':'tb'},'video':{'V':'tv'}}"));
        // Both tabs get a choice up front, so the switch below has to show V without any click on
        // a row.
        openDialog(u"B"_s, u"V"_s);
        QCOMPARE(find<QLabel>(u"templateDialogTitle"_s)->text(), u"分镜提示词模板管理"_s);
        QVERIFY(find<TemplateTab>(u"imageTemplateTab"_s)->isCurrent());
        QCOMPARE(nameField(), u"B"_s);
        QCOMPARE(textField(), u"tb"_s);
        QVERIFY(row(u"B"_s)->isHighlighted() && !row(u"A"_s)->isHighlighted());
        QCOMPARE(confirmColor(), rig->context().theme().colors().accent);

        click(u"videoTemplateTab"_s);
        QVERIFY(find<TemplateTab>(u"videoTemplateTab"_s)->isCurrent());
        QCOMPARE(nameField(), u"V"_s);
        QCOMPARE(textField(), u"tv"_s);
        // Only the current tab's category is listed: after the switch the image template A has no
        // row at all.
        QVERIFY(row(u"V"_s)->isHighlighted() && !row(u"A"_s));
        QCOMPARE(confirmColor(), kVideoColor);
        ORV_VERIFY_ACCESSIBLE(dialog);
    }

    // A quick version keeps one choice for both tabs.
    void eachTabKeepsItsChoiceAndBothAreReturned_data()
    {
        QTest::addColumn<QString>("step");
        // The two columns hold the choices expected after confirming, not the ones the dialog
        // starts with.
        QTest::addColumn<QString>("image"); // null: none
        QTest::addColumn<QString>("video");
        QTest::newRow("a row on each tab") << u"rows"_s << u"A"_s << u"V"_s;
        QTest::newRow("a new entry, then cancelled: the choice stays") << u"add"_s << u"B"_s << u"V"_s;
        QTest::newRow("不使用模板 on the image tab") << u"none"_s << QString() << u"V"_s;
        QTest::newRow("the chosen template deleted") << u"delete"_s << QString() << u"V"_s;
        QTest::newRow("a choice the map no longer holds") << u"ghost"_s << u"Gone"_s << u"V"_s;
    }
    void eachTabKeepsItsChoiceAndBothAreReturned()
    {
        QFETCH(QString, step);
        QFETCH(QString, image);
        QFETCH(QString, video);
        storeMap(q("{'image':{'A':'ta','B':'tb'},'video':{'V':'tv'}}"));
        // The video tab starts without a choice, so V in the result can only come from the click
        // on its row.
        openDialog(step == u"ghost"_s ? u"Gone"_s : u"B"_s, std::nullopt);
        if (step == u"rows"_s) {
            click(row(u"A"_s));
            click(u"videoTemplateTab"_s);
            click(row(u"V"_s));
            // Goes back to the image tab to see that A survived the switch, then leaves again.
            // This row confirms from the video tab and the others from the image tab, and both
            // choices must come back either way.
            click(u"imageTemplateTab"_s);
            QCOMPARE(nameField(), u"A"_s);
            click(u"videoTemplateTab"_s);
        } else {
            click(u"videoTemplateTab"_s);
            click(row(u"V"_s));
            click(u"imageTemplateTab"_s);
        }
        if (step == u"add"_s) {
            click(u"addTemplateButton"_s);
            // Adding moves the highlight to the no-template row but does not change the choice.
            // After cancelling, the highlight stays there and yet B is what confirming returns.
            QVERIFY(find<TemplateRow>(u"noTemplateRow"_s)->isHighlighted() && !row(u"B"_s)->isHighlighted());
            fill(u"新"_s, u"n"_s);
            click(u"cancelEditButton"_s);
            QVERIFY(find<TemplateRow>(u"noTemplateRow"_s)->isHighlighted());
        } else if (step == u"none"_s) {
            click(u"noTemplateRow"_s);
        } else if (step == u"delete"_s) {
            click(u"deleteTemplateButton"_s);
            // Deleting asks first. The question is a second overlay above the dialog, so its
            // button is reached through confirmShown and not through find.
            QTRY_VERIFY(confirmShown());
            click(confirmShown()->confirmButton());
            QTRY_COMPARE(changes, 1);
            QCOMPARE(storedMap(), q("{'image':{'A':'ta'},'video':{'V':'tv'}}"));
            // Deleting the chosen template empties the name field and also drops the choice, so
            // this row expects no image template.
            QCOMPARE(nameField(), QString());
        } else if (step == u"ghost"_s) {
            // A name missing from the map is still shown, with no text, and is returned unchanged.
            // It is not treated as choosing no template.
            QCOMPARE(nameField(), u"Gone"_s);
            QCOMPARE(textField(), QString());
            QVERIFY(!find<TemplateRow>(u"noTemplateRow"_s)->isHighlighted());
        }
        click(u"confirmSelectionButton"_s);
        QCOMPARE(selections.size(), 1);
        // A null column stands for no choice, so it is turned into nullopt before the comparison.
        QCOMPARE(selections[0].first, image.isNull() ? std::nullopt : std::optional(image));
        QCOMPARE(selections[0].second, video.isNull() ? std::nullopt : std::optional(video));
    }

    void savingOnOneTabWritesBothCategoriesInPlace_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // Members the dialog does not edit, here x and story, must keep both their values and
        // their positions; W is appended inside video.
        QTest::newRow("other members kept in place")
            << q("{'x':[1],'image':{'A':'ta'},'story':{'s':'1'},'video':{'V':'tv'}}")
            << q("{'x':[1],'image':{'A':'ta'},'story':{'s':'1'},'video':{'V':'tv','W':'tw'}}");
        // Saving writes both categories even if one was missing, so an empty image object appears
        // after video.
        QTest::newRow("an absent image category is written too")
            << q("{'video':{'V':'tv'}}") << q("{'video':{'V':'tv','W':'tw'},'image':{}}");
    }
    void savingOnOneTabWritesBothCategoriesInPlace()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        storeMap(stored);
        openDialog(std::nullopt, std::nullopt);
        // Replaces the log made with the panel, so the exact list compared below starts after the
        // dialog has opened.
        toasts = std::make_unique<test::ToastLog>(w.window.get());
        click(u"videoTemplateTab"_s);
        click(u"addTemplateButton"_s);
        // The surrounding blanks and the line break must be trimmed: " W " is stored as W and "
        // tw\n" as tw.
        fill(u" W "_s, u" tw\n"_s);
        click(u"saveTemplateButton"_s);
        QTRY_COMPARE(changes, 1);
        // Compares the whole string, so a changed member order fails as well as a changed value.
        QCOMPARE(storedMap(), expected);
        QCOMPARE(toasts->texts, QStringList{u"已保存"_s});
        QCOMPARE(Toast::current(w.window.get())->background(), kVideoColor);
        // The saved template is now the video tab's choice.
        click(u"confirmSelectionButton"_s);
        QCOMPARE(selections, (QList<Choice>{{std::nullopt, u"W"_s}}));
    }

    // Mend: "已保存" only after the write succeeded; a map that could not be read is never written.
    void noSavedMessageWithoutAWrite_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("message");
        // Here the map can be read and only the write fails. In the next row the image category is
        // a number instead of an object, so saving must stop even though the edit is made on the
        // intact video tab.
        QTest::newRow("refused write") << q("{'video':{}}") << true << u"保存模板失败: "_s;
        QTest::newRow("unreadable image category") << q("{'image':5,'video':{}}") << false << u"提示词数据无法读取"_s;
    }
    void noSavedMessageWithoutAWrite()
    {
        QFETCH(QString, stored);
        QFETCH(bool, refuse);
        QFETCH(QString, message);
        storeMap(stored);
        // Comes after storeMap, whose own write has to succeed, and before the dialog is used.
        if (refuse)
            test::refuseWrites(rig->context().dataFolder() + u"/preferences.sqlite"_s);
        // Has to start before the dialog opens, because the loading error is printed at that
        // moment.
        test::ConsoleCapture console;
        openDialog(std::nullopt, std::nullopt);
        toasts = std::make_unique<test::ToastLog>(w.window.get());
        QCOMPARE(console.contains(u"加载模板失败: "_s), !refuse);
        click(u"videoTemplateTab"_s);
        click(u"addTemplateButton"_s);
        fill(u"W"_s, u"tw"_s);
        click(u"saveTemplateButton"_s);
        QTRY_VERIFY(!toasts->texts.isEmpty());
        // The save button must become usable again after a failure, so that saving can be retried.
        QTRY_VERIFY(find<AccentButton>(u"saveTemplateButton"_s)->isEnabled());
        QVERIFY2(toasts->last().startsWith(message), qPrintable(toasts->texts.join('|')));
        QVERIFY(!toasts->texts.contains(u"已保存"_s));
        QCOMPARE(changes, 0);
        QVERIFY(!row(u"W"_s));
        // Compared in the row where writes would have worked: the unreadable map must still be
        // there character for character.
        if (!refuse)
            QCOMPARE(storedMap(), stored);
    }

    void thePanelLoadsItsStoredChoice_data()
    {
        // A null column leaves its preference unwritten, which differs from writing a value to it.
        QTest::addColumn<QString>("image"); // null: not stored
        QTest::addColumn<QString>("video");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("nothing stored") << QString() << QString() << false;
        QTest::newRow("an empty name is no choice") << u""_s << QString() << false;
        QTest::newRow("a video template") << QString() << u"V"_s << true;
    }
    void thePanelLoadsItsStoredChoice()
    {
        QFETCH(QString, image);
        QFETCH(QString, video);
        QFETCH(bool, chosen);
        if (!image.isNull())
            test::await(prefs().setString(u"storyboard_selected_image_template"_s, image));
        if (!video.isNull())
            test::await(prefs().setString(u"storyboard_selected_video_template"_s, video));
        // The preferences are written above, before this call, because the panel takes up its
        // stored choice when it opens.
        openPanel();
        QCOMPARE(w.panel->selectedImageTemplate().has_value(), false);
        QCOMPARE(w.panel->selectedVideoTemplate().has_value(), chosen);
        // The button beside the choice is shown only while at least one template is chosen; a
        // video template alone is enough.
        QCOMPARE(w.find<QToolButton>(u"saveTemplateChoiceButton"_s)->isVisible(), chosen);
        ORV_VERIFY_ACCESSIBLE(w.panel);
    }

    void aChoiceMadeInTheDialogIsStored()
    {
        storeMap(q("{'image':{'A':'ta'},'video':{'V':'tv'}}"));
        openPanel();
        openPanelDialog();
        click(row(u"A"_s));
        click(u"videoTemplateTab"_s);
        click(row(u"V"_s));
        click(u"confirmSelectionButton"_s);
        // The toast marks the end of the saving, so the preferences and the log are read after it.
        QTRY_COMPARE(toasts->last(), u"模板选择已保存"_s);
        QCOMPARE(Toast::current(w.window.get())->duration(), std::chrono::milliseconds(2000));
        QCOMPARE(prefs().getString(u"storyboard_selected_image_template"_s), std::optional<QString>(u"A"_s));
        QCOMPARE(prefs().getString(u"storyboard_selected_video_template"_s), std::optional<QString>(u"V"_s));
        QVERIFY(rig->logLines().contains(u"INFO 保存模板选择 | 图片: A, 视频: V"_s));
        QVERIFY(w.find<QToolButton>(u"saveTemplateChoiceButton"_s)->isVisible());

        openPanelDialog();
        click(u"noTemplateRow"_s);
        click(u"videoTemplateTab"_s);
        click(u"noTemplateRow"_s);
        click(u"confirmSelectionButton"_s);
        // Waits for the log line and not for the toast: the last toast would still be the one from
        // the first round, so a check on its text could pass before the second save had finished.
        QTRY_VERIFY(rig->logLines().contains(u"INFO 保存模板选择 | 图片: 不使用, 视频: 不使用"_s));
        // Choosing no template removes the key instead of storing some value for it.
        QVERIFY(!prefs().contains(u"storyboard_selected_image_template"_s));
        QVERIFY(!prefs().contains(u"storyboard_selected_video_template"_s));
        QVERIFY(!w.find<QToolButton>(u"saveTemplateChoiceButton"_s)->isVisible());
    }

    void aRefusedChoiceIsShownAsAFailure()
    {
        storeMap(q("{'image':{'A':'ta'}}"));
        openPanel();
        // Writes are refused only after the map is stored and the panel is open, so that saving
        // the choice is the step that fails.
        test::refuseWrites(rig->context().dataFolder() + u"/preferences.sqlite"_s);
        openPanelDialog();
        click(row(u"A"_s));
        click(u"confirmSelectionButton"_s);
        // Exactly one error line is expected, so one failed save must not be logged twice.
        QTRY_VERIFY(rig->logLines().filter(u"ERROR 保存模板选择失败 | "_s).size() == 1);
        QTRY_VERIFY(toasts->last().startsWith(u"保存模板选择失败: "_s));
        QVERIFY(!toasts->texts.contains(u"模板选择已保存"_s));
        // The panel shows the choice as stored: none.
        QCOMPARE(w.panel->selectedImageTemplate(), std::nullopt);
        QVERIFY(!w.find<QToolButton>(u"saveTemplateChoiceButton"_s)->isVisible());
    }

    // The chosen template's text follows the fixed instruction; a name the map lacks adds nothing.
    void theChosenTemplatesReachThePromptRequests()
    {
        // V is stored below as the video choice but has no entry here, so one run covers a known
        // name and an unknown one.
        storeMap(q("{'image':{'A':'水彩风格'}}"));
        test::await(prefs().setString(u"storyboard_selected_image_template"_s, u"A"_s));
        test::await(prefs().setString(u"storyboard_selected_video_template"_s, u"V"_s));
        test::routeStoryboardChat(rig->server());
        openPanel();
        // Returns the system message of the first recorded request of that kind. With no such
        // request it returns a null string, which fails the endsWith checks instead of crashing.
        const auto systemOf = [this](const QString &kind) {
            for (const auto &r : rig->server().requestsTo(u"/v1/chat/completions"_s))
                if (test::chatKind(r) == kind)
                    return QString::fromStdString(r.json()["messages"][0]["content"].get<std::string>());
            return QString();
        };
        const auto generate = [this] {
            QTest::mouseClick(w.find<QAbstractButton>(u"storyboardGenerateButton"_s), Qt::LeftButton);
            StoryboardScriptDialog *script = nullptr;
            QTRY_VERIFY((script = qobject_cast<StoryboardScriptDialog *>(OverlayDialog::topIn(w.window.get()))));
            script->editor()->setPlainText(u"教室"_s);
            QTest::mouseClick(script->findChild<QPushButton *>(u"generateStoryboardsButton"_s), Qt::LeftButton);
        };
        generate();
        QTRY_VERIFY(rig->logLines().contains(u"ACTION 分镜生成完成 | 共1个分镜"_s));
        // The template's text comes after a blank line. The video request below must end with the
        // fixed sentence itself, without a trailing blank line for the unknown V.
        QVERIFY(systemOf(u"image"_s).endsWith(u"长度控制在50-100字。\n\n水彩风格"_s));
        QVERIFY(systemOf(u"video"_s).endsWith(u"长度控制在50-100字。"_s));

        // Deleted in the dialog and the dialog left: the name stays chosen and adds nothing.
        openPanelDialog();
        click(row(u"A"_s));
        click(u"deleteTemplateButton"_s);
        QTRY_VERIFY(confirmShown());
        click(confirmShown()->confirmButton());
        // The deletion is stored at once, before the dialog is left, and it adds the empty video
        // category too. Cancelling afterwards does not bring the template back.
        QTRY_COMPARE(storedMap(), q("{'image':{},'video':{}}"));
        click(u"templateDialogCancel"_s);
        QCOMPARE(w.panel->selectedImageTemplate(), std::optional<QString>(u"A"_s));
        // systemOf returns the first match, so the requests of the first run have to go. The chat
        // routes are then set up again for the second run.
        rig->server().reset();
        test::routeStoryboardChat(rig->server());
        generate();
        // The rig's log still holds the first run's line, so the second run is finished when there
        // are two.
        QTRY_COMPARE(rig->logLines().filter(u"ACTION 分镜生成完成"_s).size(), 2);
        QVERIFY(systemOf(u"image"_s).endsWith(u"长度控制在50-100字。"_s));
    }

    // A quick version logs the ratio ("9:16") instead of the row's label.
    void eachChipSetsItsNumberAndLogsItsRow_data()
    {
        // Group is a position in the two arrays of the test: 0 image ratio, 1 video ratio, 2 video
        // length, 3 image clarity. Index is the chip within that group.
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("line");
        QTest::newRow("image ratio") << 0 << 2 << u"ACTION 设置图片比例 | 9:16 竖屏"_s;
        QTest::newRow("video ratio") << 1 << 4 << u"ACTION 设置视频比例 | 3:4 竖版"_s;
        QTest::newRow("video length") << 2 << 0 << u"ACTION 设置视频时长 | 5秒"_s;
        // Chip 0 is already chosen at the start. Clicking it must leave it chosen and still write
        // its log line.
        QTest::newRow("the chosen chip again") << 3 << 0 << u"ACTION 设置图片清晰度 | 标准"_s;
        QTest::newRow("image clarity") << 3 << 3 << u"ACTION 设置图片清晰度 | 4K"_s;
    }
    void eachChipSetsItsNumberAndLogsItsRow()
    {
        QFETCH(int, group);
        QFETCH(int, index);
        QFETCH(QString, line);
        openPanel();
        StoryboardSettingsStrip *strip = w.panel->settingsStrip();
        ChipGroup *groups[] = {strip->imageRatio(), strip->videoRatio(), strip->videoDuration(), strip->imageQuality()};
        QTest::mouseClick(groups[group]->chip(index), Qt::LeftButton);
        WorkspaceState &state = rig->context().workspace();
        // The values are copied here, after the click, so they show its effect. The order must
        // match groups above: for row 1, 4 both arrays are read at position 1 and must give 4.
        const int fields[] = {state.imageSizeIndex, state.videoSizeIndex, state.videoDurationIndex,
                              state.imageQualityIndex};
        QCOMPARE(fields[group], index);
        QCOMPARE(groups[group]->currentIndex(), index);
        // Filters by the common prefix and compares the whole list, so a second line from another
        // group would fail too.
        QCOMPARE(rig->logLines().filter(u"ACTION 设置"_s), QStringList{line});
    }

    void theChoicesOutliveThePanelButNotTheApplication()
    {
        // Reads the text of the marked chip in each group, so the lists below check the labels
        // along with the positions.
        const auto marked = [this] {
            StoryboardSettingsStrip *strip = w.panel->settingsStrip();
            QStringList out;
            for (ChipGroup *g :
                 {strip->imageRatio(), strip->videoRatio(), strip->videoDuration(), strip->imageQuality()})
                out << g->chip(g->currentIndex())->text();
            return out;
        };
        openPanel();
        QCOMPARE(marked(), (QStringList{u"1:1"_s, u"16:9"_s, u"10秒"_s, u"标准"_s}));
        QTest::mouseClick(w.panel->settingsStrip()->videoRatio()->chip(1), Qt::LeftButton);
        // Opens the panel's window again on the same rig. The choice lives in the rig's workspace
        // state, so 9:16 is still marked.
        w.reopen(*rig);
        QCOMPARE(marked(), (QStringList{u"1:1"_s, u"9:16"_s, u"10秒"_s, u"标准"_s}));
        // Nothing is stored: a new start has the defaults again.
        toasts.reset();
        // Same order as in cleanup: the window must be gone before the rig it uses. The new rig
        // then stands for a fresh start of the application.
        w = {};
        rig.reset();
        rig = std::make_unique<test::AppRig>();
        openPanel();
        QCOMPARE(marked(), (QStringList{u"1:1"_s, u"16:9"_s, u"10秒"_s, u"标准"_s}));
    }
};

// The class is declared in a .cpp file, so the generated moc code has to be included below;
// without it the test slots and their meta object would be undefined.
QTEST_MAIN(TestStoryboardTemplates)
#include "test_storyboard_templates.moc"
