#include "services/generation/api_service.h"

#include "models/api_exception.h"
#include "models/media_reference.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/timings.h"
#include "services/generation/api_service_detail.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace orv {

namespace {

// What the reply scan found; built on a worker so megabytes of base64 never cross the loop as JSON.
struct GeminiScan {
    enum Kind { None, InlineData, Ready } kind = None;
    QString mimeType;
    QString data;  // InlineData: the base64 text
    QString image; // Ready: an address or a finished data URI
    std::exception_ptr error;
    // None: what the model said instead of an image, and whether the service blocked the request.
    QString said;
    bool blocked = false;
};

// A block of the prompt ("promptFeedback"), or a candidate that ended for its content.
bool isBlocked(const Json &json)
{
    if (textMember(json.value("promptFeedback", Json::object()), "blockReason"))
        return true;
    const Json candidates = json.value("candidates", Json::array());
    if (!candidates.is_array() || candidates.empty())
        return false;
    const QString reason = textMember(candidates[0], "finishReason").value_or(QString());
    return reason.contains(QLatin1String("SAFETY")) || reason == QLatin1String("PROHIBITED_CONTENT") ||
           reason == QLatin1String("BLOCKLIST") || reason == QLatin1String("SPII");
}

// The text parts of the first candidate: a model that draws nothing says why there.
QString saidText(const Json &json)
{
    const Json candidates = json.value("candidates", Json::array());
    if (!candidates.is_array() || candidates.empty() || !candidates[0].is_object())
        return {};
    const Json parts = candidates[0].value("content", Json::object()).value("parts", Json::array());
    QStringList texts;
    for (const Json &part : parts) {
        if (std::optional<QString> text = textMember(part, "text"))
            texts.append(text->trimmed());
    }
    return texts.join(u' ').trimmed();
}

bool isImageMimeType(const QString &type)
{
    static const QRegularExpression pattern(QStringLiteral("^image/[A-Za-z0-9.+-]+$"));
    return pattern.match(type).hasMatch();
}

GeminiScan scanReply(const Json &json)
{
    GeminiScan out;
    if (const Json *candidates = readArray(json, "candidates"); candidates && !candidates->empty()) {
        const Json *content = readObject((*candidates)[0], "content");
        if (!content)
            throw TypeError(QStringLiteral("the first candidate has no 'content'"));
        if (const Json *parts = readArray(*content, "parts")) {
            for (const Json &part : *parts) {
                if (const Json *inlineData = readObject(part, "inlineData")) {
                    if (auto data = readOptString(*inlineData, "data")) {
                        const QString type =
                            readOptString(*inlineData, "mimeType").value_or(QStringLiteral("image/png"));
                        // Only an image type makes a usable "data:image/" URI.
                        if (!isImageMimeType(type))
                            continue;
                        out.kind = GeminiScan::InlineData;
                        out.mimeType = type;
                        out.data = std::move(*data);
                        return out;
                    }
                }
                if (const Json *fileData = readObject(part, "fileData")) {
                    if (auto uri = readOptString(*fileData, "fileUri"); uri && isUsableReplyAddress(*uri)) {
                        out.kind = GeminiScan::Ready;
                        out.image = std::move(*uri);
                        return out;
                    }
                }
            }
        }
    }
    if (auto url = readOptString(json, "url"); url && isUsableReplyAddress(*url)) {
        out.kind = GeminiScan::Ready;
        out.image = std::move(*url);
        return out;
    }
    if (const Json *data = readArray(json, "data"); data && !data->empty()) {
        const ImageData first = ImageData::fromJson((*data)[0]);
        if (first.url) {
            out.kind = GeminiScan::Ready;
            out.image = *first.url;
        } else if (first.b64Json) {
            out.kind = GeminiScan::Ready;
            out.image = QStringLiteral("data:image/png;base64,") + *first.b64Json;
        }
    }
    if (out.kind == GeminiScan::None) {
        out.said = saidText(json);
        out.blocked = isBlocked(json);
    }
    return out;
}

QString orientationSentence(const QString &ratio)
{
    if (ratio == QLatin1String("9:16"))
        return QStringLiteral(" The image MUST be in VERTICAL/PORTRAIT orientation (9:16 aspect ratio, taller than "
                              "wide, height > width).");
    if (ratio == QLatin1String("16:9"))
        return QStringLiteral(" The image MUST be in HORIZONTAL/LANDSCAPE orientation (16:9 aspect ratio, wider than "
                              "tall, width > height).");
    if (ratio == QLatin1String("1:1"))
        return QStringLiteral(" The image MUST be SQUARE (1:1 aspect ratio, equal width and height).");
    return QStringLiteral(" The image aspect ratio must be ") + ratio + QStringLiteral(".");
}

QString mimeTypeForPath(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    return QStringLiteral("image/webp");
}

// Length in UTF-16 code units of a UTF-8 text, without building the string.
qsizetype utf16Length(const QByteArray &utf8)
{
    qsizetype count = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            count += (byte >= 0xF0) ? 2 : 1;
    }
    return count;
}

} // namespace

