#include "models/api_exception.h"

namespace orv {

QString ApiException::toString() const
{
    QString text = QStringLiteral("ApiException: ") + m_message;
    if (m_statusCode)
        text += QStringLiteral(" (Status: %1)").arg(*m_statusCode);
    return text;
}

} // namespace orv
