/*
 * Drives the API settings panel through its own widgets and checks the result where it lands: the
 * fields and toasts a user sees, the configuration, the preferences and secret stores, the log,
 * the console and the requests reaching the rig's server. A test first puts roles into the
 * configuration, then opens the panel, which takes its values from there, then types, chooses or
 * clicks save. Saving finishes later than the click, so its outcome is awaited with the QTRY
 * macros. Widgets are found by object name, so those names are part of what the tests depend on.
 */
#include "platform/preferences.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/navigator_window.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_manager.h"
#include "services/generation/providers/base_provider.h"
#include "services/generation/secret_store.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "views/kit/busy_button.h"
#include "views/kit/plain_label.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/settings/api_settings_panel.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace orv;

namespace {

// Compares colours channel by channel with a tolerance of 16, so that slightly blended pixels of a
// drawn mark still count. Against a red of 0x66 (102), 118 matches and 119 does not.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16 &&
           std::abs(a.blue() - b.blue()) <= 16;
}

} // namespace

// Each test and each data row gets its own rig and panel through init and cleanup. The helpers
// before the slots are plain members, so Qt Test does not run them as tests.
class TestApiSettingsPanel : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Owns the panel, as its parent or as the panel itself, and refers to the rig's context
    // through it, so it has to go before the rig.
    std::unique_ptr<QWidget> window;
    // Not owned here. It dangles once cleanup has deleted the window, until the next test makes a
    // panel.
    ApiSettingsPanel *panel = nullptr;

    AppContext &context() { return rig->context(); }
    ApiConfigManager &config() { return context().apiConfig(); }

    // Changes part of one role's configuration: the callback edits a copy and the whole copy is
    // handed back, so fields it leaves alone keep their values. The auto parameter lets each
    // caller pass its own lambda.
    void setRole(ApiRole role, auto change)
    {
        RoleConfig c = config().config(role);
        change(c);
        config().setConfig(role, c);
    }
    // Builds the panel in a shown window and waits until all tabs exist. Roles have to be set up
    // before this call, because the panel fills its fields from the configuration as it opens.
    void open()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        panel = new ApiSettingsPanel(context());
        // Adding the panel to the layout makes the window its parent, which is what deletes it in
        // cleanup.
        layout->addWidget(panel);
        window->resize(1000, 760);
        window->show();
        // A failed QVERIFY returns from this helper only. The calling test is marked as failed but
        // carries on, and find then stops the program if it needs a widget that was not made.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The hidden tabs are made right after the first frame.
        QTRY_VERIFY(panel->findChild<QLineEdit *>(QStringLiteral("videoApiKey")));
    }
    // Never returns null: a missing name ends the whole test program with that name in the
    // message, so callers use the result without checking it.
    template <typename T> T *find(const QString &name)
    {
        T *w = panel->findChild<T *>(name);
        if (!w)
            qFatal("no widget %s", qPrintable(name));
        return w;
    }
    QLineEdit *field(const char *name) { return find<QLineEdit>(QLatin1String(name)); }
    // The rows listed (not hidden by the search).
    QStringList rows(const char *list)
    {
        QStringList out;
        auto *w = find<QListWidget>(QLatin1String(list));
        for (int i = 0; i < w->count(); ++i) {
            if (!w->isRowHidden(i))
                out << w->item(i)->text();
        }
        return out;
    }
    // The listed rows marked as the current model.
    QStringList marked(const char *list)
    {
        QStringList out;
        auto *w = find<QListWidget>(QLatin1String(list));
        // The current model's row is recognised by its accessible description, which is empty on
        // the other rows. A current model hidden by the search is left out, so an empty result
        // does not by itself mean that nothing is chosen.
        for (int i = 0; i < w->count(); ++i) {
            if (!w->isRowHidden(i) && !w->item(i)->data(Qt::AccessibleDescriptionRole).toString().isEmpty())
                out << w->item(i)->text();
        }
        return out;
    }
    // Each row of a list with the icon it shows: a remade row or icon has another identity.
    QList<QPair<QListWidgetItem *, qint64>> drawnRows(const char *list)
    {
        QList<QPair<QListWidgetItem *, qint64>> out;
        auto *w = find<QListWidget>(QLatin1String(list));
        // Hidden rows are included on purpose: filtering may hide a row but must not remake it.
        // The item pointer changes when a row is remade, the cache key when its icon is.
        for (int i = 0; i < w->count(); ++i)
            out.append({w->item(i), w->item(i)->icon().cacheKey()});
        return out;
    }
    QString currentModel(const char *label) { return find<PlainLabel>(QLatin1String(label))->text(); }
    // Picks a provider as a user would. The activated signal is emitted directly, since changing
    // the index from code does not emit it; this also allows choosing the entry that is already
    // current. The box's own index is not moved here, so any later move is the panel's doing.
    void choose(const char *combo, const QString &id)
    {
        auto *box = find<QComboBox>(QLatin1String(combo));
        Q_EMIT box->activated(box->findData(id));
    }
    // Goes through a real click, so a disabled button ignores it just as it would for a user.
    void save() { QTest::mouseClick(find<BusyButton>(QStringLiteral("saveApiConfig")), Qt::LeftButton); }
    // Empty while no toast is shown, which lets QTRY_COMPARE poll it before the toast appears.
    QString toastText() { return Toast::current(panel) ? Toast::current(panel)->text() : QString(); }
    QStringList logLines() { return rig->logLines(); }
    QString url(const char *path) { return rig->server().baseUrl() + QLatin1String(path); }

