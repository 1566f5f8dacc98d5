/*
 * Drives video-provider setup, character registration and clip upload against a local fake HTTP
 * server and checks what is returned, thrown, sent and printed. Each test gets a new server, HTTP
 * client, storage client and manager, built in that order and torn down in reverse because the
 * later ones hold references to the earlier ones. Tests script the server's replies first, then
 * run a coroutine to its end, then read the recorded requests and the captured console. The upload
 * tests go through ApiService, which turns an image into a clip, uploads it and registers the
 * clip's public URL. One temporary directory serves the whole run and must be empty of files after
 * such an upload, whether it succeeded or failed.
 */
#include "models/api_exception.h"
#include "platform/errors.h"
#include "platform/timings.h"
#include "services/app/supabase_client.h"
#include "services/base/http_client.h"
#include "services/generation/api_manager.h"
#include "services/generation/api_service.h"
#include "services/generation/app_exception.h"
#include "services/generation/providers/geeknow_provider.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/media_fixtures.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using namespace orv;

using orv::test::FakeHttpServer;
using orv::test::FakeResponse;

namespace {

// The console checks search for "secret", "sk-" and "1234", so a changed key must keep these
// pieces or those checks would pass without testing anything.
const QString kKey = QStringLiteral("sk-very-secret-key-1234");

// The failure a task ends with, as the exception itself.
template <typename E, typename T> E failureOf(QCoro::Task<T> task)
{
    try {
        test::await(std::move(task), 120000);
    } catch (const E &e) {
        // Returned by value, so a subclass of E is cut down to E; ask for the most derived type
        // whose fields the test needs.
        return e;
    } catch (const std::exception &e) {
        // This handler must come after the one for E, or it would take E's own failures first.
        // qFatal ends the whole test program, so a wrong exception type stops the later tests as
        // well.
        qFatal("unexpected failure: %s", e.what());
    }
    // qFatal does not return, which is why this path needs no return value.
    qFatal("the task did not fail");
}

// Only the status is set; registrationReplies() adds a body and a content type itself when its row
// has one.
FakeResponse emptyReply(int status)
{
    FakeResponse r;
    r.status = status;
    return r;
}

// A loopback port nobody listens on.
quint16 closedPort()
{
    QTcpServer probe;
    // With no port given, the system picks a free one, so parallel runs do not collide.
    probe.listen(QHostAddress::LocalHost);
    // Must be read before close(), since a closed QTcpServer reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// Qt Test runs init() and cleanup() around every test and every data row, so no provider, cache
// entry, scripted reply or recorded request carries over from one row to the next.
class TestCharacterRegistration : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<FakeHttpServer> server;
    // Passed by reference to the storage client, the manager and each ApiService, so it has to
    // outlive them.
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<SupabaseClient> storage;
    std::unique_ptr<ApiManager> manager;
    QString tempDir;
    // Lives from init() to cleanup(), around the tests that shorten timings().requestTimeoutScale.
    std::unique_ptr<test::TimingsScope> timingsScope;

    // Ends in "/v1" although registrations arrive at "/sora/v1/characters": characterEndpoint()
    // takes the suffix off before adding its own path.
    QString base() const { return server->baseUrl() + QStringLiteral("/v1"); }

private Q_SLOTS:
    void initTestCase()
    {
        // Temporary clips land here, so the test can see that none is left behind.
        tempDir = env.makeDir(QStringLiteral("tmp"));
        // On Unix QDir::tempPath() reads this variable, so it has to be set before the first clip
        // is made.
        qputenv("TMPDIR", tempDir.toUtf8());
        // If the override did not take effect, the later checks for leftover files would look into
        // a directory nobody uses and pass for nothing.
        QCOMPARE(QDir::tempPath(), tempDir);
    }

    void init()
    {
        timingsScope = std::make_unique<test::TimingsScope>();
        server = std::make_unique<FakeHttpServer>();
        http = std::make_unique<HttpClient>();
        storage = std::make_unique<SupabaseClient>(*http);
        // The server is new for each test and so is its address, hence the storage client is
        // pointed at it every time.
        storage->initialize(server->baseUrl(), QStringLiteral("anon-key"));
        manager = std::make_unique<ApiManager>(*http, *storage);
    }

    void cleanup()
    {
        // Users go before what they use: the manager refers to both clients, and the storage
        // client refers to the HTTP client.
        manager.reset();
        storage.reset();
        http.reset();
        server.reset();
        timingsScope.reset();
    }

    void uploadWithoutVideoProviderFails()
    {
        QVERIFY(!manager->videoProvider());
        const QString image = env.makeDir(QStringLiteral("noprov")) + QStringLiteral("/a.png");
        test::makeImage(image, 64, 64);
        ApiService api({}, {}, {}, {*http, *manager});
        // The inner failure's text arrives behind the prefix "上传角色失败: ", and toString() adds the
        // type in front and "(Status: 0)" behind.
        const auto e = failureOf<ApiException>(api.uploadCharacter(image, QStringLiteral("小明")));
        QCOMPARE(e.toString(), QStringLiteral("ApiException: 上传角色失败: ❌ "
                                              "未设置视频服务供应商，请先在设置中配置视频 API (Status: 0)"));
        QVERIFY(QDir(tempDir).entryList(QDir::Files).isEmpty());
    }

    void slotsAndCache()
    {
        test::ConsoleCapture console;
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey, base());
        // Kept so that later lookups can be compared by identity, which tells a cached provider
        // from an equal new one.
        const auto first = manager->videoProvider();
        QVERIFY(console.contains(QStringLiteral("🔧 [ApiManager] 创建新的 Provider: geeknow")));
        QVERIFY(console.contains(QStringLiteral("✅ [ApiManager] 视频 Provider 设置成功: geeknow")));
        // Without clearing, the check that follows could be met by text from the first call.
        console.clear();
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey, base());
        QVERIFY(console.contains(QStringLiteral("♻️ [ApiManager] 从缓存中获取 Provider: geeknow")));
        QCOMPARE(manager->videoProvider(), first);
        QCOMPARE(manager->cachedProviderCount(), 1);

