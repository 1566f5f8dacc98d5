#pragma once

#include "platform/json.h"

#include <QString>

#include <optional>

namespace orv {

struct VideoError {
    QString message;
    QString code;
    static VideoError fromJson(const Json &json);
};

// A queried video job.
struct VideoDetailResponse {
    QString id;
    QString status = QStringLiteral("unknown");
    int progress = 0;                  // percent, not clamped
    std::optional<qint64> completedAt; // seconds since the epoch
    std::optional<QString> videoUrl;
    std::optional<VideoError> error;

    static VideoDetailResponse fromJson(const Json &json);
    // Whole number as is, real cut to its whole part, text parsed as a whole number; else 0.
    static int progressFrom(const Json &value);
};

} // namespace orv
