/*
 * Runs the chat and image requests of ApiService against a local fake HTTP server and checks both
 * directions: the headers and JSON that were sent, and the reply or exception that comes back. A
 * typical test starts a server, registers a canned response for a route, builds a service on the
 * server's address and awaits one request. Where a slot has a partner ending in _data, that one
 * fills a table and the slot runs once for each row. Failures are compared as the short message,
 * as toString with its kind and status, or as the longer errorText.
 */
#include "models/api_exception.h"
#include "platform/errors.h"
#include "platform/timings.h"
#include "services/generation/api_service.h"
#include "support/await.h"
#include "support/context_transport.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"

#include <QTcpServer>
#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;
using test::FakeHttpServer;
using test::FakeResponse;

namespace {
// Gives the three roles one address but different keys, so a request sent with another role's key
// fails the Authorization check instead of passing by chance. The base is used as it is given: a
// test that wants /v1 in the path adds it, and the others register the bare /chat/completions.
ApiService serviceFor(const QString &base)
{
    return ApiService({QStringLiteral("llm-key"), base}, {QStringLiteral("img-key"), base},
                      {QStringLiteral("vid-key"), base}, test::contextTransport());
}
// The explicit Json::array keeps the outer list an array, while each inner list of name and value
// pairs becomes an object. The same value is later compared with the body the server received, so
// the Chinese text has to survive the encoding too.
Json twoMessages()
{
    return Json::array({{{"role", "system"}, {"content", "你是编剧"}}, {{"role", "user"}, {"content", "写个故事"}}});
}
} // namespace

