/*
 * Builds and sends the requests to the back end's database and storage through the shared
 * HttpClient. initialize() has to succeed first, because each address starts from requireUrl(),
 * which throws until then. uploadFile() reads the bytes on a worker and passes them to
 * uploadObject(), which posts them and answers with publicUrl() for the same bucket and path.
 */
#include "services/app/supabase_client.h"

#include "models/media_reference.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "platform/timings.h"
#include "services/base/http_client.h"

#include <QFile>
#include <QUrl>

namespace orv {

namespace {

// Each segment encoded on its own; the slashes between them stay.
QString encodeObjectPath(const QString &objectPath)
{
    // split() keeps empty parts, so "a//b" gives the three segments "a", "" and "b", and the join
    // puts both slashes back.
    QStringList segments = objectPath.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = pathSegment(segment);
    return segments.join(QLatin1Char('/'));
}

} // namespace

SupabaseClient::SupabaseClient(HttpClient &http, QObject *parent) : QObject(parent), m_http(http) {}

void SupabaseClient::initialize(QString url, QString anonKey)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw Exception(QStringLiteral("SUPABASE_URL 不是有效的 http(s) 地址"));
    if (anonKey.isEmpty())
        throw Exception(QStringLiteral("SUPABASE_ANON_KEY 为空"));
    // Stored only after both checks have passed, so a call that throws leaves an earlier address
    // and key as they were.
    m_url = url;
    m_anonKey = anonKey;
}

QString SupabaseClient::requireUrl() const
{
    if (m_url.isEmpty())
        throw Exception(QStringLiteral("Supabase 客户端尚未初始化"));
    return m_url;
}

QCoro::Task<Json> SupabaseClient::fetchLatestAppVersion()
{
    HttpRequest request;
    request.method = "GET";
    request.url =
        requireUrl() + QStringLiteral("/rest/v1/app_versions?select=*&order=build_number.desc.nullslast&limit=1");
    request.headers = {{"apikey", m_anonKey.toUtf8()},
                       {"Authorization", "Bearer " + m_anonKey.toUtf8()},
                       {"Accept", "application/json"}};
    const HttpResponse response = co_await m_http.send(std::move(request));
    if (response.status != 200)
        throw Exception(QStringLiteral("版本查询失败: %1").arg(response.status));
    // Parsed on a worker so that a long answer does not hold up the calling thread. The lambda
    // captures its own copy of the response.
    Json rows = co_await runOnWorker([response] { return parseJson(response.body); });
    requireArray(rows, "app_versions");
    co_return rows;
}

QString SupabaseClient::publicUrl(const QString &bucket, const QString &objectPath) const
{
    // The bucket is encoded as one segment, while the object path keeps its slashes as folder
    // boundaries.
    return requireUrl() + QStringLiteral("/storage/v1/object/public/") + pathSegment(bucket) + QLatin1Char('/') +
           encodeObjectPath(objectPath);
}

QCoro::Task<QString> SupabaseClient::uploadObject(QString objectPath, QByteArray data, QByteArray contentType,
                                                  QString bucket)
{
    HttpRequest request;
    request.method = "POST";
    request.url = requireUrl() + QStringLiteral("/storage/v1/object/") + pathSegment(bucket) + QLatin1Char('/') +
                  encodeObjectPath(objectPath);
    // The storage's defaults: an hour of caching, no overwriting.
    request.headers = {{"apikey", m_anonKey.toUtf8()},
                       {"Authorization", "Bearer " + m_anonKey.toUtf8()},
                       {"Content-Type", contentType},
                       {"cache-control", "max-age=3600"},
                       {"x-upsert", "false"}};
    request.body = std::move(data);
    // Bounded: a storage that takes the upload and never answers would hold the registration that
    // waits for it until the application ends.
    request.idleTimeout = timings().uploadStall;
    // The client can be destroyed while the request is under way. The guard after the wait has to
    // come before publicUrl(), which reads m_url.
    const QPointer self(this);
    const HttpResponse response = co_await m_http.send(std::move(request));
    ORV_GUARD(self, {});
    // Any status from 200 to 299 counts as stored. The response text is added after arg() has run,
    // so a "%1" inside it is not taken for a placeholder.
    if (response.status < 200 || response.status > 299)
        throw Exception(QStringLiteral("上传到存储失败: %1\n响应: ").arg(response.status) + response.text());
    co_return publicUrl(bucket, objectPath);
}

QCoro::Task<QString> SupabaseClient::uploadFile(QString objectPath, QString localPath, QByteArray contentType,
                                                QString bucket)
{
    const QPointer self(this);
    // The whole file is held in memory. The path is captured by value, so the worker does not
    // depend on this coroutine's parameters.
    QByteArray data = co_await runOnWorker([localPath] {
        QFile file(localPath);
        if (!file.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("Cannot open file: %1 (%2)").arg(localPath, file.errorString()));
        return file.readAll();
    });
    ORV_GUARD(self, {});
    co_return co_await uploadObject(objectPath, std::move(data), contentType, bucket);
}

} // namespace orv
