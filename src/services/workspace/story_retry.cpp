#include "services/workspace/story_retry.h"

#include "models/api_exception.h"
#include "platform/errors.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace orv::workspace {

namespace {

struct ApiFailure {
    QString message;
    std::optional<int> status;
};

std::optional<ApiFailure> apiFailure(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return ApiFailure{e.message(), e.statusCode()};
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

bool storyRetries(const std::exception_ptr &failure, int attempt)
{
    const auto api = apiFailure(failure);
    return api && api->status == 503 && attempt < kStoryAttempts;
}

std::chrono::milliseconds storyRetryDelay(int attempt, std::chrono::milliseconds base)
{
    return base * attempt;
}

QString storyRetryMessage(int attempt)
{
    return u"服务器暂时不可用，正在重试... (%1/%2)"_s.arg(attempt).arg(kStoryAttempts);
}

QString storyFailureMessage(const std::exception_ptr &failure)
{
    const auto api = apiFailure(failure);
    if (!api)
        return u"生成失败: "_s + errorText(failure);
    switch (api->status.value_or(0)) {
    case 503:
        return u"服务器暂时不可用 (503)，请稍后重试或检查网络连接"_s;
    case 401:
        return u"API 密钥无效，请检查设置中的 API Key"_s;
    case 429:
        return u"请求过于频繁，请稍后再试"_s;
    default:
        break;
    }
    QString text = u"生成失败: "_s + api->message;
    if (api->status)
        text += u" (状态码: "_s + QString::number(*api->status) + u")"_s;
    return text;
}

} // namespace orv::workspace
