// A 10 MB base64 image reply must not stall the event loop: bodies are decoded on workers.
#include "bench_registry.h"
#include "context/app_context.h"

#include "platform/console.h"
#include "platform/json.h"
#include "platform/timings.h"
#include "services/generation/api_service.h"
#include "support/await.h"
#include "support/context_transport.h"
#include "support/fake_http_server.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

using namespace orv;

namespace {

} // namespace

ORV_BENCHMARK("gateway")
{
    // The routes print whole reply bodies; keep 10 MB lines off the terminal.
    console::setSink([](const QString &) {});
    const std::string base64(10 * 1024 * 1024, 'A');

    // The service runs on a thread of its own: its sending is not the client's stall.
    QThread serviceThread;
    serviceThread.start();
    QObject anchor;
    anchor.moveToThread(&serviceThread);
    std::unique_ptr<test::FakeHttpServer> server;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            server = std::make_unique<test::FakeHttpServer>();
            server->on(
                "POST", QStringLiteral("/v1/images/generations"),
                test::FakeResponse::json(200, {{"created", 1}, {"data", Json::array({{{"b64_json", base64}}})}}));
            server->on(
                "POST", QStringLiteral("/v1beta/models/gemini-2.5-flash-image-preview:generateContent"),
                test::FakeResponse::json(
                    200,
                    {{"candidates",
                      Json::array(
                          {{{"content",
                             {{"parts",
                               Json::array({{{"inlineData", {{"mimeType", "image/png"}, {"data", base64}}}}})}}}}})}}));
        },
        Qt::BlockingQueuedConnection);
    const QString baseUrl = server->baseUrl();
    ApiService service({}, {QStringLiteral("key"), baseUrl + QStringLiteral("/v1")}, {}, test::contextTransport());

    // The network stack's one-time start (first connection, worker threads) is not the decoding.
    test::await(AppContext::current().http().send({.url = baseUrl + QStringLiteral("/warm-up")}));

    qsizetype length = 0;
    bench::measureStall(QStringLiteral("images endpoint, 10 MB base64 reply"), [&](int) {
        length =
            test::await(service.generateImage({.prompt = QStringLiteral("p"), .model = QStringLiteral("gpt-image-1")}))
                .imageUrl.size();
    });
    if (length != qsizetype(base64.size()) + 22)
        std::printf("unexpected image length %lld\n", static_cast<long long>(length));
    bench::measureStall(QStringLiteral("Gemini route, 10 MB base64 reply"), [&](int) {
        length = test::await(service.generateImage({.prompt = QStringLiteral("p"),
                                                    .model = QStringLiteral("gemini-2.5-flash-image-preview")}))
                     .imageUrl.size();
    });
    QMetaObject::invokeMethod(
        &anchor, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    console::setSink({});
}