QString ApiService::geminiImageEndpoint(const QString &model)
{
    return QStringLiteral("/v1beta/models/") + pathSegment(model) + QStringLiteral(":generateContent");
}

GeminiImageSize ApiService::geminiImageSize(int width, int height)
{
    QString ratio;
    if (width == 1024 && height == 1024)
        ratio = QStringLiteral("1:1");
    else if (width == 1792 && height == 1024)
        ratio = QStringLiteral("16:9");
    else if (width == 1024 && height == 1792)
        ratio = QStringLiteral("9:16");
    else if (width == height)
        ratio = QStringLiteral("1:1");
    else {
        const bool landscape = width > height;
        const double r = landscape ? double(width) / double(height) : double(height) / double(width);
        const char *names[3] = {landscape ? "16:9" : "9:16", landscape ? "3:2" : "2:3", landscape ? "4:3" : "3:4"};
        int pick;
        if (std::abs(r - 16.0 / 9.0) < 0.05)
            pick = 0;
        else if (std::abs(r - 1.5) < 0.05)
            pick = 1;
        else if (std::abs(r - 4.0 / 3.0) < 0.05)
            pick = 2;
        else if (r > 1.5)
            pick = 0;
        else if (r > 1.3)
            pick = 1;
        else
            pick = 2;
        ratio = QString::fromLatin1(names[pick]);
    }
    const int longest = std::max(width, height);
    const QString tier = longest < 2000   ? QStringLiteral("1K")
                         : longest < 3000 ? QStringLiteral("2K")
                                          : QStringLiteral("4K");
    return {ratio, tier};
}

