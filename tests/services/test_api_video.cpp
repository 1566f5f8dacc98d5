/*
 * Drives the video calls of ApiService, creating a job and querying one, against a local fake
 * server, and checks the request sent, the reply read and the wording of failures. Registering a
 * route again replaces its reply, which lets one test go through several cases in order. Creating
 * has a limit until the headers and a separate stall limit for the body; a query has one limit for
 * the whole exchange. The shared timings are shortened to test these limits and must be put back
 * afterwards. Some field rules are checked on parsed JSON without a server.
 */
#include "models/api_exception.h"
#include "platform/errors.h"
#include "platform/timings.h"
#include "services/generation/api_service.h"
#include "support/await.h"
#include "support/context_transport.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include "models/media_reference.h"

#include <QFile>
#include <QTest>
#include <QTimer>

using namespace orv;
using test::FakeHttpServer;
using test::FakeResponse;

namespace {
// Only the third of the three settings is filled, so video calls must draw on that one alone.
ApiService videoService(const QString &base)
{
    return ApiService({}, {}, {QStringLiteral("vid-key"), base}, test::contextTransport());
}

// A template because creating and querying a job can carry different result types. The result
// itself is dropped: success gives a marker that no expected error text equals.
template <typename T> QString errorOf(QCoro::Task<T> task)
{
    try {
        test::await(std::move(task));
    } catch (const Error &e) {
        return e.toString();
    }
    return QStringLiteral("<no failure>");
}

// Service time-outs shortened a hundred times while it lives.
struct ShortTimeouts : test::TimingsScope {
    ShortTimeouts() { timings().requestTimeoutScale = 0.01; }
};
} // namespace

