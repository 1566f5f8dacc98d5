/*
 * Checks VideoTaskManager end to end: a fake HTTP server hands out scripted job answers, the
 * manager polls it through a real ApiService, and the tests read the outcome from the manager's
 * lists, the log, the stored preferences and the recorded videos. init() builds new services for
 * each test, and makeManager() joins them with two callbacks, one that sends a query and one that
 * names the current account. Answers have to be in place before a job is added or loaded with an
 * account configured, because the first query can leave at once. Times noted at the call, at the
 * server and at the reply show the order of the polls.
 */
#include "context/app_context.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/signal_wait.h"
#include "platform/time_util.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/base/http_client.h"
#include "services/generation/api_config.h"
#include "services/generation/api_service.h"
#include "services/generation/secret_store.h"
#include "services/media/generated_media_manager.h"
#include "services/media/video_task_manager.h"
#include "support/await.h"
#include "support/context_transport.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace orv;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Takes its arguments by value, because the coroutine outlives the call that starts it and
// references could dangle while the request is out.
QCoro::Task<VideoDetailResponse> queryAt(ApiConfig account, QString id)
{
    // The service lives in the coroutine frame until the answer is in. Returning the task of
    // getVideoTask directly would destroy it while the request is still running.
    ApiService api({}, {}, account, test::contextTransport());
    co_return co_await api.getVideoTask(id);
}

// The same query, telling when its answer (or failure) came back.
QCoro::Task<VideoDetailResponse> timedQuery(ApiConfig account, QString id, std::function<void()> answered)
{
    try {
        VideoDetailResponse r = co_await queryAt(account, id);
        // Noted before the result is handed on, and in the catch branch before the rethrow, so the
        // time is on record before the manager can react and ask again.
        answered();
        co_return r;
    } catch (...) {
        answered();
        throw;
    }
}

// Builds a 200 answer; fields in `extra` are merged last and would replace the three defaults. The
// body's id is "x" whichever job is asked, so a test that finds a video under "oldDone" also shows
// that the manager files results under the id it asked for.
test::FakeResponse job(const char *status, int progress, Json extra = Json::object())
{
    Json body{{"id", "x"}, {"status", status}, {"progress", progress}};
    body.update(extra);
    return test::FakeResponse::json(200, body);
}

} // namespace

// A credential store that asks for its password first: a read waits until it is unlocked.
class PromptingSecretStore : public MemorySecretStore {
    Q_OBJECT
public:
    using MemorySecretStore::MemorySecretStore;
    // Holds back reads that start while it is true; writes are not affected by it.
    bool locked = false;
    // Reads suspended at this moment, which lets a test wait until the manager has really reached
    // the store before it goes on.
    int readsWaiting = 0;

    void unlock()
    {
        // Cleared before the signal goes out: a waiting read that resumes may lead straight to
        // another read, which must find the store open instead of waiting for a signal that has
        // already passed.
        locked = false;
        Q_EMIT unlocked();
    }
    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        // The store can be destroyed while a read waits. The guarded pointer shows this after the
        // wait, before the counter or the base class is touched.
        const QPointer self(this);
        if (locked) {
            ++readsWaiting;
            co_await awaitSignal(this, &PromptingSecretStore::unlocked);
            if (!self)
                co_return std::nullopt;
            --readsWaiting;
        }
        co_return co_await MemorySecretStore::read(std::move(name));
    }

Q_SIGNALS:
    void unlocked();
};

