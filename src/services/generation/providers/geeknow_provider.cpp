/*
 * Registers a clip as a character with one JSON POST, and uploads local clips to the storage
 * bucket to get a public address for them. The two public operations only wrap the private
 * coroutines in safeApiCall(), so those may throw any exception type and callers still see
 * AppException. Progress goes to the console step by step, the raw reply before it is checked, so
 * a reply that is refused or cannot be parsed has been printed by then. The object keeps
 * references to the HTTP client and the storage client, which must outlive it and its running
 * tasks.
 */
#include "services/generation/providers/geeknow_provider.h"

#include "platform/console.h"
#include "platform/time_util.h"
#include "platform/timings.h"
#include "services/app/supabase_client.h"
#include "services/base/http_client.h"

#include <QFileInfo>
#include <QStringList>

namespace orv {

namespace {

const QString kHeavyRule = QString(55, QChar(0x2550)); // ═
const QString kLightRule = QString(53, QChar(0x2500)); // ─

void say(const QString &line)
{
    console::print(line);
}

QString keyList(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Gives "{name: value, name: value}". Latin-1 maps each byte to one character, so header bytes
// that are not valid UTF-8 still print.
QString headerText(const HttpHeaders &headers)
{
    QStringList parts;
    for (const auto &[name, value] : headers)
        parts << QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

GeeknowProvider::GeeknowProvider(QString baseUrl, QString apiKey, HttpClient &http, SupabaseClient &storage)
    : m_baseUrl(std::move(baseUrl)), m_apiKey(std::move(apiKey)), m_http(http), m_storage(storage)
{
}

QCoro::Task<Json> GeeknowProvider::createCharacter(QString url)
{
    // A QCoro task starts running at the call, before safeApiCall() awaits it. An exception thrown
    // that early is kept in the task and comes out at the co_await inside safeApiCall()'s try
    // block, so it is mapped too.
    return safeApiCall(registerCharacter(std::move(url)), QStringLiteral("创建角色"));
}

QCoro::Task<QString> GeeknowProvider::uploadVideoToOss(QString filePath)
{
    return safeApiCall(uploadToStorage(std::move(filePath)), QStringLiteral("视频上传到 Supabase"));
}

QString GeeknowProvider::characterEndpoint(const QString &baseUrl)
{
    // The version moves behind "/sora", so a final one has to go first: both "<host>/v1" and
    // "<host>/v1/" give "<host>/sora/v1/characters". Without the cut the path would hold "/v1"
    // twice.
    QString base = baseUrl;
    if (base.endsWith(QLatin1String("/v1")))
        base.chop(3);
    else if (base.endsWith(QLatin1String("/v1/")))
        base.chop(4);
    return base + QStringLiteral("/sora/v1/characters");
}

QString GeeknowProvider::newObjectPath()
{
    const qint64 millis = nowMillis();
    // The microsecond count since 1970 has 16 digits, so mid(10) leaves the last six:
    // 1700000000123456 gives "123456". They tell apart two uploads begun in the same millisecond.
    const qint64 micros = nowMicros();
    return QStringLiteral("characters/video_") + QString::number(millis) + QLatin1Char('_') +
           QString::number(micros).mid(10) + QStringLiteral(".mp4");
}

QCoro::Task<Json> GeeknowProvider::registerCharacter(QString url)
{
    say(QString());
    say(kHeavyRule);
    say(QStringLiteral("🚀 [API Request] 创建角色请求开始"));
    say(kHeavyRule);

    const QString endpoint = characterEndpoint(m_baseUrl);
    Json payload = Json::object();
    payload["url"] = toStd(url);
    payload["timestamps"] = "1,3";
    const QByteArray body = dumpJson(payload);

    say(QStringLiteral("🚀 [API Request] URL: ") + endpoint);
    say(QStringLiteral("🔑 [API Request] BaseUrl: ") + m_baseUrl);
    say(QStringLiteral("🔑 [API Request] Endpoint: ") + endpoint);
    // The key never reaches the console, not even in part.
    say(QStringLiteral(
        "🔑 [API Request] Headers: {Content-Type: application/json, Authorization: Bearer ********...}"));
    say(QStringLiteral("📦 [API Payload]: ") + QString::fromUtf8(body));
    say(QStringLiteral("⏱️  [API Request] 超时设置: 8 分钟"));
    say(kLightRule);
    say(QStringLiteral("🌐 [API Request] 正在发送 HTTP POST 请求..."));

    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + m_apiKey.toUtf8()}};
    request.body = body;
    // 480 * 1000 ms are the 8 minutes printed above; that line is fixed text, so the two have to
    // be changed together.
    request.totalTimeout = scaledTimeout(milliseconds(480 * 1000));
    const HttpResponse response = co_await m_http.send(std::move(request));

    const QString text = response.text();
    say(QString());
    say(kLightRule);
    say(QStringLiteral("✅ [API Response] 收到服务器响应"));
    say(QStringLiteral("✅ [API Response] Code: ") + QString::number(response.status));
    say(QStringLiteral("✅ [API Response] Headers: ") + headerText(response.headers));
    say(QStringLiteral("📄 [API Body Raw] 长度: ") + QString::number(text.size()) + QStringLiteral(" 字符"));
    say(QStringLiteral("📄 [API Body Raw]: ") + text);
    say(kLightRule);

    // checkHttpResponse() lets only 200 pass, so 201 has to be accepted here, before the call. For
    // any other status the call throws and nothing below runs.
    if (response.status != 200 && response.status != 201)
        checkHttpResponse(response, QStringLiteral("创建角色"));

    // A body of nothing but white space counts as empty. It is taken as success, since the status
    // was 200 or 201, and the caller gets a reply made here whose id comes from the local clock,
    // not from the service.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        say(QStringLiteral("⚠️  [API Warning] API 返回了空响应体"));
        say(QStringLiteral("✅ [API Success] 使用默认响应（假设创建成功）"));
        Json fallback = Json::object();
        fallback["id"] = toStd(QStringLiteral("character_") + QString::number(nowMillis()));
        fallback["status"] = "success";
        fallback["message"] = toStd(QStringLiteral("角色创建成功（API 返回空响应）"));
        co_return fallback;
    }

