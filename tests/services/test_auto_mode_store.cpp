/*
 * Drives the auto mode provider against a real box and preferences to check what is stored,
 * repaired at start-up, edited and deleted, and which step checks hold a project back. The usual
 * path is to put raw JSON under project_ plus an id, call restart so that the provider loads it,
 * act through the provider, then compare memory, box and the last_active_project preference.
 * Seeding has to come before the restart, or the records would not be there to load. Each slot
 * builds its own AutoModeRig, so cases do not see each other's projects. Asynchronous calls are
 * awaited before their results are read.
 */
#include "support/auto_mode_rig.h"

#include <QFile>
#include <QSignalSpy>

using namespace orv;
using namespace orv::test;

namespace {

QByteArray record(const Json &j)
{
    return dumpJson(j);
}

// Builds a readable shot, then lays extra over it, so a key given there replaces the default. For
// example, shot(1, {{"index", "1"}}) ends up with a string index, which makes the shot unreadable
// on purpose.
Json shot(int index, Json extra = Json::object())
{
    Json s{{"index", index}, {"script", "s"}, {"imagePrompt", "p"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s[it.key()] = it.value();
    return s;
}

} // namespace

class TestAutoModeStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUpRepairsEveryKindOfDamage()
    {
        AutoModeRig rig;
        Box *box = rig.box();
        const QString missing = rig.env.root() + QStringLiteral("/gone.png");
        const QString kept = rig.env.makeDir(QStringLiteral("imgs")) + QStringLiteral("/kept.png");
        // Opening for writing creates an empty file, which is enough: what separates this path
        // from gone.png is only that the file exists.
        QFile(kept).open(QIODevice::WriteOnly);
        // Each record breaks one thing. Some disagree with their key about the id (project_9 holds
        // "8", the bare key 5 holds "6"), two claim id 7, two have an empty id, and others are not
        // objects or have a field of the wrong type. The last two are readable but were stored in
        // the middle of a run.
        await(box->putMany({
            {QStringLiteral("project_project_7"), record(Json{{"id", "7"}, {"title", "dup"}})},
            {QStringLiteral("project_7"), record(Json{{"id", "7"}, {"title", "seven"}})},
            {QStringLiteral("project_9"), record(Json{{"id", "8"}, {"title", "nine"}})},
            {QStringLiteral("5"), record(Json{{"id", "6"}, {"title", "five"}})},
            {QStringLiteral("project_e"), record(Json{{"id", ""}, {"title", "e"}})},
            {QStringLiteral("project_"), record(Json{{"id", ""}, {"title", "nameless"}})},
            {QStringLiteral("project_null"), QByteArray("null")},
            {QStringLiteral("project_list"), QByteArray("[1,2]")},
            {QStringLiteral("project_typed"), record(Json{{"id", "typed"}, {"currentStep", "2"}})},
            {QStringLiteral("project_date"), record(Json{{"id", "date"}, {"lastModified", "yesterday"}})},
            {QStringLiteral("project_partial"), record(Json{{"id", "partial"},
                                                            {"currentStep", 3},
                                                            {"currentScript", "x"},
                                                            {"isProcessing", true},
                                                            {"generationStatus", "正在生成图片..."}})},
            {QStringLiteral("project_busy"),
             record(Json{{"id", "busy"},
                         {"currentStep", 4},
                         {"isProcessing", true},
                         {"scenes", Json::array({shot(0, {{"status", "processing"},
                                                          {"isGeneratingVideo", true},
                                                          {"imageUrl", "https://x/a.png"},
                                                          {"localImagePath", toStd(missing)},
                                                          {"videoUrl", "https://x/old.mp4"}}),
                                                 shot(1, {{"status", "queueing"},
                                                          {"isGeneratingImage", true},
                                                          {"localImagePath", toStd(kept)}}),
                                                 Json{{"script", "no index"}}})}})},
        }));
        // Stored with the prefix, unlike the bare id the provider writes itself, so that both
        // forms are covered.
        await(rig.prefs->setString(QStringLiteral("last_active_project"), QStringLiteral("project_7")));
        rig.restart();
        auto &p = *rig.provider;
        box = rig.box();

        QStringList ids;
        for (const auto &[id, project] : p.allProjects())
            ids << id;
        // Of the twelve records six load. The other six are the duplicate of 7, the one whose key
        // names nothing, and four that cannot be read. The comparison covers the order of the ids
        // as well.
        QCOMPARE(ids, (QStringList{QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("9"),
                                   QStringLiteral("busy"), QStringLiteral("e"), QStringLiteral("partial")}));
        // Of the two records claiming id 7, the one under the proper key wins. The title tells
        // them apart, as the other is called "dup".
        QCOMPARE(p.getProjectById(QStringLiteral("7"))->title(), QStringLiteral("seven"));
        QCOMPARE(p.getProjectById(QStringLiteral("9"))->id(), QStringLiteral("9"));
        // The key decides the id, and the correction must reach the box too: this record was
        // stored with id "8".
        QCOMPARE(QString::fromStdString(parseJson(*box->get(QStringLiteral("project_9")))["id"].get<std::string>()),
                 QStringLiteral("9"));
        // The record under the bare key is moved, not copied: it now sits under project_5 and the
        // old key is gone.
        QVERIFY(box->contains(QStringLiteral("project_5")));
        QVERIFY(!box->contains(QStringLiteral("5")));
        QVERIFY(!box->contains(QStringLiteral("project_project_7")));
        // A record without an id takes it from its key; one whose key names nothing either is kept
        // aside before it goes.
        QCOMPARE(p.getProjectById(QStringLiteral("e"))->title(), QStringLiteral("e"));
        QVERIFY(parseJson(*box->get(QStringLiteral("project_e")))["id"] == "e");
        QVERIFY(!box->contains(QStringLiteral("project_")));
        Box *aside = await(rig.boxes->openBox(QStringLiteral("lumora_auto_mode_v2_unreadable")));
        QStringList nameless;
        // The copy's key is the original key followed by _unreadable_ and more. The original key
        // project_ already ends in an underscore, hence the two in a row.
        for (const QString &k : aside->keys()) {
            if (k.startsWith(QStringLiteral("project__unreadable_")))
                nameless << k;
        }
        QCOMPARE(nameless.size(), 1);
        QVERIFY(parseJson(*aside->get(nameless.first()))["title"] == "nameless");
        // Unreadable entries stay for the next start; an empty value stays too.
        for (const char *k : {"project_null", "project_list", "project_typed", "project_date"})
            QVERIFY2(box->contains(QString::fromLatin1(k)), k);

        const auto partial = p.getProjectById(QStringLiteral("partial"));
        // Stored at step 3 with a script but no characters or scenes, so it comes back at the
        // script step and not at one it has nothing for.
        QCOMPARE(partial->currentStep, AutoModeStep::script);
        QVERIFY(!partial->isProcessing && !partial->generationStatus);

        // A project stored mid-batch is not stuck: flags cleared, shots idle, media kept.
        const auto busy = p.getProjectById(QStringLiteral("busy"));
        // This one does have scenes, so its stored step 4 is kept, and only the marks of the
        // interrupted run are removed.
        QCOMPARE(busy->currentStep, AutoModeStep::video);
        QVERIFY(!busy->isProcessing);
        // Three scenes were stored; the one without an index is dropped and the rest of the
        // project still loads.
        QCOMPARE(busy->scenes.size(), 2);
        for (const auto &s : busy->scenes) {
            QCOMPARE(s.status, SceneStatus::idle);
            QVERIFY(!s.isGeneratingImage && !s.isGeneratingVideo && !s.generationStatus);
        }
        // The file was never created, so the local path is cleared. The remote address next to it
        // must survive, since it is then the only way left to the picture.
        QVERIFY(!busy->scenes[0].localImagePath);
        QCOMPARE(*busy->scenes[0].imageUrl, QStringLiteral("https://x/a.png"));
        QCOMPARE(*busy->scenes[0].videoUrl, QStringLiteral("https://x/old.mp4"));
        QCOMPARE(*busy->scenes[1].localImagePath, kept);
        // The cleared path was written back at once.
        QVERIFY(parseJson(*box->get(QStringLiteral("project_busy")))["scenes"][0]["localImagePath"].is_null());

        // The current project is given as a bare id although the preference holds the prefixed
        // form, and the preference is left as it was.
        QCOMPARE(*p.currentProjectId(), QStringLiteral("7"));
        QCOMPARE(*rig.prefs->getString(QStringLiteral("last_active_project")), QStringLiteral("project_7"));
        // Both forms of the id must lead to the same object, so that an edit made through one is
        // seen through the other.
        QCOMPARE(p.getProjectById(QStringLiteral("project_7")), p.getProjectById(QStringLiteral("7")));
    }

    // A record another version wrote, with a shot and a character this one cannot read: before
    // anything writes over it, what it held is kept aside once, and nothing else is touched.
    void aRecordWithUnreadableItemsIsKeptAsideBeforeItIsWritten()
    {
        AutoModeRig rig;
        // Kept in a variable because the copy set aside is later compared with it byte for byte.
        // The second character has no name and the middle shot has a string as its index.
        const QByteArray damaged =
            record(Json{{"id", "p"},
                        {"currentStep", 2},
                        {"characters", Json::array({Json{{"name", "A"}}, Json{{"prompt", "no name"}}})},
                        {"scenes", Json::array({shot(0), shot(1, {{"index", "1"}}), shot(2)})}});
        // Fully readable, so there is no reason to write it; comparing its bytes at the end would
        // reveal even a harmless rewrite.
        const QByteArray other = record(Json{{"id", "q"}, {"scenes", Json::array({shot(0)})}});
        await(rig.box()->putMany({{QStringLiteral("project_p"), damaged}, {QStringLiteral("project_q"), other}}));
        ConsoleCapture console;
        // Met at two starts before anything was edited: one copy.
        rig.restart();
        rig.restart();
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        // Only the unreadable items are left out: two of three shots and one of two characters
        // remain.
        QCOMPARE(p->scenes.size(), 2);
        QCOMPARE(p->characters.size(), 1);
        await(rig.provider->updateScenePrompt(QStringLiteral("p"), 0, QStringLiteral("新的")));
        // Position 1 now means the shot stored with index 2, because the unreadable one between
        // them is gone. This is a second write to the same project, which must not set aside
        // another copy.
        await(rig.provider->updateScenePrompt(QStringLiteral("p"), 1, QStringLiteral("又一个")));
        rig.restart();

        Box *aside = await(rig.boxes->openBox(QStringLiteral("lumora_auto_mode_v2_unreadable")));
        // Three starts and two edits have passed by now, and there is still a single copy.
        QCOMPARE(aside->size(), 1);
        const QString copyKey = aside->keys().first();
        QVERIFY2(copyKey.startsWith(QStringLiteral("project_p_unreadable_")), qPrintable(copyKey));
        // Equal to the original bytes, so the items that could not be read are still in the copy
        // in full.
        QCOMPARE(*aside->get(copyKey), damaged);
        int said = 0;
        for (const QString &line : console.lines())
            said += line.contains(QStringLiteral("已备份到")) && line.contains(copyKey);
        // Each matching console line adds one to the count, so the user is told exactly once, with
        // the key under which the copy can be found.
        QCOMPARE(said, 1);
        // The edits landed, in the form every version reads; the other project was not written.
        const Json stored = parseJson(*rig.box()->get(QStringLiteral("project_p")));
        QCOMPARE(stored["scenes"].size(), size_t(2));
        QCOMPARE(toQ(stored["scenes"][1]["imagePrompt"].get<std::string>()), QStringLiteral("又一个"));
        QCOMPARE(*rig.box()->get(QStringLiteral("project_q")), other);
        QCOMPARE(rig.box()->size(), 2);
        QCOMPARE(rig.provider->allProjects().size(), 2);
    }

    void concurrentInitializeLoadsOnce()
    {
        AutoModeRig rig;
        await(rig.box()->put(QStringLiteral("project_1"), R"({"id":"1"})"));
        // Shutdown and makeProvider are used in place of restart, because restart also loads the
        // projects and this test has to make the initialize calls itself.
        rig.shutdown();
        rig.makeProvider();
        // The root starts it without waiting, a screen waits for it meanwhile.
        auto first = rig.provider->initialize();
        auto second = rig.provider->initialize();
        await(std::move(first));
        // Read between the two waits, so that a second load would show up as a different object
        // below.
        const auto loaded = rig.provider->getProjectById(QStringLiteral("1"));
        await(std::move(second));
        QVERIFY(loaded);
        // The same object must still be there. Loading again would replace it and leave whoever
        // took it after the first wait editing a project the provider no longer holds.
        QCOMPARE(rig.provider->getProjectById(QStringLiteral("1")), loaded);
        QCOMPARE(rig.provider->allProjects().size(), 1);
    }

    void lastActiveNamingNothingIsRemoved()
    {
        AutoModeRig rig;
        await(rig.prefs->setString(QStringLiteral("last_active_project"), QStringLiteral("404")));
        await(rig.provider->initialize());
        QVERIFY(!rig.provider->currentProjectId());
        // The dangling preference is removed as well, so the next start does not look for the same
        // absent project again.
        QVERIFY(!rig.prefs->getString(QStringLiteral("last_active_project")));
    }

    void createSaveReloadAndOpen()
    {
        AutoModeRig rig;
        QSignalSpy spy(rig.provider.get(), &AutoModeProvider::changed);
        const QString a = await(rig.provider->createNewProject(QStringLiteral("甲")));
        const QString b = await(rig.provider->createNewProject(QStringLiteral("乙")));
        // Created directly after one another, the two projects must still get different ids; with
        // equal ids the second would overwrite the first in the box.
        QVERIFY(a != b);
        QVERIFY(spy.count() > 0);
        // The newest project becomes the current one, and the preference receives the bare id.
        QCOMPARE(*rig.provider->currentProjectId(), b);
        QCOMPARE(*rig.prefs->getString(QStringLiteral("last_active_project")), b);
        const Json stored = parseJson(*rig.box()->get(QStringLiteral("project_") + a));
        QVERIFY(stored["lastModified"].is_null());
        // The record is written while the saving flag is up, so true is what lands in the box. The
        // load has to clear it, which is checked after the restart.
        QVERIFY(stored["isSaving"] == Json(true));
        rig.restart();
        const auto back = rig.provider->getProjectById(a);
        QVERIFY(back && !back->isSaving && !back->hasUnsavedChanges && !back->lastModified);
        QCOMPARE(*rig.provider->currentProjectId(), b);

        // An empty id is a caller's mistake and gives std::invalid_argument, while an unknown one
        // gives the project's own Exception. Both are caught by hand because their texts are
        // compared too, and the second repeats the id just as it was passed.
        try {
            await(rig.provider->initializeProject(QString()));
            QFAIL("empty id accepted");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("projectId 不能为空"));
        }
        try {
            await(rig.provider->initializeProject(QStringLiteral("project_123")));
            QFAIL("unknown id accepted");
        } catch (const Exception &e) {
            QCOMPARE(e.toString(), QStringLiteral("Exception: 项目不存在: project_123"));
        }
        await(rig.provider->initializeProject(QStringLiteral("project_") + a));
        QCOMPARE(*rig.provider->currentProjectId(), a);
    }

