/*
 * Turns a failed service reply into text for the user. serviceWordsOf pulls a message and a code
 * out of the body, serviceCauseOf picks a cause from that code and the HTTP status, and
 * serviceFailureText joins a headline, the cause's advice and the service's message. The steps
 * share no state, and each copes with empty input from the one before.
 */
#include "models/service_failure.h"

#include "platform/json.h"

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// A service's own message can be long (a stack, a policy text); a label keeps this much of it.
constexpr qsizetype kServiceMessageChars = 600;

QString cut(QString text)
{
    text = text.trimmed();
    // The ellipsis comes on top of the limit, so a cut text has 601 characters.
    if (text.size() > kServiceMessageChars)
        text = text.left(kServiceMessageChars) + u'…';
    return text;
}

QString textOf(const Json &obj, std::string_view key)
{
    if (std::optional<QString> text = textMember(obj, key))
        return *text;
    // Some codes are numbers: {"code": 1302} gives "1302". Values that are neither text nor number
    // give the empty text.
    if (obj.is_object() && obj.contains(key) && obj.at(key).is_number())
        return QString::fromUtf8(dumpJson(obj.at(key)));
    return {};
}

bool has(const QString &code, std::initializer_list<const char *> pieces)
{
    for (const char *piece : pieces) {
        // Matches part of a code in any letter case, so "billing" also finds "BILLING_LIMIT".
        if (code.contains(QLatin1String(piece), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

ServiceWords serviceWordsOf(const QString &body)
{
    const QString trimmed = body.trimmed();
    // A body that starts with "<" is markup, such as a proxy's HTML error page, and would be no
    // use in a label.
    if (trimmed.isEmpty() || trimmed.startsWith(u'<'))
        return {};
    Json json;
    try {
        json = parseJson(trimmed.toUtf8());
    } catch (const Error &) {
        // A body that is not JSON is taken as the message itself, without a code.
        return {cut(trimmed), {}};
    }
    if (!json.is_object())
        return {};
    ServiceWords words;
    // The error member may be an object with its own message and code, or just a text. The outer
    // members are asked only for what it leaves empty.
    const Json *error = json.contains("error") ? &json.at("error") : nullptr;
    if (error && error->is_object()) {
        words.message = textOf(*error, "message");
        words.code = textOf(*error, "code");
        // The type stands in for a missing code, so {"error": {"type": "insufficient_quota"}}
        // still leads to the balance cause.
        if (words.code.isEmpty())
            words.code = textOf(*error, "type");
    } else if (error && error->is_string()) {
        words.message = toQ(error->get<std::string>());
    }
    if (words.message.isEmpty())
        words.message = textOf(json, "message");
    if (words.message.isEmpty())
        words.message = textOf(json, "detail");
    if (words.code.isEmpty())
        words.code = textOf(json, "code");
    words.message = cut(words.message);
    return words;
}

ServiceCause serviceCauseOf(int status, const QString &code)
{
    // Codes are tested before the status because they say more: a 429 with "insufficient_quota"
    // means an empty account, where waiting would not help, while a bare 429 means rate.
    if (has(code, {"insufficient_quota", "insufficient_balance", "billing", "balance", "quota_exceeded"}))
        return ServiceCause::balance;
    if (has(code, {"invalid_api_key", "invalid_key", "unauthorized"}))
        return ServiceCause::key;
    if (has(code, {"content_policy", "content_filter", "moderation", "safety", "sensitive"}))
        return ServiceCause::refusedContent;
    if (has(code, {"rate_limit"}))
        return ServiceCause::rate;
    switch (status) {
    case 401:
    case 403:
        return ServiceCause::key;
    case 402:
        return ServiceCause::balance;
    case 429:
        return ServiceCause::rate;
    default:
        break;
    }
    // 503 gives serviceDown, while 404 or 400 without a telling code stays unknown.
    return status >= 500 ? ServiceCause::serviceDown : ServiceCause::unknown;
}

QString serviceCauseText(ServiceCause cause)
{
    switch (cause) {
    case ServiceCause::key:
        return u"API Key 无效、已过期或没有权限，请在设置中检查 API Key"_s;
    case ServiceCause::balance:
        return u"账户余额不足或额度已用完，请充值后重试"_s;
    case ServiceCause::rate:
        return u"请求过于频繁或超出速率限制，请稍等片刻再试"_s;
    case ServiceCause::serviceDown:
        return u"服务暂时出错或不可用，请稍后重试"_s;
    case ServiceCause::refusedContent:
        return u"内容被服务拒绝，请修改描述后重试"_s;
    case ServiceCause::badAnswer:
        return u"服务的回答无法使用，请重试"_s;
    case ServiceCause::unknown:
        break;
    }
    // Unknown has no advice, and serviceFailureText then leaves that part out.
    return {};
}

QString serviceFailureText(const QString &headline, ServiceCause cause, const QString &serviceMessage)
{
    QString text = headline;
    const QString why = serviceCauseText(cause);
    // Each part brings its own leading punctuation, so with no cause and no message the headline
    // stands alone.
    if (!why.isEmpty())
        text += u"，"_s + why;
    if (!serviceMessage.isEmpty())
        text += u"。服务返回: "_s + serviceMessage;
    return text;
}

} // namespace orv
