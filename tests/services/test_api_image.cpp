/*
 * Checks how ApiService turns an image request into HTTP and a reply into an image address or an
 * error. A typical test registers a canned reply on a local server, awaits a service pointed at
 * it, then checks the result, the recorded request and the console. A slot ending in _data fills
 * the table from which the slot of the same name runs once per row. The model name decides between
 * the images endpoint and the Gemini endpoint, so generateImage can reach both. Timings are shared
 * state, shortened for the run.
 */
#include "models/api_exception.h"
#include "models/media_reference.h"
#include "platform/errors.h"
#include "platform/timings.h"
#include "services/generation/api_service.h"
#include "support/await.h"
#include "support/context_transport.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;

namespace {
// Only the second of the three settings is filled, so image calls must take their key and address
// from there. The service is returned as a temporary, and a caller that does not keep it loses it
// at the end of the statement.
ApiService imageService(const QString &base)
{
    return ApiService({}, {QStringLiteral("img-key"), base}, {}, test::contextTransport());
}

// Turns a failure into text that can be compared. The task is moved in and consumed, so a caller
// cannot await it again. An exception not derived from Error passes through and fails the test.
// The closing marker makes an unexpected success visible, since no expected error text begins like
// it.
QString errorOf(QCoro::Task<ImageGenerateResponse> task)
{
    try {
        test::await(std::move(task));
    } catch (const Error &e) {
        return e.toString();
    }
    return QStringLiteral("<no failure>");
}

// The path below contains the same name, so the two constants must change together. Tests pass a
// base ending in /v1 and still expect the path to begin with /v1beta, not /v1/v1beta.
const QString kGemini = QStringLiteral("gemini-2.5-flash-image-preview");
const QString kGeminiPath = QStringLiteral("/v1beta/models/gemini-2.5-flash-image-preview:generateContent");
} // namespace

class TestApiImage : public QObject {
    Q_OBJECT
    test::TestEnv env;

    // The bytes are on disk by the time the caller has the path, because the QFile destructor
    // flushes and closes at the end of the function. Writing the same name twice replaces the
    // first content.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = env.root() + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

private Q_SLOTS:
    // QTest calls this once before the first test, and nothing here puts the old values back, so
    // the zeros stay in force for the tests that follow.
    void initTestCase()
    {
        timings().geminiPauseBeforeEncode = 0ms;
        timings().geminiPauseAroundBody = 0ms;
        timings().geminiPauseAfterImage = 0ms;
    }