private Q_SLOTS:
    // Fusion draws the same on each platform, so the pixel checks on the drop-down do not depend
    // on the desktop's style.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }
    // Runs before each test function and again for each data row. The theme is applied to the
    // application object, which outlives the rig, so it is set anew from the new context.
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        applyTheme(*qApp, context().theme().colors());
    }
    void cleanup()
    {
        // The panel holds on to the rig's context, so the window is deleted first; the other order
        // would leave it with a dead context.
        window.reset();
        rig.reset();
    }

    // Empty stored values are shown as defaults, while a stored model that the list does not know
    // is kept. Saving then writes exactly what was shown.
    void loadsTheConfigurationWithDefaultsForEmptyValues()
    {
        setRole(ApiRole::llm, [](RoleConfig &c) {
            c.baseUrl.clear();
            c.model.clear();
        });
        setRole(ApiRole::video, [](RoleConfig &c) { c.model = QStringLiteral("sora-legacy-x"); });
        // Made before open, because the lines checked below are written while the panel loads.
        test::ConsoleCapture console;
        open();
        ORV_VERIFY_ACCESSIBLE(panel);
        QCOMPARE(field("llmBaseUrl")->text(), QString::fromLatin1(settings::kGeeknowDefaultBaseUrl));
        QCOMPARE(currentModel("llmCurrentModel"), QStringLiteral("当前选择: gpt-4o"));
        QCOMPARE(marked("llmModelList"), QStringList{QStringLiteral("gpt-4o")});
        // A stored model outside the list stays current, with no row marked.
        QCOMPARE(currentModel("videoCurrentModel"), QStringLiteral("当前选择: sora-legacy-x"));
        QVERIFY(marked("videoModelList").isEmpty());
        QCOMPARE(field("imageApiKey")->text(), QStringLiteral("sk-test"));
        const int at = int(console.lines().indexOf(QStringLiteral("📋 [ApiSettingsPanel] 配置加载完成")));
        // Without this check a missing line would give -1, and the comparison below would look at
        // the first three console lines instead of failing here.
        QVERIFY(at >= 0);
        QCOMPARE(console.lines().mid(at + 1, 3), (QStringList{QStringLiteral("   - LLM Provider: geeknow"),
                                                              QStringLiteral("   - Image Provider: geeknow"),
                                                              QStringLiteral("   - Video Provider: geeknow")}));

        // Saving stores the shown default and the kept model unchanged.
        save();
        QTRY_COMPARE(toastText(), QStringLiteral("API 配置已保存"));
        // The address was cleared above, so a default found here can only have come from the save.
        QCOMPARE(config().llmBaseUrl(), QString::fromLatin1(settings::kGeeknowDefaultBaseUrl));
        QCOMPARE(config().videoModel(), QStringLiteral("sora-legacy-x"));
        QCOMPARE(settings::videoModel.get(context().preferences()), QStringLiteral("sora-legacy-x"));
    }

    // The second row empties the image key before the language model address, yet expects the
    // address to be named first: the message follows the order of the fields, not the order of
    // emptying.
    void missingFieldsAreNamedInOrangeAndNothingIsStored_data()
    {
        QTest::addColumn<QStringList>("emptied");
        QTest::addColumn<QString>("names");
        QTest::newRow("video key") << QStringList{QStringLiteral("videoApiKey")} << QStringLiteral("视频 API Key");
        QTest::newRow("in field order") << QStringList{QStringLiteral("imageApiKey"), QStringLiteral("llmBaseUrl")}
                                        << QStringLiteral("LLM Base URL, 图片 API Key");
    }
    void missingFieldsAreNamedInOrangeAndNothingIsStored()
    {
        QFETCH(QStringList, emptied);
        QFETCH(QString, names);
        open();
        // A valid edit next to the missing one. It must not reach the configuration, which shows
        // that an incomplete form is refused as a whole, not field by field.
        field("llmApiKey")->setText(QStringLiteral("sk-typed-but-unsaved"));
        for (const QString &name : emptied)
            find<QLineEdit>(name)->clear();
        save();
        QTRY_VERIFY(Toast::current(panel));
        QCOMPARE(toastText(), QStringLiteral("以下配置缺失: ") + names);
        QCOMPARE(Toast::current(panel)->background(), QColor(0xFF, 0x98, 0x00));
        QVERIFY(logLines().contains(QStringLiteral("WARN API配置不完整 | 缺少: ") + names));
        QCOMPARE(config().llmApiKey(), QStringLiteral("sk-test"));
        QVERIFY(!logLines().join('\n').contains(QStringLiteral("API配置已保存")));
        // The working copy stays for a second try.
        QCOMPARE(field("llmApiKey")->text(), QStringLiteral("sk-typed-but-unsaved"));
    }

    // Nothing is trimmed: a key of three spaces counts as filled in, and an address keeps its
    // outer spaces. The key is looked up in the secret store, the address in the preferences.
    void keysAndAddressesAreStoredAsTyped()
    {
        open();
        field("llmApiKey")->setText(QStringLiteral("   "));
        field("imageBaseUrl")->setText(QStringLiteral(" ") + url("/v1") + QStringLiteral(" "));
        save();
        QTRY_COMPARE(toastText(), QStringLiteral("API 配置已保存"));
        QCOMPARE(config().llmApiKey(), QStringLiteral("   "));
        QCOMPARE(config().imageBaseUrl(), QStringLiteral(" ") + url("/v1") + QStringLiteral(" "));
        // The cast is unchecked and relies on the rig using the in-memory store. Reading its
        // values directly shows what was stored, apart from the configuration's own copy.
        auto &secrets = static_cast<MemorySecretStore &>(context().secrets());
        QCOMPARE(secrets.values().value(QString(settings::llmApiKey)), QStringLiteral("   "));
        QCOMPARE(settings::imageBaseUrl.get(context().preferences()), config().imageBaseUrl());
    }

    void aSaveBeforeTheHiddenTabsAreMadeKeepsTheirValues()
    {
        // Not shown yet, so only the first tab exists; the save must still store what was loaded.
        setRole(ApiRole::video, [](RoleConfig &c) { c.model = QStringLiteral("kling-v1"); });
        panel = new ApiSettingsPanel(context());
        // The panel is its own window here and is never shown, so the first frame that would make
        // the other tabs does not come. Handing it to the window pointer lets cleanup delete it.
        window.reset(panel);
        // Confirms the starting point: with the video key field present, the rest would not test a
        // save without that tab.
        QVERIFY(!panel->findChild<QLineEdit *>(QStringLiteral("videoApiKey")));
        const RoleConfig video = config().config(ApiRole::video);
        save();
        QTRY_COMPARE(toastText(), QStringLiteral("API 配置已保存"));
        QCOMPARE(config().config(ApiRole::video).apiKey, video.apiKey);
        QCOMPARE(config().config(ApiRole::video).baseUrl, video.baseUrl);
        QCOMPARE(config().config(ApiRole::video).model, QStringLiteral("kling-v1"));
    }

    // The rows cover a switch that leaves the address alone, one that replaces it with the
    // provider's default, and choosing the current provider again, which must leave no toast, log
    // entry or console line.
    void providerChangeIsStoredAtOnce_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("shownUrl"); // after the choice; "typed" for the typed one
        QTest::addColumn<QString>("message");  // empty: no change at all
        QTest::newRow("custom keeps the typed address")
            << QStringLiteral("geeknow") << QStringLiteral("custom") << QStringLiteral("typed")
            << QStringLiteral("视频 服务已切换到 Custom/Other");
        QTest::newRow("geeknow resets it")
            << QStringLiteral("custom") << QStringLiteral("geeknow")
            << QString::fromLatin1(settings::kGeeknowDefaultBaseUrl) << QStringLiteral("视频 服务已切换到 GeekNow");
        QTest::newRow("the current one does nothing")
            << QStringLiteral("custom") << QStringLiteral("custom") << QStringLiteral("typed") << QString();
    }
    void providerChangeIsStoredAtOnce()
    {
        QFETCH(QString, before);
        QFETCH(QString, chosen);
        QFETCH(QString, shownUrl);
        QFETCH(QString, message);
        setRole(ApiRole::video, [&](RoleConfig &c) { c.provider = before; });
        open();
        const QString typed = QStringLiteral("http://127.0.0.1:9/typed/v1");
        field("videoBaseUrl")->setText(typed);
        field("videoApiKey")->setText(QStringLiteral("sk-unsaved"));
        // Counted after open, as loading may log too. The row without a change compares against
        // this number.
        const qsizetype logsBefore = context().log().logs().size();
        test::ConsoleCapture console;
        choose("videoProvider", chosen);

        // The word typed in the column stands for the address entered above; other values are
        // compared as they are.
        QCOMPARE(field("videoBaseUrl")->text(), shownUrl == QLatin1String("typed") ? typed : shownUrl);
        QCOMPARE(config().selectedVideoProvider(), chosen);
        if (message.isEmpty()) {
            QVERIFY(!Toast::current(panel));
            QCOMPARE(context().log().logs().size(), logsBefore);
            QVERIFY(console.lines().isEmpty());
            return;
        }
        // Read without waiting: the toast, the log entry and the console line are there as soon as
        // the choice returns, and only the store is awaited.
        QCOMPARE(toastText(), message);
        QCOMPARE(Toast::current(panel)->background(), context().theme().colors().secondary);
        QCOMPARE(Toast::current(panel)->duration(), std::chrono::milliseconds(2000));
        QCOMPARE(logLines().last(), QStringLiteral("INFO 供应商已切换 | video -> ") + chosen);
        QVERIFY(console.lines().contains(QStringLiteral("🔄 [ApiSettingsPanel] 切换 video 供应商: ") + chosen));
        // Stored at once; the unsaved key and address are not.
        QTRY_COMPARE(settings::selectedVideoProvider.get(context().preferences()), chosen);
        // The next checks are about writes that must not happen, so they come after the provider
        // has been stored and the rig has settled. Checked earlier, they could pass before a wrong
        // write arrived.
        rig->settle();
        QCOMPARE(config().videoApiKey(), QStringLiteral("sk-test"));
        QCOMPARE(settings::videoBaseUrl.get(context().preferences()), url("/v1"));
        // The drop-down marks the new current provider.
        auto *box = find<QComboBox>(QStringLiteral("videoProvider"));
        QCOMPARE(box->currentData().toString(), chosen);
        // The current provider is marked by a bold font on its entry, so the mark has to move
        // along with the choice.
        QVERIFY(box->itemData(box->currentIndex(), Qt::FontRole).value<QFont>().bold());
    }

    // A custom language model provider cannot be set up, which leaves two of three roles. With
    // geeknow for each role the summary counts three.
    void saveSetsUpEveryRoleOnItsOwn_data()
    {
        QTest::addColumn<QString>("llmProvider");
        QTest::addColumn<QString>("summary");
        QTest::newRow("custom language model")
            << QStringLiteral("custom") << QStringLiteral("⚠️ [ApiSettingsPanel] ApiManager 已更新 (2/3 Providers)");
        QTest::newRow("all geeknow") << QStringLiteral("geeknow")
                                     << QStringLiteral("✅ [ApiSettingsPanel] ApiManager 已更新 (3/3 Providers)");
    }
    // One role's failure must not stop the roles after it, nor the save itself: the toast still
    // reports success and the chosen provider is kept.
    void saveSetsUpEveryRoleOnItsOwn()
    {
        QFETCH(QString, llmProvider);
        QFETCH(QString, summary);
        setRole(ApiRole::llm, [&](RoleConfig &c) { c.provider = llmProvider; });
        open();
        const QString key = QStringLiteral("sk-renewed-42");
        for (const char *name : {"llmApiKey", "imageApiKey", "videoApiKey"})
            field(name)->setText(key);
        test::ConsoleCapture console;
        save();
        QTRY_COMPARE(toastText(), QStringLiteral("API 配置已保存"));
        QCOMPARE(Toast::current(panel)->background(), context().theme().colors().primary);
        QVERIFY(logLines().contains(QStringLiteral("INFO API配置已保存")));
        QVERIFY(console.lines().contains(summary));
        const bool failed = llmProvider == QLatin1String("custom");
        const QString failure = QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 更新 ApiManager 失败: ");
        QCOMPARE(console.contains(failure), failed);
        if (failed)
            QVERIFY(console.text().contains(
                QRegularExpression(QRegularExpression::escape(failure) + QStringLiteral(".*不支持的供应商: custom"))));
        QCOMPARE(console.contains(QStringLiteral("📍 [Stack Trace]: ")), failed);
        // This detail line is expected only when all three roles were set up; after a failure the
        // summary stands without it.
        QCOMPARE(console.lines().contains(QStringLiteral("   - Video: geeknow")), !failed);
        QCOMPARE(config().selectedLlmProvider(), llmProvider);

        // The roles after the failing one got their providers with the new key.
        QVERIFY(context().apiManager().imageProvider());
        QVERIFY(context().apiManager().videoProvider());
        QCOMPARE(bool(context().apiManager().llmProvider()), !failed);
        // Sends a real request through the manager, as the presence of a provider does not show
        // which key it uses. The authorization header the server received does.
        test::await(context().apiManager().createCharacter(url("/files/clip.mp4")));
        const auto registrations = rig->server().requestsTo(QStringLiteral("/sora/v1/characters"));
        QCOMPARE(registrations.size(), 1);
        QCOMPARE(registrations.first().header("authorization"), QByteArray("Bearer sk-renewed-42"));
        // Checked in the failing row as well, where the error text and the stack trace are printed
        // too.
        QVERIFY(!console.text().contains(key));
    }

    // Takes one key through a refused save, a provider switch and a completed save whose language
    // model provider fails to set up, then looks for it in the toasts, console, log and data
    // files.
    void aKeyLeavesNoTrace()
    {
        open();
        const QString planted = QStringLiteral("sk-planted-9d1e");
        for (const char *name : {"llmApiKey", "imageApiKey", "videoApiKey"})
            field(name)->setText(planted);
        // An empty address makes the first save end in the missing-fields message while the
        // planted keys sit in the form.
        field("videoBaseUrl")->clear();
        test::ConsoleCapture console;
        // Each toast's text is collected as it comes, since only the current one can be read
        // afterwards.
        QStringList toasts;
        save();
        QTRY_VERIFY(Toast::current(panel));
        toasts << toastText();
        field("videoBaseUrl")->setText(url("/v1"));
        choose("llmProvider", QStringLiteral("custom"));
        toasts << toastText();
        save();
        QTRY_COMPARE(toastText(), QStringLiteral("API 配置已保存"));
        toasts << toastText();
        rig->settle();
        QVERIFY(!toasts.join('\n').contains(planted));
        QVERIFY(!console.text().contains(planted));
        QVERIFY(!logLines().join('\n').contains(planted));
        for (const LogEntry &e : context().log().logs())
            QVERIFY(!e.toJson().contains(planted.toUtf8()));
        // Shows that the key did arrive in the configuration. Without this, the searches above
        // would also pass if the save had dropped it.
        QCOMPARE(config().videoApiKey(), planted);
        // Waiting writes are flushed first, so that the files read below hold what the save
        // produced.
        test::await(context().preferences().flush());
        QByteArray stored;
        // All files of the folder are read as raw bytes, not only the preferences database, so a
        // key in a side file such as a journal would be found too.
        const QString folder = context().dataFolder();
        for (const QString &name : QDir(folder).entryList(QDir::Files)) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            stored += file.readAll();
        }
        // Guards the next check: the setting's name must be in the bytes, or the search for the
        // key might have looked through files holding no settings at all.
        QVERIFY(stored.contains("video_base_url"));
        QVERIFY(!stored.contains(planted.toUtf8()));
    }

    // Writes are refused only after the panel is open, so the loading works and the save is what
    // fails. The toast has to carry the store's reason but not the key, and the button must be
    // usable again.
    void aRefusedWriteIsShownAsAFailure()
    {
        open();
        test::refuseWrites(context().dataFolder() + QStringLiteral("/preferences.sqlite"));
        field("llmApiKey")->setText(QStringLiteral("sk-never-stored"));
        save();
        QTRY_VERIFY(toastText().startsWith(QStringLiteral("保存失败: ")));
        QVERIFY2(toastText().contains(QStringLiteral("disk is full")), qPrintable(toastText()));
        QCOMPARE(Toast::current(panel)->background(), Toast::colorFor(ToastColor::red));
        QVERIFY(!logLines().join('\n').contains(QStringLiteral("API配置已保存")));
        QVERIFY(!toastText().contains(QStringLiteral("sk-never-stored")));
        QVERIFY(!find<BusyButton>(QStringLiteral("saveApiConfig"))->isBusy());
    }

    // Busy is checked straight after the click, before events run again, so the state has to be
    // set within the click itself and not once the work begins.
    void saveButtonIsBusyWhileTheSaveRuns()
    {
        open();
        auto *button = find<BusyButton>(QStringLiteral("saveApiConfig"));
        save();
        QVERIFY(button->isBusy());
        QVERIFY(!button->isEnabled());
        save(); // refused while busy
        QTRY_VERIFY(!button->isBusy());
        rig->settle();
        // Two clicks, one entry: a second save started in spite of the busy state would log the
        // same line again.
        QCOMPARE(logLines().count(QStringLiteral("INFO API配置已保存")), 1);
    }

    void theEyeShowsOneRolesKey()
    {
        open();
        auto *eye = find<QToolButton>(QStringLiteral("llmShowKey"));
        QCOMPARE(field("llmApiKey")->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->toolTip(), QStringLiteral("显示 API Key"));
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(field("llmApiKey")->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->toolTip(), QStringLiteral("隐藏 API Key"));
        QCOMPARE(field("imageApiKey")->echoMode(), QLineEdit::Password);
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(field("llmApiKey")->echoMode(), QLineEdit::Password);
    }

    // Typing capitals finds the lower-case names, so the filter ignores case. The other lists stay
    // whole, and the first filter is still in place after switching tabs.
    void eachRoleSearchesItsOwnList()
    {
        open();
        QTest::keyClicks(field("llmModelSearch"), QStringLiteral("GPT"));
        QCOMPARE(rows("llmModelList"),
                 (QStringList{QStringLiteral("gpt-4o"), QStringLiteral("gpt-4o-mini"), QStringLiteral("gpt-4-turbo"),
                              QStringLiteral("gpt-4"), QStringLiteral("gpt-3.5-turbo")}));
        QCOMPARE(rows("imageModelList"), ApiSettingsPanel::modelsOf(ApiRole::image));
        QCOMPARE(rows("videoModelList").size(), 9);
        // Tab 2 is the video role. It has to be the current tab before the row click below, as the
        // click needs a laid out, visible list.
        find<QTabBar>(QStringLiteral("apiRoleTabs"))->setCurrentIndex(2);
        QVERIFY(field("videoModelSearch")->text().isEmpty());
        QTest::keyClicks(field("videoModelSearch"), QStringLiteral("kling"));
        QCOMPARE(rows("videoModelList"), (QStringList{QStringLiteral("kling-v1"), QStringLiteral("kling-v1-5")}));
        QCOMPARE(rows("llmModelList").size(), 5);

        // A row click chooses; a search that matches nothing keeps the choice.
        auto *list = find<QListWidget>(QStringLiteral("videoModelList"));
        // Taking value(0) gives null for an empty result, so a missing model fails the check below
        // instead of reading past the list.
        QListWidgetItem *second = list->findItems(QStringLiteral("kling-v1-5"), Qt::MatchExactly).value(0);
        QVERIFY(second);
        // Item rectangles are in the viewport's coordinates, so the click goes to the viewport and
        // not to the list widget around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(second).center());
        QCOMPARE(currentModel("videoCurrentModel"), QStringLiteral("当前选择: kling-v1-5"));
        QCOMPARE(marked("videoModelList"), QStringList{QStringLiteral("kling-v1-5")});
        field("videoModelSearch")->setText(QStringLiteral("nothing-like-this"));
        QVERIFY(rows("videoModelList").isEmpty());
        // The label is asked because marked skips hidden rows and would be empty here even though
        // the choice is kept.
        QCOMPARE(currentModel("videoCurrentModel"), QStringLiteral("当前选择: kling-v1-5"));
    }

    void aKeystrokeRedrawsOnlyTheListItFilters()
    {
        open();
        const auto llm = drawnRows("llmModelList");
        const auto image = drawnRows("imageModelList");
        const auto video = drawnRows("videoModelList");
        QTest::keyClicks(field("llmModelSearch"), QStringLiteral("gpt"));
        QCOMPARE(rows("llmModelList").size(), 5);
        // The other roles are not touched; the searched list hides rows, made once with their icons.
        QCOMPARE(drawnRows("imageModelList"), image);
        QCOMPARE(drawnRows("videoModelList"), video);
        // Still the full list with the same items and icons, although only five rows are visible:
        // the filter hid rows without remaking them.
        QCOMPARE(drawnRows("llmModelList"), llm);
        field("llmModelSearch")->clear();
        QCOMPARE(drawnRows("llmModelList"), llm);
    }

    // The two roles have marks of different colours. The video one equals the theme's highlight,
    // where a highlighted row could swallow the mark.
    void theCheckStaysVisibleOnTheHighlightedRow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("combo");
        QTest::newRow("llm") << 0 << QStringLiteral("llmProvider");
        QTest::newRow("video") << 2 << QStringLiteral("videoProvider"); // the theme's highlight colour
    }
    void theCheckStaysVisibleOnTheHighlightedRow()
    {
        QFETCH(int, tab);
        QFETCH(QString, combo);
        open();
        find<QTabBar>(QStringLiteral("apiRoleTabs"))->setCurrentIndex(tab);
        auto *box = find<QComboBox>(combo);
        const QColor mark = tab == 0 ? QColor(0x66, 0x7E, 0xEA) : context().theme().colors().secondary;
        box->showPopup();
        QAbstractItemView *list = box->view();
        QTRY_VERIFY(list->isVisible());
        // The pointer rests on the current provider's row.
        const QRect row = list->visualRect(list->model()->index(box->currentIndex(), 0)) & list->viewport()->rect();
        QTest::mouseMove(list->viewport(), row.center());
        // Waits until the hover has made the row current, so that the picture is taken with its
        // highlight drawn.
        QTRY_COMPARE(list->currentIndex().row(), box->currentIndex());
        const QImage image = list->viewport()->grab().toImage();
        test::saveShot(image, QStringLiteral("api_provider_popup_") + QTest::currentDataTag());
        // Widget positions are in logical pixels, the picture in device pixels. At a ratio of 2
        // the point (10, 5) is read at (20, 10).
        const qreal dpr = image.devicePixelRatio();
        // Sampled near the right edge, away from the mark at the left, to get the bare row colour.
        // If that colour were close to the mark's, the count below would take background for mark.
        const QColor background = image.pixelColor(QPoint(row.right() - 4, row.center().y()) * dpr);
        QVERIFY2(!near(background, mark), qPrintable(background.name()));
        int markPixels = 0;
        // Looks at the first 40 columns of the row, one sample per logical pixel whatever the
        // screen's ratio. A row 24 pixels high gives 960 samples, of which at least 20 must have
        // the mark's colour.
        for (int x = row.left(); x < row.left() + 40; ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y)
                markPixels += near(image.pixelColor(QPoint(x, y) * dpr), mark) ? 1 : 0;
        }
        QVERIFY2(markPixels >= 20, qPrintable(QString::number(markPixels)));
        box->hidePopup();
    }

    // The rig's key, sk-test, has seven characters, hence seven bullets (U+2022).
    void keysAreMaskedWithBulletsAndTheDropDownIsLabelled()
    {
        open();
        QCOMPARE(field("llmApiKey")->displayText(), QString(7, QChar(0x2022)));
        // Qt names a drop-down by its choice on Linux; its label comes as a relation.
        QAccessibleInterface *box =
            QAccessible::queryAccessibleInterface(find<QComboBox>(QStringLiteral("videoProvider")));
        // Asks for the objects that label the box. There must be exactly one, and its name is what
        // tells a screen reader which role the drop-down belongs to.
        const auto labels = box->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), QStringLiteral("视频 API 服务商"));
        QCOMPARE(box->text(QAccessible::Value), QStringLiteral("GeekNow"));
    }
};

QTEST_MAIN(TestApiSettingsPanel)
#include "test_api_settings_panel.moc"
