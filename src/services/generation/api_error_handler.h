#pragma once

#include "services/generation/app_exception.h"

#include <QString>

#include <exception>
#include <optional>

namespace orv {

struct HttpResponse;

// Turns failures of provider operations into AppException values and Chinese user messages.
// Stateless: every operation is a pure function, apart from logError's console lines.
class ApiErrorHandler {
public:
    ApiErrorHandler() = delete;

    static AppException createException(const std::exception_ptr &error, std::optional<QString> trace);
    // A refused HTTP reply given as its status and text form.
    static AppException createException(int status, QString reply, std::optional<QString> trace);
    static AppException createException(const HttpResponse &reply, std::optional<QString> trace);

    static QString handle(const std::exception_ptr &error);
    // An error that is itself a text.
    static QString handle(const QString &text) { return _handleStringError(text); }
    static QString handle(const HttpResponse &reply) { return _handleHttpResponse(reply); }

    static QString _handleStringError(const QString &text);
    static QString _handleHttpResponse(int status);
    static QString _handleHttpResponse(const HttpResponse &reply);

    // Text form of a reply as an AppException keeps it: status and body, never headers.
    static QString describeResponse(const HttpResponse &reply);

    // Prints the error block for a failure of `operationName`.
    static void logError(const std::exception_ptr &error, const QString &operationName, const QString &trace);
};

} // namespace orv