    // Expected texts are prefixes: the test compares with startsWith, so a row may give just the
    // error class, as with TypeError, and leave out the wording that follows.
    void imagesEndpointRequestAndFirstImage_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("address wins over base64")
            << QByteArray("{\"data\":[{\"url\":\"https://cdn/x.png\",\"b64_json\":\"QUJD\"}]}")
            << QStringLiteral("https://cdn/x.png");
        // The reply names no image type, so png is assumed, and the base64 text is passed on as it
        // came.
        QTest::newRow("base64 as png data uri")
            << QByteArray("{\"created\":1,\"data\":[{\"b64_json\":\"QUJD\",\"revised_prompt\":\"p\"}]}")
            << QStringLiteral("data:image/png;base64,QUJD");
        QTest::newRow("file address is no image")
            << QByteArray("{\"data\":[{\"url\":\"file:///etc/passwd\"}]}")
            << QStringLiteral("ApiException: 图片生成失败：未返回有效的图片数据 (Status: 500)");
        // The second entry is usable, but the lookup stops at the empty first one and does not
        // search on.
        QTest::newRow("only the first image counts")
            << QByteArray("{\"data\":[{},{\"url\":\"https://cdn/2.png\"}]}")
            << QStringLiteral("ApiException: 图片生成失败：未返回有效的图片数据 (Status: 500)");
        QTest::newRow("no data") << QByteArray("{}")
                                 << QStringLiteral("ApiException: 图片生成失败：未返回有效的图片数据 (Status: 500)");
        // A number where text belongs is a TypeError, kept apart from the ApiException for a
        // picture that is absent.
        QTest::newRow("url of wrong type") << QByteArray("{\"data\":[{\"url\":3}]}") << QStringLiteral("TypeError: ");
        // The body is valid JSON, but a bare string at the top level is still reported as a parse
        // failure.
        QTest::newRow("not an object") << QByteArray("\"text\"") << QStringLiteral("Exception: JSON 解析失败: ");
    }
    void imagesEndpointRequestAndFirstImage()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/v1/images/generations"), FakeResponse::text(200, reply, "application/json"));
        test::ConsoleCapture console;
        // The temporary service is gone at the end of this statement, while the task is awaited
        // further down, so the coroutine must not depend on the service object staying alive.
        auto task = imageService(server.baseUrl() + QStringLiteral("/v1"))
                        .generateImage({.prompt = QStringLiteral("猫"),
                                        .model = QStringLiteral("dall-e-3"),
                                        .style = QStringLiteral("vivid")});
        QString result;
        try {
            result = test::await(std::move(task)).imageUrl;
        } catch (const Error &e) {
            result = e.toString();
        }
        QVERIFY2(result.startsWith(expected), qPrintable(result));

        const Json body = server.requests().first().json();
        // Collecting the keys in iteration order checks their order as well as their presence:
        // model, prompt, n, size is not alphabetical. The request is recorded whatever the reply
        // was, so this holds for the failing rows too.
        QStringList keys;
        for (auto it = body.begin(); it != body.end(); ++it)
            keys << toQ(it.key());
        QCOMPARE(keys, (QStringList{"model", "prompt", "n", "size"})); // no quality when absent, style never
        QCOMPARE(toQ(body["size"]), QStringLiteral("1024x1024"));
        QVERIFY(console.contains(QStringLiteral("=== 图片生成请求 ===")));
        QVERIFY(console.contains(QStringLiteral("Response Status: 200")));
        QVERIFY(!console.text().contains(QStringLiteral("img-key")));
    }

    // A reply body reaches the console whole only while short: a drawn picture's base64 is
    // megabytes, of which the start and the length are printed.
    void replyBodiesArePrintedByTheirStart_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("printed");
        // The fixed text is 22 characters before the letters and 4 after. So 400 letters give 426,
        // under the 500 that are printed, and 300000 give 300026, which is cut.
        const QString head = QStringLiteral("{\"data\":[{\"b64_json\":\"");
        const QString tail = QStringLiteral("\"}]}");
        const QString shortReply = head + QString(400, u'A') + tail;
        QTest::newRow("short, whole") << shortReply << shortReply;
        const QString longReply = head + QString(300000, u'A') + tail;
        QTest::newRow("long, its start") << longReply
                                         << longReply.left(500) +
                                                QStringLiteral("…（共 %1 字符）").arg(longReply.size());
        // A character of two halves across the cut is left out whole.
        const QString padded = QStringLiteral("{\"pad\":\"") + QString(499 - 8, u'a') + QStringLiteral("😀") +
                               QString(1000, u'a') + QStringLiteral("\",\"data\":[{\"url\":\"https://cdn/x.png\"}]}");
        // The opening text is 8 units long and 491 letters follow, so the emoji's two UTF-16
        // halves sit at indexes 499 and 500. A cut at 500 would separate them, hence 499 units are
        // printed, while the total still counts the whole text.
        QTest::newRow("cut before a pair")
            << padded << padded.left(499) + QStringLiteral("…（共 %1 字符）").arg(padded.size());
    }
    void replyBodiesArePrintedByTheirStart()
    {
        QFETCH(QString, reply);
        QFETCH(QString, printed);
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/images/generations"),
                  FakeResponse::text(200, reply.toUtf8(), "application/json"));
        test::ConsoleCapture console;
        test::await(imageService(server.baseUrl())
                        .generateImage({.prompt = QStringLiteral("猫"), .model = QStringLiteral("m")}));
        QVERIFY(console.lines().contains(QStringLiteral("Response Body: ") + printed));
        // No other line may carry the body either. The line checked above is little more than 500
        // long, prefix included, so 1000 leaves room for it.
        for (const QString &line : console.lines())
            QVERIFY2(line.size() < 1000, qPrintable(line.left(100)));
    }

    // createImage takes a ready size text and passes quality and style on, unlike generateImage,
    // which leaves style out. A status of 429 becomes an ApiException whose message holds the code
    // and the raw reply.
    void createImageSendsOptionalKeysAndReportsStatus()
    {
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/images/generations"), FakeResponse::text(429, "slow down"));
        try {
            test::await(imageService(server.baseUrl())
                            .createImage({.model = QStringLiteral("m"),
                                          .prompt = QStringLiteral("p"),
                                          .size = QStringLiteral("512x512"),
                                          .quality = QStringLiteral("hd"),
                                          .style = QStringLiteral("natural")}));
            QFAIL("no failure");
        } catch (const ApiException &e) {
            QCOMPARE(e.message(), QStringLiteral("图片生成失败: 429\n响应: slow down"));
            QCOMPARE(e.statusCode(), 429);
        }
        const Json body = server.requests().first().json();
        QCOMPARE(toQ(body["quality"]), QStringLiteral("hd"));
        QCOMPARE(toQ(body["style"]), QStringLiteral("natural"));
    }

    // The check wants more than a gemini prefix and is case-sensitive, so gemini-pro and a
    // capitalised name do not qualify.
    void geminiModelsTakeTheirRoute()
    {
        QVERIFY(ApiService::isGeminiImageModel(kGemini));
        QVERIFY(!ApiService::isGeminiImageModel(QStringLiteral("gemini-pro")));
        QVERIFY(!ApiService::isGeminiImageModel(QStringLiteral("Gemini-2.5-flash-image")));
        // The model name is encoded as one path segment, so a slash or question mark in it cannot
        // split the path or begin a query. The colon before generateContent belongs to the
        // endpoint and stays literal.
        QCOMPARE(ApiService::geminiImageEndpoint(QStringLiteral("a/b?c")),
                 QStringLiteral("/v1beta/models/a%2Fb%3Fc:generateContent"));
    }

    // The ratio is not simply the nearest one: 1400x1000 is 1.4, closer to 4:3 (1.33) than to 3:2
    // (1.5), yet gives 3:2. The tier fits the longer side and not the area: 1920x1080 has 2073600
    // pixels and is 1K, while 2000x1000 has 2000000 and is 2K.
    void geminiSizes_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("tier");
        QTest::newRow("1024 square") << 1024 << 1024 << "1:1"
                                     << "1K";
        QTest::newRow("1792x1024") << 1792 << 1024 << "16:9"
                                   << "1K";
        QTest::newRow("1024x1792") << 1024 << 1792 << "9:16"
                                   << "1K";
        QTest::newRow("1920x1080") << 1920 << 1080 << "16:9"
                                   << "1K";
        QTest::newRow("1536x1024") << 1536 << 1024 << "3:2"
                                   << "1K";
        QTest::newRow("1024x1536") << 1024 << 1536 << "2:3"
                                   << "1K";
        QTest::newRow("1600x1200") << 1600 << 1200 << "4:3"
                                   << "1K";
        // At 2.0 the picture is wider than 16:9 (1.78) and still maps to it, the widest ratio in
        // the table.
        QTest::newRow("2000x1000") << 2000 << 1000 << "16:9"
                                   << "2K";
        QTest::newRow("1400x1000") << 1400 << 1000 << "3:2"
                                   << "1K";
        QTest::newRow("1200x1000") << 1200 << 1000 << "4:3"
                                   << "1K";
        QTest::newRow("1000x1200") << 1000 << 1200 << "3:4"
                                   << "1K";
        QTest::newRow("2048 square") << 2048 << 2048 << "1:1"
                                     << "2K";
        QTest::newRow("3000x2000") << 3000 << 2000 << "3:2"
                                   << "4K";
    }
    void geminiSizes()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QString, ratio);
        QFETCH(QString, tier);
        const GeminiImageSize size = ApiService::geminiImageSize(w, h);
        QCOMPARE(size.aspectRatio, ratio);
        QCOMPARE(size.imageSize, tier);
    }

    // Five references go in and three come out. The data address without base64 and the https
    // address, which is looked up as a file name, are skipped with a console line and do not fail
    // the request.
    void geminiRequestCarriesReferencesAndInstruction()
    {
        FakeHttpServer server;
        server.on(
            "POST", kGeminiPath,
            FakeResponse::json(
                200,
                {{"candidates",
                  Json::array({{{"content", {{"parts", Json::array({{{"inlineData", {{"data", "QUJD"}}}}})}}}}})}}));
        const QString jpg = writeFile(QStringLiteral("ref.JPG"), "jpgbytes");
        const QString bmp = writeFile(QStringLiteral("ref.bmp"), "bmp");
        test::ConsoleCapture console;
        const auto result = test::await(
            imageService(server.baseUrl() + QStringLiteral("/v1"))
                .generateImage({.prompt = QStringLiteral("城市"),
                                .model = kGemini,
                                .width = 1024,
                                .height = 1792,
                                .quality = QStringLiteral("hd"),
                                .referenceImages = QStringList{QStringLiteral("data:image/jpeg;base64,SlBH"),
                                                               QStringLiteral("data:image/png,raw"), jpg, bmp,
                                                               QStringLiteral("https://cdn/x.png")}}));
        QCOMPARE(result.imageUrl, QStringLiteral("data:image/png;base64,QUJD"));

        const Json body = server.requests().first().json();
        const Json &parts = body["contents"][0]["parts"];
        // Three images plus the text part, which comes last because its wording refers to the
        // images provided above.
        QCOMPARE(parts.size(), size_t(4));
        QCOMPARE(toQ(parts[0]["inlineData"]["mimeType"]), QStringLiteral("image/jpeg"));
        QCOMPARE(toQ(parts[0]["inlineData"]["data"]), QStringLiteral("SlBH"));
        // The extension is matched without regard to case, so ref.JPG counts as jpeg. File content
        // is encoded here, while the base64 of a data address is forwarded unchanged.
        QCOMPARE(toQ(parts[1]["inlineData"]["mimeType"]), QStringLiteral("image/jpeg"));
        QCOMPARE(toQ(parts[1]["inlineData"]["data"]), QString::fromLatin1(QByteArray("jpgbytes").toBase64()));
        QCOMPARE(toQ(parts[2]["inlineData"]["mimeType"]), QStringLiteral("image/webp"));
        // 1024x1792 is 0.57 and maps to 9:16, which selects the portrait wording; the user's
        // prompt follows it at the end.
        QCOMPARE(toQ(parts[3]["text"]),
                 QStringLiteral("Based on the reference image(s) provided above, generate an image. The image MUST be "
                                "in VERTICAL/PORTRAIT "
                                "orientation (9:16 aspect ratio, taller than wide, height > width). 城市"));
        const Json &config = body["generationConfig"];
        QVERIFY(config["responseModalities"] == Json::array({"IMAGE", "TEXT"}));
        // The longer side of 1792 gives 1K, and quality hd adds no key here, since the whole
        // object is compared.
        QVERIFY(config["imageGenerationConfig"] ==
                Json({{"aspectRatio", "9:16"}, {"imageSize", "1K"}, {"numberOfImages", 1}}));
        QCOMPARE(server.requests().first().header("authorization"), QByteArray("Bearer img-key"));
        QVERIFY(console.contains(QStringLiteral("跳过无效的Base64参考图")));
        QVERIFY(console.contains(QStringLiteral("参考图文件不存在: https://cdn/x.png")));
        QVERIFY(console.contains(QStringLiteral("参考图处理完成，共 3 张")));
        QVERIFY(console.contains(QStringLiteral("方向: 竖屏")));
    }

    void geminiReplyShapes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        const QString notFound = QStringLiteral("ApiException: Gemini 图片生成失败：未找到有效的图片数据\n响应: ");
        QTest::newRow("inline with mime")
            << 200
            << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"hi\"},{\"inlineData\":{\"mimeType\":"
                          "\"image/jpeg\",\"data\":\"QUJD\"}}]}}]}")
            << QStringLiteral("data:image/jpeg;base64,QUJD");
        QTest::newRow("file address from service")
            << 200
            << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[{\"fileData\":{\"fileUri\":\"https://files/"
                          "x.png\"}}]}}]}")
            << QStringLiteral("https://files/x.png");
        QTest::newRow("file: uri is no image")
            << 200
            << QByteArray(
                   "{\"candidates\":[{\"content\":{\"parts\":[{\"fileData\":{\"fileUri\":\"file:///etc/passwd\"}}]}}]}")
            << notFound;
        // Inline data with a declared type counts as a picture only if that type is an image;
        // text/html is passed over and nothing else is left.
        QTest::newRow("inline of non-image type")
            << 200
            << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[{\"inlineData\":{\"mimeType\":\"text/"
                          "html\",\"data\":\"PGI+\"}}]}}]}")
            << notFound;
        // With no candidates, the picture may still come from a url at the top level or, in the
        // next row, from a data list shaped like the images endpoint's.
        QTest::newRow("top-level url") << 200 << QByteArray("{\"candidates\":[],\"url\":\"http://h/i.png\"}")
                                       << QStringLiteral("http://h/i.png");
        QTest::newRow("data b64") << 200 << QByteArray("{\"data\":[{\"b64_json\":\"QUJD\"}]}")
                                  << QStringLiteral("data:image/png;base64,QUJD");
        QTest::newRow("nothing") << 200 << QByteArray("{\"candidates\":[{\"content\":{}}]}") << notFound;
        // Unlike the row above, where content is present but empty, a candidate with no content at
        // all is a parsing failure.
        QTest::newRow("candidate without content")
            << 200 << QByteArray("{\"candidates\":[{}]}")
            << QStringLiteral("ApiException: Gemini 图片生成响应解析失败: the first candidate has no 'content'");
        QTest::newRow("wrong type inside")
            << 200 << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[{\"inlineData\":{\"data\":5}}]}}]}")
            << QStringLiteral("ApiException: Gemini 图片生成响应解析失败: type '");
        QTest::newRow("array body") << 200 << QByteArray("[]") << QStringLiteral("Exception: JSON 解析失败: ");
        // An empty body is caught before parsing, so even a 200 gives its own message and not a
        // JSON error.
        QTest::newRow("empty 200") << 200 << QByteArray()
                                   << QStringLiteral("ApiException: 服务器返回空响应 (Status: 200)");
        // With no reply text to quote, this row gets a fixed sentence; the 500 row below quotes
        // its body.
        QTest::newRow("503 empty") << 503 << QByteArray()
                                   << QStringLiteral(
                                          "ApiException: 服务器错误 (503): 服务器暂时不可用，请稍后重试 (Status: 503)");
        QTest::newRow("500 body") << 500 << QByteArray("boom")
                                  << QStringLiteral("ApiException: 服务器错误 (500): boom (Status: 500)");
        QTest::newRow("400") << 400 << QByteArray("bad")
                             << QStringLiteral("ApiException: Gemini 图片生成失败: 400\n响应: bad (Status: 400)");
    }
    void geminiReplyShapes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        FakeHttpServer server;
        server.on("POST", kGeminiPath, FakeResponse::text(status, reply, "application/json"));
        test::ConsoleCapture console;
        QString result;
        try {
            result = test::await(imageService(server.baseUrl() + QStringLiteral("/v1"))
                                     .generateImage({.prompt = QStringLiteral("p"), .model = kGemini}))
                         .imageUrl;
        } catch (const Error &e) {
            result = e.toString();
        }
        QVERIFY2(result.startsWith(expected), qPrintable(result));
        // Holds for each row because the request does not depend on the reply. Without references
        // the text is the only part and opens with a plain instruction, and missing dimensions
        // mean a square.
        QCOMPARE(
            server.requests().first().json()["contents"][0]["parts"][0]["text"].get<std::string>(),
            std::string("Generate an image. The image MUST be SQUARE (1:1 aspect ratio, equal width and height). p"));
    }

    // What a user reads of a picture refused on either route: what failed, the cause in their words
    // and the service's message, never the raw reply.
    void refusedPicturesSayWhyInTheUsersWords_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        const QByteArray balance = R"({"error":{"message":"Insufficient balance","type":"billing_error"}})";
        const QString noBalance =
            u"图片生成失败: 402，账户余额不足或额度已用完，请充值后重试。服务返回: Insufficient balance"_s;
        QTest::newRow("images, balance") << u"m"_s << 402 << balance << noBalance;
        QTest::newRow("gemini, balance") << kGemini << 402 << balance << noBalance;
        // An HTML page holds no service message, so the sentence ends after the advice with
        // nothing quoted.
        QTest::newRow("images, service down") << u"m"_s << 502 << QByteArray("<html>Bad Gateway</html>")
                                              << u"图片生成失败: 502，服务暂时出错或不可用，请稍后重试"_s;
        QTest::newRow("gemini, service down, empty")
            << kGemini << 503 << QByteArray() << u"图片生成失败: 503，服务暂时出错或不可用，请稍后重试"_s;
        // The status is 200, so the refusal is read from the reply itself; the quoted words come
        // from the text part.
        QTest::newRow("gemini, blocked prompt")
            << kGemini << 200
            << QByteArray(
                   R"({"promptFeedback":{"blockReason":"SAFETY"},"candidates":[{"finishReason":"SAFETY","content":{"parts":[{"text":"I cannot draw that."}]}}]})")
            << u"图片生成失败：服务没有返回图片，内容被服务拒绝，请修改描述后重试。服务返回: I cannot draw that."_s;
        QTest::newRow("gemini, words without a picture")
            << kGemini << 200 << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"Here is a cat."}]}}]})")
            << u"图片生成失败：服务没有返回图片，服务的回答无法使用，请重试。服务返回: Here is a cat."_s;
    }
    void refusedPicturesSayWhyInTheUsersWords()
    {
        QFETCH(QString, model);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        FakeHttpServer server;
        // Both routes answer alike, so the model in the row alone decides which one is called.
        server.on("POST", kGeminiPath, FakeResponse::text(status, reply, "application/json"));
        server.on("POST", u"/v1/images/generations"_s, FakeResponse::text(status, reply, "application/json"));
        test::ConsoleCapture console;
        try {
            test::await(imageService(server.baseUrl() + u"/v1"_s).generateImage({.prompt = u"p"_s, .model = model}));
            QFAIL("no failure");
        } catch (const ApiException &e) {
            QCOMPARE(errorText(e), shown);
            // The exception keeps the HTTP status even when it is 200 and only the picture is
            // absent.
            QCOMPARE(e.statusCode(), std::optional(status));
        }
    }

    void geminiRequestFailuresBecomeApiExceptions()
    {
        // Refused: status 0, saying in plain words that nobody answered at the address.
        QTcpServer probe;
        // Listening without a port lets the system choose a free one; closing it again leaves an
        // address where a connection is refused.
        probe.listen(QHostAddress::LocalHost);
        const QString closed = QStringLiteral("http://127.0.0.1:%1/v1").arg(probe.serverPort());
        probe.close();
        test::ConsoleCapture console;
        const QString refused =
            errorOf(imageService(closed).generateImage({.prompt = QStringLiteral("p"), .model = kGemini}));
        // chopped(3) removes /v1, leaving the scheme, host and port that the message should name.
        QVERIFY2(
            refused.startsWith(QStringLiteral("ApiException: 图片生成请求失败: 无法连接到 ") + closed.chopped(3)) &&
                refused.contains(QStringLiteral("：该地址的服务没有应答（")) &&
                !refused.contains(QStringLiteral("ClientException")),
            qPrintable(refused));
        QVERIFY(refused.endsWith(QStringLiteral("(Status: 0)")));
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 图片生成请求失败")));

        FakeHttpServer server;
        server.on("POST", kGeminiPath, FakeResponse{.neverAnswer = true});
        QString timedOut;
        {
            test::TimingsScope scope;
            timings().requestTimeoutScale = 0.001; // 300 s -> 300 ms
            timedOut = errorOf(
                imageService(server.baseUrl()).generateImage({.prompt = QStringLiteral("p"), .model = kGemini}));
        }
        // The minutes in the text are fixed wording: it says five although the scaled limit was
        // 300 ms.
        QCOMPARE(timedOut, QStringLiteral("ApiException: 图片生成请求超时（5分钟） (Status: 408)"));
    }

    // Only http and https with a host, and data addresses of an image type, are usable. The last
    // row has a good scheme but an empty host, because the third slash already starts the path.
    void replyAddressesAndBase64AreChecked_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("usable");
        QTest::newRow("https") << "https://cdn.example/a.png" << true;
        QTest::newRow("http") << "http://cdn.example/a.png" << true;
        QTest::newRow("data image") << "data:image/png;base64,QUJD" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("bare path") << "/home/u/a.png" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data html") << "data:text/html;base64,PGI+" << false;
        QTest::newRow("no host") << "https:///x" << false;
    }
    void replyAddressesAndBase64AreChecked()
    {
        QFETCH(QString, address);
        QFETCH(bool, usable);
        QCOMPARE(isUsableReplyAddress(address), usable);
    }

    void base64IsDecodedStrictly()
    {
        QCOMPARE(decodeBase64Strict("QUJD"), QByteArray("ABC"));
        QCOMPARE(decodeBase64Strict("QUI="), QByteArray("AB"));
        QCOMPARE(decodeBase64Strict("QUI"), QByteArray("AB"));
        QCOMPARE(decodeDataImageUri(QStringLiteral("data:image/png;base64,QUJD")), QByteArray("ABC"));
        // The bad texts are, in order: a character outside the alphabet, a line break, padding
        // inside a group, a single character whose 6 bits make no byte, data after padding, and
        // three padding signs where one is due. Leaving the padding out altogether is accepted, as
        // QUI above shows.
        for (const char *bad : {"QU!D", "QUJD\nQUJD", "QU=D", "Q", "QUI=QUJD", "QUJ==="})
            QVERIFY_THROWS_EXCEPTION(FormatError, decodeBase64Strict(bad));
        QVERIFY_THROWS_EXCEPTION(FormatError, decodeDataImageUri(QStringLiteral("data:image/png,QUJD")));
        QVERIFY_THROWS_EXCEPTION(FormatError, decodeDataImageUri(QStringLiteral("https://x/y.png")));
    }
};

// The tests need an event loop but no window, hence the guiless main. The class with Q_OBJECT
// lives in this source file, so the moc output is included after it.
QTEST_GUILESS_MAIN(TestApiImage)
#include "test_api_image.moc"