    say(QString());
    say(QStringLiteral("🔍 [Parsing] 开始解析 JSON..."));
    say(QStringLiteral("🔍 [Parsing] 原始数据长度: ") + QString::number(trimmed.size()));
    // Text that is not JSON fails in the parse; valid JSON such as a list or a number is refused
    // by the check after it, because the field lookups below need an object.
    Json data = parseJson(trimmed.toUtf8());
    if (!data.is_object())
        throw TypeError(QStringLiteral("角色创建响应不是 JSON 对象，而是 ") + jsonTypeName(data));
    say(QStringLiteral("✅ [Parsing] JSON 解析成功!"));
    say(QStringLiteral("✅ [Parsing] 解析后的数据类型: ") + jsonTypeName(data));
    say(QStringLiteral("✅ [Parsing] 数据字段: ") + keyList(data));
    say(QStringLiteral("📊 [Parsing] 完整数据: ") + QString::fromUtf8(dumpJson(data)));

    // One of the three names is enough. With none of them the reply is still returned: the branch
    // warns and tries the nested object, but never throws for a missing field.
    if (!data.contains("username") && !data.contains("id") && !data.contains("characterCode")) {
        say(QStringLiteral("⚠️  [Parsing] 警告: 响应数据缺少预期字段 (username/id/characterCode)"));
        say(QStringLiteral("⚠️  [Parsing] 可用字段: ") + keyList(data));
        if (data.contains("data")) {
            say(QStringLiteral("🔍 [Parsing] 尝试从 data 字段提取信息..."));
            // A copy, because the loop writes into `data` and may even replace its "data" member
            // while iterating. Nested fields win over outer ones of the same name:
            // {"code":0,"data":{"id":"a"}} gains "id":"a" at the top and keeps "code" and "data".
            const Json inner = data["data"];
            if (inner.is_object()) {
                for (auto it = inner.begin(); it != inner.end(); ++it)
                    data[it.key()] = it.value();
                say(QStringLiteral("✅ [Parsing] 已合并 data 字段数据"));
            }
        }
    }
    say(QStringLiteral("✅ [API Success] 角色创建成功!"));
    say(kHeavyRule);
    say(QString());
    co_return data;
}

QCoro::Task<QString> GeeknowProvider::uploadToStorage(QString filePath)
{
    say(QStringLiteral("🚀 [Supabase Upload] 开始上传视频"));
    say(QStringLiteral("📁 [Upload File]: ") + filePath);
    const QFileInfo info(filePath);
    // Also refuses a folder, for which a plain existence check would pass. It comes before the
    // object name is made and before any network traffic.
    if (!info.isFile()) {
        say(QStringLiteral("❌ [Upload Error] 视频文件不存在: ") + filePath);
        throw Exception(QStringLiteral("视频文件不存在: ") + filePath);
    }
    const QString objectPath = newObjectPath();
    const QString bucket = QString::fromLatin1(SupabaseClient::kUploadBucket);
    say(QStringLiteral("📦 [Upload Info] 存储桶: ") + bucket + QStringLiteral(", 文件路径: ") + objectPath);
    const qint64 size = info.size();
    say(QStringLiteral("📦 [Upload Info] 文件大小: ") + QString::number(size) + QStringLiteral(" 字节 (") +
        QString::number(double(size) / 1024.0 / 1024.0, 'f', 2) + QStringLiteral(" MB)"));
    say(QStringLiteral("🚀 [Supabase Upload] 开始上传到存储桶..."));

    const QString publicUrl = co_await m_storage.uploadFile(objectPath, filePath, "video/mp4", bucket);
    say(QStringLiteral("✅ [Supabase Response] 上传响应: ") + bucket + QLatin1Char('/') + objectPath);
    say(QStringLiteral("✅ [Upload Success] 视频上传成功!"));
    say(QStringLiteral("🔗 [Public URL]: ") + publicUrl);
    co_return publicUrl;
}

} // namespace orv
