/*
 * Tests WorkspaceState and PromptStore against a real preferences database, a new one for each
 * test run. The usual path is to change the object, wait for its write, and then compare three
 * views: what the object returns, what the open preferences hold and what the console logged.
 * Character lists are written later from the event loop, while template changes are awaited and
 * report failure to the caller. Unreadable stored text must survive under a backup key, and
 * refused writes must leave both the stored text and the listed templates as they were.
 */
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/sqlite_db.h"
#include "services/workspace/prompt_store.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace orv;

namespace {
// The "extra" key stands for a field the workspace does not know; a later check that it comes back
// after a save and load shows that records are kept whole.
Json character(const char *name)
{
    return Json{{"name", name}, {"imagePrompt", "p"}, {"imageUrl", nullptr}, {"characterCode", nullptr}, {"extra", 3}};
}

// Matches by prefix because the rest of the backup key is not fixed. Without a backup the result
// is an empty string, so comparing it with the broken text fails as it should.
QString backupOf(const Preferences &prefs, const QString &key)
{
    for (const QString &k : prefs.keys()) {
        if (k.startsWith(key + QStringLiteral("_unreadable_")))
            return prefs.getString(k).value_or(QString());
    }
    return {};
}
} // namespace

class TestWorkspacePrompts : public QObject {
    Q_OBJECT
    test::TestEnv env;
    // Held by pointer so that a test can close the database and open it again from disk halfway
    // through.
    std::unique_ptr<Preferences> prefs;
    QString prefsPath;
    // Qt Test uses one object for all test functions, so this number keeps growing and gives each
    // run its own folder: p1, p2 and so on.
    int counter = 0;

    // A missing key and a stored empty string look the same here; use contains() where the
    // difference matters.
    QString stored(const QString &key) const { return prefs->getString(key).value_or(QString()); }

private Q_SLOTS:
    void init()
    {
        // Runs before each test function and before each data row, so the three rows of the
        // refused-write test do not share a database either.
        prefsPath = env.makeDir(QStringLiteral("p%1").arg(++counter)) + QStringLiteral("/p.sqlite");
        prefs = std::make_unique<Preferences>(prefsPath);
    }
    void cleanup() { prefs.reset(); }

    void charactersAreStoredAfterEachChangeAndOnlyThey()
    {
        test::ConsoleCapture console;
        {
            // The inner scope destroys this state before a second one loads, so what the second
            // one shows can only have come from the preferences.
            WorkspaceState ws(*prefs);
            QSignalSpy spy(&ws, &WorkspaceState::changed);
            ws.addCharacter(character("x"));
            ws.clearCharacters();
            for (const char *n : {"a", "b", "c"})
                ws.addCharacter(character(n));
            ws.setScript(QStringLiteral("剧本"));
            ws.addScene(Json{{"imagePrompt", ""}, {"imageUrl", nullptr}});
            ws.addProp(Json{{"imagePrompt", ""}, {"imageUrl", nullptr}});
            // A plain field, so setting it emits nothing. The eight signals are five character
            // changes (add, clear, three adds) plus the script, the scene and the prop.
            ws.imageSizeIndex = 2;
            QCOMPARE(spy.count(), 8);
            QVERIFY(!prefs->contains(QStringLiteral("workspace_characters"))); // deferred, not yet written

            spy.clear();
            // With three characters the valid indexes are 0 to 2, and with one scene only 0. Calls
            // outside the range must be ignored without a signal, since a signal would announce a
            // change that never happened.
            ws.updateCharacter(-1, character("no"));
            ws.updateCharacter(3, character("no"));
            ws.removeCharacter(3);
            ws.updateScene(1, Json::object());
            ws.updateProp(-1, Json::object());
            QCOMPARE(spy.count(), 0);

            // One write per change, each of the list as it is when the write starts.
            QTRY_COMPARE(console.lines().filter(QStringLiteral("[WorkspaceState] 已保存 3 个角色")).size(), 5);
            // The wait above ends as soon as five lines have appeared. Settling gives a surplus
            // write time to show up, and the shorter filter below also catches a save with another
            // number of characters.
            test::settle();
            QCOMPARE(console.lines().filter(QStringLiteral("[WorkspaceState] 已保存")).size(), 5);
            const Json saved = parseJson(stored(QStringLiteral("workspace_characters")).toUtf8());
            QCOMPARE(saved.size(), size_t(3));
            QVERIFY(saved[2] == character("c"));
        }
        WorkspaceState again(*prefs);
        test::await(again.loadCharacters());
        QCOMPARE(again.characters().size(), 3);
        QVERIFY(again.characters()[0]["extra"] == Json(3));
        // Script, scene and prop were set on the first state but are not persisted, and the size
        // index set to 2 is back at its default of 0.
        QVERIFY(again.script().isEmpty());
        QVERIFY(again.scenes().isEmpty() && again.props().isEmpty());
        QCOMPARE(again.imageSizeIndex, 0);
        QCOMPARE(again.videoDurationIndex, 1);
        QVERIFY(console.contains(QStringLiteral("[WorkspaceState] 已加载 3 个角色")));
    }

