#include "services/generation/api_service.h"

#include "models/api_exception.h"
#include "platform/async.h"
#include "platform/timings.h"
#include "services/generation/api_service_detail.h"

namespace orv {

QCoro::Task<ChatCompletionResponse> ApiService::chatCompletion(Json messages, QString model,
                                                               std::optional<int> maxTokens)
{
    const ApiConfig config = m_llmConfig;
    HttpClient &http = *m_http;

    Json body = Json::object();
    body["model"] = toStd(model);
    body["messages"] = std::move(messages);
    body["temperature"] = 0.7;
    if (maxTokens)
        body["max_tokens"] = *maxTokens;

    HttpRequest request;
    request.method = "POST";
    request.url = detail::joinUrl(config.baseUrl, QStringLiteral("/chat/completions"));
    request.headers = config.getHeaders();
    request.body = dumpJson(body);
    request.idleTimeout = timings().replyStall;
    HttpResponse response;
    try {
        response = co_await http.send(std::move(request));
    } catch (const TimeoutError &) {
        throw ApiException(QStringLiteral("聊天补全请求超时：服务器长时间没有响应，请稍后重试"), 408);
    }

    if (response.status != 200) {
        const QString message = QStringLiteral("聊天补全失败: %1").arg(response.status);
        throw ApiException::refused(message, response.status, co_await detail::replyText(response));
    }
    co_return co_await runOnWorker(
        [response] { return ChatCompletionResponse::fromJson(detail::parseJsonObject(response.text())); });
}

} // namespace orv
