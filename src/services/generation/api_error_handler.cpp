/*
 * Turns a caught exception, an HTTP status or a thrown string into Chinese text for the user, and
 * into an AppException that carries the failure onwards. An exception_ptr is opened by rethrowing
 * it in classify(), which sorts it into a Kind; handle() picks the text for that Kind and
 * createException() the AppException factory. An error that already is an AppException skips this
 * sorting and keeps its own message. Status codes take a separate path through
 * _handleHttpResponse(). Nothing is remembered between calls.
 */
#include "services/generation/api_error_handler.h"

#include "platform/console.h"
#include "services/base/http_client.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace orv {

namespace {

using Row = std::pair<const char16_t *, const char16_t *>;

// Rows searched in order in the text form of an exception no other rule knows.
constexpr std::array kExceptionPieces = {
    Row{u"Connection refused", u"无法连接到服务器，请检查网络或服务器地址"},
    Row{u"Connection timed out", u"连接超时，请检查网络连接"},
    Row{u"No route to host", u"无法访问服务器，请检查网络配置"},
    Row{u"Connection reset", u"连接被重置，请稍后重试"},
    Row{u"Certificate verify failed", u"SSL 证书验证失败，请检查网络安全设置"},
    Row{u"401", u"认证失败，请检查 API Key 是否正确"},
    Row{u"403", u"访问被拒绝，请检查账号权限"},
    Row{u"404", u"请求的资源不存在，请检查 API 地址"},
    Row{u"429", u"请求过于频繁，请等待一段时间后再试"},
    Row{u"500", u"服务器内部错误，请稍后重试"},
    Row{u"502", u"网关错误，服务暂时不可用"},
    Row{u"503", u"服务暂时不可用，请稍后重试"},
};

// The first row found wins, so the order of the table decides: "Connection timed out (503)" gives
// the timeout text, not the one for 503. The match is case-sensitive; text with no hit is shown
// whole behind a prefix.
QString messageForExceptionText(const QString &text)
{
    for (const auto &[piece, message] : kExceptionPieces) {
        if (text.contains(QString::fromUtf16(piece), Qt::CaseSensitive))
            return QString::fromUtf16(message);
    }
    return QStringLiteral("操作失败: ") + text;
}

// App is answered before the switch in handle(), Other goes to the search of kExceptionPieces, and
// NotException is for a thrown value that no typed handler caught.
enum class Kind { App, Socket, Client, Timeout, Format, Type, Text, Other, NotException };

struct Classified {
    Kind kind;
    QString text;         // the thrown text for Kind::Text, else the error's text form
    QString message = {}; // the failure's own message, for Kind::Client
};

// `error` must not be null, since rethrowing a null pointer is undefined; the callers test it
// first. The handler order matters: the first that fits wins, so std::exception must stay behind
// the types derived from it.
Classified classify(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return {Kind::App, e.toString()};
    } catch (const NetworkError &e) {
        // Not a connection failure: the bare message is kept as well, because handle() appends it
        // to its text.
        if (!e.isConnectionFailure())
            return {Kind::Client, e.toString(), e.message()};
        return {Kind::Socket, e.toString()};
    } catch (const TimeoutError &e) {
        return {Kind::Timeout, e.toString()};
    } catch (const FormatError &e) {
        return {Kind::Format, e.toString()};
    } catch (const nlohmann::json::parse_error &e) {
        return {Kind::Format, QString::fromUtf8(e.what())};
    } catch (const TypeError &e) {
        return {Kind::Type, e.toString()};
    } catch (const nlohmann::json::type_error &e) {
        return {Kind::Type, QString::fromUtf8(e.what())};
    } catch (const QString &text) {
        // A bare QString is no std::exception and would otherwise end in the last handler, losing
        // its text.
        return {Kind::Text, text};
    } catch (const std::exception &e) {
        return {Kind::Other, errorText(e)};
    } catch (...) {
        return {Kind::NotException, QStringLiteral("unknown")};
    }
}

