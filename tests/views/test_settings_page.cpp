/*
 * Drives the settings page with mouse clicks and checks which panel is shown, what is logged, and
 * when panels, toasts and the page itself go away. init() gives each test a new rig, a window with
 * a navigator and a settings page pushed onto it, and cleanup() takes them down in reverse. The
 * tests find widgets by object name and read the action log through actions(). Guarded pointers
 * tell a destroyed widget from a hidden one.
 */
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/navigator_window.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "support/await.h"
#include "views/kit/page_navigator.h"
#include "views/kit/toast.h"
#include "views/settings/api_settings_panel.h"
#include "views/settings/prompt_settings_panel.h"
#include "views/settings/save_settings_panel.h"
#include "views/settings/settings_page.h"
#include "views/settings/style_settings_panel.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace orv;

class TestSettingsPage : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Declared after the rig, so it is also destroyed before it if cleanup() has not run.
    std::unique_ptr<QWidget> window;
    PageNavigator *nav = nullptr;
    // Becomes null when the page is destroyed, which the back arrow test waits for.
    QPointer<SettingsPage> page;

    AppContext &context() { return rig->context(); }
    // Gives null for an unknown object name, so callers must pass one that the page really uses.
    QAbstractButton *entry(const char *name) { return page->findChild<QAbstractButton *>(QLatin1String(name)); }
    void tap(const char *name) { QTest::mouseClick(entry(name), Qt::LeftButton); }
    // Lists the ACTION entries in log order, joining message and details with a bar, as in "切换设置页
    // | 保存设置". An entry without details gives its message alone.
    QStringList actions()
    {
        QStringList out;
        for (const LogEntry &e : context().log().logs()) {
            if (e.level == QLatin1String("ACTION"))
                out << e.message + (e.details ? QStringLiteral(" | ") + *e.details : QString());
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        test::NavigatorWindow opened = test::openNavigator();
        window = std::move(opened.window);
        nav = opened.nav;
        page = new SettingsPage(context());
        nav->push(page);
    }
    void cleanup()
    {
        // The window goes first, because the page in it was built on the rig's context.
        window.reset();
        rig.reset();
    }

    void opensOnTheApiPanel()
    {
        QCOMPARE(actions(), QStringList{QStringLiteral("进入设置页面")});
        QCOMPARE(page->selectedIndex(), 0);
        QVERIFY(qobject_cast<ApiSettingsPanel *>(page->panel()));
        QVERIFY(entry("settingsEntryApi")->isChecked());
        for (const char *other : {"settingsEntryPrompt", "settingsEntryStyle", "settingsEntrySave"})
            QVERIFY(!entry(other)->isChecked());
        ORV_VERIFY_ACCESSIBLE(page);
    }

    // Compares panel pointers to tell a kept panel from a new one; the unsaved text shows that the
    // kept panel was not reloaded either.
    void reTappingKeepsThePanelAndSwitchingMakesItAfresh()
    {
        QPointer<QWidget> api = page->panel();
        auto *key = page->findChild<QLineEdit *>(QStringLiteral("llmApiKey"));
        key->setText(QStringLiteral("sk-typed-unsaved"));
        tap("settingsEntryApi");
        QCOMPARE(page->panel(), api.data());
        QCOMPARE(key->text(), QStringLiteral("sk-typed-unsaved"));

        tap("settingsEntrySave");
        QVERIFY(!api); // destroyed, not kept aside
        QPointer<QWidget> saveArea = page->panel();
        QVERIFY(qobject_cast<SaveSettingsPanel *>(saveArea.data()));
        tap("settingsEntrySave");
        QCOMPARE(page->panel(), saveArea.data());
        QVERIFY(entry("settingsEntrySave")->isChecked());
        QCOMPARE(page->findChildren<ApiSettingsPanel *>().size(), 0);

        tap("settingsEntryStyle");
        QVERIFY(!saveArea);
        QVERIFY(qobject_cast<StyleSettingsPanel *>(page->panel()));
        tap("settingsEntryApi");
        // A new panel loads the stored key, not the typed one.
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("llmApiKey"))->text(), QStringLiteral("sk-test"));
        // Tapping the entry already chosen is logged too: five taps so far give five switch lines
        // after the opening one.
        QCOMPARE(actions(),
                 (QStringList{QStringLiteral("进入设置页面"), QStringLiteral("切换设置页 | API 设置"),
                              QStringLiteral("切换设置页 | 保存设置"), QStringLiteral("切换设置页 | 保存设置"),
                              QStringLiteral("切换设置页 | 风格设置"), QStringLiteral("切换设置页 | API 设置")}));
        tap("settingsEntryPrompt");
        QVERIFY(qobject_cast<PromptSettingsPanel *>(page->panel()));
    }

    void coloursAreThoseOfTheOpening()
    {
        const AnimeColorScheme opened = context().theme().colors();
        test::await(context().theme().setTheme(QStringLiteral("sakura")));
        // Without a real difference between the themes, the comparisons below would pass even if
        // the menu followed the theme.
        QVERIFY(context().theme().colors().primary != opened.primary);
        const auto items = page->menuItems();
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0].color, opened.primary);
        QCOMPARE(items[1].color, opened.secondary);
        QCOMPARE(items[2].color, opened.accent);
        // The fourth entry has a fixed orange that belongs to no scheme.
        QCOMPARE(items[3].color, QColor(0xFF, 0x98, 0x00));
        QCOMPARE(items[3].title, QStringLiteral("保存设置"));
        QCOMPARE(items[3].subtitle, QStringLiteral("自动保存路径"));
    }

    void aToastGoesWithItsPanel()
    {
        tap("settingsEntryPrompt");
        QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("promptHeaderSave")), Qt::LeftButton);
        // Saving may finish later, so the toast is polled for; the null check has to come before
        // its text is read.
        QTRY_VERIFY(Toast::current(page) && Toast::current(page)->text() == QStringLiteral("提示词已保存"));
        tap("settingsEntryStyle");
        // The toast stops being the current one at once, but its widget may last a little longer,
        // so the next check polls.
        QVERIFY(!Toast::current(page));
        QTRY_VERIFY(!window->findChild<Toast *>());
    }

    void theBackArrowClosesThePage()
    {
        QCOMPARE(nav->depth(), 1);
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("settingsBack")), Qt::LeftButton);
        // The depth drops during the click, while the page itself is destroyed later and has to be
        // waited for.
        QCOMPARE(nav->depth(), 0);
        QTRY_VERIFY(!page);
    }
};

QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