// Test fixture and test cases in one object. QTest runs init() and cleanup() around each test
// function and each data row, so the members below are rebuilt for every row as well.
class TestVideoTaskManager : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<LogService> log;
    std::unique_ptr<GeneratedMediaManager> media;
    std::unique_ptr<test::FakeHttpServer> server;
    // Kept apart from `keys` and `tasks`, so that a test can replace those two and still find the
    // stored keys, as after a restart.
    std::unique_ptr<PromptingSecretStore> secrets;
    std::unique_ptr<JobKeys> keys;
    std::unique_ptr<VideoTaskManager> tasks;
    // When false, the account callback returns an empty ApiConfig. The manager then goes on
    // planning polls but sends no query.
    bool configured = true;
    // The video account the settings hold; empty: the server's, with "video-key".
    std::optional<ApiConfig> current;
    // Number of the current test run. It gives each run its own preferences directory and marks
    // the callbacks that belong to it.
    int counter = 0;
    std::unique_ptr<test::TimingsScope> timingsScope;
    // Per job id: the answers still to give (the last repeats) and when each query came.
    QHash<QString, QList<test::FakeResponse>> answers;
    // When a request reached the server, noted by the handler set up in init().
    QHash<QString, QList<qint64>> queriedAt;
    QHash<QString, QList<qint64>> calledAt; // when the manager asked for a query
    // When an answer or a failure came back to the client side, noted by timedQuery().
    QHash<QString, QList<qint64>> answeredAt;
    // Started once for the whole run and not restarted between tests, so differences between its
    // readings are what counts, not the readings themselves.
    QElapsedTimer clock;

    // An absent key reads as an empty string, so waits on stored values can begin before the first
    // write has happened.
    QString stored(const QString &key) const { return prefs->getString(key).value_or(QString()); }

    // Collects the entries with exactly this message as "LEVEL|details", for example "INFO|1 个任务".
    // An entry without details ends in the bar, and the size of the list tells how often something
    // was logged.
    QStringList logged(const QString &message) const
    {
        QStringList out;
        for (const LogEntry &e : log->logs()) {
            if (e.message == message)
                out << e.level + QLatin1Char('|') + e.details.value_or(QString());
        }
        return out;
    }

    // Puts a new JobKeys and a new manager on the present server, preferences and secret store. An
    // existing manager has to be destroyed first, because the JobKeys it was given is replaced
    // here.
    void makeManager()
    {
        const QString base = server->baseUrl();
        keys = std::make_unique<JobKeys>(*secrets, *prefs);
        // `run` is a copy of the counter at this moment. A reply to a query of run 3 that arrives
        // when the counter is already 4 finds the two unequal and is dropped. The call itself is
        // noted before the query starts, so calledAt cannot lag behind it.
        tasks = std::make_unique<VideoTaskManager>(
            [this, run = counter](QString id, ApiConfig account) {
                calledAt[id] << clock.elapsed();
                // A query still out when its test ends answers into the next one: not noted.
                return timedQuery(account, id, [this, run, id] {
                    if (run == counter)
                        answeredAt[id] << clock.elapsed();
                });
            },
            [this, base] {
                // Evaluated anew at each call, so a test changes the settings of a running manager
                // just by assigning `configured` or `current`. The server's address, in contrast,
                // is fixed when the manager is made.
                return configured ? current.value_or(ApiConfig{QStringLiteral("video-key"), base}) : ApiConfig{};
            },
            *keys, *media, *log, *prefs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Polling in fractions of a second keeps the tests short. The ratio of the first interval
        // to the cap still leaves room for several growth steps before the cap is reached.
        timings().videoPollInitial = 100ms;
        timings().videoPollMax = 500ms;
        timings().videoPollNearDone = 100ms;
        // Longer than the 30 s that the longest waits here allow, so a job is not given up by
        // accident. Tests that need another limit set their own.
        timings().videoTaskGiveUp = 60s;
        timings().mediaSaveStep = 1ms;
        timings().downloadStall = 5s;
        clock.start();
    }

    void init()
    {
        // Created before anything else and released last, so it spans the timing changes a test
        // makes as well as the work of the services that read them.
        timingsScope = std::make_unique<test::TimingsScope>();
        // A new directory for each run, so no job list or key of an earlier test is loaded. The
        // counter also has to grow before makeManager() copies it.
        prefs = std::make_unique<Preferences>(env.makeDir(QStringLiteral("p%1").arg(++counter)) +
                                              QStringLiteral("/p.sqlite"));
        log = std::make_unique<LogService>(*prefs);
        secrets = std::make_unique<PromptingSecretStore>();
        media = std::make_unique<GeneratedMediaManager>(*prefs, *log, AppContext::current().http());
        server = std::make_unique<test::FakeHttpServer>();
        answers.clear();
        queriedAt.clear();
        calledAt.clear();
        answeredAt.clear();
        configured = true;
        current.reset();
        // Answers are consumed from the front until one is left, which then repeats: a list of one
        // is a job that stays in that state. An id with no list gets a 404, and the query is noted
        // in either case.
        server->onHandler("GET", QStringLiteral("/videos/*"), [this](const test::RecordedRequest &r) {
            const QString id = r.pathOnly().mid(QStringLiteral("/videos/").size());
            queriedAt[id] << clock.elapsed();
            auto &list = answers[id];
            if (list.isEmpty())
                return test::FakeResponse::json(404, Json{{"error", "unknown"}});
            return list.size() > 1 ? list.takeFirst() : list.first();
        });
        // Comes last because it needs the server's address and references to the services made
        // above.
        makeManager();
    }

    void cleanup()
    {
        // Jobs are dropped and the event loop gets a chance to finish pending work while the
        // services still exist.
        tasks->removeAllTasks();
        test::settle();
        // The manager was handed references to the keys, media, log and preferences, and JobKeys
        // to the secret store and preferences, so users go before what they use.
        tasks.reset();
        keys.reset();
        secrets.reset();
        server.reset();
        media.reset();
        log.reset();
        prefs.reset();
        timingsScope.reset();
    }

    // One job goes through eight answers, one per query, so the planned delays can be compared as
    // an exact list.
    void pollingScheduleGrowsCapsAndTightensNearTheEnd()
    {
        // The 500 in second place is a query that fails. It must neither end the job nor reset the
        // interval, which goes on growing as after a normal answer.
        answers[QStringLiteral("t1")] = {
            job("queued", 0),      test::FakeResponse::json(500, Json::object()),
            job("processing", 10), job("processing", 20),
            job("processing", 30), job("processing", 95),
            job("processing", 96), job("completed", 100, {{"video_url", "https://cdn.example/v.mp4"}})};
        // Attached before addTask, because the first poll is planned and asked for inside that
        // call.
        QSignalSpy planned(tasks.get(), &VideoTaskManager::pollScheduled);
        tasks->addTask(QStringLiteral("t1"), QStringLiteral("/img/a.png"), QStringLiteral("a cat"));
        QCOMPARE(logged(QStringLiteral("开始视频任务轮询")), QStringList{QStringLiteral("INFO|1 个任务")});
        // The first query is asked for at once, before addTask returns.
        QCOMPARE(calledAt[QStringLiteral("t1")].size(), 1);
        // The planned delays add up to 1913 ms, to which the requests themselves are added. The
        // long timeout leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(tasks->activeTasks().isEmpty(), 30000);
        QCOMPARE(queriedAt[QStringLiteral("t1")].size(), 8);
        // At once, then after queued 0, a failed query, 10, 20, 30 (capped), 95, 96.
        QList<qint64> delays;
        for (const QList<QVariant> &args : std::as_const(planned)) {
            QCOMPARE(args.at(0).toString(), QStringLiteral("t1"));
            delays << args.at(1).toLongLong();
        }
        // Starting from 100 ms, the interval grows by half after each answer: 150, 225, 337.5
        // rounded to 338, then 507 cut to the cap of 500. At 95% it drops to the near-done
        // interval of 100 and stays there at 96%.
        QCOMPARE(delays, (QList<qint64>{0, 150, 225, 338, 500, 500, 100, 100}));
        // Each query is asked for only after the answer before it.
        const auto &called = calledAt[QStringLiteral("t1")];
        const auto &answered = answeredAt[QStringLiteral("t1")];
        QCOMPARE(called.size(), 8);
        for (int i = 0; i + 1 < called.size(); ++i)
            QVERIFY(called[i + 1] >= answered[i]);
        QCOMPARE(logged(QStringLiteral("查询视频状态失败")).size(), 1);
        QVERIFY(logged(QStringLiteral("视频生成进度"))
                    .contains(QStringLiteral("INFO|任务t1: 95%, 状态: processing, completedAt: null, videoUrl: null")));
        // The interval is logged in whole seconds, so the 100 ms used here show as 0.
        QVERIFY(logged(QStringLiteral("调整轮询间隔")).contains(QStringLiteral("INFO|任务t1: 0秒, progress=95%")));
        QCOMPARE(logged(QStringLiteral("视频生成成功")),
                 QStringList{QStringLiteral("INFO|任务t1: https://cdn.example/v.mp4, status=completed, progress=100")});
        QVERIFY(tasks->failedTasks().isEmpty());
        QCOMPARE(media->videos().size(), 1);
        // Either three or six fraction digits are accepted, that is milliseconds or microseconds.
        const QString created = toQ(media->videos()[0]["createdAt"].get<std::string>());
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"))
                     .match(created)
                     .hasMatch(),
                 qPrintable(created));
        QVERIFY(!tasks->isPolling());
        QCOMPARE(logged(QStringLiteral("停止视频任务轮询")).size(), 1);
        // The list in memory empties before the stored copy has to follow, hence a wait instead of
        // a direct comparison.
        QTRY_COMPARE(stored(QStringLiteral("active_video_tasks")), QStringLiteral("[]"));
    }

    // The percentage appears for "processing" and for a status outside the four named ones, which
    // falls back to a general text. Queued, completed and failed jobs show fixed texts.
    void statusTexts_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("queued") << "queued" << 0 << "排队中...";
        QTest::newRow("processing") << "processing" << 95 << "生成中 95%";
        QTest::newRow("completed") << "completed" << 100 << "生成完成";
        QTest::newRow("failed") << "failed" << 0 << "生成失败";
        QTest::newRow("other") << "in_progress" << 40 << "处理中 40%";
    }

    void statusTexts()
    {
        QFETCH(QString, status);
        QFETCH(int, progress);
        QFETCH(QString, text);
        QCOMPARE(VideoTaskManager::statusText(status, progress), text);
    }

    // With automatic saving on, a completed job stays active until its file has been fetched.
    // Leaving earlier would drop it from the list while its video is not yet recorded.
    void finishedJobLeavesOnlyAfterItsVideoIsRecorded()
    {
        test::await(prefs->setBool(QStringLiteral("auto_save_videos"), true));
        test::await(prefs->setString(QStringLiteral("video_save_path"), env.makeDir(QStringLiteral("saved"))));
        test::FakeResponse file = test::FakeResponse::text(200, "MP4", "video/mp4");
        // The server keeps this reply back until releaseHeld(), which freezes the test in the
        // middle of the download.
        file.hold = true;
        server->on("GET", QStringLiteral("/files/v.mp4"), file);
        answers[QStringLiteral("t2")] = {
            job("completed", 100, {{"video_url", toStd(server->baseUrl() + "/files/v.mp4")}})};
        QSignalSpy planned(tasks.get(), &VideoTaskManager::pollScheduled);
        tasks->addTask(QStringLiteral("t2"), std::nullopt, QStringLiteral("p"));
        QTRY_COMPARE(server->heldCount(), 1);
        QCOMPARE(tasks->activeTasks().size(), 1); // the download is still running
        QCOMPARE(planned.count(), 1);             // and no further poll is planned meanwhile
        QCOMPARE(queriedAt[QStringLiteral("t2")].size(), 1);
        server->releaseHeld();
        QTRY_VERIFY(tasks->activeTasks().isEmpty());
        QVERIFY(media->videos()[0].contains("localPath"));
        QVERIFY(tasks->failedTasks().isEmpty());
    }

    // Each row is a single answer that must end the job as failed. The columns tell what to send,
    // then what the log and the failed copy must say.
    void failedJobs_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("progress");
        QTest::addColumn<qint64>("completedAgo"); // seconds; -1: none
        QTest::addColumn<qint64>("unit");         // "completed_at" in seconds times this
        QTest::addColumn<bool>("withError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("reason"); // what the failed copy keeps as its "errorMessage"
        // The status is matched without regard to case, while the texts keep the spelling the
        // service sent.
        QTest::newRow("failed in capitals") << "FAILED" << 0 << qint64(-1) << qint64(1) << false << "视频生成失败"
                                            << "任务j: 任务状态: FAILED, status=FAILED, progress=0"
                                            << "任务状态: FAILED";
        QTest::newRow("policy violation")
            << "content_violation" << 0 << qint64(-1) << qint64(1) << false << "视频生成失败"
            << "任务j: 任务状态: content_violation, status=content_violation, progress=0"
            << "任务状态: content_violation";
        // An error object ends the job although its status still says "processing", and its
        // message and code make up the reason.
        QTest::newRow("error object") << "processing" << 30 << qint64(-1) << qint64(1) << true << "视频生成失败"
                                      << "任务j: bad prompt (E42), status=processing, progress=30"
                                      << "bad prompt (E42)";
        // Services that count in finer units: read as the same moment, never overflowing.
        for (const auto &[name, unit] : {std::pair("", qint64(1)), std::pair(", in milliseconds", qint64(1000)),
                                         std::pair(", in nanoseconds", qint64(1000'000'000))})
            QTest::addRow("complete 31 s ago%s, no address", name)
                << "processing" << 50 << qint64(31) << unit << false << "任务完成超过30秒但无视频URL，可能失败"
                << ""
                << "任务完成超过30秒但无视频URL";
    }

    void failedJobs()
    {
        QFETCH(QString, status);
        QFETCH(int, progress);
        QFETCH(qint64, completedAgo);
        QFETCH(qint64, unit);
        QFETCH(bool, withError);
        QFETCH(QString, message);
        QFETCH(QString, details);
        QFETCH(QString, reason);
        Json extra = Json::object();
        // The clock is cut to whole seconds before 31 is taken off, so the job is at least 31 s
        // past completion and safely over the 30 s limit. In nanoseconds the product is about
        // 1.7e18, which still fits into a qint64.
        if (completedAgo >= 0)
            extra["completed_at"] = (nowMillis() / 1000 - completedAgo) * unit;
        if (withError)
            extra["error"] = Json{{"message", "bad prompt"}, {"code", "E42"}};
        answers[QStringLiteral("j")] = {job(toStd(status).c_str(), progress, extra)};
        tasks->addTask(QStringLiteral("j"), std::nullopt, QStringLiteral("p"));
        QTRY_VERIFY(tasks->activeTasks().isEmpty());
        QCOMPARE(tasks->failedTasks().size(), 1);
        const Json failed = tasks->failedTasks()[0];
        // Progress is set back to 0 in the failed copy, also for the rows whose answer carried 30
        // or 50.
        QVERIFY(failed["status"] == "生成失败" && failed["progress"] == 0 && failed["prompt"] == "p");
        QVERIFY(parseIsoLocal(toQ(failed["failedAt"].get<std::string>())).has_value());
        QCOMPARE(logged(message).size(), 1);
        // Rows without an address for the video leave the details empty, so for them the count of
        // entries is checked but not the text.
        if (!details.isEmpty())
            QCOMPARE(logged(message)[0], QStringLiteral("ERROR|") + details);
        QCOMPARE(toQ(failed.value("errorMessage", std::string())), reason);
        QVERIFY(media->videos().isEmpty());
        // The reason survives the store: a later start reads it back.
        QTRY_VERIFY(stored(QStringLiteral("failed_video_tasks")).contains(reason));
        // A second manager on the same preferences stands in for the next start. It gets no query
        // callback because it just loads the failed list and follows no job.
        VideoTaskManager later(
            {}, [] { return ApiConfig{}; }, *keys, *media, *log, *prefs);
        test::await(later.loadFailedTasks());
        QCOMPARE(later.failedTasks().size(), 1);
        // Compares the whole record, so a field lost or altered on the way through the store would
        // show.
        QVERIFY(later.failedTasks()[0] == failed);
    }

    // Four answers that look finished or strange but must not end a job. Ending one wrongly would
    // lose a video that is still on its way.
    void completeWithoutAddressOrUnknownStatusKeepsPolling()
    {
        // Done 15 s ago: still inside the 30 s it is given, however slowly this test runs.
        answers[QStringLiteral("recent")] = {job("processing", 50, {{"completed_at", nowMillis() / 1000 - 15}})};
        // The same moment in nanoseconds, and a number no clock gives.
        answers[QStringLiteral("recentNs")] = {
            job("processing", 50, {{"completed_at", (nowMillis() / 1000 - 15) * 1000'000'000}})};
        // Here the largest qint64 has to be taken as no usable time. Read as a moment long past or
        // overflowing into one, it would fail the job.
        answers[QStringLiteral("huge")] = {
            job("processing", 50, {{"completed_at", std::numeric_limits<qint64>::max()}})};
        // An unknown status at 100% without an address gives two warnings and changes nothing
        // else, not even the interval.
        answers[QStringLiteral("odd")] = {job("weird", 100)};
        for (const char *id : {"recent", "recentNs", "huge", "odd"})
            tasks->addTask(QString::fromLatin1(id), std::nullopt, QStringLiteral("p"));
        // A second query proves that the first answer did not end the job. "odd" is awaited for a
        // third.
        QTRY_VERIFY(queriedAt[QStringLiteral("recent")].size() >= 2 &&
                    queriedAt[QStringLiteral("recentNs")].size() >= 2 &&
                    queriedAt[QStringLiteral("huge")].size() >= 2 && queriedAt[QStringLiteral("odd")].size() >= 3);
        QCOMPARE(tasks->activeTasks().size(), 4);
        QVERIFY(logged(QStringLiteral("任务标记为完成但无视频URL，继续轮询"))
                    .contains(QStringLiteral("WARN|任务recent: status=processing, progress=50")));
        QVERIFY(
            logged(QStringLiteral("未知任务状态"))
                .contains(QStringLiteral("WARN|任务odd: status=weird, progress=100, completedAt=null, error=null")));
        QVERIFY(logged(QStringLiteral("进度100%但无视频URL，可能失败")).contains(QStringLiteral("WARN|任务odd")));
        for (const QString &entry : logged(QStringLiteral("调整轮询间隔")))
            QVERIFY2(!entry.contains(QStringLiteral("任务odd")), qPrintable(entry)); // interval left as it was
    }

    // First runs a job without an account, then supplies one, and finally lowers the limit to end
    // it. This shows that waiting time without queries counts towards the job's age.
    void givenUpAfterTheLimitAndNoQueryWithoutConfiguration()
    {
        configured = false;
        answers[QStringLiteral("idle")] = {job("processing", 10)};
        QSignalSpy planned(tasks.get(), &VideoTaskManager::pollScheduled);
        const qint64 created = clock.elapsed();
        tasks->addTask(QStringLiteral("idle"), std::nullopt, QStringLiteral("p"));
        // The plan made by addTask is the first; each poll that passes without a query makes the
        // next one. A third plan therefore means that two polls are over.
        QTRY_VERIFY(planned.count() >= 3); // two polls have come and gone
        QVERIFY(queriedAt[QStringLiteral("idle")].isEmpty());
        QVERIFY(logged(QStringLiteral("视频生成进度")).isEmpty());
        configured = true;
        QTRY_VERIFY(!queriedAt[QStringLiteral("idle")].isEmpty());
        // A limit as old as the job: counted from creation, it ends the polling at the next plan
        // (one may already be under way); counted from the first query, it would allow more.
        const qsizetype queried = queriedAt[QStringLiteral("idle")].size();
        timings().videoTaskGiveUp = std::chrono::milliseconds(clock.elapsed() - created);
        QTRY_VERIFY_WITH_TIMEOUT(tasks->activeTasks().isEmpty(), 30000);
        QVERIFY(queriedAt[QStringLiteral("idle")].size() <= queried + 1);
        // The text speaks of 10 minutes although the limit set here is a matter of seconds at
        // most: the wording does not follow the setting.
        QCOMPARE(logged(QStringLiteral("视频任务轮询超时")),
                 QStringList{QStringLiteral("WARN|任务idle 已轮询超过10分钟")});
        QCOMPARE(tasks->failedTasks().size(), 1);
        QVERIFY(tasks->failedTasks()[0]["status"] == "生成失败");
        QVERIFY(tasks->failedTasks()[0]["errorMessage"] == "轮询超时: 已轮询超过10分钟");
        QCOMPARE(logged(QStringLiteral("停止视频任务轮询")).size(), 1);
    }

    // At start-up every stored job is asked before its age can end it: one older than the limit is
    // given up only once its answer says it still runs, one that finished meanwhile lands, and one
    // whose queries fail stays. A placeholder of a run that ended amid its submission names no job:
    // it is never asked, and fails.
    void startUpAsksEveryStoredJobBeforeItsAgeEndsIt()
    {
        // Lies between the two ages below, 11 minutes and 1 minute, so that age decides for the
        // "old" records but not for "new".
        timings().videoTaskGiveUp = 10min;
        const QString old = formatIsoLocal(nowMicros() - qint64(11) * 60 * 1000000);
        const QString recent = formatIsoLocal(nowMicros() - qint64(60) * 1000000);
        // Builds a record the way the manager stores it, without an address or key reference. Such
        // jobs are asked on the account in the settings.
        const auto record = [](const char *id, const QString &created) {
            return Json{{"id", id},      {"progress", 40},      {"status", "处理中 40%"}, {"createdAt", toStd(created)},
                        {"prompt", "a"}, {"imagePath", nullptr}};
        };
        Json placeholder = record("temp_1_0", recent);
        placeholder["awaitingJobId"] = true;
        const Json active = Json::array({record("old", old), record("oldDone", old), record("oldUnreachable", old),
                                         record("new", recent), placeholder});
        test::await(prefs->setString(QStringLiteral("active_video_tasks"), QString::fromUtf8(dumpJson(active))));
        test::await(prefs->setString(QStringLiteral("failed_video_tasks"),
                                     QStringLiteral(R"([{"id":"earlier","status":"生成失败"}])")));
        answers[QStringLiteral("old")] = {job("processing", 40)};
        answers[QStringLiteral("oldDone")] = {job("completed", 100, {{"video_url", "https://cdn.example/v.mp4"}})};
        answers[QStringLiteral("oldUnreachable")] = {test::FakeResponse::json(500, Json::object())};
        answers[QStringLiteral("new")] = {job("processing", 20)};
        // The placeholder would be answered if it were asked, so the empty query list checked
        // further down means that no request was made.
        answers[QStringLiteral("temp_1_0")] = {job("processing", 20)};
        test::await(tasks->loadTasks());
        // The count covers the stored list as read, including the placeholder that fails without a
        // query.
        QCOMPARE(logged(QStringLiteral("恢复视频任务轮询")), QStringList{QStringLiteral("INFO|5 个任务")});
        // Of five records three leave: "old" is given up, "oldDone" becomes a video and the
        // placeholder fails. The unreachable one stays beyond the limit, because a failed query
        // does not tell whether the job still runs.
        QTRY_VERIFY(queriedAt[QStringLiteral("oldUnreachable")].size() >= 3 &&
                    queriedAt[QStringLiteral("new")].size() >= 2 && tasks->activeTasks().size() == 2);
        QStringList ids;
        for (const Json &r : tasks->activeTasks())
            ids << toQ(r["id"].get<std::string>());
        QCOMPARE(ids, (QStringList{QStringLiteral("oldUnreachable"), QStringLiteral("new")}));
        QCOMPARE(queriedAt[QStringLiteral("old")].size(), 1);
        QCOMPARE(media->videos().size(), 1);
        QVERIFY(media->videos()[0]["id"] == "oldDone");
        const QList<Json> failed = tasks->failedTasks();
        QCOMPARE(failed.size(), 3);
        // The order shows the course of the load: the failed list from the store comes first, then
        // the placeholder, which needs no answer, then "old", which had to wait for one.
        QVERIFY(failed[0]["id"] == "earlier" && failed[1]["id"] == "temp_1_0" && failed[2]["id"] == "old");
        QVERIFY(failed[2]["errorMessage"] == "轮询超时: 已轮询超过10分钟");
        QVERIFY(toQ(failed[1].value("errorMessage", std::string())).contains(QStringLiteral("任务ID")));
        QVERIFY(!failed[1].contains("awaitingJobId"));
        QVERIFY(queriedAt[QStringLiteral("temp_1_0")].isEmpty());
        QVERIFY(tasks->isPolling());
    }

    // The stored jobs' keys are read while the user submits a new job (a keyring asking for its
    // password holds the read): the stored jobs are followed all the same.
    void storedJobsAreFollowedWhenOneIsAddedDuringTheLoad()
    {
        // The stored jobs below are already 60 s old, which is the limit set in initTestCase().
        // Without this line their age could end them.
        timings().videoTaskGiveUp = 10min;
        test::await(secrets->write(u"video_job_key_1"_s, u"video-key"_s));
        const QString recent = formatIsoLocal(nowMicros() - qint64(60) * 1000000);
        Json active = Json::array();
        // Both records name the same key, the one written above, and the server's own address, so
        // their first query depends on the read that is held back.
        for (const char *id : {"stored-1", "stored-2"})
            active.push_back(Json{{"id", id},
                                  {"progress", 10},
                                  {"status", "处理中 10%"},
                                  {"createdAt", toStd(recent)},
                                  {"prompt", "p"},
                                  {"imagePath", nullptr},
                                  {"baseUrl", toStd(server->baseUrl())},
                                  {"keyRef", "video_job_key_1"}});
        test::await(prefs->setString(u"active_video_tasks"_s, QString::fromUtf8(dumpJson(active))));
        for (const QString id : {u"stored-1"_s, u"stored-2"_s, u"fresh"_s})
            answers[id] = {job("processing", 20)};
        // Set after the key is written and before the load begins, so that the load is what runs
        // into the lock.
        secrets->locked = true;
        // Not awaited yet: the load stays suspended in the secret store, and the task is kept so
        // that it can be awaited once the store is open.
        QCoro::Task<> loading = tasks->loadTasks();
        QTRY_COMPARE(secrets->readsWaiting, 1);
        tasks->addTask(u"fresh"_s, std::nullopt, u"p"_s);
        // The new job is queried while the load still waits, so it does not depend on the stored
        // jobs' key.
        QTRY_VERIFY(!queriedAt[u"fresh"_s].isEmpty());
        secrets->unlock();
        test::await(std::move(loading));
        // Two queries for each stored job show that polling of them goes on, even though it was
        // already running for "fresh" when they came in.
        QTRY_VERIFY(queriedAt[u"stored-1"_s].size() >= 2 && queriedAt[u"stored-2"_s].size() >= 2);
        QCOMPARE(tasks->activeTasks().size(), 3);
        QVERIFY(tasks->failedTasks().isEmpty());
    }

    // Walks one manager through adding, renaming, cancelling and failing jobs. Steps build on each
    // other: the log and signal counts include what came before.
    void listOperations()
    {
        configured = false; // no queries: only the lists are exercised
        QSignalSpy spy(tasks.get(), &VideoTaskManager::changed);
        tasks->addTask(QStringLiteral("ph"), QStringLiteral("/a.png"), QStringLiteral("p"));
        const int afterAdd = spy.count();
        // Adding an id that is already listed and renaming one that is not are both ignored,
        // without a change signal. The first record keeps its image path.
        tasks->addTask(QStringLiteral("ph"), std::nullopt, QStringLiteral("other"));
        tasks->replaceTaskId(QStringLiteral("none"), QStringLiteral("x"));
        QCOMPARE(spy.count(), afterAdd);
        QCOMPARE(tasks->activeTasks().size(), 1);
        const Json record = tasks->activeTasks()[0];
        QVERIFY(record["status"] == "排队中" && record["progress"] == 0 && record["imagePath"] == "/a.png");
        QStringList keys;
        for (auto it = record.begin(); it != record.end(); ++it)
            keys << toQ(it.key());
        // Compared unsorted, so the order of the fields counts too. With no account configured the
        // record has no address or key reference.
        QCOMPARE(keys, (QStringList{"id", "progress", "status", "createdAt", "prompt", "imagePath"}));

        configured = true;
        answers[QStringLiteral("job-1")] = {job("processing", 10)};
        // The job keeps its place in the list and takes the real id, under which it is then asked
        // and stored.
        tasks->replaceTaskId(QStringLiteral("ph"), QStringLiteral("job-1"));
        QTRY_VERIFY(!queriedAt[QStringLiteral("job-1")].isEmpty());
        QVERIFY(tasks->activeTasks()[0]["id"] == "job-1");
        QVERIFY(stored(QStringLiteral("active_video_tasks")).contains(QStringLiteral("job-1")));

        tasks->removeTask(QStringLiteral("job-1")); // a cancel: no failed copy
        QVERIFY(tasks->failedTasks().isEmpty());
        QCOMPARE(logged(QStringLiteral("停止视频任务轮询")).size(), 1);
        const qsizetype asked = calledAt[QStringLiteral("job-1")].size();
        // A later job's second query is planned after any poll of the cancelled one: once it is
        // asked for, that poll has come and asked nothing.
        answers[QStringLiteral("probe")] = {job("processing", 10)};
        tasks->addTask(QStringLiteral("probe"), std::nullopt, QStringLiteral("p"));
        QTRY_COMPARE(calledAt[QStringLiteral("probe")].size(), 2);
        QCOMPARE(calledAt[QStringLiteral("job-1")].size(), asked);
        tasks->removeTask(QStringLiteral("probe"));

        configured = false;
        tasks->addTask(QStringLiteral("ph2"), std::nullopt, QStringLiteral("p"));
        QCOMPARE(logged(QStringLiteral("开始视频任务轮询")).last(), QStringLiteral("INFO|1 个任务"));
        // The second argument asks for a failed copy. For an id that is not listed, as in the next
        // line, none is made, so the count stays at one.
        tasks->removeTask(QStringLiteral("ph2"), true); // a failed submission
        tasks->removeTask(QStringLiteral("never"), true);
        QCOMPARE(tasks->failedTasks().size(), 1);
        tasks->removeFailedTask(QStringLiteral("ph2"));
        QVERIFY(tasks->failedTasks().isEmpty());
        QTRY_COMPARE(stored(QStringLiteral("failed_video_tasks")), QStringLiteral("[]"));
    }

    // A job is asked on the account it was created with, however the settings change and after a
    // restart; its record names the key, which waits in the secret store until the job ends.
    void jobsAreFollowedOnTheirOwnAccount()
    {
        const QString base = server->baseUrl();
        struct Seen {
            QHash<QString, QSet<QByteArray>> keysByJob; // "<account>/<job>" -> authorisations
            int queries = 0;
            bool finish = false;
        };
        // Shared with the server's handlers, which stay registered until cleanup() and so outlive
        // this function's locals.
        auto seen = std::make_shared<Seen>();
        for (const QString account : {u"a"_s, u"b"_s, u"c"_s}) {
            server->onHandler(
                "GET", u"/"_s + account + u"/videos/*"_s, [seen, account](const test::RecordedRequest &r) {
                    // The last part of the path is the job id: "/a/videos/made-a" gives "made-a",
                    // filed below as "a/made-a". A job asked on the wrong account would add a
                    // further entry such as "c/made-a".
                    const QString id = r.pathOnly().section(QLatin1Char('/'), -1);
                    seen->keysByJob[account + u'/' + id] << r.header("authorization");
                    ++seen->queries;
                    // Each account knows only its own job.
                    if (id != u"made-"_s + account)
                        return test::FakeResponse::json(404, Json{{"error", "unknown"}});
                    return seen->finish ? job("completed", 100, {{"video_url", "https://cdn.example/v.mp4"}})
                                        : job("processing", 10);
                });
        }
        const auto queried = [&](const QString &at) { return seen->keysByJob.value(at).size() > 0; };
        current = ApiConfig{u"key-b"_s, base + u"/b"_s};
        tasks->addTask(u"made-a"_s, std::nullopt, u"p"_s, ApiConfig{u"key-a"_s, base + u"/a"_s});
        // No account is passed, so the one in `current`, account b, has to be fixed to the job now
        // and not looked up again at each poll.
        tasks->addTask(u"made-b"_s, std::nullopt, u"p"_s); // made on the settings of this moment
        QTRY_VERIFY(queried(u"a/made-a"_s) && queried(u"b/made-b"_s));
        // A new video account is saved while both run.
        current = ApiConfig{u"key-c"_s, base + u"/c"_s};
        const int before = seen->queries;
        // Four more queries are enough to see polls made after the switch to account c.
        QTRY_VERIFY(seen->queries >= before + 4);
        QTRY_VERIFY(stored(u"active_video_tasks"_s).count(u"keyRef"_s) == 2);
        const QString records = stored(u"active_video_tasks"_s);
        // The stored list may hold references to the keys but not the keys themselves, which are
        // in the secret store, one for each job.
        QVERIFY(!records.contains(u"key-a"_s) && !records.contains(u"key-b"_s));
        QCOMPARE(secrets->values().size(), 2);

        const auto onOwnAccounts = [&] {
            // Two entries for two jobs mean that neither was asked on another account; the sets
            // then show that each was sent with a single key.
            QCOMPARE(QStringList(seen->keysByJob.keys()).size(), 2); // nobody asked elsewhere
            QCOMPARE(seen->keysByJob.value(u"a/made-a"_s), QSet<QByteArray>{"Bearer key-a"});
            QCOMPARE(seen->keysByJob.value(u"b/made-b"_s), QSet<QByteArray>{"Bearer key-b"});
        };
        onOwnAccounts();

        // The next run follows both on their accounts too.
        tasks.reset();
        // Preferences and secret store are kept, so the new manager knows the jobs and keys just
        // from what was stored. The settings still name account c, which neither job may use.
        makeManager();
        // Forgets the first run, so that the waits and checks below rest on requests of the new
        // manager.
        seen->keysByJob.clear();
        test::await(tasks->loadTasks());
        QTRY_VERIFY(queried(u"a/made-a"_s) && queried(u"b/made-b"_s));
        seen->finish = true;
        QTRY_VERIFY_WITH_TIMEOUT(tasks->activeTasks().isEmpty(), 10000);
        onOwnAccounts();
        QCOMPARE(media->videos().size(), 2);
        // Ended jobs need their keys no more.
        QTRY_VERIFY(secrets->values().isEmpty());
        QTRY_COMPARE(stored(u"video_job_keys"_s), u"[]"_s);
    }

    // One list is broken JSON, the other is valid but holds a number where a record belongs. Both
    // are logged once and copied under another key, so the user's data is not lost when the lists
    // are next written.
    void unreadableStoredListsAreKeptAside()
    {
        test::await(prefs->setString(QStringLiteral("active_video_tasks"), QStringLiteral("{oops")));
        test::await(prefs->setString(QStringLiteral("failed_video_tasks"), QStringLiteral("[1]")));
        test::await(tasks->loadTasks());
        QCOMPARE(logged(QStringLiteral("加载视频任务失败")).size(), 1);
        QCOMPARE(logged(QStringLiteral("加载失败视频任务失败")).size(), 1);
        QStringList kept;
        for (const QString &k : prefs->keys()) {
            if (k.contains(QStringLiteral("_unreadable_")))
                kept << stored(k);
        }
        // Sorted because the order of the keys is of no interest; "[" sorts before "{".
        kept.sort();
        QCOMPARE(kept, (QStringList{"[1]", "{oops"}));
    }
};

// Runs the slots with a QCoreApplication, which supplies the event loop for timers and sockets
// without needing a display.
QTEST_GUILESS_MAIN(TestVideoTaskManager)
#include "test_video_task_manager.moc"