std::optional<AppException> asAppException(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// An AppException comes back as it is, so it is not wrapped twice and the `trace` given here is
// dropped.
AppException ApiErrorHandler::createException(const std::exception_ptr &error, std::optional<QString> trace)
{
    if (!error)
        return AppException::unknown(QStringLiteral("未知错误: null"), nullptr, std::move(trace));
    if (auto app = asAppException(error))
        return *app;
    switch (classify(error).kind) {
    case Kind::Socket:
        return AppException::network(error, std::move(trace));
    case Kind::Timeout:
        return AppException::timeout(error, std::move(trace));
    case Kind::Format:
        return AppException::parse(error, std::move(trace));
    // Client, Type, Text, Other and NotException have no factory of their own here; handle()
    // supplies their text.
    default:
        return AppException::unknown(handle(error), error, std::move(trace));
    }
}

// The status alone chooses the user's message; `reply` is passed along as text.
AppException ApiErrorHandler::createException(int status, QString reply, std::optional<QString> trace)
{
    return AppException::server(status, std::move(reply), _handleHttpResponse(status), std::move(trace));
}

AppException ApiErrorHandler::createException(const HttpResponse &reply, std::optional<QString> trace)
{
    return createException(reply.status, describeResponse(reply), std::move(trace));
}

QString ApiErrorHandler::_handleHttpResponse(const HttpResponse &reply)
{
    return _handleHttpResponse(reply.status);
}

QString ApiErrorHandler::describeResponse(const HttpResponse &reply)
{
    // The body goes in last, so a "%1" inside it is not taken for a placeholder by a later arg().
    return QStringLiteral("HttpResponse(status: %1, body: %2)").arg(reply.status).arg(reply.text());
}

QString ApiErrorHandler::handle(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("未知错误: null");
    if (auto app = asAppException(error))
        return app->message();
    const Classified c = classify(error);
    switch (c.kind) {
    // App has returned above; both leave the switch for the text search below.
    case Kind::App:
    case Kind::Other:
        break;
    case Kind::Socket:
        return QStringLiteral("网络连接失败，请检查您的网络设置");
    case Kind::Client:
        return QStringLiteral("网络请求失败: ") + c.message;
    case Kind::Timeout:
        return QStringLiteral("请求超时，服务器响应时间过长，请稍后重试");
    case Kind::Format:
        return QStringLiteral("数据格式错误，无法解析服务器响应");
    case Kind::Type:
        return QStringLiteral("数据类型错误，请联系技术支持");
    case Kind::Text:
        return _handleStringError(c.text);
    case Kind::NotException:
        return QStringLiteral("未知错误: ") + c.text;
    }
    return messageForExceptionText(c.text);
}

QString ApiErrorHandler::_handleStringError(const QString &text)
{
    const QString lower = text.toLower();
    const auto has = [&lower](const char *a, const char *b) {
        return lower.contains(QLatin1String(a)) || lower.contains(QLatin1String(b));
    };
    // The first pair found wins: "Connection timed out" contains "connection" and so is reported
    // as a network failure, not as a timeout. The search runs on the lower-case copy, while
    // answers that quote the error use the original text.
    if (has("network", "connection"))
        return QStringLiteral("网络连接失败: ") + text;
    if (has("timeout", "timed out"))
        return QStringLiteral("请求超时: ") + text;
    if (has("unauthorized", "401"))
        return QStringLiteral("认证失败，请检查 API Key");
    if (has("forbidden", "403"))
        return QStringLiteral("访问被拒绝，权限不足");
    if (has("rate limit", "429"))
        return QStringLiteral("请求过于频繁，请稍后再试");
    if (has("server error", "500"))
        return QStringLiteral("服务器错误: ") + text;
    if (has("parse", "json"))
        return QStringLiteral("数据解析失败: ") + text;
    return text;
}

QString ApiErrorHandler::_handleHttpResponse(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("请求参数错误，请检查输入内容");
    case 401:
        return QStringLiteral("API Key 无效或已过期，请在设置中更新");
    case 403:
        return QStringLiteral("访问被拒绝，您的账号没有此权限");
    case 404:
        return QStringLiteral("请求的 API 接口不存在，请检查配置");
    case 405:
        return QStringLiteral("请求方法不允许");
    case 408:
        return QStringLiteral("请求超时，请稍后重试");
    case 413:
        return QStringLiteral("请求数据过大，请减少数据量");
    case 415:
        return QStringLiteral("不支持的媒体类型");
    case 422:
        return QStringLiteral("请求数据验证失败，请检查输入");
    case 429:
        return QStringLiteral("请求过于频繁，请稍等片刻再试（已达到速率限制）");
    case 500:
        return QStringLiteral("服务器内部错误，请稍后重试或联系技术支持");
    case 502:
        return QStringLiteral("网关错误，服务暂时不可用");
    case 503:
        return QStringLiteral("服务维护中，请稍后重试");
    case 504:
        return QStringLiteral("网关超时，请稍后重试");
    default:
        break;
    }
    // Codes without a text of their own: 507 is a server error, 302 an unknown status, 418 a
    // request error. The last line relies on both tests before it, which leave 400 to 499.
    if (status >= 500)
        return QStringLiteral("服务器错误 (%1)，请稍后重试").arg(status);
    if (status < 400)
        return QStringLiteral("未知的 HTTP 状态码: %1").arg(status);
    return QStringLiteral("请求错误 (%1)，请检查请求参数").arg(status);
}

void ApiErrorHandler::logError(const std::exception_ptr &error, const QString &operationName, const QString &trace)
{
    console::print(QStringLiteral("❌ [错误 - ") + operationName + QLatin1Char(']'));
    console::print(QStringLiteral("   消息: ") + handle(error));
    // classify() must not be given null, hence the test. For an AppException this text is replaced
    // below by its underlying one.
    QString underlying = error ? classify(error).text : QStringLiteral("null");
    if (auto app = asAppException(error)) {
        if (app->statusCode())
            console::print(QStringLiteral("   状态码: ") + QString::number(*app->statusCode()));
        underlying = app->underlyingText();
    }
    console::print(QStringLiteral("   原始错误: ") + underlying);
    console::print(QStringLiteral("📍 [堆栈跟踪]:"));
    console::print(trace);
}

} // namespace orv
