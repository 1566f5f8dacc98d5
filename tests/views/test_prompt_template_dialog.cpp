/*
 * Drives the template manager dialog over a preferences file of its own and checks the stored JSON
 * byte for byte, the callbacks, the toasts and the state of the list and fields. open() puts a map
 * in the preferences, then builds the dialog with callbacks that record into selections and
 * changes. Saving and deleting write the map and report through onTemplatesChanged, while
 * confirming a selection reports through onSelect and writes nothing. The rig is shared by all
 * tests, but init() gives each one a new window, toast log and preferences file, and cleanup()
 * takes them down in an order that keeps what the dialog refers to alive until it is gone.
 */
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/navigator_window.h"
#include "services/app/theme_manager.h"
#include "services/workspace/legacy_template_map.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"
#include "views/kit/busy_button.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/workspace/prompt_template_manager_dialog.h"
#include "views/workspace/template_row.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace orv;
using namespace Qt::Literals::StringLiterals;
using Pane = PromptTemplateManagerDialog::Pane;

namespace {

// JSON written with single quotes, which keeps the tables readable.
QString q(const char *text)
{
    // Turns {'a':'1'} into {"a":"1"}. Every single quote is replaced, so the text itself cannot
    // contain an apostrophe. An escaped double quote passes through unchanged, and fromUtf8()
    // keeps the Chinese names intact.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

// Every message shown on a window, in order, also those a later one replaced at once.
class ToastLog : public QObject {
public:
    // Child events go to the parent, so the filter belongs on the window the toasts are children
    // of.
    explicit ToastLog(QWidget *window) { window->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // ChildAdded can arrive while the child is still being constructed, when a cast to Toast
        // would fail. By ChildPolished the object is complete and its text can be read.
        if (event->type() == QEvent::ChildPolished) {
            if (auto *toast = qobject_cast<Toast *>(static_cast<QChildEvent *>(event)->child()))
                texts.append(toast->text());
        }
        return false;
    }
};

} // namespace

// Unlike the per-test members, the rig lives as long as the test object, so its data folder is
// common to all tests and rows.
class TestPromptTemplateDialog : public QObject {
    Q_OBJECT
    test::AppRig rig;
    std::unique_ptr<QWidget> window;
    // The dialog is handed a reference to this object, so it must outlive the dialog.
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<ToastLog> toasts;
    // A plain pointer that cleanup() deletes and clears. A test that opens the dialog twice has to
    // delete the first one itself, because open() overwrites the pointer.
    PromptTemplateManagerDialog *dialog = nullptr;
    // One entry for each call of onSelect, so a test can tell a call with no template, stored as
    // nullopt, from no call at all.
    QList<std::optional<QString>> selections;
    int changes = 0;
    // Never reset, because it keeps the file names apart across all tests and rows.
    int counter = 0;

    QString prefsPath;

    void usePreferences()
    {
        // The first test gets dialog_prefs_1.sqlite, the next dialog_prefs_2.sqlite. Without the
        // number, a map left by one test would be read by the next.
        prefsPath = rig.env().appData() + u"/dialog_prefs_%1.sqlite"_s.arg(++counter);
        prefs = std::make_unique<Preferences>(prefsPath);
    }

    // Lists the keys under which the dialog put aside a map it could not read. The tests count
    // them and compare the text kept there.
    QStringList backups() const
    {
        QStringList out;
        for (const QString &key : prefs->keys()) {
            if (key.startsWith(u"prompts_unreadable_"_s))
                out.append(key);
        }
        return out;
    }

    // Opens the dialog over `stored` (null: no map yet) for the category "story".
    void open(const QString &stored, const std::optional<QString> &current)
    {
        // A null string leaves the preferences alone. That serves two cases: a first start with no
        // map, and opening again over whatever an earlier dialog left. An empty but non-null
        // string would be written.
        if (!stored.isNull())
            test::await(prefs->setString(LegacyTemplateMap::key(), stored));
        // The callbacks only record. They capture this, which outlives the dialog.
        dialog = new PromptTemplateManagerDialog(
            window.get(), *prefs,
            {.categoryKey = u"story"_s,
             .currentTemplateName = current,
             .accentColor = ToastColor::indigo,
             .onSelect = [this](std::optional<QString> name) { selections.append(name); },
             .onTemplatesChanged = [this] { ++changes; }});
        dialog->open();
    }

