#pragma once

#include "platform/json.h"

#include <QString>

namespace orv {

// A created video job.
struct VideoResponse {
    QString id;
    QString status = QStringLiteral("queued");
    int progress = 0;
    static VideoResponse fromJson(const Json &json);
};

} // namespace orv
