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

void printReplyBody(const QString &prefix, const QString &body)
{
    if (body.size() <= kPrintedBodyChars) {
        console::print(prefix + body);
        return;
    }
    qsizetype head = kPrintedBodyChars;
    // Never half a character.
    if (body.at(head - 1).isHighSurrogate())
        --head;
    console::print(prefix + body.left(head) + QStringLiteral("…（共 %1 字符）").arg(body.size()));
}

} // namespace detail

QCoro::Task<Json> parseJsonInBackground(QString body)
{
    co_return co_await runOnWorker([body = std::move(body)] { return detail::parseJsonObject(body); });
}

} // namespace orv
