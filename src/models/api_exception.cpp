/*
 * Carries a failed request in two wordings: toString for logs, with the raw message and status,
 * and plainText for the user, built from headline, cause and the service's words.
 */
#include "models/api_exception.h"

namespace orv {

ApiException::ApiException(QString message, std::optional<int> statusCode, ServiceCause cause, QString serviceMessage,
                           QString headline)
    : m_message(std::move(message)), m_statusCode(statusCode), m_cause(cause),
      m_serviceMessage(std::move(serviceMessage)), m_headline(std::move(headline))
{
}

ApiException ApiException::refused(QString message, int status, const QString &body, QString headline)
{
    ServiceWords words = serviceWordsOf(body);
    // Reads the code before the next line moves the message out of the same words.
    const ServiceCause cause = serviceCauseOf(status, words.code);
    return ApiException(std::move(message), status, cause, std::move(words.message), std::move(headline));
}

QString ApiException::toString() const
{
    QString text = QStringLiteral("ApiException: ") + m_message;
    if (m_statusCode)
        text += QStringLiteral(" (Status: %1)").arg(*m_statusCode);
    return text;
}

QString ApiException::plainText() const
{
    // Without a headline the message leads the text, so it is never left without an opening.
    const QString &headline = m_headline.isEmpty() ? m_message : m_headline;
    return serviceFailureText(headline, m_cause, m_serviceMessage);
}

} // namespace orv
