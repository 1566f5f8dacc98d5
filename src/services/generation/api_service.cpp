#include "services/generation/api_service.h"

#include "platform/async.h"
#include "platform/console.h"
#include "services/generation/api_service_detail.h"

namespace orv {

ApiService::ApiService(ApiConfig llmConfig, ApiConfig imageConfig, ApiConfig videoConfig, ApiTransport transport)
    : m_llmConfig(std::move(llmConfig)), m_imageConfig(std::move(imageConfig)), m_videoConfig(std::move(videoConfig)),
      m_http(&transport.http), m_providers(&transport.providers)
{
}

namespace detail {

Json parseJsonObject(const QString &body)
{
    try {
        Json json = parseJson(body.toUtf8());
        requireObject(json, "reply");
        return json;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        console::printCaughtDetailed(QStringLiteral("JSON 解析失败"), error);
        throw Exception(QStringLiteral("JSON 解析失败: ") + errorText(error) + QStringLiteral("\nJSON 内容: ") +
                        body.left(200) + QStringLiteral("..."));
    }
}

QCoro::Task<QString> replyText(HttpResponse response)
{
    co_return co_await runOnWorker([response = std::move(response)] { return response.text(); });
}

QCoro::Task<QString> replyUtf8Text(HttpResponse response)
{
    co_return co_await runOnWorker([response = std::move(response)] { return response.utf8Text(); });
}

QCoro::Task<> printOnWorker(QString prefix, QString text)
{
    co_await runOnWorker([prefix = std::move(prefix), text = std::move(text)] { console::print(prefix + text); });
}

} // namespace detail

QCoro::Task<Json> parseJsonInBackground(QString body)
{
    co_return co_await runOnWorker([body = std::move(body)] { return detail::parseJsonObject(body); });
}

} // namespace orv
