/*
 * Turns storyboard shots and their video job links into JSON text and back. Reading parses the
 * text into a tree and builds each struct from its record. Writing the shot list skips the tree:
 * one emitter runs twice over the same shots, first to count bytes, then to fill a buffer of that
 * size. The emitter and toJson describe the same stored form, so a change to one has to be made in
 * the other as well.
 */
#include "models/storyboard_shot.h"

#include "platform/stable_hash.h"

#include <cstring>

namespace orv {

namespace {

Json optText(const std::optional<QString> &v)
{
    // A missing text is stored as null, so the member itself stays in the object.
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

// The job id, status, failure and running state are not read here and stay empty on the returned
// shot.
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

QList<StoryboardShot> readStoryboardShots(const QByteArray &utf8)
{
    const Json list = parseJson(utf8);
    requireArray(list, "storyboards");
    QList<StoryboardShot> shots;
    shots.reserve(qsizetype(list.size()));
    // A record that throws ends the whole read, so the caller never gets a shortened list.
    for (const Json &record : list)
        shots.append(StoryboardShot::fromJson(record));
    return shots;
}

QList<StoryboardShot> readStoryboardShots(const QString &text)
{
    return readStoryboardShots(toUtf8Exact(text));
}

namespace {

// The stored form of the list, as dumpJson writes toJson's objects, through `out`: once to count
// its size, once to write it.
template <class Out> void emitShots(const QList<StoryboardShot> &shots, Out &out)
{
    // The key goes out raw, so each caller passes it with its quotes, its colon and the comma
    // before it; only the value is escaped.
    const auto text = [&out](const char *key, QStringView value) {
        out.raw(key);
        out.text(value);
    };
    const auto optional = [&](const char *key, const std::optional<QString> &value) {
        if (value) {
            text(key, *value);
        } else {
            out.raw(key);
            out.raw("null");
        }
    };
    const auto number = [&out](const char *key, double value) {
        out.raw(key);
        out.raw(Json(value).dump().c_str()); // as the tree writes a real: 200 is "200.0"
    };
    out.raw("[");
    for (qsizetype i = 0; i < shots.size(); ++i) {
        const StoryboardShot &shot = shots[i];
        out.raw(i == 0 ? "{" : ",{");
        text("\"title\":", shot.title);
        text(",\"content\":", shot.content);
        text(",\"imagePrompt\":", shot.imagePrompt);
        text(",\"videoPrompt\":", shot.videoPrompt);
        out.raw(shot.imageMode ? ",\"imageMode\":true" : ",\"imageMode\":false");
        number(",\"imageHeight\":", shot.imageHeight);
        number(",\"videoHeight\":", shot.videoHeight);
        optional(",\"imagePreview\":", shot.imagePreview);
        optional(",\"videoPreview\":", shot.videoPreview);
        out.raw("}");
    }
    out.raw("]");
}

} // namespace

QByteArray storyboardShotsText(const QList<StoryboardShot> &shots)
{
    // Previews are data URIs of megabytes: the text is written once into room of its final size.
    struct Count {
        // Has to match the writer below byte for byte: an empty list counts "[" and "]" and gives
        // 2.
        qsizetype size = 0;
        void raw(const char *part) { size += qsizetype(qstrlen(part)); }
        void text(QStringView value) { size += jsonStringSize(value); }
    } count;
    emitShots(shots, count);
    // The bytes hold nothing defined until the second pass has filled them.
    QByteArray out(count.size, Qt::Uninitialized);
    struct Write {
        char *at;
        void raw(const char *part)
        {
            const size_t n = qstrlen(part);
            memcpy(at, part, n);
            at += n;
        }
        // The writer hands back the position just after the text it wrote, where the next part
        // goes on.
        void text(QStringView value) { at = writeJsonString(at, value); }
    } write{out.data()};
    emitShots(shots, write);
    // Holds when both passes agree on the length of every part; a mismatch would mean leftover
    // bytes or a write past the end.
    Q_ASSERT(write.at == out.constData() + out.size());
    return out;
}

// The check is stored and compared after a restart, so changing what goes into it would cut the
// links already saved. Titles and contents "a", "bc" and "ab", "c" would both join to "abc", but
// as arrays they differ.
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
        // A record without a position gets -1, which is no index of any list, rather than 0, which
        // would point to the first shot.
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
