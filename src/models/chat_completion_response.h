#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

namespace orv {

// Reply records read leniently and strictly: absent or null gives the default, another type throws TypeError.
struct Message {
    QString content;
    static Message fromJson(const Json &json);
};

struct Choice {
    Message message;
    static Choice fromJson(const Json &json);
};

struct ChatCompletionResponse {
    QString id;
    QList<Choice> choices;

    static ChatCompletionResponse fromJson(const Json &json);
    // The answer: the first choice's content. ApiException (status 200) when there is no choice.
    const QString &firstContent() const;
};

} // namespace orv
