#pragma once

#include "models/service_failure.h"
#include "platform/errors.h"

#include <QString>

#include <exception>
#include <optional>

namespace orv {

// A failure of the provider layer, carrying the Chinese message shown to the user.
class AppException : public Error {
public:
    AppException(QString message, std::optional<int> statusCode, std::exception_ptr underlyingError,
                 QString underlyingText, std::optional<QString> stackTrace);

    static AppException network(std::exception_ptr error, std::optional<QString> trace = std::nullopt);
    static AppException timeout(std::exception_ptr error, std::optional<QString> trace = std::nullopt);
    static AppException parse(std::exception_ptr error, std::optional<QString> trace = std::nullopt);
    static AppException unknown(QString message, std::exception_ptr error, std::optional<QString> trace = std::nullopt);
    // `reply` is the text form of the HTTP reply that was refused.
    static AppException server(int statusCode, QString reply, std::optional<QString> message = std::nullopt,
                               std::optional<QString> stackTrace = std::nullopt);

    // The message a refused status gets when the caller gives none.
    static QString defaultServerMessage(int statusCode);

    const QString &message() const { return m_message; }
    std::optional<int> statusCode() const { return m_statusCode; }
    // The wrapped failure, when there was one (a refused reply has none).
    std::exception_ptr underlyingError() const { return m_underlying; }
    // Text form of the wrapped failure or reply; "null" when there is neither.
    const QString &underlyingText() const { return m_underlyingText; }
    const std::optional<QString> &stackTrace() const { return m_stackTrace; }
    // What the service said of a refused reply, and a cause the message does not name yet (a spent
    // balance, refused content): both follow the message in what a user reads.
    AppException withServiceWords(ServiceCause cause, QString serviceMessage) &&;

    QString toString() const override;
    QString plainText() const override;

private:
    QString m_message;
    std::optional<int> m_statusCode;
    std::exception_ptr m_underlying;
    QString m_underlyingText;
    std::optional<QString> m_stackTrace;
    ServiceCause m_cause = ServiceCause::unknown;
    QString m_serviceMessage;
};

} // namespace orv
