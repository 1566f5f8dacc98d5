/*
 * Drives auto-mode projects through AutoModeProvider against a fake HTTP server and checks the
 * project in memory, its stored record, the requests sent and the files on disk. Most tests put
 * routes on the rig's server, write a project record into the box and call rig.restart() so that
 * the provider loads it. Then processInput, a retry or a regeneration runs a step: "继续" moves on
 * to the next step, while texts such as "重画" or "重做" run the current one again. Held replies,
 * shared flags and changed timings settle which event comes first.
 */
#include "platform/async.h"
#include "services/automode/auto_mode_helpers.h"
#include "services/base/ffmpeg_service.h"
#include "support/auto_mode_rig.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>

using namespace orv;
using namespace orv::test;

namespace {

// A file that cannot be opened reads as empty, so a missing file fails a comparison with known
// content instead of ending the test run.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Chat requests carry the system prompt as their first message and the user's text as the second;
// this helper and the next rely on that order and on both contents being plain strings.
QString systemOf(const RecordedRequest &r)
{
    return toQ(r.json()["messages"][0]["content"].get<std::string>());
}

QString userOf(const RecordedRequest &r)
{
    return toQ(r.json()["messages"][1]["content"].get<std::string>());
}

} // namespace

// Each slot builds its own rig, with its own server, store and provider. Only the paths of the
// sample clip and picture are shared; initTestCase sets them before any slot runs, and they are
// just read afterwards.
class TestAutoModeFlow : public QObject {
    Q_OBJECT

    QString clipPath, imagePath;

    // Chat, images, video jobs and media files of a well-behaved service.
    void routeHappyService(AutoModeRig &rig, int shots = 3)
    {
        // Addresses in the replies are built on the server's own base, so that the downloads they
        // lead to come back to this server and are recorded as well.
        const QString base = rig.server.baseUrl();
        // One chat route answers three steps. The handler tells them apart by a word in the system
        // prompt: 剧本作家 gets a script, 角色设计师 gets characters, and anything else is taken for the
        // storyboard. If the product's prompts lose one of these words, that step receives a
        // storyboard answer.
        rig.server.onHandler("POST", QStringLiteral("/v1/chat/completions"), [shots](const RecordedRequest &r) {
            const QString system = systemOf(r);
            if (system.contains(QStringLiteral("剧本作家")))
                return chatAnswer(QStringLiteral("第一幕：小猫出门。第二幕：遇见老鼠。"));
            // The array sits in a code fence between two bits of prose, and the second character
            // has a description instead of a prompt. Both must be coped with: the whole-project
            // test expects 灰色老鼠 as that character's prompt.
            if (system.contains(QStringLiteral("角色设计师")))
                return chatAnswer(QStringLiteral("好的：\n```json\n[{\"name\":\"小猫\",\"prompt\":\"橘色小猫\"},"
                                                 "{\"name\":\"老鼠\",\"description\":\"灰色老鼠\"}]\n```\n以上。"));
            // The answer numbers its shots from 10 on purpose. For i = 2 the item has index 12 and
            // the text 镜头3, yet the project must hold index 2: shots are numbered by their place
            // in the list, not by what the model wrote.
            QStringList items;
            for (int i = 0; i < shots; ++i)
                items << QStringLiteral("{\"index\":%1,\"script\":\"镜头%2\",\"imagePrompt\":\"小猫 镜头%2\"}")
                             .arg(i + 10)
                             .arg(i + 1);
            // The words before the bracket are kept with the layout, which is how the test
            // recognises the stored answer after a restart.
            return chatAnswer(QStringLiteral("分镜如下\n[") + items.join(',') + QStringLiteral("]"));
        });
        rig.server.on(
            "POST", QStringLiteral("/v1/images/generations"),
            FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", toStd(base + "/files/img.png")}}})}}));
        rig.server.on("GET", QStringLiteral("/files/img.png"), fileReply(readAll(imagePath), "image/png"));
        // The handlers stay in the server after this function has returned, so their counters live
        // in shared pointers rather than in locals.
        auto jobs = std::make_shared<int>(0);
        rig.server.onHandler("POST", QStringLiteral("/v1/videos"), [jobs](const RecordedRequest &) {
            return FakeResponse::json(
                200, Json{{"id", toStd(QStringLiteral("job-%1").arg(++*jobs))}, {"status", "queued"}, {"progress", 0}});
        });
        // Queries are counted per job, starting from the 0 that QHash inserts for a new key. A
        // job's first query answers processing at 50, and its second answers completed with an
        // address such as /files/job-1.mp4.
        auto polls = std::make_shared<QHash<QString, int>>();
        rig.server.onHandler("GET", QStringLiteral("/v1/videos/*"), [polls, base](const RecordedRequest &r) {
            const QString job = r.pathOnly().section('/', -1);
            if (++(*polls)[job] < 2)
                return FakeResponse::json(200, Json{{"id", toStd(job)}, {"status", "processing"}, {"progress", 50}});
            return FakeResponse::json(200, Json{{"id", toStd(job)},
                                                {"status", "completed"},
                                                {"progress", 100},
                                                {"video_url", toStd(base + "/files/" + job + ".mp4")}});
        });
        rig.server.on("GET", QStringLiteral("/files/job-*"), fileReply(readAll(clipPath), "video/mp4"));
    }

    // Switches on both kinds of local copy and names a folder for each. Neither folder is created
    // here; saving into them has to work all the same.
    void enableSaving(AutoModeRig &rig)
    {
        await(rig.prefs->setBool(QStringLiteral("auto_save_images"), true));
        await(
            rig.prefs->setString(QStringLiteral("image_save_path"), rig.env.root() + QStringLiteral("/saved/images")));
        await(rig.prefs->setBool(QStringLiteral("auto_save_videos"), true));
        await(
            rig.prefs->setString(QStringLiteral("video_save_path"), rig.env.root() + QStringLiteral("/saved/videos")));
    }

    // A stored project at the given step with shots that already have images (under `images`).
    static QByteArray storedAt(int step, int shots, const QString &extra = {},
                               const QString &images = QStringLiteral("https://img.example"))
    {
        // Steps are stored as numbers: 0 script, 1 characters, 2 layout, 3 images, 4 videos. Shots
        // count from 1 in prompts and file names but from 0 in index, so the first shot is index
        // 0, prompt shot1, picture 1.png. A %1 inside extra also becomes the shot's number from 1.
        // The last arg call fills its two places together, so nothing inside the inserted text is
        // taken for a place marker.
        QStringList items;
        for (int i = 0; i < shots; ++i)
            items << QStringLiteral(
                         "{\"index\":%1,\"script\":\"s\",\"imagePrompt\":\"shot%2\",\"imageUrl\":\"%4/%2.png\"%3}")
                         .arg(i)
                         .arg(i + 1)
                         .arg(extra.isEmpty() ? QString() : QStringLiteral(",") + extra.arg(i + 1), images);
        return QStringLiteral("{\"id\":\"p\",\"title\":\"t\",\"currentStep\":%1,\"scenes\":[%2]}")
            .arg(step)
            .arg(items.join(','))
            .toUtf8();
    }

    // Sends `text` to project "p" without waiting; `done` turns true when its step has ended.
    static void startInput(AutoModeRig &rig, const QString &text, bool *done)
    {
        // The lambda has parameters and no captures because it is a coroutine: parameters are
        // copied into its frame, while captures would vanish with the temporary lambda at its
        // first suspension. The flag behind done must outlive the step, and it stays false if
        // processInput throws.
        startDetached([](AutoModeProvider *p, QString text, bool *done) -> QCoro::Task<> {
            co_await p->processInput(QStringLiteral("p"), text);
            *done = true;
        }(rig.provider.get(), text, done));
    }

    // Video jobs created, all or those of one prompt.
    static int creates(AutoModeRig &rig, const QByteArray &prompt = {})
    {
        // The method check leaves out job queries, whose paths begin with the same text. With a
        // prompt given, a creation counts only if its form has a prompt part of exactly that
        // content.
        int n = 0;
        for (const auto &r : rig.server.requestsTo(QStringLiteral("/v1/videos")))
            n += r.method == "POST" && (prompt.isEmpty() || (r.part("prompt") && r.part("prompt")->data == prompt));
        return n;
    }

    // Reference pictures downloaded for video jobs and still in the temporary folder.
    static QStringList leftReferences(AutoModeRig &rig)
    {
        return QDir(rig.env.temp()).entryList({QStringLiteral("video_ref_*")}, QDir::Files);
    }

    // The next 50 names by the millisecond, taken by files holding "older": the names run a minute
    // ahead of the clock from here on.
    static QStringList takeNextNames(const QString &folder, const QString &pattern)
    {
        QDir().mkpath(folder);
        // Each call hands out a number above the one before, so 60000 calls push the last one
        // about a minute past the clock. From then on the names continue from that number and not
        // from the time of day, which makes the next ones predictable: last + 1, last + 2 and so
        // on.
        qint64 last = 0;
        for (int i = 0; i < 60000; ++i)
            last = automode::uniqueMillis();
        QStringList taken;
        // Fifty names are taken because the code under test may draw some numbers for other
        // purposes before it saves. If a file cannot be written, the empty list makes the caller's
        // check for 50 entries fail.
        for (qint64 ms = last + 1; ms <= last + 50; ++ms) {
            taken << QDir(folder).filePath(pattern.arg(ms));
            QFile older(taken.last());
            if (!older.open(QIODevice::WriteOnly) || older.write("older") != 5)
                return QStringList();
        }
        return taken;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Static, so that the folder with the two samples outlives this function and is still
        // there for the slots that follow.
        static TestEnv media;
        clipPath = media.root() + QStringLiteral("/clip.mp4");
        imagePath = media.root() + QStringLiteral("/img.png");
        // One second long: the joined films below are measured against this, 3.0 seconds for three
        // clips and 2.0 for two.
        makeClip(clipPath, 1.0);
        makeImage(imagePath, 64, 64, QStringLiteral("png"));
    }

    // Walks one project through its six steps, restarting the rig after each. What is checked
    // behind a restart can come only from the stored record, so a field that a step forgets to
    // save fails at that very step.
    void wholeProjectSurvivesARestartAtEveryStep()
    {
        AutoModeRig rig;
        routeHappyService(rig);
        enableSaving(rig);
        rig.templates.insert(QStringLiteral("image"), QStringLiteral("日系画风"));
        await(rig.provider->initialize());
        const QString id = await(rig.provider->createNewProject(QStringLiteral("猫的冒险")));
        // Looked up anew at every use, because a restart loads the projects again and an object
        // fetched earlier would show the state before it.
        auto project = [&] { return rig.provider->getProjectById(id); };

        // The first input of a new project is its idea, sent to the model as it stands; from here
        // on "继续" alone moves the project forward.
        await(rig.provider->processInput(id, QStringLiteral("一只猫的冒险")));
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or("")));
        QCOMPARE(project()->currentScript, QStringLiteral("第一幕：小猫出门。第二幕：遇见老鼠。"));
        const auto scriptRequest = rig.server.requestsTo(QStringLiteral("/v1/chat/completions")).last();
        QCOMPARE(userOf(scriptRequest), QStringLiteral("一只猫的冒险"));
        QCOMPARE(scriptRequest.header("authorization"), QByteArray("Bearer sk-test"));
        rig.restart();
        QCOMPARE(project()->currentStep, AutoModeStep::script);
        QCOMPARE(project()->currentScript, QStringLiteral("第一幕：小猫出门。第二幕：遇见老鼠。"));

