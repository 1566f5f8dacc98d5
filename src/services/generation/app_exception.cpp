/*
 * Builds the failures of the provider layer and renders them as text. The network, timeout, parse
 * and unknown factories wrap a caught exception and keep its text, while server has no exception
 * and keeps a status code and the reply instead. toString gives a labelled report that leaves out
 * the cause and the service's own words; plainText combines those two with the message.
 */
#include "services/generation/app_exception.h"

namespace orv {

namespace {
// Lets the factories accept an empty pointer: errorDetails is then not called.
QString textOf(const std::exception_ptr &error)
{
    return error ? errorDetails(error) : QStringLiteral("null");
}
} // namespace

// The cause stays unknown and the service's message empty until withServiceWords sets them.
AppException::AppException(QString message, std::optional<int> statusCode, std::exception_ptr underlyingError,
                           QString underlyingText, std::optional<QString> stackTrace)
    : m_message(std::move(message)), m_statusCode(statusCode), m_underlying(std::move(underlyingError)),
      m_underlyingText(std::move(underlyingText)), m_stackTrace(std::move(stackTrace))
{
}

AppException AppException::network(std::exception_ptr error, std::optional<QString> trace)
{
    // Taken before the pointer is moved into the result; afterwards it may be empty and the text
    // would read "null". The same order matters in the three factories below.
    const QString text = textOf(error);
    return {QStringLiteral("网络连接失败，请检查您的网络设置"), std::nullopt, std::move(error), text, std::move(trace)};
}

AppException AppException::timeout(std::exception_ptr error, std::optional<QString> trace)
{
    const QString text = textOf(error);
    return {QStringLiteral("请求超时，请稍后重试"), std::nullopt, std::move(error), text, std::move(trace)};
}

AppException AppException::parse(std::exception_ptr error, std::optional<QString> trace)
{
    const QString text = textOf(error);
    return {QStringLiteral("数据解析失败，请稍后重试"), std::nullopt, std::move(error), text, std::move(trace)};
}

AppException AppException::unknown(QString message, std::exception_ptr error, std::optional<QString> trace)
{
    const QString text = textOf(error);
    return {std::move(message), std::nullopt, std::move(error), text, std::move(trace)};
}

AppException AppException::server(int statusCode, QString reply, std::optional<QString> message,
                                  std::optional<QString> stackTrace)
{
    // A message that is given wins even when it is an empty string; the default is used only when
    // there is none.
    QString text = message ? *message : defaultServerMessage(statusCode);
    return {std::move(text), statusCode, nullptr, std::move(reply), std::move(stackTrace)};
}

// Callable only on an rvalue, as in AppException::server(...).withServiceWords(...). A named
// object needs std::move and is left moved-from.
AppException AppException::withServiceWords(ServiceCause cause, QString serviceMessage) &&
{
    m_cause = cause;
    m_serviceMessage = std::move(serviceMessage);
    return std::move(*this);
}

QString AppException::plainText() const
{
    return serviceFailureText(m_message, m_cause, m_serviceMessage);
}

QString AppException::defaultServerMessage(int statusCode)
{
    switch (statusCode) {
    case 400:
        return QStringLiteral("请求参数错误");
    case 401:
        return QStringLiteral("未授权，请检查 API Key");
    case 403:
        return QStringLiteral("无权访问，请检查权限配置");
    case 404:
        return QStringLiteral("请求的资源不存在");
    case 429:
        return QStringLiteral("请求过于频繁，请稍后再试");
    case 500:
        return QStringLiteral("服务器内部错误，请稍后重试");
    case 502:
        return QStringLiteral("网关错误，请稍后重试");
    case 503:
        return QStringLiteral("服务暂时不可用，请稍后重试");
    // Codes without their own text keep the number: 418 gives "服务器错误 (418)".
    default:
        return QStringLiteral("服务器错误 (%1)").arg(statusCode);
    }
}

QString AppException::toString() const
{
    QString text = QStringLiteral("AppException:\n");
    text += QStringLiteral("  消息: ") + m_message + QLatin1Char('\n');
    if (m_statusCode)
        text += QStringLiteral("  状态码: ") + QString::number(*m_statusCode) + QLatin1Char('\n');
    text += QStringLiteral("  原始错误: ") + m_underlyingText + QLatin1Char('\n');
    if (m_stackTrace) {
        text += QStringLiteral("  堆栈跟踪:\n");
        text += *m_stackTrace;
        // The report ends with a newline whether or not the trace brings one; an empty trace gets
        // one too.
        if (!m_stackTrace->endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
    }
    return text;
}

} // namespace orv
