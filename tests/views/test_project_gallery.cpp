/*
 * Drives the project gallery with mouse clicks and key presses in a navigator window, then checks
 * the page, the stored preferences and the auto-mode provider against each other. Manual projects
 * live as JSON in the preferences and auto-mode ones in the provider; the page merges both into
 * one list that the filter, the cards and the dialogs work on. A test usually seeds projects
 * first, opens the page, which loads them, and then acts on widgets found by object name. The rig
 * is new for each test, so nothing stored carries over. Styling, theme changes, focus and the
 * off-screen rehearsal of the page are covered as well.
 */
#include "logic/project_list.h"
#include "platform/json.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/navigator_window.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/settings.h"
#include "services/media/generated_media_manager.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "views/automode/auto_mode_screen.h"
#include "views/home/create_project_dialog.h"
#include "views/home/project_card.h"
#include "views/home/project_gallery_page.h"
#include "views/kit/busy_button.h"
#include "views/kit/card_grid.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/page_navigator.h"
#include "views/kit/step_runner.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/settings/settings_page.h"
#include "views/spaces/video_list_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace orv;
using namespace orv::test;
using projects::ProjectEntry;

class TestProjectGallery : public QObject {
    Q_OBJECT
    std::unique_ptr<AppRig> rig;
    // Holds the widgets the helpers search in; it is null until a test opens a navigator, so
    // named(), click() and createDialog() may be called only after that.
    std::unique_ptr<QWidget> window;
    PageNavigator *nav = nullptr;
    // A QPointer, so a test can wait for the page to be destroyed and see it become null.
    QPointer<ProjectGalleryPage> gallery;

    Preferences &prefs() { return rig->context().preferences(); }
    // Finds a widget by type and object name, hidden ones included. It returns a value, which
    // rules out QVERIFY, so a missing widget ends the run with its name.
    template <class T = QPushButton> T *named(const QString &name)
    {
        T *found = window->findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }
    // Looks for any QAbstractButton, so one helper serves push buttons, tool buttons and chips
    // alike.
    void click(const QString &name) { QTest::mouseClick(named<QAbstractButton>(name), Qt::LeftButton); }
    // Reads the page's filtered list and not the cards, because the grid makes cells for part of a
    // long list only.
    QStringList shownTitles()
    {
        QStringList out;
        for (const ProjectEntry &e : gallery->_filteredProjects())
            out << e.title;
        return out;
    }
    // Replaces the whole manual list with the given JSON and adds auto-mode projects named 自动0,
    // 自动1 and so on. Call it before the page opens, since later writes show up only after a
    // reload.
    void seed(const QString &manual, int autoProjects = 0)
    {
        await(settings::projects.write(prefs(), manual));
        for (int i = 0; i < autoProjects; ++i)
            await(rig->context().autoMode().createNewProject(QStringLiteral("自动%1").arg(i)));
    }
    // Opens the gallery and returns once its frame exists and the window has settled, so callers
    // can click at once. A fade of 0 shows the page without a transition.
    void open(std::optional<std::chrono::milliseconds> fade = std::nullopt)
    {
        test::NavigatorWindow opened = test::openNavigator();
        window = std::move(opened.window);
        nav = opened.nav;
        gallery = new ProjectGalleryPage(rig->context());
        nav->push(gallery, fade);
        QTRY_VERIFY(window->findChild<QWidget *>(QStringLiteral("galleryFrame")));
        rig->settle(window.get());
    }
    // Gives null while the cell has not been made yet; right after a change to the list, wait for
    // it first.
    ProjectCard *card(int index) { return gallery->grid()->cardAt<ProjectCard>(index); }
    CreateProjectDialog *createDialog()
    {
        click(QStringLiteral("createProject"));
        CreateProjectDialog *dialog = nullptr;
        // QTRY_VERIFY leaves its function without a value, so it runs in a lambda that returns
        // nothing, while the method itself returns the dialog.
        [&] { QTRY_VERIFY((dialog = window->findChild<CreateProjectDialog *>()) && dialog->isVisible()); }();
        return dialog;
    }

private Q_SLOTS:
    void init() { rig = std::make_unique<AppRig>(); }
    void cleanup()
    {
        // The window goes first: its widgets were built on the rig's context and must not outlive
        // it.
        window.reset();
        rig.reset();
    }