    // Returns the raw text rather than parsed JSON, so comparisons also cover member order and
    // spacing. A missing map reads as empty bytes.
    QByteArray storedMap() const { return prefs->getString(LegacyTemplateMap::key()).value_or(QString()).toUtf8(); }

    // Searches under the dialog alone, with QPushButton as the default type. A wrong name gives a
    // warning and null, which click() turns into a test failure.
    template <typename T = QPushButton> T *find(const QString &name) const
    {
        T *widget = dialog->findChild<T *>(name);
        if (!widget)
            qWarning("no widget %s", qPrintable(name));
        return widget;
    }

    void click(QWidget *widget) const
    {
        // A simulated click is sent straight to the widget, so this check stands in for what a
        // user could really reach.
        QVERIFY(widget && widget->isVisible() && widget->isEnabled());
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    void click(const QString &name) const { click(find<QWidget>(name)); }

    // Returns null when no row has this text, which the delete test uses as proof that the row is
    // gone. The "no template" row has an object name of its own and is not found here.
    TemplateRow *row(const QString &name) const
    {
        for (TemplateRow *r : dialog->findChildren<TemplateRow *>(u"templateRow"_s)) {
            if (r->text() == name)
                return r;
        }
        return nullptr;
    }

    // Leaves out the "no template" row, so the result can be compared directly with the names in
    // the stored map.
    QStringList rowNames() const
    {
        QStringList names;
        for (TemplateRow *r : dialog->findChildren<TemplateRow *>(u"templateRow"_s))
            names.append(r->text());
        return names;
    }

    void fill(const QString &name, const QString &text) const
    {
        find<QLineEdit>(u"templateNameField"_s)->setText(name);
        find<GrowingTextEdit>(u"templateTextField"_s)->setPlainText(text);
    }

    QString nameField() const { return find<QLineEdit>(u"templateNameField"_s)->text(); }
    QString textField() const { return find<GrowingTextEdit>(u"templateTextField"_s)->toPlainText(); }

    // Looks at the topmost overlay on the window and gives null unless that is a visible
    // ConfirmDialog, so the manager dialog itself does not count as a question.
    ConfirmDialog *confirmShown() const
    {
        auto *ask = qobject_cast<ConfirmDialog *>(OverlayDialog::topIn(window.get()));
        return ask && ask->isVisible() ? ask : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        timings().toastFade = std::chrono::milliseconds(1);
        QApplication::setStyle(u"Fusion"_s);
        // The rig member was built together with the test object, so a current context already
        // exists here.
        applyTheme(*qApp, AppContext::current().theme().colors());
    }

    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        window->show();
        // The tests click only widgets that are visible, which needs a window that is really
        // shown.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Installed before any dialog opens, so messages shown during loading are logged as well.
        toasts = std::make_unique<ToastLog>(window.get());
        usePreferences();
        selections.clear();
        changes = 0;
    }

    void cleanup()
    {
        // The dialog goes first because it refers to both the window and the preferences. Deleting
        // null does nothing, so a test that failed before open() is fine, and clearing the pointer
        // prevents a second delete after the next test.
        delete dialog;
        dialog = nullptr;
        toasts.reset();
        window.reset();
        // Last, after everything that could still read or write through it.
        prefs.reset();
    }

    void savesEachKindOfChange_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selected"); // empty: "新增"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");

