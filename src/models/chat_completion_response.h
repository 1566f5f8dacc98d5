#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

// Reply records read leniently and strictly: absent or null gives the default, another type throws TypeError.
struct Message {
    QString content;
    // The model's refusal, sent in place of the content.
    std::optional<QString> refusal;
    static Message fromJson(const Json &json);
};

struct Choice {
    Message message;
    std::optional<QString> finishReason;
    static Choice fromJson(const Json &json);
};

struct ChatCompletionResponse {
    QString id;
    QList<Choice> choices;

    static ChatCompletionResponse fromJson(const Json &json);
    // The answer: the first choice's content. ApiException (status 200) when there is no choice,
    // when the model refused (its refusal's text kept) or when the content is empty.
    const QString &firstContent() const;
    // The answer stopped at the model's output limit (finish_reason "length"): it is not whole.
    bool wasCut() const;
};

// Why a kept answer is not whole, as each road says it: "模型的回答达到了输出长度上限，被截断了".
QString cutAnswerCause();
// What a road says of an answer it kept although it was cut: what was made ("剧本已生成"), then
// that it was cut and can be asked again.
QString cutAnswerText(const QString &made);

} // namespace orv