    // What the landing page prepares for the first open: a page made and drawn off screen and
    // dropped, reading and writing nothing; one cut short by its owner's end goes at once.
    void aRehearsalLeavesNothingBehind()
    {
        // Looks through all widgets of the application, since the rehearsed page is not in any
        // window this test holds.
        const auto pages = [] {
            int found = 0;
            for (QWidget *widget : QApplication::allWidgets())
                found += qobject_cast<ProjectGalleryPage *>(widget) != nullptr;
            return found;
        };
        // One stored project makes the check mean something: a page that did load would log it and
        // would not show the empty state.
        seed(R"([{"title":"手动一","date":"2024-01-02","type":"video"}])");
        ConsoleCapture console;
        auto owner = std::make_unique<QObject>();
        // The runner disappears when its work is over, and the QPointer turning null is how the
        // loop below learns of it.
        QPointer<ui::StepRunner> steps = new ui::StepRunner(owner.get());
        // The page is there as soon as this returns, before the runner has started; the count of 1
        // right after pins that down.
        ProjectGalleryPage::prepareFirstOpen(rig->context(), QSize(1280, 800), *steps);
        QCOMPARE(pages(), 1);
        steps->start();
        // Rendered as a loaded page is, though its list is never loaded: the titles and the
        // empty state are what the first open would otherwise draw for the first time.
        QString title;
        bool emptyShown = false;
        const QDeadlineTimer limit(60000);
        // The rehearsal's widgets are gone at the end, so what they show has to be noted between
        // events while the steps are running. The deadline keeps a runner that never ends from
        // hanging the test.
        while (steps && !limit.hasExpired()) {
            QCoreApplication::processEvents();
            for (QWidget *widget : QApplication::allWidgets()) {
                if (widget->window()->objectName() != QLatin1String("projectGalleryRehearsal"))
                    continue;
                if (widget->objectName() == QLatin1String("galleryTitle"))
                    title = static_cast<QLabel *>(widget)->text();
                else if (widget->objectName() == QLatin1String("projectsEmpty") &&
                         widget->isVisibleTo(widget->window()))
                    emptyShown = true;
            }
        }
        // Tells a finished runner from an expired deadline, as the loop ends on either.
        QVERIFY(!steps);
        QCOMPARE(title, QStringLiteral("创作空间"));
        QVERIFY(emptyShown);
        QCOMPARE(pages(), 0);
        // Gives work still queued a chance to run, so a late load would be in the log when it is
        // checked.
        rig->settle();
        QVERIFY2(!console.contains(QStringLiteral("已加载")), qPrintable(console.text()));
        QCOMPARE(settings::projects.get(prefs()),
                 QStringLiteral(R"([{"title":"手动一","date":"2024-01-02","type":"video"}])"));

        steps = new ui::StepRunner(owner.get());
        ProjectGalleryPage::prepareFirstOpen(rig->context(), QSize(1280, 800), *steps);
        steps->start();
        QCoreApplication::processEvents(); // a step or two
        // Ends the owner in mid-rehearsal. No events are processed before the two checks, so the
        // runner and the page must go within this call and not by a deferred delete.
        owner.reset();
        QVERIFY(!steps);
        QCOMPARE(pages(), 0);
    }

