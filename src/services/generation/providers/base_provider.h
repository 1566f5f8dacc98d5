#pragma once

#include "platform/errors.h"
#include "platform/json.h"
#include "services/generation/api_error_handler.h"
#include "services/generation/app_exception.h"

#include <QCoroTask>
#include <QString>

#include <exception>

namespace orv {

struct HttpResponse;

// A provider of the character operations for one service; every failure leaves as AppException.
class BaseApiProvider {
public:
    virtual ~BaseApiProvider() = default;

    virtual QString providerName() const = 0;
    virtual QString baseUrl() const = 0;
    // Registers the clip at `url` as a character; gives the service's reply object.
    virtual QCoro::Task<Json> createCharacter(QString url) = 0;
    // Uploads a local clip and gives its public address.
    virtual QCoro::Task<QString> uploadVideoToOss(QString filePath) = 0;

    // Runs `operation`; a failure that is not yet an AppException is logged and mapped to one.
    template <typename T> static QCoro::Task<T> safeApiCall(QCoro::Task<T> operation, QString operationName);

    // Status 200 passes; any other prints the status and throws AppException::server.
    static void checkHttpResponse(const HttpResponse &response, const QString &operationName);

private:
    [[noreturn]] static void rethrowAsAppException(std::exception_ptr failure, const QString &operationName);
};

template <typename T> QCoro::Task<T> BaseApiProvider::safeApiCall(QCoro::Task<T> operation, QString operationName)
{
    std::exception_ptr failure;
    try {
        co_return co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsAppException(failure, operationName);
}

} // namespace orv
