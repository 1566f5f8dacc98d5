/*
 * Drives the auto mode screen as a user would, with real clicks and typed text, and checks what
 * comes out on four sides: the widgets, the controller's projects in memory, the bytes in the box
 * store and the requests a fake HTTP server received. A test usually stores a project, opens the
 * screen on it, acts, then polls with the QTRY macros because loading, saving and network calls
 * finish in the event loop. Tests that need a certain moment stretch the shared timings or let the
 * server hold its answer. Several change a project object directly and then send the notification
 * by hand, since a plain field write tells no listener.
 */
#include "platform/async.h"
#include "platform/box_store.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/navigator_window.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_provider.h"
#include "services/media/data_uri_image_cache.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/media_fixtures.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/conversation_view.h"
#include "views/automode/image_step_view.h"
#include "views/automode/input_area.h"
#include "views/automode/prompt_config_view.h"
#include "views/automode/save_status_indicator.h"
#include "views/automode/shot_prompt_fields.h"
#include "views/automode/step_indicator.h"
#include "views/kit/accent_button.h"
#include "views/kit/busy_button.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/toast.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace orv;

class TestAutoModeScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;

    AutoModeProvider &controller() { return rig->context().autoMode(); }
    // Reads the raw record under "project_" plus the id, past the controller, so a test can tell
    // what was really written from what is only held in memory. A project with no record gives an
    // empty string, which lets callers poll it before the first save.
    QString stored(const QString &id)
    {
        Box *box = test::await(rig->context().boxes().openBox(QString::fromLatin1(AutoModeProvider::boxName)));
        return QString::fromUtf8(box->get(QStringLiteral("project_") + id).value_or(QByteArray()));
    }
    // Gives a null string while no toast is up, so it can be polled safely until one appears.
    static QString toastText(QWidget *w) { return Toast::current(w) ? Toast::current(w)->text() : QString(); }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }
    // Counts purchases: only requests with method POST and exactly this path add one. A GET on the
    // same route, such as a status query for a video job, leaves the count alone.
    int posts(const QString &path) const
    {
        int n = 0;
        for (const auto &r : rig->server().requestsTo(path))
            n += r.method == "POST" && r.pathOnly() == path ? 1 : 0;
        return n;
    }

    // A project at `step` whose three shots hold finished pictures and, at the video step, clips.
    static AutoModeProject finishedAt(AutoModeStep step, const QString &id = QStringLiteral("p1"))
    {
        // The shot count of 3 is repeated in the expected messages and purchase counts of
        // aSlipOverPaidResultsAsksFirst; change them together.
        AutoModeProject p = test::autoModeProjectAt(step, 3, id);
        for (SceneModel &s : p.scenes) {
            // A data URI carries the picture itself, so showing it needs no request to the server.
            s.imageUrl = test::pngDataUri(16, 16, Qt::darkCyan);
            if (step == AutoModeStep::video)
                s.videoUrl = QStringLiteral("https://cdn.example/clip.mp4");
            s.status = SceneStatus::success;
        }
        return p;
    }
    static void send(const test::AutoModeWindow &w, const QString &text)
    {
        // Replaces whatever the field holds, so a second send after a refused one does not append
        // to the text left there.
        w.screen->inputArea()->field()->setPlainText(text);
        click(w.find<QWidget>(QStringLiteral("autoModeSend")));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so rows share no
    // projects, requests or preferences through the rig.
    void init() { rig = std::make_unique<test::AppRig>(); }
    // Runs after the test body has returned, when its local windows are already destroyed; they
    // use the rig's context and must go before it.
    void cleanup() { rig.reset(); }

    // An empty shownId stands for the empty page. The line column is matched as a substring of the
    // console text, so the failure row gives only the fixed start of its message and leaves out
    // the error that follows.
    void choosesItsPageFromTheGivenId_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("shownId");
        QTest::addColumn<QString>("line");
        QTest::newRow("prefix dropped") << QVariantMap{{QStringLiteral("id"), QStringLiteral("project_42")}}
                                        << QStringLiteral("42")
                                        << QStringLiteral("[AutoModeScreen] 清理项目 ID 前缀: project_42 -> 42");
        QTest::newRow("unknown id") << QVariantMap{{QStringLiteral("id"), QStringLiteral("nope")}} << QString()
                                    << QStringLiteral("[AutoModeScreen] 加载项目失败: ");
        QTest::newRow("no id") << QVariantMap{} << QString()
                               << QStringLiteral("[AutoModeScreen] 未提供项目 ID，显示空状态");
        QTest::newRow("empty id") << QVariantMap{{QStringLiteral("id"), QString()}} << QString()
                                  << QStringLiteral("[AutoModeScreen] 未提供项目 ID，显示空状态");
    }
    void choosesItsPageFromTheGivenId()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, shownId);
        QFETCH(QString, line);
        test::ConsoleCapture console;
        // Stored as plain "42" while the first row asks for "project_42", so the project is found
        // only if the prefix is cut off before the lookup.
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::image, 2, QStringLiteral("42")));
        auto w = test::openAutoModeScreen(*rig, shownId.isEmpty() ? QVariantMap{} : args);
        // True for the "nope" row alone: the 42 row has a shownId, and the other two have no id
        // text. That row needs its own page because the helper above was given empty arguments.
        if (shownId.isEmpty() && !args.value(QStringLiteral("id")).toString().isEmpty()) {
            // Opened with an id no project has: loading, then the empty page without a message.
            w.screen = new AutoModeScreen(rig->context(), args);
            // With w.screen pointing at the new page, the page, toast and log checks below are
            // about this one and not the page opened first.
            w.nav->push(w.screen);
            QTRY_COMPARE(w.screen->page(), AutoModeScreen::Page::empty);
            QVERIFY(toastText(w.screen).isEmpty());
        }
        QTRY_VERIFY2(console.contains(line), qPrintable(console.text()));
        if (!shownId.isEmpty()) {
            QCOMPARE(w.screen->projectId().value_or(QString()), shownId);
            QCOMPARE(w.find<QLabel>(QStringLiteral("autoModeTitle"))->text(), QStringLiteral("测试项目"));
            ORV_VERIFY_ACCESSIBLE(w.screen);
        } else {
            QVERIFY(w.find<QWidget>(QStringLiteral("autoModeEmptyPage"))->isVisible());
            // Waits for the controller to finish loading, so the accessibility check sees the
            // empty page in its settled state.
            QTRY_VERIFY(controller().isInitialized());
            ORV_VERIFY_ACCESSIBLE(w.screen);
        }
    }

    void theMissingPageHasAWayBack()
    {
        // Made before the controller has loaded anything: the page waits on the load.
        const test::NavigatorWindow opened = test::openNavigator(nullptr, QSize(800, 600));
        PageNavigator *nav = opened.nav;
        // A QPointer turns null when the page is deleted, which is how the last check tells that
        // going back destroyed the page and did not merely hide it.
        QPointer<AutoModeScreen> screen =
            new AutoModeScreen(rig->context(), {{QStringLiteral("id"), QStringLiteral("later")}});
        nav->push(screen);
        // Has to be a plain QCOMPARE straight after the push. A polling macro would run the event
        // loop and could let the load finish before the state is read.
        QCOMPARE(screen->page(), AutoModeScreen::Page::loading);
        auto *back = screen->findChild<QToolButton *>(QStringLiteral("missingBack"));
        QTRY_VERIFY(back->isVisible());
        QCOMPARE(back->accessibleName(), QStringLiteral("返回"));
        click(back);
        QTRY_VERIFY(!screen);
    }

    // The second row passes no title and expects the default one.
    void createsAProjectOnceWithItsTitle_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("title");
        QTest::newRow("given title") << QVariantMap{{QStringLiteral("title"), QStringLiteral("我的故事")}}
                                     << QStringLiteral("我的故事");
        QTest::newRow("no title") << QVariantMap{} << QStringLiteral("新项目");
    }
    void createsAProjectOnceWithItsTitle()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, title);
        auto w = test::openAutoModeScreen(*rig, args);
        auto *create = w.find<BusyButton>(QStringLiteral("createAutoModeProject"));
        click(create);
        click(create); // a double click makes one project
        QTRY_COMPARE(w.screen->page(), AutoModeScreen::Page::project);
        QCOMPARE(w.find<QLabel>(QStringLiteral("autoModeTitle"))->text(), title);
        // Lets work still queued from the second click run out before counting; without it a late
        // second project would be missed.
        rig->settle();
        QCOMPARE(controller().allProjects().size(), 1);
        // A new project opens on the conversation view, the same view a layout project gets in
        // stepChangeReplacesTheViewAtOnce.
        QVERIFY(w.find<ConversationView>(QStringLiteral("ConversationView")));
    }

    void deletesAllProjectsOnlyWhenConfirmed_data()
    {
        QTest::addColumn<int>("answer"); // 0 cancel, 1 barrier, 2 confirm, 3 confirm with a failing store
        QTest::addColumn<QString>("toast");
        QTest::newRow("cancel") << 0 << QString();
        QTest::newRow("beside the dialog") << 1 << QString();
        QTest::newRow("confirm") << 2 << QStringLiteral("✓ 所有自动模式项目已删除");
        // Only the start of the message; the comparison below cuts the toast to this length, so
        // the error text after the colon may vary.
        QTest::newRow("failure") << 3 << QStringLiteral("清空失败: ");
    }
    void deletesAllProjectsOnlyWhenConfirmed()
    {
        QFETCH(int, answer);
        QFETCH(QString, toast);
        // The project is named "a", and each row ends by checking either that it survived or that
        // the screen shows the empty page.
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::layout, 1, QStringLiteral("a")));
        auto w = test::openAutoModeScreen(*rig, {});
        rig->settle();
        QCOMPARE(controller().allProjects().size(), 1);
        if (answer == 3) {
            // The last active project is a preference that clearing must remove.
            test::await(controller().initializeProject(QStringLiteral("a")));
            // Writes are refused only from here on. Refusing them earlier would also hit
            // initializeProject, and there would be no stored preference whose removal could fail.
            test::refuseWrites(rig->context().dataFolder() + QStringLiteral("/preferences.sqlite"));
        }
        click(w.find<QToolButton>(QStringLiteral("clearAllAutoMode")));
        ConfirmDialog *dialog = nullptr;
        // The assignment sits in its own parentheses because the macro evaluates it again on each
        // try; once findChild gives a non-null result, dialog is set for the lines below.
        QTRY_VERIFY((dialog = w.window->findChild<ConfirmDialog *>()));
        QVERIFY(dialog->findChild<QLabel *>() != nullptr);
        // For answer 1 the click lands on the dialog widget itself at (3, 3), close to its corner
        // and away from its buttons, which must count as a no.
        if (answer == 0)
            click(dialog->cancelButton());
        else if (answer == 1)
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else
            click(dialog->confirmButton());
        // Both ways of saying no must leave the project in memory and in the store. Settling first
        // gives a wrongly started deletion time to show.
        if (answer < 2) {
            QTRY_VERIFY(!w.window->findChild<ConfirmDialog *>());
            rig->settle();
            QCOMPARE(controller().allProjects().size(), 1);
            QVERIFY(!stored(QStringLiteral("a")).isEmpty());
            return;
        }
        QTRY_COMPARE(toastText(w.screen).left(toast.size()), toast);
        // The progress dialog closed itself.
        QTRY_VERIFY(!w.window->findChild<OverlayDialog *>(QStringLiteral("clearingDialog")));
        // Holds for the failing row too: the preference could not be removed, yet the screen still
        // ends on the empty page.
        QCOMPARE(w.screen->page(), AutoModeScreen::Page::empty);
        // The colour is compared for the success toast only.
        if (answer == 2)
            QCOMPARE(Toast::current(w.screen)->background(), QColor(0xFF4CAF50));
    }

    void stepIndicatorDrawsTheStepsInTheirColours()
    {
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::image, 1));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        auto *indicator = w.find<StepIndicator>(QStringLiteral("stepIndicator"));
        const QImage image = indicator->grab().toImage();
        // The strip has 20 pixels of margin on each side and six equal cells between. A width of
        // 640 gives cells of 100, so step 1 is sampled at x = 20 + 100 + 8 = 128 and the bar after
        // it at 20 + 100 + 32 + 33 = 185. Widget coordinates are used directly as image pixels,
        // which needs a device pixel ratio of 1.
        const qreal cell = qreal(indicator->width() - 40) / 6;
        const int cy = indicator->height() / 2;
        // Samples 8 pixels in from the cell's left and 8 above the middle line, off the centre, so
        // that whatever is drawn there does not decide the colour.
        auto fillAt = [&](int i) { return image.pixelColor(int(20 + i * cell + 8), cy - 8).rgb(); };
        auto barAt = [&](int i) { return image.pixelColor(int(20 + i * cell + 32 + cell / 3), cy).rgb(); };
        // At the image step four steps are in full colour but only three bars, since a bar takes
        // the colour of the step it leaves and is filled once the next step is reached.
        const QList<QRgb> colours{0xFF00D4FF, 0xFFFF9800, 0xFF6C5CE7, 0xFFFF6B9D};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(QColor(fillAt(i)), QColor(colours.at(i)));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(QColor(barAt(i)), QColor(colours.at(i)));
        // Later steps are faint: neither their colour nor the page's plain background.
        for (int i = 4; i < 6; ++i)
            QVERIFY(QColor(fillAt(i)) != QColor(i == 4 ? 0xFFFFB74D : 0xFF00E676));
        // The fourth bar leads to a step not reached yet, so it must not have the full colour of
        // the step before it.
        QVERIFY(QColor(barAt(3)) != QColor(0xFFFF6B9D));
    }

    // The title is large; the texts around it are small dim letters.
    void secondaryTextsAreSmallAndDim()
    {
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::script, 0));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        // The hint label exists on the empty page, so a second window without a project is opened
        // beside the first.
        auto empty = test::openAutoModeScreen(*rig, {});
        const QLabel *title = w.find<QLabel>(QStringLiteral("autoModeTitle"));
        QCOMPARE(QFontInfo(title->font()).pixelSize(), 18);
        for (const QLabel *small :
             {w.find<QLabel>(QStringLiteral("autoModeSubtitle")), w.find<QLabel>(QStringLiteral("savingText")),
              empty.find<QLabel>(QStringLiteral("emptyHint"))}) {
            QVERIFY2(small, "missing label");
            small->ensurePolished(); // the saving text is hidden until a save runs
            // QFontInfo reports the size of the font really in use, where the QFont itself may
            // only carry the request, for example a size in points.
            const int px = QFontInfo(small->font()).pixelSize();
            QVERIFY2(px >= 12 && px <= 13, qPrintable(small->objectName() + QString::number(px)));
            const QColor ink = small->palette().color(QPalette::WindowText);
            // rgb() drops the alpha, so this compares the white alone and the next line checks the
            // opacity. An alpha of 0.6 is 153 of 255, and the tolerance of 0.02 allows about five
            // such steps of rounding.
            QCOMPARE(ink.rgb(), QColor(Qt::white).rgb());
            QVERIFY(qAbs(ink.alphaF() - 0.6) < 0.02);
        }
    }

    void saveTickFadesOncePerSave()
    {
        timings().saveTickFade = std::chrono::milliseconds(150);
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::image, 1));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        auto *status = w.find<SaveStatusIndicator>(QStringLiteral("saveStatus"));
        // Later counts are taken relative to this one, so a fade that opening the project may
        // already have caused does no harm.
        const int before = status->fadeCount();
        test::await(controller().saveImmediately(QStringLiteral("p1")));
        QTRY_COMPARE(status->state(), SaveStatusIndicator::State::saved);
        QCOMPARE(status->fadeCount(), before + 1);
        // Twenty notifications without a new save must not restart the fade. A view that took each
        // notification for a save would raise the count here.
        for (int i = 0; i < 20; ++i) {
            test::notifyAutoMode(*rig);
            rig->settle();
        }
        QCOMPARE(status->fadeCount(), before + 1);
        QTRY_COMPARE(status->tickOpacity(), 0.0);
        test::await(controller().saveImmediately(QStringLiteral("p1")));
        // The state was already saved before this second save, so a fade keyed to the change of
        // state alone would be missed; the count has to rise once per save.
        QTRY_COMPARE(status->fadeCount(), before + 2);
        // Changes waiting for a save hide it.
        controller().getProjectById(QStringLiteral("p1"))->hasUnsavedChanges = true;
        // The flag was set on the project object directly, so the indicator learns of it only
        // through this notification.
        test::notifyAutoMode(*rig);
        QTRY_COMPARE(status->state(), SaveStatusIndicator::State::hidden);
    }

    void stepChangeReplacesTheViewAtOnce()
    {
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::layout, 2));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        // Held in a QPointer so that the check below sees the old view deleted, not just hidden
        // behind the new one.
        QPointer<QWidget> conversation = w.find<ConversationView>(QStringLiteral("ConversationView"));
        QVERIFY(conversation);
        controller().getProjectById(QStringLiteral("p1"))->currentStep = AutoModeStep::image;
        test::notifyAutoMode(*rig);
        QTRY_VERIFY(!conversation);
        auto *image = w.find<ImageStepView>(QStringLiteral("ImageStepView"));
        QVERIFY(image);
        QTRY_VERIFY(image->isVisible());
        // A graphics effect left on the view would mean it is still being faded in; the swap has
        // to be immediate.
        QVERIFY(!image->graphicsEffect());
        QCOMPARE(w.find<StepIndicator>(QStringLiteral("stepIndicator"))->currentStep(), AutoModeStep::image);
    }

    void leavingSavesTheProject_data()
    {
        QTest::addColumn<bool>("byBackTile");
        QTest::newRow("back tile") << true;
        QTest::newRow("escape") << false;
    }
    void leavingSavesTheProject()
    {
        QFETCH(bool, byBackTile);
        test::ConsoleCapture console;
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::script, 0));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        // Changes the project in memory only, without setting hasUnsavedChanges or notifying. The
        // new script can therefore reach the store only if leaving saves the project whether or
        // not it is marked as changed.
        controller().getProjectById(QStringLiteral("p1"))->currentScript = QStringLiteral("改过的剧本");
        if (byBackTile)
            click(w.find<QToolButton>(QStringLiteral("autoModeBack")));
        else
            QTest::keyClick(w.window.get(), Qt::Key_Escape);
        // The screen was the only page, so a depth of 0 means it has left the navigator.
        QTRY_COMPARE(w.nav->depth(), 0);
        QTRY_VERIFY(stored(QStringLiteral("p1")).contains(QStringLiteral("改过的剧本")));
        // The two log lines are required on the Escape way only; the back tile is judged by the
        // stored script.
        if (!byBackTile) {
            QVERIFY(console.contains(QStringLiteral("[AutoModeScreen] 返回前保存项目: p1")));
            QVERIFY(console.contains(QStringLiteral("[AutoModeScreen] 项目已保存，允许返回")));
        }
    }

    void theCloseSaveStartsAsThePageCloses()
    {
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::script, 0));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        // A fade-out far longer than any save, also on a loaded machine.
        timings().pageFade = std::chrono::milliseconds(30000);
        // Written straight into the held project, so the save started by closing is what has to
        // carry it to the store.
        controller().getProjectById(QStringLiteral("p1"))->currentScript = QStringLiteral("关页时的剧本");
        click(w.find<QToolButton>(QStringLiteral("autoModeBack")));
        // Saved while the page still fades out: a list beneath reads the saved project.
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("p1")).contains(QStringLiteral("关页时的剧本")), 20000);
        // The wait above gives up after 20 seconds and the fade lasts 30, so a page still alive
        // here proves that the save did not wait for the page to go.
        QVERIFY(w.screen);
    }

    void aFieldMadeWhileItsEditWaitsShowsThatEdit()
    {
        // Far longer than the 2 seconds allowed at the end, so the typed text cannot have arrived
        // through the delayed save. The new field has to take it from the edit still waiting.
        timings().textSaveDebounce = std::chrono::milliseconds(20000);
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::layout, 2));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        auto *layoutField = w.find<GrowingTextEdit>(QStringLiteral("layoutPrompt_0"));
        layoutField->setFocus();
        // Typing goes in at the cursor, so it is moved to the end for the text to be appended to
        // the prompt.
        layoutField->moveCursor(QTextCursor::End);
        test::typeText(layoutField, QStringLiteral(" 改"));
        controller().getProjectById(QStringLiteral("p1"))->currentStep = AutoModeStep::image;
        test::notifyAutoMode(*rig);
        GrowingTextEdit *imageField = nullptr;
        QTRY_VERIFY((imageField = w.find<GrowingTextEdit>(QStringLiteral("imagePrompt_0"))));
        // The layout and image fields of shot 0 edit the same prompt. The fixture's "anime, 小明
        // standing, shot 1" plus the typed " 改" gives the expected text.
        QTRY_COMPARE_WITH_TIMEOUT(imageField->toPlainText(), QStringLiteral("anime, 小明 standing, shot 1 改"), 2000);
    }

    void aFailureAfterTheStepMovedOnIsStillShown()
    {
        test::FakeResponse refused = test::FakeResponse::json(500, Json{{"error", "boom"}});
        // The server keeps a held answer back until releaseHeld, which lets the test change the
        // step while the request is surely in flight.
        refused.hold = true;
        rig->server().on("POST", QStringLiteral("/v1/images/generations"), refused);
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::character, 0));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        click(w.find<QAbstractButton>(QStringLiteral("generateCharacter_0")));
        QTRY_COMPARE(rig->server().heldCount(), 1);
        // The panel the button was on goes with its step.
        controller().getProjectById(QStringLiteral("p1"))->currentStep = AutoModeStep::layout;
        test::notifyAutoMode(*rig);
        // The panel must be gone before the answer is released; otherwise the panel itself could
        // show the failure and the test would prove nothing about the screen.
        QTRY_VERIFY(!w.find<QWidget>(QStringLiteral("characterPanel")));
        rig->server().releaseHeld();
        QTRY_VERIFY(toastText(w.screen).startsWith(QStringLiteral("生成角色图片失败: ")));
    }

    void aWaitingPromptEditIsPassedOnBeforeClosing_data()
    {
        QTest::addColumn<bool>("whileFading");
        QTest::newRow("typed before closing") << false;
        QTest::newRow("typed while the page fades out") << true;
    }
    void aWaitingPromptEditIsPassedOnBeforeClosing()
    {
        QFETCH(bool, whileFading);
        // Long enough that the edit is still waiting when the page closes, so closing and not the
        // timer has to pass it on.
        timings().textSaveDebounce = std::chrono::milliseconds(5000);
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::layout, 2));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        auto *field = w.find<GrowingTextEdit>(QStringLiteral("layoutPrompt_1"));
        QVERIFY(field);
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        if (!whileFading)
            test::typeText(field, QStringLiteral(" 新增"));
        click(w.find<QToolButton>(QStringLiteral("autoModeBack")));
        // The click has only begun the closing: the page is still there and its field still takes
        // keys. Text typed now comes after the close was asked for, so whatever the click itself
        // passed on cannot include it.
        if (whileFading) {
            QVERIFY(w.screen);
            test::typeText(field, QStringLiteral(" 新增"));
        }
        // Leaving the navigator and being deleted are waited for separately, because the fields
        // pass on a waiting edit as late as their own destruction. Only then are the controller
        // and the store read.
        QTRY_COMPARE(w.nav->depth(), 0);
        QTRY_VERIFY(!w.screen);
        rig->settle();
        // Field index 1 belongs to the second shot, hence "shot 2" in the prompt. Memory is
        // checked first and the store after it, as the write follows the change.
        QTRY_COMPARE(controller().getProjectById(QStringLiteral("p1"))->scenes.at(1).imagePrompt,
                     QStringLiteral("anime, 小明 standing, shot 2 新增"));
        QTRY_VERIFY(stored(QStringLiteral("p1")).contains(QStringLiteral("shot 2 新增")));
    }

    // Fields that go with an edit waiting pass it on while the project id they ask still exists
    // (here one held by value, whose storage the sanitizers see freed).
    void promptFieldsGoneWithAWaitingEditPassItOn()
    {
        timings().textSaveDebounce = std::chrono::milliseconds(5000);
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::layout, 2));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        // The fields get their id through a function that owns its string. Destroying them ends
        // that storage too, so the waiting edit has to be handed over before the function is
        // destroyed.
        auto fields = std::make_unique<ShotPromptFields>(
            controller(), [id = QStringLiteral("p1")]() -> std::optional<QString> { return id; });
        QTextEdit field;
        fields->bind(&field, 1);
        field.setPlainText(QStringLiteral(" 关页前的提示词 "));
        // Makes sure the edit has not been passed on yet; if it had, the reset below would have
        // nothing to prove.
        QVERIFY(fields->isPending(1));
        fields.reset();
        rig->settle();
        // The blanks at both ends of the typed text are gone: what the fields pass on is trimmed.
        QCOMPARE(controller().getProjectById(QStringLiteral("p1"))->scenes.at(1).imagePrompt,
                 QStringLiteral("关页前的提示词"));
    }

    void anImageBatchLetsDecodedImagesGo()
    {
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::layout, 1));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        // Builds a tiny PNG as a data URI and loads it, which puts one decoded image into the
        // cache without asking the server.
        QImage dot(2, 2, QImage::Format_RGB32);
        dot.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        dot.save(&buffer, "PNG");
        test::await(AppContext::current().imageCache().load(QStringLiteral("data:image/png;base64,") +
                                                            QString::fromLatin1(png.toBase64())));
        QCOMPARE(AppContext::current().imageCache().count(), 1);
        // A continue word at the layout step starts the picture batch. It is awaited to its end,
        // so the cache must be empty after the whole batch and not only at its start.
        test::await(controller().processInput(QStringLiteral("p1"), QStringLiteral("继续")));
        QCOMPARE(AppContext::current().imageCache().count(), 0);
    }

    // A text that is no continue word redoes the step; over results already paid for it asks
    // first, and only a yes buys anything.
    void aSlipOverPaidResultsAsksFirst_data()
    {
        // The bought column is the number of POST requests a yes leads to, one for each of the
        // three shots from finishedAt. The same 3 appears in the message text.
        QTest::addColumn<AutoModeStep>("step");
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("bought");
        QTest::addColumn<QString>("message");
        QTest::newRow("clips") << AutoModeStep::video << QStringLiteral("/v1/videos") << 3
                               << QStringLiteral(
                                      "将重新生成全部 3 个视频，已完成的视频会被替换。\n\n要进入最终合并步骤，请点击"
                                      "\"取消\"，再输入\"继续\"或\"下一步\"。");
        QTest::newRow("pictures") << AutoModeStep::image << QStringLiteral("/v1/images/generations") << 3
                                  << QStringLiteral(
                                         "将重新生成全部 3 张图片，已完成的图片会被替换。\n\n要进入视频生成步骤，请点击"
                                         "\"取消\"，再输入\"继续\"或\"下一步\"。");
    }
    void aSlipOverPaidResultsAsksFirst()
    {
        QFETCH(AutoModeStep, step);
        QFETCH(QString, route);
        QFETCH(int, bought);
        QFETCH(QString, message);
        // Kept as the untouched copy that the held project is compared with after a no.
        const AutoModeProject p = finishedAt(step);
        test::storeAutoModeProject(*rig, p);
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), p.id()}});
        // Begins with the continue word "继续" but is not equal to it. The whole text has to match,
        // so this counts as new input and would redo the step.
        const QString slip = QStringLiteral("继续吧");
        // The no comes first and the yes second in the same window, so the second round also shows
        // that a refusal leaves the screen ready to ask again.
        for (const bool yes : {false, true}) {
            send(w, slip);
            ConfirmDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = w.window->findChild<ConfirmDialog *>()));
            QCOMPARE(dialog->findChild<PlainLabel *>(QStringLiteral("confirmMessage"))->text(), message);
            QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("重新生成"));
            ORV_VERIFY_ACCESSIBLE(dialog);
            // Gives a request sent too early time to reach the server before the count of 0 is
            // checked while the question is open.
            rig->settle();
            QCOMPARE(posts(route), 0);
            click(yes ? dialog->confirmButton() : dialog->cancelButton());
            QTRY_VERIFY(!w.window->findChild<ConfirmDialog *>());
            if (!yes) {
                rig->settle();
                QCOMPARE(posts(route), 0);
                // After a no the text stays in the field, so the user can correct it; after a yes
                // the field is emptied.
                QCOMPARE(w.screen->inputArea()->field()->toPlainText(), slip);
                const ProjectPtr held = controller().getProjectById(p.id());
                QCOMPARE(held->currentScript, p.currentScript);
                for (int i = 0; i < p.scenes.size(); ++i) {
                    QCOMPARE(held->scenes[i].imageUrl, p.scenes[i].imageUrl);
                    QCOMPARE(held->scenes[i].videoUrl, p.scenes[i].videoUrl);
                }
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(posts(route), bought, 30000);
        QCOMPARE(w.screen->inputArea()->field()->toPlainText(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!controller().getProjectById(p.id())->isProcessing, 30000);
        rig->settle();
        // The wait above ends as soon as the count reaches 3. Counting again once processing is
        // over catches a fourth purchase that came later.
        QCOMPARE(posts(route), bought);
    }

    // A first idea, a revision of the storyboard and a continue word go out at once.
    void nothingPaidAsksNothing_data()
    {
        QTest::addColumn<AutoModeStep>("step");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("route");
        const QString chat = QStringLiteral("/v1/chat/completions");
        QTest::newRow("first idea") << AutoModeStep::script << QStringLiteral("一只猫的冒险") << chat;
        QTest::newRow("storyboard revision") << AutoModeStep::layout << QStringLiteral("多一点雨") << chat;
        // The blanks around the word are on purpose: a continue word is recognised without them,
        // unlike the longer "继续吧", which asks first.
        QTest::newRow("continue over pictures")
            << AutoModeStep::image << QStringLiteral(" 继续 ") << QStringLiteral("/v1/videos");
    }
    void nothingPaidAsksNothing()
    {
        QFETCH(AutoModeStep, step);
        QFETCH(QString, text);
        QFETCH(QString, route);
        // The pictures are set at each step, also for the storyboard row. There they must not
        // bring up the question, so having pictures is not enough to be asked.
        AutoModeProject p = finishedAt(step);
        // With its script emptied the project has nothing to revise, which makes the text a first
        // idea.
        if (step == AutoModeStep::script)
            p.currentScript.clear();
        test::storeAutoModeProject(*rig, p);
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), p.id()}});
        send(w, text);
        // Checked at once, before the event loop runs again: the text must leave the field in the
        // click itself, with no question in between. The last check looks for a dialog that came
        // late.
        QCOMPARE(w.screen->inputArea()->field()->toPlainText(), QString());
        QVERIFY(!w.window->findChild<ConfirmDialog *>());
        QTRY_VERIFY_WITH_TIMEOUT(posts(route) > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller().getProjectById(p.id())->isProcessing, 30000);
        rig->settle();
        QVERIFY(!w.window->findChild<ConfirmDialog *>());
    }

    // A paid call outlives the view that pressed for it: the page left and opened again while the
    // answer is held shows the call busy, and neither a press there nor a second call buys again.
    void aPressInFlightOutlivesItsView_data()
    {
        QTest::addColumn<AutoModeStep>("step");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QString>("idle");
        const QString images = QStringLiteral("/v1/images/generations");
        const QString drawing = QStringLiteral("生成中...");
        const QString again = QStringLiteral("重新生成");
        QTest::newRow("character picture") << AutoModeStep::character << QStringLiteral("generateCharacter_0") << images
                                           << drawing << QStringLiteral("生成");
        QTest::newRow("shot picture") << AutoModeStep::image << QStringLiteral("regenerateImage_0") << images << drawing
                                      << again;
        // Busy until the job exists, under its own text.
        QTest::newRow("shot video job") << AutoModeStep::video << QStringLiteral("regenerateVideo_0")
                                        << QStringLiteral("/v1/videos") << again << again;
    }
    void aPressInFlightOutlivesItsView()
    {
        QFETCH(AutoModeStep, step);
        QFETCH(QString, button);
        QFETCH(QString, route);
        QFETCH(QString, busy);
        QFETCH(QString, idle);
        AutoModeProject p = test::autoModeProjectAt(step, 1);
        p.scenes[0].imageUrl = test::pngDataUri(16, 16, Qt::darkCyan);
        test::storeAutoModeProject(*rig, p);
        const std::string base = rig->server().baseUrl().toStdString();
        // A video request is answered with a queued job, a picture request with the address of a
        // file on the same fake server.
        test::FakeResponse answer =
            step == AutoModeStep::video
                ? test::FakeResponse::json(200, Json{{"id", "video-1"}, {"status", "queued"}, {"progress", 0}})
                : test::FakeResponse::json(200,
                                           Json{{"data", Json::array({Json{{"url", base + "/files/image.png"}}})}});
        answer.hold = true;
        rig->server().on("POST", route, answer);
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), p.id()}});
        click(w.find<QWidget>(button));
        QTRY_COMPARE(rig->server().heldCount(), 1);
        // Data tags contain spaces, which become underscores in the file name: "shot picture"
        // gives in_flight_shot_picture.
        const QString shot =
            QStringLiteral("in_flight_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        rig->settle(w.window.get());
        QVERIFY(test::saveShot(w.screen, shot));

        // Destroys the first window before the second is made. Assigning the new one directly
        // would keep the old view alive while the new one is built, and the call has to outlive
        // it.
        w = {};
        w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), p.id()}});
        auto *again = w.find<AccentButton>(button);
        QVERIFY(again);
        rig->settle(w.window.get());
        QVERIFY(test::saveShot(w.screen, shot + QStringLiteral("_made_again")));
        // The new button never saw the press, so its busy state has to come from what the
        // controller knows of the running call.
        QVERIFY(again->isBusy());
        QCOMPARE(again->text(), busy);
        // The first of two attempts to buy again: a busy button must swallow the click.
        click(again);
        // As a press that got through would ask.
        AutoModeProvider &c = controller();
        // The second attempt goes past the button, so the controller itself has to recognise the
        // call in flight. Any exception is dropped, because the number of requests is what counts
        // here.
        startDetached(step == AutoModeStep::character ? c.generateCharacterImage(p.id(), 0)
                      : step == AutoModeStep::image   ? c.regenerateImage(p.id(), 0)
                                                      : c.regenerateVideo(p.id(), 0),
                      [](std::exception_ptr) {});
        rig->server().releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!again->isBusy(), 15000);
        QVERIFY(again->isEnabled());
        QCOMPARE(again->text(), idle);
        rig->settle();
        // One POST in all: the first press. Neither the click on the busy button nor the direct
        // call added another.
        QCOMPARE(posts(route), 1);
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
        // Gives for example "-1280x800", which keeps the pictures of the two sizes apart.
        const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::layout, 3));
        {
            auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}}, size);
            test::saveShot(w.screen, QStringLiteral("automode-layout") + suffix);
        }
        // The block above has closed its window by now, so this one is opened on its own, without
        // a project.
        auto w = test::openAutoModeScreen(*rig, {}, size);
        test::saveShot(w.screen, QStringLiteral("automode-empty") + suffix);
        click(w.find<QToolButton>(QStringLiteral("clearAllAutoMode")));
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = w.window->findChild<ConfirmDialog *>()));
        rig->settle(w.window.get());
        test::saveShot(w.screen, QStringLiteral("automode-clear-dialog") + suffix);
        // Cancelling takes the dialog down without clearing the stored project.
        click(dialog->cancelButton());
    }

    // The question before finished clips or pictures are bought again, and the first step after a
    // failed request, in the default theme and in 樱花粉韵.
    void inputFrames_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("theme");
        // Two sizes times two themes make four rows, named like "default-1280x800".
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)})
            for (const QString theme : {QStringLiteral("default"), QStringLiteral("sakura")})
                QTest::addRow("%s-%dx%d", qPrintable(theme), size.width(), size.height()) << size << theme;
    }
    void inputFrames()
    {
        QFETCH(QSize, size);
        QFETCH(QString, theme);
        const QString suffix = QStringLiteral("-%1-%2x%3").arg(theme).arg(size.width()).arg(size.height());
        // Awaited before a window is opened, so the widgets are built with the chosen theme
        // already in force.
        test::await(rig->context().theme().setTheme(theme));
        AutoModeProject idea = test::autoModeProjectAt(AutoModeStep::script, 0, QStringLiteral("p2"));
        idea.currentScript.clear();
        test::storeAutoModeProject(*rig, idea);
        // The name does double duty as project id and as the start of the picture's file name, so
        // the two projects do not overwrite each other in the store.
        for (const auto &[step, name] : {std::pair(AutoModeStep::video, QStringLiteral("automode-rebuy-clips")),
                                         std::pair(AutoModeStep::image, QStringLiteral("automode-rebuy-pictures"))}) {
            const AutoModeProject finished = finishedAt(step, name);
            test::storeAutoModeProject(*rig, finished);
            auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), finished.id()}}, size);
            send(w, QStringLiteral("继续吧"));
            rig->settle(w.window.get());
            test::saveShot(w.screen, name + suffix);
            // Cancelling means nothing is generated again, so the finished project stays as it was
            // and the wait for processing ends at once.
            if (auto *dialog = w.window->findChild<ConfirmDialog *>()) {
                ORV_VERIFY_ACCESSIBLE(dialog);
                click(dialog->cancelButton());
            }
            QTRY_VERIFY_WITH_TIMEOUT(!controller().getProjectById(finished.id())->isProcessing, 30000);
            rig->settle();
        }
        // Registered only after the loop, just before the one request it is meant for. The 400
        // answer carries its reason under error and message.
        rig->server().on("POST", QStringLiteral("/v1/chat/completions"),
                         test::FakeResponse::json(400, Json{{"error", Json{{"message", "余额不足"}}}}));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), idea.id()}}, size);
        send(w, QStringLiteral("一只猫在雨夜里寻找回家的路"));
        // Waits for the error to be set and then for processing to end, so the picture shows the
        // failed state and not a busy one.
        QTRY_VERIFY(controller().getProjectById(idea.id())->errorMessage);
        QTRY_VERIFY(!controller().getProjectById(idea.id())->isProcessing);
        rig->settle(w.window.get());
        ORV_VERIFY_ACCESSIBLE(w.screen);
        test::saveShot(w.screen, QStringLiteral("automode-failed-idea") + suffix);
    }

    void templateButtonOpensTheTemplatePage()
    {
        test::storeAutoModeProject(*rig, test::autoModeProjectAt(AutoModeStep::script, 0));
        auto w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), QStringLiteral("p1")}});
        auto *button = w.find<QToolButton>(QStringLiteral("openPromptTemplates"));
        QCOMPARE(button->accessibleName(), QStringLiteral("提示词模板"));
        click(button);
        // The cast gives null for any other page, so this polls until the template page is on top.
        QTRY_VERIFY(qobject_cast<PromptConfigView *>(w.nav->top()));
        w.nav->pop();
        // The same screen object has to be on top again: opening the templates must cover the
        // page, not replace it.
        QTRY_COMPARE(w.nav->top(), static_cast<QWidget *>(w.screen.data()));
    }
};

// Supplies main() and runs the private slots as tests. The moc include has to follow the class,
// because a Q_OBJECT class defined in a .cpp file needs its generated code compiled in the same
// unit.
QTEST_MAIN(TestAutoModeScreen)
#include "test_auto_mode_screen.moc"
