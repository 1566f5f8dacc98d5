/*
 * Parses a chat completion reply and picks the answer out of its first choice. Parsing checks
 * types only; whether there is a usable answer is decided in firstContent, which turns an empty,
 * refused or filtered reply into an ApiException.
 */
#include "models/chat_completion_response.h"

#include "models/api_exception.h"

namespace orv {

Message Message::fromJson(const Json &json)
{
    requireObject(json, "message");
    // The result is dropped: the call is there for its type check, as are the other bare reads
    // below.
    readString(json, "role");
    return {readString(json, "content"), readOptString(json, "refusal")};
}

Choice Choice::fromJson(const Json &json)
{
    requireObject(json, "choice");
    readInt(json, "index");
    const Json *message = readObject(json, "message");
    // A choice without a message gets an empty one, which firstContent later reports as no
    // content.
    return {message ? Message::fromJson(*message) : Message{}, readOptString(json, "finish_reason")};
}

ChatCompletionResponse ChatCompletionResponse::fromJson(const Json &json)
{
    requireObject(json, "reply");
    ChatCompletionResponse out;
    out.id = readString(json, "id");
    readString(json, "object");
    readInt(json, "created");
    readString(json, "model");
    readOptString(json, "system_fingerprint");
    if (const Json *choices = readArray(json, "choices")) {
        for (const Json &choice : *choices)
            out.choices.append(Choice::fromJson(choice));
    }
    if (const Json *usage = readObject(json, "usage")) {
        readInt(*usage, "prompt_tokens");
        readInt(*usage, "completion_tokens");
        readInt(*usage, "total_tokens");
    }
    return out;
}

// The reference points into this response, so it must not outlive it.
const QString &ChatCompletionResponse::firstContent() const
{
    if (choices.isEmpty())
        throw ApiException(QStringLiteral("聊天补全失败: 回复中没有任何结果"), 200, ServiceCause::badAnswer, {});
    const Choice &first = choices.first();
    const QString refusal = first.message.refusal.value_or(QString()).trimmed();
    // Tested before the content, so a refusal wins even when text came with it. The status is 200
    // because the failure lies in the answer, not in the HTTP exchange.
    if (!refusal.isEmpty())
        throw ApiException(QStringLiteral("聊天补全失败: 模型拒绝回答: ") + refusal, 200, ServiceCause::refusedContent,
                           refusal, QStringLiteral("聊天补全失败: 模型拒绝回答"));
    // Blank text counts as empty, but a usable answer is returned untrimmed. The filter's mark
    // matters only here: filtered text that is not blank is returned.
    if (first.message.content.trimmed().isEmpty()) {
        if (first.finishReason == QLatin1String("content_filter"))
            throw ApiException(QStringLiteral("聊天补全失败: 回答被内容过滤拦截"), 200, ServiceCause::refusedContent,
                               {});
        throw ApiException(QStringLiteral("聊天补全失败: 模型没有返回任何内容"), 200, ServiceCause::badAnswer, {});
    }
    return first.message.content;
}

QString cutAnswerCause()
{
    return QStringLiteral("模型的回答达到了输出长度上限，被截断了");
}

QString cutAnswerText(const QString &made)
{
    return made + QStringLiteral("，但") + cutAnswerCause() + QStringLiteral("，内容可能不完整，可以重新生成");
}

// Looks at the same first choice as firstContent; a reply with no choices counts as not cut.
bool ChatCompletionResponse::wasCut() const
{
    return !choices.isEmpty() && choices.first().finishReason == QLatin1String("length");
}

} // namespace orv