// The slots share only the TestEnv; servers and services are local to each run.
// silentServicesAreGivenUp is the one slot that changes a process-wide setting, and it has to put
// it back.
class TestApiChat : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    void sendsTheRequestAndReadsTheFirstChoice()
    {
        FakeHttpServer server;
        // The second choice has null content, which must be read as an empty string. A number in
        // the same place is a type error, as a row of badRepliesFailAsTheirKind shows.
        server.on("POST", QStringLiteral("/v1/chat/completions"),
                  FakeResponse::json(
                      200, {{"id", "c1"},
                            {"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", "从前"}}}},
                                                     {{"message", {{"content", nullptr}}}}})},
                            {"usage", {{"total_tokens", 3}}}}));
        // Starts before the request, so the emptiness check further down covers all that was
        // printed while it ran: a successful call says nothing.
        test::ConsoleCapture console;
        const auto reply = test::await(serviceFor(server.baseUrl() + QStringLiteral("/v1"))
                                           .chatCompletion(twoMessages(), QStringLiteral("gpt-4o-mini")));
        QCOMPARE(reply.id, QStringLiteral("c1"));
        QCOMPARE(reply.firstContent(), QStringLiteral("从前"));
        QCOMPARE(reply.choices.at(1).message.content, QString()); // null content
        QVERIFY(console.lines().isEmpty());

        const auto seen = server.requests().first();
        QCOMPARE(seen.header("authorization"), QByteArray("Bearer llm-key"));
        QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
        const Json body = seen.json();
        // Comparing the whole list checks that no other member is sent and also the order. That
        // order is not alphabetical, so the check holds only while Json keeps members as they were
        // inserted.
        QStringList keys;
        for (auto it = body.begin(); it != body.end(); ++it)
            keys << toQ(it.key());
        QCOMPARE(keys, (QStringList{"model", "messages", "temperature"})); // no max_tokens unless given
        QVERIFY(body["messages"] == twoMessages());
        // The call passed no temperature, so this is the default that chatCompletion fills in.
        QCOMPARE(body["temperature"].get<double>(), 0.7);

        test::await(serviceFor(server.baseUrl() + QStringLiteral("/v1"))
                        .chatCompletion(twoMessages(), QStringLiteral("m"), 200));
        QCOMPARE(server.requests().at(1).json()["max_tokens"].get<int>(), 200);
    }

    // A reply without choices is still read without complaint; the failure waits until the text is
    // asked for. The chat rows of silentServicesAreGivenUp rely on this, as their reply has an
    // empty choices list and must count as a success.
    void replyWithoutChoicesFailsClearlyForTheFirstChoice()
    {
        const auto reply = ChatCompletionResponse::fromJson(Json::object());
        QVERIFY(reply.choices.isEmpty());
        try {
            reply.firstContent();
            QFAIL("no failure");
        } catch (const ApiException &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("聊天补全失败: ")));
        }
    }

    // A refusal or an empty answer is a failure that says so (the refusal's own words kept); a cut
    // answer is kept and known as cut.
    void answersAsServicesSendThem_data()
    {
        // One element of the choices list as raw JSON, which the slot wraps in a complete reply.
        // Raw text lets a row tell null, blank and absent members apart.
        QTest::addColumn<QByteArray>("choice");
        QTest::addColumn<QString>("answer"); // empty: a failure
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("cut");
        QTest::newRow("whole") << QByteArray(R"({"message":{"content":"从前"},"finish_reason":"stop"})") << u"从前"_s
                               << QString() << false;
        // The only row that expects a cut answer: the finish reason "length" marks it, and the
        // text is returned as it came.
        QTest::newRow("cut at the limit") << QByteArray(R"({"message":{"content":"从前有"},"finish_reason":"length"})")
                                          << u"从前有"_s << QString() << true;
        QTest::newRow("refusal") << QByteArray(R"({"message":{"content":null,"refusal":"I cannot help with that."}})")
                                 << QString()
                                 << u"聊天补全失败: 模型拒绝回答，内容被服务拒绝，请修改描述后重试。服务返回: I cannot "
                                    u"help with that."_s
                                 << false;
        // A single space counts as no content, so the refusal decides the message. If the blank
        // text won, the user would read that nothing was returned and lose the service's reason.
        QTest::newRow("refusal beside blank content")
            << QByteArray(R"({"message":{"content":" ","refusal":"不能写这个"}})") << QString()
            << u"聊天补全失败: 模型拒绝回答，内容被服务拒绝，请修改描述后重试。服务返回: 不能写这个"_s << false;
        QTest::newRow("null content") << QByteArray(R"({"message":{"content":null},"finish_reason":"stop"})")
                                      << QString()
                                      << u"聊天补全失败: 模型没有返回任何内容，服务的回答无法使用，请重试"_s << false;
        QTest::newRow("blank content") << QByteArray(R"({"message":{"content":" \n"}})") << QString()
                                       << u"聊天补全失败: 模型没有返回任何内容，服务的回答无法使用，请重试"_s << false;
        // Empty content alone would give the message of the two rows above; here the finish reason
        // names the cause instead.
        QTest::newRow("filtered") << QByteArray(R"({"message":{"content":""},"finish_reason":"content_filter"})")
                                  << QString()
                                  << u"聊天补全失败: 回答被内容过滤拦截，内容被服务拒绝，请修改描述后重试"_s << false;
    }
    void answersAsServicesSendThem()
    {
        QFETCH(QByteArray, choice);
        QFETCH(QString, answer);
        QFETCH(QString, failure);
        QFETCH(bool, cut);
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/chat/completions"),
                  FakeResponse::text(200, "{\"choices\":[" + choice + "]}", "application/json"));
        const auto reply = test::await(serviceFor(server.baseUrl()).chatCompletion(twoMessages(), u"m"_s));
        // Read outside the try block, because the reply is parsed without an exception in every
        // row and only firstContent throws.
        QCOMPARE(reply.wasCut(), cut);
        try {
            QCOMPARE(reply.firstContent(), answer);
            // Without this check a row that expects a failure would pass when firstContent wrongly
            // returned an empty string, since its answer column is empty as well.
            QVERIFY(failure.isEmpty());
        } catch (const ApiException &e) {
            QCOMPARE(errorText(e), failure);
            // The HTTP exchange itself succeeded, so the exception carries 200 although the answer
            // cannot be used.
            QCOMPARE(e.statusCode(), std::optional(200));
        }
    }

    // A refused request keeps its own words ("聊天补全失败: 401") and adds the cause in the user's
    // words and the service's own message; the text form the console keeps is unchanged.
    void refusedRequestsSayWhyAndWhatTheServiceSaid_data()
    {
        QTest::addColumn<int>("status");
        // The bodies cover several places where a service may put its words: error.message, error
        // as a plain string, a top-level message, and text that is not JSON at all.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("wrong key")
            << 401
            << QByteArray(
                   R"({"error":{"message":"Incorrect API key provided: sk-ab***yz.","type":"invalid_request_error","code":"invalid_api_key"}})")
            << u"聊天补全失败: 401，API Key 无效、已过期或没有权限，请在设置中检查 API Key。服务返回: Incorrect API "
               u"key provided: sk-ab***yz."_s;
        QTest::newRow("no access to the model")
            << 403 << QByteArray(R"({"error":"model not allowed"})")
            << u"聊天补全失败: 403，API Key 无效、已过期或没有权限，请在设置中检查 API Key。服务返回: model not allowed"_s;
        QTest::newRow("balance") << 402 << QByteArray(R"({"message":"余额不足"})")
                                 << u"聊天补全失败: 402，账户余额不足或额度已用完，请充值后重试。服务返回: 余额不足"_s;
        // Status 429 has two meanings. The insufficient_quota in this body leads to the same cause
        // as 402, while the next row, with the same status, keeps the rate limit cause.
        QTest::newRow("quota spent, said as 429")
            << 429
            << QByteArray(
                   R"({"error":{"message":"You exceeded your current quota","type":"insufficient_quota","code":"insufficient_quota"}})")
            << u"聊天补全失败: 429，账户余额不足或额度已用完，请充值后重试。服务返回: You exceeded your current quota"_s;
        QTest::newRow("rate")
            << 429 << QByteArray(R"({"error":{"message":"Rate limit reached","code":"rate_limit_exceeded"}})")
            << u"聊天补全失败: 429，请求过于频繁或超出速率限制，请稍等片刻再试。服务返回: Rate limit reached"_s;
        // A page of HTML is no use to the reader, so the shown text ends after the cause. The
        // plain sentence in the 404 row is quoted.
        QTest::newRow("service down, a page") << 500 << QByteArray("<html><body>Internal Server Error</body></html>")
                                              << u"聊天补全失败: 500，服务暂时出错或不可用，请稍后重试"_s;
        QTest::newRow("refused content")
            << 400
            << QByteArray(R"({"error":{"message":"flagged by the safety system","code":"content_policy_violation"}})")
            << u"聊天补全失败: 400，内容被服务拒绝，请修改描述后重试。服务返回: flagged by the safety system"_s;
        QTest::newRow("other status, plain words") << 404 << QByteArray("model gpt-x does not exist")
                                                   << u"聊天补全失败: 404。服务返回: model gpt-x does not exist"_s;
        // With no known cause and an empty body both additions fall away, and the short message is
        // all that remains.
        QTest::newRow("nothing said") << 418 << QByteArray() << u"聊天补全失败: 418"_s;
    }
    void refusedRequestsSayWhyAndWhatTheServiceSaid()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        FakeHttpServer server;
        // Every row is sent as application/json, even the HTML page and the plain sentence, so the
        // declared type gives no hint of what the body really is.
        server.on("POST", QStringLiteral("/chat/completions"), FakeResponse::text(status, body, "application/json"));
        try {
            test::await(serviceFor(server.baseUrl()).chatCompletion(twoMessages(), u"m"_s));
            QFAIL("no failure");
        } catch (const ApiException &e) {
            QCOMPARE(errorText(e), shown);
            QCOMPARE(e.message(), u"聊天补全失败: "_s + QString::number(status));
            // One arg call fills both places marked %1: for 401 the result is "ApiException:
            // 聊天补全失败: 401 (Status: 401)".
            QCOMPARE(e.toString(), u"ApiException: 聊天补全失败: %1 (Status: %1)"_s.arg(status));
        }
    }

    // Each bad reply and the failure the caller sees: ApiException with a status, the decoding
    // failure "Exception: JSON 解析失败: ...", or a type error.
    void badRepliesFailAsTheirKind_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Only the beginning of toString, because in the decoding rows the parser's own wording
        // follows.
        QTest::addColumn<QString>("expected");
        QTest::newRow("401") << 401 << QByteArray("{\"error\":\"no\"}")
                             << QStringLiteral("ApiException: 聊天补全失败: 401 (Status: 401)");
        QTest::newRow("503 body not quoted")
            << 503 << QByteArray("down") << QStringLiteral("ApiException: 聊天补全失败: 503 (Status: 503)");
        // An array is valid JSON, yet a reply that is not an object is reported as a decoding
        // failure. A wrong type inside an object, as in the last three rows, is a TypeError.
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << QStringLiteral("Exception: JSON 解析失败: type '");
        QTest::newRow("not json") << 200 << QByteArray("<html>oops</html>")
                                  << QStringLiteral("Exception: JSON 解析失败: [json.exception.parse_error");
        QTest::newRow("empty") << 200 << QByteArray() << QStringLiteral("Exception: JSON 解析失败: ");
        QTest::newRow("choices not a list") << 200 << QByteArray("{\"choices\":{}}") << QStringLiteral("TypeError: ");
        QTest::newRow("content a number")
            << 200 << QByteArray("{\"choices\":[{\"message\":{\"content\":5}}]}") << QStringLiteral("TypeError: ");
        QTest::newRow("id a number") << 200 << QByteArray("{\"id\":7}") << QStringLiteral("TypeError: ");
    }
    void badRepliesFailAsTheirKind()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/chat/completions"), FakeResponse::text(status, body, "application/json"));
        test::ConsoleCapture console;
        try {
            test::await(serviceFor(server.baseUrl()).chatCompletion(twoMessages(), QStringLiteral("m")));
            QFAIL("no failure");
        } catch (const Error &e) {
            // Caught as the common base Error, since the rows expect different kinds; the name at
            // the start of toString tells them apart.
            QVERIFY2(e.toString().startsWith(expected), qPrintable(e.toString()));
            QVERIFY(!e.toString().contains(QStringLiteral("llm-key")));
        }
        // A decoding failure must also be announced in the console. For the other kinds nothing is
        // checked there.
        if (expected.contains(QStringLiteral("JSON 解析失败"))) {
            QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] JSON 解析失败")));
            QVERIFY(console.contains(QStringLiteral("❌ [Error Details]: ")));
        }
    }

    void decodingFailureQuotesTheFirst200Characters()
    {
        FakeHttpServer server;
        // The body has 301 characters, one x and 300 y, so the quote must be the x and 199 y
        // followed by three dots. The x shows that the quote begins at the start of the body.
        const QByteArray body = "x" + QByteArray(300, 'y');
        server.on("POST", QStringLiteral("/chat/completions"), FakeResponse::text(200, body));
        test::ConsoleCapture console;
        try {
            test::await(serviceFor(server.baseUrl()).chatCompletion(twoMessages(), QStringLiteral("m")));
            QFAIL("no failure");
        } catch (const Exception &e) {
            QVERIFY(e.message().endsWith(QStringLiteral("\nJSON 内容: ") + QString::fromLatin1(body.left(200)) +
                                         QStringLiteral("...")));
        }
    }

    // Chat and image requests have no limit of their own; a service that stops sending is given
    // up after the stall limit without a byte, and one that keeps sending is waited for.
    void silentServicesAreGivenUp_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("intervalMs");   // between body bytes; -1: never answers
        QTest::addColumn<QString>("expected"); // empty: succeeds
        const QString chat =
            QStringLiteral("ApiException: 聊天补全请求超时：服务器长时间没有响应，请稍后重试 (Status: 408)");
        const QString image =
            QStringLiteral("ApiException: 图片生成请求超时：服务器长时间没有响应，请稍后重试 (Status: 408)");
        QTest::newRow("chat silent") << "chat" << -1 << chat;
        // The slot lowers the stall limit to 1000 ms, so 60000 ms between pieces is far beyond it
        // and 150 ms is well within it.
        QTest::newRow("chat body stops") << "chat" << 60000 << chat;
        QTest::newRow("chat trickles") << "chat" << 150 << "";
        QTest::newRow("image silent") << "image" << -1 << image;
        QTest::newRow("image body stops") << "image" << 60000 << image;
        QTest::newRow("image trickles") << "image" << 150 << "";
    }
    void silentServicesAreGivenUp()
    {
        QFETCH(QString, route);
        QFETCH(int, intervalMs);
        QFETCH(QString, expected);
        const auto before = std::exchange(timings().replyStall, std::chrono::milliseconds(1000));
        const Json body = route == QStringLiteral("chat")
                              ? Json{{"id", "c"}, {"choices", Json::array()}}
                              : Json{{"data", Json::array({{{"url", "https://cdn/i.png"}}})}};
        FakeResponse reply = FakeResponse::json(200, body);
        reply.neverAnswer = intervalMs < 0;
        // Written compactly, the chat body is 23 bytes, which makes eight pieces and at least
        // seven waits of 150 ms, 1050 ms together. That is just over the limit of 1000 ms; a
        // shorter body or interval could finish before the limit and would prove nothing about
        // trickling.
        reply.trickleBytes = 3; // the whole body takes longer than the stall limit when trickling
        reply.trickleIntervalMs = std::max(0, intervalMs);
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/chat/completions"), reply);
        server.on("POST", QStringLiteral("/images/generations"), reply);
        ApiService service = serviceFor(server.baseUrl());
        test::ConsoleCapture quiet;
        QString error;
        try {
            if (route == QStringLiteral("chat"))
                test::await(service.chatCompletion(twoMessages(), QStringLiteral("m")));
            else
                test::await(service.createImage(
                    {.model = QStringLiteral("m"), .prompt = QStringLiteral("p"), .size = QStringLiteral("1x1")}));
        } catch (const Error &e) {
            error = e.toString();
        }
        // Put back before the comparison, because a failing QCOMPARE leaves the function at once
        // and later tests would then run with the short limit. For the same reason the exception
        // is caught above and kept as text.
        timings().replyStall = before;
        QCOMPARE(error, expected);
    }

    // A request that never got an HTTP reply must arrive as a NetworkError and not be wrapped in
    // an ApiException, which stands for what a service answered or failed to answer in time.
    void connectionFailuresReachTheCallerUnchanged()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        // The system picked this free port. It has to be read before close, after which serverPort
        // gives 0; once closed, the port should refuse the connection.
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        QVERIFY_THROWS_EXCEPTION(NetworkError,
                                 test::await(serviceFor(base).chatCompletion(twoMessages(), QStringLiteral("m"))));
    }
};

QTEST_GUILESS_MAIN(TestApiChat)
#include "test_api_chat.moc"
