/*
 * Exercises the shared widgets in a real window: the page navigator with its fades and leave
 * guards, stacked in-window dialogs, toasts, cut texts, chips and the busy button. Each test gets
 * a fresh window that owns the pages, dialogs and toasts put into it, while one rig with its theme
 * serves the whole run, so a test that changes application-wide state puts it back. Much of the
 * work finishes later in the event loop; the tests check what must hold at once directly and wait
 * for the rest.
 */
#include "platform/async.h"
#include "platform/text_bound.h"
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "rig/navigator_window.h"
#include "services/app/theme_manager.h"
#include "support/await.h"
#include "views/kit/busy_button.h"
#include "views/kit/choice_chip.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/gradient_background.h"
#include "views/kit/leave_guard.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/step_runner.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace orv;

namespace {

// A page that saves before it lets the navigator close it, or refuses. What happened is kept in
// the test's record, which outlives the page.
struct GuardRecord {
    // What mayLeave() will answer; set before the page is pushed.
    bool answer = true;
    // Raised when the question starts, while answered is raised when it ends. The gap between them
    // is the time in which a second request can arrive.
    int asked = 0;
    int answered = 0;
    bool saved = false;
};

// Being a LeaveGuard is what makes the navigator wait for an answer; the plain line edit in the
// same test is closed without one.
class GuardedPage : public QWidget, public LeaveGuard {
public:
    // The record is borrowed, not owned, and has to live for as long as a question may still be
    // running.
    explicit GuardedPage(GuardRecord *record) : record(record) {}
    GuardRecord *record;
    QLineEdit *field = new QLineEdit(this);

    // The page can be destroyed while this is suspended, so the record's address is copied to a
    // local first: after the wait, the member may be read only if the page is still there.
    QCoro::Task<bool> mayLeave() override
    {
        QPointer<GuardedPage> self(this);
        GuardRecord *r = record;
        ++r->asked;
        co_await delay(std::chrono::milliseconds(40));
        // A page that died while waiting saves nothing and does not count as having answered.
        if (!self)
            co_return false;
        // Set before answered is raised, so a test that waits for answered can rely on saved.
        r->saved = r->answer;
        ++r->answered;
        co_return r->answer;
    }
};

// A page of one bright colour, to see whether a barrier shows it.
class Swatch : public QWidget {
protected:
    // Opaque white gives the barrier test a known starting value and the fade test a plain ground
    // to blend over.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::white); }
};

} // namespace

class TestUiKit : public QObject {
    Q_OBJECT
    // Its short timings: 30 ms page fades, 10 ms toast fades.
    test::AppRig rig;
    // Parent of what a test puts on screen; resetting it deletes those widgets. One test resets it
    // half way through, so code after that must check it.
    std::unique_ptr<QWidget> window;

private Q_SLOTS:
    void init()
    {
        // Built anew for each test and each data row, so no page, dialog or toast is carried over
        // from the one before.
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    void navigatorPushPopAndClosed()
    {
        auto *home = new QWidget;
        auto *nav = test::addNavigator(window.get(), home);
        nav->show();
        QSignalSpy closed(nav, &PageNavigator::closed);

        auto *first = new QWidget;
        auto *second = new QLineEdit;
        nav->push(first);
        nav->push(second);
        // The home page is not counted: two pushes give a depth of 2, and a depth of 0 means that
        // home is on top.
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->top(), second);
        QCOMPARE(PageNavigator::of(second), nav);
        QCOMPARE(second->geometry(), nav->rect());
        // The pages beneath are hidden once the new page has faded in, hence the wait.
        QTRY_VERIFY(!first->isVisible() && !home->isVisible()); // beneath, alive, not painted
        second->setText(QStringLiteral("kept"));

        QPointer<QWidget> gone(second);
        // The page leaves the stack and closed is emitted within the call, but the widget lives on
        // until its fade is over. That is why the signal's pointer can still be compared here, and
        // why the deletion is awaited further down.
        QVERIFY(nav->pop());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().first().value<QWidget *>(), second);
        QCOMPARE(nav->top(), first);
        QVERIFY(first->isVisible());
        QTRY_VERIFY(!gone); // deleted after its fade

