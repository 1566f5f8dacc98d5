/*
 * Turns one prompt into one image string. Models that pass isGeminiImageModel go to
 * generateGeminiImage; the rest go through createImage, which posts to /images/generations, and
 * then firstImageOf, which reduces the reply to a link or a data URI. Timeouts, refused statuses
 * and replies without an image leave as ApiException.
 */
#include "services/generation/api_service.h"

#include "models/api_exception.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/timings.h"
#include "services/generation/api_service_detail.h"

#include <utility>

namespace orv {

// Both tests are case-sensitive, and the prefix must stand at the start: "gemini-x-image" passes,
// "Gemini-x-image" and "my-gemini-image" do not.
bool ApiService::isGeminiImageModel(const QString &model)
{
    return model.startsWith(QLatin1String("gemini-")) && model.contains(QLatin1String("image"));
}

QCoro::Task<ImageGenerateResponse> ApiService::generateImage(GenerateImageArgs args)
{
    if (isGeminiImageModel(args.model))
        co_return co_await generateGeminiImage(args.prompt, args.model, args.width, args.height, args.referenceImages);

    // A width of 1024 and a height of 768 give "1024x768".
    const QString size = QStringLiteral("%1x%2").arg(args.width).arg(args.height);
    ImageResponse response = co_await createImage(
        {.model = args.model, .prompt = args.prompt, .size = size, .quality = args.quality, .style = std::nullopt});
    if (std::optional<QString> image = co_await firstImageOf(std::move(response)))
        co_return ImageGenerateResponse{*std::move(image)};
    // Reached when the status was 200 but no image came with it, so the 500 is set here and was
    // not sent by the server.
    throw ApiException(QStringLiteral("图片生成失败：未返回有效的图片数据"), 500);
}

QCoro::Task<std::optional<QString>> ApiService::firstImageOf(ImageResponse response)
{
    if (response.data.isEmpty())
        co_return std::nullopt;
    // Later entries are not looked at; createImage asks for one image (n = 1). A link wins over
    // inline data when both are present.
    ImageData &first = response.data.first();
    if (first.url)
        co_return *first.url;
    if (!first.b64Json)
        co_return std::nullopt;
    // The URI is built, and the text let go, off the event loop.
    co_return co_await runOnWorker([b64 = std::exchange(*first.b64Json, {})]() mutable {
        std::optional<QString> made = QStringLiteral("data:image/png;base64,") + b64;
        b64 = QString();
        return made;
    });
}

QCoro::Task<ImageResponse> ApiService::createImage(CreateImageArgs args)
{
    // The members are read up front; after the send below, this coroutine works on locals alone.
    const ApiConfig config = m_imageConfig;
    HttpClient &http = *m_http;
    const QString url = detail::joinUrl(config.baseUrl, QStringLiteral("/images/generations"));

    Json body = Json::object();
    body["model"] = toStd(args.model);
    body["prompt"] = toStd(args.prompt);
    body["n"] = 1;
    body["size"] = toStd(args.size);
    // Quality and style are left out of the body when unset, not sent as null.
    if (args.quality)
        body["quality"] = toStd(*args.quality);
    if (args.style)
        body["style"] = toStd(*args.style);
    const QByteArray bodyText = dumpJson(body);

    console::print(QStringLiteral("=== 图片生成请求 ==="));
    console::print(QStringLiteral("URL: ") + HttpClient::redactUrl(url));
    console::print(QStringLiteral("Model: ") + args.model);
    console::print(QStringLiteral("Prompt: ") + args.prompt);
    console::print(QStringLiteral("Size: ") + args.size);
    console::print(QStringLiteral("Body: ") + QString::fromUtf8(bodyText));

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = config.getHeaders();
    request.body = bodyText;
    // The limit set here is on silence, not on the whole request, since an image can take long to
    // make.
    request.idleTimeout = timings().replyStall;
    HttpResponse response;
    try {
        response = co_await http.send(std::move(request));
    } catch (const TimeoutError &) {
        // No reply came, so the 408 is supplied here to let callers handle a timeout like any
        // other status.
        throw ApiException(QStringLiteral("图片生成请求超时：服务器长时间没有响应，请稍后重试"), 408);
    }

    // Read before the status check because the message for a refused reply quotes the text.
    QString text = co_await detail::replyText(response);
    console::print(QStringLiteral("Response Status: %1").arg(response.status));
    detail::printReplyBody(QStringLiteral("Response Body: "), text);

    if (response.status != 200)
        throw ApiException(QStringLiteral("图片生成失败: %1\n响应: %2").arg(response.status).arg(text),
                           response.status);
    // The reply and its text are megabytes for a data URI: freeing them takes milliseconds, so they
    // go on the worker too.
    co_return co_await runOnWorker([text = std::move(text), body = std::move(response.body)]() mutable {
        ImageResponse parsed = ImageResponse::fromJson(detail::parseJsonObject(text));
        text = QString();
        body = QByteArray();
        return parsed;
    });
}

} // namespace orv
