/*
 * Scripts the loopback server with canned replies shaped like chat, image, video, storage and
 * version endpoints. The two route functions register everything up front; the replies go out
 * later from the event loop, some fixed in advance and some worked out by handlers from the
 * request and from counters they share. A video job runs from a POST that gives an id, through
 * polls of that id, to a download under "/files/" named after it. pointRolesAt makes the
 * configuration send its requests to this server.
 */
#include "support/fake_services.h"

#include "services/generation/api_config_manager.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>

#include <memory>

namespace orv::test {

namespace {

QByteArray smallPng()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

FakeResponse fileReply(const QByteArray &body, const QByteArray &type)
{
    FakeResponse r;
    r.status = 200;
    r.headers = {{"Content-Type", type}};
    r.body = body;
    return r;
}

FakeResponse chatAnswer(const QString &content)
{
    return FakeResponse::json(
        200, Json{{"id", "c1"}, {"choices", Json::array({Json{{"message", Json{{"content", toStd(content)}}}}})}});
}

void routeProduction(FakeHttpServer &server, const ProductionAnswers &answers)
{
    const QString base = server.baseUrl();
    // Three kinds of request share this path, so the text of the first message decides the reply:
    // two phrases are looked for in turn, and a request with neither gets the shot list. The
    // handler keeps its own copy of the answers, as it runs after this function has returned.
    server.onHandler("POST", QStringLiteral("/v1/chat/completions"), [answers](const RecordedRequest &r) {
        const QString system = QString::fromStdString(r.json()["messages"][0]["content"].get<std::string>());
        if (system.contains(QStringLiteral("剧本作家")))
            return chatAnswer(answers.story);
        if (system.contains(QStringLiteral("角色设计师")))
            return chatAnswer(answers.characters);
        // The index counts from 0 and the labels from 1: two shots give index 0 with 镜头1 and index
        // 1 with 镜头2. No shots give "[]".
        QStringList items;
        for (int i = 0; i < answers.shots; ++i)
            items << QStringLiteral("{\"index\":%1,\"script\":\"镜头%2\",\"imagePrompt\":\"小猫 镜头%2\"}")
                         .arg(i)
                         .arg(i + 1);
        return chatAnswer(QStringLiteral("[") + items.join(',') + QStringLiteral("]"));
    });
    server.on("POST", QStringLiteral("/v1/images/generations"),
              FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", toStd(base + "/files/img.png")}}})}}));
    QFile imageFile(answers.imagePath);
    imageFile.open(QIODevice::ReadOnly);
    server.on("GET", QStringLiteral("/files/img.png"), fileReply(imageFile.readAll(), "image/png"));
    // Held by shared pointer so that the count outlives this call and copies of the handler share
    // it. The first job is "job-1".
    auto jobs = std::make_shared<int>(0);
    server.onHandler("POST", QStringLiteral("/v1/videos"), [jobs](const RecordedRequest &) {
        return FakeResponse::json(
            200, Json{{"id", toStd(QStringLiteral("job-%1").arg(++*jobs))}, {"status", "queued"}, {"progress", 0}});
    });
    auto polls = std::make_shared<QHash<QString, int>>();
    const int processing = answers.processingPolls;
    server.onHandler("GET", QStringLiteral("/v1/videos/*"), [polls, base, processing](const RecordedRequest &r) {
        const QString job = r.pathOnly().section('/', -1);
        // A job not yet polled starts at 0, and each job counts alone. With two processing polls,
        // queries 1 and 2 say processing and the third says completed; with none, the first query
        // does.
        if (++(*polls)[job] <= processing)
            return FakeResponse::json(200, Json{{"id", toStd(job)}, {"status", "processing"}, {"progress", 40}});
        return FakeResponse::json(200, Json{{"id", toStd(job)},
                                            {"status", "completed"},
                                            {"progress", 100},
                                            {"video_url", toStd(base + "/files/" + job + ".mp4")}});
    });
    // Read once here, so the clip must exist before the call. The wildcard route serves the same
    // bytes for every job id.
    QFile clipFile(answers.clipPath);
    clipFile.open(QIODevice::ReadOnly);
    server.on("GET", QStringLiteral("/files/job-*"), fileReply(clipFile.readAll(), "video/mp4"));
}

void routeDefaultServices(FakeHttpServer &server)
{
    const std::string base = toStd(server.baseUrl());
    const QByteArray png = smallPng();
    server.on("POST", QStringLiteral("/v1/chat/completions"), chatAnswer(QStringLiteral("好的")));
    server.on("POST", QStringLiteral("/v1/images/generations"),
              FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", base + "/files/image.png"}}})}}));
    server.on(
        "POST", QStringLiteral("/v1beta/models/*"),
        FakeResponse::json(
            200,
            Json{{"candidates",
                  Json::array({Json{
                      {"content",
                       Json{{"parts", Json::array({Json{
                                          {"inlineData", Json{{"mimeType", "image/png"},
                                                              {"data", png.toBase64().toStdString()}}}}})}}}}})}}));
    server.on("POST", QStringLiteral("/v1/videos"),
              FakeResponse::json(200, Json{{"id", "video-1"}, {"status", "queued"}, {"progress", 0}}));
    // No job is remembered: whichever id is asked for is completed at the first poll. For
    // "video-1" the address ends in "/files/video-1.mp4", which the wildcard file route below
    // answers.
    server.onHandler("GET", QStringLiteral("/v1/videos/*"), [base](const RecordedRequest &r) {
        const std::string id = toStd(r.pathOnly().section(QLatin1Char('/'), -1));
        return FakeResponse::json(200, Json{{"id", id},
                                            {"status", "completed"},
                                            {"progress", 100},
                                            {"video_url", base + "/files/" + id + ".mp4"}});
    });
    server.on("GET", QStringLiteral("/files/image.png"), fileReply(png, "image/png"));
    // The length is given because the bytes begin with zeros, which would end a C string. The
    // literal is split since the f would otherwise be read as one more hex digit of the escape.
    server.on("GET", QStringLiteral("/files/video-*"),
              fileReply(QByteArray("\0\0\0\x18"
                                   "ftypmp42",
                                   12),
                        "video/mp4"));
    server.on("POST", QStringLiteral("/storage/v1/object/*"), FakeResponse::json(200, Json{{"Key", "uploaded"}}));
    server.on("POST", QStringLiteral("/sora/v1/characters"),
              FakeResponse::json(200, Json{{"id", "char-1"}, {"username", "fake.character"}}));
    server.on("GET", QStringLiteral("/rest/v1/app_versions"), FakeResponse::json(200, Json::array()));
}

void pointRolesAt(ApiConfigManager &config, const FakeHttpServer &server, const QString &key)
{
    // baseUrl() has no path, so the "/v1" that the chat, image and video routes begin with is
    // added here. The three entries differ in their model alone.
    const QString base = server.baseUrl() + QStringLiteral("/v1");
    const QString geeknow = QStringLiteral("geeknow");
    config.updateConfigBatch({geeknow, key, base, QStringLiteral("gpt-test")},
                             {geeknow, key, base, QStringLiteral("dall-e-3")},
                             {geeknow, key, base, QStringLiteral("sora-2")});
}

} // namespace orv::test