        // Closing a page lower in the stack closes everything above it too.
        auto *third = new QWidget;
        nav->push(third);
        QVERIFY(nav->close(first));
        // One from the pop() before and two from this call, for third and for first.
        QCOMPARE(closed.size(), 3);
        QCOMPARE(nav->depth(), 0);
        QCOMPARE(nav->top(), home);
        QVERIFY(home->isVisible());
        // With nothing above home there is nothing to close, and the call reports it by returning
        // false.
        QVERIFY(!nav->pop()); // the home page stays
    }

    // Steps run later, in order (those added on the way too), and the runner then goes; none
    // runs once its owner has gone.
    void stepsRunInOrderWhileTheirOwnerLives()
    {
        QStringList ran;
        auto owner = std::make_unique<QObject>();
        // The runner deletes itself when its steps are done, so it is held by a pointer that
        // notices.
        QPointer<ui::StepRunner> steps = new ui::StepRunner(owner.get());
        steps->add([&] { ran << QStringLiteral("a"); });
        // Adds a step while the runner is already going; the new one has to run after b, before
        // the runner goes.
        steps->add([&] {
            ran << QStringLiteral("b");
            steps->add([&] { ran << QStringLiteral("c"); });
        });
        steps->start();
        // start() only schedules: no step may run inside the call.
        QVERIFY(ran.isEmpty());
        // The runner disappears after its last step, so waiting for that is waiting for the steps
        // too.
        QTRY_VERIFY(!steps);
        QCOMPARE(ran, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

        ran.clear();
        steps = new ui::StepRunner(owner.get());
        steps->add([&] { ran << QStringLiteral("late"); });
        steps->start();
        // The runner is a child of its owner and dies with it on the spot, before its step had a
        // turn.
        owner.reset();
        QVERIFY(!steps);
        // Lets the event loop run, so a step that had been queued in spite of this would show
        // itself.
        test::settle();
        QVERIFY(ran.isEmpty());
    }

    // The navigator's fade draws its own way (one kept buffer, blended in bands) and must look as
    // the toolkit's opacity effect does at the same opacity.
    void aFadingPageLooksAsTheToolkitsFade()
    {
        auto *nav = test::addNavigator(window.get(), new Swatch);
        nav->show();
        auto *page = new GradientBackground;
        auto *column = new QVBoxLayout(page);
        column->addWidget(new PlainLabel(QStringLiteral("淡入的页面 fading page")));
        auto *glass = new QLabel(QStringLiteral("半透明"));
        glass->setAutoFillBackground(true);
        QPalette tinted = glass->palette();
        // An alpha of 90 makes the label translucent within the page, so the comparison covers
        // blending inside the page as well as the page over what lies beneath.
        tinted.setColor(QPalette::Window, QColor(80, 200, 255, 90));
        glass->setPalette(tinted);
        column->addWidget(glass);
        // An hour's fade, paused just below, stays where it is, so the opacity is the test's to
        // set.
        nav->push(page, std::chrono::hours(1));
        for (auto *animation : page->findChildren<QPropertyAnimation *>())
            animation->pause();
        // The navigator's own effect can be driven through the toolkit's base class.
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(page->graphicsEffect());
        QVERIFY(fade);
        const qreal opacities[] = {0.2, 0.55, 0.9};
        QList<QImage> ours;
        for (qreal opacity : opacities) {
            fade->setOpacity(opacity);
            // These frames must be taken before the other effect is set: a widget owns its
            // graphics effect and deletes the old one when given a new one, which leaves fade
            // dangling.
            ours << window->grab().toImage();
        }
        auto *plain = new QGraphicsOpacityEffect;
        page->setGraphicsEffect(plain);
        for (int i = 0; i < 3; ++i) {
            plain->setOpacity(opacities[i]);
            const QImage theirs = window->grab().toImage();
            QCOMPARE(ours[i].size(), theirs.size());
            for (int y = 0; y < theirs.height(); ++y) {
                for (int x = 0; x < theirs.width(); ++x) {
                    const QColor a = ours[i].pixelColor(x, y), b = theirs.pixelColor(x, y);
                    // Two steps of 255 in a channel are allowed for different rounding: 200
                    // against 202 passes, 200 against 203 fails.
                    if (std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 ||
                        std::abs(a.blue() - b.blue()) > 2)
                        QFAIL(qPrintable(QStringLiteral("at %1: %2,%3 %4 against %5")
                                             .arg(opacities[i])
                                             .arg(x)
                                             .arg(y)
                                             .arg(a.name(), b.name())));
                }
            }
        }
    }

    void escapeAndBackButtonAskThePageBeforeLeaving_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("escape in a field, page saves") << QStringLiteral("escape") << true;
        QTest::newRow("escape in a field, page refuses") << QStringLiteral("escape") << false;
        QTest::newRow("escape, focus nowhere") << QStringLiteral("window escape") << true;
        QTest::newRow("back button on a field") << QStringLiteral("back") << true;
        QTest::newRow("back button, page refuses") << QStringLiteral("back") << false;
    }
    void escapeAndBackButtonAskThePageBeforeLeaving()
    {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        auto *nav = test::addNavigator(window.get(), new QWidget);
        nav->show();
        GuardRecord record{.answer = answer};
        auto *page = new GuardedPage(&record);
        QPointer<GuardedPage> alive(page);
        nav->push(page);
        // Three ways to ask for leaving: the back button pressed on a field, Escape sent to the
        // window itself, and Escape typed in a focused field, which must reach the navigator
        // although a line edit received it.
        auto press = [&] {
            if (how == QLatin1String("back")) {
                QTest::mousePress(page->field, Qt::BackButton);
                QTest::mouseRelease(page->field, Qt::BackButton);
            } else if (how == QLatin1String("window escape")) {
                QTest::keyClick(window.get(), Qt::Key_Escape);
            } else {
                page->field->setFocus();
                QTest::keyClick(page->field, Qt::Key_Escape);
            }
        };
        press();
        press(); // while the page is being asked, a second request is dropped
        QCOMPARE(record.asked, 1);
        QCOMPARE(nav->top(), page); // nothing closes before the page has answered
        QTRY_COMPARE(record.answered, 1);
        QCOMPARE(record.saved, answer);
        // A page that agrees leaves the stack, from 1 to 0; one that refuses stays on it.
        QCOMPARE(nav->depth(), answer ? 0 : 1);
        // When it agreed, the page is deleted after its fade, so this may take a moment; when it
        // refused, it must still be alive.
        QTRY_COMPARE(alive.isNull(), answer);
        // Counted again at the end: the second press was dropped, not kept for later.
        QCOMPARE(record.asked, 1);

        // A page that is no guard goes at once; the home page stays.
        auto *plain = new QLineEdit;
        nav->push(plain);
        plain->setFocus();
        QTest::keyClick(plain, Qt::Key_Escape);
        // What lies under the plain page depends on the first half: home if the guarded page has
        // left, that page if it refused.
        QTRY_COMPARE(nav->top(), answer ? nav->home() : static_cast<QWidget *>(page));
    }

    void escapeClosesTheTopDialogUnlessItMayNotBeDismissed()
    {
        auto *nav = test::addNavigator(window.get(), new QWidget);
        nav->show();
        auto *page = new QLineEdit;
        nav->push(page);
        auto *lower = new OverlayDialog(window.get());
        lower->open();
        auto *upper = new OverlayDialog(window.get());
        // The top dialog keeps Escape to itself when it may not be dismissed. The key must not
        // pass on to the lower dialog, which could be dismissed, nor to the page.
        upper->setBarrierDismissible(false);
        upper->open();
        QCOMPARE(OverlayDialog::topIn(window.get()), upper);
        // Focus back on the page (Tab can take it there): Escape still serves the dialogs first.
        page->setFocus();
        QTest::keyClick(page, Qt::Key_Escape);
        QVERIFY(upper->isVisible() && lower->isVisible());
        QCOMPARE(nav->top(), page);
        // With the upper dialog gone, the next Escape belongs to the lower one and rejects it; the
        // page stays until a further Escape finds no dialog open.
        upper->accept();
        QTest::keyClick(page, Qt::Key_Escape);
        QVERIFY(!lower->isVisible());
        QCOMPARE(lower->result(), int(QDialog::Rejected));
        QCOMPARE(nav->top(), page);
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_COMPARE(nav->top(), nav->home());
    }

    // What lies beneath an in-window dialog cannot be reached by Tab, key, pointer or a screen
    // reader's action, and reads as disabled; it comes back as it was, focus included, whichever of
    // two stacked dialogs closes first.
    void dialogsKeepWhatLiesBeneathOutOfReach_data()
    {
        QTest::addColumn<bool>("upperFirst");
        QTest::newRow("closed in order") << true;
        QTest::newRow("lower closed first") << false;
    }
    void dialogsKeepWhatLiesBeneathOutOfReach()
    {
        QFETCH(bool, upperFirst);
        auto *nav = test::addNavigator(window.get(), new QWidget);
        nav->show();
        auto *page = new QWidget;
        auto *enter = new QPushButton(QStringLiteral("进入"), page);
        auto *off = new QPushButton(QStringLiteral("停用"), page);
        off->move(0, 40);
        off->setEnabled(false); // its page's own choice, kept
        nav->push(page);
        int pressed = 0;
        // Counts finished clicks. A press that is still being held shows in isDown() and not here.
        connect(enter, &QPushButton::clicked, this, [&pressed] { ++pressed; });
        enter->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), enter);

        // Two buttons in each dialog, so that Tab has somewhere to go and the stops can be
        // compared with an exact set.
        auto open = [this](const QString &name) {
            auto *dialog = new OverlayDialog(window.get());
            dialog->setWindowTitle(name);
            for (int i = 0; i < 2; ++i)
                dialog->panelLayout()->addWidget(new QPushButton(name + QString::number(i)));
            dialog->open();
            return dialog;
        };
        // Where five steps of Tab, then of Shift+Tab, take the focus.
        auto tabStops = [] {
            QSet<QWidget *> stops;
            for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
                for (int i = 0; i < 5; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), key);
                    stops.insert(QApplication::focusWidget());
                }
            }
            return stops;
        };
        // Collected as plain widgets, so the set can be compared directly with the one tabStops()
        // returns.
        auto buttonsOf = [](OverlayDialog *dialog) {
            const auto buttons = dialog->findChildren<QWidget *>();
            QSet<QWidget *> out;
            for (QWidget *b : buttons) {
                if (qobject_cast<QPushButton *>(b))
                    out.insert(b);
            }
            return out;
        };
        // Presses "进入" by key, by mouse and by a screen reader's action (which holds the button
        // down and clicks it a moment later): how many of them took.
        auto pressBeneath = [enter, &pressed] {
            QTest::keyClick(enter, Qt::Key_Space);
            QTest::mouseClick(enter, Qt::LeftButton);
            QAccessible::queryAccessibleInterface(enter)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
            // The total runs on from call to call. While the button is out of reach this stays 0;
            // within reach, key and mouse make 2 and the held button adds 1.
            return pressed + (enter->isDown() ? 1 : 0);
        };
        // Asks the accessibility interface, since that is what a screen reader is told.
        auto readsDisabled = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->state().disabled; };

        OverlayDialog *lower = open(QStringLiteral("下层"));
        QCOMPARE(tabStops(), buttonsOf(lower));
        QCOMPARE(pressBeneath(), 0);
        QVERIFY(readsDisabled(enter) && readsDisabled(page));
        // The second button is focused on purpose: getting the focus back there shows that the
        // exact place was remembered, not merely the dialog.
        QWidget *lowerSecond = lower->panelLayout()->itemAt(1)->widget();
        lowerSecond->setFocus();

        OverlayDialog *upper = open(QStringLiteral("上层"));
        // A toast shown over the dialogs stays enabled, yet it must not become a stop for Tab.
        QPointer<Toast> toast = Toast::show(window.get(), QStringLiteral("提示"));
        QCOMPARE(tabStops(), buttonsOf(upper));
        QVERIFY(readsDisabled(lowerSecond) && readsDisabled(enter));
        QVERIFY(!readsDisabled(upper) && toast->isEnabled());
        QCOMPARE(pressBeneath(), 0);

        // Closing the upper dialog first hands the focus back to the lower one, while the page
        // stays blocked by it. Closing the lower first must free nothing, because the upper still
        // covers the page; when the upper then closes, the focus goes to the page, the lower
        // dialog's button being no longer a place to return to.
        if (upperFirst) {
            upper->reject();
            QCOMPARE(QApplication::focusWidget(), lowerSecond);
            QVERIFY(!readsDisabled(lowerSecond) && readsDisabled(enter));
            QCOMPARE(tabStops(), buttonsOf(lower));
            lower->reject();
        } else {
            lower->reject();
            QVERIFY(readsDisabled(enter) && !readsDisabled(upper));
            QCOMPARE(tabStops(), buttonsOf(upper));
            upper->reject();
        }
        QCOMPARE(QApplication::focusWidget(), enter);
        // The button that the page had disabled itself must not be enabled when the others are
        // given back.
        QVERIFY(!readsDisabled(enter) && !readsDisabled(page) && !off->isEnabled());
        QCOMPARE(pressBeneath(), 3);
        // The screen reader's press turns into a click a moment later, which brings the counter
        // itself to 3.
        QTRY_COMPARE(pressed, 3);
        // The dialogs were closed but not deleted. Destroying them now must not disturb the state
        // already restored.
        delete upper;
        delete lower;
        QVERIFY(enter->isEnabled());
    }

    // The barrier dims the page beneath; the application's look paints no page colour under it.
    void theBarrierLetsThePageShowThrough()
    {
        // Set for the whole application, so the guard below takes it off again, even when a check
        // returns from the test early.
        qApp->setStyleSheet(styleSheetFor(AppContext::current().theme().colors()));
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        auto *page = new Swatch;
        page->setParent(window.get());
        page->setGeometry(window->rect());
        page->show();
        ConfirmDialog dialog(window.get(), QStringLiteral("删除"), QStringLiteral("确定？"), QStringLiteral("删除"));
        dialog.open();
        const QImage frame = window->grab().toImage();
        // A point near the corner is covered by the barrier but lies outside the panel. White
        // keeps 46 % of its 255, about 117, and the range leaves room around that.
        const int seen = qGray(frame.pixel(4, 4));
        QVERIFY2(seen > 100 && seen < 135, qPrintable(QString::number(seen))); // white under 54 % black
    }

    void toastColoursAndDurations_data()
    {
        QTest::addColumn<int>("color");
        QTest::addColumn<QRgb>("expected");
        // The theme's colours are read here, while the rows are built, so they match the theme
        // that is set at that time. The other four expected values are fixed.
        const AnimeColorScheme s = AppContext::current().theme().colors();
        QTest::newRow("plain") << int(ToastColor::plain) << QRgb(0xFF323232);
        QTest::newRow("primary") << int(ToastColor::primary) << s.primary.rgba();
        QTest::newRow("accent") << int(ToastColor::accent) << s.accent.rgba();
        QTest::newRow("secondary") << int(ToastColor::secondary) << s.secondary.rgba();
        QTest::newRow("indigo") << int(ToastColor::indigo) << QRgb(0xFF667EEA);
        QTest::newRow("green") << int(ToastColor::green) << QRgb(0xFF4CAF50);
        QTest::newRow("red") << int(ToastColor::red) << QRgb(0xFFF44336);
        QTest::newRow("orange") << int(ToastColor::orange) << QRgb(0xFFFF9800);
    }
    void toastColoursAndDurations()
    {
        QFETCH(int, color);
        QFETCH(QRgb, expected);
        // The toast is asked for from a child widget and must attach itself to the window around
        // it.
        auto *child = new QWidget(window.get());
        QElapsedTimer shown;
        // Started before the toast is shown, so the measured time cannot come out shorter than the
        // toast's life. Just the lower bound is checked, and a slow machine cannot fail it.
        shown.start();
        QPointer<Toast> toast =
            Toast::show(child, QStringLiteral("<b>已保存</b>"), ToastColor(color), std::chrono::milliseconds(150));
        QCOMPARE(toast->parentWidget(), window.get());
        QCOMPARE(toast->background().rgba(), expected);
        QCOMPARE(toast->duration(), std::chrono::milliseconds(150));
        QCOMPARE(toast->findChild<PlainLabel *>()->text(), QStringLiteral("<b>已保存</b>"));
        // At the bottom of the window, centred.
        QVERIFY(toast->geometry().bottom() < window->height() && toast->geometry().bottom() > window->height() - 40);
        QCOMPARE(toast->geometry().center().x(), window->rect().center().x());
        // It stays its time, however long the wait for it takes here.
        QTRY_VERIFY(!toast);
        QVERIFY2(shown.elapsed() >= 150, qPrintable(QString::number(shown.elapsed())));
    }

    // A reply body or a program's output of megabytes: every label for outside text holds its
    // start and its end, bounded, and a short text whole.
    void outsideTextIsCutBeforeALabelLaysItOut_data()
    {
        QTest::addColumn<QString>("label");
        for (const char *label : {"plain label", "plain label, set", "tinted text", "toast"})
            QTest::newRow(label) << QString::fromLatin1(label);
    }
    void outsideTextIsCutBeforeALabelLaysItOut()
    {
        QFETCH(QString, label);
        QString huge = QStringLiteral("FFmpeg 合并失败 (Exit Code: 1)\n");
        // A line is about 42 characters, so the text comes to some 4.2 million, with a first and a
        // last line that can be told apart from the rest.
        for (int i = 0; i < 100000; ++i)
            huge += QStringLiteral("[mov,mp4] stream %1, timescale not set\n").arg(i);
        huge += QStringLiteral("Invalid data found when processing input");
        // Returns the text the label kept, not the one it was given. The row for a label that is
        // set later matches none of the names and falls through to the end.
        const auto holds = [&](const QString &text) -> QString {
            if (label == QLatin1String("plain label"))
                return PlainLabel(text).text();
            if (label == QLatin1String("tinted text")) {
                TintedText tinted;
                tinted.setText(text);
                return tinted.text();
            }
            if (label == QLatin1String("toast"))
                return Toast::show(window.get(), text)->text();
            PlainLabel set;
            set.setText(text);
            return set.text();
        };
        const QString shown = holds(huge);
        // The extra 40 characters, and the two line breaks below, leave room for the note about
        // the omission, which stands on a line of its own between start and end.
        QVERIFY2(shown.size() <= kShownTextChars + 40, qPrintable(QString::number(shown.size())));
        QVERIFY(shown.count(QLatin1Char('\n')) <= kShownTextLines + 2);
        QVERIFY(shown.startsWith(QStringLiteral("FFmpeg 合并失败 (Exit Code: 1)\n[mov,mp4] stream 0,")));
        QVERIFY(shown.endsWith(
            QStringLiteral("stream 99999, timescale not set\nInvalid data found when processing input")));
        QVERIFY(shown.contains(QRegularExpression(QStringLiteral("\n…（省略了 \\d+ 个字符）…\n"))));
        // A short text comes back unchanged, without a note, its line breaks and the emoji
        // included.
        const QString whole = QStringLiteral("更新内容：\n1. 修复了合并失败\n2. 😀");
        QCOMPARE(holds(whole), whole);
    }

    void toastDefaultsAndReplacement()
    {
        QPointer<Toast> first = Toast::show(window.get(), QStringLiteral("一"));
        QCOMPARE(first->duration(), timings().toastDefault);
        QPointer<Toast> second = Toast::show(window.get(), QStringLiteral("二"), ToastColor::primary);
        // The new toast is the current one at once; the old one may still be fading, so its end is
        // awaited.
        QCOMPARE(Toast::current(window.get()), second.data());
        QTRY_VERIFY(!first);
        // Theme-coloured messages follow a theme change.
        test::await(AppContext::current().theme().setTheme(QStringLiteral("ocean")));
        QCOMPARE(second->background().rgba(), 0xFF1E90FFu);
        // The rig, and the theme with it, is shared by the tests that follow, so the default is
        // put back.
        test::await(AppContext::current().theme().setTheme(QStringLiteral("default")));
    }

    void confirmIsAwaitedWithoutNestedLoop_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("expected");
        // The first two answers are object names of buttons and are looked up as such; the other
        // three name a way of closing that the test carries out itself.
        QTest::newRow("confirm") << QStringLiteral("confirmButton") << true;
        QTest::newRow("cancel") << QStringLiteral("cancelButton") << false;
        QTest::newRow("barrier") << QStringLiteral("barrier") << false;
        QTest::newRow("escape") << QStringLiteral("escape") << false;
        QTest::newRow("window closed") << QStringLiteral("destroy") << false;
    }
    void confirmIsAwaitedWithoutNestedLoop()
    {
        QFETCH(QString, answer);
        QFETCH(bool, expected);
        std::optional<bool> result;
        // Takes the window and the result as parameters and captures nothing: parameters are
        // copied into the coroutine and survive its suspension, whereas captures would live in the
        // lambda object.
        auto ask = [](QWidget *ctx, std::optional<bool> *out) -> QCoro::Task<> {
            *out = co_await confirm(ctx, QStringLiteral("删除项目"), QStringLiteral("确定要删除<b>这个</b>吗？"),
                                    QStringLiteral("删除"));
        };
        auto task = ask(window.get(), &result);
        // The call came back at once: the dialog is open and nobody spins a loop inside confirm().
        QVERIFY(!result);
        auto *dialog = window->findChild<ConfirmDialog *>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->geometry(), window->rect());
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("取消"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("删除"));
        QCOMPARE(dialog->findChild<PlainLabel *>(QStringLiteral("confirmMessage"))->textFormat(), Qt::PlainText);
        // Time passing is no answer: after the pending work has run, the result must still be
        // open.
        rig.settle();
        QVERIFY(!result);

        // The point (4, 4) lies on the barrier, outside the panel. Destroying the window takes the
        // dialog with it, and the awaiting coroutine must still be resumed, with false, or the
        // caller would wait for good.
        if (answer == QLatin1String("barrier"))
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        else if (answer == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (answer == QLatin1String("destroy"))
            window.reset();
        else
            QTest::mouseClick(dialog->findChild<QPushButton *>(answer), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, expected);
        // In the case that destroyed the window there is nothing left to search; in the others the
        // closed dialog is deleted a little later.
        if (window)
            QTRY_VERIFY(!window->findChild<ConfirmDialog *>());
    }

    void confirmTakesAnIconAndTheButtonLook_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("icon");
        QTest::newRow("default: destructive, no icon") << QString() << false;
        QTest::newRow("primary with icon") << QStringLiteral("primary") << true;
    }
    void confirmTakesAnIconAndTheButtonLook()
    {
        QFETCH(QString, variant);
        QFETCH(bool, icon);
        // Kept in a variable of its own because the view put into the options does not own its
        // characters; the bytes have to outlive the dialog built from them.
        const QByteArray name = variant.toLatin1();
        ConfirmOptions options;
        if (!variant.isEmpty())
            options.variant = QLatin1StringView(name);
        if (icon)
            options.icon = Glyph::save;
        ConfirmDialog dialog(window.get(), QStringLiteral("保存"), QStringLiteral("保存修改？"), QStringLiteral("保存"),
                             options);
        QCOMPARE(dialog.confirmButton()->property("role").toString(), QStringLiteral("button"));
        // An empty variant leaves the options untouched, so this row tests their default.
        QCOMPARE(dialog.confirmButton()->property("variant").toString(),
                 variant.isEmpty() ? QStringLiteral("destructive") : variant);
        QCOMPARE(dialog.cancelButton()->property("variant").toString(), QStringLiteral("secondary"));
        auto *glyph = dialog.findChild<QLabel *>(QStringLiteral("confirmIcon"));
        QCOMPARE(glyph != nullptr, icon);
        if (glyph)
            QVERIFY(!glyph->pixmap().isNull());
    }

    void tintedTextCountsEachLineOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("lines");
        // A maximum of 0 sets no limit. In the last row the text has four lines, one of them
        // blank, and is held to two.
        QTest::newRow("one") << QStringLiteral("a") << 0 << 1;
        QTest::newRow("two") << QStringLiteral("a\nb") << 0 << 2;
        QTest::newRow("blank line between") << QStringLiteral("a\n\nb") << 0 << 3;
        QTest::newRow("cut after two") << QStringLiteral("a\n\nb\nc") << 2 << 2;
    }
    void tintedTextCountsEachLineOnce()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(int, lines);
        TintedText label(text, Qt::red);
        label.setMaxLines(maxLines);
        // At 300 pixels these texts do not wrap, so the height must be exactly the number of lines
        // times the line spacing.
        QCOMPARE(label.heightForWidth(300), lines * QFontMetrics(label.font()).lineSpacing());
    }

    // A word wider than the text wraps inside it rather than running off both sides; text the
    // lines leave out is read whole in the tooltip, which goes once the text fits.
    void aCutTintedTextIsReadWholeInItsTooltip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits") << QStringLiteral("失败") << 3 << 1 << false;
        // The same word with and without a limit: three lines when it may take them, two and
        // marked as cut when it may not.
        QTest::newRow("a long word wraps") << QStringLiteral("content_policy_violation") << 0 << 3 << false;
        QTest::newRow("a long word cut") << QStringLiteral("content_policy_violation") << 2 << 2 << true;
        QTest::newRow("more paragraphs than lines") << QStringLiteral("a\nb\nc") << 2 << 2 << true;
    }
    void aCutTintedTextIsReadWholeInItsTooltip()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        TintedText label(text, Qt::red);
        label.setMaxLines(maxLines);
        label.show();
        // A third of the word and a little: it takes three lines when it may.
        const int width =
            QFontMetrics(label.font()).horizontalAdvance(QStringLiteral("content_policy_violation")) / 3 + 4;
        // The height is asked for at the width the label is given next, so it is cut by its line
        // limit and not by a box that is too low.
        QCOMPARE(label.heightForWidth(width), lines * QFontMetrics(label.font()).lineSpacing());
        label.resize(width, label.heightForWidth(width));
        QCOMPARE(label.isCut(), cut);
        // The tooltip is there just while something is left out; the accessible name carries the
        // whole text either way.
        QCOMPARE(label.toolTip(), cut ? text : QString());
        QCOMPARE(label.accessibleName(), text);
        label.resize(1000, label.heightForWidth(1000));
        // At this width nothing wraps, so the line breaks alone decide. Three paragraphs have 2
        // breaks, which is not below the limit of 2, and stay cut; the long word has none and now
        // fits. The second condition keeps a limit of 0 from counting as cut.
        QCOMPARE(label.isCut(), text.count(QLatin1Char('\n')) >= maxLines && maxLines > 0);
    }

    void chipsAndBusyButton()
    {
        QButtonGroup group;
        auto *a = new ChoiceChip(QStringLiteral("16:9"), window.get());
        auto *b = new ChoiceChip(QStringLiteral("9:16"), window.get());
        group.addButton(a);
        group.addButton(b);
        a->setChecked(true);
        b->show();
        b->move(100, 0);
        // The group is exclusive, as button groups are by default: checking one chip unchecks the
        // other.
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(b->isChecked() && !a->isChecked());

        // Counts the re-polishes a busy change costs.
        struct CountingStyle : QProxyStyle {
            int polished = 0;
            using QProxyStyle::polish;
            // Called when the widget is polished again, as happens when its look has to be worked
            // out anew; it counts and then does the normal work.
            void polish(QWidget *w) override
            {
                ++polished;
                QProxyStyle::polish(w);
            }
        } style;
        BusyButton button(QStringLiteral("生成"), window.get());
        // setStyle() does not take ownership, so the style must outlive the button. It does,
        // because it is declared first and locals are destroyed in reverse order.
        button.setStyle(&style);
        button.show();
        button.setBusy(true, QStringLiteral("生成中..."));
        QVERIFY(!button.isEnabled());
        QCOMPARE(button.text(), QStringLiteral("生成中..."));
        // A batch tells a busy button it is busy on every notification: that costs nothing.
        const int polished = style.polished;
        // The same state and the same text again must return without touching the style, so the
        // count stays where it was.
        for (int i = 0; i < 5; ++i)
            button.setBusy(true, QStringLiteral("生成中..."));
        QCOMPARE(style.polished, polished);
        QCOMPARE(button.text(), QStringLiteral("生成中..."));
        // Leaving the busy state brings back the text given at construction. The count rises here,
        // which also shows that the counter does notice a real change.
        button.setBusy(false);
        QVERIFY(button.isEnabled());
        QCOMPARE(button.text(), QStringLiteral("生成"));
        QVERIFY(style.polished > polished);
    }
};

QTEST_MAIN(TestUiKit)
#include "test_ui_kit.moc"
