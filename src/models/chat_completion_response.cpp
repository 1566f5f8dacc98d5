#include "models/chat_completion_response.h"

#include "models/api_exception.h"

namespace orv {

Message Message::fromJson(const Json &json)
{
    requireObject(json, "message");
    readString(json, "role");
    return {readString(json, "content")};
}

Choice Choice::fromJson(const Json &json)
{
    requireObject(json, "choice");
    readInt(json, "index");
    const Json *message = readObject(json, "message");
    readOptString(json, "finish_reason");
    return {message ? Message::fromJson(*message) : Message{}};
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

const QString &ChatCompletionResponse::firstContent() const
{
    if (choices.isEmpty())
        throw ApiException(QStringLiteral("聊天补全失败: 回复中没有任何结果"), 200);
    return choices.first().message.content;
}

} // namespace orv
