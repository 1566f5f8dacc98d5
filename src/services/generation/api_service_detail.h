#pragma once
// Pieces the routes of ApiService share; not for other callers.

#include "platform/json.h"
#include "services/base/http_client.h"

#include <QCoroTask>
#include <QString>

namespace orv::detail {

// Decodes the text as a JSON object, on the calling thread. On failure prints it and throws
// Exception("JSON 解析失败: <error>\nJSON 内容: <first 200 characters>...").
Json parseJsonObject(const QString &body);

// The body text in the reply's charset, decoded on a worker (bodies can be megabytes).
QCoro::Task<QString> replyText(HttpResponse response);
QCoro::Task<QString> replyUtf8Text(HttpResponse response);

// Prints a reply body after the prefix: whole up to kPrintedBodyChars characters, else its start
// and its length (a drawn picture's base64 is megabytes, which would flood the console and the
// session's journal).
inline constexpr qsizetype kPrintedBodyChars = 500;
void printReplyBody(const QString &prefix, const QString &body);

// The base address followed by the path, exactly as text.
inline QString joinUrl(const QString &base, const QString &path)
{
    return base + path;
}

} // namespace orv::detail
