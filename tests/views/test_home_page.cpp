/*
 * Shows the home page in a window backed by an AppRig and checks what a user or a screen reader
 * meets there: start-up log entries, the update offer, the way into the gallery, the entrance
 * animation and the compact sizes. offer() scripts the rig's server, and the requests counted on
 * that server afterwards tell how far an update has gone. Pages live under the window, directly or
 * through a navigator, so dialogs and toasts are looked up from the window. Checks, downloads and
 * animations end on the event loop, so the cases poll for them.
 */
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/navigator_window.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/app/update_service.h"
#include "services/generation/api_config_manager.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/signing_key.h"
#include "views/home/home_page.h"
#include "views/home/project_gallery_page.h"
#include "views/home/update_dialog.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"

#include <QAccessible>
#include <QApplication>
#include <QPaintEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

using namespace orv;
using test::FakeResponse;

class TestHomePage : public QObject {
    Q_OBJECT
    test::SigningKey signer;
    // Declared before the window: members are destroyed in reverse order, so the window and the
    // pages built from this rig's context go first even if cleanup() has not run.
    std::unique_ptr<test::AppRig> rig;
    std::unique_ptr<QWidget> window;

    AppContext &context() { return rig->context(); }
    // Counts the version queries received. The rig is new for each row, so the count starts from
    // zero there.
    int checks() const { return int(rig->server().requestsTo(QStringLiteral("/rest/v1/app_versions")).size()); }
    // A lookup of the package's path also counts the requests for its ".sig" neighbour, so those
    // are taken out: one package and one signature request give 2 - 1 = 1.
    int downloads() const
    {
        return int(rig->server().requestsTo(QStringLiteral("/dl/setup.exe")).size()) - signatures();
    }
    int signatures() const { return int(rig->server().requestsTo(QStringLiteral("/dl/setup.exe.sig")).size()); }

    QStringList logLines() { return rig->logLines(); }

    // The hosted back end offers this version; its package is signed and served (or answers
    // `packageStatus`).
    void offer(bool forced, std::optional<QString> notes = QStringLiteral("修复若干问题"), int packageStatus = 200)
    {
        // The same bytes are served and signed. Changing one without the other would make the
        // signature stop matching the package.
        const QByteArray package("installer bytes");
        Json row{{"version", "2.0.0"},
                 {"build_number", 7},
                 {"download_url", toStd(rig->server().baseUrl() + QStringLiteral("/dl/setup.exe"))},
                 {"force_update", forced}};
        // Without notes the key is left out of the row altogether, which is how a case gets a
        // dialog that has no notes label.
        if (notes)
            row["release_notes"] = toStd(*notes);
        // The answer is an array holding the one row. It has to be in place before a page makes
        // its check, so cases call offer() before showing the page that is to find the version.
        rig->server().on("GET", QStringLiteral("/rest/v1/app_versions"), FakeResponse::json(200, Json::array({row})));
        rig->server().on("GET", QStringLiteral("/dl/setup.exe"),
                         packageStatus == 200 ? FakeResponse::text(200, package, "application/octet-stream")
                                              : FakeResponse::text(packageStatus, "missing"));
        // The signature is served even when the package answers with an error, so a failure comes
        // from the package alone.
        rig->server().on("GET", QStringLiteral("/dl/setup.exe.sig"),
                         FakeResponse::text(200, signer.sign(package), "application/octet-stream"));
        // The signature is made with this test's own key, so the update service has to be given
        // the matching public half before it checks a download.
        context().updates().setPublicKey(signer.publicKeyBase64());
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and again for every data row, so log entries,
    // scripted answers and request counts do not carry over.
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
    }
    void cleanup()
    {
        // The window goes first, deleting its child pages while the context they were built from
        // still exists.
        window.reset();
        rig.reset();
    }

