#include "platform/errors.h"

#include <execinfo.h>

#include <cstdlib>

namespace orv {

Error::Error() : m_trace(currentTrace()) {}

const char *Error::what() const noexcept
{
    try {
        if (m_what.empty())
            m_what = toString().toStdString();
        return m_what.c_str();
    } catch (...) {
        return "error";
    }
}

QString NetworkError::toString() const
{
    QString text = QStringLiteral("ClientException: ") + m_message;
    if (!m_url.isEmpty())
        text += QStringLiteral(", uri=") + m_url;
    return text;
}

QString errorText(const std::exception &e)
{
    if (auto *own = dynamic_cast<const Error *>(&e))
        return own->toString();
    return QString::fromUtf8(e.what());
}

QString errorText(const std::exception_ptr &e)
{
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return errorText(ex);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString errorTrace(const std::exception_ptr &e)
{
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const Error &ex) {
        return ex.trace();
    } catch (...) {
        return {};
    }
}

QString currentTrace()
{
    void *frames[32];
    const int count = backtrace(frames, 32);
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QString text;
    // Skip this function and the Error constructor.
    for (int i = 2; i < count; ++i) {
        text += QStringLiteral("#%1 ").arg(i - 2) + QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
    }
    std::free(symbols);
    return text;
}

} // namespace orv