        // The member "x" is no category at all, and its inner object has b before a. An expected
        // value that repeats it unchanged shows that foreign members survive and that keys are not
        // sorted on the way.
        const QString map = q("{'x':[1,{'b':1,'a':2}],'story':{'a':'1','b':'2','c':'3'},'video':{'v':'w'}}");
        QTest::newRow("new template appended, trimmed; other members untouched")
            << map << QString() << u"  新的 "_s << u"\n写一个\"温暖\"的故事 \n"_s
            << q("{'x':[1,{'b':1,'a':2}],'story':{'a':'1','b':'2','c':'3','新的':'写一个\\\"温暖\\\"的故事'},"
                 "'video':{'v':'w'}}")
                   .toUtf8();
        // Renaming a to z turns a, b, c into b, c, z: the old entry is removed and the new name is
        // appended.
        QTest::newRow("rename drops the old name and moves to the end")
            << map << u"a"_s << u"z"_s << u"1"_s
            << q("{'x':[1,{'b':1,'a':2}],'story':{'b':'2','c':'3','z':'1'},'video':{'v':'w'}}").toUtf8();
        // Renaming c to a leaves two entries from three: c is dropped, and a stays first but takes
        // the text "X".
        QTest::newRow("renamed onto another template replaces it in place")
            << map << u"c"_s << u"a"_s << u"X"_s
            << q("{'x':[1,{'b':1,'a':2}],'story':{'a':'X','b':'2'},'video':{'v':'w'}}").toUtf8();
        QTest::newRow("text alone changed keeps its place")
            << map << u"a"_s << u"a"_s << u"9"_s
            << q("{'x':[1,{'b':1,'a':2}],'story':{'a':'9','b':'2','c':'3'},'video':{'v':'w'}}").toUtf8();
        QTest::newRow("new template under an existing name replaces it in place")
            << map << QString() << u"b"_s << u"新"_s
            << q("{'x':[1,{'b':1,'a':2}],'story':{'a':'1','b':'新','c':'3'},'video':{'v':'w'}}").toUtf8();
        // The null first column makes open() write nothing, so the save has to create the whole
        // map.
        QTest::newRow("no map yet: created with this category")
            << QString() << QString() << u"n"_s << u"t"_s << q("{'story':{'n':'t'}}").toUtf8();
        QTest::newRow("category absent: appended after the others")
            << q("{'video':{'v':'w'}}") << QString() << u"n"_s << u"t"_s
            << q("{'video':{'v':'w'},'story':{'n':'t'}}").toUtf8();
    }

    void savesEachKindOfChange()
    {
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        open(stored, std::nullopt);
        // An empty name stands for the add button; any other is chosen in the list and then
        // edited, which passes through the viewing state.
        if (selected.isEmpty()) {
            click(u"addTemplateButton"_s);
        } else {
            click(row(selected));
            QCOMPARE(dialog->pane(), Pane::viewing);
            click(u"editTemplateButton"_s);
        }
        QCOMPARE(dialog->pane(), Pane::editing);
        fill(name, text);

        click(u"saveTemplateButton"_s);

        // The callback marks the end of a successful write, so the stored map is read after it and
        // not before.
        QTRY_COMPARE(changes, 1);
        QCOMPARE(storedMap(), expected);
        QTRY_COMPARE(toasts->texts, QStringList{u"已保存"_s});
        QCOMPARE(Toast::current(window.get())->background(), QColor(0x66, 0x7E, 0xEA));
        // The list, the selection and the fields follow what was written.
        const auto written = LegacyTemplateMap::read(*prefs, {u"story"_s}).first().second;
        QStringList names;
        for (const auto &entry : written)
            names.append(entry.first);
        QCOMPARE(rowNames(), names);
        QCOMPARE(dialog->pane(), Pane::viewing);
        // The table gives the name as typed, while the dialog must select and show the trimmed
        // form: "  新的 " becomes "新的".
        QCOMPARE(dialog->category().selected, std::optional(name.trimmed()));
        QVERIFY(row(name.trimmed())->isHighlighted());
        QCOMPARE(nameField(), name.trimmed());
        QCOMPARE(textField(), text.trimmed());
    }

    void deletesThroughTheConfirmation_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QByteArray>("expected");
        // The emptied category stays in the map as {} and keeps its place before "video".
        QTest::newRow("last template: category written as {}")
            << q("{'story':{'旧':'1'},'video':{'v':'w'}}") << true << q("{'story':{},'video':{'v':'w'}}").toUtf8();
        QTest::newRow("one of several, order kept") << q("{'image':{},'story':{'a':'1','旧':'2','c':'3'}}") << true
                                                    << q("{'image':{},'story':{'a':'1','c':'3'}}").toUtf8();
        QTest::newRow("cancelled: nothing written")
            << q("{'story':{'旧':'1'}}") << false << q("{'story':{'旧':'1'}}").toUtf8();
    }

    void deletesThroughTheConfirmation()
    {
        QFETCH(QString, stored);
        QFETCH(bool, confirmed);
        QFETCH(QByteArray, expected);
        // Opening with this template as the current one puts it in the viewing state, so it can be
        // deleted without choosing a row first.
        open(stored, u"旧"_s);
        QCOMPARE(dialog->pane(), Pane::viewing);
        // Derived from the input: the row with three templates stores "2" under this name, the
        // others "1".
        QCOMPARE(textField(), stored.contains(q("'旧':'2'")) ? u"2"_s : u"1"_s);

        click(u"deleteTemplateButton"_s);
        QTRY_VERIFY(confirmShown());
        ConfirmDialog *ask = confirmShown();
        QCOMPARE(ask->findChild<QLabel *>(u"confirmTitle"_s)->text(), u"确认删除"_s);
        QCOMPARE(ask->findChild<QLabel *>(u"confirmMessage"_s)->text(), u"是否确认删除\"旧\"提示词模版？"_s);
        QCOMPARE(ask->confirmButton()->text(), u"确认"_s);
        // The cast gives both branches of the conditional a common type that click() accepts.
        click(confirmed ? static_cast<QWidget *>(ask->confirmButton()) : ask->cancelButton());

        QTRY_VERIFY(!confirmShown());
        // The question closes before the write ends, so the busy flag has to clear before the map
        // is read. After a cancel the flag is not set and the wait ends at once.
        QTRY_VERIFY(!find<BusyButton>(u"deleteTemplateButton"_s)->isBusy());
        QCOMPARE(storedMap(), expected);
        QCOMPARE(changes, confirmed ? 1 : 0);
        // After a delete nothing is selected, even when others remain: in the second row a and c
        // are still listed, yet the pane is empty.
        QCOMPARE(dialog->pane(), confirmed ? Pane::empty : Pane::viewing);
        QCOMPARE(row(u"旧"_s) == nullptr, confirmed);
        QCOMPARE(nameField(), confirmed ? QString() : u"旧"_s);
        // Unlike a save, a successful delete shows no message.
        QVERIFY(toasts->texts.isEmpty());
    }

    void confirmSelectionPassesTheSelection_data()
    {
        // Null stands for no template, because a QString column cannot hold an optional. The test
        // turns it into nullopt on both sides.
        QTest::addColumn<QString>("current"); // null: none
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("expected"); // null: none
        QTest::newRow("another row chosen") << u"a"_s << u"row b"_s << u"b"_s;
        // Typing a new name does not touch the selection, so the stored name "a" is passed on and
        // not "zzz".
        QTest::newRow("renamed in the field, not saved") << u"a"_s << u"edit name"_s << u"a"_s;
        // Starting a new template gives up the selection of "a", so confirming without a save
        // passes none.
        QTest::newRow("new one typed, not saved") << u"a"_s << u"add name"_s << QString();
        QTest::newRow("不使用模板") << u"a"_s << u"none"_s << QString();
        QTest::newRow("opened with none") << QString() << QString() << QString();
        // A name that is not in the map is handed back as it came, so confirming does not silently
        // clear the caller's choice.
        QTest::newRow("unknown current name passed back") << u"ghost"_s << QString() << u"ghost"_s;
    }

    void confirmSelectionPassesTheSelection()
    {
        QFETCH(QString, current);
        QFETCH(QString, step);
        QFETCH(QString, expected);
        open(q("{'story':{'a':'1','b':'2'}}"), current.isNull() ? std::nullopt : std::optional(current));
        if (current == u"ghost"_s) {
            // Shown by name, nothing highlighted, no text.
            QCOMPARE(dialog->pane(), Pane::viewing);
            QCOMPARE(nameField(), current);
            QCOMPARE(textField(), QString());
            QVERIFY(!find<TemplateRow>(u"noTemplateRow"_s)->isHighlighted());
            QVERIFY(!row(u"a"_s)->isHighlighted() && !row(u"b"_s)->isHighlighted());
        }
        if (step == u"row b"_s) {
            click(row(u"b"_s));
        } else if (step == u"edit name"_s) {
            click(u"editTemplateButton"_s);
            find<QLineEdit>(u"templateNameField"_s)->setText(u"zzz"_s);
        } else if (step == u"add name"_s) {
            click(u"addTemplateButton"_s);
            fill(u"zzz"_s, u"t"_s);
        } else if (step == u"none"_s) {
            click(u"noTemplateRow"_s);
            QCOMPARE(dialog->pane(), Pane::empty);
            QCOMPARE(nameField(), QString());
        }
        // The "no template" row is highlighted exactly when confirming will pass none, including
        // while an unsaved new template is being typed.
        QCOMPARE(find<TemplateRow>(u"noTemplateRow"_s)->isHighlighted(), expected.isNull());

        click(u"confirmSelectionButton"_s);

        QCOMPARE(selections.size(), 1);
        QCOMPARE(selections.first(), expected.isNull() ? std::nullopt : std::optional(expected));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(!dialog->isVisible());
        // Choosing a template changes no template, so the other callback stays silent.
        QCOMPARE(changes, 0);
    }

    void closingCallsNoCallback_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click outside") << u"barrier"_s;
        QTest::newRow("close button") << u"templateDialogClose"_s;
        QTest::newRow("footer 取消") << u"templateDialogCancel"_s;
    }

    void closingCallsNoCallback()
    {
        QFETCH(QString, how);
        open(q("{'story':{'a':'1','b':'2'}}"), u"a"_s);
        // Choosing another row first gives the dialog something it could wrongly report on
        // closing.
        click(row(u"b"_s));
        // The dialog covers more than its panel, and this point near the corner lies on the
        // barrier around the box. The other two ways are buttons clicked by name.
        if (how == u"barrier"_s)
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        else
            click(how);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(selections.isEmpty());
        QCOMPARE(changes, 0);
    }

    void rejectsBlankNameOrText_data()
    {
        // White space of several kinds counts as blank, in the text field line breaks too.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank name") << u" \t "_s << u"内容"_s;
        QTest::newRow("blank text") << u"名"_s << u"\n  \n"_s;
        QTest::newRow("both empty") << QString() << QString();
    }

    void rejectsBlankNameOrText()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        const QString stored = q("{'story':{'a':'1'}}");
        open(stored, std::nullopt);
        click(u"addTemplateButton"_s);
        fill(name, text);
        click(u"saveTemplateButton"_s);
        // Checked without waiting: the refusal comes within the click, before any write could
        // start.
        QCOMPARE(toasts->texts, QStringList{u"请输入名称和内容"_s});
        QCOMPARE(Toast::current(window.get())->background(), AppContext::current().theme().colors().accent);
        QCOMPARE(dialog->pane(), Pane::editing);
        // The field keeps the input as typed, so " \t " must come back untrimmed.
        QCOMPARE(nameField(), name);
        // Gives a write started by mistake time to land before the map is compared.
        rig.settle();
        QCOMPARE(storedMap(), stored.toUtf8());
        QCOMPARE(rowNames(), QStringList{u"a"_s});
        QCOMPARE(changes, 0);
    }

    void failedWriteIsReportedAsAFailure_data()
    {
        // The reason is a piece of text the error message has to contain, so the user learns what
        // went wrong and not just that something did.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reason");
        QTest::newRow("store refuses the save") << u"refusing"_s << u"save"_s << u"disk is full"_s;
        QTest::newRow("store refuses the delete") << u"refusing"_s << u"delete"_s << u"disk is full"_s;
        QTest::newRow("map became no object before the save") << u"array"_s << u"save"_s << u"prompts"_s;
    }

    void failedWriteIsReportedAsAFailure()
    {
        QFETCH(QString, fault);
        QFETCH(QString, action);
        QFETCH(QString, reason);
        const QString stored = q("{'story':{'a':'1'}}");
        if (fault == u"refusing"_s) {
            open(stored, u"a"_s);
            // Follows open(), since the map has to be stored and loaded before the file starts to
            // refuse.
            test::refuseWrites(prefsPath);
        } else {
            open(stored, u"a"_s);
            // Another writer leaves a map this dialog cannot merge into.
            test::await(prefs->setString(LegacyTemplateMap::key(), u"[1]"_s));
        }
        // Starts after the dialog has loaded, so the message checked below can come only from the
        // failed action.
        test::ConsoleCapture console;
        if (action == u"save"_s) {
            click(u"editTemplateButton"_s);
            fill(u"a"_s, u"新"_s);
            click(u"saveTemplateButton"_s);
            // A failed save calls no callback, so the end of the busy state is the sign that it is
            // over.
            QTRY_VERIFY(!find<BusyButton>(u"saveTemplateButton"_s)->isBusy());
        } else {
            click(u"deleteTemplateButton"_s);
            QTRY_VERIFY(confirmShown());
            click(confirmShown()->confirmButton());
            QTRY_VERIFY(!find<BusyButton>(u"deleteTemplateButton"_s)->isBusy());
        }

        QCOMPARE(toasts->texts.size(), 1);
        // Saving and deleting share this prefix, since a delete also fails at writing the map.
        QVERIFY2(toasts->texts.first().startsWith(u"保存模板失败: "_s), qPrintable(toasts->texts.first()));
        QVERIFY2(toasts->texts.first().contains(reason), qPrintable(toasts->texts.first()));
        QCOMPARE(Toast::current(window.get())->background(), Toast::colorFor(ToastColor::red));
        QVERIFY(console.contains(u"保存模板失败: "_s));
        QCOMPARE(changes, 0);
        // The dialog still shows what is stored, and the user's input stays to try again.
        QCOMPARE(rowNames(), QStringList{u"a"_s});
        // A failed save stays in the editor; a failed delete falls back to viewing the template
        // that still exists.
        QCOMPARE(dialog->pane(), action == u"save"_s ? Pane::editing : Pane::viewing);
        if (fault == u"array"_s)
            QCOMPARE(storedMap(), QByteArray("[1]"));
        if (fault == u"refusing"_s) {
            // What failed is nowhere: a dialog opened again shows what is stored.
            QCOMPARE(storedMap(), stored.toUtf8());
            delete dialog;
            // The null argument matters here: storing a map again would itself be refused.
            open(QString(), u"a"_s);
            QCOMPARE(rowNames(), QStringList{u"a"_s});
            QCOMPARE(textField(), u"1"_s);
        }
    }

    void unreadableMapIsKeptAsideAndNeverWritten_data()
    {
        // In the first three rows "video" is well formed, but one bad category is enough for the
        // whole map to count as unreadable. Saving over it would lose what could not be read.
        QTest::addColumn<QString>("stored");
        QTest::newRow("text not a string") << q("{'story':{'a':1},'video':{'v':'w'}}");
        QTest::newRow("category not an object") << q("{'story':['a'],'video':{'v':'w'}}");
        QTest::newRow("category null") << q("{'story':null,'video':{'v':'w'}}");
        QTest::newRow("not JSON") << q("{'story':{'a':'1'");
    }

    void unreadableMapIsKeptAsideAndNeverWritten()
    {
        QFETCH(QString, stored);
        // Loading happens during open(), so the capture has to start before it.
        test::ConsoleCapture console;
        open(stored, u"a"_s);
        QVERIFY(console.contains(u"加载模板失败: "_s));
        QVERIFY(rowNames().isEmpty());
        QCOMPARE(backups().size(), 1);
        // The copy must equal the stored text to the byte, even where that text is not valid JSON.
        QCOMPARE(prefs->getString(backups().first()), std::optional(stored));

        // Deleting the shown name asks nothing and writes nothing.
        click(u"deleteTemplateButton"_s);
        // There is nothing to confirm when the delete cannot be carried out; the click gives the
        // refusal message instead.
        QVERIFY(!confirmShown());
        click(u"addTemplateButton"_s);
        fill(u"n"_s, u"t"_s);
        click(u"saveTemplateButton"_s);
        rig.settle();

        // Two equal messages, one from the delete button and one from the save.
        QCOMPARE(toasts->texts, QStringList(2, u"提示词数据无法读取，未保存"_s));
        QCOMPARE(storedMap(), stored.toUtf8());
        QCOMPARE(changes, 0);
        QCOMPARE(dialog->pane(), Pane::editing);

        // Opened again over the same map: the one copy aside is enough.
        delete dialog;
        open(QString(), u"a"_s);
        QCOMPARE(backups().size(), 1);
    }

    void doubleClickOnSaveWritesOnce()
    {
        open(q("{'story':{}}"), std::nullopt);
        click(u"addTemplateButton"_s);
        fill(u"n"_s, u"t"_s);
        // Both clicks of a double click arrive before the write ends.
        QTest::mouseClick(find(u"saveTemplateButton"_s), Qt::LeftButton);
        QTest::mouseClick(find(u"saveTemplateButton"_s), Qt::LeftButton);
        QTRY_COMPARE(changes, 1);
        // The wait above ends with the first callback. Settling and checking again shows that no
        // second one follows.
        rig.settle();
        QCOMPARE(changes, 1);
        QCOMPARE(toasts->texts, QStringList{u"已保存"_s});
    }

    void opensWithTheCurrentTemplateAndIsAccessible()
    {
        open(q("{'story':{'a':'第一','b':'第二'}}"), u"b"_s);
        QCOMPARE(dialog->pane(), Pane::viewing);
        QCOMPARE(nameField(), u"b"_s);
        QCOMPARE(textField(), u"第二"_s);
        QVERIFY(row(u"b"_s)->isHighlighted());
        QVERIFY(!row(u"a"_s)->isHighlighted() && !find<TemplateRow>(u"noTemplateRow"_s)->isHighlighted());
        QCOMPARE(rowNames(), (QStringList{u"a"_s, u"b"_s}));
        // Cancel editing brings back the stored text.
        click(u"editTemplateButton"_s);
        fill(u"x"_s, u"y"_s);
        click(u"cancelEditButton"_s);
        QCOMPARE(dialog->pane(), Pane::viewing);
        // The typed "x" and "y" are thrown away and the fields show the stored template again.
        QCOMPARE(nameField(), u"b"_s);
        QCOMPARE(textField(), u"第二"_s);
        // The box keeps its size on a large window; the text field is at least ten lines high.
        QCOMPARE(dialog->panel()->size(), QSize(800, 600));
        auto *text = find<GrowingTextEdit>(u"templateTextField"_s);
        // The text is one short word, so the height comes from a minimum and not from the content.
        QVERIFY(text->height() >= 10 * text->fontMetrics().lineSpacing());
        ORV_VERIFY_ACCESSIBLE(dialog);

        // Tab in the text moves on and types nothing.
        window->activateWindow();
        // Keyboard focus is given only to widgets in the active window, so the key press has to
        // wait for this.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Tab);
        QCOMPARE(textField(), u"第二"_s);
        // It is not enough that the text stays unchanged; the focus has to arrive at some other
        // widget.
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget() != text);
    }

    void savedTemplateLeavesRoomForItsButtons_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    void savedTemplateLeavesRoomForItsButtons()
    {
        QFETCH(QSize, size);
        // Resized before the dialog opens, so its first layout already has the size under test.
        window->resize(size);
        open(q("{'story':{'a':'1'}}"), std::nullopt);
        click(u"addTemplateButton"_s);
        fill(u"新的"_s, u"内容"_s);
        click(u"saveTemplateButton"_s);
        QTRY_COMPARE(dialog->pane(), Pane::viewing);
        // The change from editing to viewing swaps the buttons, so the positions mean something
        // only after the save button has gone.
        QTRY_VERIFY(!find<BusyButton>(u"saveTemplateButton"_s)->isVisible());
        // Delivers the layout requests posted by that swap, otherwise the old geometry would be
        // measured.
        QCoreApplication::sendPostedEvents();
        auto *pane = find<QWidget>(u"templateEditorPane"_s);
        auto *text = find<GrowingTextEdit>(u"templateTextField"_s);
        // The field and the buttons may have different parents, so all edges are converted to the
        // coordinates of the pane before they are compared.
        const int textBottom = text->mapTo(pane, QPoint(0, text->height())).y();
        for (const QString &name : {u"deleteTemplateButton"_s, u"editTemplateButton"_s}) {
            auto *button = find<QWidget>(name);
            // The top of each button may touch the lower edge of the text but not overlap it, and
            // its own lower edge has to stay inside the pane.
            QVERIFY2(button->mapTo(pane, QPoint()).y() >= textBottom, qPrintable(name));
            QVERIFY2(button->mapTo(pane, QPoint(0, button->height())).y() <= pane->height(), qPrintable(name));
        }
        QVERIFY(test::saveShot(window.get(), u"template_dialog_saved_"_s + QTest::currentDataTag()));
    }

    // Frames of the viewing and editing states; with ORVANE_SHOTS_DIR set they are saved as PNG.
    void frames_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }

    void frames()
    {
        QFETCH(QSize, size);
        window->resize(size);
        // One name is much too long for the list, so the frames show how a row cuts it.
        open(q("{'story':{'温暖治愈':'写一个温暖治愈的故事，主角在小镇上遇见一只会说话的猫。',"
               "'一个非常非常长的模板名称会在列表里被截断显示':'长名称','热血冒险':'少年踏上旅程'}}"),
             u"温暖治愈"_s);
        rig.settle(window.get());
        const QString tag = QString::number(size.width()) + u'x' + QString::number(size.height());
        // The check macros return without a value, so the lambda has to be void. Comparing the
        // size first makes sure the saved picture shows the whole window.
        const auto save = [&](const QString &name) {
            const QImage frame = test::grabFrame(window.get());
            QCOMPARE(frame.size(), size);
            QVERIFY(test::saveShot(frame, name + tag));
        };
        // The box never leaves the window, and the list keeps its width.
        QVERIFY(window->rect().contains(dialog->panel()->geometry()));
        // The parent of the add button is the list column, which keeps 200 pixels at both window
        // sizes.
        QCOMPARE(find<QWidget>(u"addTemplateButton"_s)->parentWidget()->width(), 200);
        save(u"template_dialog_viewing_"_s);
        click(u"editTemplateButton"_s);
        // Fourteen lines are more than the ten the field shows at least, so the editing frame has
        // a well filled field.
        find<GrowingTextEdit>(u"templateTextField"_s)->setPlainText(QStringList(14, u"第几行的模板内容"_s).join(u'\n'));
        rig.settle(window.get());
        auto *text = find<GrowingTextEdit>(u"templateTextField"_s);
        QVERIFY(text->height() >= 10 * text->fontMetrics().lineSpacing());
        // geometry() is relative to the button's parent, so it is shifted into panel coordinates.
        // With pos (10, 5) and a mapped origin of (300, 500) the shift is (290, 495), which puts
        // the rectangle at (300, 500).
        QVERIFY(dialog->panel()->rect().contains(
            find<QWidget>(u"saveTemplateButton"_s)
                ->geometry()
                .translated(find<QWidget>(u"saveTemplateButton"_s)->mapTo(dialog->panel(), QPoint()) -
                            find<QWidget>(u"saveTemplateButton"_s)->pos())));
        save(u"template_dialog_editing_"_s);
        // Add clears the fields, so saving at once is refused and the last frame shows the dialog
        // with that message.
        click(u"addTemplateButton"_s);
        click(u"saveTemplateButton"_s);
        rig.settle(window.get());
        save(u"template_dialog_rejected_"_s);
    }
};

// Builds the QApplication before the test object, whose rig member is constructed along with it.
QTEST_MAIN(TestPromptTemplateDialog)
#include "test_prompt_template_dialog.moc"
