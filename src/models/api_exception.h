#pragma once

#include "models/service_failure.h"
#include "platform/errors.h"

#include <optional>

namespace orv {

// A failed generation request: text form "ApiException: <message>[ (Status: <code>)]". What a
// user reads is the message, or for a failure whose cause is known (a refused reply, a refusal)
// what failed, the cause in the user's words and the service's own message (serviceFailureText).
class ApiException : public Error {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = {})
        : m_message(std::move(message)), m_statusCode(statusCode)
    {
    }
    // A failure of a known cause: `headline` says what failed, `serviceMessage` is the service's.
    ApiException(QString message, std::optional<int> statusCode, ServiceCause cause, QString serviceMessage,
                 QString headline = {});
    // A reply refused with `status`: `message` as the route words it (it may quote the body),
    // `headline` what the user reads first; the cause and the service's words come from the body.
    static ApiException refused(QString message, int status, const QString &body, QString headline = {});

    const QString &message() const { return m_message; }
    std::optional<int> statusCode() const { return m_statusCode; }
    ServiceCause cause() const { return m_cause; }
    const QString &serviceMessage() const { return m_serviceMessage; }
    QString toString() const override;
    QString plainText() const override;

private:
    QString m_message;
    std::optional<int> m_statusCode;
    ServiceCause m_cause = ServiceCause::unknown;
    QString m_serviceMessage;
    QString m_headline;
};

} // namespace orv
