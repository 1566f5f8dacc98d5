#include "models/storyboard_shot.h"

#include "platform/stable_hash.h"

namespace orv {

namespace {

Json optText(const std::optional<QString> &v)
{
    return v ? Json(toStd(*v)) : Json(nullptr);
}

} // namespace

StoryboardShot StoryboardShot::added(qsizetype number)
{
    StoryboardShot shot;
    shot.title = QStringLiteral("分镜 ") + QString::number(number);
    shot.content = QStringLiteral("在这里输入新的分镜内容...");
    return shot;
}

Json StoryboardShot::toJson() const
{
    Json j = Json::object();
    j["title"] = toStd(title);
    j["content"] = toStd(content);
    j["imagePrompt"] = toStd(imagePrompt);
    j["videoPrompt"] = toStd(videoPrompt);
    j["imageMode"] = imageMode;
    // Reals, so 200 is written 200.0 as older versions wrote it.
    j["imageHeight"] = double(imageHeight);
    j["videoHeight"] = double(videoHeight);
    j["imagePreview"] = optText(imagePreview);
    j["videoPreview"] = optText(videoPreview);
    return j;
}

StoryboardShot StoryboardShot::fromJson(const Json &r)
{
    requireObject(r, "storyboard");
    StoryboardShot s;
    s.title = readString(r, "title");
    s.content = readString(r, "content");
    s.imagePrompt = readString(r, "imagePrompt");
    s.videoPrompt = readString(r, "videoPrompt");
    s.imageMode = readBool(r, "imageMode", true);
    s.imageHeight = readNumber(r, "imageHeight", kDefaultHeight);
    s.videoHeight = readNumber(r, "videoHeight", kDefaultHeight);
    s.imagePreview = readOptString(r, "imagePreview");
    s.videoPreview = readOptString(r, "videoPreview");
    return s;
}

QList<StoryboardShot> readStoryboardShots(const QString &text)
{
    const Json list = parseJson(text.toUtf8());
    requireArray(list, "storyboards");
    QList<StoryboardShot> shots;
    shots.reserve(qsizetype(list.size()));
    for (const Json &record : list)
        shots.append(StoryboardShot::fromJson(record));
    return shots;
}

QByteArray storyboardShotsText(const QList<StoryboardShot> &shots)
{
    Json list = Json::array();
    for (const StoryboardShot &shot : shots)
        list.push_back(shot.toJson());
    return dumpJson(list);
}

QString videoLinkCheck(const StoryboardShot &shot)
{
    // Both as one JSON text, so no two pairs of texts give the same input.
    return stableHash(QString::fromUtf8(dumpJson(Json::array({toStd(shot.title), toStd(shot.content)}))));
}

QList<StoryboardVideoLink> readStoryboardVideoLinks(const QString &text)
{
    const Json list = parseJson(text.toUtf8());
    requireArray(list, "storyboard_video_tasks");
    QList<StoryboardVideoLink> links;
    for (const Json &record : list) {
        requireObject(record, "storyboard_video_tasks");
        links.append(
            {qsizetype(readInt(record, "shot", -1)), readString(record, "check"), readString(record, "taskId")});
    }
    return links;
}

QByteArray storyboardVideoLinksText(const QList<StoryboardVideoLink> &links)
{
    Json list = Json::array();
    for (const StoryboardVideoLink &link : links)
        list.push_back(Json{{"shot", qint64(link.shot)}, {"check", toStd(link.check)}, {"taskId", toStd(link.taskId)}});
    return dumpJson(list);
}

} // namespace orv