        await(rig.provider->processInput(id, QStringLiteral("继续")));
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or("")));
        QCOMPARE(project()->characters.size(), 2);
        QCOMPARE(project()->characters[1].prompt, QStringLiteral("灰色老鼠"));
        QVERIFY(userOf(rig.server.requestsTo(QStringLiteral("/v1/chat/completions")).last())
                    .startsWith(QStringLiteral("请根据以下剧本生成角色列表：\n\n第一幕")));
        rig.restart();
        QCOMPARE(project()->currentStep, AutoModeStep::character);
        QCOMPARE(project()->characters.size(), 2);

        await(rig.provider->processInput(id, QStringLiteral("继续")));
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or("")));
        QCOMPARE(project()->scenes.size(), 3);
        // The model called this shot 12; see the numbering in routeHappyService.
        QCOMPARE(project()->scenes[2].index, 2);
        rig.restart();
        QCOMPARE(project()->currentStep, AutoModeStep::layout);
        QCOMPARE(project()->scenes.size(), 3);
        QVERIFY(project()->currentLayout.startsWith(QStringLiteral("分镜如下")));

        await(rig.provider->processInput(id, QStringLiteral("继续")));
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or("")));
        QCOMPARE(rig.server.maxConcurrent() <= 3, true);
        for (const auto &s : project()->scenes) {
            QCOMPARE(s.status, SceneStatus::success);
            QVERIFY(s.localImagePath && QFileInfo::exists(*s.localImagePath));
        }
        // The image template set at the top goes in front of the shot's own prompt, with a blank
        // line between the two.
        const auto imageRequest = rig.server.requestsTo(QStringLiteral("/v1/images/generations")).first();
        QVERIFY(
            toQ(imageRequest.json()["prompt"].get<std::string>()).startsWith(QStringLiteral("日系画风\n\n小猫 镜头")));
        rig.restart();
        QCOMPARE(project()->currentStep, AutoModeStep::image);
        QVERIFY(project()->scenes[0].imageUrl);

        await(rig.provider->processInput(id, QStringLiteral("继续")));
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or("")));
        // The clip's address is there as soon as the step has ended, but its local copy is still
        // being made then, so only the path is waited for.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(project()->scenes[i].hasVideoUrl());
            QTRY_VERIFY(project()->scenes[i].localVideoPath.has_value());
        }
        // The shot's own image went along as the reference, without the key on the file download.
        const auto create = rig.server.requestsTo(QStringLiteral("/v1/videos")).first();
        QVERIFY(create.part("input_reference"));
        for (const auto &r : rig.server.requestsTo(QStringLiteral("/files/")))
            QVERIFY(r.header("authorization").isEmpty());
        // The local paths arrived after the step's end. Saving now puts them into the record
        // before the restart instead of relying on a later save.
        await(rig.provider->saveImmediately(id));
        rig.restart();
        QCOMPARE(project()->currentStep, AutoModeStep::video);
        QVERIFY(project()->scenes[2].localVideoPath);

        await(rig.provider->processInput(id, QStringLiteral("继续")));
        QVERIFY2(!project()->errorMessage, qPrintable(project()->errorMessage.value_or("")));
        QCOMPARE(project()->currentStep, AutoModeStep::finalize);
        QVERIFY(project()->finalVideoUrl && QFileInfo::exists(*project()->finalVideoUrl));
        // Three clips of 1.0 second each. The margin of 0.3 allows for frame and container
        // rounding, while a film lacking one clip would be a full second short.
        QVERIFY(qAbs(probeDurationSeconds(*project()->finalVideoUrl) - 3.0) < 0.3);
        rig.restart();
        QCOMPARE(project()->currentStep, AutoModeStep::finalize);
        QVERIFY(project()->finalVideoUrl);
    }

    // Saved pictures and clips are named by the millisecond. With the clock behind names already
    // used (stepped back, or a second instance), the older files stay and the new ones land beside.
    void aSavedPictureOrClipNeverReplacesAFileOfItsName()
    {
        AutoModeRig rig;
        routeHappyService(rig, 1);
        enableSaving(rig);
        rig.server.on("GET", QStringLiteral("/img/*"), fileReply(readAll(imagePath), "image/png"));
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(4, 1, {}, rig.server.baseUrl() + "/img")));
        rig.restart();
        // With auto_mode_image_5000.png taken, the new picture has to be
        // auto_mode_image_5000_1.png: the number stays and a counter is added. The pattern insists
        // on that _1, which also proves that the save really met a taken name. More than 100 bytes
        // tells a real picture or clip from the five bytes of "older".
        const auto keptAndBeside = [](const QStringList &taken, const std::optional<QString> &saved) {
            for (const QString &path : taken)
                QVERIFY2(readAll(path) == "older", qPrintable(path));
            QVERIFY(saved);
            const QString name = QFileInfo(*saved).fileName();
            QVERIFY2(QRegularExpression(QStringLiteral("^auto_mode_(image|video)_\\d+_1\\.(png|mp4)$"))
                         .match(name)
                         .hasMatch(),
                     qPrintable(name));
            QVERIFY(readAll(*saved).size() > 100);
        };
        const auto project = [&] { return rig.provider->getProjectById(QStringLiteral("p")); };

        const QStringList images =
            takeNextNames(rig.env.root() + QStringLiteral("/saved/images"), QStringLiteral("auto_mode_image_%1.png"));
        QCOMPARE(images.size(), 50);
        await(rig.provider->regenerateImage(QStringLiteral("p"), 0));
        keptAndBeside(images, project()->scenes[0].localImagePath);
        // The checks in the lambda return from the lambda alone when they fail, so the slot has to
        // ask whether it should go on.
        if (QTest::currentTestFailed())
            return;

        // Names are taken afresh for the clips, since the picture's save has moved the numbers on
        // in the meantime.
        const QStringList clips =
            takeNextNames(rig.env.root() + QStringLiteral("/saved/videos"), QStringLiteral("auto_mode_video_%1.mp4"));
        QCOMPARE(clips.size(), 50);
        await(rig.provider->regenerateVideo(QStringLiteral("p"), 0));
        // The clip's local copy follows after regenerateVideo has ended, unlike the picture's,
        // which is there when regenerateImage returns.
        QTRY_VERIFY(project()->scenes[0].localVideoPath);
        keptAndBeside(clips, project()->scenes[0].localVideoPath);
    }

    // Starts the image step from inside the changed signal, in the gap where the layout step has
    // cleared its mark but its processInput has not returned yet. The first step's ending must
    // then leave the second step's mark alone, which is why isProcessing is looked at right after
    // the outer await.
    void aStepBegunDuringTheLastSaveOfTheOneBeforeKeepsItsMark()
    {
        // The storyboard step clears its mark before its last save; "继续" may come meanwhile.
        AutoModeRig rig;
        routeHappyService(rig, 2);
        FakeResponse held =
            FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", "https://img.example/x.png"}}})}});
        held.hold = true;
        // Takes the place of the image route set by routeHappyService. Two shots fill both slots,
        // and as their replies are held, the image step cannot end before the checks on it.
        rig.server.on("POST", QStringLiteral("/v1/images/generations"), held);
        await(rig.box()->put(QStringLiteral("project_p"), R"({"id":"p","currentStep":1,"currentScript":"剧本",)"
                                                          R"("characters":[{"name":"小猫","prompt":"橘色小猫"}]})"));
        rig.restart();
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        bool wentOn = false;
        // Ends before the locals it reads, whatever the rig's ending announces.
        QObject scope;
        QObject::connect(rig.provider.get(), &AutoModeProvider::changed, &scope, [&] {
            // Lets exactly one signal through: the first at which the layout is the current step,
            // its shots exist and the mark is off. Without wentOn the signals sent by the new step
            // could start it again.
            if (wentOn || p->currentStep != AutoModeStep::layout || p->scenes.isEmpty() || p->isProcessing)
                return;
            wentOn = true;
            startDetached(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        });
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        QVERIFY(wentOn);
        QCOMPARE(p->currentStep, AutoModeStep::image);
        QVERIFY(p->isProcessing); // the image batch runs on
        QTRY_COMPARE(rig.server.heldCount(), 2);
        rig.server.releaseHeld();
        QTRY_VERIFY(!p->isProcessing);
    }

    // The model's first answer holds no character list, the second does. The failed step must stay
    // current and take its input from the stored script, so that retryStep can repeat it without
    // the user typing anything.
    void failedCharacterStepCanBeRetried()
    {
        AutoModeRig rig;
        // The character's name contains steps to a parent folder, which gives the check on where
        // its picture is saved something to catch.
        rig.server.onSequence("POST", QStringLiteral("/v1/chat/completions"),
                              {chatAnswer(QStringLiteral("抱歉，没有角色")),
                               chatAnswer(QStringLiteral("[{\"name\":\"../../逃逸\",\"prompt\":\"p\"}]"))});
        rig.server.on(
            "POST", QStringLiteral("/v1/images/generations"),
            FakeResponse::json(
                200, Json{{"data", Json::array({Json{{"url", toStd(rig.server.baseUrl() + "/files/img.png")}}})}}));
        rig.server.on("GET", QStringLiteral("/files/img.png"), fileReply(readAll(imagePath), "image/png"));
        rig.templates.insert(QStringLiteral("character"), QStringLiteral("角色模板"));
        await(rig.box()->put(QStringLiteral("project_p"), R"({"id":"p","currentStep":0,"currentScript":"剧本"})"));
        rig.restart();
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        // The project has already moved from script to characters although the answer was useless;
        // retryStep therefore repeats the character step and not the script.
        QCOMPARE(p->currentStep, AutoModeStep::character);
        QCOMPARE(*p->errorMessage,
                 QStringLiteral("解析角色列表失败: 模型的回答中没有角色列表（JSON 数组），请重新生成"));
        QVERIFY(!p->generationStatus);
        await(rig.provider->retryStep(QStringLiteral("p")));
        QVERIFY(!p->errorMessage);
        QCOMPARE(p->characters.size(), 1);
        // The stored script was sent, not some new text.
        const auto request = rig.server.requestsTo(QStringLiteral("/v1/chat/completions")).last();
        QCOMPARE(userOf(request), QStringLiteral("请根据以下剧本生成角色列表：\n\n剧本"));
        QVERIFY(systemOf(request).startsWith(QStringLiteral("角色模板\n\n你是一个专业的动漫角色设计师。")));
        QCOMPARE(toQ(request.json()["model"].get<std::string>()), QStringLiteral("gpt-test"));
        QVERIFY(!request.json().contains("max_tokens"));

        await(rig.provider->generateCharacterImage(QStringLiteral("p"), 0));
        // Saving to a chosen folder is not switched on in this test, so the picture goes to a
        // folder below the system's temporary one. That folder is not the rig's, and the file is
        // removed by hand at the end.
        const QString local = *p->characters[0].localImagePath;
        QVERIFY(automode::isInsideFolder(local, QDir::tempPath() + QStringLiteral("/lumora_characters")));
        QVERIFY(QFileInfo::exists(local));
        QFile::remove(local);
    }

    // Two shots are drawn at a time. Shots 1 and 2 answer after about 50 ms and give their slots
    // to 3 and 4. Shot 3 fails about 300 ms later, while 4 needs 1500 ms and 5 is still waiting.
    // Shot 5 then gets a free slot but sends nothing, which leaves four requests.
    void imageBatchStopsOnServerError()
    {
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        // One failure in stock. The count is touched only when the prompt is shot3, so that shot
        // fails in the batch and succeeds when it is drawn again below.
        auto failures = std::make_shared<int>(1);
        rig.server.onHandler(
            "POST", QStringLiteral("/v1/images/generations"), [base, failures](const RecordedRequest &r) {
                const QString prompt = toQ(r.json()["prompt"].get<std::string>());
                // Shots 1 and 2 are answered before 3 fails; 4 is still waiting then, 5 waits for a slot.
                if (prompt == QLatin1String("shot3") && (*failures)-- > 0) {
                    auto failed = FakeResponse::json(500, Json{{"error", "boom"}});
                    failed.delayMs = 300;
                    return failed;
                }
                auto ok = FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", toStd(base + "/i.png")}}})}});
                ok.delayMs = prompt == QLatin1String("shot4") ? 1500 : 50;
                return ok;
            });
        await(rig.box()->put(
            QStringLiteral("project_p"),
            QByteArray(
                R"({"id":"p","currentStep":3,"scenes":[)"
                R"({"index":0,"script":"s","imagePrompt":"shot1"},{"index":1,"script":"s","imagePrompt":"shot2"},)"
                R"({"index":2,"script":"s","imagePrompt":"shot3"},{"index":3,"script":"s","imagePrompt":"shot4"},)"
                R"({"index":4,"script":"s","imagePrompt":"shot5"}]})")));
        rig.restart();
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("重画")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        // A stopped batch leaves the project's own message empty; the failure and the stop are
        // told on the shots concerned.
        QVERIFY2(!p->errorMessage, qPrintable(p->errorMessage.value_or("")));
        QCOMPARE(p->scenes[0].status, SceneStatus::success);
        QCOMPARE(p->scenes[1].status, SceneStatus::success);
        QCOMPARE(p->scenes[2].status, SceneStatus::error);
        QVERIFY(p->scenes[2].errorMessage->contains(QLatin1String("500")));
        // The fourth's picture came after the stop: it was paid for, so it is kept and stored.
        QCOMPARE(p->scenes[3].status, SceneStatus::success);
        QVERIFY(p->scenes[3].imageUrl);
        // The fifth never asked; it says so.
        QCOMPARE(p->scenes[4].status, SceneStatus::idle);
        QVERIFY(!p->scenes[4].imageUrl);
        QVERIFY(p->scenes[4].errorMessage && p->scenes[4].errorMessage->contains(QStringLiteral("重新生成")));
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/v1/images/generations")).size(), 4);
        QVERIFY(!p->isProcessing);
        // Lets pending saves finish, so that the record read next is the final one.
        rig.settle();
        QVERIFY(parseJson(*rig.box()->get(QStringLiteral("project_p")))["scenes"][3]["imageUrl"].is_string());

        // Going on is refused for two reasons, checked in this order: failed pictures first, then
        // missing ones. Here that means shot 3 with its error, and once that one is redrawn, shot
        // 5, which never got a picture.
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        QCOMPARE(*p->errorMessage, QStringLiteral("有 1 个场景图片生成失败，请先重新生成失败的图片"));
        // A regeneration clears the stop and draws again; the stopped shot is the one left.
        await(rig.provider->regenerateImage(QStringLiteral("p"), 2));
        QCOMPARE(p->scenes[2].status, SceneStatus::success);
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        QCOMPARE(*p->errorMessage, QStringLiteral("请等待所有图片生成完成（还有 1 个场景未完成）"));
        await(rig.provider->regenerateImage(QStringLiteral("p"), 4));
        QCOMPARE(p->scenes[4].status, SceneStatus::success);
        QVERIFY(!p->scenes[4].errorMessage);
    }

    void shotsWaitingTooLongForASlotFail_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("line");
        QTest::newRow("images") << false << QStringLiteral("部分图片生成失败:\n场景 3: 处理失败\n场景 4: 处理失败")
                                << QStringLiteral("[AutoModeProvider] 场景 3 处理失败: ");
        QTest::newRow("videos") << true << QStringLiteral("部分视频生成失败:\n场景 3: 处理失败\n场景 4: 处理失败")
                                << QStringLiteral("[AutoModeProvider] 场景 3 视频处理失败: ");
    }

    // Two held requests occupy both slots, so shots 3 and 4 wait until the 300 ms are over and
    // fail without having sent anything. Shots 1 and 2 are not affected and succeed once their
    // replies are released. The video flag runs the same course for the other batch.
    void shotsWaitingTooLongForASlotFail()
    {
        QFETCH(bool, video);
        QFETCH(QString, failure);
        QFETCH(QString, line);
        AutoModeRig rig;
        ConsoleCapture console;
        timings().batchPoolTimeout = std::chrono::milliseconds(300);
        // The creation of the job is what is held. Once released, the first query already finds
        // the job completed, so polling adds no delay of its own.
        if (video) {
            FakeResponse held = FakeResponse::json(200, Json{{"id", "j"}, {"status", "queued"}});
            held.hold = true;
            rig.server.on("POST", QStringLiteral("/v1/videos"), held);
            rig.server.on(
                "GET", QStringLiteral("/v1/videos/j"),
                FakeResponse::json(200, Json{{"status", "completed"}, {"video_url", "https://clip.example/j.mp4"}}));
        } else {
            FakeResponse held =
                FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", "https://img.example/x.png"}}})}});
            held.hold = true;
            rig.server.on("POST", QStringLiteral("/v1/images/generations"), held);
        }
        // Shot images on the loopback server: a reference download must not hold a slot for long.
        rig.server.on("GET", QStringLiteral("/img/*"), fileReply(readAll(imagePath), "image/png"));
        await(rig.box()->put(QStringLiteral("project_p"),
                             storedAt(video ? 4 : 3, 4, {}, rig.server.baseUrl() + QStringLiteral("/img"))));
        rig.restart();
        bool done = false;
        startInput(rig, video ? QStringLiteral("重做") : QStringLiteral("重画"), &done);
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        // Shot 4 is the last to start waiting. When it has failed, shot 3 must have failed too and
        // can be checked without a further wait.
        QTRY_COMPARE(p->scenes[3].status, SceneStatus::error);
        QCOMPARE(p->scenes[2].status, SceneStatus::error);
        QVERIFY(p->scenes[2].errorMessage->startsWith(QStringLiteral("处理失败: ")));
        QVERIFY(!p->scenes[2].isGeneratingImage && !p->scenes[2].isGeneratingVideo);
        QVERIFY2(console.contains(line), qPrintable(console.text()));
        // The time-outs of the waiting shots have not disturbed the two requests that hold the
        // slots.
        QTRY_COMPARE(rig.server.heldCount(), 2);
        rig.server.releaseHeld();
        QTRY_VERIFY(done);
        QCOMPARE(p->scenes[0].status, SceneStatus::success);
        QCOMPARE(p->scenes[1].status, SceneStatus::success);
        QCOMPARE(*p->errorMessage, failure);
    }

    // The stop buys nothing more, but a job that exists is paid for: it is followed to its clip.
    void videoBatchStopsOnServerErrorAtCreation()
    {
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        // Practically no limit on the queries: shot 1's job is asked repeatedly while the test
        // waits for shot 2, and a slow machine must not turn that into a time-out.
        timings().autoModePollMaxAttempts = 100000;
        auto refused = std::make_shared<bool>(false);
        rig.server.onHandler("POST", QStringLiteral("/v1/videos"), [refused](const RecordedRequest &r) {
            if (r.part("prompt")->data == "shot2") {
                *refused = true;
                return FakeResponse::json(500, Json{{"error", "down"}});
            }
            return FakeResponse::json(200, Json{{"id", "job-1"}, {"status", "queued"}});
        });
        // Shot 1 is still running when shot 2's creation fails, and ends well after it.
        auto afterRefusal = std::make_shared<int>(0);
        // The second counter moves only after the refusal, because the first half of the condition
        // ends the test early until then. Queries 1 to 4 after it still say processing and the
        // fifth brings the clip, so shot 1 surely ends when the batch has long been stopped.
        rig.server.onHandler(
            "GET", QStringLiteral("/v1/videos/job-1"), [refused, afterRefusal, base](const RecordedRequest &) {
                if (!*refused || ++*afterRefusal < 5)
                    return FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 10}});
                return FakeResponse::json(200, Json{{"status", "completed"}, {"video_url", toStd(base + "/c.mp4")}});
            });
        // Shot images on the loopback server: a reference download must not hold a slot for long.
        rig.server.on("GET", QStringLiteral("/img/*"), fileReply(readAll(imagePath), "image/png"));
        await(rig.box()->put(QStringLiteral("project_p"),
                             storedAt(4, 3, {}, rig.server.baseUrl() + QStringLiteral("/img"))));
        rig.restart();
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("重做")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        // Each shot stands for one outcome: the first was running and is followed to its clip, the
        // second was refused, the third was never asked for and is idle again. That makes two
        // creations, the refused one included.
        QVERIFY2(!p->errorMessage, qPrintable(p->errorMessage.value_or("")));
        QCOMPARE(p->scenes[1].status, SceneStatus::error);
        QVERIFY(p->scenes[1].errorMessage->startsWith(QStringLiteral("视频生成失败: 500")));
        QCOMPARE(p->scenes[0].status, SceneStatus::success);
        QCOMPARE(*p->scenes[0].videoUrl, base + QStringLiteral("/c.mp4"));
        QCOMPARE(p->scenes[2].status, SceneStatus::idle);
        QCOMPARE(creates(rig), 2);
        QVERIFY(!p->isProcessing && !p->generationStatus);
    }

    // The status word is unknown, and the progress of 30 beside it does not count as a sign of
    // life. The queries go on to the configured limit, no further, and the shot ends with the
    // time-out message.
    void jobsThatNeverReportProgressTimeOut()
    {
        AutoModeRig rig;
        rig.server.on("POST", QStringLiteral("/v1/videos"),
                      FakeResponse::json(200, Json{{"id", "j"}, {"status", "queued"}}));
        rig.server.on("GET", QStringLiteral("/v1/videos/j"),
                      FakeResponse::json(200, Json{{"status", "mystery"}, {"progress", 30}}));
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(4, 1)));
        rig.restart();
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("重做")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QCOMPARE(*p->errorMessage,
                 QStringLiteral("部分视频生成失败:\n场景 1: 视频生成超时：未收到进度信息，请检查网络连接或重新生成"));
        QCOMPARE(p->scenes[0].status, SceneStatus::error);
        // Its answers, not an outage, ended it: nothing is left to follow.
        QVERIFY(!p->scenes[0].videoTaskId);
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/v1/videos/j")).size(), timings().autoModePollMaxAttempts);
    }

    // The status is compared without regard to case but shown as the service spelled it. If the
    // answer has an error object, its message with the code in brackets replaces the general text.
    void jobStatusesAreClassified_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("FAILED upper") << QByteArray(R"({"status":"FAILED"})") << QStringLiteral("视频生成失败: FAILED");
        QTest::newRow("cancelled") << QByteArray(R"({"status":"Cancelled"})")
                                   << QStringLiteral("视频生成失败: Cancelled");
        QTest::newRow("failed with error")
            << QByteArray(R"({"status":"failed","error":{"message":"内容违规","code":"policy"}})")
            << QStringLiteral("内容违规 (policy)");
    }
    void jobStatusesAreClassified()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        AutoModeRig rig;
        rig.server.on("POST", QStringLiteral("/v1/videos"), FakeResponse::json(200, Json{{"id", "j"}}));
        rig.server.on("GET", QStringLiteral("/v1/videos/j"), FakeResponse::text(200, reply, "application/json"));
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(4, 1)));
        rig.restart();
        // A regeneration reports its failure twice: it throws to the caller and leaves the same
        // text on the shot. Both are compared with the row's message.
        try {
            await(rig.provider->regenerateVideo(QStringLiteral("p"), 0));
            QFAIL("regeneration succeeded");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), error);
        }
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QCOMPARE(p->scenes[0].status, SceneStatus::error);
        QCOMPARE(*p->scenes[0].errorMessage, error);
        // One query is enough, as a failed or cancelled job is final and not asked about again.
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/v1/videos/j")).size(), 1);
    }

    // Shot 1 has two jobs. The batch buys "old", which stays processing for 14 queries; meanwhile
    // a regeneration buys "new", done at its first query. When "old" completes at query 15, its
    // clip belongs to a job the shot no longer follows and must be dropped.
    void olderJobNeverOverwritesARegeneration()
    {
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        rig.server.onSequence(
            "POST", QStringLiteral("/v1/videos"),
            {FakeResponse::json(200, Json{{"id", "old"}}), FakeResponse::json(200, Json{{"id", "new"}})});
        auto oldPolls = std::make_shared<int>(0);
        rig.server.onHandler("GET", QStringLiteral("/v1/videos/old"), [oldPolls, base](const RecordedRequest &) {
            if (++*oldPolls < 15)
                return FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 40}});
            return FakeResponse::json(200, Json{{"status", "completed"}, {"video_url", toStd(base + "/old.mp4")}});
        });
        rig.server.on("GET", QStringLiteral("/v1/videos/new"),
                      FakeResponse::json(200, Json{{"status", "completed"}, {"video_url", toStd(base + "/new.mp4")}}));
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(4, 1)));
        rig.restart();
        bool batchDone = false;
        startInput(rig, QStringLiteral("重做"), &batchDone);
        // Two queries seen means the first job exists and is being followed, so the regeneration
        // really overtakes a running job and not one about to be created.
        QTRY_VERIFY(*oldPolls >= 2);
        await(rig.provider->regenerateVideo(QStringLiteral("p"), 0));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QCOMPARE(*p->scenes[0].videoUrl, base + QStringLiteral("/new.mp4"));
        QTRY_VERIFY(batchDone);
        // The same comparison as before the wait, and the one that matters: by now the batch, and
        // with it the older job, has ended.
        QCOMPARE(*p->scenes[0].videoUrl, base + QStringLiteral("/new.mp4"));
        QCOMPARE(p->scenes[0].status, SceneStatus::success);
        QVERIFY(!p->errorMessage);
    }

    // The card of a shot still waiting for a slot is regenerated: that press buys the shot's one
    // job, and the batch's own turn for the shot sends nothing when its slot comes.
    void aRegeneratedShotStillWaitingForASlotBuysOneJob()
    {
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        timings().autoModePollMaxAttempts = 100000;
        auto release = std::make_shared<bool>(false);
        // The job's id is made from the prompt, so shot 3's job is job-shot3 whoever orders it,
        // and creations can be counted per shot.
        rig.server.onHandler("POST", QStringLiteral("/v1/videos"), [](const RecordedRequest &r) {
            return FakeResponse::json(200, Json{{"id", "job-" + r.part("prompt")->data.toStdString()}});
        });
        // Shots 1 and 2 hold both slots until released; shot 3's job ends at its first query.
        rig.server.onHandler("GET", QStringLiteral("/v1/videos/*"), [release, base](const RecordedRequest &r) {
            const QString job = r.pathOnly().section('/', -1);
            if (job != QLatin1String("job-shot3") && !*release)
                return FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 10}});
            return FakeResponse::json(200,
                                      Json{{"status", "completed"}, {"video_url", toStd(base + "/" + job + ".mp4")}});
        });
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(4, 3)));
        rig.restart();
        bool batchDone = false;
        startInput(rig, QStringLiteral("重做"), &batchDone);
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        // Waits until both slots are in use. Only then is shot 3 certain to be queueing, which is
        // the state this test needs.
        QTRY_VERIFY(creates(rig, "shot1") == 1 && creates(rig, "shot2") == 1);
        QCOMPARE(p->scenes[2].status, SceneStatus::queueing);
        await(rig.provider->regenerateVideo(QStringLiteral("p"), 2));
        QCOMPARE(*p->scenes[2].videoUrl, base + QStringLiteral("/job-shot3.mp4"));
        *release = true;
        QTRY_VERIFY(batchDone);
        // Gives the batch's turn for shot 3 the chance to send a second creation before the
        // creations are counted.
        rig.settle();
        QCOMPARE(creates(rig, "shot3"), 1);
        QCOMPARE(creates(rig), 3);
        QCOMPARE(p->scenes[2].status, SceneStatus::success);
        QCOMPARE(*p->scenes[2].videoUrl, base + QStringLiteral("/job-shot3.mp4"));
        QVERIFY2(!p->errorMessage, qPrintable(p->errorMessage.value_or("")));
    }

    void theDownloadedReferenceGoesWithItsJob_data()
    {
        QTest::addColumn<int>("createStatus");
        QTest::newRow("clip arrives") << 200;
        QTest::newRow("creation refused") << 400;
    }
    // The reference picture is downloaded to a temporary file for the job's creation. It must be
    // gone when the job has its clip and also when the service refuses to create the job.
    void theDownloadedReferenceGoesWithItsJob()
    {
        QFETCH(int, createStatus);
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        rig.server.on("GET", QStringLiteral("/img/*"), fileReply(readAll(imagePath), "image/png"));
        rig.server.on("POST", QStringLiteral("/v1/videos"), FakeResponse::json(createStatus, Json{{"id", "j"}}));
        rig.server.on("GET", QStringLiteral("/v1/videos/j"),
                      FakeResponse::json(200, Json{{"status", "completed"}, {"video_url", toStd(base + "/c.mp4")}}));
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(4, 1, {}, base + QStringLiteral("/img"))));
        rig.restart();
        // The row with status 400 is expected to throw. The exception is passed over here, and the
        // shot's status below tells the two rows apart.
        try {
            await(rig.provider->regenerateVideo(QStringLiteral("p"), 0));
        } catch (const Exception &) {
        }
        const auto sent = rig.server.requestsTo(QStringLiteral("/v1/videos"));
        // Shows that a reference really went along; without this, an empty list of leftovers would
        // prove nothing.
        QVERIFY(!sent.isEmpty() && sent[0].method == "POST" && sent[0].part("input_reference"));
        QCOMPARE(rig.provider->getProjectById(QStringLiteral("p"))->scenes[0].status,
                 createStatus == 200 ? SceneStatus::success : SceneStatus::error);
        QCOMPARE(leftReferences(rig), QStringList());
    }

    // Both shots name a clip, 1.mp4 and 2.mp4, but the server knows only the first. The film is
    // made from what could be fetched, and the message names shot 2, so a result and an error
    // stand side by side.
    void mergeSkipsMissingClipsAndSaysWhich()
    {
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        rig.server.on("GET", QStringLiteral("/ok.mp4"), fileReply(readAll(clipPath), "video/mp4"));
        await(rig.box()->put(QStringLiteral("project_p"),
                             storedAt(4, 2, QStringLiteral("\"videoUrl\":\"") + base + QStringLiteral("/%1.mp4\""))));
        rig.server.on("GET", QStringLiteral("/1.mp4"), fileReply(readAll(clipPath), "video/mp4"));
        rig.restart();
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QCOMPARE(p->currentStep, AutoModeStep::finalize);
        QVERIFY(p->finalVideoUrl && QFileInfo::exists(*p->finalVideoUrl));
        QVERIFY(p->errorMessage && p->errorMessage->contains(QStringLiteral("场景 2")));
    }

    // The one clip of a merge is the final video: it lands beside a file of its name in the
    // folder films go to (the documents folder here), never over it.
    void singleClipMergeNeverReplacesAFileOfItsName()
    {
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        rig.server.on("GET", QStringLiteral("/1.mp4"), fileReply(readAll(clipPath), "video/mp4"));
        await(rig.box()->put(QStringLiteral("project_p"),
                             storedAt(4, 1, QStringLiteral("\"videoUrl\":\"") + base + QStringLiteral("/%1.mp4\""))));
        rig.restart();
        // The final video's name has the form video_0_<number>.mp4. No video folder is set in this
        // test, so the taken names lie in the rig's store folder, which serves as its documents
        // folder.
        const QStringList taken = takeNextNames(rig.storeDir, QStringLiteral("video_0_%1.mp4"));
        QCOMPARE(taken.size(), 50);
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        for (const QString &path : taken)
            QVERIFY2(readAll(path) == "older", qPrintable(path));
        // The counter _1 at the end shows that the save met one of the taken names and stepped
        // aside.
        QVERIFY2(p->finalVideoUrl && automode::isInsideFolder(*p->finalVideoUrl, rig.storeDir) &&
                     QRegularExpression(QStringLiteral("/video_0_\\d+_1\\.mp4$")).match(*p->finalVideoUrl).hasMatch(),
                 qPrintable(p->finalVideoUrl.value_or(QString())));
        // A single clip is passed on byte for byte; there is nothing to join and it is not encoded
        // anew.
        QCOMPARE(readAll(*p->finalVideoUrl), readAll(clipPath));
        for (const QString &path : taken)
            QFile::remove(path);
        QFile::remove(*p->finalVideoUrl);
    }

    // A join that stands still ends the step with the reason, and the step can be run again.
    void stuckMergeFailsAndCanBeRetried()
    {
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        for (const char *clip : {"/1.mp4", "/2.mp4"})
            rig.server.on("GET", QString::fromLatin1(clip), fileReply(readAll(clipPath), "video/mp4"));
        await(rig.box()->put(QStringLiteral("project_p"),
                             storedAt(4, 2, QStringLiteral("\"videoUrl\":\"") + base + QStringLiteral("/%1.mp4\""))));
        rig.restart();
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        const QString pids = rig.env.makeDir(QStringLiteral("pids"));
        {
            TimingsScope scope;
            // The same second appears in the expected message as 1 秒.
            timings().ffmpegStallLimit = std::chrono::seconds(1);
            StandInPrograms programs(rig.env.root() + QStringLiteral("/stuck"));
            programs.add(QStringLiteral("ffmpeg"), hangingProgram(pids));
            await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        }
        QCOMPARE(p->currentStep, AutoModeStep::finalize);
        QVERIFY(!p->isProcessing);
        QVERIFY2(p->errorMessage &&
                     p->errorMessage->startsWith(QStringLiteral("FFmpeg 合并失败（1 秒没有任何进展，已停止）")),
                 qPrintable(p->errorMessage.value_or(QString())));
        QVERIFY(!p->finalVideoUrl);
        for (const qint64 pid : startedPids(pids))
            QTRY_VERIFY(processEnded(pid));

        await(rig.provider->retryStep(QStringLiteral("p")));
        QVERIFY2(!p->errorMessage, qPrintable(p->errorMessage.value_or(QString())));
        QVERIFY(p->finalVideoUrl && QFileInfo(*p->finalVideoUrl).size() > 0);
    }

    // A join left without clips says which shot gave none and why.
    void aJoinWithoutClipsNamesEachShotsCause_data()
    {
        // The messages are compared as beginnings only. The second one stops at an open bracket
        // because the wording that follows comes from the network layer.
        QTest::addColumn<QString>("videoUrl"); // {base}: the fake service, {closed}: an address nobody listens at
        QTest::addColumn<QString>("message");
        QTest::newRow("refused with a status")
            << "{base}/gone.mp4"
            << "没有可合并的视频文件:\n场景 1 的视频未能下载: {base}/gone.mp4 拒绝了请求（状态码 404）";
        QTest::newRow("no service at the address")
            << "{closed}/clip.mp4"
            << "没有可合并的视频文件:\n场景 1 的视频未能下载: 无法连接到 {closed}/clip.mp4：该地址的服务没有应答（";
        QTest::newRow("a file this application did not write")
            << "/etc/hostname"
            << "没有可合并的视频文件:\n场景 1 的本地视频文件不存在或不在保存文件夹中";
    }
    void aJoinWithoutClipsNamesEachShotsCause()
    {
        QFETCH(QString, videoUrl);
        QFETCH(QString, message);
        AutoModeRig rig;
        // Listening and closing again yields a port that was free a moment ago and has no listener
        // now, so a connection to it is refused at once instead of waiting for a time-out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        // Address and message go through the same replacement, so the message is expected to quote
        // exactly the address that was stored for the shot.
        const auto filled = [&](QString text) {
            return text.replace(QStringLiteral("{base}"), rig.server.baseUrl())
                .replace(QStringLiteral("{closed}"), closed);
        };
        const QString url = filled(videoUrl);
        await(
            rig.box()->put(QStringLiteral("project_p"),
                           (QStringLiteral("{\"id\":\"p\",\"currentStep\":4,\"scenes\":[{\"index\":0,\"script\":\"s\","
                                           "\"imageUrl\":\"https://x/1.png\",\"videoUrl\":\"") +
                            url + QStringLiteral("\"}]}"))
                               .toUtf8()));
        rig.restart();
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QCOMPARE(p->currentStep, AutoModeStep::finalize);
        const QString shown = p->errorMessage.value_or(QString());
        QVERIFY2(shown.startsWith(filled(message)), qPrintable(shown));
        QVERIFY(!p->finalVideoUrl);
    }

    void mergeWithoutAnyClipFailsAndCanBeRetried()
    {
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        await(rig.box()->put(QStringLiteral("project_p"),
                             storedAt(4, 1, QStringLiteral("\"videoUrl\":\"") + base + QStringLiteral("/%1.mp4\""))));
        // Project q names an existing file that is not one of the application's own. Being there
        // is not enough for a local clip to be used.
        await(rig.box()->put(
            QStringLiteral("project_q"),
            QByteArray(
                R"({"id":"q","currentStep":4,"scenes":[{"index":0,"script":"s","imageUrl":"https:\/\/x/1.png","videoUrl":"/etc/hostname"}]})")));
        rig.restart();
        // The server has no route for the clip yet, so the download fails and the join has nothing
        // to work on. The project stays at its last step.
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QCOMPARE(p->currentStep, AutoModeStep::finalize);
        QVERIFY(p->errorMessage->startsWith(QStringLiteral("没有可合并的视频文件:\n场景 1 的视频未能下载: ")));
        QVERIFY(!p->finalVideoUrl);
        rig.server.on("GET", QStringLiteral("/1.mp4"), fileReply(readAll(clipPath), "video/mp4"));
        // At the last step any text runs the join again; it need not be "继续". This time the clip
        // can be fetched, and the earlier message must go.
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("再试一次")));
        QVERIFY2(!p->errorMessage, qPrintable(p->errorMessage.value_or("")));
        QVERIFY(p->finalVideoUrl && QFileInfo::exists(*p->finalVideoUrl));

        // A local path the application did not write never reaches the join list.
        await(rig.provider->processInput(QStringLiteral("q"), QStringLiteral("继续")));
        QCOMPARE(*rig.provider->getProjectById(QStringLiteral("q"))->errorMessage,
                 QStringLiteral("没有可合并的视频文件:\n场景 1 的本地视频文件不存在或不在保存文件夹中"));
        // One in the video save folder is taken.
        const QString folder = rig.env.makeDir(QStringLiteral("videos"));
        QVERIFY(QFile::copy(clipPath, folder + QStringLiteral("/auto_mode_video_1.mp4")));
        await(rig.prefs->setString(QStringLiteral("video_save_path"), folder));
        await(rig.box()->put(QStringLiteral("project_r"),
                             QStringLiteral("{\"id\":\"r\",\"currentStep\":4,\"scenes\":[{\"index\":0,\"script\":\"s\","
                                            "\"imageUrl\":\"https://x/1.png\",\"videoUrl\":\"%1\"}]}")
                                 .arg(folder + QStringLiteral("/auto_mode_video_1.mp4"))
                                 .toUtf8()));
        // This record was written after the restart, so the provider has not read it yet and the
        // project must be loaded by name.
        await(rig.provider->initializeProject(QStringLiteral("r")));
        await(rig.provider->processInput(QStringLiteral("r"), QStringLiteral("继续")));
        const auto r = rig.provider->getProjectById(QStringLiteral("r"));
        QVERIFY2(!r->errorMessage, qPrintable(r->errorMessage.value_or("")));
        // The film is the saved clip itself, at its own path: a single clip that already lies in
        // the video folder is not copied once more.
        QCOMPARE(*r->finalVideoUrl, folder + QStringLiteral("/auto_mode_video_1.mp4"));
    }

    // A job's id is stored as soon as the job exists, so that a restart can follow it again.
    void aRunningJobsIdIsStored()
    {
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        auto done = std::make_shared<bool>(false);
        rig.server.on("POST", QStringLiteral("/v1/videos"), FakeResponse::json(200, Json{{"id", "job-9"}}));
        rig.server.onHandler("GET", QStringLiteral("/v1/videos/job-9"), [done, base](const RecordedRequest &) {
            if (!*done)
                return FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 20}});
            return FakeResponse::json(200, Json{{"status", "completed"}, {"video_url", toStd(base + "/c.mp4")}});
        });
        // The job runs until the test sets its flag, which must not be cut short by the limit on
        // queries.
        timings().autoModePollMaxAttempts = 100000;
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(4, 1)));
        rig.restart();
        bool finished = false;
        startInput(rig, QStringLiteral("重做"), &finished);
        // Reads the box anew each time, because the save comes some time after the job's creation.
        // While the id is absent, value() gives null, so the comparison below is simply false and
        // is tried again.
        auto stored = [&] { return parseJson(*rig.box()->get(QStringLiteral("project_p")))["scenes"][0]; };
        QTRY_VERIFY_WITH_TIMEOUT(stored().value("videoTaskId", Json()) == Json("job-9"), 15000);
        *done = true;
        QTRY_VERIFY_WITH_TIMEOUT(finished, 15000);
        rig.settle();
        // A job that ended leaves the shot's stored form as it was before jobs had ids.
        QVERIFY(!stored().contains("videoTaskId"));
        QCOMPARE(toQ(stored()["videoUrl"].get<std::string>()), base + QStringLiteral("/c.mp4"));
    }

    void storedJobsAreFollowedAfterARestart_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error"); // empty: the clip arrives
        QTest::newRow("finished meanwhile")
            << 200 << QByteArray(R"({"status":"completed","video_url":"https:\/\/clip.example\/7.mp4"})") << QString();
        QTest::newRow("failed meanwhile")
            << 200 << QByteArray(R"({"status":"failed","error":{"message":"内容违规","code":"policy"}})")
            << QStringLiteral("内容违规 (policy)");
    }
    // Nothing is typed after the restart: loading the project is enough to take up the job again.
    // Its outcome comes with the second query, as a clip in one row and as an error in the other.
    void storedJobsAreFollowedAfterARestart()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        AutoModeRig rig;
        rig.server.onSequence("GET", QStringLiteral("/v1/videos/job-7"),
                              {FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 60}}),
                               FakeResponse::text(status, reply, "application/json")});
        // The first shot's job was running when the application went; the second has its clip.
        await(rig.box()->put(
            QStringLiteral("project_p"),
            storedAt(4, 2,
                     QStringLiteral("\"status\":\"processing\",\"isGeneratingVideo\":true,\"videoTaskId\":\"job-%1\""))
                .replace("job-2\"", "job-2\",\"videoUrl\":\"https://clip.example/2.mp4\"")
                .replace("job-1", "job-7")));
        // The record now differs between the shots. Shot 1 follows job-7 and has no clip, while
        // shot 2 keeps the id job-2 but got a videoUrl beside it. A shot that has its clip must
        // not be asked about, whatever id it still carries.
        rig.restart();
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QTRY_VERIFY_WITH_TIMEOUT(!p->scenes[0].isGeneratingVideo, 15000);
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/v1/videos/job-7")).size(), 2);
        QVERIFY(rig.server.requestsTo(QStringLiteral("/v1/videos/job-2")).isEmpty());
        for (const auto &r : rig.server.requestsTo(QStringLiteral("/v1/videos")))
            QCOMPARE(r.method, QByteArray("GET")); // no new job was bought
        if (error.isEmpty()) {
            QCOMPARE(p->scenes[0].status, SceneStatus::success);
            QCOMPARE(*p->scenes[0].videoUrl, QStringLiteral("https://clip.example/7.mp4"));
        } else {
            QCOMPARE(p->scenes[0].status, SceneStatus::error);
            QCOMPARE(*p->scenes[0].errorMessage, error);
            QVERIFY(!p->scenes[0].videoUrl);
        }
        QVERIFY(!p->isProcessing);
        // The outcome is stored: the job is not followed a second time.
        rig.restart();
        // Still the two queries from before, so a stored outcome ends the matter, whether it was a
        // success or a failure.
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/v1/videos/job-7")).size(), 2);
        QCOMPARE(rig.provider->getProjectById(QStringLiteral("p"))->scenes[0].status,
                 error.isEmpty() ? SceneStatus::success : SceneStatus::error);
    }

    // A query that fails says nothing about the job, which runs on and is billed: it is asked again,
    // after a longer wait each time, keeping its id, until its own answer ends it.
    void aFailedQueryNeverEndsAJob_data()
    {
        QTest::addColumn<int>("failure"); // the query's status, or 0: the connection drops
        QTest::newRow("bad gateway") << 502;
        QTest::newRow("server error") << 500;
        QTest::newRow("too many requests") << 429;
        QTest::newRow("not found") << 404;
        QTest::newRow("dropped") << 0;
    }
    // Shot 1's job answers one query properly, then fails every query until the test lets it
    // recover. Shot 2's job completes at once and shows that the batch waits for shot 1 rather
    // than giving it up.
    void aFailedQueryNeverEndsAJob()
    {
        QFETCH(int, failure);
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        timings().autoModePollMaxAttempts = 100000;
        timings().videoPollMax = std::chrono::milliseconds(400);
        rig.server.onHandler("POST", QStringLiteral("/v1/videos"), [](const RecordedRequest &r) {
            return FakeResponse::json(200, Json{{"id", "job-" + r.part("prompt")->data.toStdString()}});
        });
        // Shot 1's job answers once, then its queries fail for a while; then its clip is there.
        struct Polls {
            // The count singles out the first query. The times of the failed ones are what the
            // growing waits are measured by, and the flag ends the outage.
            int count = 0;
            QList<qint64> failedAt;
            bool failing = true;
        };
        auto polls = std::make_shared<Polls>();
        rig.server.onHandler("GET", QStringLiteral("/v1/videos/job-shot1"),
                             [polls, failure, base](const RecordedRequest &) {
                                 if (++polls->count == 1)
                                     return FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 20}});
                                 if (!polls->failing)
                                     return FakeResponse::json(
                                         200, Json{{"status", "completed"}, {"video_url", toStd(base + "/1.mp4")}});
                                 polls->failedAt << QDateTime::currentMSecsSinceEpoch();
                                 // In the row with 0 the connection is closed without a reply, so
                                 // the status given here is never sent.
                                 FakeResponse refused = FakeResponse::json(failure, Json{{"error", "gateway"}});
                                 refused.closeWithoutReply = failure == 0;
                                 return refused;
                             });
        rig.server.on("GET", QStringLiteral("/v1/videos/job-shot2"),
                      FakeResponse::json(200, Json{{"status", "completed"}, {"video_url", toStd(base + "/2.mp4")}}));
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(4, 2)));
        rig.restart();
        bool done = false;
        startInput(rig, QStringLiteral("重做"), &done);
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        // Twelve failures make the waits long enough to near their cap, and they are far more than
        // a job would survive if single failures counted against it.
        QTRY_VERIFY_WITH_TIMEOUT(polls->failedAt.size() >= 12, 30000);
        // Still followed, its id still stored.
        QVERIFY(p->scenes[0].isGeneratingVideo);
        // Compared as an optional, so a lost id shows up as a failed comparison rather than as
        // access to an empty value.
        QCOMPARE(p->scenes[0].videoTaskId, std::optional<QString>(QStringLiteral("job-shot1")));
        rig.settle();
        QVERIFY(parseJson(*rig.box()->get(QStringLiteral("project_p")))["scenes"][0]["videoTaskId"] == "job-shot1");
        polls->failing = false;
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QCOMPARE(p->scenes[0].status, SceneStatus::success);
        QCOMPARE(*p->scenes[0].videoUrl, base + QStringLiteral("/1.mp4"));
        QCOMPARE(p->scenes[1].status, SceneStatus::success);
        QVERIFY2(!p->errorMessage, qPrintable(p->errorMessage.value_or("")));
        QCOMPARE(creates(rig), 2);
        // The waits grew from the 10 ms interval towards their 400 ms cap. A delay never ends early,
        // so the last gaps are a bound a loaded machine cannot break (a dropped connection may be
        // sent twice at once, hence the longest of three).
        const auto &at = polls->failedAt;
        // Looks at three neighbouring gaps. With 12 entries and from = 8 these are 8 to 9, 9 to 10
        // and 10 to 11, the last three. It needs three more entries after from, which the wait for
        // 12 has ensured.
        const auto longestGap = [&at](qsizetype from) {
            qint64 longest = 0;
            for (qsizetype i = from; i < from + 3; ++i)
                longest = std::max(longest, at[i + 1] - at[i]);
            return longest;
        };
        QVERIFY2(longestGap(at.size() - 4) >= 300,
                 qPrintable(QStringLiteral("%1 then %2").arg(longestGap(0)).arg(longestGap(at.size() - 4))));
    }

    // An outage of the status endpoint for the whole of a job's time ends nothing: the job may
    // finish and is billed, so its id stays stored and the next start fetches its clip.
    void anOutageOutlastingAJobKeepsItsId_data()
    {
        QTest::addColumn<bool>("progressFirst"); // one progress answer came before the outage
        QTest::newRow("from the first query") << false;
        QTest::newRow("after a progress answer") << true;
    }
    // The limit on queries is left as it is, so the outage uses it up and the step ends with
    // neither clip nor progress. In contrast to a job whose own answers led nowhere, this one
    // keeps its id, and the next start finds the clip through it.
    void anOutageOutlastingAJobKeepsItsId()
    {
        QFETCH(bool, progressFirst);
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        rig.server.on("POST", QStringLiteral("/v1/videos"), FakeResponse::json(200, Json{{"id", "job-1"}}));
        // The queries are counted only in the row that wants a progress answer first; in the
        // other, the outage begins with the very first one.
        struct Status {
            int polls = 0;
            bool down = true;
        };
        auto status = std::make_shared<Status>();
        rig.server.onHandler(
            "GET", QStringLiteral("/v1/videos/job-1"), [status, progressFirst, base](const RecordedRequest &) {
                if (progressFirst && ++status->polls == 1)
                    return FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 20}});
                if (status->down)
                    return FakeResponse::json(502, Json{{"error", "gateway"}});
                return FakeResponse::json(200, Json{{"status", "completed"}, {"video_url", toStd(base + "/1.mp4")}});
            });
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(4, 1)));
        rig.restart();
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("重做")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QVERIFY(!p->scenes[0].isGeneratingVideo && !p->scenes[0].videoUrl);
        QCOMPARE(p->scenes[0].videoTaskId, std::optional<QString>(QStringLiteral("job-1")));
        rig.settle();
        QVERIFY(parseJson(*rig.box()->get(QStringLiteral("project_p")))["scenes"][0]["videoTaskId"] == "job-1");

        status->down = false;
        // A restart without any input. The stored id alone leads to the clip, and the one creation
        // counted at the end shows that no second job was bought.
        rig.restart();
        const auto again = rig.provider->getProjectById(QStringLiteral("p"));
        QTRY_COMPARE_WITH_TIMEOUT(again->scenes[0].status, SceneStatus::success, 15000);
        QCOMPARE(*again->scenes[0].videoUrl, base + QStringLiteral("/1.mp4"));
        QCOMPARE(creates(rig), 1);
    }

    // A video batch goes out whole on the settings of its start, also after a save of others mid-
    // batch; its jobs are followed on their account, after a restart too, and the key they need
    // waits in the secret store (never in the project's record) until they have ended.
    void aVideoBatchKeepsTheAccountAndChoicesOfItsStart()
    {
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        timings().autoModePollMaxAttempts = 100000;
        rig.server.onHandler("POST", QStringLiteral("/v1/videos"), [](const RecordedRequest &r) {
            return FakeResponse::json(200, Json{{"id", "job-" + r.part("prompt")->data.toStdString()}});
        });
        // Shot 1's job ends when let go; the others when everything is.
        auto shot1Done = std::make_shared<bool>(false);
        auto allDone = std::make_shared<bool>(false);
        rig.server.onHandler(
            "GET", QStringLiteral("/v1/videos/*"), [shot1Done, allDone, base](const RecordedRequest &r) {
                const QString job = r.pathOnly().section('/', -1);
                if (*allDone || (job == QLatin1String("job-shot1") && *shot1Done))
                    return FakeResponse::json(
                        200, Json{{"status", "completed"}, {"video_url", toStd(base + "/" + job + ".mp4")}});
                return FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 30}});
            });
        // The new account has its own path below /new on the same server, so a single request made
        // with the wrong settings would show up in this count.
        const auto newAccountAsked = [&rig] { return rig.server.requestsTo(QStringLiteral("/new")).size(); };
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(4, 3)));
        rig.restart();
        bool done = false;
        startInput(rig, QStringLiteral("重做"), &done);
        QTRY_COMPARE(creates(rig), 2);

        // Another account and other choices are saved while the third shot waits for a slot.
        const RoleConfig llm = rig.config->config(ApiRole::llm), image = rig.config->config(ApiRole::image);
        // Only the video role changes; the other two are handed back as they are, since the batch
        // call replaces all three.
        rig.config->updateConfigBatch(llm, image,
                                      {QStringLiteral("geeknow"), QStringLiteral("sk-new"),
                                       base + QStringLiteral("/new/v1"), QStringLiteral("other-model")});
        QVERIFY(await(rig.config->saveConfig()).ok);
        await(rig.prefs->setString(QStringLiteral("video_size"), QStringLiteral("1280x720")));
        await(rig.prefs->setInt(QStringLiteral("video_seconds"), 15));
        await(rig.config->loadConfig());
        // Confirms that the new settings are in force, so what shot 3 sends next cannot be
        // explained by a change that never happened.
        QCOMPARE(rig.config->videoModel(), QStringLiteral("other-model"));
        *shot1Done = true;
        // Shot 1's end frees the slot, and the third creation goes out after the settings were
        // changed.
        QTRY_COMPARE(creates(rig), 3);
        QList<RecordedRequest> created;
        for (const RecordedRequest &r : rig.server.requestsTo(QStringLiteral("/v1/videos")))
            if (r.method == "POST")
                created << r;
        const RecordedRequest third = created.last();
        // All four values are those from the batch's start: the old key, sora-2, 720x1280 and 10
        // seconds, against the saved sk-new, other-model, 1280x720 and 15.
        QCOMPARE(third.header("authorization"), QByteArray("Bearer sk-test"));
        QCOMPARE(third.part("model")->data, QByteArray("sora-2"));
        QCOMPARE(third.part("size")->data, QByteArray("720x1280"));
        QCOMPARE(third.part("seconds")->data, QByteArray("10"));
        QCOMPARE(newAccountAsked(), 0);
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QTRY_COMPARE(p->scenes[0].status, SceneStatus::success);
        // The running jobs' records name their account, never its key.
        rig.settle();
        // The record may say at which address the job is to be asked, but the key must not appear
        // anywhere in its bytes, hence the search over the whole record.
        const QByteArray record = *rig.box()->get(QStringLiteral("project_p"));
        const Json stored = parseJson(record)["scenes"][2];
        QVERIFY(stored["videoTaskId"] == "job-shot3");
        QCOMPARE(toQ(stored["videoTaskAccount"]["baseUrl"].get<std::string>()), base + QStringLiteral("/v1"));
        QVERIFY(!record.contains("sk-test"));

        // The application goes and comes back with the new account set: the jobs are still asked
        // on theirs, with the key kept for them.
        rig.shutdown();
        rig.config = std::make_unique<ApiConfigManager>(*rig.prefs, rig.secrets, contextTransport());
        await(rig.config->loadConfig());
        QCOMPARE(rig.config->videoApiKey(), QStringLiteral("sk-new"));
        // Counted before the new provider exists. A number above it can come only from a query
        // sent after the restart.
        const qsizetype before = rig.server.requestsTo(QStringLiteral("/v1/videos/job-shot3")).size();
        rig.boxes = std::make_unique<BoxStore>(rig.storeDir);
        rig.makeProvider();
        await(rig.provider->initialize());
        QTRY_VERIFY(rig.server.requestsTo(QStringLiteral("/v1/videos/job-shot3")).size() > before);
        // Looks at the queries from before and after the restart alike: none may have gone out
        // with the new key.
        for (const RecordedRequest &r : rig.server.requestsTo(QStringLiteral("/v1/videos/")))
            QCOMPARE(r.header("authorization"), QByteArray("Bearer sk-test"));
        *allDone = true;
        const auto again = rig.provider->getProjectById(QStringLiteral("p"));
        QTRY_VERIFY(again->scenes[1].status == SceneStatus::success && again->scenes[2].status == SceneStatus::success);
        QCOMPARE(newAccountAsked(), 0);
        QCOMPARE(creates(rig), 3);
        // Nothing needs the old key any more: only the settings' own keys are left.
        QTRY_VERIFY(std::none_of(rig.secrets.values().keyBegin(), rig.secrets.values().keyEnd(),
                                 [](const QString &name) { return name.startsWith(QLatin1String("video_job_key_")); }));
    }

    void anImageBatchDrawsEveryPictureWithTheModelItStartedWith()
    {
        AutoModeRig rig;
        FakeResponse image =
            FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", "https://img.example/x.png"}}})}});
        image.hold = true;
        rig.server.on("POST", QStringLiteral("/v1/images/generations"), image);
        await(rig.box()->put(QStringLiteral("project_p"), storedAt(3, 3)));
        rig.restart();
        bool done = false;
        startInput(rig, QStringLiteral("重画"), &done);
        // Both slots are taken and the third shot is waiting when the model, key and address
        // change. Its request is the one that could pick up the new settings.
        QTRY_COMPARE(rig.server.heldCount(), 2);
        const RoleConfig llm = rig.config->config(ApiRole::llm), video = rig.config->config(ApiRole::video);
        rig.config->updateConfigBatch(llm,
                                      {QStringLiteral("geeknow"), QStringLiteral("sk-new"),
                                       rig.server.baseUrl() + QStringLiteral("/new/v1"), QStringLiteral("dall-e-2")},
                                      video);
        // Every attempt releases whatever is held and then looks at the flag. A single release
        // would not do: shot 3's request arrives only after a slot is free and is then held as
        // well.
        QTRY_VERIFY_WITH_TIMEOUT((rig.server.releaseHeld(), done), 15000);
        const auto sent = rig.server.requestsTo(QStringLiteral("/v1/images/generations"));
        QCOMPARE(sent.size(), 3);
        for (const RecordedRequest &r : sent) {
            QVERIFY(r.json()["model"] == "dall-e-3");
            QCOMPARE(r.header("authorization"), QByteArray("Bearer sk-test"));
        }
    }

    // Pictures saved into the image folder stay the application's own when another folder is
    // chosen; a picture that is not, or not there, is taken from its address.
    void savedPicturesStayUsableAfterTheFolderChanges()
    {
        AutoModeRig rig;
        routeDefaultServices(rig.server);
        const QString base = rig.server.baseUrl();
        const QString before = rig.env.makeDir(QStringLiteral("pictures-before"));
        await(rig.prefs->setBool(QStringLiteral("auto_save_images"), true));
        await(rig.prefs->setString(QStringLiteral("image_save_path"), before));
        // Two pictures lie in the save folder of the time and one outside it. Their short,
        // distinct contents make it possible to tell from a request's body which file was used.
        const QString shotPicture = before + QStringLiteral("/auto_mode_image_1.png");
        const QString catPicture = before + QStringLiteral("/character_小猫_1.png");
        const QString foreign = rig.env.root() + QStringLiteral("/foreign.png");
        for (const auto &[path, bytes] :
             {std::pair{shotPicture, QByteArray("shot-picture")}, std::pair{catPicture, QByteArray("cat-picture")},
              std::pair{foreign, QByteArray("foreign")}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        rig.server.on("GET", QStringLiteral("/img/2.png"), fileReply("web-picture", "image/png"));
        // Shot 1 has a local picture of the application's own, so its web address should not be
        // needed. Shot 2 and the second character point to the foreign file, so for them the web
        // address and the embedded data must be used instead. Shot 1's prompt names both
        // characters.
        const Json project{
            {"id", "p"},
            {"currentStep", 4},
            {"characters", Json::array({Json{{"name", "小猫"}, {"localImagePath", toStd(catPicture)}},
                                        Json{{"name", "老鼠"},
                                             {"imageUrl", "data:image/png;base64," +
                                                              QByteArray("mouse-picture").toBase64().toStdString()},
                                             {"localImagePath", toStd(foreign)}}})},
            {"scenes", Json::array({Json{{"index", 0},
                                         {"script", "s"},
                                         {"imagePrompt", "小猫 遇见 老鼠"},
                                         {"imageUrl", "https://img.example/1.png"},
                                         {"localImagePath", toStd(shotPicture)}},
                                    Json{{"index", 1},
                                         {"script", "s"},
                                         {"imagePrompt", "路上"},
                                         {"imageUrl", toStd(base + "/img/2.png")},
                                         {"localImagePath", toStd(foreign)}}})}};
        await(rig.box()->put(QStringLiteral("project_p"), dumpJson(project)));
        // The folder is changed after the project has been loaded, so the stored paths now point
        // outside the current save folder.
        rig.restart();
        await(
            rig.prefs->setString(QStringLiteral("image_save_path"), rig.env.makeDir(QStringLiteral("pictures-after"))));

        await(rig.provider->regenerateVideo(QStringLiteral("p"), 0));
        await(rig.provider->regenerateVideo(QStringLiteral("p"), 1));
        QStringList references;
        for (const RecordedRequest &r : rig.server.requestsTo(QStringLiteral("/v1/videos"))) {
            // The regenerations were awaited one after the other, so the list is in the order of
            // the shots. A creation without a reference is listed as none and would fail the
            // comparison.
            if (r.method == "POST")
                references << QString::fromUtf8(r.part("input_reference") ? r.part("input_reference")->data : "none");
        }
        QCOMPARE(references, (QStringList{QStringLiteral("shot-picture"), QStringLiteral("web-picture")}));

        // The characters' pictures go along with the shot that names them.
        const RoleConfig llm = rig.config->config(ApiRole::llm), video = rig.config->config(ApiRole::video);
        RoleConfig image = rig.config->config(ApiRole::image);
        // This model is asked through another path and takes pictures along inside the request as
        // Base64, which is why the body is searched for the encoded contents.
        image.model = QStringLiteral("gemini-2.5-flash-image-preview");
        rig.config->updateConfigBatch(llm, image, video);
        await(rig.provider->regenerateImage(QStringLiteral("p"), 0));
        const auto drawn = rig.server.requestsTo(QStringLiteral("/v1beta/models/"));
        QCOMPARE(drawn.size(), 1);
        QVERIFY(drawn[0].body.contains(QByteArray("cat-picture").toBase64()));
        QVERIFY(drawn[0].body.contains(QByteArray("mouse-picture").toBase64()));
        QVERIFY(!drawn[0].body.contains(QByteArray("foreign").toBase64()));
    }

    // A project deleted while its batch's first requests are under way (image answers, or the web
    // pictures video jobs take as references) buys nothing more and leaves nothing behind.
    void deletingDuringABatchStopsItAndLeavesNoTrace_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("underWay");
        QTest::newRow("images being drawn") << 3 << QStringLiteral("重画") << QStringLiteral("/v1/images/generations");
        QTest::newRow("video references downloading") << 4 << QStringLiteral("重做") << QStringLiteral("/img/");
    }
    // Four shots for two slots, with the first two requests held. The project is deleted at that
    // moment, and only then do the replies arrive, so everything that happens afterwards happens
    // for a project that is gone.
    void deletingDuringABatchStopsItAndLeavesNoTrace()
    {
        QFETCH(int, step);
        QFETCH(QString, input);
        QFETCH(QString, underWay);
        AutoModeRig rig;
        FakeResponse image =
            FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", "https://img.example/x.png"}}})}});
        image.hold = true;
        rig.server.on("POST", QStringLiteral("/v1/images/generations"), image);
        FakeResponse picture = fileReply(readAll(imagePath), "image/png");
        picture.hold = true;
        // Held too, because in the video row the downloads of the reference pictures fill the
        // slots before any job is created.
        rig.server.on("GET", QStringLiteral("/img/*"), picture);
        rig.server.on("POST", QStringLiteral("/v1/videos"), FakeResponse::json(200, Json{{"id", "j"}}));
        await(rig.box()->put(QStringLiteral("project_p"),
                             storedAt(step, 4, {}, rig.server.baseUrl() + QStringLiteral("/img"))));
        rig.restart();
        bool done = false;
        startInput(rig, input, &done);
        QTRY_COMPARE(rig.server.heldCount(), 2); // both slots taken
        await(rig.provider->deleteProject(QStringLiteral("p")));
        rig.server.releaseHeld();
        QTRY_VERIFY(done);
        rig.settle();
        QVERIFY(!rig.box()->contains(QStringLiteral("project_p")));
        // Still the two requests from before the deletion: shots 3 and 4 asked for nothing when
        // the slots became free.
        QCOMPARE(rig.server.requestsTo(underWay).size(), 2);
        // In the video row the pictures had arrived, but no job was created with them, and their
        // temporary files must be gone as well.
        QCOMPARE(creates(rig), 0);
        QCOMPARE(leftReferences(rig), QStringList());
        rig.restart();
        QVERIFY(rig.provider->allProjects().isEmpty());
    }

    // A local copy marked on its record as on its way (a quit cut it off) is made by the next run;
    // one that cannot be made ends its mark.
    void aCopyStillOnItsWayIsMadeByTheNextRun_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("kind"); // which path the copy fills
        QTest::addColumn<bool>("served");
        // The marks localImagePending and localVideoPending are what an interrupted copy leaves in
        // a record. The server's address is filled in later, in every place marked %1.
        const QString picture =
            QStringLiteral(R"({"id":"p","currentStep":3,"scenes":[{"index":0,"script":"s","imagePrompt":"a",)"
                           R"("imageUrl":"%1/files/img.png","status":"success","localImagePending":true}]})");
        const QString clip = QStringLiteral(
            R"({"id":"p","currentStep":4,"scenes":[{"index":0,"script":"s","imagePrompt":"a","imageUrl":"%1/files/img.png",)"
            R"("videoUrl":"%1/files/job-1.mp4","status":"success","localVideoPending":true}]})");
        const QString character =
            QStringLiteral(R"({"id":"p","currentStep":1,"characters":[{"name":"小猫","prompt":"橘色小猫",)"
                           R"("imageUrl":"%1/files/img.png","localImagePending":true}]})");
        QTest::newRow("shot picture") << picture << "image" << true;
        QTest::newRow("clip") << clip << "video" << true;
        QTest::newRow("character picture") << character << "character" << true;
        QTest::newRow("clip whose address expired") << clip << "video" << false;
    }
    void aCopyStillOnItsWayIsMadeByTheNextRun()
    {
        QFETCH(QString, record);
        QFETCH(QString, kind);
        QFETCH(bool, served);
        AutoModeRig rig;
        enableSaving(rig);
        // Without these routes the download fails, which stands for an address that has expired.
        if (served) {
            rig.server.on("GET", QStringLiteral("/files/img.png"), fileReply(readAll(imagePath), "image/png"));
            rig.server.on("GET", QStringLiteral("/files/job-1.mp4"), fileReply(readAll(clipPath), "video/mp4"));
        }
        await(rig.box()->put(QStringLiteral("project_p"), record.arg(rig.server.baseUrl()).toUtf8()));
        rig.restart();
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        const auto local = [&]() -> std::optional<QString> {
            if (kind == QLatin1String("character"))
                return p->characters[0].localImagePath;
            return kind == QLatin1String("image") ? p->scenes[0].localImagePath : p->scenes[0].localVideoPath;
        };
        // For a shot either mark counts, so the wait lasts until no copy of any kind is on its
        // way.
        const auto pending = [&] {
            if (kind == QLatin1String("character"))
                return p->characters[0].localImagePending;
            return p->scenes[0].localImagePending || p->scenes[0].localVideoPending;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!pending(), 15000);
        rig.settle();
        const QString folder = rig.env.root() + (kind == QLatin1String("video") ? QStringLiteral("/saved/videos")
                                                                                : QStringLiteral("/saved/images"));
        if (served) {
            QVERIFY(local() && automode::isInsideFolder(*local(), folder));
            QCOMPARE(readAll(*local()), readAll(kind == QLatin1String("video") ? clipPath : imagePath));
        } else {
            QVERIFY(!local());
        }
        // The mark is gone from the store too: the next run makes nothing more.
        const QByteArray stored = *rig.box()->get(QStringLiteral("project_p"));
        // Both marks end in the same word, so one search covers them.
        QVERIFY2(!stored.contains("Pending"), stored.constData());
        // Exactly one file was asked for. In the clip rows this also means that the shot's
        // picture, which carries no mark, was left alone, and that a failed copy was not tried a
        // second time.
        const int fetched = rig.server.requestsTo(QStringLiteral("/files/")).size();
        QCOMPARE(fetched, 1);
        rig.restart();
        rig.settle();
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/files/")).size(), fetched);
    }

    // A picture or clip whose project is deleted while its local copy downloads leaves no file.
    void aCopyWhoseProjectWentIsNotKept_data()
    {
        QTest::addColumn<bool>("clip");
        QTest::newRow("shot picture") << false;
        QTest::newRow("clip") << true;
    }
    // The download of the local copy is held while the project is deleted and then allowed to
    // finish. The file it writes belongs to nobody by then and must be removed.
    void aCopyWhoseProjectWentIsNotKept()
    {
        QFETCH(bool, clip);
        AutoModeRig rig;
        routeHappyService(rig, 1);
        enableSaving(rig);
        // Replaces the route that routeHappyService made for the same file, so that only the copy
        // waits and picture or job are made as usual.
        FakeResponse held = fileReply(readAll(clip ? clipPath : imagePath), clip ? "video/mp4" : "image/png");
        held.hold = true;
        rig.server.on("GET", clip ? QStringLiteral("/files/job-*") : QStringLiteral("/files/img.png"), held);
        await(rig.box()->put(QStringLiteral("project_p"),
                             storedAt(clip ? 4 : 3, 1, {}, rig.server.baseUrl() + "/files")));
        rig.server.on("GET", QStringLiteral("/files/1.png"), fileReply(readAll(imagePath), "image/png"));
        rig.restart();
        ConsoleCapture console;
        bool done = false;
        startInput(rig, QStringLiteral("重做"), &done);
        // One held request means that the shot is finished and its local copy is being fetched.
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.heldCount(), 1, 15000);
        await(rig.provider->deleteProject(QStringLiteral("p")));
        rig.server.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        // The download itself ends: it wrote its file.
        QTRY_VERIFY_WITH_TIMEOUT(
            console.contains(clip ? QStringLiteral("视频已保存到本地") : QStringLiteral("图片已保存到本地")), 15000);
        // Comes after the log line on purpose. Looking at the folder any earlier could find it
        // empty because the file had not been written yet.
        rig.settle();
        const QString folder =
            rig.env.root() + (clip ? QStringLiteral("/saved/videos") : QStringLiteral("/saved/images"));
        // Hidden files are listed too, so a partial file whose name begins with a dot would be
        // noticed.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!rig.box()->contains(QStringLiteral("project_p")));
    }

    // The join takes a shot's saved clip when the application wrote it (its address may have
    // expired), else the address; the film lands as a new file in the video save folder, or in
    // the documents folder when none is set, never only in the temporary folder.
    void theFilmIsJoinedFromSavedClipsIntoTheVideoFolder_data()
    {
        QTest::addColumn<QString>("clips"); // "saved": in the video folder; "foreign": elsewhere; "web": none
        QTest::addColumn<bool>("served");   // the clips' addresses still answer
        QTest::addColumn<bool>("folderSet");
        QTest::addColumn<QString>("failure"); // {base}: the fake service
        QTest::newRow("saved clips, addresses expired") << "saved" << false << true << QString();
        QTest::newRow("addresses alone, no folder set") << "web" << true << false << QString();
        QTest::newRow("clips the application did not write")
            << "foreign" << false << true
            << QStringLiteral("没有可合并的视频文件:\n场景 1 的视频未能下载: {base}/c/1.mp4 拒绝了请求（状态码 404）\n"
                              "场景 2 的视频未能下载: {base}/c/2.mp4 拒绝了请求（状态码 404）");
    }
    // Two shots, each with an address and, depending on the row, a local clip. The row decides
    // which source may be used: the saved file without any request, the address when there is no
    // file, or neither.
    void theFilmIsJoinedFromSavedClipsIntoTheVideoFolder()
    {
        QFETCH(QString, clips);
        QFETCH(bool, served);
        QFETCH(bool, folderSet);
        QFETCH(QString, failure);
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        const QString videos = rig.env.makeDir(QStringLiteral("videos"));
        const QString elsewhere = rig.env.makeDir(QStringLiteral("elsewhere"));
        if (folderSet)
            await(rig.prefs->setString(QStringLiteral("video_save_path"), videos));
        if (served)
            rig.server.on("GET", QStringLiteral("/c/*"), fileReply(readAll(clipPath), "video/mp4"));
        QStringList shots;
        for (int i = 1; i <= 2; ++i) {
            QString local;
            if (clips != QLatin1String("web")) {
                local = (clips == QLatin1String("saved") ? videos : elsewhere) +
                        QStringLiteral("/auto_mode_video_%1.mp4").arg(i);
                QVERIFY(QFile::copy(clipPath, local));
            }
            // For i = 1 the address becomes {base}/c/1.mp4, and both index and file name use 1.
            // The optional local path goes in as the last field, with its leading comma, or as
            // nothing at all.
            shots << QStringLiteral(R"({"index":%1,"script":"s","imageUrl":"https://x/1.png","videoUrl":"%2/c/%1.mp4")"
                                    R"(%3})")
                         .arg(i)
                         .arg(base,
                              local.isEmpty() ? QString() : QStringLiteral(",\"localVideoPath\":\"%1\"").arg(local));
        }
        await(rig.box()->put(
            QStringLiteral("project_p"),
            QStringLiteral(R"({"id":"p","currentStep":4,"scenes":[%1]})").arg(shots.join(',')).toUtf8()));
        rig.restart();
        // The temporary folder may hold such files from elsewhere, so the list is compared with
        // what was there before instead of being expected to be empty.
        const QStringList tempBefore = QDir::temp().entryList({QStringLiteral("merged_video_*")});
        await(rig.provider->processInput(QStringLiteral("p"), QStringLiteral("继续")));
        const auto p = rig.provider->getProjectById(QStringLiteral("p"));
        QCOMPARE(QDir::temp().entryList({QStringLiteral("merged_video_*")}), tempBefore);
        if (!failure.isEmpty()) {
            // Compared in full: both shots are named with their own address, so no cause may be
            // missing and none added.
            QCOMPARE(p->errorMessage.value_or(QString()), failure.replace(QStringLiteral("{base}"), base));
            return;
        }
        QVERIFY2(!p->errorMessage, qPrintable(p->errorMessage.value_or(QString())));
        QVERIFY(p->finalVideoUrl);
        QVERIFY2(automode::isInsideFolder(*p->finalVideoUrl, folderSet ? videos : rig.storeDir),
                 qPrintable(*p->finalVideoUrl));
        // Two clips of one second each; a film with only one of them would miss the mark by a
        // whole second.
        QVERIFY(qAbs(probeDurationSeconds(*p->finalVideoUrl) - 2.0) < 0.3);
        // Saved clips cost no download at all. In the row without local files each address is
        // asked once.
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/c/")).size(), clips == QLatin1String("saved") ? 0 : 2);
        // The record points at it after a restart.
        rig.restart();
        QCOMPARE(rig.provider->getProjectById(QStringLiteral("p"))->finalVideoUrl, p->finalVideoUrl);
    }

    // A project deleted during its final join fetches and joins nothing more, and what the join
    // made is gone.
    void deletingDuringTheJoinLeavesNoFilm_data()
    {
        QTest::addColumn<bool>("duringFfmpeg");
        QTest::newRow("during a download") << false;
        QTest::newRow("while ffmpeg joins") << true;
    }
    // Deletes the project at one of two moments: while the second clip is still downloading, or
    // when all clips are there and ffmpeg has been started. The first must not fetch or join
    // anything more, and the second must not leave what ffmpeg wrote.
    void deletingDuringTheJoinLeavesNoFilm()
    {
        QFETCH(bool, duringFfmpeg);
        AutoModeRig rig;
        const QString base = rig.server.baseUrl();
        rig.server.on("GET", QStringLiteral("/1.mp4"), fileReply(readAll(clipPath), "video/mp4"));
        FakeResponse second = fileReply(readAll(clipPath), "video/mp4");
        // Only the row that stops during a download holds this reply; the other needs the clip so
        // that the join can begin.
        second.hold = !duringFfmpeg;
        rig.server.on("GET", QStringLiteral("/2.mp4"), second);
        await(rig.box()->put(QStringLiteral("project_p"),
                             storedAt(4, 3, QStringLiteral("\"videoUrl\":\"") + base + QStringLiteral("/%1.mp4\""))));
        rig.restart();
        const QString marks = rig.env.makeDir(QStringLiteral("marks"));
        // ffmpeg says it started and waits for a word before it runs for real.
        const QString realFfmpeg = FFmpegService::ffmpegPath();
        StandInPrograms programs(rig.env.root() + QStringLiteral("/waiting"));
        // The file started tells the test that the join has begun, and the script then waits for
        // the file go. After that exec runs the real ffmpeg with the same arguments, so a film is
        // truly made after the deletion and has to be cleared away.
        programs.add(QStringLiteral("ffmpeg"), QStringLiteral("touch '%1/started'\n"
                                                              "while [ ! -f '%1/go' ]; do sleep 0.05; done\n"
                                                              "exec '%2' \"$@\"\n")
                                                   .arg(marks, realFfmpeg)
                                                   .toUtf8());
        const QStringList tempBefore = QDir::temp().entryList({QStringLiteral("merged_video_*")});
        bool done = false;
        startInput(rig, QStringLiteral("继续"), &done);
        if (duringFfmpeg)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marks + QStringLiteral("/started")), 15000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(rig.server.heldCount(), 1, 15000);
        await(rig.provider->deleteProject(QStringLiteral("p")));
        rig.server.releaseHeld();
        // Written in both rows. Where the join never began, nobody is waiting for it and it has no
        // effect.
        QFile go(marks + QStringLiteral("/go"));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        rig.settle();
        // The third clip was never fetched, and no film is left anywhere.
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/3.mp4")).size(), duringFfmpeg ? 1 : 0);
        if (!duringFfmpeg)
            QVERIFY(!QFileInfo::exists(marks + QStringLiteral("/started")));
        QCOMPARE(QDir::temp().entryList({QStringLiteral("merged_video_*")}), tempBefore);
        // With no video folder set, the film would land in the store folder, so that is where a
        // leftover is looked for.
        QCOMPARE(QDir(rig.storeDir).entryList({QStringLiteral("*.mp4")}, QDir::Files), QStringList());
        QVERIFY(!rig.box()->contains(QStringLiteral("project_p")));
    }
};

QTEST_GUILESS_MAIN(TestAutoModeFlow)
#include "test_auto_mode_flow.moc"