        // Ids are cached as given; another key makes another entry too.
        manager->setImageProvider(QStringLiteral("GeekNow"), kKey, base());
        // "GeekNow" with the same key and URL gives a different object, so the cache does not fold
        // case, although the summary below prints this provider as "geeknow".
        QVERIFY(manager->imageProvider() != first);
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey + QLatin1Char('2'), base());
        QVERIFY(manager->videoProvider() != first);
        // The three entries are geeknow with the key, GeekNow with the key, and geeknow with the
        // key plus "2". Replacing the video provider did not drop the first one from the cache.
        QCOMPARE(manager->cachedProviderCount(), 3);

        console.clear();
        manager->printConfig();
        const QString rule(55, QChar(0x2550));
        // Compares every printed line, including the blank first and last ones, so any extra
        // output from printConfig() fails here. No LLM provider was set, which gives the "未设置"
        // line.
        QCOMPARE(console.lines(),
                 QStringList({"", rule, "📋 [ApiManager] 当前配置摘要", rule, "🤖 LLM Provider: 未设置",
                              "🎨 Image Provider: geeknow", "   └─ BaseUrl: " + base(), "🎬 Video Provider: geeknow",
                              "   └─ BaseUrl: " + base(), "💾 缓存的 Provider 数量: 3", rule, ""}));

        console.clear();
        // Remembered to show that a refused setter leaves both the current provider and the cache
        // as they were.
        const auto video = manager->videoProvider();
        try {
            manager->setVideoProvider(QStringLiteral("custom"), kKey, base());
            // QFAIL records the failure and returns from the test; it does not throw, so the
            // handler below cannot swallow it.
            QFAIL("custom was accepted");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("❌ 不支持的供应商: custom\n目前支持: geeknow"));
        }
        QCOMPARE(manager->videoProvider(), video);
        QCOMPARE(manager->cachedProviderCount(), 3);
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 设置视频 Provider 失败")));
        QVERIFY(console.contains(QStringLiteral("❌ [Error Details]: Exception: ❌ 不支持的供应商: custom")));
        // The LLM setter refuses an unknown id in the same way: it prints its own error block,
        // throws, and leaves its slot empty.
        QVERIFY_THROWS_EXCEPTION(Exception, manager->setLlmProvider(QStringLiteral("openai"), kKey, base()));
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 设置 LLM Provider 失败")));
        QVERIFY(!manager->llmProvider());
        // Covers everything printed since the last clear, that is both error blocks, whose calls
        // were given the key.
        QVERIFY(!console.text().contains(QStringLiteral("secret")));
    }

    void operationsNeedVideoProvider()
    {
        // An LLM provider alone must not stand in for the missing video provider.
        manager->setLlmProvider(QStringLiteral("geeknow"), kKey, base());
        test::ConsoleCapture console;
        const QString expected = QStringLiteral("❌ 未设置视频服务供应商，请先在设置中配置视频 API");
        QCOMPARE(failureOf<Exception>(manager->createCharacter(QStringLiteral("https://x/c.mp4"))).message(), expected);
        QCOMPARE(failureOf<Exception>(manager->uploadVideoToOss(QStringLiteral("/tmp/x.mp4"))).message(), expected);
        // A missing provider is reported by the exception only, with no error block, and the next
        // check shows it is found before anything is sent.
        QVERIFY(!console.contains(QStringLiteral("[错误 - ")));
        QVERIFY(server->requests().isEmpty());
    }

    void endpoint_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("endpoint");
        // A trailing "/v1", with or without a slash, is removed before "/sora/v1/characters" is
        // added. Another last segment stays, so "/api" becomes "/api/sora/v1/characters".
        QTest::newRow("v1") << "https://api.example.com/v1"
                            << "https://api.example.com/sora/v1/characters";
        QTest::newRow("v1 slash") << "https://api.example.com/v1/"
                                  << "https://api.example.com/sora/v1/characters";
        QTest::newRow("plain") << "https://api.example.com/api"
                               << "https://api.example.com/api/sora/v1/characters";
    }
    void endpoint()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, endpoint);
        QCOMPARE(GeeknowProvider::characterEndpoint(baseUrl), endpoint);
    }

    void registrationReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A third part, where present, is the full text expected from errorText(); without it that
        // text must equal the message.
        QTest::addColumn<QString>("expected"); // the result's JSON text, or "fail: <message>|<status or ->"
        QTest::newRow("200 empty") << 200 << QByteArray() << "default";
        QTest::newRow("201 empty") << 201 << QByteArray() << "default";
        // A body of white space alone counts as empty and gets the same made-up result.
        QTest::newRow("201 blank") << 201 << QByteArray(" \n ") << "default";
        QTest::newRow("plain object") << 200 << QByteArray(R"({"id":"c1","username":"hero.1"})")
                                      << R"({"id":"c1","username":"hero.1"})";
        // The id and username are copied up from data and follow it in the output. The comparison
        // is on text, so the order of keys matters too.
        QTest::newRow("id only in data") << 201 << QByteArray(R"({"data":{"id":"c1","username":"u"}})")
                                         << R"({"data":{"id":"c1","username":"u"},"id":"c1","username":"u"})";
        // An id at the top level stops the one in data from being copied over it.
        QTest::newRow("top id wins") << 200 << QByteArray(R"({"id":"top","data":{"id":"inner"}})")
                                     << R"({"id":"top","data":{"id":"inner"}})";
        QTest::newRow("data not object") << 200 << QByteArray(R"({"data":[1]})") << R"({"data":[1]})";
        // Valid JSON that is not an object and text that is not JSON give different messages, and
        // neither carries a status although the reply was a 200.
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << "fail: 数据类型错误，请联系技术支持|-";
        QTest::newRow("not json") << 200 << QByteArray("<html>") << "fail: 数据解析失败，请稍后重试|-";
        // The service's words are taken from "error" when it is a string, from "error.message"
        // when it is an object, as in the 402 row, and from the raw body when it is plain text, as
        // in the 503 row.
        QTest::newRow("401 body") << 401 << QByteArray(R"({"error":"bad key"})")
                                  << "fail: 未授权，请检查 API Key|401|未授权，请检查 API Key。服务返回: bad key";
        QTest::newRow("402 body") << 402 << QByteArray(R"({"error":{"message":"余额不足"}})")
                                  << "fail: 服务器错误 (402)|402|服务器错误 "
                                     "(402)，账户余额不足或额度已用完，请充值后重试。服务返回: 余额不足";
        QTest::newRow("404 empty") << 404 << QByteArray() << "fail: 请求的资源不存在|404";
        QTest::newRow("500 empty") << 500 << QByteArray() << "fail: 服务器内部错误，请稍后重试|500";
        QTest::newRow("503 body") << 503 << QByteArray("down")
                                  << "fail: 服务暂时不可用，请稍后重试|503|服务暂时不可用，请稍后重试。服务返回: down";
        // A status without a message of its own falls back to the general text with the number in
        // it.
        QTest::newRow("418 body") << 418 << QByteArray("teapot")
                                  << "fail: 服务器错误 (418)|418|服务器错误 (418)。服务返回: teapot";
    }
    void registrationReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeResponse reply = emptyReply(status);
        reply.body = body;
        if (!body.isEmpty())
            reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        server->on("POST", QStringLiteral("/sora/v1/characters"), reply);
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey, base());
        test::ConsoleCapture console;

        const QString clip = QStringLiteral("https://cdn.example.com/c.mp4");
        if (expected.startsWith(QStringLiteral("fail: "))) {
            // mid(6) drops "fail: ". For the empty 404 row this leaves two parts, the message and
            // "404", so the errorText() check falls back to the first part.
            const QStringList parts = expected.mid(6).split(QLatin1Char('|'));
            const auto e = failureOf<AppException>(manager->createCharacter(clip));
            QCOMPARE(e.message(), parts[0]);
            QCOMPARE(e.statusCode(),
                     parts[1] == QStringLiteral("-") ? std::nullopt : std::optional<int>(parts[1].toInt()));
            // What the user reads: the message, a cause it does not name yet and the service's words.
            QCOMPARE(errorText(e), parts.value(2, parts[0]));
            // Refused statuses are not printed as an error block; everything else is.
            QCOMPARE(console.contains(QStringLiteral("❌ [错误 - 创建角色]")), !e.statusCode().has_value());
            if (e.statusCode())
                QVERIFY(console.contains(QStringLiteral("❌ [创建角色] HTTP 错误: ") + parts[1]));
        } else {
            const Json result = test::await(manager->createCharacter(clip));
            if (expected == QStringLiteral("default")) {
                // The id is made up on the spot, so only its prefix can be compared.
                QVERIFY(QString::fromStdString(result["id"]).startsWith(QStringLiteral("character_")));
                QCOMPARE(QString::fromStdString(result["status"]), QStringLiteral("success"));
                QCOMPARE(QString::fromStdString(result["message"]), QStringLiteral("角色创建成功（API 返回空响应）"));
                QVERIFY(console.contains(QStringLiteral("⚠️  [API Warning] API 返回了空响应体")));
            } else {
                QCOMPARE(QString::fromUtf8(dumpJson(result)), expected);
            }
        }

        const auto requests = server->requests();
        // Holds for the failing rows as well: a refused or unreadable reply is not followed by a
        // second attempt.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("authorization"), "Bearer " + kKey.toUtf8());
        QCOMPARE(requests[0].header("content-type"), QByteArray("application/json"));
        QCOMPARE(QString::fromUtf8(requests[0].body), QStringLiteral(R"({"url":"%1","timestamps":"1,3"})").arg(clip));
        QVERIFY(console.contains(QStringLiteral("🚀 [API Request] URL: ") + server->baseUrl() +
                                 QStringLiteral("/sora/v1/characters")));
        // The header is still printed, which gives the two checks below something to test: its key
        // part must be masked at both ends.
        QVERIFY(console.contains(QStringLiteral("Authorization: Bearer ")));
        // Not a single recognisable piece of the key reaches the console.
        QVERIFY(!console.text().contains(QStringLiteral("sk-")));
        QVERIFY(!console.text().contains(QStringLiteral("1234")));
    }

    void registrationTransportFailures()
    {
        // No answer within the (shortened) 480 s.
        timings().requestTimeoutScale = 0.0005;
        FakeResponse silent;
        // The server stays silent, so only the time limit can end the call: 480 s times 0.0005 is
        // 0.24 s.
        silent.neverAnswer = true;
        server->on("POST", QStringLiteral("/sora/v1/characters"), silent);
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey, base());
        test::ConsoleCapture console;
        auto e = failureOf<AppException>(manager->createCharacter(QStringLiteral("https://x/c.mp4")));
        // The exception has the short message, while the console block checked below has the
        // longer explanation.
        QCOMPARE(e.message(), QStringLiteral("请求超时，请稍后重试"));
        QVERIFY(console.contains(QStringLiteral("❌ [错误 - 创建角色]")));
        QVERIFY(console.contains(QStringLiteral("   消息: 请求超时，服务器响应时间过长，请稍后重试")));

        // The new base URL makes another provider, whose connection is refused at once; the
        // shortened limit is still in force, but the refusal comes before it.
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey,
                                  QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort()));
        e = failureOf<AppException>(manager->createCharacter(QStringLiteral("https://x/c.mp4")));
        QCOMPARE(e.message(), QStringLiteral("网络连接失败，请检查您的网络设置"));
        QVERIFY(!e.statusCode());
        // Only the start is compared, because the text after "ClientException: " comes from the
        // network layer and can vary.
        QVERIFY(e.toString().startsWith(
            QStringLiteral("AppException:\n  消息: 网络连接失败，请检查您的网络设置\n  原始错误: ClientException: ")));
    }

    void storageUpload()
    {
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey, base());
        const QString clip = env.makeDir(QStringLiteral("up")) + QStringLiteral("/clip.mp4");
        QFile file(clip);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content need not be a real video: uploadVideoToOss() sends the bytes as they are.
        // 3000 bytes are about 0.003 MB, hence the "0.00 MB" expected below.
        file.write(QByteArray(3000, 'v'));
        file.close();
        server->on("POST", QStringLiteral("/storage/v1/object/lumora_uploads/*"),
                   FakeResponse::json(200, Json::parse(R"({"Key":"lumora_uploads/x"})")));
        test::ConsoleCapture console;
        const QString url = test::await(manager->uploadVideoToOss(clip));

        const auto requests = server->requests();
        QCOMPARE(requests.size(), 1);
        // The name is generated for each upload, so its shape is checked, and the captured part is
        // the object's path inside the bucket, used to build the expected URL.
        const QRegularExpression objectPath(
            QStringLiteral("^/storage/v1/object/lumora_uploads/(characters/video_\\d{13}_\\d{6}\\.mp4)$"));
        const auto match = objectPath.match(requests[0].path);
        QVERIFY2(match.hasMatch(), qPrintable(requests[0].path));
        QCOMPARE(requests[0].body, QByteArray(3000, 'v'));
        // The returned link differs from the upload address by the extra "public" segment; the
        // reply's "Key" value, "lumora_uploads/x", plays no part in it.
        QCOMPARE(url,
                 server->baseUrl() + QStringLiteral("/storage/v1/object/public/lumora_uploads/") + match.captured(1));
        QVERIFY(console.contains(QStringLiteral("📦 [Upload Info] 文件大小: 3000 字节 (0.00 MB)")));
        QVERIFY(console.contains(QStringLiteral("🔗 [Public URL]: ") + url));

        // A missing clip and a refused upload both leave as AppException.
        const QString missing = clip + QStringLiteral(".gone");
        auto e = failureOf<AppException>(manager->uploadVideoToOss(missing));
        QCOMPARE(e.message(), QStringLiteral("操作失败: 视频文件不存在: ") + missing);
        QVERIFY(console.contains(QStringLiteral("❌ [错误 - 视频上传到 Supabase]")));

        // Scripting the same path again replaces the earlier 200 reply for the next upload.
        server->on("POST", QStringLiteral("/storage/v1/object/lumora_uploads/*"),
                   FakeResponse::json(403, Json::parse(R"({"error":"Unauthorized"})")));
        e = failureOf<AppException>(manager->uploadVideoToOss(clip));
        QCOMPARE(e.message(), QStringLiteral("访问被拒绝，请检查账号权限"));
        // Unlike a refused registration, a refused upload loses its status on the way; only the
        // message tells that it was a 403.
        QVERIFY(!e.statusCode());
    }

    // Through the process-wide manager, as the screens use it, with the real ffmpeg.
    void uploadCharacterEndToEnd_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("username");
        QTest::newRow("registered") << QByteArray(R"({"id":"char_9","username":"hero.xyz"})") << "char_9"
                                    << "hero.xyz";
        QTest::newRow("id only inside data")
            << QByteArray(R"({"data":{"id":"char_7","username":"in.data"}})") << "char_7"
            << "in.data";
        // Without a username the character keeps the name it was sent under.
        QTest::newRow("empty username") << QByteArray(R"({"id":"char_8","username":""})") << "char_8"
                                        << "小明";
        // A reply without an id is not a failure: the result simply has an empty id, and
        // "characterCode" is not taken in its place.
        QTest::newRow("no id") << QByteArray(R"({"characterCode":"x"})") << ""
                               << "小明";
    }
    void uploadCharacterEndToEnd()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, id);
        QFETCH(QString, username);
        storage->initialize(server->baseUrl(), QStringLiteral("anon-key"));
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey, base());
        // The reply is an empty object, so the clip's public URL must come from the path used for
        // the upload.
        server->on("POST", QStringLiteral("/storage/v1/object/lumora_uploads/*"),
                   FakeResponse::json(200, Json::object()));
        server->on("POST", QStringLiteral("/sora/v1/characters"), FakeResponse::text(201, reply, "application/json"));
        const QString image = env.makeDir(QStringLiteral("e2e")) + QStringLiteral("/hero.png");
        test::makeImage(image, 320, 240);

        test::ConsoleCapture console;
        ApiService api({}, {}, {}, {*http, *manager});
        const auto result = test::await(api.uploadCharacter(image, QStringLiteral("小明")), 120000);
        QCOMPARE(result.id, id);
        QCOMPARE(result.username, username);

        const auto uploads = server->requestsTo(QStringLiteral("/storage/"));
        QCOMPARE(uploads.size(), 1);
        // An MP4 file opens with a four-byte box size followed by the box type "ftyp", so bytes 4
        // to 7 identify it.
        QCOMPARE(uploads[0].body.mid(4, 4), QByteArray("ftyp")); // an MP4 clip went up
        const auto registrations = server->requestsTo(QStringLiteral("/sora/"));
        QCOMPARE(registrations.size(), 1);
        // Turns the recorded upload path into the public one,
        // /storage/v1/object/lumora_uploads/... into /storage/v1/object/public/lumora_uploads/...,
        // to prove that the registered clip is the one just uploaded.
        QString publicPath = uploads[0].path;
        publicPath.replace(QStringLiteral("/object/"), QStringLiteral("/object/public/"));
        QCOMPARE(QString::fromStdString(registrations[0].json()["url"]), server->baseUrl() + publicPath);
        QVERIFY(console.contains(QStringLiteral("步骤3: 创建角色...")));
        QVERIFY(QDir(tempDir).entryList(QDir::Files).isEmpty());
    }

    // The caller no longer wants the character (its record went) before the upload, or while the
    // clip uploads: the paid registration is not sent, and no clip is left.
    void aCharacterNoLongerWantedBuysNoRegistration_data()
    {
        QTest::addColumn<bool>("uploadFirst");
        QTest::newRow("before the upload") << false;
        QTest::newRow("during the upload") << true;
    }
    void aCharacterNoLongerWantedBuysNoRegistration()
    {
        QFETCH(bool, uploadFirst);
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey, base());
        // Shared by the server's handler and the caller's check below. It starts false in the
        // first row, so the character is unwanted from the beginning, and true in the second until
        // the upload arrives.
        auto wanted = std::make_shared<bool>(uploadFirst);
        server->onHandler("POST", QStringLiteral("/storage/v1/object/lumora_uploads/*"),
                          [wanted](const test::RecordedRequest &) {
                              *wanted = false;
                              return FakeResponse::json(200, Json::object());
                          });
        // Would succeed if it were called, so a registration sent by mistake ends without the
        // expected exception and fails the test.
        server->on("POST", QStringLiteral("/sora/v1/characters"),
                   FakeResponse::json(200, Json{{"id", "c-1"}, {"username", "hero"}}));
        const QString image = env.makeDir(QStringLiteral("withdrawn")) + QStringLiteral("/hero.png");
        test::makeImage(image, 64, 64);

        test::ConsoleCapture console;
        ApiService api({}, {}, {}, {*http, *manager});
        // The returned exception is not needed; the type is the check, since failureOf() ends the
        // program for another type or for success.
        failureOf<RegistrationWithdrawn>(
            api.uploadCharacter(image, QStringLiteral("小明"), [wanted] { return *wanted; }));
        QCOMPARE(server->requestsTo(QStringLiteral("/storage/")).size(), uploadFirst ? 1 : 0);
        QVERIFY(server->requestsTo(QStringLiteral("/sora/")).isEmpty());
        QVERIFY(!console.contains(QStringLiteral("角色创建成功")));
        // Giving up at the caller's wish is not printed as a critical error, unlike the real
        // failures in uploadCharacterFailures().
        QVERIFY(!console.contains(QStringLiteral("[CRITICAL ERROR CAUGHT]")));
        QVERIFY(QDir(tempDir).entryList(QDir::Files).isEmpty());
    }

    // The providers end (as at the quit) while the clip uploads: the call fails, registers nothing
    // and leaves no clip.
    void providersEndingDuringTheUploadLeaveNoClip()
    {
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey, base());
        FakeResponse held = FakeResponse::json(200, Json::object());
        // The server receives the upload but keeps its answer back until releaseHeld().
        held.hold = true;
        server->on("POST", QStringLiteral("/storage/v1/object/lumora_uploads/*"), held);
        const QString image = env.makeDir(QStringLiteral("ending")) + QStringLiteral("/hero.png");
        test::makeImage(image, 64, 64);

        ApiService api({}, {}, {}, {*http, *manager});
        auto upload = api.uploadCharacter(image, QStringLiteral("小明"));
        // Runs the event loop until the upload has reached the server, so the clip exists and the
        // request is under way when the manager goes. The limit leaves time for making the clip.
        QTRY_COMPARE_WITH_TIMEOUT(server->heldCount(), 1, 60000);
        // Has to come before releaseHeld(), or the upload could finish while the provider still
        // exists. cleanup() resets the pointer again, which does nothing when it is already empty.
        manager.reset();
        server->releaseHeld();
        const auto e = failureOf<ApiException>(std::move(upload));
        QVERIFY2(e.message().startsWith(QStringLiteral("上传角色失败: ")), qPrintable(e.message()));
        QVERIFY(server->requestsTo(QStringLiteral("/sora/")).isEmpty());
        QVERIFY(QDir(tempDir).entryList(QDir::Files).isEmpty());
    }

    void uploadCharacterFailures_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing image") << "image"
                                       << "上传角色失败: 图片文件不存在: ";
        QTest::newRow("storage refuses") << "storage"
                                         << "上传角色失败: 服务器内部错误，请稍后重试";
        QTest::newRow("registration refuses") << "register"
                                              << "上传角色失败: 服务器内部错误，请稍后重试";
        QTest::newRow("registration unreachable") << "stall"
                                                  << "上传角色失败: 请求超时，请稍后重试";
    }
    void uploadCharacterFailures()
    {
        QFETCH(QString, failing);
        QFETCH(QString, message);
        storage->initialize(server->baseUrl(), QStringLiteral("anon-key"));
        manager->setVideoProvider(QStringLiteral("geeknow"), kKey, base());
        server->on("POST", QStringLiteral("/storage/v1/object/lumora_uploads/*"),
                   failing == QStringLiteral("storage") ? FakeResponse::text(500, "boom")
                                                        : FakeResponse::json(200, Json::object()));
        // This 500 is the failure of the "register" row; the "stall" row turns the same reply into
        // silence, and the other two rows fail before they get here.
        FakeResponse registration = FakeResponse::json(500, Json::object());
        if (failing == QStringLiteral("stall")) {
            timings().requestTimeoutScale = 0.0005;
            registration.neverAnswer = true;
        }
        server->on("POST", QStringLiteral("/sora/v1/characters"), registration);
        // The directory is created in every row, but in the "image" row no file is written, so the
        // path points to nothing.
        QString image = env.makeDir(QStringLiteral("fail")) + QStringLiteral("/hero.png");
        if (failing == QStringLiteral("image"))
            image += QStringLiteral(".missing");
        else
            test::makeImage(image, 64, 64);

        test::ConsoleCapture console;
        ApiService api({}, {}, {}, {*http, *manager});
        const auto e = failureOf<ApiException>(api.uploadCharacter(image, QStringLiteral("小明")));
        // Always 0 here, even when the service answered 500: the wrapping ApiException does not
        // pass the inner status on.
        QCOMPARE(e.statusCode(), std::optional<int>(0));
        QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        if (failing == QStringLiteral("image")) {
            // This message ends with the path, so it can be compared whole. The missing image is
            // noticed before step 1 is printed and before any request goes out.
            QCOMPARE(e.message(), message + image);
            QVERIFY(server->requests().isEmpty());
            QVERIFY(!console.contains(QStringLiteral("步骤1")));
        }
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 上传角色失败")));
        // The clip is gone on failure too.
        QVERIFY(QDir(tempDir).entryList(QDir::Files).isEmpty());
    }
};

// Gives the tests a QCoreApplication, whose event loop the coroutines and sockets need, without a
// display. The include below is required because a class with Q_OBJECT is defined in a source
// file.
QTEST_GUILESS_MAIN(TestCharacterRegistration)
#include "test_character_registration.moc"