class TestApiVideo : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    // Two jobs go through one service: the first without a file and with character values, the
    // second with a file. The recorded requests then show which form fields depend on the input.
    void createSendsTextFieldsAndOptionalFile()
    {
        FakeHttpServer server;
        // The reply leaves out status and progress, so the checks further down see the defaults,
        // queued and 0.
        server.on("POST", QStringLiteral("/v1/videos"),
                  FakeResponse::json(200, {{"id", "job-1"}, {"seconds", 10}, {"created", 5}}));
        const QString image = env.root() + QStringLiteral("/shot 1.png");
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PNGDATA");
        // Closing flushes the bytes to disk; the service opens the file by its path later.
        file.close();
        ApiService service = videoService(server.baseUrl() + QStringLiteral("/v1"));

        test::ConsoleCapture console;
        const VideoResponse plain = test::await(service.createVideo({.model = QStringLiteral("sora-2"),
                                                                     .prompt = QStringLiteral("海边"),
                                                                     .seconds = 10,
                                                                     .characterUrl = QStringLiteral("https://c"),
                                                                     .characterTimestamps = QStringLiteral("1,3")}));
        QCOMPARE(plain.id, QStringLiteral("job-1"));
        QCOMPARE(plain.status, QStringLiteral("queued"));
        QCOMPARE(plain.progress, 0);
        QVERIFY(console.contains(QStringLiteral("Has Input Reference: false")));
        // No size was given, so 720x1280 is the default, and the two character values are absent
        // from the log as they are from the form.
        QVERIFY(console.contains(
            QStringLiteral("Request Fields: {model: sora-2, prompt: 海边, size: 720x1280, seconds: 10}")));

        test::await(service.createVideo({.model = QStringLiteral("sora-2"),
                                         .prompt = QStringLiteral("p"),
                                         .size = QStringLiteral("1280x720"),
                                         .seconds = 5,
                                         .inputReference = image}));
        const auto first = server.requests().at(0);
        const auto second = server.requests().at(1);
        QCOMPARE(first.header("authorization"), QByteArray("Bearer vid-key"));
        QVERIFY(first.header("content-type").startsWith("multipart/form-data"));
        QCOMPARE(first.parts.size(), 4); // the character values are not sent
        QStringList names;
        for (const auto &part : first.parts)
            names << QString::fromUtf8(part.name);
        QCOMPARE(names, (QStringList{"model", "prompt", "size", "seconds"}));
        QCOMPARE(first.part("seconds")->data, QByteArray("10"));
        QCOMPARE(second.parts.size(), 5);
        // Only the last part of the path is sent, without the local directory, and the space in
        // the name survives.
        QCOMPARE(second.part("input_reference")->fileName, QByteArray("shot 1.png"));
        QCOMPARE(second.part("input_reference")->data, QByteArray("PNGDATA"));
        QCOMPARE(second.part("size")->data, QByteArray("1280x720"));
    }

    void createFailures()
    {
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/videos"), FakeResponse::text(402, "余额不足", "text/plain"));
        ApiService service = videoService(server.baseUrl());
        QCOMPARE(
            errorOf(service.createVideo({.model = QStringLiteral("m"), .prompt = QStringLiteral("p"), .seconds = 10})),
            QStringLiteral("ApiException: 视频生成失败: 402\n响应: 余额不足 (Status: 402)")); // read as UTF-8 always
        try {
            test::await(service.createVideo({.model = QStringLiteral("m"), .prompt = QStringLiteral("p")}));
            QFAIL("no failure");
        } catch (const ApiException &e) {
            // What a tile or a card shows: the cause in the user's words and the service's message.
            QCOMPARE(errorText(e),
                     QStringLiteral("视频生成失败: 402，账户余额不足或额度已用完，请充值后重试。服务返回: 余额不足"));
        }

        // Creating accepts no fractional progress, while a query cuts 37.8 to 37, as the table of
        // queried fields shows.
        server.on("POST", QStringLiteral("/videos"), FakeResponse::json(200, {{"id", "j"}, {"progress", 1.5}}));
        QVERIFY(errorOf(service.createVideo({.model = QStringLiteral("m"), .prompt = QStringLiteral("p")}))
                    .startsWith(QStringLiteral("TypeError: ")));

        // The file is needed before anything is sent: a missing one raises IoError, not
        // ApiException, and the request count stays put.
        const int before = server.requests().size();
        QVERIFY_THROWS_EXCEPTION(
            IoError, test::await(service.createVideo({.model = QStringLiteral("m"),
                                                      .prompt = QStringLiteral("p"),
                                                      .inputReference = env.root() + QStringLiteral("/none.png")})));
        QCOMPARE(server.requests().size(), before); // nothing sent

        ShortTimeouts shortTimeouts; // 120 s -> 1.2 s until the headers
        server.on("POST", QStringLiteral("/videos"), FakeResponse{.neverAnswer = true});
        QCOMPARE(errorOf(service.createVideo({.model = QStringLiteral("m"), .prompt = QStringLiteral("p")})),
                 QStringLiteral("ApiException: 视频生成请求超时（2分钟），请检查 API 地址和网络连接 (Status: 408)"));
        // Headers in time, body trickling beyond the limit (about 1.8 s): no time-out after the headers.
        FakeResponse slow = FakeResponse::json(200, {{"id", "slow-job"}, {"status", "queued"}});
        // The JSON is 35 bytes, so 3 at a time makes 12 pieces, and 12 times 150 ms is 1.8 s, past
        // the 1.2 s header limit.
        slow.trickleBytes = 3;
        slow.trickleIntervalMs = 150;
        server.on("POST", QStringLiteral("/videos"), slow);
        QCOMPARE(test::await(service.createVideo({.model = QStringLiteral("m"), .prompt = QStringLiteral("p")})).id,
                 QStringLiteral("slow-job"));

        // A body that stops coming ends once nothing has arrived for the stall limit.
        const auto stallBefore = std::exchange(timings().replyStall, std::chrono::milliseconds(1200));
        // Three bytes arrive, then nothing for 60 s, so the 1200 ms stall limit ends the wait
        // first.
        FakeResponse stuck = FakeResponse::json(200, {{"id", "stuck-job"}});
        stuck.trickleBytes = 3;
        stuck.trickleIntervalMs = 60000;
        server.on("POST", QStringLiteral("/videos"), stuck);
        const QString stalled =
            errorOf(service.createVideo({.model = QStringLiteral("m"), .prompt = QStringLiteral("p")}));
        // The whole body takes longer than 1200 ms, but each gap is only 150 ms: the stall limit
        // counts from the last bytes, not from the start.
        server.on("POST", QStringLiteral("/videos"), slow); // 150 ms between bytes: alive
        const QString trickled =
            test::await(service.createVideo({.model = QStringLiteral("m"), .prompt = QStringLiteral("p")})).id;
        // Put back before the comparisons, because a failing QCOMPARE returns from the function at
        // once and would skip this line.
        timings().replyStall = stallBefore;
        QCOMPARE(stalled,
                 QStringLiteral(
                     "ApiException: 视频生成请求超时：服务器长时间没有响应，请检查 API 地址和网络连接 (Status: 408)"));
        QCOMPARE(trickled, QStringLiteral("slow-job"));
    }

    // Fifty jobs at six connections need nine rounds, so the last ones wait about 4 s before they
    // are sent, well past the 2.4 s limit. If waiting counted, they would fail.
    void submissionsWaitingForAConnectionDoNotTimeOut()
    {
        // The network stack opens six connections per host; the rest wait unsent, and only the
        // time after sending counts.
        timings().requestTimeoutScale = 0.02; // 120 s -> 2.4 s until the headers
        FakeHttpServer server;
        // The prompt comes back as the id, so a reply delivered to the wrong job is noticed. Each
        // reply is held until the timer lets it go.
        server.onHandler("POST", QStringLiteral("/videos"), [](const test::RecordedRequest &r) {
            FakeResponse held = FakeResponse::json(200, {{"id", toStd(QString::fromUtf8(r.part("prompt")->data))}});
            held.hold = true;
            return held;
        });
        QTimer releaser; // each request is held up to 500 ms; fifty take about 4 s in all
        releaser.setInterval(500);
        // The timer fires only while an event loop runs, which happens inside await below. The
        // server is the context object, so the connection ends with it.
        connect(&releaser, &QTimer::timeout, &server, [&server] { server.releaseHeld(); });
        releaser.start();
        ApiService service = videoService(server.baseUrl());
        test::ConsoleCapture quiet;
        std::vector<QCoro::Task<VideoResponse>> jobs;
        // QCoro tasks start when they are created, so all fifty are submitted before the first one
        // is awaited.
        for (int i = 0; i < 50; ++i)
            jobs.push_back(service.createVideo({.model = QStringLiteral("m"), .prompt = QString::number(i)}));
        // Time-outs are gathered instead of ending the loop, so the message can give their number
        // and the first text.
        QStringList failures;
        for (int i = 0; i < 50; ++i) {
            try {
                QCOMPARE(test::await(std::move(jobs[size_t(i)])).id, QString::number(i));
            } catch (const Error &e) {
                failures << e.toString();
            }
        }
        timings().requestTimeoutScale = 1.0;
        QVERIFY2(failures.isEmpty(),
                 qPrintable(QString::number(failures.size()) + QLatin1Char(' ') + failures.value(0)));
        // Exactly six shows that the others really were queued; with more connections the test
        // could pass without testing the wait.
        QCOMPARE(server.maxConcurrent(), 6);
    }

    // A long reply of either route reaches the console as its start and its length.
    void longRepliesArePrintedByTheirStart_data()
    {
        QTest::addColumn<bool>("query");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("create") << false << QStringLiteral("Response Body: ");
        QTest::newRow("query") << true << QStringLiteral("[ApiService] 视频任务查询响应: ");
    }
    void longRepliesArePrintedByTheirStart()
    {
        QFETCH(bool, query);
        QFETCH(QString, prefix);
        const Json reply{{"id", "job-1"}, {"status", "queued"}, {"detail", std::string(100000, 'x')}};
        // The server sends this same string, so the expected start and length can be taken from it
        // directly.
        const QString text = QString::fromUtf8(dumpJson(reply));
        FakeHttpServer server;
        server.on(query ? "GET" : "POST", query ? QStringLiteral("/videos/job-1") : QStringLiteral("/videos"),
                  FakeResponse::text(200, text.toUtf8(), "application/json"));
        ApiService service = videoService(server.baseUrl());
        test::ConsoleCapture console;
        if (query)
            QCOMPARE(test::await(service.getVideoTask(QStringLiteral("job-1"))).id, QStringLiteral("job-1"));
        else
            QCOMPARE(test::await(service.createVideo({.model = QStringLiteral("m"), .prompt = QStringLiteral("p")})).id,
                     QStringLiteral("job-1"));
        QVERIFY(console.lines().contains(prefix + text.left(500) + QStringLiteral("…（共 %1 字符）").arg(text.size())));
        for (const QString &line : console.lines())
            QVERIFY2(line.size() < 1000, qPrintable(line.left(100)));
    }

    void queryEncodesTheIdAsOneSegment()
    {
        FakeHttpServer server;
        // The wildcard answers paths under videos, so a wrongly encoded id still gets a reply and
        // is caught by the recorded path.
        server.onHandler("GET", QStringLiteral("/v1/videos/*"), [](const test::RecordedRequest &) {
            return FakeResponse::json(200, {{"id", "a/b?c"},
                                            {"status", "completed"},
                                            {"progress", 100},
                                            {"completed_at", 1700000000},
                                            {"video_url", "https://cdn/v.mp4"}});
        });
        test::ConsoleCapture console;
        const auto detail =
            test::await(videoService(server.baseUrl() + QStringLiteral("/v1")).getVideoTask(QStringLiteral("a/b?c")));
        // The slash and question mark of the id arrive as %2F and %3F, so it stays one segment and
        // starts no query.
        QCOMPARE(server.requests().first().path, QStringLiteral("/v1/videos/a%2Fb%3Fc"));
        // Dot segments too, though QUrl would decode "%2E" and the stack resolve the segment as a
        // path step: such an id is refused rather than sent as the parent or the listing.
        QCOMPARE(pathSegment(QStringLiteral(".")), QStringLiteral("%2E"));
        QCOMPARE(pathSegment(QStringLiteral("..")), QStringLiteral("%2E%2E"));
        // Three dots are an ordinary name, not a path step, and need no encoding.
        QCOMPARE(pathSegment(QStringLiteral("...")), QStringLiteral("..."));
        const auto before = server.requests().size();
        // Both ids are refused on the client side. The error is a NetworkError that does not count
        // as a connection failure, and the unchanged request count shows that nothing was sent.
        for (const char *id : {".", ".."}) {
            try {
                test::await(
                    videoService(server.baseUrl() + QStringLiteral("/v1")).getVideoTask(QString::fromLatin1(id)));
                QFAIL(id);
            } catch (const NetworkError &e) {
                QVERIFY(!e.isConnectionFailure());
            }
        }
        QCOMPARE(server.requests().size(), before);
        QCOMPARE(server.requests().first().header("content-type"), QByteArray("application/json"));
        QCOMPARE(detail.status, QStringLiteral("completed"));
        QCOMPARE(detail.completedAt, std::optional<qint64>(1700000000));
        QCOMPARE(detail.videoUrl, std::optional<QString>(QStringLiteral("https://cdn/v.mp4")));
        QVERIFY(!detail.error);
        QVERIFY(console.contains(QStringLiteral("[ApiService] 解析后的数据: status=completed, progress=100")));
    }

    // The replies go straight to fromJson with no server. Rows without a status get unknown,
    // unlike a newly created job, whose default is queued.
    void queriedJobFields_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("videoUrl");
        // Cut, not rounded: 37.8 gives 37, not 38.
        QTest::newRow("real progress cut") << QByteArray("{\"progress\":37.8}") << 37 << "unknown"
                                           << "";
        // Text counts only when it is a whole number: 55 is read, while 55.5 and 55% below fall
        // back to 0.
        QTest::newRow("text progress") << QByteArray("{\"progress\":\"55\"}") << 55 << "unknown"
                                       << "";
        QTest::newRow("text fraction") << QByteArray("{\"progress\":\"55.5\"}") << 0 << "unknown"
                                       << "";
        QTest::newRow("percent text") << QByteArray("{\"progress\":\"55%\"}") << 0 << "unknown"
                                      << "";
        // A bool is not taken as a number, so true gives 0 and not 1.
        QTest::newRow("bool progress") << QByteArray("{\"progress\":true}") << 0 << "unknown"
                                       << "";
        // Values above 100 pass through unchanged, so a caller cannot rely on a 0 to 100 range.
        QTest::newRow("not clamped") << QByteArray("{\"progress\":150,\"status\":\"processing\"}") << 150
                                     << "processing"
                                     << "";
        // A null video_url counts as absent and lets url take its place.
        QTest::newRow("url fallback") << QByteArray("{\"video_url\":null,\"url\":\"http://h/v.mp4\"}") << 0 << "unknown"
                                      << "http://h/v.mp4";
        QTest::newRow("file address dropped") << QByteArray("{\"video_url\":\"file:///etc/passwd\"}") << 0 << "unknown"
                                              << "";
    }
    void queriedJobFields()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, progress);
        QFETCH(QString, status);
        QFETCH(QString, videoUrl);
        const auto detail = VideoDetailResponse::fromJson(parseJson(reply));
        QCOMPARE(detail.progress, progress);
        QCOMPARE(detail.status, status);
        QCOMPARE(detail.videoUrl.value_or(QString()), videoUrl);
    }

    void queryErrorsAndBadReplies()
    {
        const auto failed = VideoDetailResponse::fromJson(
            parseJson(QByteArray("{\"status\":\"failed\",\"error\":{\"message\":\"违规\",\"code\":\"policy\"}}")));
        QVERIFY(failed.error);
        QCOMPARE(failed.error->message, QStringLiteral("违规"));
        QCOMPARE(failed.error->code, QStringLiteral("policy"));
        // The code must be text when present: a number raises TypeError for the whole reply, not
        // just an empty code.
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 VideoDetailResponse::fromJson(parseJson(QByteArray("{\"error\":{\"code\":42}}"))));
        QCOMPARE(VideoResponse::fromJson(parseJson(QByteArray("{\"status\":null}"))).status, QStringLiteral("queued"));

        FakeHttpServer server;
        ApiService service = videoService(server.baseUrl());
        // The whole string is compared, which shows that the query error leaves the reply body
        // out, unlike the create error with its 响应 line.
        server.on("GET", QStringLiteral("/videos/gone"), FakeResponse::text(404, "secret body"));
        QCOMPARE(errorOf(service.getVideoTask(QStringLiteral("gone"))),
                 QStringLiteral("ApiException: 视频任务查询失败: 404 (Status: 404)"));
        server.on("GET", QStringLiteral("/videos/key"),
                  FakeResponse::json(401, {{"error", {{"message", "Invalid token"}}}}));
        try {
            test::await(service.getVideoTask(QStringLiteral("key")));
            QFAIL("no failure");
        } catch (const ApiException &e) {
            QCOMPARE(errorText(e),
                     QStringLiteral("视频任务查询失败: 401，API Key 无效、已过期或没有权限，请在设置中检查 "
                                    "API Key。服务返回: Invalid token"));
        }
        // A page and, further down, an empty body are both parse failures despite status 200;
        // neither becomes an ApiException.
        server.on("GET", QStringLiteral("/videos/html"), FakeResponse::text(200, "<html>"));
        QVERIFY(errorOf(service.getVideoTask(QStringLiteral("html")))
                    .startsWith(QStringLiteral("Exception: JSON 解析失败: ")));
        server.on("GET", QStringLiteral("/videos/empty"), FakeResponse::text(200, ""));
        QVERIFY(errorOf(service.getVideoTask(QStringLiteral("empty")))
                    .startsWith(QStringLiteral("Exception: JSON 解析失败: ")));
        // Nested far too deep: a format failure like any other bad reply, not a stack overflow.
        for (const char *key : {"status", "progress"}) {
            // The nesting is placed in each of two fields in turn, with the brackets balanced, so
            // depth alone is what makes the reply fail.
            const QByteArray deep =
                QByteArray("{\"id\":\"d\",\"") + key + "\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}";
            server.on("GET", QStringLiteral("/videos/deep"), FakeResponse::text(200, deep, "application/json"));
            test::ConsoleCapture quiet;
            QVERIFY(errorOf(service.getVideoTask(QStringLiteral("deep")))
                        .startsWith(QStringLiteral("Exception: JSON 解析失败: ")));
        }

        ShortTimeouts shortTimeouts; // 30 s -> 300 ms over the whole exchange
        // 28 bytes, 2 at a time, make 14 pieces and 840 ms. Bytes keep arriving, but the 300 ms
        // limit covers the body too, where creating a job would go on reading.
        FakeResponse slow = FakeResponse::json(200, {{"id", "x"}, {"status", "queued"}});
        slow.trickleBytes = 2;
        slow.trickleIntervalMs = 60;
        server.on("GET", QStringLiteral("/videos/slow"), slow);
        QCOMPARE(errorOf(service.getVideoTask(QStringLiteral("slow"))),
                 QStringLiteral("ApiException: 视频任务查询超时 (Status: 408)"));
        // A server that never answers gives the same text and status as one that is too slow.
        server.on("GET", QStringLiteral("/videos/silent"), FakeResponse{.neverAnswer = true});
        QCOMPARE(errorOf(service.getVideoTask(QStringLiteral("silent"))),
                 QStringLiteral("ApiException: 视频任务查询超时 (Status: 408)"));
    }
};

// Supplies a QCoreApplication without a GUI, which is enough for the awaited network calls and
// timers.
QTEST_GUILESS_MAIN(TestApiVideo)
#include "test_api_video.moc"
