#pragma once

#include "platform/errors.h"

#include <optional>

namespace orv {

// A failed generation request: text form "ApiException: <message>[ (Status: <code>)]", plain text
// the message.
class ApiException : public Error {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = {})
        : m_message(std::move(message)), m_statusCode(statusCode)
    {
    }
    const QString &message() const { return m_message; }
    std::optional<int> statusCode() const { return m_statusCode; }
    QString toString() const override;
    QString plainText() const override { return m_message; }

private:
    QString m_message;
    std::optional<int> m_statusCode;
};

} // namespace orv