    void sectionsAreMadeOnSelectionAndTheFilterClears()
    {
        seed(R"([{"title":"手动一","date":"2024-01-02","type":"video"}])", 1);
        // Opened by hand rather than with open(), which would wait for the load to end and so miss
        // the state before it.
        test::NavigatorWindow opened = test::openNavigator();
        window = std::move(opened.window);
        nav = opened.nav;
        gallery = new ProjectGalleryPage(rig->context());
        nav->push(gallery);
        // Nothing but the indicator until the first load has ended.
        QVERIFY(!window->findChild<QWidget *>(QStringLiteral("gallerySidebar")));
        QWidget *sidebar = nullptr;
        QTRY_VERIFY((sidebar = window->findChild<QWidget *>(QStringLiteral("gallerySidebar"))) && sidebar->isVisible());
        // The auto-mode project comes ahead of the manual one after a load; other tests rely on
        // this order for their card indexes.
        QCOMPARE(shownTitles(), (QStringList{"自动0", "手动一"}));

        click(QStringLiteral("filterChip_2"));
        QCOMPARE(gallery->filterMode(), projects::autoMode);
        QCOMPARE(shownTitles(), QStringList{"自动0"});
        // Tracked through a QPointer to tell the same page from one made anew, and later to see it
        // destroyed.
        QPointer<QWidget> projectsPage = gallery->sectionPage();
        click(QStringLiteral("sidebar_projects")); // the selected section again: same page, no filter
        QCOMPARE(gallery->sectionPage(), projectsPage.data());
        QCOMPARE(gallery->filterMode(), std::nullopt);

        click(QStringLiteral("sidebar_drawing"));
        QTRY_VERIFY(!projectsPage); // left: destroyed
        QPointer<QWidget> drawing = gallery->sectionPage();
        QCOMPARE(drawing->objectName(), QStringLiteral("drawingSpace"));
        // Asked relative to the gallery: it tells whether the page itself hides the control,
        // whatever the state of the window around it.
        QVERIFY(!named<QWidget>(QStringLiteral("createProject"))->isVisibleTo(gallery));
        QVERIFY(!named<QWidget>(QStringLiteral("filterChip_0"))->isVisibleTo(gallery));
        QCOMPARE(named<QLabel>(QStringLiteral("gallerySubtitle"))->text(), QStringLiteral("AI 智能绘图工具"));
        click(QStringLiteral("sidebar_drawing"));
        QCOMPARE(gallery->sectionPage(), drawing.data());
        click(QStringLiteral("sidebar_logs"));
        QTRY_VERIFY(!drawing);
        QCOMPARE(gallery->sectionPage()->objectName(), QStringLiteral("systemLogs"));
        // Leaving a section must not keep its page in the window under another parent.
        QCOMPARE(window->findChildren<QWidget *>(QStringLiteral("drawingSpace")).size(), 0);
        click(QStringLiteral("sidebar_projects"));
        QVERIFY(named<QWidget>(QStringLiteral("createProject"))->isVisibleTo(gallery));
    }

    void aFilterMatchingNothingShowsTheEmptyState()
    {
        seed(R"([{"title":"手动一","date":"2024-01-02","type":"video"}])");
        open();
        // With the grid shown first, the empty state below can come only from the filter: one
        // manual project is stored and the chip asks for auto-mode ones.
        QVERIFY(gallery->grid()->isVisible());
        click(QStringLiteral("filterChip_2"));
        QVERIFY(named<QWidget>(QStringLiteral("projectsEmpty"))->isVisible());
        QVERIFY(named<QAbstractButton>(QStringLiteral("filterChip_2"))->isChecked());
        // The empty state has its own button, which has to lead to the same create dialog as the
        // one in the header.
        click(QStringLiteral("startCreating"));
        QTRY_VERIFY(window->findChild<CreateProjectDialog *>());
        ORV_VERIFY_ACCESSIBLE(window.get());
    }