    void firstShownWritesStartupAndRoleEntries_data()
    {
        QTest::addColumn<bool>("llm");
        QTest::addColumn<bool>("video");
        // The entries expected for the three roles, in the order llm, image, video. Those ending
        // in "模型: " are completed by the test with the model name.
        QTest::addColumn<QStringList>("roles");
        QTest::newRow("nothing configured")
            << false << false << QStringList{"WARN LLM API 未配置", "WARN 图片 API 未配置", "WARN 视频 API 未配置"};
        QTest::newRow("llm and video") << true << true
                                       << QStringList{"INFO LLM API 已配置 | 模型: ", "WARN 图片 API 未配置",
                                                      "INFO 视频 API 已配置 | 模型: "};
    }
    // Shows the page twice and compares the whole log each time, so a missing, an extra and a
    // misplaced entry all fail.
    void firstShownWritesStartupAndRoleEntries()
    {
        QFETCH(bool, llm);
        QFETCH(bool, video);
        QFETCH(QStringList, roles);
        ApiConfigManager *config = &context().apiConfig();
        test::pointRolesAt(*config, rig->server(), QString());
        // The image role is passed back as it stands, so its warning is expected in both rows.
        if (llm || video) {
            RoleConfig llmRole = config->config(ApiRole::llm);
            llmRole.apiKey = QStringLiteral("sk-llm");
            RoleConfig videoRole = config->config(ApiRole::video);
            videoRole.apiKey = QStringLiteral("sk-video");
            config->updateConfigBatch(llmRole, config->config(ApiRole::image), videoRole);
            // The model names are read from the configuration, not written out here. The first
            // entry is the llm role's and the last the video role's, so the list has to keep that
            // order.
            roles.first() += config->llmModel();
            roles.last() += config->videoModel();
        }
        auto *page = new HomePage(context(), window.get());
        page->resize(window->size());
        QVERIFY(context().log().logs().isEmpty()); // nothing until it is shown
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The two start-up entries come before the role entries whatever is configured.
        const QStringList expected = QStringList{"INFO OrvaneAI动漫制作 启动成功", "INFO 加载用户配置完成"} + roles;
        QCOMPARE(logLines(), expected);
        // Hiding and showing again sends the page a second show event, which must add nothing.
        page->hide();
        page->show();
        QCOMPARE(logLines(), expected); // first showing only
        // No key ever reaches the log.
        QVERIFY(!logLines().join(QLatin1Char('\n')).contains(QStringLiteral("sk-")));
    }

    void updateOfferedAboveTheTopPageAndInstalled_data()
    {
        QTest::addColumn<int>("packageStatus");
        QTest::addColumn<QString>("message");
        // A finished download is announced in the default theme's primary colour, a failed one in
        // a fixed red that no theme changes.
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("installed") << 200 << QStringLiteral("更新已下载，请按照提示完成安装")
                                   << AnimeColorScheme::forTheme(QStringLiteral("default")).primary.rgba();
        QTest::newRow("failed") << 404 << QStringLiteral("更新失败: 下载失败: 404") << QRgb(0xFFF44336);
    }
    // Follows an optional update from the check to the closing message while another page covers
    // the home page. The dialog belongs to the window, so it has to appear above whatever is on
    // top.
    void updateOfferedAboveTheTopPageAndInstalled()
    {
        QFETCH(int, packageStatus);
        QFETCH(QString, message);
        QFETCH(QRgb, colour);
        offer(false, QStringLiteral("修复若干问题"), packageStatus);
        auto *page = new HomePage(context());
        auto *nav = test::addNavigator(window.get(), page);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The check has not gone out when the window is first exposed. The delay leaves time to
        // push a page before the offer arrives.
        QCOMPARE(checks(), 0);
        nav->push(new QWidget); // the user entered the gallery meanwhile
        QTRY_COMPARE(checks(), 1);
        UpdateDialog *dialog = nullptr;
        // The lookup sits inside the polled condition, so it is repeated until the dialog has been
        // made and is visible. Looking once beforehand would leave a null pointer.
        QTRY_VERIFY((dialog = window->findChild<UpdateDialog *>()) && dialog->isVisible());
        QCOMPARE(dialog->geometry(), window->rect());
        QCOMPARE(dialog->findChild<PlainLabel *>(QStringLiteral("updateVersion"))->text(),
                 QStringLiteral("版本 2.0.0 (Build 7)"));
        QCOMPARE(dialog->findChild<PlainLabel *>(QStringLiteral("updateNotes"))->text(),
                 QStringLiteral("修复若干问题"));
        // An optional update can be put off. The forced case below expects this button to be
        // missing.
        QVERIFY(dialog->laterButton());
        QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
        QTRY_COMPARE(downloads(), 1);
        // The signature is asked for once in both rows, also when the package itself answers 404.
        QCOMPARE(signatures(), 1);
        QTRY_VERIFY(Toast::current(window.get()));
        Toast *toast = Toast::current(window.get());
        QCOMPARE(toast->text(), message);
        QCOMPARE(toast->background().rgba(), colour);
        QCOMPARE(toast->duration(), std::chrono::milliseconds(5000));
        // Polled, since the progress dialog may still be there when the message appears.
        QTRY_VERIFY(!window->findChild<UpdateProgressDialog *>());
        // Only a completed download is handed to the desktop to open. After a 404 nothing may be
        // opened.
        QCOMPARE(rig->desktop().openedUrls.size(), packageStatus == 200 ? 1 : 0);
    }

