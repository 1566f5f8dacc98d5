/*
 * Drives a storyboard panel inside a test window and checks what it writes to the preferences
 * store, what it shows and which colours it paints. Tests put a JSON list in the store, open the
 * panel on it, act through simulated mouse and key events, then compare the stored text with the
 * expected list. Loading, saving and card creation can finish on later turns of the event loop, so
 * many checks poll with QTRY macros instead of reading once. The store has to be filled before the
 * panel is made, because the panel reads its list as it is made. The tests share one rig and one
 * window holder, both renewed for every run.
 */
#include "platform/preferences.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/navigator_window.h"
#include "rig/storyboard_fixtures.h"
#include "rig/workspace_fixtures.h"
#include "services/app/theme_manager.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"
#include "views/kit/accent_button.h"
#include "views/kit/card_list.h"
#include "views/kit/chip_group.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/image_view.h"
#include "views/kit/plain_label.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"
#include "views/kit/toast.h"
#include "views/workspace/storyboard_generation_panel.h"
#include "views/workspace/storyboard_settings_strip.h"
#include "views/workspace/storyboard_shot_card.h"

#include <QBuffer>
#include <QImage>
#include <QLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;
using test::shotJson;
using test::shotList;

namespace {

// Encodes a solid red 8 by 8 PNG in memory and wraps it as a data URI, so a preview can load a
// real image with neither a file nor a network.
QString dataUri()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64());
}

// Presses the handle and moves it by each step in turn, then lets go; a save follows every move.
void drag(QWidget *handle, const QList<int> &steps, const std::function<void(int)> &afterStep = {})
{
    // The pointer is tracked in global coordinates, starting from the middle of the handle,
    // because the handle itself may move as the card changes height.
    const QPointF local(handle->width() / 2.0, handle->height() / 2.0);
    QPointF global = handle->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &press);
    for (int i = 0; i < steps.size(); ++i) {
        global += QPointF(0, steps[i]);
        // The local position is worked out again from the global one for each move, since an
        // earlier step may have shifted the handle. A move event names no button of its own; the
        // held left button goes in the button state.
        QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        if (afterStep)
            afterStep(i);
    }
    // On release it is the other way round from a move: the left button is the cause of the event
    // and no button remains held.
    QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFromGlobal(global), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &release);
}

// Pixels of exactly this colour in what the widget paints (its glyphs and text are drawn in it).
int pixelsOf(QWidget *widget, const QColor &color)
{
    // Only exact matches count, so blended pixels at antialiased edges are missed. Callers
    // therefore ask for zero or more than zero, not for a particular number. Alpha plays no part,
    // as both sides are compared as opaque RGB.
    const QImage image = widget->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)).rgb() == color.rgb();
    return n;
}

// Focuses the editor and moves the cursor to the end first, so the typed text is appended: "x"
// typed into "pa" gives "pax".
void type(QPlainTextEdit *editor, const QString &text)
{
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    test::typeText(editor, text);
}

} // namespace