    void createsEachKindOnceWhileItRuns()
    {
        open();
        CreateProjectDialog *dialog = createDialog();
        // Focus may arrive after the dialog is visible, so it is waited for; the keys below are
        // typed into this field.
        QTRY_COMPARE(dialog->focusWidget(), dialog->nameField());
        click(QStringLiteral("createConfirm")); // empty name: nothing
        rig->settle();
        QVERIFY(gallery->projectList().entries().isEmpty());
        QVERIFY(!Toast::current(window.get()));
        QTest::keyClicks(dialog->nameField(), "Cat");
        click(QStringLiteral("createConfirm"));
        // No events run between the click and this check, so the button must turn busy within the
        // click itself. That is what makes the second tap harmless.
        QVERIFY(dialog->createButton()->isBusy());
        click(QStringLiteral("createConfirm")); // a second tap while the first runs
        QTRY_VERIFY(!window->findChild<CreateProjectDialog *>());
        QCOMPARE(Toast::current(window.get())->text(), QStringLiteral("作品创建成功！"));
        // Exactly one entry after two taps: a second creation would list "Cat" twice.
        QCOMPARE(shownTitles(), QStringList{"Cat"});
        QVERIFY(settings::projects.get(prefs()).contains(QStringLiteral("\"mode\":\"autonomous\"")));

        dialog = createDialog();
        QTest::keyClicks(dialog->nameField(), "Dog");
        click(QStringLiteral("modeAuto"));
        QCOMPARE(dialog->mode(), projects::autoMode);
        click(QStringLiteral("createConfirm"));
        click(QStringLiteral("createConfirm"));
        QTRY_VERIFY(!window->findChild<CreateProjectDialog *>());
        // A created project goes to the end of the list, auto mode or not; the order with
        // auto-mode projects first comes from a load.
        QCOMPARE(shownTitles(), (QStringList{"Cat", "Dog"}));
        QCOMPARE(rig->context().autoMode().allProjects().size(), 1);
        // The auto-mode project belongs to the provider alone. Were it stored with the manual ones
        // too, the next load would list it twice.
        QVERIFY(!settings::projects.get(prefs()).contains(QStringLiteral("Dog")));
        // The new card is made after the list has changed, so the test waits for the cell before
        // it reads it.
        QTRY_VERIFY(card(1));
        QCOMPARE(card(1)->accessibleDescription().left(2), QStringLiteral("自动"));
        ORV_VERIFY_ACCESSIBLE(window.get());
    }

