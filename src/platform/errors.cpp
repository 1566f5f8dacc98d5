/*
 * Gives exceptions their texts and stack traces. An Error records its trace while it is
 * constructed, and what() builds its text on first use. The functions taking an exception_ptr
 * rethrow it to learn its type, and answer a null one with an empty text.
 */
#include "platform/errors.h"

#include <execinfo.h>

#include <cstdlib>

namespace orv {

// Taken here because the stack is already unwound by the time a handler runs.
Error::Error() : m_trace(currentTrace()) {}

const char *Error::what() const noexcept
{
    try {
        // Kept in the object because the returned pointer must outlive this call. Building it can
        // throw, which would end the program in a noexcept function, hence the fixed text below.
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

QString NetworkError::plainText() const
{
    // Addresses are joined, not passed to arg(): their %-escapes would be read as markers.
    const QString where = m_url.isEmpty() ? QStringLiteral("服务") : m_url;
    // The cause is checked before the status, so a failed connection is never worded as a refusal;
    // a status of 0 means there is none to show.
    if (m_cause == Cause::Connection)
        return QStringLiteral("无法连接到 ") + where + QStringLiteral("：该地址的服务没有应答（") + m_message +
               QStringLiteral("）");
    if (m_status != 0)
        return where + QStringLiteral(" 拒绝了请求（状态码 ") + QString::number(m_status) + QStringLiteral("）");
    return QStringLiteral("与 ") + where + QStringLiteral(" 的通信失败（") + m_message + QStringLiteral("）");
}

QString errorText(const std::exception &e)
{
    if (auto *own = dynamic_cast<const Error *>(&e))
        return own->plainText();
    return QString::fromUtf8(e.what());
}

namespace {

template <typename Text> QString textOf(const std::exception_ptr &e, Text text)
{
    // Rethrowing a null pointer is undefined, so it has to be caught here.
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return text(ex);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QString errorText(const std::exception_ptr &e)
{
    return textOf(e, [](const std::exception &ex) { return errorText(ex); });
}

QString errorDetails(const std::exception_ptr &e)
{
    return textOf(e, [](const std::exception &ex) { return QString::fromUtf8(ex.what()); });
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
        // Exceptions of other types carry no trace.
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
        // Frame 2 is printed as #0, so a full capture of 32 frames gives #0 to #29.
        text += QStringLiteral("#%1 ").arg(i - 2) + QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
    }
    // The names share one block with the array, so a single free releases them all, and only after
    // they were copied.
    std::free(symbols);
    return text;
}

} // namespace orv
