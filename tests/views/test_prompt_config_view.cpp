/*
 * Drives the prompt template page with simulated clicks and field edits, then compares what the
 * page shows with what PromptStore holds. A test seeds the store if it needs to, calls open(), and
 * from then on reaches widgets by object name and cards by their place on screen. Saves and
 * deletes end after the click has returned, so the tests wait on a toast, a card list or a busy
 * flag before they read the result. The failure tests call refuse() once the page is open, so the
 * list has loaded before writes begin to fail. Each test and each data row runs on a rig and
 * window of its own.
 */
#include "platform/time_util.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/navigator_window.h"
#include "services/app/theme_manager.h"
#include "services/workspace/prompt_store.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "views/automode/prompt_config_view.h"
#include "views/automode/template_card.h"
#include "views/kit/busy_button.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/page_navigator.h"
#include "views/kit/refresh_coalescer.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace orv;

namespace {
// Counts, under one widget, the layout passes asked for and the restyles.
class WorkSpy : public QObject {
public:
    // The filter sits on the application, so it sees the events of all widgets and eventFilter()
    // has to narrow them down. Qt drops a filter when its object dies, so a spy on the stack stops
    // counting at the end of its test.
    explicit WorkSpy(QWidget *root) : m_root(root) { qApp->installEventFilter(this); }
    int layouts = 0;
    int restyles = 0;

protected:
    // Returns false in every case, so the events still reach their widgets and counting does not
    // alter what is counted.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        // isAncestorOf() is false for the widget itself, so the root needs its own comparison.
        if (w && (w == m_root || m_root->isAncestorOf(w))) {
            if (event->type() == QEvent::LayoutRequest)
                ++layouts;
            // One restyle can send several of these events, so the count is not a number of
            // restyles. It is exact only in telling none from some, which is how the test uses it.
            if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
                event->type() == QEvent::FontChange || event->type() == QEvent::Polish)
                ++restyles;
        }
        return false;
    }

private:
    QWidget *m_root;
};
} // namespace

