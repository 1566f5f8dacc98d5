/*
 * Types for an images reply: the reply holds a list of images, each with optional texts.
 */
#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

struct ImageData {
    // Empty also when the reply's address was of an unusable kind.
    std::optional<QString> url;
    std::optional<QString> b64Json;
    std::optional<QString> revisedPrompt;
    static ImageData fromJson(const Json &json);
};

// Reply of the images endpoint.
struct ImageResponse {
    QList<ImageData> data;
    static ImageResponse fromJson(const Json &json);
};

} // namespace orv