    // The create dialog alone is within reach: Tab never leaves it for the sidebar, "首页" does
    // nothing by key, the page's controls read as disabled; cancelled, it gives the focus back to
    // "创建作品".
    void theCreateDialogKeepsTheGalleryOutOfReach()
    {
        open();
        // Kept to the end, because cancelling must give the focus back to this very button.
        auto *create = named(QStringLiteral("createProject"));
        create->setFocus();
        QTest::keyClick(create, Qt::Key_Space);
        CreateProjectDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<CreateProjectDialog *>()) && dialog->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), dialog->nameField());
        for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            for (int i = 0; i < 8; ++i) {
                // The key goes to whatever has the focus at that moment, so each press continues
                // from where the last one led. Both directions are tried, as focus could leave at
                // either end.
                QTest::keyClick(QApplication::focusWidget(), key);
                QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
            }
        }
        for (const char *name : {"galleryHome", "filterChip_2", "createProject"})
            QVERIFY2(QAccessible::queryAccessibleInterface(named<QWidget>(QString::fromLatin1(name)))->state().disabled,
                     name);
        // Sent straight to the button although it has no focus, the way an accessibility action
        // would reach it. The gallery must stay on top all the same.
        QTest::keyClick(named(QStringLiteral("galleryHome")), Qt::Key_Space);
        rig->settle(window.get());
        QCOMPARE(nav->top(), gallery.data());
        click(QStringLiteral("createCancel"));
        QTRY_VERIFY(!window->findChild<CreateProjectDialog *>());
        QCOMPARE(QApplication::focusWidget(), create);
        QVERIFY(!QAccessible::queryAccessibleInterface(create)->state().disabled);
    }

    void aFailedCreationKeepsTheDialog()
    {
        open();
        // Writes are refused only after the page has loaded, so the creation is the step that
        // fails and not the opening.
        refuseWrites(rig->context().dataFolder() + QStringLiteral("/preferences.sqlite"));
        CreateProjectDialog *dialog = createDialog();
        QTest::keyClicks(dialog->nameField(), "Cat");
        click(QStringLiteral("createConfirm"));
        // The button leaving its busy state marks the end of the attempt; on failure the dialog
        // does not close, so that cannot be waited for.
        QTRY_VERIFY(!dialog->createButton()->isBusy());
        QVERIFY(dialog->isVisible());
        QVERIFY(Toast::current(window.get())->text().startsWith(QStringLiteral("创建失败: ")));
        QVERIFY(gallery->projectList().entries().isEmpty());
        // The typed name is kept, so the user can try again without entering it a second time.
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("Cat"));
    }

    void deletesAfterConfirmation_data()
    {
        QTest::addColumn<bool>("autoMode");
        QTest::newRow("manual") << false;
        QTest::newRow("auto mode") << true;
    }
    void deletesAfterConfirmation()
    {
        QFETCH(bool, autoMode);
        seed(
            R"([{"title":"留下","date":"2024-01-02","type":"video"},{"title":"手动一","date":"2024-01-02","type":"video"}])",
            1);
        open();
        // The loaded order is 自动0, 留下, 手动一: index 0 is the auto-mode project and index 2 the
        // second manual one. Deleting the last manual entry would show up a mix-up with the first.
        const int doomed = autoMode ? 0 : 2;
        const QString title = autoMode ? QStringLiteral("自动0") : QStringLiteral("手动一");
        QTest::mouseClick(card(doomed)->deleteButton(), Qt::LeftButton);
        ConfirmDialog *ask = nullptr;
        QTRY_VERIFY((ask = window->findChild<ConfirmDialog *>()) && ask->isVisible());
        QVERIFY(ask->findChild<QLabel *>()); // the page beneath was not opened
        {
            // The warning and the confirming button's fill are in the accent colour.
            applyTheme(*qApp, rig->context().theme().colors());
            // The sheet belongs to the whole application. The guard takes it off even when a check
            // below returns early, so later tests run without it.
            const auto unstyled = qScopeGuard([] { qApp->setStyleSheet(QString()); });
            const QColor accent = rig->context().theme().colors().accent;
            const QImage icon = ask->findChild<QLabel *>(QStringLiteral("confirmIcon"))->pixmap().toImage();
            QColor ink;
            // Searches for the first fully opaque pixel, since the smoothed edges of the icon are
            // partly transparent and need not give the exact colour.
            for (int y = 0; y < icon.height() && !ink.isValid(); ++y) {
                for (int x = 0; x < icon.width() && !ink.isValid(); ++x) {
                    if (icon.pixelColor(x, y).alpha() == 255)
                        ink = icon.pixelColor(x, y);
                }
            }
            QCOMPARE(ink.rgb(), accent.rgb());
            QPushButton *yes = ask->confirmButton();
            // Taken 12 pixels from the left at half height: inside the button's fill, clear of its
            // rounded corners and its text.
            QCOMPARE(yes->grab().toImage().pixelColor(12, yes->height() / 2).rgb(), accent.rgb());
        }
        QCOMPARE(nav->top(), gallery.data());
        // Cancelling must leave all three projects; the same card is then used again to confirm.
        QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
        rig->settle();
        QCOMPARE(gallery->projectList().entries().size(), 3);

        QTest::mouseClick(card(doomed)->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY((ask = window->findChild<ConfirmDialog *>()) && ask->isVisible());
        QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(gallery->projectList().entries().size(), 2);
        QTRY_VERIFY(Toast::current(window.get()));
        QCOMPARE(Toast::current(window.get())->text(),
                 QStringLiteral("✓ 作品 \"") + title + QStringLiteral("\" 已永久删除"));
        // The toast may come before the list and the stores are done, so the window settles before
        // they are read.
        rig->settle();
        QVERIFY(!shownTitles().contains(title));
        QCOMPARE(rig->context().autoMode().allProjects().size(), autoMode ? 0 : 1);
        // Whichever kind is deleted, the other must stay: 手动一 is still stored exactly when the
        // auto-mode project was the one removed.
        QCOMPARE(settings::projects.get(prefs()).contains(QStringLiteral("手动一")), autoMode);
    }

    void theListReloadsWhenAnOpenedPageGoes_data()
    {
        QTest::addColumn<bool>("autoMode");
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("auto mode, closed") << true << false;
        QTest::newRow("auto mode, deleted") << true << true;
        QTest::newRow("manual, closed") << false << false;
        QTest::newRow("manual, deleted") << false << true;
    }
    void theListReloadsWhenAnOpenedPageGoes()
    {
        QFETCH(bool, autoMode);
        QFETCH(bool, destroyed);
        seed(R"([{"title":"手动一","date":"2024-01-02","type":"video"}])", 1);
        open();
        // Card 0 is the auto-mode project and card 1 the manual one; they open pages of different
        // kinds.
        QTest::mouseClick(card(autoMode ? 0 : 1), Qt::LeftButton);
        QTRY_COMPARE(nav->depth(), 2);
        QWidget *page = nav->top();
        QCOMPARE(bool(qobject_cast<AutoModeScreen *>(page)), autoMode);
        // Changed behind the list's back: only a reload shows it.
        await(settings::projects.write(prefs(), QStringLiteral(R"([{"title":"新","date":"d","type":"video"}])")));
        // Started after the page was opened, so the message looked for below can come only from
        // the return to the gallery.
        ConsoleCapture console;
        if (destroyed)
            delete page;
        else
            nav->pop();
        // The new title is nowhere but in the preferences. Its appearance shows that the list was
        // read again, whether the page was popped or deleted outright.
        QTRY_VERIFY(shownTitles().contains(QStringLiteral("新")));
        QVERIFY(console.contains(autoMode ? QStringLiteral("[HomePage] 从自动模式返回，已重新加载项目列表")
                                          : QStringLiteral("[HomePage] 从手动模式返回，已重新加载项目列表")));
    }

    // Two quick presses open one page; once it has gone, the press opens it again.
    void aQuickSecondPressOpensNoSecondPage_data()
    {
        QTest::addColumn<QString>("through"); // the project opened first, if any
        QTest::addColumn<QString>("press");
        QTest::newRow("gallery settings") << QString() << QStringLiteral("gallerySettings");
        QTest::newRow("auto-mode project card") << QString() << QStringLiteral("auto");
        QTest::newRow("manual project card") << QString() << QStringLiteral("manual");
        QTest::newRow("workspace settings") << QStringLiteral("manual") << QStringLiteral("openSettings");
        QTest::newRow("auto-mode templates") << QStringLiteral("auto") << QStringLiteral("openPromptTemplates");
    }
    void aQuickSecondPressOpensNoSecondPage()
    {
        QFETCH(QString, through);
        QFETCH(QString, press);
        seed(R"([{"title":"手动一","date":"2024-01-02","type":"video"}])", 1);
        open();
        // Cards have no object name to search for, so "auto" and "manual" stand for card 0 and
        // card 1; other names are looked up in the window.
        const auto button = [this](const QString &name) -> QAbstractButton * {
            if (name == QLatin1String("auto") || name == QLatin1String("manual"))
                return card(name == QLatin1String("auto") ? 0 : 1);
            return named<QAbstractButton>(name);
        };
        // Rows with a project to go through start one page deeper, so their button is looked for
        // on the opened page.
        if (!through.isEmpty()) {
            QTest::keyClick(button(through), Qt::Key_Space);
            QTRY_COMPARE(nav->depth(), 2);
            rig->settle(window.get());
        }
        // Depths are compared with this one, as it is 1 for the gallery's own buttons and 2 inside
        // a project.
        const int depth = nav->depth();
        // Keys reach the button beneath the page that comes in (as a screen reader's action would).
        QAbstractButton *opener = button(press);
        // Both presses go to the remembered button with no settling in between, while the first
        // page is still coming in.
        QTest::keyClick(opener, Qt::Key_Space);
        QTest::keyClick(opener, Qt::Key_Space);
        rig->settle(window.get());
        QCOMPARE(nav->depth(), depth + 1);
        QVERIFY(nav->pop());
        // The block on a second press must end with the page: from depth 1 the sequence is 2, back
        // to 1, and 2 again.
        QTest::keyClick(opener, Qt::Key_Space);
        QCOMPARE(nav->depth(), depth + 1);
    }

    void homeClosesAndSettingsKeepTheGallery()
    {
        open();
        click(QStringLiteral("gallerySettings"));
        QTRY_VERIFY(qobject_cast<SettingsPage *>(nav->top()));
        // Starts after the first load, so a loading message in it would mean that coming back from
        // the settings had loaded the list again.
        ConsoleCapture console;
        nav->pop();
        rig->settle(window.get());
        QVERIFY(!console.contains(QStringLiteral("总共加载")));
        QCOMPARE(nav->top(), gallery.data());
        click(QStringLiteral("galleryHome"));
        // Going home destroys the page instead of hiding it, so the next opening starts with a new
        // one.
        QTRY_VERIFY(!gallery);
        QCOMPARE(nav->depth(), 0);
    }

    void aThemeChangeRestylesTheLivePage()
    {
        open();
        auto *item = named<QPushButton>(QStringLiteral("sidebar_projects"));
        // Despite its name it returns the last fully opaque pixel in reading order. For an icon in
        // one colour any opaque pixel would do.
        const auto centreOf = [item] {
            const QImage icon = item->icon().pixmap(20).toImage();
            QColor best;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x)
                    if (icon.pixelColor(x, y).alpha() == 255)
                        best = icon.pixelColor(x, y);
            return best.rgb();
        };
        QCOMPARE(centreOf(), rig->context().theme().colors().primary.rgb());
        QPointer<QWidget> page = gallery->sectionPage();
        // No style sheet is applied by the test here: the page has to notice the change and redraw
        // its icons itself.
        await(rig->context().theme().setTheme(QStringLiteral("ocean")));
        QTRY_COMPARE(centreOf(), rig->context().theme().colors().primary.rgb());
        // Still the same page, so it was restyled in place and not built again.
        QCOMPARE(gallery->sectionPage(), page.data());
    }

    // Under the application sheet a widget given its parent afterwards is styled again, with every
    // widget in it: the gallery's cards and the video section's cards are made where they stay. The
    // frame is shown once it holds its texts and cards, so its first paint is laid out.
    void theOpeningStylesCardsOnceAndPaintsTheFrameLaidOut()
    {
        QStringList items;
        for (int i = 0; i < 40; ++i)
            items << QStringLiteral(R"({"title":"项目%1","date":"2024-01-02","type":"video"})").arg(i);
        // With the two auto-mode projects this makes 42 entries, enough for a full grid of cards
        // to be styled during the opening.
        seed(QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'), 2);
        for (int i = 0; i < 6; ++i)
            await(rig->context().media().addVideo(Json{{"id", "v" + std::to_string(i)},
                                                       {"url", "https://cdn.example/" + std::to_string(i) + ".mp4"},
                                                       {"createdAt", "2025-01-01T00:00:00"}}));
        // The sheet has to be in place before the page is made, as the extra styling being counted
        // happens only under one.
        applyTheme(*qApp, rig->context().theme().colors());
        const auto unstyled = qScopeGuard([] { qApp->setStyleSheet(QString()); });

        struct Watch : QObject {
            // Style changes each card widget got; the one at its making is every widget's.
            QHash<QObject *, int> styled;
            QList<QRect> titleAtPaint;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::StyleChange) {
                    // Walks up from the widget to see whether it sits in a card. Widgets styled
                    // before they have a parent are not found this way and are not counted.
                    for (QObject *w = o; w; w = w->parent()) {
                        if (qobject_cast<ProjectCard *>(w) || dynamic_cast<VideoListCard *>(w)) {
                            ++styled[o];
                            break;
                        }
                    }
                }
                if (e->type() == QEvent::Paint && o->objectName() == QLatin1String("galleryTitle"))
                    titleAtPaint << static_cast<QWidget *>(o)->geometry();
                // The filter just watches; returning true would swallow the event and change what
                // is being measured.
                return false;
            }
            int mostPerWidget() const
            {
                int most = 0;
                for (int n : styled)
                    most = std::max(most, n);
                return most;
            }
        } watch;
        qApp->installEventFilter(&watch);
        // Declared after `watch`, so it runs before `watch` is destroyed, also when a check
        // returns early.
        const auto unwatched = qScopeGuard([&] { qApp->removeEventFilter(&watch); });
        // Shown at once, without the fade whose first frames would hide the page.
        open(std::chrono::milliseconds(0));
        QVERIFY(gallery->grid()->createdCount() > 0);
        // Without a recorded paint the loop that follows would compare nothing and pass.
        QVERIFY(!watch.titleAtPaint.isEmpty());
        // Each position at which the title was painted must be its final one; a frame shown before
        // its layout would have painted it elsewhere.
        for (const QRect &at : std::as_const(watch.titleAtPaint))
            QCOMPARE(at, named<QWidget>(QStringLiteral("galleryTitle"))->geometry());

        click(QStringLiteral("sidebar_video"));
        auto *videos = window->findChild<CardGrid *>(QStringLiteral("videoGrid"));
        QTRY_VERIFY(videos && videos->createdCount() == 6);
        rig->settle(window.get());
        // Guards the next check: with nothing recorded the maximum would be 0 and say nothing
        // about the cards.
        QVERIFY(!watch.styled.isEmpty());
        // One style change per widget is the one after it has joined its card; a second would mean
        // the card was given its parent later.
        QCOMPARE(watch.mostPerWidget(), 1);
    }

    void manyProjectsMakeCellsLazily()
    {
        QStringList items;
        for (int i = 0; i < 200; ++i)
            items << QStringLiteral(R"({"title":"项目%1","date":"2024-01-02","type":"video"})").arg(i);
        seed(QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'));
        open();
        // The count is that of the entries, while createdCount() is that of the cells made so far,
        // so the two differ on a long list.
        QCOMPARE(gallery->grid()->count(), 200);
        QVERIFY(gallery->grid()->createdCount() < 200);
        // Columns: the width inside the margins over 166, rounded up; cells 0.78 as wide as tall.
        const int inner = gallery->grid()->viewport()->width() - 40;
        // An inner width of 1000, for example, gives 1000 / 166 = 6.02 and so 7 columns. Rounding
        // up is what keeps a card from growing past the 150 checked below.
        QCOMPARE(gallery->grid()->columnCount(), projects::gridColumns(inner));
        // A card 117 wide, for instance, has to be 150 tall.
        QCOMPARE(card(0)->height(), qRound(card(0)->width() / 0.78));
        QVERIFY(card(0)->width() <= 150);
    }
};

// The test class is declared in this .cpp with Q_OBJECT, so the .moc include below supplies its
// meta-object, through which the test slots are found and run.
QTEST_MAIN(TestProjectGallery)
#include "test_project_gallery.moc"
