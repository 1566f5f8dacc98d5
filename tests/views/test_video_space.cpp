// The video space on the rig: runs of submissions side by side against the fake video service,
// placeholders listed at once, unique across runs and never asked at the service, an answer
// without a job id, the start image from a file or a material, and what each request carries.
#include "platform/async.h"
#include "rig/accessibility_check.h"
#include "rig/navigator_window.h"
#include "rig/space_fixtures.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/media/video_submissions.h"
#include "services/media/video_task_manager.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"
#include "views/kit/card_grid.h"
#include "views/kit/image_view.h"
#include "views/kit/overlay_dialog.h"
#include "views/kit/toast.h"
#include "views/spaces/count_stepper.h"
#include "views/spaces/material_picker_dialog.h"
#include "views/spaces/video_list_widget.h"
#include "views/spaces/video_space_widget.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace orv;
using test::FakeResponse;

namespace {

// Serves both as the route for the POST answers and as the path that recorded requests are looked
// up by.
const QString kVideos = QStringLiteral("/v1/videos");

// The service's answer to an accepted job: the id to follow, nothing done yet. With hold the fake
// keeps the answer back until releaseHeld(), so a test can look at the time between the press and
// the answer.
FakeResponse created(const char *id, bool hold = false)
{
    FakeResponse r = FakeResponse::json(200, Json{{"id", id}, {"status", "queued"}, {"progress", 0}});
    r.hold = hold;
    return r;
}

// A refused submission: status 500 with plain text instead of JSON. hold works as in created().
FakeResponse refused(bool hold = false)
{
    FakeResponse r = FakeResponse::text(500, "quota");
    r.hold = hold;
    return r;
}

// Gives an empty string both for a part that is missing and for one that is empty. Where the
// difference matters, the tests ask r.part() for null instead.
QString part(const test::RecordedRequest &r, const QByteArray &name)
{
    const test::RecordedPart *p = r.part(name);
    return p ? QString::fromUtf8(p->data) : QString();
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every case
// has its own rig, fake server, image directory and open page. The tests press the page's real
// buttons, found by object name, and then compare three records of the outcome: the task manager's
// lists, the log lines and the requests the server received. Answers that are held fix the order
// of events where a test depends on it.
class TestVideoSpace : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Start images and material files are written here; QTemporaryDir deletes them when it is
    // destroyed.
    std::unique_ptr<QTemporaryDir> dir;
    test::SpaceWindow w;

    // Null when no page is open, so it must not be dereferenced between closeSpace() and the next
    // openSpace().
    VideoSpaceWidget *space() const { return qobject_cast<VideoSpaceWidget *>(w.space.data()); }
    // Looked up through the rig on every call and not kept, because rig->restart() comes between
    // two uses in one test.
    VideoTaskManager &tasks() { return rig->context().videoTasks(); }
    // Keeps the POSTs only, since the polls of a job are GETs below the same path. Submissions of
    // one run go out side by side, so the position in this list says nothing about which job is
    // which.
    QList<test::RecordedRequest> submissions() const
    {
        QList<test::RecordedRequest> out;
        for (const auto &r : rig->server().requestsTo(kVideos))
            if (r.method == "POST")
                out << r;
        return out;
    }
    // Ids in the order of the records. Each record needs a string under "id"; a missing one is not
    // handled here.
    QStringList ids(const QList<Json> &records) const
    {
        QStringList out;
        for (const Json &r : records)
            out << toQ(r["id"].get<std::string>());
        return out;
    }
    void type(const QString &prompt) { w.find<QPlainTextEdit>(QStringLiteral("videoPrompt"))->setPlainText(prompt); }
    // Presses a button as a user would. A failed check returns from this helper only: the test is
    // marked as failed, but its next line still runs.
    void click(const QString &name)
    {
        auto *b = w.find<QAbstractButton>(name);
        QVERIFY2(b && b->isEnabled(), qPrintable(name));
        // The click is aimed at the middle of the button, so it has to be shown and laid out
        // first. There is no wait after the click, so the caller sees the state the press itself
        // left behind.
        QTRY_VERIFY_WITH_TIMEOUT(b->isVisible() && !b->size().isEmpty(), 5000);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Only counts up: an n at or below the present value presses nothing, and an n the stepper
    // can't reach would keep the loop going. The page starts at one, as the tests that never call
    // this wait for a single submission.
    void setCount(int n)
    {
        auto *count = w.find<CountStepper>(QStringLiteral("videoCount"));
        while (count->value() < n)
            QTest::mouseClick(count->plusButton(), Qt::LeftButton);
    }
    // Every submission of the runs so far has ended.
    void waitForSubmissions(int n)
    {
        // Each submission ends in one log line, either submitted or failed, and the two counts are
        // added: two accepted and one refused make 3. The log is counted from the start of the
        // test, so n is the total over all runs, not the last one. The comparison is for equality,
        // so a surplus line fails as well.
        QTRY_VERIFY_WITH_TIMEOUT(rig->logLines().filter(QStringLiteral("视频生成任务已提交")).size() +
                                         rig->logLines().filter(QStringLiteral("提交视频任务失败")).size() ==
                                     n,
                                 20000);
    }
    QString image(const QString &name)
    {
        const QString path = dir->filePath(name);
        test::makeImage(path, 32, 32);
        return path;
    }

private Q_SLOTS:
    // The catch-all for polls is set before the page opens, so no poll can come ahead of it. Tests
    // add their POST answers later; those that add none rely on the fake accepting the job by
    // itself.
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        dir = std::make_unique<QTemporaryDir>();
        // Polls learn nothing, so the list shows the submissions as they are.
        rig->server().on("GET", QStringLiteral("/v1/videos/*"), FakeResponse::text(404, "unknown"));
        w = test::openSpace<VideoSpaceWidget>(*rig);
    }
    void cleanup()
    {
        // The page goes first, while the window, the context and the server it may use are all
        // still there.
        if (QWidget *space = w.space)
            delete space;
        // Polling would go on sending requests for the tasks still listed, so it is stopped before
        // waiting for the rig to come to rest.
        if (tasks().isPolling())
            tasks().stopPolling();
        // The window is released before the rig, whose context the views were opened on. The
        // directory goes last, after everything that could still read an image from it.
        w = {};
        test::waitForRest(*rig);
        rig.reset();
        dir.reset();
    }

    // Two presses that must stop before a task is made: one with neither image nor prompt, one
    // without a base URL for the video role.
    void checksBeforeAnything()
    {
        click(QStringLiteral("generateVideos"));
        QCOMPARE(w.toastText(), QStringLiteral("请上传图片或输入提示词"));
        QCOMPARE(w.toastColor(), Toast::colorFor(ToastColor::accent));
        RoleConfig video = rig->context().apiConfig().config(ApiRole::video);
        video.baseUrl.clear();
        rig->context().apiConfig().setConfig(ApiRole::video, video);
        // A single space is enough to change the outcome: the message expected next is the one
        // about the API, not the one about missing input.
        type(QStringLiteral(" "));
        click(QStringLiteral("generateVideos"));
        QCOMPARE(w.toastText(), QStringLiteral("请先在设置中配置视频生成API"));
        QCOMPARE(rig->logLines().last(), QStringLiteral("ERROR 未配置视频API"));
        QVERIFY(tasks().activeTasks().isEmpty());
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    // Three videos, one refused: all three are listed at once under placeholders, submitted side
    // by side, two follow their job ids and one becomes a failed card; no all-failed message.
    void batchOfThreeWithOneFailure()
    {
        // The answers are given out as requests arrive, and the three requests race. Which of the
        // jobs is refused is therefore open, and the checks below don't assume one.
        rig->server().onSequence("POST", kVideos, {created("job-a", true), refused(true), created("job-c", true)});
        type(QStringLiteral("人物转身"));
        setCount(3);
        click(QStringLiteral("generateVideos"));
        QCOMPARE(w.toastText(), QStringLiteral("已提交 3 个视频生成任务，正在后台处理..."));
        QCOMPARE(Toast::current(w.window.get())->duration(), std::chrono::milliseconds(3000));
        // Read straight after the press, with no wait between: the placeholders have to be in the
        // list before any request is answered.
        const QStringList placeholders = ids(tasks().activeTasks());
        QCOMPARE(placeholders.size(), 3);
        // The id ends in the job's index within the run, and the list keeps that order. For i = 1
        // the pattern is ^temp_\d+_1$, which takes temp_42_1 and rejects temp_42_0.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(QRegularExpression(QStringLiteral("^temp_\\d+_%1$").arg(i)).match(placeholders[i]).hasMatch(),
                     qPrintable(placeholders[i]));
        QTRY_COMPARE_WITH_TIMEOUT(space()->videoList()->grid()->count(), 3, 5000);
        // Three held answers mean that all three requests arrived while none was answered;
        // submitting one after the other would stop at 1 and time out here.
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 3, 10000);
        QCOMPARE(rig->server().maxConcurrent() >= 3, true);
        rig->server().releaseHeld();
        waitForSubmissions(3);
        // Sorted because the accepted jobs may finish in either order.
        QStringList active = ids(tasks().activeTasks());
        active.sort();
        QCOMPARE(active, (QStringList{QStringLiteral("job-a"), QStringLiteral("job-c")}));
        QCOMPARE(tasks().failedTasks().size(), 1);
        // A refused job never got an id from the service, so its failed record keeps the
        // placeholder it was listed under.
        QVERIFY(placeholders.contains(ids(tasks().failedTasks()).first()));
        QCOMPARE(rig->logLines().filter(QStringLiteral("ERROR 提交视频任务失败")).size(), 1);
        // toastsShown() is searched rather than the current text, so a message that was already
        // replaced would be found too.
        QVERIFY(!w.toastsShown().contains(QStringLiteral("所有视频任务提交失败")));
        for (const auto &r : submissions()) {
            QCOMPARE(part(r, "prompt"), QStringLiteral("人物转身"));
            QVERIFY(!r.part("input_reference"));
        }
    }