    // Tries the ways past a forced update by mouse, keyboard and screen reader, then shows that
    // accepting it still works.
    void forcedUpdateCannotBeDismissed()
    {
        offer(true, std::nullopt);
        auto *page = new HomePage(context());
        auto *nav = test::addNavigator(window.get(), page);
        window->show();
        UpdateDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<UpdateDialog *>()) && dialog->isVisible());
        QVERIFY(!dialog->laterButton());
        QVERIFY(!dialog->findChild<QToolButton *>(QStringLiteral("updateClose")));
        QVERIFY(!dialog->findChild<PlainLabel *>(QStringLiteral("updateNotes")));
        // The point (3, 3) lies in the dialog's corner, beside its panel. A click there and Escape
        // are the usual ways to dismiss a dialog.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Gives a close that had been started time to take effect, since the check below would
        // otherwise pass too early.
        rig->settle();
        QVERIFY(dialog->isVisible());
        // The page beneath is out of reach: Tab stays in the dialog, Space and a screen reader's
        // action on "进入创作空间" open nothing, and it reads as disabled.
        QTRY_VERIFY(page->mainButton()->isVisible());
        // Rounds 0 and 2 send Backtab, 1 and 3 send Tab, so the focus is pushed over the edge in
        // both directions. Each key goes to the widget that has the focus at that moment, not to a
        // fixed one.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), i % 2 ? Qt::Key_Tab : Qt::Key_Backtab);
            QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        }
        QAccessibleInterface *enter = QAccessible::queryAccessibleInterface(page->mainButton());
        QVERIFY(enter->state().disabled);
        // The key and the action are delivered to the button itself, past the focus kept in the
        // dialog. A depth that stays 0 therefore shows that the button does nothing, not merely
        // that it was out of reach.
        QTest::keyClick(page->mainButton(), Qt::Key_Space);
        enter->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        rig->settle();
        // The depth counts the pages above the home page: 0 is home alone, 1 is home with the
        // gallery over it.
        QCOMPARE(nav->depth(), 0);
        QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
        QTRY_COMPARE(downloads(), 1);
    }

    // A forced update is not dropped when its download fails: the dialog comes back with the
    // reason. Two rounds are run, the second starting from the dialog that the first failure
    // brought up.
    void aForcedUpdateIsOfferedAgainAfterAFailedDownload()
    {
        offer(true, std::nullopt, 404);
        auto *page = new HomePage(context(), window.get());
        page->resize(window->size());
        window->show();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            // Looked up anew in each round, because the dialog of the round before need not be the
            // one shown now.
            UpdateDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = window->findChild<UpdateDialog *>()) && dialog->isVisible());
            // Offered again, it says why the last attempt failed; the message stands above it.
            QCOMPARE(dialog->failureLine()->isVisible(), attempt > 1);
            if (attempt > 1) {
                QCOMPARE(dialog->failureLine()->text(), QStringLiteral("更新失败: 下载失败: 404"));
                // A widget's children are listed in stacking order, the later ones drawn above the
                // earlier, so a higher index means that the message is not hidden by the dialog.
                const QObjectList stack = window->children();
                QVERIFY(stack.indexOf(Toast::current(window.get())) > stack.indexOf(dialog));
            }
            QCOMPARE(dialog->updateButton()->text(), QStringLiteral("立即更新"));
            QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
            // The server's count runs on through both rounds, so it equals the attempt: 1 after
            // the first click, 2 after the second.
            QTRY_COMPARE(downloads(), attempt);
            QTRY_VERIFY(Toast::current(window.get()));
            QCOMPARE(Toast::current(window.get())->text(), QStringLiteral("更新失败: 下载失败: 404"));
        }
        // The optional flow gives up after one failure, as before (updateOfferedAbove... covers it).
    }

    // However long, the notes are all within reach: they scroll inside the dialog, which keeps
    // its other texts whole and its buttons in view.
    void releaseNotesScrollWithinTheDialog_data()
    {
        QTest::addColumn<QSize>("size");
        // The counts lie far on either side of the 20 lines used as the limit below: 200 lines
        // have to overflow at both window sizes, 2 have to fit.
        QTest::addColumn<int>("lines");
        QTest::newRow("800x600, 200 lines") << QSize(800, 600) << 200;
        QTest::newRow("1280x800, 200 lines") << QSize(1280, 800) << 200;
        QTest::newRow("800x600, 2 lines") << QSize(800, 600) << 2;
    }
    void releaseNotesScrollWithinTheDialog()
    {
        QFETCH(QSize, size);
        QFETCH(int, lines);
        QStringList notes;
        // Each line carries its number, from 1 to the count, so a line that went missing can be
        // recognised on screen.
        for (int i = 1; i <= lines; ++i)
            notes << QStringLiteral("第 %1 行：修复若干问题").arg(i);
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The dialog is built straight from a version made here, so no page, check or server
        // answer takes part.
        auto *dialog = new UpdateDialog(
            window.get(), AppVersion{QStringLiteral("2.0.0"), 7, QString(), notes.join(QLatin1Char('\n')), true});
        dialog->open();
        rig->settle(window.get());
        auto *label = dialog->findChild<PlainLabel *>(QStringLiteral("updateNotes"));
        auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("updateNotesScroll"));
        QVERIFY(scroll && scroll->widget()->isAncestorOf(label));
        QVERIFY(label->height() >= label->heightForWidth(label->width())); // no line cut off
        QScrollBar *bar = scroll->verticalScrollBar();
        // The bar's range is the part that does not fit: a widget 3000 pixels high in a viewport
        // of 300 gives 2700, and one that fits gives 0. A smaller range would leave the last lines
        // out of reach.
        QCOMPARE(bar->maximum(), std::max(0, scroll->widget()->height() - scroll->viewport()->height()));
        // The label fills the scrolled widget exactly, so the range above is made up of notes and
        // not of blank space.
        QCOMPARE(label->geometry(), scroll->widget()->rect());
        QCOMPARE(bar->maximum() > 0, lines > 20);
        QVERIFY(window->rect().contains(dialog->panel()->geometry()));
        // The button's corner is mapped to the window, since its own position is relative to its
        // parent. The dialog starts at the window's origin, so the result can be compared with the
        // panel's geometry.
        const QRect button(dialog->updateButton()->mapTo(window.get(), QPoint()), dialog->updateButton()->size());
        QVERIFY(dialog->panel()->geometry().contains(button));
        for (auto *text : dialog->findChildren<PlainLabel *>()) {
            // A wrapping text needs the height that belongs to its present width, while a single
            // line needs its size hint. The notes are left out below because their height was
            // checked above.
            const int needs =
                text->hasHeightForWidth() ? text->heightForWidth(text->width()) : text->sizeHint().height();
            if (text != label && text->isVisible())
                QVERIFY2(text->height() >= needs, qPrintable(text->text()));
        }
        ORV_VERIFY_ACCESSIBLE(dialog);
    }

    // Two quick presses of "进入创作空间" (or a key and a screen reader's action) open one
    // gallery, and "首页" then leads home.
    void oneGalleryPerEntrance()
    {
        auto *page = new HomePage(context());
        auto *nav = test::addNavigator(window.get(), page);
        window->show();
        QTRY_VERIFY(page->mainButton()->isVisible());
        // The second round shows that whatever holds back a double entrance is lifted again once
        // the user has come home.
        for (int round = 0; round < 2; ++round) {
            // The three presses follow each other without a wait, so the second and third arrive
            // while the first is still opening the gallery. A depth of 2 or 3 would mean that they
            // opened more.
            QTest::mouseClick(page->mainButton(), Qt::LeftButton);
            QTest::keyClick(page->mainButton(), Qt::Key_Space);
            QAccessible::queryAccessibleInterface(page->mainButton())
                ->actionInterface()
                ->doAction(QAccessibleActionInterface::pressAction());
            QCOMPARE(nav->depth(), 1);
            QWidget *gallery = nav->top();
            // The frame appears when the gallery has loaded, and the home button is looked up only
            // after that.
            QTRY_VERIFY(gallery->findChild<QWidget *>(QStringLiteral("galleryFrame")));
            QTest::mouseClick(gallery->findChild<QAbstractButton *>(QStringLiteral("galleryHome")), Qt::LeftButton);
            QTRY_COMPARE(nav->top(), page);
            // Lets the gallery finish leaving before the next round presses the main button again.
            rig->settle(window.get());
        }
    }

    // Follows one page through its entrance, a change to compact and back, and a visit to the
    // gallery, checking that coming home neither replays the entrance nor writes to the log again.
    void entranceOnceCompactBothWaysAndTheGalleryAbove()
    {
        auto *page = new HomePage(context());
        auto *nav = new PageNavigator(page, window.get());
        nav->resize(window->size());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // entrance() gives the animation while it runs and null before and after. The content has
        // a graphics effect only for that time, so both have to be gone together.
        QTRY_VERIFY(page->entrance());
        QVERIFY(page->content()->graphicsEffect());
        QTRY_VERIFY(!page->entrance());
        QVERIFY(!page->content()->graphicsEffect());
        QVERIFY(!page->isCompact());
        // A height of 800 is regular and 600 is compact. The resize takes effect at once, so no
        // wait is needed before the check.
        nav->resize(800, 600);
        QVERIFY(page->isCompact());
        // The application's sheet, which sizes subtitles too, arrives after the compact sizes, as
        // at start-up and on every theme change.
        applyTheme(*qApp, context().theme().colors());
        // The sheet is set on the application, which outlives this case. Without the guard later
        // cases would start styled, also when a check here fails and returns early.
        const auto unstyled = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        // QFontInfo tells the size really used once the sheet has been applied, where the font's
        // own pixel size can be unset.
        const auto subtitlePx = [page] {
            return QFontInfo(page->findChild<QLabel *>(QStringLiteral("homeSubtitle"))->font()).pixelSize();
        };
        QCOMPARE(subtitlePx(), 14);
        nav->resize(1280, 800);
        QVERIFY(!page->isCompact());
        QCOMPARE(subtitlePx(), 18);
        nav->resize(800, 600);

        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<ProjectGalleryPage *>(nav->top()));
        // The gallery's own first load ends before the count is taken.
        QTRY_VERIFY(window->findChild<QWidget *>(QStringLiteral("galleryFrame")));
        rig->settle(window.get());
        const int lines = logLines().size();
        nav->pop();
        rig->settle(window.get());
        QVERIFY(page->isVisible());
        QVERIFY(!page->entrance()); // not replayed
        QCOMPARE(logLines().size(), lines);
        // The page was left at 800×600 and has to come back with the compact sizes.
        QVERIFY(page->isCompact());
        ORV_VERIFY_ACCESSIBLE(page);
    }

    // Shown as the application shows its root (styled first, the show's repaints delivered with
    // the first frame), the page paints its background whole once: the column's arrival and the
    // entrance's frames repaint the column's area alone, and the column's first frame, the one
    // after the background's, already draws it partly faded in.
    void theColumnArrivesWithoutRepaintingTheBackground_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("regular") << QSize(1280, 800);
        QTest::newRow("compact") << QSize(800, 600);
    }
    void theColumnArrivesWithoutRepaintingTheBackground()
    {
        QFETCH(QSize, size);
        applyTheme(*qApp, context().theme().colors());
        const auto unstyled = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        auto *page = new HomePage(context());
        auto *nav = new PageNavigator(page, window.get());
        window->resize(size);
        nav->resize(size);
        // Watches the whole application, noting each region the page paints and how many page
        // paints there had been when the button was first painted.
        struct Paints : QObject {
            QWidget *page = nullptr;
            QList<QRect> regions;
            // -1 stands for a button not painted yet. The first paint replaces it, and later ones
            // leave it alone.
            qsizetype pagePaintsAtButton = -1;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() != QEvent::Paint)
                    return false;
                if (watched == page)
                    regions << static_cast<QPaintEvent *>(event)->rect();
                // A parent is painted before its children, so the page's paint of the same frame
                // is already counted when the button's arrives.
                if (watched->objectName() == QLatin1String("enterGallery") && pagePaintsAtButton < 0)
                    pagePaintsAtButton = regions.size();
                // Returning false lets the event go on, so watching changes nothing in what is
                // painted.
                return false;
            }
        } paints;
        paints.page = page;
        // Installed on the application and not on single widgets, because the column and its
        // button are made only after the window is shown.
        qApp->installEventFilter(&paints);
        // Declared after the filter object, so it runs first and the application never calls a
        // filter that is gone.
        const auto unwatched = qScopeGuard([&paints] { qApp->removeEventFilter(&paints); });
        window->show();
        // Left in the queue, these requests could come after the first frame and count as another
        // repaint of the whole page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(page->entrance());
        QTRY_VERIFY(!page->entrance());
        QVERIFY(!paints.regions.isEmpty());
        QCOMPARE(paints.regions.first(), page->rect());
        // The box around the button and its siblings stands for the column. Every later repaint
        // has to touch it without covering the page.
        const QRect column = page->mainButton()->parentWidget()->childrenRect();
        for (qsizetype i = 1; i < paints.regions.size(); ++i) {
            // The effect's end hands the content back to itself: one whole repaint, at 1.2 s.
            if (i == paints.regions.size() - 1 && paints.regions[i] == page->rect())
                continue;
            QVERIFY2(!paints.regions[i].contains(page->rect()), qPrintable(QString::number(i)));
            QVERIFY(paints.regions[i].intersects(column));
        }
        // The first frame, then the column's first, which draws the button.
        QCOMPARE(paints.pagePaintsAtButton, 2);
    }

    // The column's sizes follow the window's height whenever the column is made and however the
    // sheet arrives: styled first, as at start-up, or after.
    void theColumnTakesTheSizesOfItsHeight_data()
    {
        QTest::addColumn<QSize>("opened");
        QTest::addColumn<bool>("styledFirst");
        QTest::newRow("opened compact, styled first") << QSize(800, 600) << true;
        QTest::newRow("opened compact, styled after") << QSize(800, 600) << false;
        QTest::newRow("opened regular, styled first") << QSize(1280, 800) << true;
    }
    void theColumnTakesTheSizesOfItsHeight()
    {
        QFETCH(QSize, opened);
        QFETCH(bool, styledFirst);
        // Set up before either styling, so it covers both orders and an early return between them.
        const auto unstyled = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        if (styledFirst)
            applyTheme(*qApp, context().theme().colors());
        auto *page = new HomePage(context());
        auto *nav = new PageNavigator(page, window.get());
        window->resize(opened);
        nav->resize(opened);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(page->entrance());
        // The entrance has begun, so the column already exists with its sizes when the sheet
        // arrives. The sheet must not overwrite them.
        if (!styledFirst)
            applyTheme(*qApp, context().theme().colors());
        const auto pixels = [page](const char *name) {
            return QFontInfo(page->findChild<QWidget *>(QString::fromLatin1(name))->font()).pixelSize();
        };
        // The limit is a height of 750: 600 falls below it and 800 above, whatever the width.
        const bool compact = opened.height() < 750;
        QCOMPARE(page->isCompact(), compact);
        QCOMPARE(pixels("homeTitle"), compact ? 32 : 42);
        QCOMPARE(pixels("homeSubtitle"), compact ? 14 : 18);
        // The circle and its 20-pixel glow on each side.
        QCOMPARE(page->findChild<QWidget *>(QStringLiteral("homeLogo"))->width(), (compact ? 100 : 140) + 40);
        // Crosses the limit in the other direction with the sheet still applied: a page opened at
        // 600 goes to 800, the others come down to 600.
        nav->resize(compact ? QSize(1280, 800) : QSize(800, 600));
        QCOMPARE(pixels("homeTitle"), compact ? 42 : 32);
        QCOMPARE(pixels("homeSubtitle"), compact ? 18 : 14);
    }

    // The logo is painted ahead on a worker for the column's size and theme; a page resized or a
    // theme changed before the entrance draws it shows the logo as it now is, the pixels it has
    // at rest, not the picture made for the old ones.
    void theEntrancesLogoFollowsASizeOrThemeChangedBeforeItsPaint_data()
    {
        QTest::addColumn<bool>("themeChanged");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("theme changed") << true << QSize(1280, 800);
        QTest::newRow("made compact, shown regular") << false << QSize(1280, 800);
    }
    void theEntrancesLogoFollowsASizeOrThemeChangedBeforeItsPaint()
    {
        QFETCH(bool, themeChanged);
        QFETCH(QSize, shown);
        // The theme row keeps one size throughout, so only the theme differs. The other row starts
        // at 800×600 and grows, so a logo made for the compact column would be too small.
        const QSize made = themeChanged ? shown : QSize(800, 600);
        auto *page = new HomePage(context());
        auto *nav = new PageNavigator(page, window.get());
        window->resize(made);
        nav->resize(made);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(page->entrance());
        QVariantAnimation *entrance = page->entrance();
        // Holds the entrance at its start while the theme or the size changes, so the change comes
        // before the logo is drawn.
        entrance->pause();
        if (themeChanged) {
            const QString other = ThemeManager::themeIds().constLast();
            // If the last theme in the list were the current one, setting it would change nothing
            // and the row would prove nothing.
            QVERIFY(other != context().theme().themeId());
            QVERIFY(test::await(context().theme().setTheme(other)).ok);
        }
        window->resize(shown);
        nav->resize(shown);
        // Fully faded in and grown: the entrance's buffer lies over the page unscaled.
        entrance->setCurrentTime(entrance->duration() * 6 / 10);
        auto *logo = page->findChild<QWidget *>(QStringLiteral("homeLogo"));
        // Both rows end at the regular size: a circle of 140 with 20 pixels of glow on each side,
        // 180 in all.
        QCOMPARE(logo->width(), 140 + 40);
        // Points inside the opaque circle, off the sparkle in its middle.
        const QList<QPoint> inside{{50, 90}, {90, 40}, {130, 140}, {75, 120}};
        // Reads the window's pixels at the chosen points of the logo, mapped from the logo's
        // coordinates to the window's. It is called during the entrance and again at rest.
        const auto colours = [&] {
            // The frame once every posted paint and the logo's worker have ended.
            test::settle();
            const QImage frame = test::grabFrame(window.get());
            QList<QRgb> found;
            for (const QPoint &p : inside)
                found << frame.pixel(logo->mapTo(window.get(), p));
            return found;
        };
        const QList<QRgb> during = colours();
        // Reaching the full duration stops the animation even though it is paused, and the content
        // is then drawn without the effect.
        entrance->setCurrentTime(entrance->duration());
        QTRY_VERIFY(!page->entrance());
        QCOMPARE(during, colours());
    }

    // No version has been offered yet, so the first page's check has to end without a dialog. The
    // second half deletes a page between its showing and its check.
    void noVersionOrPageGoneShowsNothing()
    {
        auto *page = new HomePage(context(), window.get());
        // Made before the page is shown, so the signal cannot be missed.
        QSignalSpy checked(page, &HomePage::updateCheckFinished);
        window->show();
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(checks(), 1);
        QVERIFY(!window->findChild<UpdateDialog *>());

        offer(false);
        auto *gone = new HomePage(context(), window.get());
        gone->show();
        // Deleted at once, while its check is still to come. A check left running would reach for
        // a page that no longer exists.
        delete gone;
        // A page made after it waits as long before its check: once that check has offered the
        // version, the one gone would have come.
        auto *later = new HomePage(context(), window.get());
        later->show();
        QTRY_VERIFY(window->findChild<UpdateDialog *>());
        // One check from the first page and one from the last. A third would have come from the
        // deleted page.
        QCOMPARE(checks(), 2);
    }
};

QTEST_MAIN(TestHomePage)
#include "test_home_page.moc"
