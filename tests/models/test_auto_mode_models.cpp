/*
 * Pins how auto mode projects, with their characters and scenes, pass between objects and JSON.
 * Reading is tested for defaults, clamping and two levels of damage: a wrong type in a project
 * member throws, while a bad entry inside the character or scene list is dropped and logged. The
 * round trips run toJson, dumpJson, parseJson and fromJson, then compare the trees, and the key
 * lists hold the stored names and their order. Partial updates through copyWith are checked last.
 * The tests share no state, so they can run singly.
 */
#include "models/auto_mode_project.h"
#include "support/test_env.h"

#include <QTest>

using namespace orv;

class TestAutoModeModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void projectWithOnlyIdReadsDefaults()
    {
        const auto p = AutoModeProject::fromJson(Json{{"id", "7"}});
        QCOMPARE(p.id(), QStringLiteral("7"));
        QCOMPARE(p.title(), QStringLiteral("未命名项目"));
        QCOMPARE(p.currentStep, AutoModeStep::script);
        QVERIFY(p.currentScript.isEmpty() && p.currentLayout.isEmpty());
        QVERIFY(p.characters.isEmpty() && p.scenes.isEmpty());
        QVERIFY(!p.isProcessing && !p.hasUnsavedChanges && !p.isSaving);
        // Absent optional members stay unset instead of turning into empty text or 0, so code may
        // test them as a bool.
        QVERIFY(!p.lastModified && !p.errorMessage && !p.finalVideoUrl && !p.generationStatus);
    }

    void stepIsClamped_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        // A number above the last step becomes finalize and one below the first becomes script; 3
        // is in range and passes through as image.
        QTest::newRow("9") << 9 << int(AutoModeStep::finalize);
        QTest::newRow("-2") << -2 << int(AutoModeStep::script);
        QTest::newRow("3") << 3 << int(AutoModeStep::image);
    }
    void stepIsClamped()
    {
        QFETCH(int, stored);
        QFETCH(int, expected);
        QCOMPARE(int(AutoModeProject::fromJson(Json{{"id", "1"}, {"currentStep", stored}}).currentStep), expected);
    }

    void wronglyTypedProjectMemberFails_data()
    {
        QTest::addColumn<QByteArray>("record");
        // Digits in quotes are not converted to a number, so "2" fails although 2 would be a valid
        // step.
        QTest::newRow("text step") << QByteArray(R"({"id":"1","currentStep":"2"})");
        // An empty object is refused where a list belongs, even though neither holds an entry.
        QTest::newRow("map characters") << QByteArray(R"({"id":"1","characters":{}})");
        QTest::newRow("text lastModified") << QByteArray(R"({"id":"1","lastModified":"yesterday"})");
        QTest::newRow("not a map") << QByteArray(R"([1,2])");
    }
    void wronglyTypedProjectMemberFails()
    {
        QFETCH(QByteArray, record);
        // The records are all valid JSON, so parsing succeeds and the TypeError has to come from
        // fromJson checking the types.
        QVERIFY_THROWS_EXCEPTION(TypeError, AutoModeProject::fromJson(parseJson(record)));
    }

    void damagedItemsAreLeftOutWithConsoleLines()
    {
        // The capture has to exist before the read, because the lines checked below are written
        // during it.
        test::ConsoleCapture console;
        // Of five scenes, three are dropped: one has no index, one has its index as text, and one
        // is the bare number 7. Of three characters, two are dropped: one has no name, one has
        // text as a flag. The project itself still loads.
        const auto p = AutoModeProject::fromJson(parseJson(QByteArray(R"({"id":"1",
            "scenes":[{"index":0,"script":"a"},{"script":"no index"},{"index":"2","script":"c"},
                      {"index":3,"script":"d","status":"bogus","imageGenerationProgress":1},7],
            "characters":[{"prompt":"nameless"},{"name":"A"},{"name":"B","isGeneratingImage":"yes"}]})")));
        QCOMPARE(p.scenes.size(), 2);
        QCOMPARE(p.scenes[0].script, QStringLiteral("a"));
        // The scenes that remain close up, so the fourth entry now sits at position 1 but keeps
        // its own index 3. Position and index must not be taken for each other.
        QCOMPARE(p.scenes[1].index, 3);
        // An unknown status falls back to idle and keeps the scene, unlike a missing index, which
        // costs the whole entry.
        QCOMPARE(p.scenes[1].status, SceneStatus::idle);
        QCOMPARE(p.scenes[1].imageGenerationProgress, 1.0);
        QCOMPARE(p.characters.size(), 1);
        QCOMPARE(p.characters[0].name, QStringLiteral("A"));
        QCOMPARE(p.characters[0].prompt, QString());
        QCOMPARE(console.lines().filter(QStringLiteral("[AutoModeProject] ✗ 场景解析失败: ")).size(), 3);
        QCOMPARE(console.lines().filter(QStringLiteral("[AutoModeProject] 场景原始数据: ")).size(), 3);
        QCOMPARE(console.lines().filter(QStringLiteral("[AutoModeProject] ✗ 角色解析失败: ")).size(), 2);
        // One stack line for each dropped entry: 3 scenes and 2 characters make 5.
        QCOMPARE(console.lines().filter(QStringLiteral("[AutoModeProject] 堆栈: ")).size(), 5);
        // The summary counts what was kept, 1 character and 2 scenes, not the 3 and 5 entries in
        // the record.
        QVERIFY(console.contains(QStringLiteral(
            "[AutoModeProject] 从 JSON 恢复: id=1, 标题=未命名项目, 剧本=空, 分镜=空, 角色数=1, 场景数=2")));
    }

    void roundTripKeepsEveryFieldButIsSaving()
    {
        AutoModeProject p(QStringLiteral("42"), QStringLiteral("T"));
        p.currentStep = AutoModeStep::video;
        p.currentScript = QStringLiteral("剧本");
        p.currentLayout = QStringLiteral("[]");
        // The values are matched to the members by position, so reordering the members of
        // CharacterModel would shift them here.
        p.characters = {CharacterModel{QStringLiteral("A"),
                                       QStringLiteral("p"),
                                       QStringLiteral("http://x/a.png"),
                                       {},
                                       true,
                                       0.5,
                                       QStringLiteral("processing"),
                                       {}}};
        SceneModel s;
        s.index = 1;
        s.script = QStringLiteral("s");
        s.imagePrompt = QStringLiteral("ip");
        s.videoUrl = QStringLiteral("http://x/v.mp4");
        s.videoGenerationProgress = 0.25;
        s.status = SceneStatus::success;
        s.errorMessage = QStringLiteral("e");
        p.scenes = {s};
        p.isProcessing = true;
        p.finalVideoUrl = QStringLiteral("/tmp/f.mp4");
        // This time needs more than 32 bits, so narrowing it anywhere on the way would break the
        // round trip.
        p.lastModified = 1700000000123;
        p.hasUnsavedChanges = true;
        // Set on purpose: toJson writes the flag as it stands, and reading must bring it back as
        // false all the same.
        p.isSaving = true;
        p.generationStatus = QStringLiteral("正在生成视频...");
        const Json j = p.toJson();
        QVERIFY(j["currentStep"] == Json(4));
        // An unset optional member is written as null rather than left out, so its key still
        // appears in the list below.
        QVERIFY(j["errorMessage"].is_null());
        QStringList keys;
        for (auto it = j.begin(); it != j.end(); ++it)
            keys << toQ(it.key());
        // Joining the keys makes their order part of the comparison, not just their presence.
        QCOMPARE(keys.join(','),
                 QStringLiteral("id,title,currentStep,currentScript,currentLayout,characters,scenes,isProcessing,"
                                "errorMessage,finalVideoUrl,lastModified,hasUnsavedChanges,isSaving,generationStatus"));
        // Going through text also covers the writer and the parser, which handing over the tree
        // directly would skip.
        const auto back = AutoModeProject::fromJson(parseJson(dumpJson(j)));
        QVERIFY(!back.isSaving);
        auto expected = j;
        // The saving flag is the one difference allowed. A member set above that fromJson forgets
        // makes the whole-tree comparison fail.
        expected["isSaving"] = false;
        QVERIFY(back.toJson() == expected);
        // Comparing trees counts an integer and a float of the same value as equal, so the
        // number's kind needs its own check. This progress was left at its default.
        QVERIFY(back.scenes[0].toJson()["imageGenerationProgress"].is_number_float());
    }

    // The job id is an extra member at the end, written only while a shot has a job, so older
    // readers see the shot as before.
    void aShotsJobIdRoundTrips()
    {
        SceneModel s;
        s.script = QStringLiteral("s");
        const QString plain = QStringLiteral(
            "index,script,imagePrompt,imageUrl,videoUrl,localImagePath,localVideoPath,isGeneratingImage,"
            "isGeneratingVideo,imageGenerationProgress,videoGenerationProgress,generationStatus,status,errorMessage");
        auto keys = [](const Json &j) {
            QStringList out;
            for (auto it = j.begin(); it != j.end(); ++it)
                out << toQ(it.key());
            return out.join(',');
        };
        // Without a job both extra keys are missing, unlike imageUrl and the other unset members,
        // whose keys are written anyway.
        QCOMPARE(keys(s.toJson()), plain);
        s.videoTaskId = QStringLiteral("job-7");
        s.videoTaskAccount = JobAccount{QStringLiteral("https://v.example/v1"), QStringLiteral("video_job_key_1")};
        const Json j = s.toJson();
        QCOMPARE(keys(j), plain + QStringLiteral(",videoTaskId,videoTaskAccount"));
        const SceneModel back = SceneModel::fromJson(parseJson(dumpJson(j)));
        QCOMPARE(back.videoTaskId, std::optional<QString>(QStringLiteral("job-7")));
        QCOMPARE(back.videoTaskAccount, s.videoTaskAccount);
        QVERIFY(back.toJson() == j);
        // Clearing the account takes its key out of the stored form again; a null left behind
        // would fail here.
        QVERIFY(!back.copyWith({.videoTaskId = none, .videoTaskAccount = none}).toJson().contains("videoTaskAccount"));
    }

    // A field of the patch has three cases: left out keeps the old value, none clears it, and a
    // value replaces it. Treating left out as none would wipe the error text whenever only the
    // status changes.
    void copyWithTellsLeftOutFromNone()
    {
        SceneModel s;
        s.script = QStringLiteral("x");
        s.errorMessage = QStringLiteral("boom");
        s.imageUrl = QStringLiteral("http://a");
        const auto kept = s.copyWith({.status = SceneStatus::error});
        QCOMPARE(kept.errorMessage, std::optional<QString>(QStringLiteral("boom")));
        QCOMPARE(kept.status, SceneStatus::error);
        // copyWith returns a changed copy, so the original keeps its status.
        QCOMPARE(s.status, SceneStatus::idle);
        const auto cleared = s.copyWith({.imageUrl = QStringLiteral("http://b"), .errorMessage = none});
        QVERIFY(!cleared.errorMessage);
        QCOMPARE(*cleared.imageUrl, QStringLiteral("http://b"));
        QCOMPARE(cleared.script, QStringLiteral("x"));

        CharacterModel c{QStringLiteral("A"), QStringLiteral("p"), {}, {}, false, 0, {}, QStringLiteral("old")};
        const auto c2 = c.copyWith({.isGeneratingImage = true, .errorMessage = none});
        QVERIFY(c2.isGeneratingImage && !c2.errorMessage);
        QCOMPARE(c2.name, QStringLiteral("A"));
        // An empty patch is a plain copy, with the old error text still in it.
        QCOMPARE(*c.copyWith({}).errorMessage, QStringLiteral("old"));
    }
};

// The include after this line brings in the code moc makes for the Q_OBJECT class above. A class
// declared in a .cpp file needs it, or linking fails.
QTEST_GUILESS_MAIN(TestAutoModeModels)
#include "test_auto_mode_models.moc"
