#include "context/app_context.h"
#include "platform/errors.h"
#include "services/base/http_client.h"
#include "services/generation/api_error_handler.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace orv;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;

namespace {
HttpResponse sendTo(HttpRequest request)
{
    return test::await(AppContext::current().http().send(std::move(request)));
}

// A request that buys: a JSON body, or for an empty one a form with a file of 70000 bytes in `dir`.
HttpRequest paidRequest(const QString &url, const QByteArray &body, const QString &dir)
{
    HttpRequest request{.method = "POST", .url = url, .body = body};
    if (body.isEmpty()) {
        const QString path = dir + QStringLiteral("/ref.png");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(70000, 'p'));
        request.multipart = MultipartBody{
            .fields = {{"prompt", QStringLiteral("雨夜")}},
            .file = MultipartFile{"input_reference", path, QStringLiteral("ref.png"), "application/octet-stream"}};
    }
    return request;
}

// Whether the service received that request's body whole.
bool carries(const test::RecordedRequest &seen, const QByteArray &body)
{
    if (!body.isEmpty())
        return seen.body == body;
    const test::RecordedPart *file = seen.part("input_reference");
    return seen.parts.size() == 2 && file && file->data == QByteArray(70000, 'p');
}

// A loopback port nobody listens on.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}
} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    void sendsMethodHeadersAndBodyAsGiven()
    {
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/v1//chat"), FakeResponse::json(201, {{"ok", true}}));
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseUrl() + QStringLiteral("/v1//chat"); // doubled slash kept as given
        request.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}};
        request.body = "{\"a\":1}";
        const HttpResponse response = sendTo(request);
        QCOMPARE(response.status, 201);
        QCOMPARE(response.header("content-type"), QByteArray("application/json"));
        QCOMPARE(server.requests().size(), 1);
        const auto seen = server.requests().first();
        QCOMPARE(seen.path, QStringLiteral("/v1//chat"));
        QCOMPARE(seen.header("authorization"), QByteArray("Bearer k"));
        QCOMPARE(seen.body, QByteArray("{\"a\":1}"));
    }

    void bodyTextFollowsTheNamedCharset_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QByteArray utf8 = QStringLiteral("é漫").toUtf8();
        QTest::newRow("json without charset is UTF-8")
            << QByteArray("application/json") << utf8 << QStringLiteral("é漫");
        QTest::newRow("text without charset is Latin-1")
            << QByteArray("text/plain") << QByteArray("\xe9") << QStringLiteral("é");
        QTest::newRow("named charset wins")
            << QByteArray("text/html; charset=\"UTF-8\"") << utf8 << QStringLiteral("é漫");
        QTest::newRow("latin-1 named on json")
            << QByteArray("application/json; charset=iso-8859-1") << QByteArray("\xe9") << QStringLiteral("é");
        QTest::newRow("unknown charset falls back")
            << QByteArray("text/plain; charset=bogus") << QByteArray("\xe9") << QStringLiteral("é");
    }
    void bodyTextFollowsTheNamedCharset()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        HttpResponse response;
        response.headers = {{"Content-Type", contentType}};
        response.body = body;
        QCOMPARE(response.text(), expected);
    }

    void timeOutsCoverHeadersOrTheWholeExchange()
    {
        FakeHttpServer server;
        server.on("GET", QStringLiteral("/silent"), FakeResponse{.neverAnswer = true});
        FakeResponse trickle = FakeResponse::text(200, QByteArray(40, 'x'));
        trickle.trickleBytes = 4;
        trickle.trickleIntervalMs = 200; // ~2 s for the body
        server.on("GET", QStringLiteral("/trickle"), trickle);

        HttpRequest silent{.url = server.baseUrl() + QStringLiteral("/silent")};
        silent.headersTimeout = 150ms;
        QVERIFY_THROWS_EXCEPTION(TimeoutError, sendTo(silent));

        // Headers arrive at once, so only a whole-exchange limit cuts a slow body.
        HttpRequest headersOnly{.url = server.baseUrl() + QStringLiteral("/trickle")};
        headersOnly.headersTimeout = 1000ms;
        QCOMPARE(sendTo(headersOnly).body, QByteArray(40, 'x'));

        HttpRequest whole{.url = server.baseUrl() + QStringLiteral("/trickle")};
        whole.totalTimeout = 1000ms;
        QVERIFY_THROWS_EXCEPTION(TimeoutError, sendTo(whole));
    }

    void connectionFailuresAreNetworkErrorsWithoutUserInfo()
    {
        const QString url = QStringLiteral("http://user:secretpw@127.0.0.1:%1/x").arg(closedPort());
        try {
            sendTo(HttpRequest{.url = url, .headers = {{"Authorization", "Bearer topsecret"}}});
            QFAIL("no failure");
        } catch (const NetworkError &e) {
            QVERIFY(!e.toString().contains(QStringLiteral("secretpw")));
            QVERIFY(!e.toString().contains(QStringLiteral("topsecret")));
            QVERIFY(e.toString().contains(QStringLiteral("127.0.0.1")));
        }
        QCOMPARE(HttpClient::redactUrl(QStringLiteral("https://a:b@h.example/p?q=1")),
                 QStringLiteral("https://h.example/p?q=1"));
    }

    void failuresTellTheConnectionFromTheExchange_data()
    {
        QTest::addColumn<QString>("url"); // "/path" means on the fake server
        QTest::addColumn<bool>("connection");
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()) << true;
        QTest::newRow("dropped") << "/drop" << true;
        QTest::newRow("not an address") << "not an address" << false;
        QTest::newRow("file scheme") << "file:///etc/hostname" << false;
        QTest::newRow("redirect loop") << "/loop" << false;
    }
    void failuresTellTheConnectionFromTheExchange()
    {
        QFETCH(QString, url);
        QFETCH(bool, connection);
        FakeHttpServer server;
        server.on("GET", QStringLiteral("/drop"), FakeResponse{.closeWithoutReply = true});
        server.on("GET", QStringLiteral("/loop"), FakeResponse{.status = 302, .headers = {{"Location", "/loop"}}});
        const QString address = url.startsWith(QLatin1Char('/')) ? server.baseUrl() + url : url;
        try {
            sendTo(HttpRequest{.url = address});
            QFAIL("no failure");
        } catch (const NetworkError &e) {
            QCOMPARE(e.isConnectionFailure(), connection);
            QCOMPARE(e.status(), 0);
            const QString shown = ApiErrorHandler::handle(std::current_exception());
            QCOMPARE(shown, connection ? QStringLiteral("网络连接失败，请检查您的网络设置")
                                       : QStringLiteral("网络请求失败: ") + e.message());
        }
    }

    void redirectsKeepAuthorizationOnlyOnTheSameOrigin()
    {
        FakeHttpServer first, other;
        other.on("GET", QStringLiteral("/final"), FakeResponse::text(200, "done"));
        first.on("GET", QStringLiteral("/same"), FakeResponse{.status = 302, .headers = {{"Location", "/hop"}}});
        first.on("GET", QStringLiteral("/hop"),
                 FakeResponse{.status = 307,
                              .headers = {{"Location", (other.baseUrl() + QStringLiteral("/final")).toUtf8()}}});
        const HttpResponse response = sendTo(
            HttpRequest{.url = first.baseUrl() + QStringLiteral("/same"), .headers = {{"Authorization", "Bearer k"}}});
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("done"));
        QCOMPARE(first.requests().at(1).header("authorization"), QByteArray("Bearer k"));
        QCOMPARE(other.requests().size(), 1);
        QVERIFY(other.requests().first().header("authorization").isEmpty());
    }

    void multipartStreamsFieldsAndOneFile()
    {
        const QString path = env.makeDir(QStringLiteral("mp")) + QStringLiteral("/ref.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x89PNG\0\1", 6));
        file.close();
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/up"), FakeResponse::text(200, "ok"));
        MultipartBody body;
        body.fields = {{"model", QStringLiteral("m")}, {"prompt", QStringLiteral("雨夜")}};
        body.file = MultipartFile{"input_reference", path, QStringLiteral("ref.png"), "application/octet-stream"};
        sendTo(HttpRequest{.method = "POST", .url = server.baseUrl() + QStringLiteral("/up"), .multipart = body});
        const auto seen = server.requests().first();
        QCOMPARE(seen.parts.size(), 3);
        QCOMPARE(seen.parts[0].name, QByteArray("model"));
        QCOMPARE(seen.parts[1].data, QStringLiteral("雨夜").toUtf8());
        QCOMPARE(seen.part("input_reference")->fileName, QByteArray("ref.png"));
        QCOMPARE(seen.part("input_reference")->contentType, QByteArray("application/octet-stream"));
        QCOMPARE(seen.part("input_reference")->data, QByteArray("\x89PNG\0\1", 6));
    }

    void aRequestThatBuysIsSentOnceWhenTheConnectionDrops_data()
    {
        QTest::addColumn<QByteArray>("body");    // empty: a form with a file
        QTest::addColumn<bool>("afterAnAnswer"); // on a connection that already carried one exchange
        QTest::newRow("json") << QByteArray("{\"model\":\"m\"}") << false;
        QTest::newRow("form with a file") << QByteArray() << false;
        QTest::newRow("megabytes") << QByteArray(3 * 1024 * 1024 + 5, 'b') << false;
        QTest::newRow("kept-alive connection") << QByteArray("{}") << true;
    }
    void aRequestThatBuysIsSentOnceWhenTheConnectionDrops()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, afterAnAnswer);
        FakeHttpServer server;
        QList<FakeResponse> answers{FakeResponse{.closeWithoutReply = true}};
        if (afterAnAnswer)
            answers.prepend(FakeResponse::text(200, "ok"));
        server.onSequence("POST", QStringLiteral("/buy"), answers);
        const HttpRequest request =
            paidRequest(server.baseUrl() + QStringLiteral("/buy"), body, env.makeDir(QStringLiteral("once")));
        if (afterAnAnswer)
            QCOMPARE(sendTo(request).body, QByteArray("ok"));
        std::optional<NetworkError> failure;
        try {
            sendTo(request);
        } catch (const NetworkError &e) {
            failure = e;
        }
        // The stack sends again before it fails the reply: a second request would be here by now.
        const auto seen = server.requests();
        QCOMPARE(seen.size(), afterAnAnswer ? 2 : 1);
        QVERIFY(failure);
        QVERIFY2(failure->message().contains(QStringLiteral("没有重新发送")), qPrintable(failure->message()));
        // Taken by the service, then dropped: the user reads a failed exchange, not an unanswered address.
        QVERIFY(!failure->isConnectionFailure());
        QVERIFY(errorText(*failure).startsWith(QStringLiteral("与 ")));
        QVERIFY(carries(seen.last(), body));
    }

    // A 307 or 308 says the first address did not take the request: it goes on to the new one with
    // the same method and body (the key only to the same origin), and is still sent once there.
    void aPaidRequestFollowsA307Or308WithItsBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // empty: a form with a file
        QTest::addColumn<bool>("otherOrigin");
        QTest::addColumn<bool>("dropThere");
        QTest::newRow("307, same origin") << 307 << QByteArray("{\"model\":\"m\"}") << false << false;
        QTest::newRow("308, another origin") << 308 << QByteArray("{\"model\":\"m\"}") << true << false;
        QTest::newRow("307, a form with a file") << 307 << QByteArray() << false << false;
        QTest::newRow("308, megabytes") << 308 << QByteArray(3 * 1024 * 1024 + 5, 'b') << false << false;
        QTest::newRow("dropped after the hop") << 307 << QByteArray("{}") << false << true;
    }
    void aPaidRequestFollowsA307Or308WithItsBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, otherOrigin);
        QFETCH(bool, dropThere);
        FakeHttpServer first, other;
        FakeHttpServer &target = otherOrigin ? other : first;
        first.on("POST", QStringLiteral("/v1/buy"),
                 FakeResponse{.status = status,
                              .headers = {{"Location", (target.baseUrl() + QStringLiteral("/v2/buy")).toUtf8()}},
                              .body = "moved"});
        target.on("POST", QStringLiteral("/v2/buy"),
                  dropThere ? FakeResponse{.closeWithoutReply = true} : FakeResponse::json(200, {{"id", "task-1"}}));
        HttpRequest request =
            paidRequest(first.baseUrl() + QStringLiteral("/v1/buy"), body, env.makeDir(QStringLiteral("hop")));
        request.headers = {{"Authorization", "Bearer k"}};
        std::optional<HttpResponse> response;
        std::optional<NetworkError> failure;
        try {
            response = sendTo(request);
        } catch (const NetworkError &e) {
            failure = e;
        }
        QCOMPARE(first.requestsTo(QStringLiteral("/v1/buy")).size(), 1);
        const auto there = target.requestsTo(QStringLiteral("/v2/buy"));
        QCOMPARE(there.size(), 1);
        QCOMPARE(there.first().method, QByteArray("POST"));
        QCOMPARE(there.first().header("authorization"), otherOrigin ? QByteArray() : QByteArray("Bearer k"));
        QVERIFY(carries(there.first(), body));
        if (dropThere) {
            QVERIFY(failure);
            QVERIFY2(failure->message().contains(QStringLiteral("没有重新发送")), qPrintable(failure->message()));
            return;
        }
        QVERIFY2(response, failure ? qPrintable(failure->toString()) : "");
        QCOMPARE(response->status, 200);
        QCOMPARE(parseJson(response->body).value("id", std::string()), std::string("task-1"));
    }

    void aBodyOfMegabytesArrivesWholeAndInOrder()
    {
        // Several times what the network side holds before this side reads, so it comes in parts.
        QByteArray payload(5 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char((i * 7 + i / 4096) & 0xFF);
        FakeHttpServer server;
        server.on("GET", QStringLiteral("/big"), FakeResponse::text(200, payload, "application/octet-stream"));
        HttpRequest request;
        request.url = server.baseUrl() + QStringLiteral("/big");
        QCOMPARE(sendTo(request).body, payload);
        const QString dest = env.makeDir(QStringLiteral("big")) + QStringLiteral("/big.bin");
        test::await(AppContext::current().http().download(request.url, dest, 5s));
        QFile done(dest);
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(done.readAll(), payload);
    }

    // The rest of a big body is copied a chunk per pause: a client ended meanwhile (its manager takes
    // the reply along) ends the send with a failure, never reading the freed reply.
    void aClientEndedWhileTheBodyIsCopiedFailsTheSend()
    {
        FakeHttpServer server;
        server.on("GET", QStringLiteral("/big"),
                  FakeResponse::text(200, QByteArray(8 * 1024 * 1024, 'x'), "application/octet-stream"));
        HttpRequest request;
        request.url = server.baseUrl() + QStringLiteral("/big");
        // The whole body is in when the reply finishes; a send that had copied nearly all of it by
        // then has no pause left to end the client in, and is tried again.
        bool ended = false;
        for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
            QPointer<HttpClient> client = new HttpClient;
            QCoro::Task<HttpResponse> send = client->send(request);
            connect(client->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished, this,
                    [client, &ended](QNetworkReply *reply) {
                        if (reply->bytesAvailable() <= 256 * 1024)
                            return;
                        ended = true;
                        QTimer::singleShot(0, client, [client] { delete client.data(); });
                    });
            std::optional<NetworkError> failure;
            try {
                test::await(std::move(send));
            } catch (const NetworkError &e) {
                failure = e;
            }
            QCOMPARE(failure.has_value(), ended);
            QCOMPARE(client.isNull(), ended);
            delete client.data();
        }
        QVERIFY(ended);
    }

    // A client that ends under requests on their way (a quit): each fails at once instead of
    // waiting for good, and a download cut off in its body takes its temporary file along.
    void requestsUnderWayFailWhenTheClientEnds()
    {
        FakeHttpServer server;
        FakeResponse held = FakeResponse::text(200, "late");
        held.hold = true;
        server.on("GET", QStringLiteral("/held"), held);
        FakeResponse trickle = FakeResponse::text(200, QByteArray(64 * 1024, 'v'), "video/mp4");
        trickle.trickleBytes = 64;
        trickle.trickleIntervalMs = 20;
        server.on("GET", QStringLiteral("/clip.mp4"), trickle);
        const QString dir = env.makeDir(QStringLiteral("ended"));
        const auto hidden = QDir::Files | QDir::Hidden | QDir::System;
        auto *client = new HttpClient;
        QCoro::Task<HttpResponse> send = client->send(HttpRequest{.url = server.baseUrl() + QStringLiteral("/held")});
        QCoro::Task<QString> download =
            client->download(server.baseUrl() + QStringLiteral("/clip.mp4"), dir + QStringLiteral("/clip.mp4"), 60s);
        QTRY_COMPARE(server.heldCount(), 1);
        QTRY_VERIFY(QDir(dir).entryInfoList(hidden).value(0).size() > 0);
        delete client;
        QVERIFY(send.isReady());
        QVERIFY(download.isReady());
        QVERIFY_THROWS_EXCEPTION(NetworkError, test::await(std::move(send)));
        QVERIFY_THROWS_EXCEPTION(NetworkError, test::await(std::move(download)));
        QCOMPARE(QDir(dir).entryList(hidden), QStringList());
    }

    void downloadWritesThroughATemporaryFile()
    {
        FakeHttpServer server;
        const QByteArray payload(100000, 'v');
        server.on("GET", QStringLiteral("/clip.mp4"), FakeResponse::text(200, payload, "video/mp4"));
        server.on("GET", QStringLiteral("/missing"), FakeResponse::text(404, "no"));
        server.on("GET", QStringLiteral("/partial"), FakeResponse::text(206, "vv", "video/mp4"));
        server.on("GET", QStringLiteral("/empty"), FakeResponse::text(204, {}, "video/mp4"));
        server.on("GET", QStringLiteral("/stall"), FakeResponse{.neverAnswer = true});
        const QString dir = env.makeDir(QStringLiteral("dl"));
        const QString dest = dir + QStringLiteral("/clip.mp4");

        test::await(AppContext::current().http().download(server.baseUrl() + QStringLiteral("/clip.mp4"), dest, 5s));
        QFile done(dest);
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(done.readAll(), payload);
        const auto hidden = QDir::Files | QDir::Hidden | QDir::System;
        QCOMPARE(QDir(dir).entryList(hidden), QStringList{QStringLiteral("clip.mp4")}); // no temporary file
        QVERIFY(server.requests().first().header("authorization").isEmpty());

        const QString other = dir + QStringLiteral("/other.mp4");
        // Anything but a 200 is refused, with its status as a field.
        for (const auto &[path, status] : {std::pair{"/missing", 404}, {"/partial", 206}, {"/empty", 204}}) {
            try {
                test::await(AppContext::current().http().download(server.baseUrl() + QLatin1String(path), other, 5s));
                QFAIL(path);
            } catch (const NetworkError &e) {
                QCOMPARE(e.status(), status);
                QVERIFY(!e.isConnectionFailure());
            }
            QVERIFY(!QFile::exists(other));
        }
        QVERIFY_THROWS_EXCEPTION(TimeoutError, test::await(AppContext::current().http().download(
                                                   server.baseUrl() + QStringLiteral("/stall"), other, 150ms)));
        QVERIFY_THROWS_EXCEPTION(NetworkError, test::await(AppContext::current().http().download(
                                                   QStringLiteral("file:///etc/passwd"), other, 5s)));
        QVERIFY(!QFile::exists(other));
        QCOMPARE(QDir(dir).entryList(hidden), QStringList{QStringLiteral("clip.mp4")});
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