    void flushWritesPendingCharactersAtOnce()
    {
        WorkspaceState ws(*prefs);
        ws.addCharacter(character("a"));
        ws.updateCharacter(0, character("b"));
        // No event loop runs between this call and the read below, so the write must be finished
        // when the call returns.
        ws.flushPendingWrites();
        QVERIFY(parseJson(stored(QStringLiteral("workspace_characters")).toUtf8())[0] == character("b"));
        test::settle(); // the deferred writes find nothing left to do
        QCOMPARE(parseJson(stored(QStringLiteral("workspace_characters")).toUtf8()).size(), size_t(1));
    }

    void unreadableCharactersAreKeptAside()
    {
        // JSON cut off in the middle: it cannot be parsed, and the backup must hold exactly this
        // text.
        test::await(prefs->setString(QStringLiteral("workspace_characters"), QStringLiteral("[{\"name\":")));
        test::ConsoleCapture console;
        WorkspaceState ws(*prefs);
        test::await(ws.loadCharacters());
        QVERIFY(ws.characters().isEmpty());
        QVERIFY(console.contains(QStringLiteral("[WorkspaceState] 加载角色失败: ")));
        QCOMPARE(backupOf(*prefs, QStringLiteral("workspace_characters")), QStringLiteral("[{\"name\":"));
    }

    void builtInTemplatesWhenNothingIsStored()
    {
        PromptStore store(*prefs);
        QSignalSpy spy(&store, &PromptStore::changed);
        test::await(store.initialize());
        // The second call must find the store initialized and do nothing, hence a single changed
        // signal.
        test::await(store.initialize());
        QCOMPARE(spy.count(), 1);
        for (PromptCategory c : allPromptCategories()) {
            const auto list = store.getTemplates(c);
            QCOMPARE(list.size(), 1);
            QCOMPARE(list[0].id, promptCategoryId(c) + QStringLiteral("_default_1"));
            QVERIFY(!list[0].updatedAtMicros);
        }
        QCOMPARE(store.getTemplates(PromptCategory::script)[0].name, QStringLiteral("标准剧本模板"));
        QVERIFY(store.getTemplates(PromptCategory::video)[0].content.endsWith(QStringLiteral("生成对应的视频")));
        const Json saved = parseJson(stored(QStringLiteral("prompt_templates_v2")).toUtf8());
        QStringList keys;
        // Collects the keys in stored order. The expected list is not alphabetical, so a JSON type
        // that sorts its keys would fail here.
        for (auto it = saved.begin(); it != saved.end(); ++it)
            keys << toQ(it.key());
        QCOMPARE(keys, (QStringList{"script", "character", "storyboard", "image", "video"}));
        QCOMPARE(toQ(saved["image"][0]["categoryId"].get<std::string>()), QStringLiteral("image"));
        // A template that was never edited is written with an explicit null, not with the key left
        // out.
        QVERIFY(saved["image"][0]["updatedAt"].is_null());
    }