    // The counterpart of the run with one failure: when no job gets through, the run says so.
    void allFailedShowsOneMessage()
    {
        rig->server().on("POST", kVideos, refused());
        type(QStringLiteral("雨"));
        setCount(3);
        click(QStringLiteral("generateVideos"));
        waitForSubmissions(3);
        QCOMPARE(tasks().failedTasks().size(), 3);
        // Waited for separately, as the message may come after the last submission has been
        // logged.
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("所有视频任务提交失败"), 5000);
        // One message for the run, not one per job: three failures, one toast.
        QCOMPARE(w.toastsShown().filter(QStringLiteral("所有视频任务提交失败")).size(), 1);
        QCOMPARE(w.toastColor(), Toast::colorFor(ToastColor::accent));
        QCOMPARE(Toast::current(w.window.get())->duration(), std::chrono::milliseconds(5000));
    }

    // A 200 without a job id is a failed submission, never followed at ".../videos/".
    void anAnswerWithoutAnIdFails()
    {
        // Status 200 and valid JSON, so only the check for the id can turn this into a failure.
        rig->server().on("POST", kVideos, FakeResponse::json(200, Json{{"status", "queued"}}));
        type(QStringLiteral("风"));
        click(QStringLiteral("generateVideos"));
        waitForSubmissions(1);
        QVERIFY(tasks().activeTasks().isEmpty());
        QCOMPARE(tasks().failedTasks().size(), 1);
        QVERIFY(rig->logLines()
                    .filter(QStringLiteral("ERROR 提交视频任务失败"))
                    .first()
                    .contains(QStringLiteral("未返回任务ID")));
        // The failed card can say why.
        QVERIFY(toQ(tasks().failedTasks()[0].value("errorMessage", std::string()))
                    .contains(QStringLiteral("未返回任务ID")));
        for (const auto &r : rig->server().requestsTo(kVideos))
            QVERIFY2(r.pathOnly() != QStringLiteral("/v1/videos/"), "polled an empty id");
    }

    // A service that answers an unknown id with a failure-shaped 200 would fail the placeholder and
    // drop the job id that follows: a placeholder is never asked, the job's id is.
    void thePlaceholderIsNeverAskedAtTheService()
    {
        // This route and the next overlap the catch-all from init(). The failure answer is the
        // trap: a poll for a placeholder would receive it while the real id is still on its way.
        rig->server().on("GET", QStringLiteral("/v1/videos/temp_*"),
                         FakeResponse::json(200, Json{{"status", "failed"},
                                                      {"error", {{"message", "task not found"}, {"code", "404"}}}}));
        rig->server().on("GET", QStringLiteral("/v1/videos/job-p"),
                         FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 10}}));
        rig->server().on("POST", kVideos, created("job-p", true));
        type(QStringLiteral("海"));
        click(QStringLiteral("generateVideos"));
        // While the create is held, the placeholder is the only id in the list, which is the time
        // a poll could ask for it.
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 10000);
        rig->server().releaseHeld();
        waitForSubmissions(1);
        // Two polls, not one: the second shows that the job is still followed after its first
        // answer was taken in.
        QTRY_VERIFY_WITH_TIMEOUT(rig->server().requestsTo(QStringLiteral("/v1/videos/job-p")).size() >= 2, 10000);
        QCOMPARE(ids(tasks().activeTasks()), QStringList{QStringLiteral("job-p")});
        QVERIFY(tasks().failedTasks().isEmpty());
        for (const auto &r : rig->server().requestsTo(kVideos))
            QVERIFY2(!r.pathOnly().contains(QStringLiteral("temp_")), qPrintable(r.pathOnly()));
    }

    // Two clicks in one moment: two runs, no placeholder issued twice, so none is lost.
    void placeholdersAreUniqueAcrossQuickRuns()
    {
        // All four creates answer with the same id, so the test judges the placeholders only and
        // not the list after the release.
        rig->server().on("POST", kVideos, created("job", true));
        type(QStringLiteral("花"));
        setCount(2);
        click(QStringLiteral("generateVideos"));
        click(QStringLiteral("generateVideos"));
        const QStringList placeholders = ids(tasks().activeTasks());
        QCOMPARE(placeholders.size(), 4);
        // The set drops duplicates. If both runs used the same middle number and counted from 0,
        // temp_N_0 and temp_N_1 would each appear twice, and the set would hold 2 instead of 4.
        QCOMPARE(QSet<QString>(placeholders.begin(), placeholders.end()).size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 4, 10000);
        rig->server().releaseHeld();
        waitForSubmissions(4);
    }

    // The size row as width x height, and the seconds of the chosen duration.
    void sizeAndDurationInTheRequest_data()
    {
        // size and duration are the indexes in the buttons' object names; -1 presses nothing and
        // so tests the page's defaults.
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("sentSize");
        QTest::addColumn<QString>("sentSeconds");
        QTest::newRow("defaults") << -1 << -1 << QStringLiteral("1280x720") << QStringLiteral("10");
        QTest::newRow("9:16, 5秒") << 1 << 0 << QStringLiteral("720x1280") << QStringLiteral("5");
        // The ratio is sent as pixels: 3:4 at a width of 720 gives 720 × 4 / 3 = 960.
        QTest::newRow("3:4, 15秒") << 4 << 2 << QStringLiteral("720x960") << QStringLiteral("15");
    }
    void sizeAndDurationInTheRequest()
    {
        QFETCH(int, size);
        QFETCH(int, duration);
        QFETCH(QString, sentSize);
        QFETCH(QString, sentSeconds);
        if (size >= 0)
            click(QStringLiteral("videoSize_%1").arg(size));
        if (duration >= 0)
            click(QStringLiteral("videoDuration_%1").arg(duration));
        type(QStringLiteral("海"));
        click(QStringLiteral("generateVideos"));
        waitForSubmissions(1);
        // value(0) yields an empty request if none was recorded, so the comparisons fail instead
        // of reading past the end.
        const auto sent = submissions().value(0);
        QCOMPARE(part(sent, "size"), sentSize);
        QCOMPARE(part(sent, "seconds"), sentSeconds);
        QCOMPARE(part(sent, "model"), QStringLiteral("sora-2"));
    }

    // A run goes out whole on the settings of its press: a save right after it changes none of its
    // jobs, which are already followed on the account of that press.
    void aRunKeepsTheModelOfItsPress()
    {
        setCount(2);
        type(QStringLiteral("海"));
        click(QStringLiteral("generateVideos"));
        ApiConfigManager &config = rig->context().apiConfig();
        RoleConfig saved = config.config(ApiRole::video);
        saved.model = QStringLiteral("sora-2-pro");
        // Saved with no wait after the press, so a job that read the settings only when its own
        // request was built could pick up the new model.
        config.setConfig(ApiRole::video, saved);
        waitForSubmissions(2);
        // Checked before the loop, which would pass without comparing anything if no request was
        // recorded.
        QCOMPARE(submissions().size(), 2);
        for (const auto &sent : submissions())
            QCOMPARE(part(sent, "model"), QStringLiteral("sora-2"));
    }

    // A local image is sent as the input reference, also with an empty prompt.
    void localStartImage()
    {
        const QString file = image(QStringLiteral("start.png"));
        // Sets the file the chooser will return, so it has to come before the press on the upload
        // button.
        rig->desktop().setNextImageFiles({file});
        click(QStringLiteral("localUpload"));
        QTRY_COMPARE_WITH_TIMEOUT(space()->imagePath(), std::optional(file), 5000);
        QCOMPARE(rig->desktop().imageChooserMultiple.value(0), false);
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 选择视频起始图片"));
        click(QStringLiteral("generateVideos"));
        waitForSubmissions(1);
        const auto sent = submissions().value(0);
        QVERIFY(sent.part("input_reference"));
        QCOMPARE(part(sent, "prompt"), QString());
        // The task record keeps the path of the local file, apart from the image data sent in the
        // request.
        QCOMPARE(toQ(tasks().activeTasks().value(0)["imagePath"].get<std::string>()), file);
        // The corner button clears it, quietly.
        const int lines = int(rig->logLines().size());
        click(QStringLiteral("clearStartImage"));
        QVERIFY(!space()->imagePath());
        QCOMPARE(rig->logLines().size(), lines);
    }

    // A material registered as a character: its name goes before the prompt and no file is sent;
    // one that is not registered sends its file.
    void materialAsStartImage_data()
    {
        // The two rows are exclusive: either the name and ", " go before the typed text and no
        // file is sent, or the text stays as typed and the file is sent.
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("sendsFile");
        QTest::newRow("registered") << true << QStringLiteral("@仙子, 挥手") << false;
        QTest::newRow("not registered") << false << QStringLiteral("挥手") << true;
    }
    void materialAsStartImage()
    {
        QFETCH(bool, registered);
        QFETCH(QString, prompt);
        QFETCH(bool, sendsFile);
        const QString file = image(QStringLiteral("m.png"));
        // The stored name already has its @, and the prompt is expected to carry it just once.
        Json record{{"name", "@仙子"}, {"path", toStd(file)}};
        if (registered)
            record["characterId"] = "c-9";
        // Awaited so that the material is stored before the picker opens. Props are a flat JSON
        // array, unlike the character materials in screenshots(), which are grouped under a key.
        test::await(settings::propMaterials.write(rig->context().preferences(),
                                                  QString::fromUtf8(dumpJson(Json::array({record})))));
        click(QStringLiteral("materialLibrary"));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MaterialPickerDialog *>(OverlayDialog::topIn(w.window.get())), 5000);
        auto *picker = qobject_cast<MaterialPickerDialog *>(OverlayDialog::topIn(w.window.get()));
        // Tab 2 shows the props written above; the character materials are on tab 0.
        picker->setCurrentTab(2);
        QTRY_VERIFY_WITH_TIMEOUT(picker->gridOn(2)->cardAt(0), 5000);
        QTest::mouseClick(picker->gridOn(2)->cardAt(0), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(space()->isFromLibrary(), 5000);
        QCOMPARE(space()->materialName(), std::optional(QStringLiteral("@仙子")));
        // The log names the character id, or 无 for a material without one.
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 从素材库选择图片 | 名称: @仙子, CharacterID: ") +
                                             (registered ? QStringLiteral("c-9") : QStringLiteral("无")));
        QTRY_VERIFY_WITH_TIMEOUT(w.find<QLabel>(QStringLiteral("startMaterialName"))->isVisible(), 5000);
        click(QStringLiteral("copyStartMaterialName"));
        QCOMPARE(rig->desktop().clipboard, QStringLiteral("@仙子"));
        QCOMPARE(w.toastText(), QStringLiteral("已复制: @仙子"));
        QCOMPARE(Toast::current(w.window.get())->duration(), std::chrono::milliseconds(2000));

        type(QStringLiteral("挥手"));
        click(QStringLiteral("generateVideos"));
        waitForSubmissions(1);
        const auto sent = submissions().value(0);
        QCOMPARE(part(sent, "prompt"), prompt);
        // Compares presence with the expectation, so a file sent for a registered character fails
        // just as a missing one does for the other row.
        QCOMPARE(sent.part("input_reference") != nullptr, sendsFile);
    }

    // Leaving while submissions are out: they still reach the task list; nothing is shown.
    void leavingMidRun()
    {
        rig->server().on("POST", kVideos, refused(true));
        type(QStringLiteral("云"));
        setCount(2);
        click(QStringLiteral("generateVideos"));
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 2, 10000);
        // Closed while both creates are held, so their answers arrive with no page left. The
        // submissions belong to the context, not to the page, and so they still end and are
        // logged.
        w.closeSpace();
        rig->server().releaseHeld();
        waitForSubmissions(2);
        QCOMPARE(tasks().failedTasks().size(), 2);
        QVERIFY(!w.toastsShown().contains(QStringLiteral("所有视频任务提交失败")));
    }

    // Back on the page while a run's submissions are out: the run's outcome reaches the page
    // that is open now.
    void thePageOpenNowHearsTheRunItLeft()
    {
        rig->server().on("POST", kVideos, refused(true));
        type(QStringLiteral("云"));
        setCount(2);
        click(QStringLiteral("generateVideos"));
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 2, 10000);
        w.closeSpace();
        w = test::openSpace<VideoSpaceWidget>(*rig);
        // The count is kept by the context's submissions, so it is still 2 on a page that did not
        // start the run.
        QCOMPARE(rig->context().videoSubmissions().submissionsUnderWay(), 2);
        // The new page fills its list from the task manager, where the two placeholders are still
        // active.
        QTRY_COMPARE_WITH_TIMEOUT(space()->videoList()->grid()->count(), 2, 5000);
        rig->server().releaseHeld();
        waitForSubmissions(2);
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("所有视频任务提交失败"), 5000);
        // Both submissions have to be counted off as well, or the run would look as if it were
        // still under way.
        QCOMPARE(rig->context().videoSubmissions().submissionsUnderWay(), 0);
        QCOMPARE(tasks().failedTasks().size(), 2);
    }

    // Quitting while a create is out: the service has the job (and bills it), so the quit waits
    // for its id and stores it; the next run follows the job, not the placeholder.
    void aJobCreatedWhileQuittingIsFollowedByTheNextRun()
    {
        // Held so that the quit begins while only the placeholder is known.
        rig->server().on("POST", kVideos, created("job-late", true));
        type(QStringLiteral("夜"));
        click(QStringLiteral("generateVideos"));
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 10000);
        QVERIFY(ids(tasks().activeTasks()).value(0).startsWith(QStringLiteral("temp_")));
        // The window must be gone before the restart, as it was opened on the context that is now
        // shut down.
        w = {};
        // The service answers only once the quit has begun.
        QTimer::singleShot(0, &rig->server(), [this] { rig->server().releaseHeld(); });
        // The zero timer fires only when the event loop runs again, which is inside restart().
        // Releasing the answer before this call could let the id be stored ahead of the quit, and
        // the wait would go untested.
        rig->restart(false);
        // Reads the stored tasks back. Finding job-late there, and no temp_ id, shows that the id
        // was written before the quit finished.
        test::await(tasks().loadTasks());
        QCOMPARE(ids(tasks().activeTasks()), QStringList{QStringLiteral("job-late")});
        QTRY_VERIFY_WITH_TIMEOUT(!rig->server().requestsTo(QStringLiteral("/v1/videos/job-late")).isEmpty(), 10000);
    }

    // Takes the page empty, with the picker open and with a run under way, each at 1280x800 and
    // 800x600, and checks accessibility along the way.
    void screenshots()
    {
        test::saveShot(w.window.get(), QStringLiteral("video_space_empty_1280x800"));
        w.window->resize(800, 600);
        // A resize may take effect later, so each shot waits for the new width first.
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        test::saveShot(w.window.get(), QStringLiteral("video_space_empty_800x600"));
        // Held until both filled shots are taken, so the cards stay in their submitted state and
        // can't change between the two sizes.
        rig->server().on("POST", kVideos, created("job-s", true));
        const QString file = image(QStringLiteral("shot.png"));
        test::await(settings::characterMaterials.write(
            rig->context().preferences(),
            QStringLiteral(R"({"xianxia":[{"name":"@仙子","path":"%1","characterId":"c1"}]})").arg(file)));
        click(QStringLiteral("materialLibrary"));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MaterialPickerDialog *>(OverlayDialog::topIn(w.window.get())), 5000);
        auto *picker = qobject_cast<MaterialPickerDialog *>(OverlayDialog::topIn(w.window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(picker->gridOn(0)->cardAt(0), 5000);
        // The card exists before its picture is loaded; waiting for ready keeps a half-loaded
        // image out of the shot.
        QTRY_COMPARE_WITH_TIMEOUT(picker->gridOn(0)->cardAt(0)->findChild<ImageView *>()->state(),
                                  ImageView::State::ready, 10000);
        w.window->resize(1280, 800);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 1280, 5000);
        test::saveShot(w.window.get(), QStringLiteral("material_picker_1280x800"));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
        w.window->resize(800, 600);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        test::saveShot(w.window.get(), QStringLiteral("material_picker_800x600"));
        w.window->resize(1280, 800);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 1280, 5000);
        QTest::mouseClick(picker->gridOn(0)->cardAt(0), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(space()->isFromLibrary(), 5000);
        type(QStringLiteral("人物缓缓转身，微风吹动头发"));
        setCount(2);
        click(QStringLiteral("generateVideos"));
        QTRY_COMPARE_WITH_TIMEOUT(space()->videoList()->grid()->count(), 2, 5000);
        test::saveShot(w.window.get(), QStringLiteral("video_space_filled_1280x800"));
        w.window->resize(800, 600);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        test::saveShot(w.window.get(), QStringLiteral("video_space_filled_800x600"));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
        // The held answers are let go only after the last shot, and both submissions end here so
        // that none is left open for cleanup().
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 2, 10000);
        rig->server().releaseHeld();
        waitForSubmissions(2);
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestVideoSpace)
#include "test_video_space.moc"