    void deleteAndClearRemoveFromMemoryBoxAndPreference()
    {
        AutoModeRig rig;
        const QString a = await(rig.provider->createNewProject(QStringLiteral("a")));
        const QString b = await(rig.provider->createNewProject(QStringLiteral("b")));
        // A save still pending when the delete runs must not bring the project back.
        rig.provider->resetProject(b);
        await(rig.provider->deleteProject(b));
        // Gives the pending save time to run. Without this wait the checks below could pass before
        // a late write had put the project back.
        rig.settle();
        QVERIFY(!rig.provider->getProjectById(b));
        QVERIFY(!rig.box()->contains(QStringLiteral("project_") + b));
        // The deleted project was the current one. The other project still exists but does not
        // take its place.
        QVERIFY(!rig.provider->currentProjectId());
        QVERIFY(!rig.prefs->getString(QStringLiteral("last_active_project")));
        // Deleting an id that does not exist must finish quietly; an exception here would fail the
        // test.
        await(rig.provider->deleteProject(QStringLiteral("never")));

        rig.provider->resetProject(a);
        await(rig.provider->forceClearAllData());
        rig.settle();
        QVERIFY(rig.provider->allProjects().isEmpty());
        QCOMPARE(rig.box()->size(), 0);
        // The restart shows that nothing is left to load, not merely that memory was emptied.
        rig.restart();
        QVERIFY(rig.provider->allProjects().isEmpty());
    }

