/*
 * Creates video tasks and queries them, both under the /videos path of the video configuration.
 * createVideo posts a multipart form with an optional reference file, and getVideoTask fetches the
 * record of one task by its id. Both take the same path: send, turn a timeout into an ApiException
 * with 408, refuse any status but 200, and decode the JSON on a worker so that the event loop is
 * not held up.
 */
#include "services/generation/api_service.h"

#include "models/api_exception.h"
#include "models/media_reference.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/timings.h"
#include "services/generation/api_service_detail.h"

#include <QFileInfo>

namespace orv {

namespace {

// Gives a field as text for the log. A missing key and a JSON null both read "null", a string
// comes without its quotes, and other values come as JSON, so {"progress": 40} gives "40".
QString rawText(const Json &json, const char *key)
{
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return QStringLiteral("null");
    if (it->is_string())
        return toQ(it->get<std::string>());
    return QString::fromUtf8(dumpJson(*it));
}

} // namespace

QCoro::Task<VideoResponse> ApiService::createVideo(CreateVideoArgs args)
{
    const ApiConfig config = m_videoConfig;
    HttpClient &http = *m_http;
    const QString url = detail::joinUrl(config.baseUrl, QStringLiteral("/videos"));
    // Stays empty when no length was asked for; both uses below test args.seconds first, so the
    // empty text is neither printed nor sent.
    const QString seconds = args.seconds ? QString::number(*args.seconds) : QString();

    console::print(QStringLiteral("=== 视频生成请求 ==="));
    console::print(QStringLiteral("URL: ") + HttpClient::redactUrl(url));
    console::print(QStringLiteral("Model: ") + args.model);
    console::print(QStringLiteral("Prompt: ") + args.prompt);
    console::print(QStringLiteral("Size: ") + args.size);
    console::print(QStringLiteral("Seconds: ") + (args.seconds ? seconds : QStringLiteral("null")));
    console::print(QStringLiteral("Has Input Reference: ") +
                   (args.inputReference ? QStringLiteral("true") : QStringLiteral("false")));

    MultipartBody multipart;
    multipart.fields = {{"model", args.model}, {"prompt", args.prompt}, {"size", args.size}};
    if (args.seconds)
        multipart.fields.append({"seconds", seconds});
    if (args.inputReference) {
        // A folder is refused as well as a missing path. The part is given the path and the bare
        // file name; the contents are not read in this function.
        const QFileInfo info(*args.inputReference);
        // The length is needed for the part; a missing file fails here, before anything is sent.
        if (!info.exists() || !info.isFile())
            throw IoError(QStringLiteral("Cannot retrieve length of file, path = '%1' (No such file or directory)")
                              .arg(*args.inputReference));
        multipart.file =
            MultipartFile{"input_reference", *args.inputReference, info.fileName(), "application/octet-stream"};
    }

    // Has to run before the form is moved into the request. The reference file is not among these
    // fields, so the log shows it only as the true or false above.
    QStringList fieldTexts;
    for (const auto &[name, value] : multipart.fields)
        fieldTexts.append(QString::fromUtf8(name) + QStringLiteral(": ") + value);
    console::print(QStringLiteral("Request Fields: {") + fieldTexts.join(QStringLiteral(", ")) + QStringLiteral("}"));

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = config.getMultipartHeaders();
    request.multipart = std::move(multipart);
    // Two limits apply: one on the wait for the headers, 120 seconds before scaling, and one on
    // silence. The handler below tells them apart.
    request.headersTimeout = scaledTimeout(std::chrono::seconds(120));
    request.idleTimeout = timings().replyStall;

    HttpResponse response;
    try {
        response = co_await http.send(std::move(request));
    } catch (const TimeoutError &e) {
        // A stall gets its own message; the other kinds fall through to the one about the
        // two-minute limit.
        if (e.kind() == TimeoutError::Kind::Stall)
            throw ApiException(QStringLiteral("视频生成请求超时：服务器长时间没有响应，请检查 API 地址和网络连接"),
                               408);
        throw ApiException(QStringLiteral("视频生成请求超时（2分钟），请检查 API 地址和网络连接"), 408);
    }

    const QString text = co_await detail::replyUtf8Text(response);
    console::print(QStringLiteral("Response Status: %1").arg(response.status));
    detail::printReplyBody(QStringLiteral("Response Body: "), text);

    // The reply is appended with + after arg() has run, so a "%1" inside it stays as it is. The
    // last argument is the same message without the reply.
    if (response.status != 200)
        throw ApiException::refused(QStringLiteral("视频生成失败: %1\n响应: ").arg(response.status) + text,
                                    response.status, text, QStringLiteral("视频生成失败: %1").arg(response.status));
    co_return co_await runOnWorker([text] { return VideoResponse::fromJson(detail::parseJsonObject(text)); });
}

// Asks once and returns the state at that moment; waiting and repeating are left to the caller.
QCoro::Task<VideoDetailResponse> ApiService::getVideoTask(QString taskId)
{
    const ApiConfig config = m_videoConfig;
    HttpClient &http = *m_http;

    HttpRequest request;
    request.method = "GET";
    request.url = detail::joinUrl(config.baseUrl, QStringLiteral("/videos/") + pathSegment(taskId));
    request.headers = config.getHeaders();
    // One limit covers the whole query, 30 seconds before scaling, so a single timeout message is
    // enough.
    request.totalTimeout = scaledTimeout(std::chrono::seconds(30));

    HttpResponse response;
    try {
        response = co_await http.send(std::move(request));
    } catch (const TimeoutError &) {
        throw ApiException(QStringLiteral("视频任务查询超时"), 408);
    }
    // The text of a refused reply travels in the exception; the log line further down is not
    // reached.
    if (response.status != 200) {
        const QString message = QStringLiteral("视频任务查询失败: %1").arg(response.status);
        throw ApiException::refused(message, response.status, co_await detail::replyText(response));
    }

    const QString text = co_await detail::replyText(response);
    detail::printReplyBody(QStringLiteral("[ApiService] 视频任务查询响应: "), text);
    // Carries the worker's results back: status and progress for the log, and either record or
    // recordError, not both.
    struct Decoded {
        QString status, progress;
        std::optional<VideoDetailResponse> record;
        std::exception_ptr recordError;
    };
    // Text that cannot be parsed as an object fails outside the inner try, so it leaves the lambda
    // directly and no status line is printed.
    Decoded decoded = co_await runOnWorker([text] {
        const Json json = detail::parseJsonObject(text);
        Decoded out{rawText(json, "status"), rawText(json, "progress"), std::nullopt, nullptr};
        try {
            out.record = VideoDetailResponse::fromJson(json);
        } catch (...) {
            // Held back instead of thrown, so that the status and progress still reach the log
            // when the record cannot be built.
            out.recordError = std::current_exception();
        }
        return out;
    });
    console::print(QStringLiteral("[ApiService] 解析后的数据: status=") + decoded.status +
                   QStringLiteral(", progress=") + decoded.progress);
    // Past this check the record is certain to be set, which is what makes the dereference below
    // valid.
    if (decoded.recordError)
        std::rethrow_exception(decoded.recordError);
    co_return std::move(*decoded.record);
}

} // namespace orv