QCoro::Task<ImageGenerateResponse> ApiService::generateGeminiImage(QString prompt, QString model, int width, int height,
                                                                   std::optional<QStringList> referenceImages)
{
    const ApiConfig config = m_imageConfig;
    HttpClient &http = *m_http;
    // Reading the references and encoding the body wait on workers and pauses; the transport may
    // end meanwhile.
    const QPointer<HttpClient> transport(m_http);
    const Timings &t = timings();

    QString base = config.baseUrl;
    if (base.endsWith(QLatin1String("/v1")))
        base.chop(3);
    const QString url = base + geminiImageEndpoint(model);

    const GeminiImageSize size = geminiImageSize(width, height);
    console::print(QStringLiteral("=== 尺寸转换 ==="));
    console::print(QStringLiteral("输入: %1x%2").arg(width).arg(height));
    console::print(QStringLiteral("宽高比: ") + size.aspectRatio);
    console::print(QStringLiteral("分辨率: ") + size.imageSize);
    console::print(QStringLiteral("方向: ") + (width > height   ? QStringLiteral("横屏")
                                               : height > width ? QStringLiteral("竖屏")
                                                                : QStringLiteral("正方形")));

    Json parts = Json::array();
    const bool withReferences = referenceImages && !referenceImages->isEmpty();
    if (withReferences) {
        console::print(QStringLiteral("开始处理 %1 张参考图...").arg(referenceImages->size()));
        int added = 0;
        for (const QString &reference : *referenceImages) {
            try {
                QString mimeType;
                std::string data;
                if (reference.startsWith(QLatin1String("data:image/"))) {
                    const qsizetype marker = reference.indexOf(QLatin1String("base64,"));
                    if (marker < 0) {
                        console::print(QStringLiteral("跳过无效的Base64参考图"));
                        continue;
                    }
                    static const QRegularExpression subtype(QStringLiteral("data:image/([^;]+)"));
                    const auto match = subtype.match(reference);
                    mimeType =
                        match.hasMatch() ? QStringLiteral("image/") + match.captured(1) : QStringLiteral("image/png");
                    data = co_await runOnWorker([reference, marker] { return toStd(reference.mid(marker + 7)); });
                } else {
                    if (!QFile::exists(reference)) {
                        console::print(QStringLiteral("参考图文件不存在: ") + reference);
                        continue;
                    }
                    const QByteArray bytes = co_await runOnWorker([reference] {
                        QFile file(reference);
                        if (!file.open(QIODevice::ReadOnly))
                            throw IoError(
                                QStringLiteral("Cannot open file: %1 (%2)").arg(reference, file.errorString()));
                        return file.readAll();
                    });
                    console::print(QStringLiteral("参考图大小: %1 bytes").arg(bytes.size()));
                    if (bytes.size() > 5242880) {
                        console::print(QStringLiteral("警告：参考图较大 (%1 MB)，可能影响性能")
                                           .arg(double(bytes.size()) / 1024.0 / 1024.0, 0, 'f', 2));
                    }
                    mimeType = mimeTypeForPath(reference);
                    co_await delay(t.geminiPauseBeforeEncode);
                    data = co_await runOnWorker([bytes] { return bytes.toBase64().toStdString(); });
                }
                Json part;
                part["inlineData"]["mimeType"] = toStd(mimeType);
                part["inlineData"]["data"] = std::move(data);
                parts.push_back(std::move(part));
                ++added;
                console::print(QStringLiteral("成功添加参考图"));
            } catch (...) {
                console::printCaughtDetailed(QStringLiteral("处理参考图失败"), std::current_exception());
            }
            co_await delay(t.geminiPauseAfterImage);
        }
        console::print(QStringLiteral("参考图处理完成，共 %1 张").arg(added));
    }

    const QString lead = withReferences
                             ? QStringLiteral("Based on the reference image(s) provided above, generate an image.")
                             : QStringLiteral("Generate an image.");
    parts.push_back({{"text", toStd(lead + orientationSentence(size.aspectRatio) + QStringLiteral(" ") + prompt)}});

    Json body = Json::object();
    body["contents"] = Json::array({{{"parts", std::move(parts)}}});
    body["generationConfig"] = {
        {"responseModalities", Json::array({"IMAGE", "TEXT"})},
        {"imageGenerationConfig",
         {{"aspectRatio", toStd(size.aspectRatio)}, {"imageSize", toStd(size.imageSize)}, {"numberOfImages", 1}}},
    };

    console::print(QStringLiteral("=== Gemini 图片生成请求 ==="));
    console::print(QStringLiteral("URL: ") + HttpClient::redactUrl(url));
    console::print(QStringLiteral("Model: ") + model);
    console::print(QStringLiteral("Prompt: ") + prompt);
    console::print(QStringLiteral("Body parts count: %1").arg(body["contents"][0]["parts"].size()));
    co_await delay(t.geminiPauseAroundBody);
    console::print(QStringLiteral("开始JSON编码请求体..."));
    auto encoded = co_await runOnWorker([body = std::move(body)] {
        QByteArray text = dumpJson(body);
        const qsizetype length = utf16Length(text);
        return std::pair{text, length};
    });
    console::print(QStringLiteral("JSON编码完成，大小: %1 字符").arg(encoded.second));
    co_await delay(t.geminiPauseAroundBody);
    console::print(QStringLiteral("发送HTTP请求..."));

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = config.getHeaders();
    request.body = std::move(encoded.first);
    request.totalTimeout = scaledTimeout(std::chrono::seconds(300));

    std::exception_ptr sendError;
    HttpResponse response;
    ORV_GUARD(transport, {});
    try {
        response = co_await http.send(std::move(request));
    } catch (const TimeoutError &) {
        sendError = std::make_exception_ptr(ApiException(QStringLiteral("图片生成请求超时（5分钟）"), 408));
    } catch (...) {
        sendError = std::current_exception();
    }
    if (sendError) {
        console::printCaughtDetailed(QStringLiteral("图片生成请求失败"), sendError);
        try {
            std::rethrow_exception(sendError);
        } catch (const ApiException &) {
            throw;
        } catch (...) {
            throw ApiException(QStringLiteral("图片生成请求失败: ") + errorText(sendError), 0);
        }
    }

    const QString text = co_await detail::replyText(response);
    console::print(QStringLiteral("收到响应: %1").arg(response.status));
    console::print(QStringLiteral("响应体大小: %1 字符").arg(text.size()));

    if (response.status >= 500) {
        throw ApiException::refused(QStringLiteral("服务器错误 (%1): ").arg(response.status) +
                                        (text.isEmpty() ? QStringLiteral("服务器暂时不可用，请稍后重试") : text),
                                    response.status, text, QStringLiteral("图片生成失败: %1").arg(response.status));
    }
    if (text.isEmpty())
        throw ApiException(QStringLiteral("服务器返回空响应"), response.status);
    if (response.status != 200)
        throw ApiException::refused(QStringLiteral("Gemini 图片生成失败: %1\n响应: ").arg(response.status) + text,
                                    response.status, text, QStringLiteral("图片生成失败: %1").arg(response.status));

    console::print(QStringLiteral("开始解析JSON响应..."));
    GeminiScan scan = co_await runOnWorker([text] {
        const Json json = detail::parseJsonObject(text);
        GeminiScan found;
        try {
            found = scanReply(json);
        } catch (...) {
            found.error = std::current_exception();
        }
        return found;
    });
    console::print(QStringLiteral("JSON解析完成"));

    std::exception_ptr readError = scan.error;
    if (!readError && scan.kind == GeminiScan::None) {
        readError = std::make_exception_ptr(
            ApiException(QStringLiteral("Gemini 图片生成失败：未找到有效的图片数据\n响应: ") + text, 200,
                         scan.blocked ? ServiceCause::refusedContent : ServiceCause::badAnswer,
                         serviceWordsOf(scan.said).message, QStringLiteral("图片生成失败：服务没有返回图片")));
    }
    if (readError) {
        console::printCaughtDetailed(QStringLiteral("Gemini 图片生成响应解析失败"), readError);
        try {
            std::rethrow_exception(readError);
        } catch (const ApiException &) {
            throw;
        } catch (...) {
            throw ApiException(QStringLiteral("Gemini 图片生成响应解析失败: ") + errorText(readError) +
                                   QStringLiteral("\n响应: ") + text,
                               200);
        }
    }
    if (scan.kind == GeminiScan::Ready)
        co_return ImageGenerateResponse{std::move(scan.image)};

    console::print(QStringLiteral("Base64数据大小: %1 字符").arg(scan.data.size()));
    co_await delay(t.geminiPauseAfterImage);
    QString uri = co_await runOnWorker([mimeType = scan.mimeType, data = std::move(scan.data)] {
        return QStringLiteral("data:") + mimeType + QStringLiteral(";base64,") + data;
    });
    console::print(QStringLiteral("图片数据URI构建完成，总大小: %1 字符").arg(uri.size()));
    co_return ImageGenerateResponse{std::move(uri)};
}

} // namespace orv
