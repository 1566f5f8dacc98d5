#pragma once

#include <QString>

namespace orv {

// One generated image as an image reference: a web address or a "data:image/..." URI.
struct ImageGenerateResponse {
    QString imageUrl;
};

} // namespace orv
