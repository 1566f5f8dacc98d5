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
    std::optional<qint64> completedAt; // as the service sent it: meant as seconds since the epoch
    std::optional<QString> videoUrl;
    std::optional<VideoError> error;

    static VideoDetailResponse fromJson(const Json &json);
    // completedAt in seconds. A service that sends milli-, micro- or nanoseconds gives a number
    // past any date in seconds (year 5000 on); it is brought back in steps of 1000, so the value is
    // always within ±kLatestSeconds and safe to compute with.
    std::optional<qint64> completedAtSeconds() const;
    static constexpr qint64 kLatestSeconds = 95'617'584'000; // 5000-01-01 UTC
    // Whole number as is, real cut to its whole part, text parsed as a whole number; else 0.
    static int progressFrom(const Json &value);
};

} // namespace orv
