// The prompt, style and save panels of the settings page, on the rig: what they show, what they
// store (byte for byte where the store is shared) and how they report failures.
#include "platform/preferences.h"
#include "platform/sqlite_db.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/navigator_window.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/base/settings.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "views/kit/busy_button.h"
#include "views/kit/gradient_background.h"
#include "views/kit/overlay_dialog.h"
#include "views/kit/plain_label.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/settings/prompt_settings_panel.h"
#include "views/settings/save_settings_panel.h"
#include "views/settings/style_settings_panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace orv;

// Each test opens one settings panel in a shown window and checks three things: what the widgets
// show, what the preferences store holds and which lines reached the log. Qt Test calls init()
// before each test function and each data row, so no rig, store or window carries over. A test
// seeds the store first, then calls open(), because the panel's loaded values are checked straight
// after it is built. Widgets are reached by object name, so renaming one in a panel breaks the
// tests that look it up.
class TestSettingsPanels : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Declared after the rig, so it is destroyed first by default too: the panel inside it was
    // built on the rig's context.
    std::unique_ptr<QWidget> window;

    // The reference belongs to the current rig; don't keep it past cleanup().
    Preferences &prefs() { return rig->context().preferences(); }

    // Builds the panel on the rig's context and shows it in the window, which owns it through the
    // layout. Call it once per test, since a widget can hold only one layout. It returns null if
    // the window never appears, so callers wrap it in QVERIFY.
    template <typename Panel> Panel *open(QSize size = {1040, 800})
    {
        auto *layout = new QVBoxLayout(window.get());
        // Without margins the panel gets the whole window, so the sizes passed in by the layout
        // tests are the panel's own sizes.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *panel = new Panel(rig->context());
        layout->addWidget(panel);
        window->resize(size);
        window->show();
        // Visibility, focus and grabbed pixels mean something only once the window is on screen.
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return panel;
    }
    // Gives null both for an unknown name and for a widget of another type. The default type
    // covers buttons, chips, cards, folder rows and switches; fields and labels need their type
    // named.
    template <typename T = QAbstractButton> T *find(const QString &name) const { return window->findChild<T *>(name); }
    // Clicks a widget the way a user would, after checking that it exists and can be seen. A
    // failed QVERIFY2 here returns from this helper only: the failure is recorded, but the calling
    // test goes on to its next line.
    void click(const QString &name)
    {
        QWidget *w = find<QWidget>(name);
        QVERIFY2(w, qPrintable(name));
        QVERIFY2(w->isVisible(), qPrintable(name));
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // List rows share one object name, so the text tells them apart. A row that still exists but
    // was hidden does not count, which makes null mean "not in the list".
    QAbstractButton *row(const QString &text) const
    {
        for (QAbstractButton *r : window->findChildren<QAbstractButton *>(QStringLiteral("promptRow")))
            if (r->text() == text && !r->isHidden())
                return r;
        return nullptr;
    }
    // With no toast on show this is an empty string, so a QTRY check around it simply keeps
    // polling until one appears.
    QString toastText() const
    {
        Toast *toast = Toast::current(window.get());
        return toast ? toast->text() : QString();
    }
    // Flattens each log entry to "LEVEL message", plus " | details" when there are any. Level
    // ACTION, message 添加提示词 and details 新 become "ACTION 添加提示词 | 新". Tests look for whole lines
    // with contains() and for prefixes with filter().
    QStringList logLines() const
    {
        QStringList out;
        for (const LogEntry &e : rig->context().log().logs())
            out << e.level + QLatin1Char(' ') + e.message +
                       (e.details ? QStringLiteral(" | ") + *e.details : QString());
        return out;
    }
    // The file behind the rig's store, for tests that make its writes fail or read it through a
    // connection of their own.
    QString preferencesPath() const { return rig->context().dataFolder() + QStringLiteral("/preferences.sqlite"); }
    // From now on every write of the rig's store fails, as on a full disk.
    void refuseWrites() { test::makeRefusingPreferences(preferencesPath()); }
    // Lists the copies kept of a value that could not be read. The copy's name is the key, then
    // "_unreadable_", then a suffix the tests do not predict, so the search goes by prefix.
    QStringList backupsOf(const QString &key)
    {
        QStringList out;
        for (const QString &k : prefs().keys())
            if (k.startsWith(key + QStringLiteral("_unreadable_")))
                out << k;
        return out;
    }
    // Stores the text as given, so malformed maps can be seeded too, and waits for the write so
    // that a panel opened next finds it.
    void putPrompts(const QString &text) { test::await(settings::workspaceTemplates.write(prefs(), text)); }

private Q_SLOTS:
    // One fixed style on every platform keeps the palette, pixel and size checks independent of
    // the native look.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        // The settings page's background, so a panel part that paints its own fill shows up.
        window = std::make_unique<GradientBackground>();
        // The application object outlives each test, so colours left by an earlier test's theme
        // have to be replaced by those of the new rig.
        applyTheme(*qApp, rig->context().theme().colors());
    }
    // The window goes first: its panel was built on the context that the rig owns.
    void cleanup()
    {
        window.reset();
        rig.reset();
    }

    // --- Prompt settings -----------------------------------------------------------------------

    void promptSaveReplacesOnlyItsCategoriesInPlace_data()
    {
        // A null string means that nothing is stored at all. The action is "edit", "delete", "add"
        // or "rename " followed by the new name.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        // Members the panel does not edit ("story", unknown ones) keep their bytes and places; its
        // absent categories are appended in its order.
        const QString others = QStringLiteral(
            R"({"story":{"故事":"S"},"image":{"a":"A","b":"B","c":"C"},"zz":[1,{"y":2}],"prop":{"p":"P"}})");
        // Builds the expected map around a given image category. "prop" was stored and stays where
        // it was, while "video", "character" and "scene" were absent and so follow at the end as
        // empty objects.
        const auto with = [](const QString &image) {
            return QStringLiteral(
                       R"({"story":{"故事":"S"},"image":%1,"zz":[1,{"y":2}],"prop":{"p":"P"},"video":{},"character":{},"scene":{}})")
                .arg(image);
        };
        // Editing the text alone leaves "a" in first place.
        QTest::newRow("edit text") << others << "edit" << with(QStringLiteral(R"({"a":"新的","b":"B","c":"C"})"));
        // The new name goes to the end: a, b, c becomes b, c, a2.
        QTest::newRow("rename drops the old name")
            << others << "rename a2" << with(QStringLiteral(R"({"b":"B","c":"C","a2":"新的"})"));
        // Renaming "a" to the existing "c" leaves two entries: "a" disappears and "c" stays last
        // but takes the edited text.
        QTest::newRow("rename onto another name takes its place")
            << others << "rename c" << with(QStringLiteral(R"({"b":"B","c":"新的"})"));
        // The action ends in a space, so the new name is empty. The text typed with it is dropped
        // as well, and "a" keeps "A".
        QTest::newRow("empty name field keeps the editor out")
            << others << "rename " << with(QStringLiteral(R"({"a":"A","b":"B","c":"C"})"));
        QTest::newRow("delete") << others << "delete" << with(QStringLiteral(R"({"b":"B","c":"C"})"));
        // The dialog is given "  新 " and " 内容\n"; the surrounding blanks and the line break must
        // not reach the store.
        QTest::newRow("add trims and appends")
            << others << "add" << with(QStringLiteral(R"({"a":"A","b":"B","c":"C","新":"内容"})"));
        // With no stored map to keep places from, all five categories come out in the panel's own
        // order, which puts "prop" last.
        QTest::newRow("nothing stored")
            << QString() << "add"
            << QStringLiteral(R"({"image":{"新":"内容"},"video":{},"character":{},"scene":{},"prop":{}})");
    }
    void promptSaveReplacesOnlyItsCategoriesInPlace()
    {
        QFETCH(QString, stored);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        // Tests for null, not for empty: only the "nothing stored" row skips the seeding.
        if (!stored.isNull())
            putPrompts(stored);
        QVERIFY(open<PromptSettingsPanel>());
        auto *name = find<QLineEdit>(QStringLiteral("promptNameField"));
        auto *content = find<QTextEdit>(QStringLiteral("promptContentField"));
        if (!stored.isNull()) {
            // The first image template is in the editor.
            QCOMPARE(name->text(), QStringLiteral("a"));
            QCOMPARE(content->toPlainText(), QStringLiteral("A"));
            QVERIFY(row(QStringLiteral("a"))->isChecked());
        }
        if (action == QLatin1String("edit")) {
            content->setPlainText(QStringLiteral("新的"));
        } else if (action.startsWith(QLatin1String("rename "))) {
            // "rename " is 7 characters long, so "rename a2" gives "a2" and "rename " gives an
            // empty name.
            name->setText(action.mid(7));
            content->setPlainText(QStringLiteral("新的"));
        } else if (action == QLatin1String("delete")) {
            click(QStringLiteral("promptDeleteButton"));
            // Deleting the selected template moves the editor on to the next one.
            QCOMPARE(name->text(), QStringLiteral("b"));
            QVERIFY(!row(QStringLiteral("a")));
        } else if (action == QLatin1String("add")) {
            // An empty list offers an add button of its own, so the two "add" rows cover both ways
            // into the dialog.
            click(stored.isNull() ? QStringLiteral("promptEmptyAddButton") : QStringLiteral("promptAddButton"));
            auto *dialog = window->findChild<OverlayDialog *>(QStringLiteral("addPromptDialog"));
            QVERIFY(dialog && dialog->isVisible());
            find<QLineEdit>(QStringLiteral("addPromptNameField"))->setText(QStringLiteral("  新 "));
            find<QTextEdit>(QStringLiteral("addPromptContentField"))->setPlainText(QStringLiteral(" 内容\n"));
            click(QStringLiteral("addPromptConfirm"));
            // findChild also finds hidden widgets, so this waits until the dialog is really gone
            // from the window, not just closed.
            QTRY_VERIFY(!window->findChild<OverlayDialog *>(QStringLiteral("addPromptDialog")));
            // The added template becomes the selected one, with its name already trimmed.
            QCOMPARE(name->text(), QStringLiteral("新"));
            QVERIFY(logLines().contains(QStringLiteral("ACTION 添加提示词 | 新")));
        }
        // Nothing is stored before "保存".
        QCOMPARE(settings::workspaceTemplates.stored(prefs()), stored.isNull() ? std::nullopt : std::optional(stored));

        // The checks after this click run before control returns to the event loop, so they see
        // the panel while the write is still pending.
        click(QStringLiteral("promptEditorSave"));
        // Both save buttons are busy while the write runs.
        QVERIFY(!find(QStringLiteral("promptHeaderSave"))->isEnabled());
        QVERIFY(!find(QStringLiteral("promptEditorSave"))->isEnabled());
        QTRY_COMPARE(toastText(), QStringLiteral("提示词已保存"));
        // Success toasts use the primary colour; the failure tests expect the accent colour
        // instead.
        QCOMPARE(Toast::current(window.get())->background(), rig->context().theme().colors().primary);
        QVERIFY(find(QStringLiteral("promptHeaderSave"))->isEnabled());
        // Compares the stored text itself, not parsed JSON, so a change in member order or spacing
        // would fail.
        QCOMPARE(settings::workspaceTemplates.stored(prefs()), std::optional(expected));
        QVERIFY(logLines().contains(QStringLiteral("INFO 提示词已保存")));
    }

    void addDialogRefusesEmptyInput()
    {
        QVERIFY(open<PromptSettingsPanel>());
        QVERIFY(find<PlainLabel>(QStringLiteral("promptListEmpty"))->isVisible());
        QVERIFY(find<PlainLabel>(QStringLiteral("promptEditorEmpty"))->isVisible());
        click(QStringLiteral("promptAddButton"));
        auto *dialog = window->findChild<OverlayDialog *>(QStringLiteral("addPromptDialog"));
        QVERIFY(dialog);
        // Focus arrives through events after the dialog opens, hence the wait.
        QTRY_VERIFY(find<QLineEdit>(QStringLiteral("addPromptNameField"))->hasFocus());
        ORV_VERIFY_ACCESSIBLE(dialog);
        find<QLineEdit>(QStringLiteral("addPromptNameField"))->setText(QStringLiteral("名字"));
        // Return in the name field moves on to the content field; it must not confirm a
        // half-filled dialog.
        QTest::keyClick(find<QLineEdit>(QStringLiteral("addPromptNameField")), Qt::Key_Return);
        QVERIFY(find<QTextEdit>(QStringLiteral("addPromptContentField"))->hasFocus());
        // Blanks alone count as empty, because the content is trimmed before it is checked.
        find<QTextEdit>(QStringLiteral("addPromptContentField"))->setPlainText(QStringLiteral("   "));
        click(QStringLiteral("addPromptConfirm"));
        QTRY_COMPARE(toastText(), QStringLiteral("请输入提示词名称和内容"));
        QCOMPARE(Toast::current(window.get())->background(), rig->context().theme().colors().accent);
        // The refusal leaves the dialog open, so the name already typed is not lost.
        QVERIFY(dialog->isVisible());
        QVERIFY(!row(QStringLiteral("名字")));
    }

    void promptFailedWriteIsShownAndLogged_data()
    {
        // "refuse" makes the write itself fail, while "replace" changes the stored map behind the
        // panel's back. The reason is a piece of text the toast must contain, so that the user
        // learns which of the two happened.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused write") << "refuse"
                                       << "disk is full";
        QTest::newRow("map no longer an object") << "replace"
                                                 << "prompts";
    }
    // Runs a save that cannot succeed and checks the toast, the log, the buttons and the store.
    // The map is seeded and loaded before the fault is set up, so only the save can fail.
    void promptFailedWriteIsShownAndLogged()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        const QString stored = QStringLiteral(R"({"image":{"a":"A"}})");
        putPrompts(stored);
        QVERIFY(open<PromptSettingsPanel>());
        QString after = stored;
        if (cause == QLatin1String("refuse")) {
            refuseWrites();
        } else {
            // Another writer left something that is not a JSON object after the panel loaded.
            after = QStringLiteral("[1,2]");
            // The save has to look at the map as it is now. If it relied on what it loaded, it
            // would replace this newer value without notice.
            putPrompts(after);
        }
        find<QTextEdit>(QStringLiteral("promptContentField"))->setPlainText(QStringLiteral("B"));
        click(QStringLiteral("promptHeaderSave"));
        QTRY_VERIFY(toastText().startsWith(QStringLiteral("保存失败: ")));
        QVERIFY2(toastText().contains(reason), qPrintable(toastText()));
        QCOMPARE(Toast::current(window.get())->background(), rig->context().theme().colors().accent);
        // The button is usable again after a failure, so the user can retry.
        QVERIFY(find(QStringLiteral("promptHeaderSave"))->isEnabled());
        const QStringList lines = logLines();
        // One failed save gives exactly one error line.
        QVERIFY(lines.filter(QStringLiteral("ERROR 保存提示词失败 | ")).size() == 1);
        QVERIFY(!lines.contains(QStringLiteral("INFO 提示词已保存")));
        // Readers of the map see what is stored, not what failed.
        QCOMPARE(settings::workspaceTemplates.stored(prefs()), std::optional(after));
    }

    // The rows break the map at growing depth: the text, the top level, one category, one
    // template.
    void unreadableMapIsKeptAsideAndNeverWritten_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << "{broken";
        QTest::newRow("not an object") << "[1,2]";
        // One bad category is enough to make the whole map unreadable, although "story" beside it
        // is well formed.
        QTest::newRow("category not an object") << R"({"story":{"s":"S"},"video":["x"]})";
        QTest::newRow("text not a string") << R"({"image":{"a":1}})";
    }
    // Opens the panel on a map it cannot read. One copy must be kept under a backup key, and a
    // later save must leave the original untouched.
    void unreadableMapIsKeptAsideAndNeverWritten()
    {
        QFETCH(QString, stored);
        putPrompts(stored);
        QVERIFY(open<PromptSettingsPanel>());
        // Read without waiting: the load and its error line are done by the time open() returns.
        QVERIFY(logLines().filter(QStringLiteral("ERROR 加载提示词失败 | ")).size() == 1);
        const QStringList backups = backupsOf(settings::workspaceTemplates.name());
        QCOMPARE(backups.size(), 1);
        QCOMPARE(prefs().getString(backups.first()), std::optional(stored));

        // Adding works on screen, but a save must not write the categories it could not read.
        click(QStringLiteral("promptAddButton"));
        QTest::keyClicks(find<QLineEdit>(QStringLiteral("addPromptNameField")), QStringLiteral("n"));
        find<QTextEdit>(QStringLiteral("addPromptContentField"))->setPlainText(QStringLiteral("t"));
        click(QStringLiteral("addPromptConfirm"));
        QTRY_VERIFY(row(QStringLiteral("n")));
        click(QStringLiteral("promptHeaderSave"));
        QTRY_COMPARE(toastText(), QStringLiteral("提示词数据无法读取，未保存"));
        // The toast alone does not prove that no write is on its way, so pending work is given
        // time to finish before the store is checked.
        rig->settle();
        QCOMPARE(settings::workspaceTemplates.stored(prefs()), std::optional(stored));
        QVERIFY(!logLines().contains(QStringLiteral("INFO 提示词已保存")));
    }

    void deletingLogsTheDeletedName_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("next"); // empty: none left
        QTest::newRow("first of two") << R"({"image":{"a":"A","b":"B"}})"
                                      << "b";
        QTest::newRow("the last one") << R"({"image":{"a":"A"}})"
                                      << "";
    }
    // Checks that the log names the template that was removed, not the one selected after it, and
    // that the editor and list placeholders appear only when nothing is left.
    void deletingLogsTheDeletedName()
    {
        QFETCH(QString, stored);
        QFETCH(QString, next);
        putPrompts(stored);
        QVERIFY(open<PromptSettingsPanel>());
        click(QStringLiteral("promptDeleteButton"));
        QCOMPARE(logLines().last(), QStringLiteral("ACTION 删除提示词 | a"));
        QCOMPARE(find<QLineEdit>(QStringLiteral("promptNameField"))->text(), next);
        QCOMPARE(find<PlainLabel>(QStringLiteral("promptEditorEmpty"))->isVisible(), next.isEmpty());
        QCOMPARE(find<PlainLabel>(QStringLiteral("promptListEmpty"))->isVisible(), next.isEmpty());
        // Deleting changes the screen only; the stored map stays the same until a save.
        QCOMPARE(settings::workspaceTemplates.stored(prefs()), std::optional(stored));
    }

    // The field grows with its text only as far as the panel reaches; beyond that it scrolls.
    void contentFieldStopsAtThePanelsBottom_data()
    {
        QTest::addColumn<QSize>("size");
        // The tag names the full window and the size is what remains beside the settings menu:
        // 1280 - 240 = 1040 here, 800 - 240 = 560 below.
        QTest::newRow("1280x800") << QSize(1040, 800);
        QTest::newRow("800x600") << QSize(560, 600);
    }
    // Fills the field with far more text than fits and checks the geometry from the outside in:
    // field within card, card within panel. The field must also stay at least ten lines high, both
    // empty-ish and full.
    void contentFieldStopsAtThePanelsBottom()
    {
        QFETCH(QSize, size);
        putPrompts(QStringLiteral(R"({"image":{"a":"A"}})"));
        auto *panel = open<PromptSettingsPanel>(size);
        QVERIFY(panel);
        auto *content = find<QTextEdit>(QStringLiteral("promptContentField"));
        const int lineSpacing = content->fontMetrics().lineSpacing();
        QVERIFY(content->height() >= 10 * lineSpacing);
        content->setPlainText(QStringList(60, QStringLiteral("一行")).join(QLatin1Char('\n')));
        // Delivers the queued layout requests, so the geometry is worked out for the new text.
        QCoreApplication::sendPostedEvents();
        // A maximum above zero means the text no longer fits and the field scrolls instead of
        // growing.
        QTRY_VERIFY(content->verticalScrollBar()->maximum() > 0);
        // The y of the field's lower edge in the panel's coordinates. The failure message prints
        // by how many pixels it sticks out.
        const int bottom = content->mapTo(panel, QPoint(0, content->height())).y();
        QVERIFY2(bottom <= panel->height(), qPrintable(QString::number(bottom - panel->height())));
        // Inside the editor card's frame, which stays inside the panel.
        auto *editor = find<QWidget>(QStringLiteral("promptEditor"));
        QVERIFY(editor->mapTo(panel, QPoint(0, editor->height())).y() <= panel->height());
        QVERIFY(content->mapTo(editor, QPoint(0, content->height())).y() <= editor->contentsRect().bottom());
        // If the minimum height grew with the text, the layout would push the window taller, and
        // the checks above could pass for the wrong reason.
        QVERIFY(panel->minimumSizeHint().height() <= panel->height());
        QVERIFY(content->height() >= 10 * lineSpacing);
        QVERIFY(test::saveShot(window.get(), QStringLiteral("settings_prompt_long_") + QTest::currentDataTag()));
    }

    void editorTakesTheCategoryColour_data()
    {
        QTest::addColumn<QString>("category");
        // An invalid colour stands for the accent, because the rig's theme is not yet there when
        // the data rows are built.
        QTest::addColumn<QColor>("color"); // invalid: the theme's accent
        QTest::newRow("image") << "image" << QColor();
        QTest::newRow("video") << "video" << QColor(0x66, 0x7E, 0xEA);
        QTest::newRow("prop") << "prop" << QColor(0xFF, 0x98, 0x00);
    }
    // Checks that the heading, the buttons and the focused name field all take the colour of the
    // selected category.
    void editorTakesTheCategoryColour()
    {
        QFETCH(QString, category);
        QFETCH(QColor, color);
        if (!color.isValid())
            color = rig->context().theme().colors().accent;
        putPrompts(QStringLiteral(R"({"%1":{"a":"A"}})").arg(category));
        QVERIFY(open<PromptSettingsPanel>());
        click(QStringLiteral("promptCategory_") + category);
        auto *heading = find<QLabel>(QStringLiteral("promptContentHeading"));
        QVERIFY(heading);
        QCOMPARE(heading->palette().color(QPalette::WindowText), color);
        for (const char *button : {"promptEditorSave", "promptAddButton"})
            QCOMPARE(find<QWidget>(QLatin1String(button))->palette().color(QPalette::ButtonText), color);
        auto *name = find<QLineEdit>(QStringLiteral("promptNameField"));
        // A field gets keyboard focus only in the active window.
        window->activateWindow();
        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        // Samples the middle of the top edge, where the focused field draws its border, well away
        // from the corners.
        QCOMPARE(name->grab().toImage().pixelColor(name->width() / 2, 0), color);
    }

    // Walks through three categories and back. The title counts the templates of the current
    // category, and the first one is loaded into the editor each time.
    void categoryChipsSwitchTheListAndDropUnappliedEdits()
    {
        putPrompts(QStringLiteral(R"({"image":{"i1":"I"},"scene":{"s1":"S1","s2":"S2"}})"));
        QVERIFY(open<PromptSettingsPanel>());
        auto *title = find<PlainLabel>(QStringLiteral("promptListTitle"));
        QCOMPARE(title->text(), QStringLiteral("图片提示词 (1)"));
        find<QTextEdit>(QStringLiteral("promptContentField"))->setPlainText(QStringLiteral("typed"));
        click(QStringLiteral("promptCategory_scene"));
        QCOMPARE(title->text(), QStringLiteral("场景提示词 (2)"));
        QCOMPARE(find<QLineEdit>(QStringLiteral("promptNameField"))->text(), QStringLiteral("s1"));
        QTest::mouseClick(row(QStringLiteral("s2")), Qt::LeftButton);
        QCOMPARE(find<QTextEdit>(QStringLiteral("promptContentField"))->toPlainText(), QStringLiteral("S2"));
        click(QStringLiteral("promptCategory_video"));
        QCOMPARE(title->text(), QStringLiteral("视频提示词 (0)"));
        QVERIFY(find<PlainLabel>(QStringLiteral("promptEditorEmpty"))->isVisible());
        click(QStringLiteral("promptCategory_image"));
        // Back to the stored "I": the "typed" text was never applied, so switching category
        // discarded it.
        QCOMPARE(find<QTextEdit>(QStringLiteral("promptContentField"))->toPlainText(), QStringLiteral("I"));
    }

    // --- Style settings ------------------------------------------------------------------------

    void themePreviewStoresAtOnceAndSaveMovesTheBadge()
    {
        // Waits for the theme to be stored, so the panel opens with "ocean" as both the saved and
        // the current theme.
        QVERIFY(test::await(rig->context().theme().setTheme(QStringLiteral("ocean"))).ok);
        auto *panel = open<StyleSettingsPanel>();
        QVERIFY(panel);
        auto *save = find<QPushButton>(QStringLiteral("styleSaveButton"));
        // A card's badge text is read from its accessible description, and its checked state tells
        // whether it is being previewed.
        const auto badge = [this](const char *id) {
            return find(QStringLiteral("themeCard_") + QLatin1String(id))->accessibleDescription();
        };
        const auto previewed = [this](const char *id) {
            return find(QStringLiteral("themeCard_") + QLatin1String(id))->isChecked();
        };
        QCOMPARE(badge("ocean"), QStringLiteral("已保存"));
        QVERIFY(previewed("ocean"));
        QVERIFY(!save->isEnabled());
        QVERIFY(!save->icon().isNull());

        click(QStringLiteral("themeCard_cyberpunk"));
        // The theme changes within the click itself, but its write finishes later, which is why
        // only the store check polls.
        QCOMPARE(rig->context().theme().themeId(), QStringLiteral("cyberpunk"));
        // Stored at once, without "保存风格".
        QTRY_COMPARE(settings::appTheme.stored(prefs()), std::optional(QStringLiteral("cyberpunk")));
        QCOMPARE(badge("cyberpunk"), QStringLiteral("预览中"));
        QCOMPARE(badge("ocean"), QStringLiteral("已保存"));
        QVERIFY(previewed("cyberpunk") && !previewed("ocean"));
        QVERIFY(save->isEnabled());

        click(QStringLiteral("styleSaveButton"));
        // Saving moves the "已保存" badge without waiting; the theme was already stored by the
        // preview.
        QCOMPARE(badge("cyberpunk"), QStringLiteral("已保存"));
        QCOMPARE(badge("ocean"), QString());
        QVERIFY(!save->isEnabled());
        QTRY_COMPARE(toastText(), QStringLiteral("主题已保存"));

        // Back to the saved card: equal ids again, so nothing to save.
        click(QStringLiteral("themeCard_sakura"));
        click(QStringLiteral("themeCard_cyberpunk"));
        QVERIFY(!save->isEnabled());
        QCOMPARE(badge("sakura"), QString());
        // A click on the card already being previewed still counts as a preview and is logged.
        click(QStringLiteral("themeCard_cyberpunk"));
        QTRY_COMPARE(settings::appTheme.stored(prefs()), std::optional(QStringLiteral("cyberpunk")));
        // Three clicks on this card: the first preview, the return from "sakura" and the repeat.
        // Only one save was made.
        QCOMPARE(logLines().filter(QStringLiteral("ACTION 预览主题 | cyberpunk")).size(), 3);
        QCOMPARE(logLines().filter(QStringLiteral("ACTION 保存主题 | cyberpunk")).size(), 1);
    }

    // A stored theme id that has no card must not check or badge some other card as a fallback,
    // and must not offer anything to save.
    void unknownThemeIdMarksNoCard()
    {
        QVERIFY(test::await(rig->context().theme().setTheme(QStringLiteral("retro"))).ok);
        QVERIFY(open<StyleSettingsPanel>());
        for (QAbstractButton *card : window->findChildren<QAbstractButton *>()) {
            if (!card->objectName().startsWith(QLatin1String("themeCard_")))
                continue;
            QVERIFY(!card->isChecked());
            QCOMPARE(card->accessibleDescription(), QString());
        }
        QVERIFY(!find(QStringLiteral("styleSaveButton"))->isEnabled());
    }

    // --- Save settings -------------------------------------------------------------------------

    void folderChooserGoesThroughTheDesktop_data()
    {
        QTest::addColumn<QString>("kind");
        // An empty answer stands for a chooser that was cancelled.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::newRow("image chosen") << "image"
                                      << "/srv/生成/图片"
                                      << "选择图片保存文件夹";
        QTest::newRow("video chosen") << "video"
                                      << "/srv/videos"
                                      << "选择视频保存文件夹";
        QTest::newRow("image cancelled") << "image"
                                         << ""
                                         << "选择图片保存文件夹";
        QTest::newRow("video cancelled") << "video"
                                         << ""
                                         << "选择视频保存文件夹";
    }
    // Has the rig's desktop answer the folder request, then checks the title used, the row's text
    // and the log. Cancelling must leave both the row and the log as they were.
    void folderChooserGoesThroughTheDesktop()
    {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QVERIFY(open<SaveSettingsPanel>());
        auto *folderRow = find(kind + QStringLiteral("FolderRow"));
        QCOMPARE(folderRow->text(), QStringLiteral("点击选择文件夹"));
        // The answer has to be in place before the click that asks for it.
        rig->desktop().setNextFolder(answer);
        const QStringList before = logLines();
        click(kind + QStringLiteral("FolderRow"));
        // Comparing the whole list also proves that the chooser was opened just once.
        QTRY_COMPARE(rig->desktop().chooserTitles, QStringList{title});
        rig->settle();
        if (answer.isEmpty()) {
            QCOMPARE(folderRow->text(), QStringLiteral("点击选择文件夹"));
            QCOMPARE(logLines(), before);
        } else {
            QCOMPARE(folderRow->text(), answer);
            const QString message = kind == QLatin1String("image") ? QStringLiteral("设置图片保存路径")
                                                                   : QStringLiteral("设置视频保存路径");
            // Skips the lines logged before the click, so exactly one new line is allowed.
            QCOMPARE(logLines().mid(before.size()),
                     QStringList{QStringLiteral("ACTION ") + message + QStringLiteral(" | ") + answer});
        }
        // Choosing never stores.
        QVERIFY(!prefs().contains(settings::imageSavePath.name()));
        QVERIFY(!prefs().contains(settings::videoSavePath.name()));
    }

    // Changes one switch and one folder, and checks that nothing is stored until the save button
    // is pressed. The save then writes all four keys, including the two the user left alone.
    void onlySaveStoresAllFourKeysInOrder()
    {
        QVERIFY(open<SaveSettingsPanel>());
        auto *imageSwitch = find(QStringLiteral("imageAutoSaveSwitch"));
        auto *videoSwitch = find(QStringLiteral("videoAutoSaveSwitch"));
        QVERIFY(!imageSwitch->isChecked() && !videoSwitch->isChecked());
        click(QStringLiteral("videoAutoSaveSwitch"));
        QVERIFY(videoSwitch->isChecked());
        rig->desktop().setNextFolder(QStringLiteral("/srv/images"));
        click(QStringLiteral("imageFolderRow"));
        QTRY_COMPARE(find(QStringLiteral("imageFolderRow"))->text(), QStringLiteral("/srv/images"));
        rig->settle();
        // Listed in the order the panel must write them; the query at the end is compared with
        // this list.
        const QStringList keys{settings::imageSavePath.name(), settings::videoSavePath.name(),
                               settings::autoSaveImages.name(), settings::autoSaveVideos.name()};
        for (const QString &key : keys)
            QVERIFY2(!prefs().contains(key), qPrintable(key));

        click(QStringLiteral("saveSettingsButton"));
        QTRY_COMPARE(toastText(), QStringLiteral("保存设置已更新"));
        QCOMPARE(Toast::current(window.get())->background(), rig->context().theme().colors().primary);
        QCOMPARE(settings::imageSavePath.stored(prefs()), std::optional(QStringLiteral("/srv/images")));
        // An untouched folder is stored as an empty text, and an untouched switch as false, rather
        // than being left out.
        QCOMPARE(settings::videoSavePath.stored(prefs()), std::optional(QString()));
        QCOMPARE(settings::autoSaveImages.stored(prefs()), std::optional(false));
        QCOMPARE(settings::autoSaveVideos.stored(prefs()), std::optional(true));
        QCOMPARE(logLines().last(), QStringLiteral("ACTION 保存设置已更新"));

        // The rows reached the file in the order written.
        test::await(prefs().flush());
        SqliteDb db;
        db.open(preferencesPath());
        // New rows get rising rowids, so this order is the order of insertion. It works because
        // none of the four keys existed before the save.
        auto query = db.prepare("SELECT key FROM prefs ORDER BY rowid");
        QStringList order;
        while (query.step())
            if (keys.contains(query.text(0)))
                order << query.text(0);
        QCOMPARE(order, keys);
    }

    void wrongTypeLoadIsKeptAsideBeforeSave_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("kept"); // the text form kept aside
        QTest::newRow("text where a flag is") << settings::autoSaveImages.name() << "text"
                                              << "yes";
        // The number 1 must not pass for true.
        QTest::newRow("whole number where a flag is") << settings::autoSaveImages.name() << "int"
                                                      << "1";
        QTest::newRow("whole number where a text is") << settings::imageSavePath.name() << "int"
                                                      << "7";
        QTest::newRow("flag where a text is") << settings::imageSavePath.name() << "bool"
                                              << "true";
    }
    // Seeds one key with a value of the wrong type next to two good ones, then goes through load,
    // an untouched save and a save after a user change. The damaged value may be replaced only in
    // the last step, and its copy must survive all of them.
    void wrongTypeLoadIsKeptAsideBeforeSave()
    {
        QFETCH(QString, key);
        QFETCH(QString, kind);
        QFETCH(QString, kept);
        // Writes with the store's plain setters, since the typed settings would not put a wrong
        // type under their key.
        if (kind == QLatin1String("text"))
            test::await(prefs().setString(key, kept));
        else if (kind == QLatin1String("int"))
            test::await(prefs().setInt(key, kept.toLongLong()));
        else
            test::await(prefs().setBool(key, true));
        test::await(settings::videoSavePath.write(prefs(), QStringLiteral("/kept")));
        test::await(settings::autoSaveVideos.write(prefs(), true));
        QVERIFY(open<SaveSettingsPanel>());
        QCOMPARE(logLines().filter(QStringLiteral("ERROR 加载保存设置失败 | ")).size(), 1);
        // The readable keys are loaded; the unreadable one shows its default.
        QCOMPARE(find(QStringLiteral("videoFolderRow"))->text(), QStringLiteral("/kept"));
        QVERIFY(find(QStringLiteral("videoAutoSaveSwitch"))->isChecked());
        QVERIFY(!find(QStringLiteral("imageAutoSaveSwitch"))->isChecked());
        const QStringList backups = backupsOf(key);
        QCOMPARE(backups.size(), 1);
        QTRY_COMPARE(prefs().getString(backups.first()), std::optional(kept));
        // Only the key that could not be read gets a copy.
        QVERIFY(backupsOf(settings::videoSavePath.name()).isEmpty());

        // A save leaves what could not be read as it is, and the readable keys as they were.
        const auto damaged = [&] {
            // Reads the key with the type it was seeded with, so the comparison also notices a
            // save that changed the type.
            return kind == QLatin1String("text")  ? Preferences::Value(*prefs().getString(key))
                   : kind == QLatin1String("int") ? Preferences::Value(*prefs().getInt(key))
                                                  : Preferences::Value(*prefs().getBool(key));
        };
        const Preferences::Value before = damaged();
        click(QStringLiteral("saveSettingsButton"));
        QTRY_COMPARE(toastText(), QStringLiteral("保存设置已更新"));
        QVERIFY(damaged() == before);
        QCOMPARE(settings::videoSavePath.stored(prefs()), std::optional(QStringLiteral("/kept")));
        QCOMPARE(settings::autoSaveVideos.stored(prefs()), std::optional(true));

        // Changed by the user, it is written (its copy stays).
        if (key == settings::autoSaveImages.name()) {
            // The user's own change gives the key a known value, so the next save may write it.
            click(QStringLiteral("imageAutoSaveSwitch"));
        } else {
            rig->desktop().setNextFolder(QStringLiteral("/srv/images"));
            click(QStringLiteral("imageFolderRow"));
            QTRY_COMPARE(find(QStringLiteral("imageFolderRow"))->text(), QStringLiteral("/srv/images"));
        }
        click(QStringLiteral("saveSettingsButton"));
        // The first save left a toast with the same text, so waiting for the toast could pass too
        // early. The button becoming enabled marks the end of this second save.
        QTRY_VERIFY(find(QStringLiteral("saveSettingsButton"))->isEnabled());
        QCOMPARE(toastText(), QStringLiteral("保存设置已更新"));
        if (key == settings::autoSaveImages.name())
            QCOMPARE(settings::autoSaveImages.stored(prefs()), std::optional(true));
        else
            QCOMPARE(settings::imageSavePath.stored(prefs()), std::optional(QStringLiteral("/srv/images")));
        QCOMPARE(prefs().getString(backups.first()), std::optional(kept));
    }

    // A save whose last write was refused left its unreadable key marked though written: set back
    // to the value shown at load, that key was skipped by the next save, which still said
    // "保存设置已更新" while the store held the failed save's value.
    void aKeyWrittenBeforeAFailureIsWrittenAgain()
    {
        // A text where a flag belongs, so the panel loads the switch as off and treats the stored
        // value as unreadable.
        test::await(prefs().setString(settings::autoSaveImages.name(), QStringLiteral("yes")));
        QVERIFY(open<SaveSettingsPanel>());
        auto *imageSwitch = find(QStringLiteral("imageAutoSaveSwitch"));
        QVERIFY(!imageSwitch->isChecked());
        click(QStringLiteral("imageAutoSaveSwitch"));
        // Refuses only the key that is written last, so the keys before it get through and the
        // save as a whole still fails.
        test::refuseWritesOf(preferencesPath(), settings::autoSaveVideos.name());
        click(QStringLiteral("saveSettingsButton"));
        QTRY_VERIFY(toastText().startsWith(QStringLiteral("保存失败: ")));
        // The failed save is not undone: the image flag written before the refusal stays true.
        QCOMPARE(settings::autoSaveImages.stored(prefs()), std::optional(true));

        test::acceptWrites(preferencesPath());
        // Back to off, which is the value shown at load, while the store now holds true. The next
        // save has to see that difference.
        click(QStringLiteral("imageAutoSaveSwitch"));
        QVERIFY(!imageSwitch->isChecked());
        click(QStringLiteral("saveSettingsButton"));
        QTRY_COMPARE(toastText(), QStringLiteral("保存设置已更新"));
        QCOMPARE(settings::autoSaveImages.stored(prefs()), std::optional(false));
        QCOMPARE(settings::autoSaveVideos.stored(prefs()), std::optional(false));
        // Two saves later there is still just the one copy made at load.
        QCOMPARE(backupsOf(settings::autoSaveImages.name()).size(), 1);
    }

    // Makes the whole store refuse writes after a folder was chosen. The panel must report the
    // failure, log it once, claim no success and leave no trace of the new folder in the store.
    void saveFailureIsShownAsFailure()
    {
        QVERIFY(open<SaveSettingsPanel>());
        rig->desktop().setNextFolder(QStringLiteral("/srv/images"));
        click(QStringLiteral("imageFolderRow"));
        QTRY_COMPARE(find(QStringLiteral("imageFolderRow"))->text(), QStringLiteral("/srv/images"));
        refuseWrites();
        click(QStringLiteral("saveSettingsButton"));
        // Checked before the event loop runs again, while the write is still pending.
        QVERIFY(!find(QStringLiteral("saveSettingsButton"))->isEnabled());
        QTRY_VERIFY(toastText().startsWith(QStringLiteral("保存失败: ")));
        QVERIFY(toastText().contains(QStringLiteral("disk is full")));
        QCOMPARE(Toast::current(window.get())->background(), rig->context().theme().colors().accent);
        QCOMPARE(logLines().filter(QStringLiteral("ERROR 保存设置失败 | ")).size(), 1);
        QVERIFY(!logLines().contains(QStringLiteral("ACTION 保存设置已更新")));
        QVERIFY(find(QStringLiteral("saveSettingsButton"))->isEnabled());
        // Automatic saving reads the folder from the store: it must not find the refused one.
        QVERIFY(!prefs().contains(settings::imageSavePath.name()));
    }

    // --- All three -----------------------------------------------------------------------------

    void panelsAreAccessibleAndFramed_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("frame");
        for (const char *panel : {"prompt", "style", "save"}) {
            // The settings page's menu takes 240 of the window's width.
            QTest::addRow("%s 1280x800", panel) << panel << QSize(1040, 800) << "1280x800";
            QTest::addRow("%s 800x600", panel) << panel << QSize(560, 600) << "800x600";
        }
    }
    // Opens each panel at both sizes with content that strains the layout: a long template text
    // and a folder path wider than its row. It runs the accessibility check and saves a picture
    // named after the panel and the frame.
    void panelsAreAccessibleAndFramed()
    {
        QFETCH(QString, panel);
        QFETCH(QSize, size);
        QFETCH(QString, frame);
        putPrompts(QStringLiteral(
            R"({"image":{"动漫人物立绘":"高质量动漫风格，精致的面部细节，柔和的光影","赛博城市夜景":"霓虹灯"}})"));
        test::await(settings::videoSavePath.write(
            prefs(), QStringLiteral("/home/user/Videos/OrvaneAI/generated/very/long/folder/name/that/does/not/fit")));
        QWidget *shown = nullptr;
        if (panel == QLatin1String("prompt"))
            shown = open<PromptSettingsPanel>(size);
        else if (panel == QLatin1String("style"))
            shown = open<StyleSettingsPanel>(size);
        else
            shown = open<SaveSettingsPanel>(size);
        QVERIFY(shown);
        ORV_VERIFY_ACCESSIBLE(shown);
        // Lets pending layout and painting finish, so the picture shows the final state.
        rig->settle(window.get());
        const QImage image = test::grabFrame(window.get());
        // A panel whose minimum size is larger than the requested one would have stretched the
        // window, and the sizes would differ.
        QCOMPARE(image.size(), size);
        QVERIFY(test::saveShot(image, QStringLiteral("settings_") + panel + QLatin1Char('_') + frame));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestSettingsPanels)
#include "test_settings_panels.moc"