    void saveAllWithNothing()
    {
        AutoModeRig rig;
        ConsoleCapture console;
        await(rig.provider->saveAllProjects());
        QVERIFY(console.contains(QStringLiteral("[AutoModeProvider] 已保存 0 个项目")));
    }

    void stepChecks_data()
    {
        // The stored record is loaded, the input is sent to it, and the step and error columns say
        // what must hold afterwards. Each row is a project that is not ready to move on, so its
        // step stays the stored one, or 0 when none is stored.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("error");
        // With no script yet, a continue word must give this error and not be taken as the story
        // idea itself.
        QTest::newRow("empty script") << QByteArray(R"({"id":"p"})") << "继续" << 0 << "请先输入故事创意";
        QTest::newRow("no characters") << QByteArray(R"({"id":"p","currentStep":1})") << " CONTINUE " << 1
                                       << "请先生成角色";
        QTest::newRow("empty prompt") << QByteArray(
                                             R"({"id":"p","currentStep":1,"characters":[{"name":"A","prompt":""}]})")
                                      << "NEXT" << 1 << "请等待所有角色提示词生成完成";
        QTest::newRow("no scenes") << QByteArray(R"({"id":"p","currentStep":2,"currentLayout":"","currentScript":""})")
                                   << "继续下一步" << 2 << "请先生成分镜设计";
        // Shots 3 and 4 both have status error, but 4 has a picture, so only one counts as failed.
        // Shots 1 and 2 are merely unfinished, and the failure is reported ahead of them.
        QTest::newRow("failed images")
            << QByteArray(R"({"id":"p","currentStep":3,"scenes":[{"index":0,"script":"a","imageUrl":"https:\/\/x/1"},
                 {"index":1,"script":"b"},{"index":2,"script":"c"},{"index":3,"script":"d","status":"error"},
                 {"index":4,"script":"e","status":"error","imageUrl":"https:\/\/x/5"}]})")
            << "下一步" << 3 << "有 1 个场景图片生成失败，请先重新生成失败的图片";
        // The same start without a failed shot: one of three has its picture, so the message
        // counts the two that are left.
        QTest::newRow("unfinished images")
            << QByteArray(R"({"id":"p","currentStep":3,"scenes":[{"index":0,"script":"a","imageUrl":"https:\/\/x/1"},
                 {"index":1,"script":"b"},{"index":2,"script":"c"}]})")
            << "继续" << 3 << "请等待所有图片生成完成（还有 2 个场景未完成）";
        // A clip known only by its local path does not count as finished here; the shot has no
        // videoUrl.
        QTest::newRow("local clip only")
            << QByteArray(R"({"id":"p","currentStep":4,"scenes":[{"index":0,"script":"a","localVideoPath":"/x.mp4"}]})")
            << "继续" << 4 << "请等待所有视频生成完成";
    }
    void stepChecks()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, input);
        QFETCH(int, step);
        QFETCH(QString, error);
        AutoModeRig rig;
        await(rig.box()->put(QStringLiteral("project_p"), stored));
        rig.restart();
        // A failed step check does not throw. The call ends normally and leaves its message on the
        // project, where it is read below.
        await(rig.provider->processInput(QStringLiteral("p"), input));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QCOMPARE(int(p->currentStep), step);
        QCOMPARE(p->errorMessage.value_or(QString()), error);
        QVERIFY(!p->isProcessing);
    }

    void continueWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("advances");
        QTest::newRow("CONTINUE padded") << " CONTINUE " << true;
        QTest::newRow("NEXT") << "NEXT" << true;
        QTest::newRow("继续下一步") << "继续下一步" << true;
        QTest::newRow("下一步 tab") << "\t下一步\n" << true;
        // Surrounding blanks and letter case are ignored, but otherwise the whole text must match,
        // so that a sentence beginning with such a word is still treated as content.
        QTest::newRow("继续!") << "继续!" << false;
        QTest::newRow("next step") << "next step" << false;
        QTest::newRow("empty") << "" << false;
    }
    void continueWords()
    {
        QFETCH(QString, text);
        QFETCH(bool, advances);
        QCOMPARE(AutoModeProvider::isContinueWord(text), advances);
    }

    void inputWhileProcessingIsDroppedAndUnknownProjectFails()
    {
        AutoModeRig rig;
        const QString id = await(rig.provider->createNewProject(QStringLiteral("t")));
        const auto p = rig.provider->getProjectById(id);
        // Set by hand to imitate a run in progress. The spy is made afterwards, so signals from
        // creating the project are not counted.
        p->isProcessing = true;
        QSignalSpy spy(rig.provider.get(), &AutoModeProvider::changed);
        await(rig.provider->processInput(id, QStringLiteral("继续")));
        // Dropped means without any trace: no signal and no error message that could disturb the
        // running work.
        QCOMPARE(spy.count(), 0);
        QVERIFY(!p->errorMessage);
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 await(rig.provider->processInput(QStringLiteral("nope"), QStringLiteral("x"))));
    }

    void finalizeContinueResetsKeepingCharacters()
    {
        AutoModeRig rig;
        await(rig.box()->put(QStringLiteral("project_p"),
                             R"({"id":"p","title":"T","currentStep":5,"currentScript":"s","currentLayout":"l",
                                "characters":[{"name":"A","prompt":"x"}],"finalVideoUrl":"/tmp/f.mp4",
                                "scenes":[{"index":0,"script":"a","videoUrl":"https:\/\/x/v.mp4"}]})"));
        rig.restart();
        // At step 5 a continue word starts a new round: script, scenes and the final video go,
        // while the characters and the title stay for reuse.
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QCOMPARE(p->currentStep, AutoModeStep::script);
        QVERIFY(p->currentScript.isEmpty() && p->scenes.isEmpty() && !p->finalVideoUrl);
        QCOMPARE(p->characters.size(), 1);
        QCOMPARE(p->title(), QStringLiteral("T"));
    }

    void missingKeysFailBeforeAnythingChanges()
    {
        AutoModeRig rig;
        rig.setKeys(false);
        const QString id = await(rig.provider->createNewProject(QStringLiteral("t")));
        await(rig.provider->processInput(id, QStringLiteral("一个故事")));
        const auto p = rig.provider->getProjectById(id);
        QCOMPARE(*p->errorMessage, QStringLiteral("请先在设置中配置 LLM API"));
        // The keys are checked before the input is taken in, so the project is as it was and the
        // same text can be sent again once they are set.
        QVERIFY(p->currentScript.isEmpty() && !p->generationStatus);
    }

    // Once the keys are saved, a failure that asked for them goes, and stays gone after a restart;
    // any other failure stays, as does one about a role still without its keys.
    void aFailureAskingForKeysGoesOnceTheyAreSaved()
    {
        AutoModeRig rig;
        rig.setKeys(false);
        // The index into this list is also the index of the project below: 0 lacks the key for
        // text, 1 the one for video, and 2 is a failure that has nothing to do with keys.
        const QStringList failures{QStringLiteral("请先在设置中配置 LLM API"),
                                   QStringLiteral("请先在设置中配置视频生成 API"), QStringLiteral("聊天补全失败: 500")};
        QStringList ids;
        for (const QString &failure : failures) {
            ids << await(rig.provider->createNewProject(failure));
            rig.provider->getProjectById(ids.last())->errorMessage = failure;
            // The failure has to be in the box as well, or the round after the restart would find
            // nothing there that could wrongly come back.
            await(rig.provider->saveImmediately(ids.last()));
        }
        // Only the llm role receives its keys, so the message about video must remain.
        rig.config->setConfig(ApiRole::llm, {QStringLiteral("geeknow"), QStringLiteral("sk-test"),
                                             rig.server.baseUrl() + QStringLiteral("/v1"), QString()});
        QSignalSpy spy(rig.provider.get(), &AutoModeProvider::changed);
        rig.config->notifyListeners();
        // Looks the project up anew on each call, so the round after the restart reads what was
        // loaded then and not an object from before.
        const auto error = [&](int i) { return rig.provider->getProjectById(ids[i])->errorMessage; };
        // The order matters: the first round looks at memory right after the notification, the
        // second at what a restart reads back. A message cleared only in memory would pass the
        // first and fail the second.
        for (const bool restarted : {false, true}) {
            if (restarted)
                rig.restart();
            else
                QVERIFY(!spy.isEmpty()); // the screens are told
            QCOMPARE(error(0), std::nullopt);
            QCOMPARE(error(1), failures[1]);
            QCOMPARE(error(2), failures[2]);
        }
    }
};

QTEST_GUILESS_MAIN(TestAutoModeStore)
#include "test_auto_mode_store.moc"