// QtTest runs the private slots as tests, with init and cleanup around each run, including each
// row of a data-driven test. The helpers above the slots work on the current rig and window, so
// they are usable only between those two calls.
class TestStoryboardPanel : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Holds the window and the panel under test. It is declared after the rig, so it is also
    // destroyed before it.
    test::StoryboardWindow w;

    // Stores the given text, if there is any, and then opens the panel on it. The order matters
    // because the panel takes its list from the store when made. The test is for a null string,
    // not an empty one: the default argument leaves the store as it is, while an empty text would
    // be written.
    test::StoryboardWindow &open(const QString &stored = {})
    {
        if (!stored.isNull())
            test::storeShots(*rig, stored);
        w = test::openStoryboardPanel(*rig);
        return w;
    }
    QString stored() { return test::storedShots(*rig); }
    StoryboardShotCard *card(int i) { return w.card(i); }
    // Finds a descendant by object name and type, a button unless told otherwise. A null root or a
    // missing widget gives null and a warning with the name, which tells the log what a later
    // failure was looking for.
    template <class T = QAbstractButton> T *in(QWidget *root, const QString &name)
    {
        T *found = root ? root->findChild<T *>(name) : nullptr;
        if (!found)
            qWarning("no widget %s", qPrintable(name));
        return found;
    }
    // Gives the topmost overlay only if it is a confirmation and visible; another kind of dialog
    // on top, or none, gives null. Tests use it both to find the dialog and to prove that none was
    // opened.
    ConfirmDialog *confirmShown()
    {
        auto *ask = qobject_cast<ConfirmDialog *>(OverlayDialog::topIn(w.window.get()));
        return ask && ask->isVisible() ? ask : nullptr;
    }
    // Answers the open confirmation, then lets its coroutine go on.
    void answer(bool yes)
    {
        QTRY_VERIFY(confirmShown());
        // The dialog is looked up afresh for each use instead of being held in a variable, since
        // it goes away once answered.
        QTest::mouseClick(yes ? confirmShown()->confirmButton() : confirmShown()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!confirmShown());
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init() { rig = std::make_unique<test::AppRig>(); }
    void cleanup()
    {
        // The window goes before the rig because its panel was built on the rig's context and must
        // not outlive it.
        w = {};
        rig.reset();
    }

    // Follows one list through load, add, edit, mode switch, resize and delete, comparing the
    // complete stored text after each save. An exact comparison also shows that shots which were
    // not touched are written back unchanged.
    void storedFormAfterEachKindOfChange()
    {
        // An older list: a whole-number height and members left out.
        open(uR"([{"title":"A","content":"a","imagePrompt":"pa","imageHeight":320},)"_s
             uR"({"title":"B","content":"b","videoPrompt":"vb","imageMode":false}])"_s);
        QCOMPARE(w.find<PlainLabel>(u"storyboardCount"_s)->text(), u"分镜列表（2个分镜）"_s);
        // The expected text is in the form the panel writes: the whole number 320 comes back as
        // 320.0, and members that the old list left out are filled in.
        QString a = shotJson(u"A"_s, u"a"_s, u"pa"_s, {}, true, "320.0");
        const QString b = shotJson(u"B"_s, u"b"_s, {}, u"vb"_s, false);
        const QString added = shotJson(u"分镜 3"_s, u"在这里输入新的分镜内容..."_s);

        // Added at once after opening: it joins the stored shots, it does not replace them.
        QTest::mouseClick(in(w.panel, u"addStoryboardButton"_s), Qt::LeftButton);
        QTRY_COMPARE(stored(), shotList({a, b, added}));
        QCOMPARE(w.find<PlainLabel>(u"storyboardCount"_s)->text(), u"分镜列表（3个分镜）"_s);

        type(card(0)->imagePromptEditor(), u"x"_s);
        a = shotJson(u"A"_s, u"a"_s, u"pax"_s, {}, true, "320.0");
        QTRY_COMPARE(stored(), shotList({a, b, added}));

        QTest::mouseClick(in(card(0), u"shotVideoMode"_s), Qt::LeftButton);
        type(card(0)->videoPromptEditor(), u"动"_s);
        // The shot is in video mode by now, so the drag changes the video height from its default:
        // 200 + 30 = 230. The image height stays at 320.
        drag(card(0)->heightHandle(), {30});
        a = shotJson(u"A"_s, u"a"_s, u"pax"_s, u"动"_s, false, "320.0", "230.0");
        QTRY_COMPARE(stored(), shotList({a, b, added}));

        QTest::mouseClick(in(card(1), u"shotDelete"_s), Qt::LeftButton);
        answer(true);
        QTRY_COMPARE(stored(), shotList({a, added}));
    }

    // The panel read the stored list on the event loop as it was made (190 ms for five previews of
    // 2.5 MB): it is drawn at once, with a ring until the shots are in, and a shot added meanwhile
    // joins them, numbered after them.
    void theStoredListIsReadWhileThePanelIsShown()
    {
        const QString a = shotJson(u"A"_s, u"a"_s), b = shotJson(u"B"_s, u"b"_s);
        // Opened and closed again just to get a window without a panel. The panel is then built by
        // hand, so that its state can be checked before the event loop has had a chance to deliver
        // the list.
        w = test::openStoryboardPanel(*rig);
        w.close();
        test::storeShots(*rig, shotList({a, b}));
        w.panel = new StoryboardGenerationPanel(rig->context());
        w.window->layout()->addWidget(w.panel);
        QVERIFY(w.panel->shots().isEmpty());
        QVERIFY(w.panel->isLoading());
        // Asked relative to the panel, because the panel itself has not been shown yet and a plain
        // visibility check would be false for all its children.
        QVERIFY(w.find<QWidget>(u"storyboardLoading"_s)->isVisibleTo(w.panel));
        QVERIFY(!w.find<QWidget>(u"storyboardEmptyState"_s)->isVisibleTo(w.panel));
        QCOMPARE(w.find<PlainLabel>(u"storyboardCount"_s)->text(), u"分镜列表"_s);
        w.panel->show(); // the layout would show it a turn later, when the list may be in
        test::saveShot(w.window.get(), u"storyboard_loading"_s);
        QTest::mouseClick(in(w.panel, u"addStoryboardButton"_s), Qt::LeftButton);
        // The new title has number 3, from the two stored shots plus this one, although the
        // panel's list was still empty when the checks above ran.
        QTRY_COMPARE(stored(), shotList({a, b, shotJson(u"分镜 3"_s, u"在这里输入新的分镜内容..."_s)}));
        QVERIFY(!w.find<QWidget>(u"storyboardLoading"_s)->isVisible());
        // The card is waited for separately: the shot being in the stored list does not mean that
        // its widget has been made.
        QTRY_VERIFY(card(2));
        QCOMPARE(w.find<PlainLabel>(u"storyboardCount"_s)->text(), u"分镜列表（3个分镜）"_s);
    }

    void anUnreadableListIsKeptAside_data()
    {
        // The rows fail at different depths: text that does not parse, valid JSON in which a later
        // shot has a member of the wrong type, and an array whose element is not an object.
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << u"[{\"title\":"_s;
        QTest::newRow("a number as title") << u"[{\"title\":\"a\"},{\"title\":7}]"_s;
        QTest::newRow("an element that is no object") << u"[\"a\"]"_s;
    }
    void anUnreadableListIsKeptAside()
    {
        QFETCH(QString, text);
        Preferences &prefs = rig->context().preferences();
        test::storeShots(*rig, text);
        // The capture has to exist before the panel opens, since the message is written while the
        // list is loaded.
        test::ConsoleCapture console;
        open();
        QVERIFY(console.contains(u"加载分镜数据失败: "_s));
        QVERIFY(w.find<QWidget>(u"storyboardEmptyState"_s)->isVisible());

        // The backup is found by the prefix of its key, as the rest of the key is not fixed here.
        // Exactly one must exist, holding the text unchanged.
        QStringList backups;
        for (const QString &key : prefs.keys())
            if (key.startsWith(u"storyboards_unreadable_"_s))
                backups << key;
        QCOMPARE(backups.size(), 1);
        QCOMPARE(prefs.getString(backups[0]), std::optional<QString>(text));

        // The panel's own list may now be saved; the unreadable text stays in its backup.
        QTest::mouseClick(in(w.panel, u"addStoryboardButton"_s), Qt::LeftButton);
        // Numbering starts at 1, so the list was taken as empty. In the second row even the
        // well-formed first shot is not carried over; it survives in the backup alone.
        QTRY_COMPARE(stored(), shotList({shotJson(u"分镜 1"_s, u"在这里输入新的分镜内容..."_s)}));
        QCOMPARE(prefs.getString(backups[0]), std::optional<QString>(text));
    }

    void aRefusedSaveIsShownAndTheStoreKeepsItsList()
    {
        const QString before = shotList({shotJson(u"A"_s, u"a"_s)});
        test::ToastLog toasts(open(before).window.get());
        // Writes are refused only after the panel has been opened, so that the initial list gets
        // into the file and the load works normally.
        test::refuseWrites(rig->context().dataFolder() + u"/preferences.sqlite"_s);
        QTest::mouseClick(in(w.panel, u"addStoryboardButton"_s), Qt::LeftButton);
        QTRY_VERIFY(toasts.last().startsWith(u"保存分镜数据失败: "_s));
        QCOMPARE(Toast::current(w.window.get())->background(), Toast::colorFor(ToastColor::red));
        // The store may hold the new list until the failed write is undone, so the old text is
        // waited for.
        QTRY_COMPARE(stored(), before);
        // What the user made stays on screen for the next save.
        QCOMPARE(w.panel->shots().size(), 2);
    }

    // A refused write puts the store back to the file's list, which a panel opened again showed (2
    // shots made, 1 shown); a refusal while the panel closed was shown nowhere.
    void aRefusedListOutlivesItsPanelAndTheNextSaveStoresIt()
    {
        const QString before = shotList({shotJson(u"A"_s, u"a"_s)});
        test::ToastLog toasts(open(before).window.get());
        const QString file = rig->context().dataFolder() + u"/preferences.sqlite"_s;
        test::refuseWrites(file);
        QTest::mouseClick(in(w.panel, u"addStoryboardButton"_s), Qt::LeftButton);
        // Closing removes the panel but keeps the window, so the toast log can still see a failure
        // reported after the panel is gone.
        w.close(); // before the save has run
        QTRY_VERIFY(toasts.last().startsWith(u"保存分镜数据失败: "_s));
        QCOMPARE(stored(), before);

        w.reopen(*rig);
        // The store has one shot here, yet the reopened panel shows two: the refused list was kept
        // outside the closed panel.
        QCOMPARE(w.panel->shots().size(), 2);
        test::acceptWrites(file);
        QTRY_VERIFY(card(1));
        // Accepting writes again does not store anything in this test by itself; the edit causes
        // the next save, which carries the earlier added shot along with the new text.
        type(card(1)->imagePromptEditor(), u"x"_s);
        QTRY_COMPARE(stored(), shotList({shotJson(u"A"_s, u"a"_s),
                                         shotJson(u"分镜 2"_s, u"在这里输入新的分镜内容..."_s, u"x"_s)}));
    }

    // A quick version builds every card, and every editor, at once.
    void cardsAndEditorsAreMadeOnlyAsTheyScrollIntoView()
    {
        QStringList shots;
        for (int i = 1; i <= 100; ++i)
            shots << shotJson(u"分镜 %1"_s.arg(i), u"内容 %1"_s.arg(i), u"提示词 %1"_s.arg(i));
        open(shotList(shots));
        CardList *list = w.panel->shotList();
        QCOMPARE(list->count(), 100);
        // The limit is far below the 100 shots in the list, so building cards regardless of the
        // view would fail here. The message gives the number actually made.
        QVERIFY2(list->createdCount() <= 6, qPrintable(QString::number(list->createdCount())));
        const auto editors = [this] { return w.panel->findChildren<QPlainTextEdit *>(u"shotImagePrompt"_s).size(); };
        // Every shot is in image mode, so each card made has one image prompt editor and none
        // should have a video prompt editor yet.
        QCOMPARE(editors(), list->createdCount());
        QVERIFY(w.panel->findChildren<QPlainTextEdit *>(u"shotVideoPrompt"_s).isEmpty());

        QScrollBar *bar = list->verticalScrollBar();
        // The lambda runs again at every poll, so the bar is sent to its current maximum each
        // time, even if the range changes while cards are being made. The longer limit leaves time
        // for all 100 cards and their editors.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                bar->setValue(bar->maximum());
                return list->createdCount() == 100;
            }(),
            20000);
        QCOMPARE(editors(), 100);
        QCOMPARE(card(99)->imagePromptEditor()->toPlainText(), u"提示词 100"_s);
    }

    // A quick version keys editors by position and does not move them down after a delete.
    void aDeleteLeavesEveryOtherCardItsEditor()
    {
        open(shotList({shotJson(u"一"_s, u"1"_s, u"p1"_s), shotJson(u"二"_s, u"2"_s, u"p2"_s),
                       shotJson(u"三"_s, u"3"_s, u"p3"_s)}));
        QTest::mouseClick(in(card(0), u"shotDelete"_s), Qt::LeftButton);
        // A cancelled delete must leave all three shots in place before the confirmed one is
        // tried.
        answer(false);
        QCOMPARE(w.panel->shots().size(), 3);

        QTest::mouseClick(in(card(0), u"shotDelete"_s), Qt::LeftButton);
        answer(true);
        QTRY_COMPARE(w.panel->shotList()->count(), 2);
        // The card is tested for null first because it may not be available while the list
        // settles. With the first shot gone, place 0 must show "p2", not the "p1" that stood there
        // before.
        QTRY_VERIFY(card(0) && card(0)->imagePromptEditor()->toPlainText() == u"p2"_s);
        QCOMPARE(card(1)->imagePromptEditor()->toPlainText(), u"p3"_s);
        // Typing proves more than the displayed text does: the edit must reach the second shot's
        // record, giving "p2!", and leave the third alone.
        type(card(0)->imagePromptEditor(), u"!"_s);
        QTRY_COMPARE(stored(), shotList({shotJson(u"二"_s, u"2"_s, u"p2!"_s), shotJson(u"三"_s, u"3"_s, u"p3"_s)}));

        // Gone for good: a new visit reads it from the store. A new shot is numbered by the count.
        w.reopen(*rig);
        QCOMPARE(w.panel->shots().size(), 2);
        QTest::mouseClick(in(w.panel, u"addStoryboardButton"_s), Qt::LeftButton);
        // Two shots remain, so the new one gets number 3.
        QCOMPARE(w.panel->shots().last().record.title, u"分镜 3"_s);
    }

    // Cards made ahead of the view belong to their shot, not their place, when one above goes.
    void cardsMadeAheadKeepTheirShotAfterADelete()
    {
        QStringList shots;
        for (int i = 1; i <= 30; ++i)
            shots << shotJson(u"分镜 %1"_s.arg(i), u"内容 %1"_s.arg(i), u"提示词 %1"_s.arg(i));
        open(shotList(shots));
        CardList *list = w.panel->shotList();
        QScrollBar *bar = list->verticalScrollBar();
        // Scrolling down by one view height makes further cards without making all 30, which
        // leaves the last one made outside the visible part.
        bar->setValue(list->viewport()->height());
        rig->settle();
        const qsizetype made = list->createdCount();
        // The test needs this middle state: enough cards to have one ahead of the view, but not
        // the whole list. If the card sizes or the window change, this guard fails before the
        // later checks can mislead.
        QVERIFY2(made > 3 && made < 30, qPrintable(QString::number(made)));
        QVERIFY(card(int(made) - 1)->visibleRegion().isEmpty()); // made ahead, not shown yet
        // A guarded pointer turns null if the card is destroyed, so the comparison below fails
        // cleanly instead of using a dead address.
        const QPointer<StoryboardShotCard> ahead = card(int(made) - 1);

        QTest::mouseClick(in(card(0), u"shotDelete"_s), Qt::LeftButton);
        answer(true);
        QTRY_COMPARE(list->count(), 29);
        // Removing the first shot moves the others up by one: with 10 cards made, the one at index
        // 9 must now be at index 8, and it must be the same widget, not a rebuilt one.
        QCOMPARE(card(int(made) - 2), ahead.data());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                bar->setValue(bar->maximum());
                return list->createdCount() == 29;
            }(),
            20000);
        for (int i = 0; i < 29; ++i) {
            QCOMPARE(card(i)->shotId(), w.panel->shots()[i].id);
            // Titles and prompts count from 1 and the first shot is gone, so index 0 belongs to
            // prompt 2 and index 28 to prompt 30.
            QCOMPARE(card(i)->imagePromptEditor()->toPlainText(), u"提示词 %1"_s.arg(i + 2));
        }
    }

    // A quick version saves only when the mode changes.
    void everyModePressSavesAndEachModeKeepsItsOwn()
    {
        open(shotList({shotJson(u"A"_s, u"a"_s, u"图"_s, u"视"_s, true, "180.0", "260.0")}));
        const QString shown = stored();
        // The stored list is overwritten behind the panel's back. Pressing the mode that is
        // already active changes nothing in the shot, so the old text can come back only if the
        // press itself saves.
        test::storeShots(*rig, u"[]"_s);
        QTest::mouseClick(in(card(0), u"shotImageMode"_s), Qt::LeftButton);
        QTRY_COMPARE(stored(), shown);

        QTest::mouseClick(in(card(0), u"shotVideoMode"_s), Qt::LeftButton);
        QCOMPARE(card(0)->promptEditor()->toPlainText(), u"视"_s);
        // The height of a prompt field is applied as the maximum height of the editor's parent, so
        // that is where the height of the current mode can be read.
        QCOMPARE(card(0)->promptEditor()->parentWidget()->maximumHeight(), 260);
        QCOMPARE(card(0)->previewText(), u"视频预览"_s);
        QVERIFY(in(card(0), u"shotGenerateVideo"_s));
        QTest::mouseClick(in(card(0), u"shotImageMode"_s), Qt::LeftButton);
        QCOMPARE(card(0)->promptEditor()->toPlainText(), u"图"_s);
        QCOMPARE(card(0)->promptEditor()->parentWidget()->maximumHeight(), 180);
        QCOMPARE(card(0)->previewText(), u"图片预览"_s);
        // After going to video mode and back, the stored text equals the first one, so neither
        // switch altered the prompts or heights of the other mode.
        QTRY_COMPARE(stored(), shown);
    }

    // A quick version saves only at the end of a drag, or lets one mode's height change the other's.
    void theHandleClampsSavesEachMoveAndKeepsTheModesApart()
    {
        open(shotList({shotJson(u"A"_s, u"a"_s)}));
        QStringList heights;
        // From the default of 200, the first step stops at the upper limit of 500. The second
        // gives 480, so movement counts from the clamped height; counted from the pointer's total
        // travel it would be 1180 and still read 500. The last step stops at the lower limit of
        // 150.
        drag(card(0)->heightHandle(), {1000, -20, -2000}, [&](int) {
            // Lets the save of this step reach the store before it is read, as the values are
            // checked per move and not just at release.
            rig->settle();
            heights << QString::fromStdString(Json::parse(stored().toStdString())[0]["imageHeight"].dump());
        });
        QCOMPARE(heights, (QStringList{u"500.0"_s, u"480.0"_s, u"150.0"_s}));

        QTest::mouseClick(in(card(0), u"shotVideoMode"_s), Qt::LeftButton);
        // The video height is still at its default of 200 after the image height was dragged to
        // 150. The drag below then gives 200 + 50 = 250 and must leave 150 as it is.
        QCOMPARE(card(0)->promptEditor()->parentWidget()->maximumHeight(), 200);
        drag(card(0)->heightHandle(), {50});
        QTRY_COMPARE(stored(), shotList({shotJson(u"A"_s, u"a"_s, {}, {}, false, "150.0", "250.0")}));
    }

    void deletesAllOnlyWhenConfirmed()
    {
        test::ToastLog toasts(open().window.get());
        QTest::mouseClick(in(w.panel, u"clearStoryboardsButton"_s), Qt::LeftButton);
        // Compared as a complete list, so a second toast would also fail. With no shots there is
        // nothing to confirm, and no dialog may open.
        QCOMPARE(toasts.texts, QStringList{u"没有可删除的分镜"_s});
        QCOMPARE(Toast::current(w.window.get())->background(), QColor(0xFF, 0x98, 0x00));
        QVERIFY(!confirmShown());

        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(in(w.panel, u"addStoryboardButton"_s), Qt::LeftButton);
        QTest::mouseClick(in(w.panel, u"clearStoryboardsButton"_s), Qt::LeftButton);
        QTRY_VERIFY(confirmShown());
        // The texts of all labels in the dialog are collected, so the check depends on the wording
        // and the count of 2, not on which label carries them.
        QStringList texts;
        for (PlainLabel *l : confirmShown()->findChildren<PlainLabel *>())
            texts << l->text();
        QVERIFY(texts.contains(u"确定要删除所有 2 个分镜吗？此操作不可恢复。"_s));
        answer(false);
        QCOMPARE(w.panel->shots().size(), 2);

        QTest::mouseClick(in(w.panel, u"clearStoryboardsButton"_s), Qt::LeftButton);
        answer(true);
        QTRY_COMPARE(stored(), u"[]"_s);
        QVERIFY(w.find<QWidget>(u"storyboardEmptyState"_s)->isVisible());
        QVERIFY(rig->logLines().contains(u"ACTION 删除所有分镜"_s));
        QCOMPARE(toasts.last(), u"已删除所有分镜"_s);
    }

    void thePreviewShowsTheImageOrWhyNot()
    {
        // One shot for each outcome: an embedded image that loads, an address whose image is
        // expected to fail, and no image at all. The accessibility check at the end then covers
        // the panel with all three on screen.
        open(shotList({shotJson(u"A"_s, u"a"_s, {}, {}, true, "200.0", "200.0", dataUri()),
                       shotJson(u"B"_s, u"b"_s, {}, {}, true, "200.0", "200.0", u"https://img.example/b.png"_s),
                       shotJson(u"C"_s, u"c"_s)}));
        QTRY_COMPARE(card(0)->previewImage()->state(), ImageView::State::ready);
        QCOMPARE(card(0)->previewText(), QString());
        QTRY_COMPARE(card(1)->previewText(), u"图片加载失败"_s);
        QCOMPARE(card(2)->previewText(), u"图片预览"_s);
        ORV_VERIFY_ACCESSIBLE(w.panel);
    }

    // A quick version keeps the colours the panel was made with until it is made again.
    void aThemeChangeRestylesThePanelAtOnce()
    {
        // The second shot is in video mode so that both kinds of generate button exist, as they
        // take different theme colours.
        open(shotList({shotJson(u"A"_s, u"a"_s), shotJson(u"B"_s, u"b"_s, {}, {}, false)}));
        ThemeManager &theme = rig->context().theme();
        const AnimeColorScheme before = theme.colors();
        // A prompt field's rim is the primary colour while it has the focus, and only then.
        QPlainTextEdit *field = card(0)->imagePromptEditor();
        QCOMPARE(pixelsOf(field, before.primary), 0);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(pixelsOf(field, before.primary) > 0);
        card(1)->videoPromptEditor()->setFocus();
        QTRY_VERIFY(!field->hasFocus());
        QCOMPARE(pixelsOf(field, before.primary), 0);
        // Looks for a theme that differs from the current one in both primary and accent. If
        // either were shared, finding no pixels of the old colour would not be possible after a
        // correct change. The last match is taken.
        QString other;
        for (const QString &id : ThemeManager::themeIds())
            if (AnimeColorScheme::forTheme(id).primary != before.primary &&
                AnimeColorScheme::forTheme(id).accent != before.accent)
                other = id;
        QVERIFY(!other.isEmpty());
        test::await(theme.setTheme(other));
        rig->settle();
        const AnimeColorScheme after = theme.colors();

        QWidget *add = in<QWidget>(w.panel, u"addStoryboardButton"_s);
        QVERIFY(pixelsOf(add, after.primary) > 0);
        // Checking that the old colour is gone, besides the new one being there, catches a widget
        // that is restyled only in part.
        QCOMPARE(pixelsOf(add, before.primary), 0);
        QWidget *clear = in<QWidget>(w.panel, u"clearStoryboardsButton"_s);
        QVERIFY(pixelsOf(clear, after.accent) > 0);
        QCOMPARE(pixelsOf(clear, before.accent), 0);
        QCOMPARE(in<AccentButton>(card(0), u"shotGenerateImage"_s)->color(), after.accent);
        QCOMPARE(in<AccentButton>(card(1), u"shotGenerateVideo"_s)->color(), after.primary);
        QVERIFY(pixelsOf(in<QWidget>(card(0), u"shotDelete"_s), after.accent) > 0);
        StoryboardSettingsStrip *strip = w.panel->settingsStrip();
        QCOMPARE(strip->imageRatio()->parentWidget()->findChild<TintedLabel *>()->color(), after.accent);
        QCOMPARE(strip->videoDuration()->parentWidget()->findChild<TintedLabel *>()->color(), after.secondary);
        QVERIFY(pixelsOf(strip->imageRatio()->chip(0), after.accent) > 0);
    }

    // In the workspace the strip's rounded card lies on the page's own ground, and a window too
    // short for the wrapped strip shows every chip whole, scrolled sideways under a bar of the theme.
    void theStripSitsOnTheGroundAndShowsEveryChip_data() { test::addThemeAndSizeRows(); }
    void theStripSitsOnTheGroundAndShowsEveryChip()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        test::await(rig->context().theme().setTheme(theme));
        // The theme is applied to the application object, which outlives the rig of this row. The
        // guard restores the default even when a failed check returns early.
        const auto restored = qScopeGuard([] { applyTheme(*qApp, AnimeColorScheme::forTheme(u"default"_s)); });
        const test::WorkspaceWindow ws = test::openWorkspace(*rig, size);
        ws.select(2);
        auto *panel = ws.panelAs<StoryboardGenerationPanel>();
        QVERIFY(panel);
        QTRY_VERIFY(in<QWidget>(panel, u"storyboardEmptyState"_s)->isVisible());
        rig->settle(ws.window.get());
        QWidget *window = ws.window.get();
        test::saveShot(window, u"workspace_storyboard_%1_%2x%3"_s.arg(theme).arg(size.width()).arg(size.height()));

        auto *area = in<QScrollArea>(panel, u"generationSettingsArea"_s);
        // What the page paints beneath the strip: each widget around it, without its children.
        QImage ground(window->size(), QImage::Format_ARGB32_Premultiplied);
        // Starts transparent so that just what the surrounding widgets paint ends up in the
        // picture.
        ground.fill(Qt::transparent);
        QList<QWidget *> beneath;
        // Prepending puts the window first and the nearest parent last, so each widget is painted
        // over the ones that contain it, as on screen.
        for (QWidget *w = area->parentWidget(); w; w = w->parentWidget())
            beneath.prepend(w);
        // The flags leave out child widgets, so neither the strip nor its siblings get into the
        // reference. Each widget is drawn at its offset in the window, which lets both images be
        // read at the same point.
        for (QWidget *w : std::as_const(beneath))
            w->render(&ground, w->mapTo(window, QPoint()), QRegion(),
                      w == window ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
        StoryboardSettingsStrip *strip = panel->settingsStrip();
        const QImage frame = test::grabFrame(window);
        const QRect shown(QPoint(), area->viewport()->size());
        // The outermost pixels of the strip lie outside its rounded outline and must therefore
        // match the ground. A square background behind the card would show up here.
        for (const QPoint corner : {QPoint(0, 0), QPoint(0, strip->height() - 1), QPoint(strip->width() - 1, 0),
                                    QPoint(strip->width() - 1, strip->height() - 1)}) {
            // When the strip is larger than its viewport, a corner can be scrolled out of view,
            // and the frame would show something else at that point.
            if (!shown.contains(strip->mapTo(area->viewport(), corner)))
                continue;
            const QPoint at = strip->mapTo(window, corner);
            QCOMPARE(QColor(frame.pixel(at)), QColor(ground.pixel(at)));
        }

        QScrollBar *bar = area->horizontalScrollBar();
        // The bar appears only when the strip does not fit. No pixel of it may be lighter than mid
        // grey, so a light, unthemed bar is noticed.
        if (bar->isVisible()) {
            const QRect barRect(bar->mapTo(window, QPoint()), bar->size());
            int light = 0;
            for (int y = barRect.top(); y <= barRect.bottom(); ++y) {
                for (int x = barRect.left(); x <= barRect.right(); ++x)
                    light += qGray(frame.pixel(x, y)) > 128;
            }
            QCOMPARE(light, 0);
        }
        ChipGroup *groups[] = {strip->imageRatio(), strip->videoRatio(), strip->videoDuration(), strip->imageQuality()};
        for (ChipGroup *group : groups) {
            for (int i = 0; i < group->count(); ++i) {
                QWidget *chip = group->chip(i);
                // With zero margins the area scrolls just far enough to show the chip. Its
                // rectangle is then taken in viewport coordinates and must fit completely, so a
                // chip that is cut off fails under its own label.
                area->ensureWidgetVisible(chip, 0, 0);
                const QRect at(chip->mapTo(area->viewport(), QPoint()), chip->size());
                QVERIFY2(shown.contains(at), qPrintable(group->chip(i)->text()));
            }
        }
        // Bringing all the chips into view must not have needed any vertical scrolling.
        QCOMPARE(area->verticalScrollBar()->value(), 0);
    }

    // With ORVANE_SHOTS_DIR set, the frames are written there to look at.
    void frames_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
        // What the workspace shell leaves the panel of an 800 by 600 window.
        QTest::newRow("in the shell at 800x600") << QSize(540, 480);
    }
    void frames()
    {
        QFETCH(QSize, size);
        // Row names contain spaces, and the tag becomes part of the names of the saved frames.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        w = test::openStoryboardPanel(*rig, size);
        QVERIFY(w.find<QWidget>(u"storyboardEmptyState"_s)->isVisible());
        rig->settle();
        // A quick version scrolls the strip and the empty state with the cards: the empty state
        // is cut off in a short window.
        for (const char16_t *name : {u"storyboardEmptyTitle", u"storyboardEmptyHint"}) {
            QWidget *label = w.find<QWidget>(QString::fromUtf16(name));
            QVERIFY(label->isVisible());
            QVERIFY(w.window->rect().contains(QRect(label->mapTo(w.window.get(), QPoint()), label->size())));
        }
        test::saveShot(w.window.get(), u"storyboard_empty_"_s + tag);

        // The shots cover a long title with both prompts and an image, a shot in video mode, and
        // one with nothing beyond title and content. The panel is reopened afterwards because it
        // is already showing the empty list.
        test::storeShots(*rig, shotList({shotJson(u"【分镜1】 清晨的教室"_s, u"阳光洒进教室"_s,
                                                  u"anime, classroom in the morning sun, soft light"_s,
                                                  u"镜头缓缓推进"_s, true, "200.0", "200.0", dataUri()),
                                         shotJson(u"【分镜2】"_s, u"操场"_s, {}, u"少年奔跑，镜头跟随"_s, false),
                                         shotJson(u"【分镜3】"_s, u"天台"_s)}));
        w.reopen(*rig);
        QTRY_COMPARE(card(0)->previewImage()->state(), ImageView::State::ready);
        // Every header control fits the width.
        for (const char16_t *name : {u"storyboardGenerateButton", u"clearStoryboardsButton"}) {
            // The right edge of each button is mapped into the window and must not pass its width.
            QWidget *button = w.find<QWidget>(QString::fromUtf16(name));
            QVERIFY(button->mapTo(w.window.get(), QPoint(button->width(), 0)).x() <= size.width());
        }
        test::saveShot(w.window.get(), u"storyboard_filled_"_s + tag);
        // Only the cards scroll.
        QWidget *strip = w.panel->settingsStrip();
        // The strip's position is noted before the cards are scrolled to the end; if the strip
        // shared their scroll area, it would have moved.
        const QPoint stripAt = strip->mapTo(w.window.get(), QPoint());
        QScrollBar *bar = w.panel->shotList()->verticalScrollBar();
        bar->setValue(bar->maximum());
        rig->settle();
        QCOMPARE(strip->mapTo(w.window.get(), QPoint()), stripAt);
        QVERIFY(strip->isVisible());
        bar->setValue(0);
        rig->settle();
        // The first shot goes to video mode and the second to image mode, the opposite of how they
        // were stored.
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(in(card(i), i == 0 ? u"shotVideoMode"_s : u"shotImageMode"_s), Qt::LeftButton);
        test::saveShot(w.window.get(), u"storyboard_modes_swapped_"_s + tag);

        QTest::mouseClick(in(w.panel, u"storyboardGenerateButton"_s), Qt::LeftButton);
        QTRY_VERIFY(OverlayDialog::topIn(w.window.get()));
        OverlayDialog *script = OverlayDialog::topIn(w.window.get());
        rig->settle();
        // The dialog takes four fifths of the window's width in integer arithmetic: 1024 of 1280,
        // 640 of 800 and 432 of 540. The centre check allows two pixels for rounding.
        QCOMPARE(script->panel()->width(), (size.width() - 0) * 4 / 5);
        QVERIFY(qAbs(script->panel()->geometry().center().x() - size.width() / 2) <= 2);
        test::saveShot(w.window.get(), u"storyboard_script_dialog_"_s + tag);
        script->reject();
        // The dialog must be gone before the next one is opened, or the search for the topmost
        // overlay could find this one again.
        QTRY_VERIFY(!OverlayDialog::topIn(w.window.get()));

        // The templates and the selected name are written before the panel is reopened, so the
        // dialog has entries for both tabs and the selection names an existing image template.
        test::await(rig->context().preferences().setString(
            u"prompts"_s,
            uR"({"image":{"水彩":"水彩画风格，柔和的色调","赛璐璐":"赛璐璐上色"},"video":{"慢镜头":"缓慢推进"}})"_s));
        test::await(rig->context().preferences().setString(u"storyboard_selected_image_template"_s, u"水彩"_s));
        w.reopen(*rig);
        QTest::mouseClick(in(w.panel, u"storyboardTemplateButton"_s), Qt::LeftButton);
        QTRY_VERIFY(OverlayDialog::topIn(w.window.get()));
        rig->settle();
        test::saveShot(w.window.get(), u"storyboard_template_dialog_"_s + tag);
        QTest::mouseClick(OverlayDialog::topIn(w.window.get())->findChild<QWidget *>(u"videoTemplateTab"_s),
                          Qt::LeftButton);
        rig->settle();
        test::saveShot(w.window.get(), u"storyboard_template_dialog_video_"_s + tag);
        OverlayDialog::topIn(w.window.get())->reject();
    }
};

// Supplies the main function with an application object that can show widgets. The moc output is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestStoryboardPanel)
#include "test_storyboard_panel.moc"
