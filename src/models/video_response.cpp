#include "models/video_response.h"

namespace orv {

namespace {
// "seconds" may be any type; it is only taken as text and never kept.
void readCreatedAt(const Json &json)
{
    if (json.contains("created_at") && !json["created_at"].is_null())
        readInt(json, "created_at");
    else
        readInt(json, "created");
}
} // namespace

VideoResponse VideoResponse::fromJson(const Json &json)
{
    requireObject(json, "reply");
    VideoResponse out;
    out.id = readString(json, "id");
    readString(json, "object");
    readString(json, "model");
    out.status = readString(json, "status", QStringLiteral("queued"));
    out.progress = int(readInt(json, "progress"));
    readCreatedAt(json);
    readOptString(json, "size");
    return out;
}

} // namespace orv
