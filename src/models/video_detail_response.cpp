/*
 * Reads a video service's reply about a job into a struct, tolerant about how progress is written
 * and about the unit of the completion time. The reply's time is kept as sent and converted when
 * asked for.
 */
#include "models/video_detail_response.h"

#include "models/media_reference.h"

#include <cmath>
#include <limits>

namespace orv {

VideoError VideoError::fromJson(const Json &json)
{
    requireObject(json, "error");
    return {readString(json, "message"), readString(json, "code")};
}

int VideoDetailResponse::progressFrom(const Json &value)
{
    auto clampToInt = [](double v) {
        // Casting a double outside int's range is undefined, so NaN and infinities become 0 and
        // large values stop at int's limits.
        if (!std::isfinite(v))
            return 0;
        v = std::trunc(v);
        if (v > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (v < std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return int(v);
    };
    if (value.is_number_integer() || value.is_number_unsigned())
        return clampToInt(double(value.get<qint64>()));
    if (value.is_number_float())
        return clampToInt(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        // " 45 " gives 45, while "45%" or a number too large for int gives 0.
        const int parsed = toQ(value.get<std::string>()).trimmed().toInt(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

std::optional<qint64> VideoDetailResponse::completedAtSeconds() const
{
    if (!completedAt)
        return std::nullopt;
    qint64 value = *completedAt;
    // In milliseconds, 1,700,000,000,000 is past the limit, so one division gives 1,700,000,000.
    while (value > kLatestSeconds || value < -kLatestSeconds)
        value /= 1000;
    return value;
}

VideoDetailResponse VideoDetailResponse::fromJson(const Json &json)
{
    requireObject(json, "reply");
    VideoDetailResponse out;
    if (auto it = json.find("progress"); it != json.end())
        out.progress = progressFrom(*it);
    out.id = readString(json, "id");
    // The result is dropped; the read still rejects a member of the wrong type.
    readString(json, "object");
    readString(json, "model");
    out.status = readString(json, "status", QStringLiteral("unknown"));
    readInt(json, "created_at");
    out.completedAt = readOptInt(json, "completed_at");
    readOptInt(json, "expires_at");
    readOptString(json, "size");
    readOptString(json, "remixed_from_video_id");
    out.videoUrl = readOptString(json, "video_url");
    // Tried before the address check below, so a "video_url" that is no web address is not
    // replaced by "url".
    if (!out.videoUrl)
        out.videoUrl = readOptString(json, "url");
    // Only a web address is ever fetched; anything else counts as no video.
    if (out.videoUrl && !isWebAddress(*out.videoUrl))
        out.videoUrl.reset();
    if (const Json *error = readObject(json, "error"))
        out.error = VideoError::fromJson(*error);
    return out;
}

} // namespace orv
