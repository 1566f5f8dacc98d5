/*
 * Turns an HTTP reply other than 200, or an exception of another type, into an AppException that
 * carries the status or the trace.
 */
#include "services/generation/providers/base_provider.h"

#include "platform/console.h"
#include "services/base/http_client.h"

namespace orv {

void BaseApiProvider::checkHttpResponse(const HttpResponse &response, const QString &operationName)
{
    if (response.status == 200)
        return;
    console::print(QStringLiteral("❌ [") + operationName + QStringLiteral("] HTTP 错误: ") +
                   QString::number(response.status));
    ServiceWords words = serviceWordsOf(response.text());
    ServiceCause cause = serviceCauseOf(response.status, words.code);
    // The status's own message names a refused key, a rate or a service that is down already.
    if (cause != ServiceCause::balance && cause != ServiceCause::refusedContent)
        cause = ServiceCause::unknown;
    throw AppException::server(response.status, ApiErrorHandler::describeResponse(response))
        .withServiceWords(cause, std::move(words.message));
}

// Rethrows `failure` only to learn its type. An AppException, such as one from
// checkHttpResponse(), leaves through the bare throw unchanged and is not logged or wrapped again;
// everything else falls through the second catch to be logged and mapped below.
void BaseApiProvider::rethrowAsAppException(std::exception_ptr failure, const QString &operationName)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppException &) {
        throw;
    } catch (...) {
    }
    QString trace = errorTrace(failure);
    if (trace.isEmpty())
        trace = currentTrace();
    ApiErrorHandler::logError(failure, operationName, trace);
    throw ApiErrorHandler::createException(failure, trace);
}

} // namespace orv