// The private slots are the tests. Qt Test runs init() before and cleanup() after each of them,
// once for every row where a _data slot supplies rows.
class TestPromptConfigView : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Declared after the rig, so it is also destroyed before it if cleanup() did not run; the page
    // inside was built from the rig's context.
    std::unique_ptr<QWidget> window;
    PageNavigator *nav = nullptr;
    // Turns null by itself when the page is deleted, which is how the first test sees that closing
    // has finished.
    QPointer<PromptConfigView> view;

    // Fetched anew on each call because init() replaces the rig; a reference kept from one test
    // would dangle in the next.
    PromptStore &store() { return rig->context().prompts(); }

    // Anything the page should find at its start has to be in the store before this call. It
    // returns after the category rail is visible, so lookups and clicks can follow directly.
    void open(QSize size = QSize(1280, 800))
    {
        test::NavigatorWindow opened = test::openNavigator(nullptr, size);
        window = std::move(opened.window);
        nav = opened.nav;
        view = new PromptConfigView(rig->context());
        nav->push(view);
        QTRY_VERIFY(find<QWidget>("promptCategoryRail")->isVisible());
    }
    // A wrong name ends the whole test program through qFatal, so callers use the result without a
    // null check. Hidden widgets are found too, so being found says nothing about being visible.
    template <typename T> T *find(const char *name)
    {
        T *w = view->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // Lists the visible cards from top to bottom. The template being edited shows the editor in
    // place of its card, so it is missing here: with two templates stored and one in the editor,
    // the list has one entry.
    QList<TemplateCard *> cards()
    {
        QList<TemplateCard *> out;
        for (auto *c : view->findChildren<TemplateCard *>())
            if (c->isVisible())
                out << c;
        // findChildren() follows the object tree, which need not match the layout, so the order is
        // taken from the positions.
        std::sort(out.begin(), out.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        return out;
    }
    QStringList cardNames()
    {
        QStringList out;
        for (auto *c : cards())
            out << c->promptTemplate().name;
        return out;
    }
    // Empty while no toast is up, so waiting for a text also covers the time before the toast
    // appears.
    QString toastText() { return Toast::current(view) ? Toast::current(view)->text() : QString(); }
    void click(const char *name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    // Replaces both fields whole, as a user would who cleared them first. The editor must be open
    // already.
    void fill(const QString &name, const QString &content)
    {
        find<QLineEdit>("templateNameField")->setText(name);
        find<GrowingTextEdit>("templateContentField")->setPlainText(content);
    }
    // Keeps duplicates, so a test can count how often one id occurs.
    QStringList ids(PromptCategory c)
    {
        QStringList out;
        for (const auto &t : store().getTemplates(c))
            out << t.id;
        return out;
    }
    // The path has to name the very file the rig's context writes to. Writes refused this way fail
    // with an error that contains "disk is full", which the failure tests look for in the toast.
    void refuse() { test::refuseWrites(rig->context().dataFolder() + QStringLiteral("/preferences.sqlite")); }

private Q_SLOTS:
    // One style on every platform keeps the sizes and colours compared below independent of the
    // native look.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        // With fades of one millisecond the waits for a page or a toast end almost at once.
        timings().pageFade = std::chrono::milliseconds(1);
        timings().toastFade = std::chrono::milliseconds(1);
        applyTheme(*qApp, AppContext::current().theme().colors());
    }
    void cleanup()
    {
        // The page uses the rig's context, so the window holding it has to go first.
        window.reset();
        rig.reset();
    }

    void opensOnTheScriptCategoryWithTheBuiltInTemplate()
    {
        open();
        ORV_VERIFY_ACCESSIBLE(view);
        QCOMPARE(view->selectedCategory(), PromptCategory::script);
        QCOMPARE(find<QLabel>("promptTitle")->text(), QStringLiteral("提示词模板管理"));
        QCOMPARE(find<QLabel>("promptToolbarTitle")->text(), QStringLiteral("剧本生成模板"));
        QCOMPARE(cardNames(), QStringList{QStringLiteral("标准剧本模板")});
        QVERIFY(find<QPushButton>("category_script")->isChecked());
        QCOMPARE(find<QToolButton>("closePromptConfig")->toolTip(), QStringLiteral("关闭"));
        click("closePromptConfig");
        QTRY_VERIFY(!view);
    }

    void formatsDatesWithTwoDigitMonthAndDay()
    {
        // A year of three digits tells padding of month and day from padding of the year: 987, 3,
        // 5 becomes "987-03-05". One minute before midnight local time would fall on the next day
        // if it were read as UTC in a zone west of Greenwich. The factor 1000 turns milliseconds
        // into the microseconds the function takes.
        const QDateTime march(QDate(987, 3, 5), QTime(23, 59));
        QCOMPARE(PromptConfigView::formatDate(march.toMSecsSinceEpoch() * 1000), QStringLiteral("987-03-05"));
    }

    void createsATemplateThroughTheEditor()
    {
        open();
        click("newTemplate");
        // Until it is saved a new template goes by a temporary id starting with "new_"; saving
        // gives it one made of the category and digits, checked below.
        QVERIFY(view->editingTemplateId()->startsWith(QLatin1String("new_")));
        QVERIFY(find<QWidget>("templateEditor")->isVisible());
        // The outer spaces must be trimmed from both fields, while the line break inside the
        // content must survive.
        fill(QStringLiteral("  我的模板  "), QStringLiteral("  内容\n第二行  "));
        click("saveTemplate");
        QTRY_COMPARE(toastText(), QStringLiteral("保存成功"));
        QCOMPARE(Toast::current(view)->background(), QColor(0x4C, 0xAF, 0x50));
        const auto list = store().getTemplates(PromptCategory::script);
        // The built-in template and the new one.
        QCOMPARE(list.size(), 2);
        QVERIFY2(QRegularExpression(QStringLiteral("^script_\\d+$")).match(list.last().id).hasMatch(),
                 qPrintable(list.last().id));
        QCOMPARE(list.last().name, QStringLiteral("我的模板"));
        QCOMPARE(list.last().content, QStringLiteral("内容\n第二行"));
        // A template that was never edited has no update time; editingKeepsTheIdAndCreationTime()
        // checks that an edit sets one.
        QVERIFY(!list.last().updatedAtMicros);
        QVERIFY(!view->editingTemplateId());
        QTRY_COMPARE(cardNames(), (QStringList{QStringLiteral("标准剧本模板"), QStringLiteral("我的模板")}));
        QTRY_VERIFY(!find<QWidget>("templateEditor")->isVisible());
    }

    void refusesAnIncompleteTemplate_data()
    {
        // Both rows use white space rather than empty text, so they also show that the check looks
        // at the trimmed value. The other field is filled in each row, so the message must name
        // the one that is blank.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name") << QStringLiteral("   ") << QStringLiteral("内容")
                                    << QStringLiteral("请输入模板名称");
        QTest::newRow("no content") << QStringLiteral("名称") << QStringLiteral(" \n ")
                                    << QStringLiteral("请输入模板内容");
    }
    void refusesAnIncompleteTemplate()
    {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(QString, message);
        open();
        click("newTemplate");
        fill(name, content);
        click("saveTemplate");
        QTRY_COMPARE(toastText(), message);
        QCOMPARE(Toast::current(view)->background(), QColor(0xF4, 0x43, 0x36));
        // Still the built-in template alone, so nothing was stored, and the editor stays open for
        // the user to complete the input.
        QCOMPARE(store().getTemplates(PromptCategory::script).size(), 1);
        QVERIFY(find<QWidget>("templateEditor")->isVisible());
    }

    void editingKeepsTheIdAndCreationTime()
    {
        open();
        // A copy taken before the edit, so the id and creation time can be compared after the
        // store has changed.
        const PromptTemplate before = store().getTemplates(PromptCategory::script).first();
        QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("editTemplate")), Qt::LeftButton);
        QCOMPARE(find<QLineEdit>("templateNameField")->text(), before.name);
        QCOMPARE(find<GrowingTextEdit>("templateContentField")->toPlainText(), before.content);
        fill(QStringLiteral("改过的 "), QStringLiteral("新内容"));
        click("saveTemplate");
        QTRY_COMPARE(toastText(), QStringLiteral("保存成功"));
        const auto list = store().getTemplates(PromptCategory::script);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().id, before.id);
        QCOMPARE(list.first().createdAtMicros, before.createdAtMicros);
        QCOMPARE(list.first().name, QStringLiteral("改过的"));
        QCOMPARE(list.first().content, QStringLiteral("新内容"));
        QVERIFY(list.first().updatedAtMicros);
        QTRY_COMPARE(cardNames(), QStringList{QStringLiteral("改过的")});
    }

    void editingAnotherTemplateDropsTheUnsavedEdit()
    {
        PromptTemplate second;
        second.id = QStringLiteral("script_2");
        second.name = QStringLiteral("第二个");
        second.content = QStringLiteral("第二个内容");
        second.createdAtMicros = nowMicros();
        // Initialising first puts the built-in template at the front of the list and leaves
        // "script_2" second, the order the clicks below rely on.
        test::await(store().initialize());
        test::await(store().addTemplate(second));
        open();
        // The index counts the cards visible at the time of the click. Starting from first and
        // second, edit(0) opens the first and leaves the second as card 0; edit(0) then opens the
        // second and brings the first back as card 0; a third edit(0) returns to the first.
        auto edit = [&](int at) {
            QTest::mouseClick(cards().at(at)->findChild<QToolButton *>(QStringLiteral("editTemplate")), Qt::LeftButton);
        };
        const PromptTemplate first = store().getTemplates(PromptCategory::script).first();
        edit(0);
        fill(QStringLiteral("未保存"), QStringLiteral("未保存的内容"));
        edit(0); // the second template's card: the first is the editor now
        QCOMPARE(*view->editingTemplateId(), second.id);
        QCOMPARE(find<QLineEdit>("templateNameField")->text(), second.name);
        QCOMPARE(find<GrowingTextEdit>("templateContentField")->toPlainText(), second.content);
        edit(0);
        QCOMPARE(find<QLineEdit>("templateNameField")->text(), first.name);
        QCOMPARE(find<GrowingTextEdit>("templateContentField")->toPlainText(), first.content);
        click("cancelTemplate");
        QVERIFY(!view->editingTemplateId());
        QCOMPARE(cardNames(), (QStringList{first.name, second.name}));
        // Compares the whole template, so neither the dropped text nor a new update time may have
        // reached the store.
        QCOMPARE(store().getTemplates(PromptCategory::script).first(), first);
    }

    void deletesOnlyAfterTheConfirmation_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void deletesOnlyAfterTheConfirmation()
    {
        QFETCH(bool, confirmed);
        open();
        QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("deleteTemplate")), Qt::LeftButton);
        ConfirmDialog *dialog = nullptr;
        // The assignment is repeated with each try until the dialog exists, so the pointer is set
        // once the wait succeeds. The extra parentheses mark the assignment as intended.
        QTRY_VERIFY((dialog = window->findChild<ConfirmDialog *>()));
        QStringList texts;
        for (auto *l : dialog->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY2(texts.contains(QStringLiteral("确认删除")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QStringLiteral("是否确认删除模板\"标准剧本模板\"？")), qPrintable(texts.join('|')));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("确认删除"));
        // The page's own dark card colour, not the theme's.
        const QImage panel = dialog->panel()->grab().toImage();
        // The sampled point has to fall on bare panel, 12 pixels in from the left at half height.
        // A label or button reaching there would change the colour read.
        QCOMPARE(panel.pixelColor(12, panel.height() / 2), QColor(0x1A, 0x1A, 0x2E));
        QTest::mouseClick(confirmed ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
        if (confirmed) {
            QTRY_COMPARE(toastText(), QStringLiteral("删除成功"));
            // The category held one template, so deleting it leads to the empty state. Opening a
            // new template then has to replace that hint with the editor although there are still
            // no cards.
            QVERIFY(store().getTemplates(PromptCategory::script).isEmpty());
            QTRY_VERIFY(find<QWidget>("promptEmptyState")->isVisible());
            QCOMPARE(find<QLabel>("promptEmptyTitle")->text(), QStringLiteral("暂无模板"));
            QCOMPARE(find<QLabel>("promptEmptyHint")->text(), QStringLiteral("点击\"新建模板\"开始创建"));
            click("newTemplate");
            QVERIFY(!find<QWidget>("promptEmptyState")->isVisible());
            QVERIFY(find<QWidget>("templateEditor")->isVisible());
            QCOMPARE(cards().size(), 0);
        } else {
            // Waits until the dialog object is gone, not merely hidden, before checking that the
            // template is still there.
            QTRY_VERIFY(!window->findChild<ConfirmDialog *>());
            QCOMPARE(store().getTemplates(PromptCategory::script).size(), 1);
            QCOMPARE(cards().size(), 1);
        }
    }

    void switchingCategoriesDropsTheNewTemplate()
    {
        open();
        click("newTemplate");
        click("category_script"); // the shown one: the edit stays
        QVERIFY(view->editingTemplateId());
        click("category_video");
        QCOMPARE(view->selectedCategory(), PromptCategory::video);
        QVERIFY(!view->editingTemplateId());
        QCOMPARE(find<QLabel>("promptToolbarTitle")->text(), QStringLiteral("视频生成模板"));
        // The one template in this category carries the same words as the toolbar title above, so
        // the two checks look alike but read different widgets.
        QCOMPARE(cardNames(), QStringList{QStringLiteral("视频生成模板")});
        QVERIFY(find<QPushButton>("category_video")->isChecked());
        QVERIFY(!find<QPushButton>("category_script")->isChecked());
        // Coming back must not revive the new template that was dropped on leaving.
        click("category_script");
        QVERIFY(!find<QWidget>("templateEditor")->isVisible());
        QCOMPARE(cards().size(), 1);
    }

    void aDoubleClickOnSaveStoresOneTemplate()
    {
        open();
        click("newTemplate");
        fill(QStringLiteral("一次"), QStringLiteral("内容"));
        auto *save = find<BusyButton>("saveTemplate");
        QTest::mouseClick(save, Qt::LeftButton);
        // The button has to be busy as soon as the click returns, with no event loop run in
        // between, since the second click follows at once and must find the save under way.
        QVERIFY(save->isBusy());
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(toastText(), QStringLiteral("保存成功"));
        // Settling before the count gives a second save, had one been started, the chance to show
        // up as a third template.
        rig->settle();
        QCOMPARE(store().getTemplates(PromptCategory::script).size(), 2);
        QVERIFY(!save->isBusy());
    }

    void aRefusedWriteIsAFailureAndNeverADuplicate_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("new template") << false;
        QTest::newRow("edit") << true;
    }
    void aRefusedWriteIsAFailureAndNeverADuplicate()
    {
        QFETCH(bool, editing);
        open();
        // Taken while writes still work; it is the state the store must show after both failed
        // attempts.
        const QList<PromptTemplate> before = store().getTemplates(PromptCategory::script);
        const QString id = before.first().id;
        if (editing)
            QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("editTemplate")),
                              Qt::LeftButton);
        else
            click("newTemplate");
        fill(QStringLiteral("名称"), QStringLiteral("内容"));
        refuse();
        // Trying again after a failure must not pile up copies that were never stored.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The second round starts from the editor the first failure left open, so it also
            // shows that the button can be used again after an error.
            click("saveTemplate");
            QTRY_VERIFY(!find<BusyButton>("saveTemplate")->isBusy());
            QTRY_VERIFY(toastText().startsWith(QStringLiteral("保存失败: ")));
            QVERIFY2(toastText().contains(QStringLiteral("disk is full")), qPrintable(toastText()));
        }
        rig->settle();
        QVERIFY(!toastText().contains(QStringLiteral("保存成功")));
        QVERIFY(view->editingTemplateId());
        QVERIFY(find<QWidget>("templateEditor")->isVisible());
        QCOMPARE(find<QLineEdit>("templateNameField")->text(), QStringLiteral("名称"));
        // An edit that took the old entry out or added another before the write failed would make
        // this count 0 or 2. The next check compares the full list, which also catches a new
        // template kept in memory alone.
        QCOMPARE(ids(PromptCategory::script).count(id), 1);
        QCOMPARE(store().getTemplates(PromptCategory::script), before);
        QVERIFY(!find<BusyButton>("saveTemplate")->isBusy());
    }

    void aRefusedDeleteIsShownAsAFailure()
    {
        open();
        // Set before the delete button is clicked: asking for confirmation needs no write, so the
        // refusal is met after the answer.
        refuse();
        QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("deleteTemplate")), Qt::LeftButton);
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<ConfirmDialog *>()));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(toastText().startsWith(QStringLiteral("删除失败: ")));
        QVERIFY2(toastText().contains(QStringLiteral("disk is full")), qPrintable(toastText()));
        QCOMPARE(Toast::current(view)->background(), QColor(0xF4, 0x43, 0x36));
    }

    void aCardCutsItsContentAfterFourLines()
    {
        PromptTemplate wordy;
        wordy.id = QStringLiteral("script_wordy");
        wordy.name = QStringLiteral("很长的模板");
        // Forty repeats without a break run far past four wrapped lines, and the second paragraph
        // adds a forced break, so the card has to cut the text.
        wordy.content = QStringList(40, QStringLiteral("一段会在卡片里折成好几行的提示词内容")).join(QString()) +
                        QStringLiteral("\n第二段");
        wordy.createdAtMicros = nowMicros();
        test::await(store().initialize());
        test::await(store().addTemplate(wordy));
        open();
        QTRY_COMPARE(cards().size(), 2);
        // The template added later comes last, so this is the long one.
        auto *content = cards().last()->findChild<QWidget *>(QStringLiteral("templateContent"));
        // Exactly four lines: no sliver of a fifth.
        QCOMPARE(content->height(), 4 * content->fontMetrics().lineSpacing());
    }

    void theEditorGrowsWithItsText()
    {
        open();
        QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("editTemplate")), Qt::LeftButton);
        auto *content = find<GrowingTextEdit>("templateContentField");
        // Forty lines need at least forty line spacings. A field that reaches this height and has
        // a scroll range of 0 shows all its text without scrolling inside.
        content->setPlainText(QStringList(40, QStringLiteral("一行")).join(QLatin1Char('\n')));
        // The page scrolls, not the field.
        QTRY_VERIFY(content->height() >= 40 * content->fontMetrics().lineSpacing());
        QCOMPARE(content->verticalScrollBar()->maximum(), 0);
    }

    // A notification that changes nothing on the page costs no layout and no restyling.
    void aNotificationThatChangesNothingTouchesNothing()
    {
        // With two templates and the first in the editor, the page shows an editor and a card at
        // once, so the check below covers both.
        PromptTemplate second;
        second.id = QStringLiteral("script_2");
        second.name = QStringLiteral("第二个");
        second.content = QStringLiteral("内容");
        second.createdAtMicros = nowMicros();
        test::await(store().initialize());
        test::await(store().addTemplate(second));
        open();
        QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("editTemplate")), Qt::LeftButton);
        auto *refresh = view->findChild<RefreshCoalescer *>();
        // A refresh still waiting from the opening would be counted as the work of the
        // notification below.
        QTRY_VERIFY(!refresh->isPending());
        // Let the layout passes the opening asked for run out.
        for (int pass = 0; pass < 5; ++pass) {
            // One layout pass can post requests for another, hence several rounds.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
        // Keeps the widgets themselves, not their names. A page that rebuilt or reordered its
        // cards would give a different list even if it looked the same.
        QList<QWidget *> order;
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w->isVisible())
                order << w;

        WorkSpy spy(view);
        bool notified = false;
        // Qt calls directly connected slots in the order they were connected, so handlers the page
        // connected earlier have run by now and isPending() tells whether a refresh was scheduled.
        // Without this the zero counts could mean that no notification came.
        connect(&store(), &PromptStore::changed, refresh, [&] { notified = refresh->isPending(); });
        // No template has this id, so the shown category and its templates stay as they are.
        test::await(store().deleteTemplate(QStringLiteral("nope"), PromptCategory::video)); // writes and notifies
        QVERIFY(notified);
        QTRY_VERIFY(!refresh->isPending());
        // Layout requests are posted rather than sent, so they have to be delivered before the
        // counts are read.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(spy.layouts, 0);
        QCOMPARE(spy.restyles, 0);
        QList<QWidget *> after;
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w->isVisible())
                after << w;
        QCOMPARE(after, order);
    }

    void typingSurvivesAStoreNotification()
    {
        open();
        QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("editTemplate")), Qt::LeftButton);
        auto *content = find<GrowingTextEdit>("templateContentField");
        content->setFocus();
        content->setPlainText(QStringLiteral("正在输入"));
        PromptTemplate other;
        other.id = QStringLiteral("script_other");
        other.name = QStringLiteral("别处加的");
        other.content = QStringLiteral("x");
        other.createdAtMicros = nowMicros();
        test::await(store().addTemplate(other));
        // Two templates are stored, yet one card is expected: the built-in one is still open in
        // the editor.
        QTRY_COMPARE(cards().size(), 1);
        QCOMPARE(cards().first()->promptTemplate().name, QStringLiteral("别处加的"));
        // The refresh that added the card must not reload the editor from the store, or the text
        // being typed would be lost.
        QCOMPARE(content->toPlainText(), QStringLiteral("正在输入"));
        QVERIFY(content->isVisible());
    }

    void frames_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    void frames()
    {
        QFETCH(QSize, size);
        open(size);
        const QString tag = QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
        // The check macros leave the enclosing function with a bare return, so this lambda has to
        // return void.
        auto shot = [&](const QString &name) {
            QTRY_VERIFY(!view->graphicsEffect()); // the page's fade-in has ended
            rig->settle(window.get());
            const QImage frame = test::grabFrame(window.get());
            QVERIFY(!frame.isNull());
            QVERIFY(test::saveShot(frame, QStringLiteral("prompt_config_") + name + QLatin1Char('_') + tag));
        };
        shot(QStringLiteral("list"));
        QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("deleteTemplate")), Qt::LeftButton);
        ConfirmDialog *ask = nullptr;
        QTRY_VERIFY((ask = window->findChild<ConfirmDialog *>()));
        shot(QStringLiteral("delete"));
        // Cancelling keeps the template, whose card is needed for the editor frame that follows.
        QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!window->findChild<ConfirmDialog *>());
        QTest::mouseClick(cards().first()->findChild<QToolButton *>(QStringLiteral("editTemplate")), Qt::LeftButton);
        shot(QStringLiteral("editor"));
        // Changing the category drops the open edit, so the new template starts from a clean
        // editor in another category.
        click("category_image");
        click("newTemplate");
        shot(QStringLiteral("new"));
    }
};

// Creates the QApplication that widgets need and runs the slots. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPromptConfigView)
#include "test_prompt_config_view.moc"
