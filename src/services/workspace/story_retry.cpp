/*
 * Decides from a failure's status whether a request is tried again, how long to wait first and
 * which text the user sees. storyRetries() and storyFailureMessage() both look into the exception
 * through apiFailure(); the functions keep no state, so the caller counts the attempts.
 */
#include "services/workspace/story_retry.h"

#include "models/api_exception.h"
#include "models/service_failure.h"
#include "platform/errors.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace orv::workspace {

namespace {

struct ApiFailure {
    std::optional<int> status;
    QString serviceMessage;
};

std::optional<ApiFailure> apiFailure(const std::exception_ptr &failure)
{
    // Checked first because rethrowing a null exception_ptr is undefined behaviour.
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return ApiFailure{e.statusCode(), e.serviceMessage()};
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

bool storyRetries(const std::exception_ptr &failure, int attempt)
{
    const auto api = apiFailure(failure);
    // With three attempts, a 503 on attempt 1 or 2 is retried and on attempt 3 is not. An empty
    // status never equals 503.
    return api && api->status == 503 && attempt < kStoryAttempts;
}

std::chrono::milliseconds storyRetryDelay(int attempt, std::chrono::milliseconds base)
{
    // Grows linearly: a base of 2 s waits 2 s after attempt 1 and 4 s after attempt 2.
    return base * attempt;
}

QString storyRetryMessage(int attempt)
{
    return u"服务器暂时不可用，正在重试... (%1/%2)"_s.arg(attempt).arg(kStoryAttempts);
}

QString storyFailureMessage(const std::exception_ptr &failure)
{
    const auto api = apiFailure(failure);
    QString own;
    // 0 covers both a failure of another type and one without a status, and goes to the default.
    // The named cases therefore imply that api is set, which the dereference after the switch
    // relies on.
    switch (api ? api->status.value_or(0) : 0) {
    case 503:
        own = u"服务器暂时不可用 (503)，请稍后重试或检查网络连接"_s;
        break;
    case 401:
        own = u"API 密钥无效，请检查设置中的 API Key"_s;
        break;
    case 429:
        own = u"请求过于频繁，请稍后再试"_s;
        break;
    default:
        // The failure's own text names the status and its cause already.
        return u"生成失败: "_s + errorText(failure);
    }
    return serviceFailureText(own, ServiceCause::unknown, api->serviceMessage);
}

} // namespace orv::workspace