    void builtInTemplatesAreWrittenAgainAfterAFailedWrite()
    {
        // Another connection makes the store refuse the templates' key for a while.
        SqliteDb other;
        // The trigger names a single key, so writes to other keys still succeed. It lives in the
        // database file and therefore also binds the connection held by prefs.
        other.open(prefsPath);
        other.exec("CREATE TRIGGER refuse BEFORE INSERT ON prefs WHEN NEW.key = 'prompt_templates_v2' "
                   "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        PromptStore store(*prefs);
        test::ConsoleCapture console;
        test::await(store.initialize());
        // The failure is logged and not thrown, so the await above returns normally. The flag
        // stays false, and that lets the next initialize() try the write again.
        QVERIFY(!store.isInitialized());
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 初始化提示词模板失败: ")));
        QCOMPARE(store.getTemplates(PromptCategory::script).size(), 1); // usable meanwhile

        other.exec("DROP TRIGGER refuse");
        other.close();
        test::await(store.initialize());
        QVERIFY(store.isInitialized());
        // The store above was built on the object destroyed here, so it must not be used from this
        // point on.
        prefs.reset(); // reopened from disk
        prefs = std::make_unique<Preferences>(prefsPath);
        const Json saved = parseJson(stored(QStringLiteral("prompt_templates_v2")).toUtf8());
        QCOMPARE(toQ(saved["script"][0]["name"].get<std::string>()), QStringLiteral("标准剧本模板"));
    }

    void olderMapIsConvertedOnce()
    {
        // Covers each way a key is mapped: "story", "video" and the unknown "other" all go to
        // script, "scene" goes to image, and the null "prop" adds nothing. Script therefore holds
        // A, B and D, in the order of the old map.
        const QString old =
            QStringLiteral(R"({"story":{"A":"a"},"video":{"B":"b"},"scene":{"C":"c"},"other":{"D":"d"},"prop":null})");
        test::await(prefs->setString(QStringLiteral("prompts"), old));
        PromptStore store(*prefs);
        test::await(store.initialize());
        const auto script = store.getTemplates(PromptCategory::script);
        QCOMPARE(script.size(), 3);
        QCOMPARE(script[0].name, QStringLiteral("A"));
        QCOMPARE(script[1].content, QStringLiteral("b"));
        QCOMPARE(script[2].name, QStringLiteral("D"));
        QVERIFY(QRegularExpression(QStringLiteral("^script_A_\\d{13}$")).match(script[0].id).hasMatch());
        QCOMPARE(store.getTemplates(PromptCategory::image).size(), 1);
        QCOMPARE(store.getTemplates(PromptCategory::image)[0].category, PromptCategory::image);
        // Categories that received nothing stay empty; the built-in templates are not mixed into
        // converted ones.
        QVERIFY(store.getTemplates(PromptCategory::character).isEmpty());
        QVERIFY(store.getTemplates(PromptCategory::video).isEmpty());
        // The conversion writes the new key and leaves the old one untouched.
        QCOMPARE(stored(QStringLiteral("prompts")), old);
        QCOMPARE(parseJson(stored(QStringLiteral("prompt_templates_v2")).toUtf8())["script"].size(), size_t(3));
    }

    void storedFormAndEdits()
    {
        // Spaced JSON tells an untouched stored text from a rewritten one.
        const QString text = QStringLiteral(
            R"({ "script": [ {"id":"s1","categoryId":"nope","name":"N","content":"C","createdAt":"2026-01-31T09:05:07.123","updatedAt":null} ] })");
        test::await(prefs->setString(QStringLiteral("prompt_templates_v2"), text));
        PromptStore store(*prefs);
        test::await(store.initialize());
        QCOMPARE(store.getTemplates(PromptCategory::script).size(), 1);
        QCOMPARE(store.getTemplates(PromptCategory::storyboard).size(), 0); // no built-ins added
        const PromptTemplate s1 = *store.getTemplateById(QStringLiteral("s1"), PromptCategory::script);
        // The record says "nope", but the key of the list it is stored under decides the category.
        QCOMPARE(s1.category, PromptCategory::script);
        QVERIFY(PromptTemplate::fromJson(s1.toJson()) == s1);
        QCOMPARE(stored(QStringLiteral("prompt_templates_v2")), text);

        QSignalSpy spy(&store, &PromptStore::changed);
        // An update for an unknown id must be a complete no-op: nothing emitted, nothing written,
        // nothing added.
        PromptTemplate stranger = s1.copyWith(QStringLiteral("x"));
        stranger.id = QStringLiteral("nope");
        test::await(store.updateTemplate(stranger));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(stored(QStringLiteral("prompt_templates_v2")), text);

        test::await(store.updateTemplate(s1.copyWith(QStringLiteral("新名"))));
        QCOMPARE(spy.count(), 1);
        const PromptTemplate edited = *store.getTemplateById(QStringLiteral("s1"), PromptCategory::script);
        QCOMPARE(edited.name, QStringLiteral("新名"));
        // An edit sets the update time and must carry the creation time over unchanged.
        QCOMPARE(edited.createdAtMicros, s1.createdAtMicros);
        QVERIFY(edited.updatedAtMicros.has_value());
        QVERIFY(!parseJson(stored(QStringLiteral("prompt_templates_v2")).toUtf8())["script"][0]["updatedAt"].is_null());

        // Unlike an update, deleting an unknown id still emits changed, so the count goes from 1
        // to 2.
        test::await(store.deleteTemplate(QStringLiteral("nope"), PromptCategory::video));
        QCOMPARE(spy.count(), 2);
        PromptTemplate added = s1;
        added.id = QStringLiteral("v1");
        added.category = PromptCategory::video;
        test::await(store.addTemplate(added));
        QCOMPARE(store.getTemplates(PromptCategory::video).size(), 1);
        // Removing the last template leaves "video" stored as an empty array; the key itself
        // stays.
        test::await(store.deleteTemplate(QStringLiteral("v1"), PromptCategory::video));
        QVERIFY(store.getTemplates(PromptCategory::video).isEmpty());
        QVERIFY(parseJson(stored(QStringLiteral("prompt_templates_v2")).toUtf8())["video"] == Json::array());
    }

    // The template page shows "保存成功" only when these return: a refused write must fail them.
    void aRefusedWriteFailsTheChangeAndNotifiesNobody_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("add") << QStringLiteral("add");
        QTest::newRow("update") << QStringLiteral("update");
        QTest::newRow("delete") << QStringLiteral("delete");
    }
    void aRefusedWriteFailsTheChangeAndNotifiesNobody()
    {
        QFETCH(QString, change);
        PromptStore store(*prefs);
        // Has to come before writes are refused, because the built-in templates must already be
        // stored for the later comparisons to mean anything.
        test::await(store.initialize());
        const PromptTemplate first = store.getTemplates(PromptCategory::script).first();
        const QString before = stored(QStringLiteral("prompt_templates_v2"));
        test::refuseWrites(prefsPath);
        QSignalSpy spy(&store, &PromptStore::changed);
        test::ConsoleCapture console;
        PromptTemplate other = first;
        other.id = QStringLiteral("script_2");
        // Not a coroutine itself: it only hands on the store's task. It is called inside the throw
        // check, so an exception counts whether it comes from the call or from the await.
        auto run = [&]() -> QCoro::Task<> {
            if (change == QLatin1String("add"))
                return store.addTemplate(other);
            if (change == QLatin1String("update"))
                return store.updateTemplate(first.copyWith(QStringLiteral("新名")));
            return store.deleteTemplate(first.id, PromptCategory::script);
        };
        const QList<PromptTemplate> listed = store.getTemplates(PromptCategory::script);
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(run()));
        QCOMPARE(spy.count(), 0);
        QVERIFY(console.contains(QStringLiteral("[PromptStore] 保存模板失败: ")));
        // Readers see what is stored, in the store and in the open preferences alike.
        QCOMPARE(store.getTemplates(PromptCategory::script), listed);
        QCOMPARE(stored(QStringLiteral("prompt_templates_v2")), before);
        // A second Preferences on the same path reads the file anew, which shows that the open
        // object and the disk agree.
        QCOMPARE(Preferences(prefsPath).getString(QStringLiteral("prompt_templates_v2")).value_or(QString()), before);
    }

    void unreadableTemplatesAreKeptAsideThenReplaced()
    {
        // Valid JSON with a number where the id should be text. A wrong type counts as unreadable
        // just as broken syntax does.
        const QString bad = QStringLiteral(R"({"script":[{"id":1}]})");
        test::await(prefs->setString(QStringLiteral("prompt_templates_v2"), bad));
        test::ConsoleCapture console;
        PromptStore store(*prefs);
        test::await(store.initialize());
        QVERIFY(console.contains(QStringLiteral("[PromptStore] 加载模板失败: ")));
        QCOMPARE(store.getTemplates(PromptCategory::character).size(), 1);
        QCOMPARE(backupOf(*prefs, QStringLiteral("prompt_templates_v2")), bad);
        // Once the backup exists, the main key is overwritten, so the next start finds readable
        // templates.
        QVERIFY(stored(QStringLiteral("prompt_templates_v2")) != bad);
    }
};

// Creates a QCoreApplication without a GUI; the deferred writes and awaited tasks above need its
// event loop.
QTEST_GUILESS_MAIN(TestWorkspacePrompts)
#include "test_workspace_prompts.moc"
