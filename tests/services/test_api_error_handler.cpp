/*
 * Checks how failures become the Chinese text shown to users, along with the AppException objects
 * that carry that text, an optional status, the underlying error and a stack trace. One group of
 * tests builds AppException directly and checks its fields and printed form. The other feeds
 * ApiErrorHandler with HTTP replies, plain strings and exception pointers, and compares both the
 * returned message and the exception created from the same input. Most cases are table rows that a
 * data slot supplies to the test slot of the same name. The last test captures the console and
 * compares the logged block line by line.
 */
#include "platform/errors.h"
#include "services/base/http_client.h"
#include "services/generation/api_error_handler.h"
#include "services/generation/app_exception.h"
#include "support/test_env.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace orv;

// QTest stores column values as metatypes, so std::exception_ptr has to be declared before
// addColumn and QFETCH can use it in the exceptionMessages table. The macro specialises a Qt
// template and must therefore stay at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {
// E is deduced from the argument, so the stored exception keeps its concrete type. Passing a
// NetworkError gives a pointer that rethrows a NetworkError; taking a base class parameter here
// would slice it, and the type-specific rows would then test the wrong branch.
template <typename E> std::exception_ptr make(E e)
{
    return std::make_exception_ptr(std::move(e));
}
} // namespace

class TestApiErrorHandler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Covers the default text AppException::server picks when the caller gives none. 418 and 504
    // have no text of their own here and get the generic form with the number in brackets. The
    // wording is separate from the table in httpStatusMessages_data, where 504 does have its own
    // entry, so a change to one table does not carry over to the other.
    void serverDefaultMessages_data()
    {
        QTest::addColumn<int>("status");
        // Column names and types must match the QFETCH calls in the test slot. Rows may stream
        // plain literals because QTest turns a const char pointer into a QString, reading it as
        // UTF-8.
        QTest::addColumn<QString>("message");
        QTest::newRow("400") << 400 << "请求参数错误";
        QTest::newRow("401") << 401 << "未授权，请检查 API Key";
        QTest::newRow("403") << 403 << "无权访问，请检查权限配置";
        QTest::newRow("404") << 404 << "请求的资源不存在";
        QTest::newRow("429") << 429 << "请求过于频繁，请稍后再试";
        QTest::newRow("500") << 500 << "服务器内部错误，请稍后重试";
        QTest::newRow("502") << 502 << "网关错误，请稍后重试";
        QTest::newRow("503") << 503 << "服务暂时不可用，请稍后重试";
        QTest::newRow("418") << 418 << "服务器错误 (418)";
        QTest::newRow("504") << 504 << "服务器错误 (504)";
    }
    void serverDefaultMessages()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        const auto e = AppException::server(status, QStringLiteral("reply"));
        QCOMPARE(e.message(), message);
        QCOMPARE(e.statusCode(), std::optional<int>(status));
        QCOMPARE(e.underlyingText(), QStringLiteral("reply"));
        // A message passed as third argument wins over the default for every status in the table,
        // including those with a specific text.
        QCOMPARE(AppException::server(status, {}, QStringLiteral("自定义")).message(), QStringLiteral("自定义"));
    }

    // Network, timeout, parse and unknown failures have no HTTP reply behind them, so the status
    // must be empty rather than zero. All four are built from one shared cause, which lets the
    // loop compare them against the same pointer.
    void namedConstructorsHaveNoStatus()
    {
        const auto cause = make(Exception(QStringLiteral("boom")));
        QCOMPARE(AppException::network(cause).message(), QStringLiteral("网络连接失败，请检查您的网络设置"));
        QCOMPARE(AppException::timeout(cause).message(), QStringLiteral("请求超时，请稍后重试"));
        QCOMPARE(AppException::parse(cause).message(), QStringLiteral("数据解析失败，请稍后重试"));
        const auto unknown = AppException::unknown(QStringLiteral("出错了"), cause);
        QCOMPARE(unknown.message(), QStringLiteral("出错了"));
        for (const auto &e :
             {AppException::network(cause), AppException::timeout(cause), AppException::parse(cause), unknown}) {
            QVERIFY(!e.statusCode());
            QCOMPARE(e.underlyingText(), QStringLiteral("Exception: boom"));
            // Two exception_ptr values are equal only when they refer to the same exception
            // object, so this requires the original cause to be kept, not a copy with equal text.
            QVERIFY(e.underlyingError() == cause);
        }
    }

    // Fixes the exact layout of toString. Status and stack trace are left out entirely when
    // absent, so the plain case has three newlines: heading, message and underlying error. In the
    // full case the trace starts on its own line and is followed by a closing newline.
    void textForm()
    {
        const auto plain = AppException::network(make(Exception(QStringLiteral("x"))));
        QCOMPARE(plain.toString(),
                 QStringLiteral("AppException:\n  消息: 网络连接失败，请检查您的网络设置\n  原始错误: Exception: x\n"));
        QCOMPARE(plain.toString().count(QLatin1Char('\n')), 3);

        const auto full =
            AppException::server(500, QStringLiteral("Response(500)"), std::nullopt, QStringLiteral("#0 a\n#1 b"));
        // Passing std::nullopt as the message keeps the default, so status 500 still prints the
        // standard server text.
        QCOMPARE(full.toString(), QStringLiteral("AppException:\n  消息: 服务器内部错误，请稍后重试\n  状态码: 500\n"
                                                 "  原始错误: Response(500)\n  堆栈跟踪:\n#0 a\n#1 b\n"));
        QCOMPARE(QString::fromUtf8(full.what()), full.toString());
    }

    // Covers the handler's own, longer wording for replies. Statuses without an entry fall back by
    // range: 501 gives the server error form, 409 and 499 the request error form, and anything
    // below 400, such as 302 or even 200, is reported as an unknown status code.
    void httpStatusMessages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("400") << 400 << "请求参数错误，请检查输入内容";
        QTest::newRow("401") << 401 << "API Key 无效或已过期，请在设置中更新";
        QTest::newRow("403") << 403 << "访问被拒绝，您的账号没有此权限";
        QTest::newRow("404") << 404 << "请求的 API 接口不存在，请检查配置";
        QTest::newRow("405") << 405 << "请求方法不允许";
        QTest::newRow("408") << 408 << "请求超时，请稍后重试";
        QTest::newRow("413") << 413 << "请求数据过大，请减少数据量";
        QTest::newRow("415") << 415 << "不支持的媒体类型";
        QTest::newRow("422") << 422 << "请求数据验证失败，请检查输入";
        QTest::newRow("429") << 429 << "请求过于频繁，请稍等片刻再试（已达到速率限制）";
        QTest::newRow("500") << 500 << "服务器内部错误，请稍后重试或联系技术支持";
        QTest::newRow("502") << 502 << "网关错误，服务暂时不可用";
        QTest::newRow("503") << 503 << "服务维护中，请稍后重试";
        QTest::newRow("504") << 504 << "网关超时，请稍后重试";
        QTest::newRow("501 other server") << 501 << "服务器错误 (501)，请稍后重试";
        QTest::newRow("302 below 400") << 302 << "未知的 HTTP 状态码: 302";
        QTest::newRow("200 below 400") << 200 << "未知的 HTTP 状态码: 200";
        QTest::newRow("409 client") << 409 << "请求错误 (409)，请检查请求参数";
        QTest::newRow("499 client") << 499 << "请求错误 (499)，请检查请求参数";
    }
    // Runs each status through the lookup, through handle and through createException, which must
    // all agree. The created exception therefore carries the handler's wording and not the default
    // of AppException::server: for 400 it is the longer text that also asks the user to check the
    // input.
    void httpStatusMessages()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QCOMPARE(ApiErrorHandler::_handleHttpResponse(status), message);
        HttpResponse reply;
        reply.status = status;
        reply.body = "细节";
        // The body holds non-ASCII UTF-8 bytes and the header names that charset; the underlying
        // text checked below expects them as readable characters.
        reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        QCOMPARE(ApiErrorHandler::handle(reply), message);
        const auto e = ApiErrorHandler::createException(reply, QStringLiteral("t"));
        QCOMPARE(e.message(), message);
        QCOMPARE(e.statusCode(), std::optional<int>(status));
        QCOMPARE(e.underlyingText(), QStringLiteral("HttpResponse(status: %1, body: 细节)").arg(status));
    }

    // Plain strings are classified by the words they contain, ignoring case, and the order of the
    // checks matters. "Connection timed out" fits both the network and the timeout group, and
    // network must win. Network, timeout, server and parse results append the original text, while
    // the authentication, permission and rate limit results replace it. Text that matches nothing
    // comes back unchanged.
    void textErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("network") << "Network down"
                                 << "网络连接失败: Network down";
        QTest::newRow("connection before timed out") << "Connection timed out"
                                                     << "网络连接失败: Connection timed out";
        QTest::newRow("timeout") << "Request TIMEOUT"
                                 << "请求超时: Request TIMEOUT";
        QTest::newRow("timed out") << "it timed out"
                                   << "请求超时: it timed out";
        QTest::newRow("unauthorized") << "Unauthorized"
                                      << "认证失败，请检查 API Key";
        QTest::newRow("401") << "code 401"
                             << "认证失败，请检查 API Key";
        QTest::newRow("forbidden") << "FORBIDDEN"
                                   << "访问被拒绝，权限不足";
        QTest::newRow("403") << "403"
                             << "访问被拒绝，权限不足";
        QTest::newRow("rate limit") << "Rate Limit hit"
                                    << "请求过于频繁，请稍后再试";
        QTest::newRow("429") << "429"
                             << "请求过于频繁，请稍后再试";
        QTest::newRow("server error") << "Server Error!"
                                      << "服务器错误: Server Error!";
        QTest::newRow("500") << "got 500"
                             << "服务器错误: got 500";
        QTest::newRow("parse") << "Parse failed"
                               << "数据解析失败: Parse failed";
        QTest::newRow("json") << "bad JSON"
                              << "数据解析失败: bad JSON";
        QTest::newRow("none") << "随便什么"
                              << "随便什么";
    }
    void textErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(ApiErrorHandler::_handleStringError(text), message);
        QCOMPARE(ApiErrorHandler::handle(text), message);
        // A QString can also arrive as the thrown object itself; it must then get the same
        // treatment as a string passed directly.
        QCOMPARE(ApiErrorHandler::handle(std::make_exception_ptr(text)), message);
    }

    // Each row gives an error, the message handle returns for it, and the kind of AppException
    // that createException should build. The two can differ: a TypeError has its own message, yet
    // its kind is "unknown".
    void exceptionMessages_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kind"); // which named constructor createException picks
        const auto other = [](const char *text) { return make(Exception(QString::fromUtf8(text))); };
        QTest::newRow("app") << make(AppException::server(401, {})) << "未授权，请检查 API Key"
                             << "server";
        QTest::newRow("socket") << make(NetworkError(QStringLiteral("Connection refused")))
                                << "网络连接失败，请检查您的网络设置"
                                << "network";
        // The transport's other failures: the exchange got through but cannot be used.
        QTest::newRow("refused redirect")
            << make(NetworkError(QStringLiteral("Too many redirects"), QStringLiteral("http://h/x"),
                                 NetworkError::Cause::Exchange))
            << "网络请求失败: Too many redirects"
            << "unknown";
        // The error carries status 206, but its cause is Exchange, so it is treated as an unknown
        // failure. The test slot then requires the created exception to have no status code.
        QTest::newRow("refused download") << make(NetworkError(QStringLiteral("Download failed with status 206"), {},
                                                               NetworkError::Cause::Exchange, 206))
                                          << "网络请求失败: Download failed with status 206"
                                          << "unknown";
        QTest::newRow("timeout") << make(TimeoutError(QStringLiteral("t")))
                                 << "请求超时，服务器响应时间过长，请稍后重试"
                                 << "timeout";
        QTest::newRow("format") << make(FormatError(QStringLiteral("x"))) << "数据格式错误，无法解析服务器响应"
                                << "parse";
        // Uses a genuine nlohmann error instead of a hand-built one, so the row proves that the
        // library's own exception type is recognised. The unclosed "{" makes parse throw, and the
        // catch block captures the exception in flight; the final return only gives the lambda a
        // value on every path.
        QTest::newRow("json parse") <<
            [] {
                try {
                    (void)nlohmann::json::parse("{");
                } catch (...) {
                    return std::current_exception();
                }
                return std::exception_ptr();
            }() << "数据格式错误，无法解析服务器响应"
                                    << "parse";
        QTest::newRow("type") << make(TypeError(QStringLiteral("x"))) << "数据类型错误，请联系技术支持"
                              << "unknown";
        // An int is not derived from any exception class, so there is no text to extract and the
        // message ends in "unknown".
        QTest::newRow("not an exception") << std::make_exception_ptr(42) << "未知错误: unknown"
                                          << "unknown";
        // From here on the rows use the general Exception type, where only the text can decide the
        // message. The kind stays "unknown" throughout, even for text such as "HTTP 401".
        QTest::newRow("refused") << other("Connection refused by peer") << "无法连接到服务器，请检查网络或服务器地址"
                                 << "unknown";
        QTest::newRow("conn timed out") << other("Connection timed out") << "连接超时，请检查网络连接"
                                        << "unknown";
        QTest::newRow("no route") << other("No route to host") << "无法访问服务器，请检查网络配置"
                                  << "unknown";
        QTest::newRow("reset") << other("Connection reset by peer") << "连接被重置，请稍后重试"
                               << "unknown";
        QTest::newRow("cert") << other("Certificate verify failed") << "SSL 证书验证失败，请检查网络安全设置"
                              << "unknown";
        QTest::newRow("401") << other("HTTP 401") << "认证失败，请检查 API Key 是否正确"
                             << "unknown";
        QTest::newRow("403 storage") << other("storage said 403") << "访问被拒绝，请检查账号权限"
                                     << "unknown";
        QTest::newRow("404") << other("404") << "请求的资源不存在，请检查 API 地址"
                             << "unknown";
        QTest::newRow("429") << other("429") << "请求过于频繁，请等待一段时间后再试"
                             << "unknown";
        QTest::newRow("500") << other("500") << "服务器内部错误，请稍后重试"
                             << "unknown";
        QTest::newRow("502") << other("502") << "网关错误，服务暂时不可用"
                             << "unknown";
        QTest::newRow("503") << other("503") << "服务暂时不可用，请稍后重试"
                             << "unknown";
        // The text matches two rules. Connection phrases are tested before status numbers, so the
        // refused message wins over the 401 one.
        QTest::newRow("refused before 401")
            << other("401 Connection refused") << "无法连接到服务器，请检查网络或服务器地址"
            << "unknown";
        // Unlike the plain string path, matching on exception text respects case. The lower-case
        // "connection refused" misses its rule and falls through to the generic prefix followed by
        // the original text.
        QTest::newRow("case-sensitive") << other("connection refused") << "操作失败: connection refused"
                                        << "unknown";
        QTest::newRow("none") << other("视频文件不存在: /tmp/a.mp4") << "操作失败: 视频文件不存在: /tmp/a.mp4"
                              << "unknown";
    }
    void exceptionMessages()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, message);
        QFETCH(QString, kind);
        QCOMPARE(ApiErrorHandler::handle(error), message);

        const auto e = ApiErrorHandler::createException(error, QStringLiteral("trace"));
        // For network, timeout and parse the created exception uses the fixed text of the named
        // constructor, not what handle returned. A TimeoutError, for instance, gives the longer
        // text mentioning slow server response from handle, but the shorter one here. Only the
        // unknown kind takes over the row's message.
        const QHash<QString, QString> expected{{"server", "未授权，请检查 API Key"},
                                               {"network", "网络连接失败，请检查您的网络设置"},
                                               {"timeout", "请求超时，请稍后重试"},
                                               {"parse", "数据解析失败，请稍后重试"},
                                               {"unknown", message}};
        QCOMPARE(e.message(), expected.value(kind));
        QCOMPARE(e.statusCode().has_value(), kind == QStringLiteral("server"));
        // The "server" row already holds an AppException, so the expectations about wrapping do
        // not apply to it. For the others the input pointer must become the underlying error, and
        // the trace passed in must be kept.
        if (kind != QStringLiteral("server")) {
            QVERIFY(e.underlyingError() == error);
            QCOMPARE(e.stackTrace(), std::optional<QString>(QStringLiteral("trace")));
        }
    }

    // Checks the log layout for both shapes of error. An AppException prints its status and its
    // own underlying text, here "reply text". Other errors have no status line, and the error
    // itself is printed as the underlying one; a FormatError appears with the prefix
    // "FormatException".
    void errorBlock()
    {
        test::ConsoleCapture console;
        ApiErrorHandler::logError(make(AppException::server(403, QStringLiteral("reply text"))),
                                  QStringLiteral("创建角色"), QStringLiteral("#0 here"));
        QCOMPARE(console.lines(),
                 QStringList({"❌ [错误 - 创建角色]", "   消息: 无权访问，请检查权限配置", "   状态码: 403",
                              "   原始错误: reply text", "📍 [堆栈跟踪]:", "#0 here"}));
        // The next comparison covers the whole captured list, so lines from the first block must
        // be gone before the second is logged.
        console.clear();
        ApiErrorHandler::logError(make(FormatError(QStringLiteral("bad"))), QStringLiteral("op"), QStringLiteral("t"));
        QCOMPARE(console.lines(), QStringList({"❌ [错误 - op]", "   消息: 数据格式错误，无法解析服务器响应",
                                               "   原始错误: FormatException: bad", "📍 [堆栈跟踪]:", "t"}));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestApiErrorHandler)
#include "test_api_error_handler.moc"
